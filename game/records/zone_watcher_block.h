// `zone_watcher_block`: the private block (object +188) of level 4b's zone
// watcher: its zone and its one mesh.
#pragma once
#include "game/records/guest_record.h"

struct zone_watcher_block : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, zone, 0);  // zone, 0 none
    GUEST_FIELD(u32, mesh, 4);  // mesh_instance, 0 none
    using guest_record::guest_record;
};
