// The grid effect's set-up, release, frame update, message handler and toggle.
#include "game/overlays/area3_classes/grid_effect.h"

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/collision_grid.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/grid_effect_block.h"
#include "game/records/model_instance.h"
#include "game/records/model_kind_record.h"
#include "game/records/skeleton_record.h"

using namespace grid_effect;

namespace {

// Runs an object that makes a steady sound, is shown or hidden with its map cell, and reacts to
// messages. Set-up prepares the sound field in the private block, update starts the sound and
// release stops it, so set-up must come first. The message handler picks its action by reading a
// code address from the image's jump table and matching it to a known case, not by the message
// number itself. The toggle is separate: it flips flags in the model's parts and the collision
// body and uses none of the block.
grid_effect_block block_of(guest_context& ctx, const game_object& o) {
    return grid_effect_block(ctx, o.private_block());
}

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }

skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}

// The order must match case_entries below, since case_of turns an index in that table straight
// into one of these values.
enum class grid_case { mark, mark_b, clear_c, set_c, destroy, unknown };
constexpr u32 case_entries[] = {case_mark, case_mark_b, case_clear_c, case_set_c, case_destroy};

// Turns a code address back into a case by comparing it with each case's address in the image. In
// tovak3e the handler is at 0x2750, so a table word pointing at offset 0x27b0 is 0x60 further on,
// index 2, which is clear_c.
grid_case case_of(const grid_effect_layout& l, u32 target) {
    for (u32 i = 0; i < std::size(case_entries); ++i)
        if (target == l.image.address(l.at(message_at) + case_entries[i])) return (grid_case)i;
    return grid_case::unknown;
}

}  // namespace

void grid_effect_setup(guest_context& ctx) {
    charge(ctx, 6);
    // The held-sound calls in update and release work on this field, so it gets its -1 before
    // either runs.
    block_of(ctx, current(ctx)).set_sound(-1);
}

void grid_effect_release(guest_context& ctx) {
    charge(ctx, 12);
    const grid_effect_block b = block_of(ctx, current(ctx));
    held_sound_stop(ctx, b.sound());
}

void grid_effect_update(guest_context& ctx) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const u32 cell = call<map_cell_lookup>(ctx, o.position_x(), o.position_z());
    // The result is stored even when it is 0, so the object does not keep an old cell after
    // leaving the map's cells.
    o.set_map_cell(cell);
    const skeleton_record s = skeleton_of(ctx, o);
    // An object with no cell counts as visible: the lookup's 0 skips the flag test and takes the
    // branch that shows it.
    if (cell != 0 && !(grid_cell(ctx, cell).flags() & grid_cell::visible)) {
        s.set_flags(s.flags() | skeleton_hidden);
        o.set_flags_d(o.flags_d() | object_hidden);
    } else {
        // Both masks have two bits, and each branch sets or clears the pair in the skeleton and in
        // the object together. Showing therefore also clears these bits if other code had set
        // them.
        s.set_flags(s.flags() & ~skeleton_hidden);
        o.set_flags_d(o.flags_d() & ~object_hidden);
    }
    const grid_effect_block b = block_of(ctx, o);
    // Reached from both branches, so a hidden object keeps its sound.
    held_sound_start(ctx, b.sound(), sound, o.position_address(0));
}

u32 grid_effect_message(guest_context& ctx, const grid_effect_layout& l, const entity_record& entity, u32 object,
                        u32 message) {
    charge(ctx, 12);
    // The bound protects the table read below: with five words, message 4 reads the last one at
    // +16.
    if (message >= message_count) return 0;
    // The word is read from guest memory on each message, so a table changed at run time takes
    // effect at once.
    const u32 target = guest_read32(ctx, l.image.address(l.jump_table) + 4 * message);
    const game_object o(ctx, object);
    switch (case_of(l, target)) {
        // The object is tested inside each case, so a known message with no object changes nothing
        // but still answers 1.
        case grid_case::mark: if (object) o.set_flags_e(o.flags_e() | flags_e_mark); break;
        case grid_case::mark_b: if (object) o.set_flags_e(o.flags_e() | flags_e_mark_b); break;
        case grid_case::clear_c: if (object) o.set_flags_e(o.flags_e() & ~flags_e_c); break;
        case grid_case::set_c: if (object) o.set_flags_e(o.flags_e() | flags_e_c); break;
        case grid_case::destroy:
            if (object) {
                // The explosion takes the address of the object's position after this call, so the
                // object's record must still be readable then.
                call<object_post_delete>(ctx, o, 1u);
                call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.explosion)),
                                      o.position_address(0));
            }
            break;
        case grid_case::unknown:
            // A table word that is none of the five cases: the code there runs
            // with the handler's arguments and answers for it.
            ctx.a0() = entity.at, ctx.a1() = object, ctx.a2() = message;
            // The target runs as if it had been entered from the handler, and its v0 becomes the
            // answer in place of the usual 1.
            ctx.pc = target;
            call_guest_at_pc(ctx);
            return ctx.v0();
    }
    return 1;
}

void grid_effect_toggle(guest_context& ctx) {
    charge(ctx, 14);
    const game_object o = current(ctx);
    const model_kind_record k(ctx, skeleton_of(ctx, o).parts());
    // Exclusive or flips the bit, so a second toggle restores the first state.
    k.set_flags((u16)(k.flags() ^ kind_toggle));
    // Skips one record to reach the second primitive; the body must have at least two.
    const collision_prim p(ctx, collision_body(ctx, o.collision_body()).prims() + collision_prim::record_size);
    // The two bits of 0x108 flip independently: flags of 0x100 become 0x008, not 0, and flags of 0
    // become 0x108.
    p.set_flags((u16)(p.flags() ^ prim_toggle));
}

#define QEL_GRID_EFFECT_ROW_BODIES(ov, ...)                                                                   \
    GUEST_OVERLAY_FUNCTION(ov, grid_effect_in_##ov.setup, grid_effect_setup_##ov, () -> void) {               \
        grid_effect_setup(ctx);                                                                               \
    }                                                                                                         \
    GUEST_OVERLAY_FUNCTION(ov, grid_effect_in_##ov.at(release_at), grid_effect_release_##ov, () -> void) {    \
        grid_effect_release(ctx);                                                                             \
    }                                                                                                         \
    GUEST_OVERLAY_FUNCTION(ov, grid_effect_in_##ov.at(update_at), grid_effect_update_##ov, () -> void) {      \
        grid_effect_update(ctx);                                                                              \
    }                                                                                                         \
    GUEST_OVERLAY_FUNCTION(ov, grid_effect_in_##ov.at(message_at), grid_effect_message_##ov,                  \
                           (entity_record entity, u32 object, u32 message) -> u32) {                          \
        return grid_effect_message(ctx, grid_effect_in_##ov, entity, object, message);                        \
    }                                                                                                         \
    GUEST_OVERLAY_FUNCTION(ov, grid_effect_in_##ov.at(toggle_at), grid_effect_toggle_##ov, () -> void) {      \
        grid_effect_toggle(ctx);                                                                              \
    }
// In ti the set-up at 0xc714 gives release 0xc730, update 0xc780, message 0xc878 and toggle
// 0xc94c.
QEL_GRID_EFFECT_IMAGES(QEL_GRID_EFFECT_ROW_BODIES)
#undef QEL_GRID_EFFECT_ROW_BODIES
