// `text_mesh`: a laid-out text made by the font code.
#pragma once
#include "game/records/guest_record.h"

struct text_mesh : guest_record {
    static constexpr u32 record_size = 84;
    GUEST_ARRAY(u8, line_bytes, 0, 80);  // one 4-byte record a line, the line's height at +2
    GUEST_FIELD(u8, char_count, 82);
    u8 line_count() const { return char_count(); }  // a laid-out text's lines, in the same byte
    u8 line_height(u32 line) const { return line_bytes(4 * line + 2); }
    using guest_record::guest_record;
};
