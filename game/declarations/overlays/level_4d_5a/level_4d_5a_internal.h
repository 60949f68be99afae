// What the script heads and event scripts of levels 4d, 4e and 5a share: the
// frame-by-frame waits, the stage counter, the stack blocks they hand to the
// scene services, and the stage dispatch through an image's case table.
#pragma once
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/level_event_slot.h"
#include "runtime/core/guest_function.h"

namespace level_4d_5a {

// Tests until the test holds, one task_yield (one frame) per failed try; a
// test that already holds costs no frame.
template <class Test>
void wait_for(guest_context& ctx, Test test) {
    while (!test()) call<task_yield>(ctx);
}
inline void wait_condition(guest_context& ctx, u32 condition) {
    wait_for(ctx, [&] { return call<event_condition_test>(ctx, condition) != 0; });
}
inline void wait_object(guest_context& ctx, s32 id) {
    wait_for(ctx, [&] { return call<event_object_test>(ctx, id) != 0; });
}

// Stage counter + 1 (u16).
inline void advance(const level_event_slot& slot) { slot.set_state((u16)(slot.state() + 1)); }

// A frame whose locals are a 16-byte block handed to a scene service.
struct block_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_ARRAY(u32, word, 16, 4);
    using guest_record::guest_record;
    u32 block() const { return at + 16; }
};

// A frame with the kind word object_lookup answers (1: an object came back).
struct lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, kind, 16);
    using guest_record::guest_record;
};

// The stage whose entry the case table's word for `counter` names, or -1 when
// the word is none of them (the image's table is disc data).
template <std::size_t N>
int stage_of(guest_context& ctx, image_ref image, u32 table, u32 counter, const u32 (&entries)[N]) {
    if (counter >= N) return -1;
    const u32 word = guest_read32(ctx, image.address(table + 4 * counter));
    for (std::size_t k = 0; k < N; ++k)
        if (word == image.address(entries[k])) return (int)k;
    return -1;
}

}  // namespace level_4d_5a
