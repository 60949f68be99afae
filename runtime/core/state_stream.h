// The save-state stream: one routine per section both writes and reads, so
// the two layouts are the same by construction. After the first failed
// transfer every later transfer is skipped; the caller reads `ok` at the end.
#pragma once
#include <cstdio>
#include <type_traits>
#include <vector>

#include "runtime/core/types.h"

struct state_stream {
    FILE* file = nullptr;
    u8 reading = 0;  // 1 when loading
    u8 ok = 1;
};

// Largest variable-length block a stream may carry.
constexpr u32 stream_vector_limit = 0x4000000;

void stream_bytes(state_stream& s, void* data, size_t n);
void stream_section(state_stream& s, const char* tag);
void stream_vector(state_stream& s, std::vector<u8>& bytes);

// Fixed-size values and records, as their raw bytes.
template <class T>
void stream_value(state_stream& s, T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    stream_bytes(s, &value, sizeof value);
}

// A condition a loaded state must meet (typically between values read from
// it): when reading and it does not hold, the stream fails.
inline bool stream_require(state_stream& s, bool good) {
    if (s.reading && s.ok && !good) s.ok = 0;
    return s.ok;
}

// A value read back from a stream that must lie in [low, high]: a short read
// or an out-of-range value fails the stream and leaves `value` as it was, so
// live state can be passed directly. Returns the stream's state.
template <class T>
bool stream_checked(state_stream& s, T& value, T low, T high) {
    T read = value;
    stream_value(s, read);
    if (s.ok && s.reading && (read < low || read > high)) s.ok = 0;
    if (s.ok) value = read;
    return s.ok;
}
