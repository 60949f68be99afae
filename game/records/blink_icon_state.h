// `blink_icon_state`: the blinking icon element's data record (20 bytes, one
// instance in the executable's data): its fade record, the icon's
// bottom-right corner on screen and whether it still blinks.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/hud_element.h"

struct blink_icon_state : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_SUBRECORD(hud_fade, fade, 0);  // level 0..4096
    GUEST_FIELD(s16, right, 12);
    GUEST_FIELD(s16, bottom, 14);
    GUEST_FIELD(u32, active, 16);  // 1 while it blinks, 0 after its display time
    using guest_record::guest_record;
};
