// `pickup_object`: private block (game_object +188) of the pickup class, and
// `loot_table`, the weighted drop choice of a loot kind.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct pickup_object : guest_record {
    static constexpr u32 record_size = 32;
    static constexpr s16 present = -1;
    GUEST_FIELD(s16, lifetime, 0);   // frames left for a dropped pickup; 0 none
    GUEST_FIELD(s16, state, 2);      // -1 present; > 0 frames until it returns; 0 returns now
    GUEST_FIELD(u32, word_4, 4);
    GUEST_HELD_SOUND(sound, 8);      // handle, -1 none
    GUEST_FIELD(u32, label_text, 20);
    GUEST_FIELD(s32, label_fade, 24);  // 0 full, 4096 and up: not drawn
    GUEST_FIELD(u32, label_glyphs, 28);  // text_glyph_block built at create
    using guest_record::guest_record;
};

// Entries of {s16 weight, s16 pickup index} follow from +4, ended by the
// first negative weight.
struct loot_table : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, total, 0);      // negative until the first draw sums the weights
    using guest_record::guest_record;
};

struct loot_entry : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s16, weight, 0);
    GUEST_FIELD(s16, pickup, 2);
    using guest_record::guest_record;
};
