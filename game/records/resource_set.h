// `resource_set`: two archive entries and a sound bank, loaded and released as
// one unit. The record is its own sound bank record: the bank register and
// release read its definitions (+8, +12). Bank slots form a stack, so sets are
// released in the reverse order of their loading.
#pragma once
#include "game/records/guest_record.h"

struct resource_set : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u32, entry_a, 0);      // archive entry, read and processed first
    GUEST_FIELD(u32, entry_b, 4);
    GUEST_FIELD(u32, sounds, 8);       // the bank's 28-byte sound definitions
    GUEST_FIELD(u32, sound_count, 12);
    GUEST_FIELD(u32, sound_list, 16);  // {u32 sound id, u32 definition} pairs ended by id -1; 0 none
    using guest_record::guest_record;
};
