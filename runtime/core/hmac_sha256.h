// SHA-256 and HMAC-SHA-256, for authenticating files the program wrote
// itself (save states): a keyed tag that no one without the key can forge.
#pragma once
#include <cstddef>

#include "runtime/core/types.h"

constexpr size_t sha256_size = 32;

struct sha256_state {
    u32 h[8];
    u64 length;  // bytes hashed so far
    u8 block[64];
    size_t used;  // bytes waiting in `block`
};

// Whole blocks go through the processor's SHA instructions where it has
// them; true takes the portable rounds on every processor (so that they are
// checked on one that has the instructions too).
extern bool sha256_portable_rounds;

void sha256_start(sha256_state& s);
void sha256_add(sha256_state& s, const void* data, size_t n);
void sha256_finish(sha256_state& s, u8 digest[sha256_size]);

void hmac_sha256(const u8* key, size_t key_size, const void* data, size_t n, u8 tag[sha256_size]);

// Compares two tags in time that does not depend on where they differ.
bool tags_equal(const u8* a, const u8* b, size_t n);
