/*
 * Finds, reads or creates the installation's secret key, and uses it to make and check the keyed
 * tag at the end of a state. Tagging and checking both go through state_key_get, which reads the
 * key file on the first call and afterwards answers from a copy in memory. The vector functions
 * wrap the block functions and add or drop the tag bytes. The copy, its flag and the last problem
 * text are plain globals without a lock, so calls must not overlap between threads.
 */
#include "runtime/shell/state_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/core/log.h"
#include "runtime/core/safe_file.h"

namespace {
// Also the buffer that reading and creating fill directly, so after a failed attempt it may hold
// part of a key; its bytes count only while key_known is true.
u8 cached_key[state_key_size];
bool key_known = false;
std::string key_problem;

// A relative or empty variable is passed over: with XDG_CONFIG_HOME "cfg" and HOME "/home/u" the
// result is "/home/u/.config/qel_usa".
std::string user_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/qel_usa";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/qel_usa";
    return "";
}

// Missing is kept apart from failed because only a missing file may lead to a new key; replacing
// one that merely could not be read would make every earlier state unloadable.
enum class key_read { ok, missing, failed };

// The key file whole; on failure `problem` says why (never a stale errno).
key_read read_key(const std::string& path, u8 key[state_key_size], std::string& problem) {
    int fd = file_open_read(path.c_str());
    if (fd < 0) {
        if (errno == ENOENT) return key_read::missing;
        problem = errno == EINVAL ? "it is not a file" : std::strerror(errno);  // EINVAL: a folder, a device
        return key_read::failed;
    }
    size_t have = 0;
    int error = 0;
    // A read may return fewer bytes than asked for, so it goes on until the key is full, the file
    // ends or a real error comes.
    while (have < state_key_size) {
        ssize_t n = ::read(fd, key + have, state_key_size - have);
        if (n < 0 && errno == EINTR) continue;
        // Kept before close, which may change errno.
        if (n < 0) error = errno;
        if (n <= 0) break;
        have += (size_t)n;
    }
    ::close(fd);
    if (have == state_key_size) return key_read::ok;
    if (error)
        problem = std::strerror(error);
    else if (have == 0)
        problem = "it is empty";
    else
        problem = "it is cut short: " + std::to_string(have) + " of " + std::to_string(state_key_size) + " bytes";
    return key_read::failed;
}

bool random_bytes(u8* out, size_t n) {
    // getrandom may be interrupted or give only part of the bytes.
    while (n > 0) {
        ssize_t got = ::getrandom(out, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= (size_t)got;
    }
    return true;
}
}  // namespace

std::string state_key_path() {
    std::string folder = user_folder();
    return folder.empty() ? "" : folder + "/state.key";
}

bool state_key_get(u8 key[state_key_size]) {
    if (key_known) {
        std::memcpy(key, cached_key, state_key_size);
        return true;
    }
    key_problem.clear();
    const std::string folder = user_folder(), path = state_key_path();
    if (path.empty()) {
        log_printf("save state: no user folder for the key (HOME is not set)\n");
        key_problem = "no folder for the save state key (HOME is not set)";
        return false;
    }
    std::string cause;
    const key_read read = read_key(path, cached_key, cause);
    if (read == key_read::failed) {
        log_printf("save state: cannot read the key %s (%s); no state can be saved or loaded until it reads "
                   "(deleted, a new one is made, and states made with the old one no longer load)\n",
                   path.c_str(), cause.c_str());
        key_problem = "cannot read the save state key (" + cause + ")";
        return false;
    }
    if (read == key_read::missing) {
        // First use: a new random key, readable by the user alone.
        std::string parent = folder.substr(0, folder.rfind('/'));
        ::mkdir(parent.c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        // Cleared because mkdir leaves EEXIST when the folders are already there, which would
        // otherwise be reported as the cause.
        errno = 0;
        if (!random_bytes(cached_key, state_key_size) ||
            !file_replace(path.c_str(), cached_key, state_key_size, 0600)) {
            cause = errno ? std::strerror(errno) : "no random bytes";
            log_printf("save state: cannot make the key %s (%s)\n", path.c_str(), cause.c_str());
            key_problem = "cannot make the save state key (" + cause + ")";
            return false;
        }
        ::chmod(path.c_str(), 0600);  // whatever the umask
        log_printf("save state: new key in %s\n", path.c_str());
    }
    // Set only once the key is read or stored, so a failed attempt is tried afresh at the next
    // call.
    key_known = true;
    std::memcpy(key, cached_key, state_key_size);
    return true;
}

const std::string& state_key_problem() { return key_problem; }

bool state_tag_make(const u8* data, size_t n, u8 tag[state_tag_size]) {
    u8 key[state_key_size];
    if (!state_key_get(key)) return false;
    hmac_sha256(key, state_key_size, data, n, tag);
    return true;
}

bool state_tag_verify(const u8* data, size_t n, std::string& message) {
    u8 key[state_key_size], tag[state_tag_size];
    // Comes before the subtraction below, which is unsigned and would wrap to a huge length.
    if (n < state_tag_size) {
        message = "not a save state";
        return false;
    }
    if (!state_key_get(key)) {
        message = key_problem;
        return false;
    }
    // With 1000 bytes and a 32-byte tag, the first 968 are hashed and compared with the tag at
    // offset 968.
    const size_t body = n - state_tag_size;
    hmac_sha256(key, state_key_size, data, body, tag);
    if (!tags_equal(tag, data + body, state_tag_size)) {
        message = "this state was made by another installation";
        return false;
    }
    return true;
}

bool state_tag_append(std::vector<u8>& bytes) {
    u8 tag[state_tag_size];
    if (!state_tag_make(bytes.data(), bytes.size(), tag)) return false;
    bytes.insert(bytes.end(), tag, tag + state_tag_size);
    return true;
}

bool state_tag_check(std::vector<u8>& bytes, std::string& message) {
    // On failure the bytes keep their tag and length.
    if (!state_tag_verify(bytes.data(), bytes.size(), message)) return false;
    bytes.resize(bytes.size() - state_tag_size);
    return true;
}

void state_key_reset() {
    std::memset(cached_key, 0, sizeof cached_key);
    key_known = false;
    key_problem.clear();
}
