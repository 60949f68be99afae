// A synthetic tovak3e image with one object of a level-3e class: its record,
// private block, class descriptor and entity, as the classes read them.
#pragma once
#include <cmath>

#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "tests/game/overlays/level1_fixture.h"

namespace level3e {
constexpr u32 object_at = 0x80160000, block_at = object_at + 196, class_at = 0x80160200, entity_at = 0x80160300;

// The root the game's fixed_sqrt gives: none (0) for a negative word.
inline u32 game_root(s32 v) { return v <= 0 ? 0u : (u32)std::sqrt((double)v); }

struct level3e_machine : level_image_machine {
    level3e_machine() : level_image_machine("tovak3e", &overlay_base_tovak3e, tovak3e_image.size) {
        current_object.set(ctx, object_at);
        const game_object o = object();
        o.set_class_desc(class_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
    }
    game_object object() { return game_object(ctx, object_at); }
    // The honest root for routines that measure lengths.
    void roots() {
        stub_at(fixed_sqrt::address, [](guest_context& c) { c.v0() = game_root((s32)c.a0()); });
    }
    // Argument n (from 5) of a call that a stand-in sees.
    static u32 stack_arg(guest_context& c, u32 n) { return guest_read32(c, c.sp() + 16 + 4 * (n - 5)); }
};

}  // namespace level3e
