// Low RAM (guest 0..0x200) filled with a pattern, for the error paths that
// must not write through a record address of 0. Every word of the pattern is
// an address inside the region (0x80000100 + 4k, k < 64: word i holds
// 0x80000100 + (4i & 0xfc)), so a record read at 0 finds its pointer fields
// leading back into low RAM: a write through the record itself or through any
// of its pointers lands here and changes a word.
// `overrides` lays chosen words over the pattern (for instance a flags word of
// all ones, where a cleared bit shows that only the pattern's clear bits
// would hide).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "runtime/core/memory.h"

struct low_ram_sentinel {
    static constexpr u32 size = 0x200;
    guest_context& ctx;
    u32 words[size / 4];

    explicit low_ram_sentinel(guest_context& c, std::initializer_list<std::pair<u32, u32>> overrides = {}) : ctx(c) {
        for (u32 i = 0; i < size / 4; ++i) words[i] = 0x80000100u + ((4 * i) & 0xfc);
        for (const auto& [offset, value] : overrides) words[offset / 4] = value;
        for (u32 i = 0; i < size / 4; ++i) guest_write32(ctx, 4 * i, words[i]);
    }

    ::testing::AssertionResult intact() const {
        for (u32 i = 0; i < size / 4; ++i) {
            const u32 now = guest_read32(ctx, 4 * i);
            if (now != words[i]) {
                char text[64];
                std::snprintf(text, sizeof text, "low RAM +0x%x was 0x%08x, now 0x%08x", 4 * i, words[i], now);
                return ::testing::AssertionFailure() << text;
            }
        }
        return ::testing::AssertionSuccess();
    }
};
