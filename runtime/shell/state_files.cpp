#include "runtime/shell/state_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/core/coroutine.h"
#include "runtime/core/log.h"
#include "runtime/core/safe_file.h"
#include "runtime/core/state_stream.h"
#include "runtime/machine/machine.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/state_key.h"

namespace {

constexpr char end_tag[4] = {'E', 'N', 'D', '!'};
constexpr const char* message_cut_short = "save state file is cut short";

// A block of memory kept from state to state (a state is a few megabytes),
// grown when a state outgrows it; never cleared, only written.
struct state_buffer {
    std::unique_ptr<u8[]> data;
    size_t capacity = 0;
    void reserve(size_t n) {
        if (n <= capacity) return;
        data.reset(new u8[n]);
        capacity = n;
    }
};
state_buffer file_buffer, snapshot_buffer;
constexpr size_t first_capacity = 8u << 20;

// The whole machine as a state body at `offset` of the buffer (which may move
// as it grows); its size in `size`.
bool machine_snapshot(state_buffer& b, size_t offset, size_t& size) {
    b.reserve(offset + first_capacity);
    for (;;) {
        FILE* f = fmemopen(b.data.get() + offset, b.capacity - offset, "wb");
        if (!f) return false;
        setvbuf(f, nullptr, _IONBF, 0);  // each write straight into the block
        state_stream s{f, 0, 1};
        state_sections(s);
        long end = std::ftell(f);
        std::fclose(f);
        if (s.ok && end >= 0) {
            size = (size_t)end;
            return true;
        }
        // A section that failed, or no more room: only the second is tried again.
        if (end < 0 || (size_t)end + 64 < b.capacity - offset || b.capacity >= state_file_size_max) return false;
        std::unique_ptr<u8[]> kept(new u8[offset ? offset : 1]);
        std::memcpy(kept.get(), b.data.get(), offset);
        b.reserve(b.capacity * 2);
        std::memcpy(b.data.get(), kept.get(), offset);
    }
}

bool machine_restore(const u8* body, size_t size) {
    FILE* f = fmemopen(const_cast<u8*>(body), size, "rb");
    if (!f) return false;
    state_stream s{f, 1, 1};
    state_sections(s);
    std::fclose(f);
    return s.ok;
}

// The whole file into the file buffer; false when it cannot be opened.
bool read_whole(const char* path, size_t& size, bool& too_large) {
    too_large = false;
    size = 0;
    int fd = file_open_read(path);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || (u64)st.st_size > state_file_size_max) {
        too_large = true;
        close(fd);
        return true;
    }
    file_buffer.reserve((size_t)st.st_size + 1);
    while (size < (size_t)st.st_size) {
        ssize_t n = read(fd, file_buffer.data.get() + size, (size_t)st.st_size - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += (size_t)n;
    }
    close(fd);
    return true;
}

// The first difference between a file's header and this run's, as the user's message.
const char* header_difference(const state_file_header& file, const state_file_header& run) {
    if (std::memcmp(file.magic, run.magic, 4) != 0) return "not a save state";
    if (file.version != run.version) return "save state from another version";
    if (file.program_stamp != run.program_stamp || file.program_size != run.program_size)
        return "save state from another build of this program";
    if (file.program_address != run.program_address || file.stack_area != run.stack_area)
        return "save state from a run with a different memory layout";
    if (file.mod_count != run.mod_count || std::memcmp(file.mod_address, run.mod_address, sizeof run.mod_address) != 0)
        return "save state made with other mods loaded (or at other addresses)";
    if (std::memcmp(file.mod_stamp, run.mod_stamp, sizeof run.mod_stamp) != 0 ||
        std::memcmp(file.mod_size, run.mod_size, sizeof run.mod_size) != 0)
        return "save state made with another build of a mod";
    return nullptr;
}

}  // namespace

bool fill_state_header(state_file_header& h) {
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, "QELS", 4);
    h.version = state_format_version;
    module_identity program = module_identity_of(reinterpret_cast<const void*>(&fill_state_header));
    h.program_stamp = program.stamp;
    h.program_size = program.size;
    h.program_address = program.load_address;
    h.stack_area = (u64)(uintptr_t)coroutine_stack_base(0);
    module_identity mods[mod_modules_max];
    int count = mod_modules_list(mods, mod_modules_max);
    h.mod_count = (u32)count;
    for (int i = 0; i < count && i < mod_modules_max; ++i) {
        h.mod_address[i] = mods[i].load_address;
        h.mod_stamp[i] = mods[i].stamp;
        h.mod_size[i] = mods[i].size;
    }
    return count <= mod_modules_max;
}

void state_sections(state_stream& s) {
    for (int i = 0; i < save_state_section_count && s.ok; ++i) save_state_sections[i].routine(s);
    char tag[4];
    std::memcpy(tag, end_tag, 4);
    stream_bytes(s, tag, 4);
    if (s.reading && s.ok && std::memcmp(tag, end_tag, 4) != 0) {
        log_printf("save state: section %s out of step\n", "END!");
        s.ok = 0;
    }
}

bool write_state_file(const char* path, std::string* problem) {
    std::string why;
    if (!problem) problem = &why;
    state_file_header header;
    if (!fill_state_header(header)) {
        log_printf("save state: more than %d mod libraries loaded; a state cannot record them\n", mod_modules_max);
        *problem = "more than " + std::to_string(mod_modules_max) + " mod libraries loaded";
        return false;
    }
    if (folder_create("states", 0777) != 0) {
        *problem = own_files_refused ? std::string(file_error_text(errno))
                                     : std::string("cannot create the folder states (") + std::strerror(errno) + ")";
        log_printf("save state: %s\n", problem->c_str());
        return false;
    }
    size_t body = 0;
    if (!machine_snapshot(file_buffer, sizeof header, body)) {
        *problem = "the machine could not be written";
        log_printf("save state %s: %s\n", path, problem->c_str());
        return false;
    }
    if (file_buffer.capacity < sizeof header + body + state_tag_size) {
        *problem = "the machine could not be written";
        log_printf("save state %s: %s\n", path, problem->c_str());
        return false;
    }
    u8* bytes = file_buffer.data.get();
    std::memcpy(bytes, &header, sizeof header);
    if (!state_tag_make(bytes, sizeof header + body, bytes + sizeof header + body)) {
        *problem = state_key_problem();  // logged with the key's path
        return false;
    }
    // Written whole beside the old file, synced, then renamed over it.
    if (!file_replace(path, bytes, sizeof header + body + state_tag_size, 0644)) {
        const int error = errno;
        log_printf("save state %s: %s\n", path, std::strerror(error));
        *problem = error == ENOSPC || error == EDQUOT ? "no room" : std::strerror(error);
        return false;
    }
    return true;
}

int check_and_load_state(const char* path, std::string& message) {
    size_t size = 0;
    bool too_large = false;
    if (!read_whole(path, size, too_large)) {
        // A folder or a device in its place is no file (EINVAL from the open).
        message = errno == ENOENT   ? "no save state in this slot"
                  : errno == EINVAL ? "not a save state"
                                    : std::string("cannot read the save state (") + std::strerror(errno) + ")";
        return 1;
    }
    const u8* bytes = file_buffer.data.get();
    // A file that begins as a state but ends too soon was cut short (a copy
    // or a download that stopped): said so, not taken for a stranger's file.
    const bool begins_as_state = size >= 4 && std::memcmp(bytes, "QELS", 4) == 0;
    if (too_large || size < sizeof(state_file_header)) {
        message = !too_large && begins_as_state ? message_cut_short : "not a save state";
        return 1;
    }
    state_file_header file, run;
    std::memcpy(&file, bytes, sizeof file);
    fill_state_header(run);
    if (const char* difference = header_difference(file, run)) {
        message = difference;
        return 1;
    }
    // Only a file this installation wrote is run: it holds native stacks.
    if (!state_tag_verify(bytes, size, message)) {
        // With the key at hand: a whole file ends in the end tag and then
        // the keyed tag, so one that does not was cut short, whoever made it.
        if (state_key_problem().empty() &&
            (size < sizeof file + sizeof end_tag + state_tag_size ||
             std::memcmp(bytes + size - state_tag_size - sizeof end_tag, end_tag, sizeof end_tag) != 0))
            message = message_cut_short;
        return 1;
    }

    // The machine as it is, to come back to when a section refuses a value.
    size_t kept = 0;
    if (!machine_snapshot(snapshot_buffer, 0, kept)) {
        message = "could not keep the running state";
        return 1;
    }
    if (machine_restore(bytes + sizeof file, size - sizeof file - state_tag_size)) return 0;
    log_printf("save state %s: a section refused its values\n", path);
    return machine_restore(snapshot_buffer.data.get(), kept) ? 2 : 3;
}
