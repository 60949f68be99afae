// `aligned_gte_actor_block`: the attitude-jet craft's private block (object
// +188): two beacons, three jets, two looping engine sounds and their pitch.
#pragma once
#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_beacon.h"
#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_jet.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

struct aligned_gte_actor_block : guest_record {
    static constexpr u32 record_size = 196;
    static constexpr u32 beacon_count = 2, jet_count = 3;
    static constexpr u32 beacons_offset = 0, jets_offset = 136;
    GUEST_SUBRECORD(aligned_gte_actor_beacon, beacon_a, 0);
    GUEST_SUBRECORD(aligned_gte_actor_beacon, beacon_b, 68);
    GUEST_SUBRECORD(aligned_gte_actor_jet, jet_a, 136);
    GUEST_SUBRECORD(aligned_gte_actor_jet, jet_b, 152);
    GUEST_SUBRECORD(aligned_gte_actor_jet, jet_c, 168);
    GUEST_HELD_SOUND(engine_sound, 184);  // handle of looping sound 177, -1 none
    GUEST_FIELD(s32, pitch, 188);         // engine pitch, 5632..8192 (note x 128 + fine step)
    GUEST_HELD_SOUND(hum_sound, 192);     // handle of looping sound 178, -1 none
    using guest_record::guest_record;
    aligned_gte_actor_beacon beacon(u32 i) const {
        return aligned_gte_actor_beacon(*ctx, at + beacons_offset + aligned_gte_actor_beacon::record_size * i);
    }
    aligned_gte_actor_jet jet(u32 i) const {
        return aligned_gte_actor_jet(*ctx, at + jets_offset + aligned_gte_actor_jet::record_size * i);
    }
};
