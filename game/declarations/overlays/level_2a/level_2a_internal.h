// What level 2a's hooks and scripts share: object_lookup with its kind word.
#pragma once
#include "game/declarations/main/animation/animation_decl.h"
#include "runtime/core/guest_function.h"

namespace level_2a {

// What object_lookup found: the live object or the entity record (0 none),
// and whether it is a live object.
struct lookup_result {
    u32 found;
    bool live;
};

// A frame with the kind word object_lookup answers (1: a live object came back).
struct lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, kind, 16);
    using guest_record::guest_record;
};

inline lookup_result lookup_with_kind(guest_context& ctx, s32 id, u32 flags) {
    guest_frame_of<lookup_frame> frame(ctx);
    frame->set_kind(0);
    const u32 found = call<object_lookup>(ctx, (u32)id, flags, frame->kind_address());
    return {found, found != 0 && frame->kind() == 1};
}

}  // namespace level_2a
