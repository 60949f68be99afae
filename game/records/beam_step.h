// `beam_step`: one timed step of the area-4 beam emitter's programme (image data).
#pragma once
#include "game/records/guest_record.h"

struct beam_step : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(s32, frames, 0);  // the step lasts frames + 1 frames
    GUEST_FIELD(s32, length, 4);  // along the forward axis
    using guest_record::guest_record;
};
