// The surface crawler's private block (object +188).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

namespace crawler_mode {
constexpr u32 cling_allowed = 0x1, cloak_system = 0x2, emitters = 0x4;
}

// The status word of the crawler's actor record (+152).
namespace crawler_status {
constexpr u32 near = 0x10000, middle = 0x20000, far = 0x40000, bands = near | middle | far;
constexpr u32 no_bands = 0x80000, head_aim = 0x200000, walk = 0x2000000, arrived = 0x4000000;
}

struct crawler_private : guest_record {
    static constexpr u32 record_size = 106;
    GUEST_FIELD(u32, mode, 0);
    GUEST_FIELD(u32, status_word, 4);      // address of the actor record's status word
    GUEST_FIELD(u32, band_mesh, 8);        // 0 once released
    GUEST_ARRAY(s16, destination, 12, 3);  // the actor record's +108 names it
    GUEST_FIELD(u16, flicker, 20);
    GUEST_FIELD(s16, head_pitch, 22);
    GUEST_ARRAY(u32, item_words, 24, 16);  // two 32-byte registered items (+24, +56)
    GUEST_HELD_SOUND(hum_a, 88);
    GUEST_HELD_SOUND(hum_b, 92);
    GUEST_HELD_SOUND(cloak_loop, 96);
    GUEST_ARRAY(s16, surface_destination, 100, 3);
    using guest_record::guest_record;
    static constexpr u32 item_at(u32 i) { return 24 + 32 * i; }
    u32 item(u32 i) const { return at + item_at(i); }
};
