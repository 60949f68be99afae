#include "runtime/shell/state_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// A stream over a block of memory (written: grows; read: the bytes given).
struct memory_stream {
    state_stream s;
    char* buffer = nullptr;
    size_t size = 0;

    explicit memory_stream(bool reading, const u8* data = nullptr, size_t n = 0) {
        s.reading = reading;
        s.file = reading ? fmemopen(const_cast<u8*>(data), n, "rb") : open_memstream(&buffer, &size);
        s.ok = s.file != nullptr;
    }
    // Closes the stream; a written block is in buffer/size afterwards.
    bool close() {
        bool fine = s.file && std::fflush(s.file) == 0;
        if (s.file) fine = std::fclose(s.file) == 0 && fine;
        s.file = nullptr;
        return fine;
    }
    ~memory_stream() {
        if (s.file) std::fclose(s.file);
        std::free(buffer);
    }
};

// The whole machine as a state body (no header, no tag).
bool machine_snapshot(std::vector<u8>& out) {
    memory_stream m(false);
    if (!m.s.ok) return false;
    state_sections(m.s);
    bool ok = m.s.ok;
    if (!m.close()) ok = false;
    if (ok) out.assign(m.buffer, m.buffer + m.size);
    return ok;
}

bool machine_restore(const std::vector<u8>& body) {
    memory_stream m(true, body.data(), body.size());
    if (!m.s.ok) return false;
    state_sections(m.s);
    return m.s.ok;
}

bool read_whole(const char* path, std::vector<u8>& bytes, bool& too_large) {
    too_large = false;
    int fd = file_open_read(path);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || (u64)st.st_size > state_file_size_max) {
        too_large = true;
        close(fd);
        return true;
    }
    bytes.resize((size_t)st.st_size);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    bytes.resize(got);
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

bool write_state_file(const char* path) {
    state_file_header header;
    if (!fill_state_header(header)) {
        log_printf("save state: more than %d mod libraries loaded; a state cannot record them\n", mod_modules_max);
        return false;
    }
    if (mkdir("states", 0777) != 0 && errno != EEXIST) {
        log_printf("save state: cannot create the folder states (%s)\n", std::strerror(errno));
        return false;
    }
    std::vector<u8> body;
    if (!machine_snapshot(body)) return false;
    std::vector<u8> bytes(sizeof header + body.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, body.data(), body.size());
    if (!state_tag_append(bytes)) return false;
    // Written whole beside the old file, synced, then renamed over it.
    if (!file_replace(path, bytes.data(), bytes.size(), 0644)) {
        log_printf("save state %s: %s\n", path, std::strerror(errno));
        return false;
    }
    return true;
}

int check_and_load_state(const char* path, std::string& message) {
    std::vector<u8> bytes;
    bool too_large = false;
    if (!read_whole(path, bytes, too_large)) {
        message = "no save state in this slot";
        return 1;
    }
    if (too_large || bytes.size() < sizeof(state_file_header)) {
        message = "not a save state";
        return 1;
    }
    state_file_header file, run;
    std::memcpy(&file, bytes.data(), sizeof file);
    fill_state_header(run);
    if (const char* difference = header_difference(file, run)) {
        message = difference;
        return 1;
    }
    // Only a file this installation wrote is run: it holds native stacks.
    if (!state_tag_check(bytes, message)) return 1;

    // The machine as it is, to come back to when a section refuses a value.
    std::vector<u8> before;
    if (!machine_snapshot(before)) {
        message = "could not keep the running state";
        return 1;
    }
    std::vector<u8> body(bytes.begin() + sizeof file, bytes.end());
    if (machine_restore(body)) return 0;
    log_printf("save state %s: a section refused its values\n", path);
    return machine_restore(before) ? 2 : 3;
}
