#include "runtime/core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/safe_file.h"

int log_level = 1;
u64 log_file_limit = log_file_limit_default;

namespace {
FILE* log_file = nullptr;
u64 file_bytes = 0;
bool file_full = false;
bool holding = false;
std::string held;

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

void write_out(const char* text) {
    if (holding) {
        held += text;
        return;
    }
    std::fputs(text, stdout);
    std::fflush(stdout);
    if (file_full) return;
    if (!log_file) log_file = file_open_new("qel.log");
    if (!log_file) return;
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
}  // namespace

void log_printf(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    u32 count = times_seen(text_hash(buffer));
    if (count > log_repeat_limit) return;
    write_out(buffer);
    if (count == log_repeat_limit) {
        char note[2200];
        std::snprintf(note, sizeof note, "log: the line above was written %u times; it is not logged again\n", count);
        write_out(note);
    }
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
    std::string lines;
    lines.swap(held);
    // Line by line, as each was first written (the file's size limit counts them).
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        end = end == std::string::npos ? lines.size() : end + 1;
        write_out(lines.substr(at, end - at).c_str());
        at = end;
    }
}

void log_close() {
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
    file_bytes = 0;
    file_full = false;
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
