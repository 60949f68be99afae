#include "runtime/core/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/safe_file.h"

int log_level = 1;
u64 log_file_limit = log_file_limit_default;

namespace {
FILE* log_file = nullptr;
u64 file_bytes = 0;
bool file_full = false;
// The qel.log this process made (its device and inode), and whether it
// reached its limit: a line after log_close (a report at exit) is added to
// that file, never starts it again.
bool file_made = false;
dev_t made_device = 0;
ino_t made_inode = 0;
bool open_failure_told = false;
bool holding = false;
// Held lines, each with the stream it goes to (true: standard error).
std::vector<std::pair<bool, std::string>> held;

// Lines seen so far, by a hash of their text, with how often each was written:
// a fixed table, so a message repeated every instruction costs no memory.
constexpr u32 seen_slots = 4096;
struct seen_line {
    u64 hash;
    u32 count;
};
seen_line seen[seen_slots];
u32 seen_used = 0;

u64 text_hash(const char* text) {
    u64 h = 1469598103934665603ull;
    for (; *text; ++text) h = (h ^ (u8)*text) * 1099511628211ull;
    return h | 1;  // 0 marks an empty slot
}

// How often this exact line has been logged before (counting this one); a
// full table stops counting new lines, which are then always written.
u32 times_seen(u64 hash) {
    for (u32 i = (u32)hash % seen_slots, n = 0; n < seen_slots; ++n, i = (i + 1) % seen_slots) {
        if (seen[i].hash == hash) return ++seen[i].count;
        if (seen[i].hash == 0) {
            if (seen_used >= seen_slots / 2) return 1;
            ++seen_used;
            seen[i] = {hash, 1};
            return 1;
        }
    }
    return 1;
}

// The notes declared so far (constant-initialised, so a note built before
// main finds it ready).
log_note* first_note = nullptr;

// The run's first line makes a new qel.log; a later one opens the run's own
// file again to add to it while it is there, else makes a new one.
FILE* open_log_file() {
    struct stat st;
    if (file_made && ::lstat("qel.log", &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == made_device &&
        st.st_ino == made_inode) {
        if (FILE* f = file_open_append("qel.log")) {
            file_bytes = (u64)st.st_size;
            return f;
        }
    }
    FILE* f = file_open_new("qel.log");
    if (f && ::fstat(fileno(f), &st) == 0) {
        file_made = true;
        made_device = st.st_dev;
        made_inode = st.st_ino;
    }
    file_bytes = 0;
    file_full = false;
    return f;
}

// Said once on standard error: the log lives on standard output only.
void tell_open_failure(int error) {
    if (open_failure_told) return;
    open_failure_told = true;
    char folder[1024];
    if (!getcwd(folder, sizeof folder)) std::snprintf(folder, sizeof folder, "the working folder");
    if (own_files_refused)
        std::fprintf(stderr, "log: qel.log is not written (the program has no folder for its files); the log goes "
                             "to standard output only\n");
    else
        std::fprintf(stderr, "log: cannot write qel.log in %s (%s); the log goes to standard output only\n", folder,
                     std::strerror(error));
    std::fflush(stderr);
}

void write_out(const char* text, bool error_stream) {
    if (holding) {
        held.emplace_back(error_stream, text);
        return;
    }
    FILE* stream = error_stream ? stderr : stdout;
    std::fputs(text, stream);
    std::fflush(stream);
    if (!log_file) log_file = open_log_file();
    if (!log_file) {
        tell_open_failure(errno);
        return;
    }
    if (file_full) return;
    size_t n = std::strlen(text);
    if (file_bytes + n > log_file_limit) {
        const char* last = "log: qel.log reached its size limit; later lines go to standard output only\n";
        std::fputs(last, log_file);
        std::fflush(log_file);
        file_full = true;
        return;
    }
    std::fputs(text, log_file);
    std::fflush(log_file);
    file_bytes += n;
}

void log_line(bool error_stream, const char* format, va_list args) {
    char buffer[log_line_size];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    // Longer output is cut; a line that ended its text still ends it.
    if (n >= (int)sizeof buffer) {
        std::vector<char> whole((size_t)n + 1);
        std::vsnprintf(whole.data(), whole.size(), format, again);
        if (whole[(size_t)n - 1] == '\n') buffer[sizeof buffer - 2] = '\n';
    }
    va_end(again);
    u32 count = times_seen(text_hash(buffer));
    if (count > log_repeat_limit) return;
    write_out(buffer, error_stream);
    if (count == log_repeat_limit) {
        char note[log_line_size + 100];
        std::snprintf(note, sizeof note, "log: the line above was written %u times; it is not logged again\n", count);
        write_out(note, error_stream);
    }
}
}  // namespace

void log_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_line(false, format, args);
    va_end(args);
}

void log_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_line(true, format, args);
    va_end(args);
}

log_note::log_note() : next(first_note) { first_note = this; }

bool log_note::first() {
    if (done) return false;
    done = true;
    return true;
}

bool log_note::changed(u32 value) {
    if (done && last == value) return false;
    done = true;
    last = value;
    return true;
}

void log_hold() { holding = true; }

void log_release() {
    holding = false;
    std::vector<std::pair<bool, std::string>> lines;
    lines.swap(held);
    // As each was first written (the file's size limit counts them).
    for (const auto& line : lines) write_out(line.second.c_str(), line.first);
}

void log_close() {
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
    open_failure_told = false;
}

void log_reset() {
    if (holding) log_release();  // what start-up held is written, not lost
    log_level = 1;
    log_file_limit = log_file_limit_default;
    std::memset(seen, 0, sizeof seen);
    seen_used = 0;
    for (log_note* n = first_note; n; n = n->next) {
        n->done = false;
        n->last = 0;
    }
}
