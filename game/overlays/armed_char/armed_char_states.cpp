// The armed character's driver, its states other than the patrol and the
// firing, and its animation, message and event handlers.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/armed_char/armed_char_internal.h"
#include "game/records/collision_grid.h"
#include "game/records/long_vector.h"

using namespace armed_char;

namespace {

// The firing state and mover block of the frame, from the health against
// the class's threshold D: above 3D/4 state 7, above D/4 state 8, else 7.
struct firing_choice {
    s32 state;
    u32 mover;
};
// The class threshold D is read as a signed 16-bit value and both bounds use integer division.
// With D = 100 the bounds are 75 and 25: health 76 gives fire_a, 75 down to 26 gives fire_b, and
// 25 or less gives fire_a again.
firing_choice firing_of(const character& c, const armed_char_layout& l) {
    const s32 d = (s16)guest_read16(c.ctx, l.image.address(l.health));
    const s32 h = c.o.health();
    if (h > (3 * d) / 4 || h <= d / 4) return {fire_a, l.image.address(l.mover_a)};
    return {fire_b, l.image.address(l.mover_b)};
}

void mover(const character& c, u32 block) { call<actor_set_mover>(c.ctx, block); }

// Holds until an event arrives. Both tests run in turn, so when target and hit come together the
// request for patrol is made last.
void state_start(const character& c) {
    if (c.entering()) {
        c.request(anim_start);
        c.r.set_counter(start_frames);
        // The dispatcher goes to this requested state when a reaction event comes in; a state that
        // sets none here cannot be interrupted that way.
        c.r.set_requested(react);
    }
    if (c.e(e_target)) c.go(alert);
    if (c.e(e_hit)) c.go(patrol);
}

// A chain of three animations stepped by the pause phase: a, then b, then c, then patrol. Phase 1
// replays b for as long as the keep-away flag stays set, so c plays only once message 1 has
// cleared it.
void state_pause(const character& c) {
    if (c.entering()) {
        c.request(anim_pause_a);
        mover(c, 0);
        c.r.set_requested(none);
        c.r.set_pause_phase(0);
    }
    // Phases advance only when the current animation ends, so each request below is made once for
    // each finished animation.
    if (!c.e(e_anim_done)) return;
    switch (c.r.pause_phase()) {
        case 0:
            c.r.set_pause_phase(1);
            c.request(anim_pause_b);
            return;
        case 1:
            if ((c.r.flags() & armed_char_flags::keep_away) != 0) {
                c.request(anim_pause_b);
                return;
            }
            c.r.set_pause_phase(2);
            c.request(anim_pause_c);
            return;
        case 2: c.go(patrol); return;
        default: return;
    }
}

// The choice is made anew on each run, but its mover is installed only on entry. The firing state
// taken at the end therefore follows the health at that moment, while the mover in use still
// reflects the health on entry.
void state_engage(const character& c, const armed_char_layout& l) {
    const firing_choice f = firing_of(c, l);
    if (c.entering()) {
        const actor_record a = c.actor();
        a.set_track_flags(a.track_flags() | engage_track);
        a.set_target_distance(0x7fffffff);  // +12, the target reference
        mover(c, f.mover);
        c.r.set_requested(react);
    }
    if (!c.e(e_target)) {
        mover(c, 0);
        c.go(patrol);
    }
    // One run in eight on average goes to firing, when the low three bits of the number are all 0.
    // The number is drawn only while the mover event is clear, so reordering the two tests would
    // change the random sequence.
    if (!c.e(e_mover) && (game_random_next(c.ctx) & 7) == 0) {
        mover(c, 0);
        c.go(f.state);
    }
}

void state_alert(const character& c) {
    if (c.entering()) {
        c.request(anim_alert);
        // Stored for state_react: a reaction that breaks into the alert then goes on to engage
        // instead of replaying the alert.
        c.r.set_return_state(engage);
        c.r.set_requested(react);
    }
    if (c.e(e_anim_done)) c.go(engage);
}

void state_resume(const character& c) {
    if (c.entering()) {
        c.request(anim_pause_b);
        // A reaction event left pending is dropped, and with requested set to none the dispatcher
        // ignores new ones until a later state asks for them.
        c.clear_e(e_reaction);
        c.r.set_requested(none);
    }
    if (c.e(e_anim_done)) c.go(patrol);
}

void state_react(const character& c) {
    if (c.entering()) {
        c.request(anim_react);
        mover(c, 0);
        c.clear_e(e_reaction | e_mover_b);
        c.r.set_requested(none);
    }
    // Without a return state the reaction simply holds after its animation, until the dispatcher
    // moves it on.
    if (c.e(e_anim_done) && c.r.return_state() != none) {
        // The state word is written directly, so the entered flag has to be raised by hand below;
        // the return state is cleared so that it serves one reaction only.
        c.r.set_state(c.r.return_state());
        c.r.set_return_state(none);
        c.r.set_flags(c.r.flags() | armed_char_flags::entered);
    }
}

void state_die(const character& c) {
    if (c.entering()) {
        c.request(anim_die);
        mover(c, 0);
        // Clearing the dying event keeps the dispatcher from requesting this state again on the
        // next frame.
        c.clear_e(e_dying | e_mover_b);
    }
    held_sound_stop(c.ctx, c.r.held_sound());
    // Runs on every frame, after the dispatcher has set visibility from the map cell, so the dying
    // character stays visible even in a cell that is not shown.
    c.shown(true);
}

// The squared distance from the keep-away point, each square and the sum
// taken in 32 bits as the game takes them.
u32 keep_away_distance(const character& c) {
    const long_vector p(c.ctx, c.r.keep_away_point());
    // The casts come before the subtraction so that it wraps instead of overflowing a signed type.
    // A difference of -3 becomes 0xfffffffd, whose 32-bit square is still 9.
    const u32 dx = (u32)p.x() - (u32)c.o.position_x(), dy = (u32)p.y() - (u32)c.o.position_y(),
              dz = (u32)p.z() - (u32)c.o.position_z();
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void armed_char_dispatch(guest_context& ctx, const armed_char_layout& l) {
    charge(ctx, 40);
    const character c(ctx);
    if ((c.o.flags_a() & first_frame) != 0) return;
    const u32 cell = call<map_cell_lookup>(ctx, c.o.position_x(), c.o.position_z());
    c.o.set_map_cell(cell);
    // A position that has no map cell counts as shown.
    c.shown(cell == 0 || (grid_cell(ctx, cell).flags() & cell_shown) != 0);
    if (c.r.counter() > 0) c.r.set_counter(c.r.counter() - 1);
    // The three transition checks run in rising priority: reaction, dying, then keep-away, each
    // able to replace the request before it. The state is read after them.
    if (c.e(e_reaction) && c.r.requested() != none) c.go(c.r.requested());
    if (c.e(e_dying)) c.go(die);
    if ((c.r.flags() & armed_char_flags::keep_away) != 0) {
        const s32 wanted = keep_away_distance(c) < keep_away_sq ? pause : patrol;
        // Asked for only on a change, so a pause already under way keeps its phase and animation
        // instead of being entered again each frame.
        if (c.r.state() != wanted) c.go(wanted);
    }
    const u32 state = (u32)c.r.state();
    // The unsigned cast lets one test refuse negative states as well: -1 becomes 0xffffffff.
    if (state >= state_count) return;
    // The table's word leads to a case entry, each of which calls one state's
    // handler; a word that leads elsewhere runs as the image's code.
    const u32 word = guest_read32(ctx, l.image.address(l.table + 4 * state));
    // The match is by address, so n is the case that the table slot leads to and need not equal
    // the state number.
    for (u32 n = 0; n < state_count; ++n)
        if (word == l.image.address(l.cases + case_stride * n)) {
            call_address(ctx, l.image.address(l.state[n]));
            return;
        }
    call_address(ctx, word);
}

void armed_char_state_run(guest_context& ctx, const armed_char_layout& l, s32 state) {
    charge(ctx, 30);
    const character c(ctx);
    switch (state) {
        case start: state_start(c); return;
        case pause: state_pause(c); return;
        case engage: state_engage(c, l); return;
        case alert: state_alert(c); return;
        case resume: state_resume(c); return;
        case react: state_react(c); return;
        case die: state_die(c); return;
        default: return;  // the holds
    }
}

void armed_char_anim_apply(guest_context& ctx) {
    charge(ctx, 10);
    if ((game_object(ctx, current_object(ctx)).flags_d() & 0x10000) == 0) call<object_anim_apply_request>(ctx);
}

// Returns 1 when the message was taken and 0 when it was refused, which happens before the record
// is touched. Message 0 starts the keep-away and message 1 ends it.
u32 armed_char_message(guest_context& ctx, u32 object, u32 message, u32 argument) {
    charge(ctx, 12);
    if (object == 0 || message > 1) return 0;
    const armed_char_record r(ctx, game_object(ctx, object).private_block());
    if (message == 0) {
        r.set_flags(r.flags() | armed_char_flags::keep_away);
        // The address is kept, not the coordinates. The dispatcher reads the point through it on
        // each frame, so it must stay readable until message 1 and may move meanwhile.
        r.set_keep_away_point(argument);
    } else {
        r.set_flags(r.flags() & ~armed_char_flags::keep_away);
        r.set_keep_away_point(0);
    }
    return 1;
}

void armed_char_event(guest_context& ctx, const object_event& e) {
    charge(ctx, 20);
    if (e.type() == event_hit && (e.hit_flags() & event_silent) == 0) {
        const u32 r = game_random_next(ctx);
        // The low random bit picks one of two neighbouring sound numbers. The default handler
        // below still gets every event, silent hits included.
        call<sound_play>(ctx, sound_hit + (r & 1), 0u, game_object(ctx, current_object(ctx)).position_address(0), 0u, 0);
    }
    call<object_event_default>(ctx, e);
}
