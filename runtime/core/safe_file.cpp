/*
 * Wraps the POSIX file calls so that each failure reaches the caller through errno.
 * file_create_new is the base: file_open_new, file_replace and file_copy all get their output
 * descriptor from it. Writers then go through write, sync and close in that order, and remove
 * their output when a step fails. own_file_refused and the file_fault hook are asked before the
 * system calls they guard, so a refused or injected failure leaves the disk untouched by that
 * step.
 */
#include "runtime/core/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int (*file_fault)(file_step step) = nullptr;
bool own_files_refused = false;

namespace {

// Sets errno only when the hook asks for a failure, so callers can treat an injected error exactly
// like one from the system.
bool fault(file_step step) {
    int e = file_fault ? file_fault(step) : 0;
    if (e) errno = e;
    return e != 0;
}

// Loops because write may take only part of the data or be interrupted by a signal; the pointer
// and the remaining count move by what was really written.
bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        // A write of zero bytes sets no errno and would loop forever, so it is turned into an I/O
        // error.
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "cards/a.bin" gives "cards", "a.bin" gives "." and "/a.bin" gives "/", where the plain
    // substring would be empty.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the last rename or new name in the folder of `path` durable.
void sync_folder_of(const char* path) {
    // Failures here are ignored: the name is already in place and only its durability is in
    // question.
    int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

bool own_file_refused(const char* path) {
    if (!own_files_refused || !path || path[0] == '/') return false;
    errno = EROFS;
    return true;
}

const char* file_error_text(int error) {
    // EROFS can also come from a truly read-only file system, so the special text needs the flag
    // as well.
    return own_files_refused && error == EROFS ? "the program has no folder for its files" : std::strerror(error);
}

int folder_create(const char* path, mode_t mode) {
    if (own_file_refused(path)) return -1;
    if (::mkdir(path, mode) == 0) return 0;
    if (errno != EEXIST) return -1;
    // The name exists already. stat follows links, so a link to a folder counts as a folder.
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    errno = ENOTDIR;  // a file or a link to nothing stands in its place
    return -1;
}

int file_remove(const char* path) {
    if (own_file_refused(path)) return -1;
    return ::unlink(path) == 0 || errno == ENOENT ? 0 : -1;
}

int file_create_new(const char* path, mode_t mode) {
    if (own_file_refused(path) || fault(file_step::create)) return -1;
    // Another process can take the name again between the unlink and the next open, so the pair is
    // retried, but no more than four times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
        // Only a file or a link gives way (unlink removes the link itself);
        // a folder, device or pipe under the name is left alone and fails.
        struct stat st;
        if (::lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            errno = EEXIST;
            return -1;
        }
        if (::unlink(path) != 0 && errno != ENOENT) return -1;
    }
    errno = EEXIST;
    return -1;
}

FILE* file_open_new(const char* path, mode_t mode) {
    int fd = file_create_new(path, mode);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
}

FILE* file_open_append(const char* path, mode_t mode) {
    if (own_file_refused(path) || fault(file_step::create)) return nullptr;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "ab");
    if (!f) ::close(fd);
    return f;
}

int file_open_read(const char* path) {
    // O_NONBLOCK keeps the open itself from waiting on a pipe without a writer. The type is then
    // checked on the open descriptor, not on the name, which could change in between; the flag is
    // cleared again for a regular file.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FILE* file_read_stream(const char* path) {
    int fd = file_open_read(path);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

bool file_replace(const char* path, const void* data, size_t size, mode_t mode, void (*before_rename)()) {
    const std::string temporary = std::string(path) + ".tmp";
    int fd = file_create_new(temporary.c_str(), mode);
    if (fd < 0) return false;
    // Each step runs only if the ones before it succeeded. The data must be synced before the
    // rename, or a crash could leave the new name on missing contents.
    bool ok = !fault(file_step::write) && write_all(fd, data, size);
    ok = ok && !fault(file_step::sync) && ::fsync(fd) == 0;
    // close and unlink may overwrite errno, so the first failure is kept here and put back at the
    // end.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && before_rename) before_rename();
    if (ok && (fault(file_step::rename) || ::rename(temporary.c_str(), path) != 0)) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    sync_folder_of(path);  // the rename itself made durable
    return true;
}

bool file_copy(const char* from, const char* to, mode_t mode) {
    int in = file_open_read(from);
    if (in < 0) return false;
    int out = file_create_new(to, mode);
    if (out < 0) {
        int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    bool ok = !fault(file_step::write);
    char chunk[65536];
    while (ok) {
        ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero is the end of the source and a success; a negative count is a read error.
            ok = n == 0;
            break;
        }
        ok = write_all(out, chunk, (size_t)n);
    }
    ok = ok && !fault(file_step::sync) && ::fsync(out) == 0;
    int saved = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    ::close(in);
    if (!ok) {
        ::unlink(to);
        errno = saved;
    }
    return ok;
}

bool file_rename_new(const char* from, const char* to) {
    if (own_file_refused(from) || own_file_refused(to)) return false;
    bool ok = !fault(file_step::rename) && ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
    // A file system without the no-replace rename: a new link (which never
    // replaces a file), then the old name goes.
    if (!ok && (errno == EINVAL || errno == ENOSYS)) ok = ::link(from, to) == 0 && ::unlink(from) == 0;
    if (ok) sync_folder_of(to);
    return ok;
}
