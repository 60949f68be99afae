/*
 * Moves save-state bytes between a file and live data, `reading` choosing the direction; a short
 * transfer, a wrong tag or an oversized count clears `ok`.
 */
#include "runtime/core/state_stream.h"

#include <cstring>

#include "runtime/core/log.h"

void stream_bytes(state_stream& s, void* data, size_t n) {
    if (!s.ok || n == 0) return;
    size_t moved = s.reading ? std::fread(data, 1, n, s.file) : std::fwrite(data, 1, n, s.file);
    s.ok = moved == n;
}

void stream_section(state_stream& s, const char* tag) {
    char want[4] = {0, 0, 0, 0};
    // Tags shorter than four characters are padded with zeros, so each takes four bytes.
    for (int i = 0; i < 4 && tag[i]; ++i) want[i] = tag[i];
    if (!s.reading) {
        stream_bytes(s, want, 4);
        return;
    }
    char got[4];
    stream_bytes(s, got, 4);
    if (s.ok && std::memcmp(got, want, 4) != 0) {
        log_printf("save state: section %.4s out of step\n", want);
        s.ok = 0;
    }
}

void stream_vector(state_stream& s, std::vector<u8>& bytes) {
    u32 count = (u32)bytes.size();
    stream_value(s, count);
    if (!s.ok) return;
    if (s.reading) {
        // Checked before the resize, so a damaged count cannot request a huge allocation.
        if (count > stream_vector_limit) {
            s.ok = 0;
            return;
        }
        bytes.resize(count);
    }
    stream_bytes(s, bytes.data(), bytes.size());
}
