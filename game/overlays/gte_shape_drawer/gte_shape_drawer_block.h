// The sweeping light band's private block and the packet its draw routine
// builds in the view's packet buffer.
#pragma once
#include "game/records/gpu_packet.h"
#include "game/records/guest_record.h"

// Object +188: the two 12-bit angles the actor script steps.
struct gte_shape_drawer_block : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u16, sweep, 0);  // where the band lies across the patch
    GUEST_FIELD(u16, pulse, 2);  // how bright it is
    using guest_record::guest_record;
};

// A one-word drawing-mode primitive, then the band's two gouraud quads:
// `inner` from the A-C side edge to the band, `outer` from the band to the
// B-D side edge.
struct light_band_packet : guest_record {
    static constexpr u32 record_size = 80;
    GUEST_FIELD(u32, tag, 0);   // word count in the top byte, then the link
    GUEST_FIELD(u32, mode, 4);  // the draw-mode command
    GUEST_SUBRECORD(gpu_shaded_quad_packet, inner, 8);
    GUEST_SUBRECORD(gpu_shaded_quad_packet, outer, 44);
    using guest_record::guest_record;
};
