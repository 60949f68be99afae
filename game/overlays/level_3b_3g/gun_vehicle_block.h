// `gun_vehicle_block` (300 bytes): the private block (object +188) of level
// 3d's gun vehicle: the vehicle body's 288 bytes, then its two gun meshes.
// The wreck reuses two body fields: the displacement words hold the tumble
// rates and the applied pitch the frames left before the burst.
#pragma once
#include "game/declarations/overlays/vehicle_body/vehicle_body_block.h"

struct gun_vehicle_block : guest_record {
    static constexpr u32 record_size = 300;
    static constexpr u32 chain_count = vehicle_body_parts::jet_count + vehicle_body_parts::beacon_count;
    GUEST_SUBRECORD(vehicle_body_block, body, 0);
    GUEST_ARRAY(s16, tumble_rate, 48, 3);   // added to the motion angles each wreck frame
    GUEST_ARRAY(u32, front_chain, 64, 5);   // the body's jet meshes
    GUEST_FIELD(u16, burst_countdown, 256); // frames of falling left before the burst
    GUEST_ARRAY(u32, back_chain, 260, 3);   // the body's beacon meshes
    GUEST_ARRAY(u32, gun, 292, 2);          // mesh_instance
    using guest_record::guest_record;

    // The eight body mesh chains that hiding covers, jets first.
    u32 chain(u32 i) const { return i < 5 ? front_chain(i) : back_chain(i - 5); }
};

// A gun mesh's recoil counter (the word its mesh_instance +76 points to):
// -1 at creation, 0 right after a shot, 15 ready.
struct gun_recoil : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(s32, counter, 0);
    using guest_record::guest_record;
};
