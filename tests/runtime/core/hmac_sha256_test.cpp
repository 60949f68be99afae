/*
 * Hashes generated data with the incremental SHA-256 calls, start, add and finish in that order,
 * and compares each digest with what the system tool prints for the same bytes in a file.
 */
#include "runtime/core/hmac_sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fresh_machine.h"

// Long inputs in one piece and in uneven pieces, against Debian's sha256sum,
// through the processor's SHA instructions (where it has them) and through
// the portable rounds.
TEST(sha256, long_inputs_match_sha256sum) {
    fresh_machine m;
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable rounds" : "the processor's rounds where it has them");
        sha256_portable_rounds = portable;
        u32 seed = 7;
        // Padding takes at least 9 bytes, so 55 is the longest input that still fits one 64-byte
        // block; 64 and 65 need a second.
        for (size_t size : {0u, 55u, 64u, 65u, 1000u, 100003u}) {
            std::vector<u8> data(size);
            for (u8& b : data) b = (u8)((seed = seed * 1103515245u + 12345u) >> 16);
            // The temporary stream closes at the end of this statement, so the bytes are in the
            // file before sha256sum reads it.
            std::ofstream((m.folder / "data.bin"), std::ios::binary)
                .write((const char*)data.data(), (std::streamsize)size);
            std::string command = "sha256sum " + (m.folder / "data.bin").string();
            FILE* p = popen(command.c_str(), "r");
            ASSERT_NE(p, nullptr);
            char line[128] = {};
            ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
            pclose(p);
            // For size 0 the first piece is 0 too, but the add loop then never runs, so it cannot
            // stall.
            for (size_t piece : {size, (size_t)1, (size_t)97}) {
                sha256_state s;
                sha256_start(s);
                for (size_t at = 0; at < size; at += piece) sha256_add(s, data.data() + at, std::min(piece, size - at));
                u8 digest[sha256_size];
                sha256_finish(s, digest);
                char hex[65];
                // Each call writes two digits and a terminator that the next call overwrites; the
                // last lands in hex[64].
                for (size_t i = 0; i < sha256_size; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
                EXPECT_EQ(std::string(line, 64), std::string(hex)) << size << " in pieces of " << piece;
            }
        }
    }
    sha256_portable_rounds = false;
}
