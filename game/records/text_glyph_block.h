// `text_glyph_block`: what a measuring pass of the font text library found
// (line widths, heights and alignments, word, glyph and count sums); a heap
// block that the drawing pass reuses and its owner frees.
#pragma once
#include "game/records/guest_record.h"

struct text_line_entry : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, width, 0);          // pixels, trailing letter spacing removed
    GUEST_FIELD(u8, height, 2);
    GUEST_FIELD(u8, alignment, 3);       // horizontal: 2 centre, 3 right, others left
    using guest_record::guest_record;
};

struct text_glyph_block : guest_record {
    static constexpr u32 record_size = 92;
    static constexpr u32 line_capacity = 20;
    GUEST_FIELD(u16, word_count, 80);    // non-space runs; a picture is one
    GUEST_FIELD(u8, line_count, 82);
    GUEST_FIELD(u8, word_break, 83);     // 1: the next character starts a word
    GUEST_FIELD(u32, count_sum, 84);     // the numbers of the count codes
    GUEST_FIELD(u16, glyph_count, 88);   // characters and pictures laid out
    using guest_record::guest_record;
    text_line_entry line(u32 n) const { return table_entry<text_line_entry>(*ctx, at, n); }
};
