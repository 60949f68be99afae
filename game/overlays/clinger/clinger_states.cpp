// The clinger's dispatcher, its drop, release and dying states, and its
// late update, release hook, message handler and floor check.
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/kernel/render_start.h"
#include "game/overlays/clinger/clinger_internal.h"
#include "game/records/collision_grid.h"
#include "game/records/object_event.h"
#include "game/records/short_vector.h"

using namespace clinger;

namespace {

// Drives the clinger through a state number kept in its private record. A dispatch refreshes the
// map cell, visibility and countdowns, turns a life state of -2 into the dying state, then calls
// the handler the image's table names. The release state raises a rescale flag that the late
// update consumes, and the floor check either confirms a floor or posts an event of type
// kill_event.
constexpr u16 kill_event = 2;

// States 0 and 5: fall until the motion step puts the clinger on its floor.
void state_fall(const creature& c, bool after_cling) {
    if (c.entering()) {
        c.o.set_flags_c((c.o.flags_c() | c_falling) & ~c_scaled);
        c.request(anim_stand);
    }
    // While culled, the clinger leaves before both floor tests, so it can neither land nor run the
    // floor check.
    if ((c.o.flags_d() & culled) != 0) {
        c.set_c(c_floor_bits, true);
        return;
    }
    if ((c.o.flags_c() & c_above_floor) == 0) {
        c.go(patrol);
        return;
    }
    // The check stands left of && so that state 0 makes it too; with the operands swapped, only
    // state 5 would.
    if (c.floor_check() == 1 && after_cling) c.set_flag(clinger_flags::rescale, true);
}

// The hidden bits are cleared on each pass, not just on entry, so a bit set again between passes
// does not last.
void state_dying(const creature& c) {
    if (c.entering()) {
        c.set_c(c_falling, true);
        c.request(anim_die);
    }
    const skeleton_record s(c.ctx, model_instance(c.ctx, c.o.model_instance()).skeleton());
    s.set_flags(s.flags() & ~skeleton_hidden);
    c.o.set_flags_d(c.o.flags_d() & ~flags_d_hidden);
}

}  // namespace

void clinger_dispatch(guest_context& ctx, const clinger_layout& l) {
    charge(ctx, 40);
    const creature c(ctx, l);
    if ((c.o.flags_a() & first_frame) != 0) return;
    const u32 cell = call<map_cell_lookup>(ctx, c.o.position_x(), c.o.position_z());
    c.o.set_map_cell(cell);
    // Cell 0 counts as shown and is tested first, so no grid record is read at address 0.
    const bool shown = cell == 0 || (grid_cell(ctx, cell).flags() & cell_shown) != 0;
    c.model_shown(shown);
    c.set_c(c_hidden, !shown);
    // Both counters stop at 0 and drop before the handler runs: a timer set to 3 reads 2 in the
    // next full dispatch.
    if (c.r.timer() > 0) c.r.set_timer(c.r.timer() - 1);
    if (c.r.delay() > 0) c.r.set_delay(c.r.delay() - 1);
    // Testing for dying keeps a dead clinger from entering that state afresh on each dispatch.
    if (c.o.life_state() == -2 && c.r.state() != dying) {
        c.give_slot();
        c.go(dying);
    }
    const u32 state = (u32)c.r.state();
    // The unsigned cast makes state -1 0xffffffff, so one comparison guards both ends of the
    // table.
    if (state >= state_count) return;
    // The table's word for the state: one of the handlers (a native row), or
    // whatever the image's data names, run as the image's code.
    call_address(ctx, guest_read32(ctx, l.image.address(l.table + 4 * state)));
}

void clinger_state_run(guest_context& ctx, const clinger_layout& l, s32 state) {
    charge(ctx, 20);
    const creature c(ctx, l);
    switch (state) {
        case drop: state_fall(c, false); return;
        case release: state_fall(c, true); return;
        case dying: state_dying(c); return;
        default: return;
    }
}

void clinger_late_update(guest_context& ctx) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const clinger_record r(ctx, o.private_block());
    if ((r.flags() & clinger_flags::rescale) != 0) {
        const motion_record m(ctx, o.motion());
        // The rotation is rebuilt from the angles before scaling, so repeated rescales do not
        // compound.
        call<rotation_from_angles>(ctx, short_vector(ctx, m.angle_address(0)), o.placement());
        // Only the diagonal: the rest of the scratch matrix stays zero.
        const gte_matrix s = identity_matrix_a(ctx);
        for (u32 i = 0; i < 3; ++i) s.set_m(4 * i, r.scale(i));
        call<matrix_premultiply>(ctx, s, o.placement());
        r.set_flags(r.flags() & ~clinger_flags::rescale);
    }
    if ((o.flags_d() & culled) == 0) call<object_anim_apply_request>(ctx);
}

void clinger_release(guest_context& ctx, const clinger_layout& l) {
    charge(ctx, 20);
    const creature c(ctx, l);
    c.o.set_collision_body(0);  // the body lies in the private block
    c.give_slot();
    held_sound_stop(ctx, c.r.held_sound());
}

u32 clinger_message(u32 object, u32 message) { return message <= 1 && object != 0 ? 1 : 0; }

u32 clinger_floor_check(guest_context& ctx) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    if ((o.flags_c() & c_no_floor) == 0) return 1;
    // Finding a floor clears the floor bits, so the next check can return 1 at once.
    if (call<floor_under_point_find>(ctx, o.at, 0u) != 0) {
        o.set_flags_c(o.flags_c() & ~c_floor_bits);
        return 1;
    }
    const object_event e = event_scratch(ctx);
    e.set_type(kill_event);
    e.set_source(o.at);
    call<object_event_post>(ctx, e, o);
    return 0;
}
