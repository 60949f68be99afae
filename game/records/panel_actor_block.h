// `panel_actor_block`: the panel actor's private block, four captured panels
// and the main executable's controller block after them.
#pragma once
#include "game/records/captured_panel.h"
#include "game/records/guest_record.h"

struct panel_actor_block : guest_record {
    static constexpr u32 panel_count = 4;
    static constexpr u32 controller_offset = 192;
    static constexpr u32 record_size = controller_offset;  // the controller's own size follows
    captured_panel panel(u32 k) const { return captured_panel(*ctx, at + captured_panel::record_size * k); }
    u32 controller() const { return at + controller_offset; }
    using guest_record::guest_record;
};
