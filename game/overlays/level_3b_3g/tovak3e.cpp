// Level 3e's cutscene routines and event scripts.
#include "game/overlays/level_3b_3g/tovak3e.h"

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/path_vehicle/path_vehicle_decl.h"
#include "game/records/actor_requests_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/interact_point.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "runtime/core/log.h"

using namespace tovak3e_data;

namespace {

// Runs a level's scripted events as cooperative tasks: a script sends numbered messages to objects
// by id, then tests a condition and yields until it holds. The main script and the cycle script
// keep their progress in the event slot's state and value, so when started with a saved slot they
// go on from that state's first step. The other scripts ignore the slot and begin at the top.
// Short cutscene routines bind actors to slots, spawn explosions or settle what a skipped scene
// leaves behind. The re-arm scripts share one routine and the gate scripts another, each script
// passing its own row of constants.
u32 at(u32 offset) { return tovak3e_image.address(offset); }

u32 send(guest_context& ctx, s32 id, u32 message, u32 argument) {
    return call<object_send_message>(ctx, id, message, argument);
}
void yield(guest_context& ctx) { call<task_yield>(ctx); }
// Tests before it yields, so a condition that already holds costs no frame. Where the test sends a
// message, that message goes out again on every pass until it is answered with something other
// than 0.
template <class Test>
void wait_until(guest_context& ctx, Test test) {
    while (test() == 0) yield(ctx);
}
void wait_trigger(guest_context& ctx, u32 trigger) {
    wait_until(ctx, [&] { return call<event_condition_test>(ctx, trigger); });
}
void wait_object_trigger(guest_context& ctx, s32 id, u32 trigger) {
    wait_until(ctx, [&] { return call<event_object_state_test>(ctx, id, trigger); });
}
// Message m to `id`, and message 0 when it does not answer.
void send_or_zero(guest_context& ctx, s32 id, u32 m) {
    if (send(ctx, id, m, 0) == 0) send(ctx, id, 0, 0);
}

// The running cutscene's record, or 0 with a line in the log.
u32 scene_record(guest_context& ctx, const char* who) {
    const u32 r = cutscene_current(ctx);
    if (r == 0) log_printf("tovak3e %s: no cutscene record\n", who);
    return r;
}

// Both vectors start at offset 16 and share their bytes, so a frame can hold a long point or a
// short one, not both at once.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_SUBRECORD(long_vector, point, 16);
    GUEST_SUBRECORD(short_vector, short_point, 16);
    using guest_record::guest_record;
};

// Asks a slot object's own message handler for message 4, then 2 when it
// answers 0; a class without a handler is not asked.
void ask_slot_object(guest_context& ctx, u32 object) {
    if (object == 0) return;
    const game_object o(ctx, object);
    const u32 handler = class_descriptor(ctx, o.class_desc()).message_handler();
    if (handler == 0) return;
    // The handler is called by its address with the object at hand, so no lookup by id is
    // involved.
    if (call_address(ctx, handler, o.entity(), object, 4u, 0u) == 0) call_address(ctx, handler, o.entity(), object, 2u, 0u);
}

// ---- The main script ---------------------------------------------------------

// Waits the counter in the slot's value: one frame, then one less, until it
// is 0 or below.
void wait_counter(guest_context& ctx, const level_event_slot& slot) {
    // It yields before it counts, so 3 waits three frames, and 0 or less still waits one. Each
    // count is stored in the slot, so a wait taken up again from a saved slot goes on with what
    // was left.
    s32 c;
    do {
        yield(ctx);
        c = (s32)slot.value() - 1;
        slot.set_value((u32)c);
    } while (c > 0);
}

// Runs the states in order from the given one and saves each new state as soon as the last is
// done. A state that is entered again repeats from its first step, which is why most countdowns
// are started in one state and waited out in the next: the counter is then not reset.
void main_script_from(guest_context& ctx, const level_event_slot& slot, u16 state) {
    for (;;) {
        charge(ctx, 8);
        switch (state) {
            case 0: {
                // The counter is set and waited out in the same state here, so entering state 0
                // again waits the full three frames.
                slot.set_value(3);
                wait_counter(ctx, slot);
                send(ctx, 29, 0, 6144);
                yield(ctx);
                const u32 player = player_object(ctx);
                if (player != 0) {
                    const game_object p(ctx, player);
                    p.set_flags_c(p.flags_c() | 0x800);
                } else {
                    log_printf("tovak3e main script: no player object to mark\n");
                }
                break;
            }
            case 1:
                // The request is repeated each frame until object 172 accepts it; only then is
                // trigger 10 looked at.
                wait_until(ctx, [&] { return send(ctx, 172, 2, 1); });
                wait_trigger(ctx, 10);
                send(ctx, 172, 1, 0x600000);
                break;
            // States 2 and 3 form a pair: this one waits until object 1695 answers message 0, the
            // next until it no longer does.
            case 2: wait_until(ctx, [&] { return send(ctx, 1695, 0, 0); }); break;
            case 3:
                while (send(ctx, 1695, 0, 0) != 0) yield(ctx);
                // Same message as in state 1, now with argument 0 in place of 1.
                send(ctx, 172, 2, 0);
                break;
            case 4:
                wait_until(ctx, [&] { return send(ctx, 173, 2, 1); });
                wait_trigger(ctx, 11);
                send(ctx, 173, 1, 0);
                break;
            case 5:
                // Object 173 gets its argument 0 only once object 118 answers, in the way that 172
                // had to wait for 1695.
                wait_until(ctx, [&] { return send(ctx, 118, 0, 0); });
                send(ctx, 173, 2, 0);
                break;
            case 6:
                wait_trigger(ctx, 16);
                call<message_cue_push>(ctx, 0u, 125u);
                break;
            case 7:
                // These two messages are sent before the wait for trigger 17 and again after the
                // cutscene is started.
                send(ctx, 1588, 5, 0);
                send(ctx, 1798, 3, 0);
                wait_trigger(ctx, 17);
                call<object_refresh>(ctx, 1997);
                call<cutscene_start>(ctx, at(main_scene), 0u);
                send(ctx, 1588, 5, 0);
                send(ctx, 1798, 3, 0);
                // Counted down by state 8, which does nothing else.
                slot.set_value(30);
                call<message_cue_push>(ctx, 0u, 126u);
                break;
            case 8: wait_counter(ctx, slot); break;
            case 9:
                for (s32 id : {1997, 196, 1588, 1798, 1799}) call<object_refresh>(ctx, id);
                send(ctx, 1997, 0, 0);
                break;
            case 10:
                // The head of the repeating part: state 16 comes back here, so all that follows
                // must stand being run more than once.
                wait_object_trigger(ctx, 1997, 15);
                send(ctx, 1997, 2, 0);
                slot.set_value(60);
                break;
            case 11: wait_counter(ctx, slot); break;
            case 12:
                send(ctx, 1588, 6, 4);
                send(ctx, 196, 1, 0);
                // Message 5 must not go to object 1588 before it has answered message 0, hence the
                // wait between the two sends.
                wait_until(ctx, [&] { return send(ctx, 1588, 0, 0); });
                send(ctx, 1588, 5, 0);
                send(ctx, 1997, 3, 0);
                slot.set_value(180);
                break;
            case 13:
                wait_counter(ctx, slot);
                // State 14 is saved before the message is sent, so the wait of 180 frames is
                // already behind a script that is taken up from here.
                slot.set_state(14);
                send(ctx, 1798, 3, 0);
                break;
            case 14:
                wait_object_trigger(ctx, 1997, 22);
                send(ctx, 1799, 2, 0);
                break;
            case 15:
                wait_object_trigger(ctx, 1997, 23);
                send(ctx, 1799, 3, 0);
                break;
            case 16:
                wait_object_trigger(ctx, 1997, 20);
                send(ctx, 1997, 1, 0);
                slot.set_state(17);
                state = 10;
                slot.set_state(state);
                // Skips the increment below; without this the loop would go on at state 11 and
                // miss the wait for trigger 15.
                continue;
            default: return;
        }
        // Reached by every state that leaves the switch with a break, so a new state needs a place
        // in the numbering and in the last-state limit that the entry routine checks.
        state = (u16)(state + 1);
        slot.set_state(state);
    }
}

// ---- The re-arm scripts and the gates ------------------------------------------

struct rearm_row {
    // The object whose answer to message 5 starts the re-arming, and the three entities that are
    // then re-armed.
    s32 asked;
    s32 entity[3];
};
constexpr rearm_row rearm_rows[4] = {
    {1784, {115, 116, 117}}, {1788, {132, 133, 134}}, {1790, {135, 136, 137}}, {1981, {40, 50, 59}}};

// Waits for the asked object's answer, then clears the spawned bit of three entity records, so
// that they no longer count as spawned. An id without a record is passed over and the others are
// still handled.
void rearm(guest_context& ctx, const rearm_row& row) {
    wait_until(ctx, [&] { return send(ctx, row.asked, 5, 0); });
    for (s32 id : row.entity) {
        // Live objects are left out of the search because the bit to clear is in the entity
        // record.
        const u32 record = call<object_lookup>(ctx, (u32)id, lookup_flags::skip_objects, 0u);
        if (record == 0) continue;
        const entity_record e(ctx, record);
        e.set_flags(e.flags() & ~entity_bits::spawned);
    }
    // Raised once after the loop, when all three records have been changed.
    object_manager_flags.set(ctx, object_manager_flags(ctx) | 1);
}

// Three trigger numbers, the objects that act as the opened and the closed gate, the x of the
// particle bursts, and the choice of the closing steps.
struct gate_row {
    u32 first, second, closing;
    s32 opened, closed;
    s16 burst_x;
    bool a;
};
// The rows mirror each other: the triggers run 1, 2, 3 and 3, 2, 1, and objects 3638 and 2051
// change places, so the same routine serves a passage from either end.
constexpr gate_row gate_rows[2] = {{1, 2, 3, 3638, 2051, -12917, true}, {3, 2, 1, 2051, 3638, -10477, false}};
constexpr s16 burst_y = 1195, burst_z[2] = {-763, -213};
constexpr u32 gate_wait = 120;

// Plays one passage through a pair of gates and then ends. It needs the first trigger, then the
// second, then an answer from the gate to be opened; if that gate answers 0, the whole sequence
// starts again from the first trigger.
void gate(guest_context& ctx, const gate_row& g) {
    for (;;) {
        charge(ctx, 6);
        if (call<event_condition_test>(ctx, g.first) == 0) {
            yield(ctx);
            continue;
        }
        wait_trigger(ctx, g.second);
        if (send(ctx, g.opened, 0, 0) != 0) break;
        // Gives up a frame before starting over; with both triggers still met, the loop would
        // otherwise spin without letting other tasks run.
        yield(ctx);
    }
    send(ctx, g.opened, 4, 0);
    for (u32 k = 0; k < 2; ++k) {
        // A new frame for each burst, released at the end of the pass; the two bursts differ in z
        // and in their template.
        guest_frame_of<point_frame> frame(ctx);
        const short_vector p = frame->short_point();
        p.set_x(g.burst_x), p.set_y(burst_y), p.set_z(burst_z[k]);
        call<particle_group_create>(ctx, particle_template(ctx, at(gate_particles[k])), 0u, p.at);
    }
    for (u32 sound : gate_sounds) call<sound_play>(ctx, at(sound), 0u, 0u, 0u, 0);
    // Waits 120 frames between opening the first gate and sending message 3 to the second.
    for (u32 i = 0; i < gate_wait; ++i) yield(ctx);
    send(ctx, g.closed, 3, 0);
    wait_trigger(ctx, g.closing);
    send(ctx, g.closed, 4, 0);
    // Only the first row hands out item 177, which the finale script takes away again.
    if (g.a) {
        call<event_state_set>(ctx, 1u, 1u);
        call<event_state_set>(ctx, 2u, 0u);
        call<item_acquire>(ctx, 177u);
    } else {
        call<event_state_set>(ctx, 0u, 1u);
    }
}

}  // namespace

// ---- Cutscene routines -------------------------------------------------------

namespace {
// Slot 0 emptied, actor 1997 in slot 1 and the focus on it; nothing of the
// image is read, so tovak6a's copy is the same.
void cast_a(guest_context& ctx, const char* who) {
    charge(ctx, 14);
    call<actor_slot_bind_zero>(ctx, 0u, 0u);
    call<actor_slot_bind>(ctx, 1u, 1997, 0u);
    const u32 r = scene_record(ctx, who);
    // Without a record the two slot bindings above stay as made; only the focus is left alone.
    if (r == 0) return;
    const cutscene_record record(ctx, r);
    // Read back from slot 1, so the binding has to come first or the focus would go to the slot's
    // earlier occupant.
    record.set_focus(record.actors(1));
}
}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3e, 0x698, tovak3e_cast_a, () -> void) { cast_a(ctx, "cast a"); }
GUEST_OVERLAY_FUNCTION(tovak6a, 0x55c, tovak3e_cast_a_tovak6a, () -> void) { cast_a(ctx, "cast a (tovak6a's copy)"); }

// Fills three slots and leaves the focus alone. Unlike the other cast routine it passes data from
// this level's image, so it depends on that image's layout.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x6dc, tovak3e_cast_b, () -> void) {
    charge(ctx, 16);
    call<actor_slot_bind_zero>(ctx, 0u, at(player_place));
    call<actor_slot_bind>(ctx, 1u, 3679, 0u);
    call<actor_slot_bind>(ctx, 2u, 3680, 0u);
    call<object_face_point>(ctx, face_point_request(ctx, at(face_block)));
}

// Sets off three explosions in one call, with no yield between them. The points share one z and
// spread 220 units in x and 130 in y.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x730, tovak3e_cutscene_blasts, () -> void) {
    charge(ctx, 30);
    static constexpr s32 points[3][3] = {{15012, 735, 14793}, {14882, 645, 14793}, {15102, 605, 14793}};
    for (const auto& p : points) {
        guest_frame_of<point_frame> frame(ctx);
        for (u32 k = 0; k < 3; ++k) frame->point().set_v(k, p[k]);
        call<explosion_spawn>(ctx, explosion_descriptor(ctx, at(blast_descriptor)), frame->point().at);
    }
}

GUEST_OVERLAY_FUNCTION(tovak3e, 0x7c0, tovak3e_cutscene_end, () -> void) {
    charge(ctx, 30);
    const u32 r = scene_record(ctx, "cutscene end");
    if (r != 0) {
        const cutscene_record record(ctx, r);
        // Only a skipped scene needs this: the objects in slots 1 and 2 are told by message to
        // settle, and the one in slot 3 is posted for deletion.
        if (record.has(cutscene_bits::skipped)) {
            ask_slot_object(ctx, record.actors(1));
            ask_slot_object(ctx, record.actors(2));
            const u32 third = record.actors(3);
            if (third != 0) call<object_post_delete>(ctx, game_object(ctx, third), 1u);
        }
    }
    // Outside both tests, so it is done for a scene that ran to its end, for a skipped one, and
    // even when no record is found.
    call<control_entry_set>(ctx, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak3e, 0x8c4, tovak3e_cutscene_enlist, () -> void) {
    charge(ctx, 12);
    send(ctx, 2151, 2, 0);
    call<entity_cond_start>(ctx, 3925);
    call<entity_cond_start>(ctx, 4041);
}

// ---- The main script -------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak3e, 0x924, tovak3e_main_script, (level_event_slot slot) -> void) {
    charge(ctx, 10);
    const u16 state = slot.state();
    // A saved state past the last one means the script has nothing left to do.
    if (state > tovak3e_main::last_state) return;
    main_script_from(ctx, slot, state);
}

// The code of state 0, jumped to from the main script's dispatch: the slot is
// in s0 and the main script's frame is in place; its return restores that
// frame and goes back to the main script's caller.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x968, tovak3e_main_script_state0, () -> void) {
    charge(ctx, 10);
    // This does not stop after state 0: it runs the whole script from there, so the registers are
    // restored only once the script has ended.
    main_script_from(ctx, level_event_slot(ctx, ctx.r[reg_s0]), 0);
    // The stack pointer is read after the script has run, so everything called in between must
    // have left it where it was on entry.
    const tovak3e_main::main_frame frame(ctx, ctx.r[reg_sp]);
    ctx.r[reg_ra] = frame.saved_ra();
    ctx.r[reg_s0 + 1] = frame.saved_s1();
    ctx.r[reg_s0] = frame.saved_s0();
    // Drops the main script's frame, after the saved registers have been read from it.
    ctx.r[reg_sp] = frame.at + tovak3e_main::main_frame::record_size;
}

// ---- The other scripts -------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak3e, 0xe78, tovak3e_trigger25_script, (level_event_slot slot) -> void) {
    // Waits once for trigger 25, then stores the level toggle and sends the three messages in the
    // same frame.
    charge(ctx, 10);
    (void)slot;
    wait_trigger(ctx, 25);
    call<level_toggle_store>(ctx, 0u, 1u);
    send(ctx, 1798, 3, 0);
    send(ctx, 1799, 3, 0);
    send(ctx, 1997, 4, 0);
}

// Each of the four re-arm scripts passes one row and ignores its slot, so a restarted one waits
// for its object's answer again.
GUEST_OVERLAY_FUNCTION(tovak3e, 0xee4, tovak3e_rearm_script_a, (level_event_slot slot) -> void) {
    (void)slot;
    rearm(ctx, rearm_rows[0]);
}
GUEST_OVERLAY_FUNCTION(tovak3e, 0xfb4, tovak3e_rearm_script_b, (level_event_slot slot) -> void) {
    (void)slot;
    rearm(ctx, rearm_rows[1]);
}
GUEST_OVERLAY_FUNCTION(tovak3e, 0x1084, tovak3e_rearm_script_c, (level_event_slot slot) -> void) {
    (void)slot;
    rearm(ctx, rearm_rows[2]);
}
GUEST_OVERLAY_FUNCTION(tovak3e, 0x1154, tovak3e_rearm_script_d, (level_event_slot slot) -> void) {
    (void)slot;
    rearm(ctx, rearm_rows[3]);
}

// Spawns a companion at object 1997, then keeps a script record switched over until the
// companion's own trigger 21 is met. It ends early, with nothing switched, if the host is not
// there or the spawn fails.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x1224, tovak3e_companion_spawn_script, (level_event_slot slot) -> void) {
    charge(ctx, 40);
    (void)slot;
    u32 host;
    {
        guest_frame_of<point_frame> frame(ctx);
        // The x of the point frame only serves as a result word for the lookup. It is cleared
        // first, and the script goes on only if it comes back as 1.
        const u32 out = frame->point().x_address();
        frame->point().set_x(0);
        host = call<object_lookup>(ctx, 1997u, 0u, out);
        if (frame->point().x() != 1 || host == 0) return;
    }
    const game_object o(ctx, host);
    // A host without a motion record gives a heading of 0.
    const u16 heading = o.motion() != 0 ? (u16)motion_record(ctx, o.motion()).yaw() : 0;
    call<spawn_template_set>(ctx, (u16)13, (u8)9, (s16)o.position_x(), (s16)(o.position_y() + 500),
                             (s16)o.position_z(), heading);
    const u32 made = call<object_spawn_from_template>(ctx, 0u);
    if (made == 0) return;
    const game_object c(ctx, made);
    c.set_flags_b(c.flags_b() | 2);
    if (c.entity() == 0) {
        log_printf("tovak3e companion: the spawned object has no entity record\n");
        return;
    }
    const s32 id = entity_record(ctx, c.entity()).id();
    // Kept in guest memory, and the wait below reads it from there on each pass instead of using
    // the local copy.
    tovak3e_companion_id.set(ctx, id);
    send_or_zero(ctx, 22, 2);
    call<path_vehicle::script_record_switch>(ctx, at(companion_block), 0u, 0u);
    wait_until(ctx, [&] { return call<event_object_state_test>(ctx, tovak3e_companion_id(ctx), 21u); });
    call<entity_cond_prepare>(ctx, tovak3e_companion_id(ctx));
    send(ctx, 22, 1, 0);
    // Ends what the same call with 0 began before the wait.
    call<path_vehicle::script_record_switch>(ctx, at(companion_block), 0u, 1u);
}

GUEST_OVERLAY_FUNCTION(tovak3e, 0x1354, tovak3e_gate_a_script, (level_event_slot slot) -> void) {
    (void)slot;
    gate(ctx, gate_rows[0]);
}
GUEST_OVERLAY_FUNCTION(tovak3e, 0x14f4, tovak3e_gate_b_script, (level_event_slot slot) -> void) {
    (void)slot;
    gate(ctx, gate_rows[1]);
}

// Repeats three states until the done flag is seen. The slot's state is read again on every pass,
// so each state has to store its successor.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x1680, tovak3e_cycle_script, (level_event_slot slot) -> void) {
    charge(ctx, 10);
    const u32 block = at(cycle_block);
    for (;;) {
        charge(ctx, 8);
        switch (slot.state()) {
            case 0:
                send_or_zero(ctx, 3920, 2);
                call<path_vehicle::script_record_switch>(ctx, block, 0u, 0u);
                wait_object_trigger(ctx, 2071, 23);
                // The counter is stored before the state, so state 1 finds it ready even when the
                // script is taken up from the slot.
                slot.set_value(120);
                slot.set_state(1);
                break;
            case 1: {
                // The object is messaged only while its test gives 0. State 2 makes the same tests
                // afresh for message 4, so a result that changes in between means one message goes
                // out without the other.
                if (call<event_object_test>(ctx, 2202) == 0) send(ctx, 2058, 3, 0);
                if (call<event_object_test>(ctx, 2201) == 0) send(ctx, 4047, 3, 0);
                send(ctx, 3920, 1, 0);
                call<path_vehicle::script_record_switch>(ctx, block, 0u, 1u);
                // A counter restored at 0 or below ends at once rather than
                // counting down through every negative value.
                for (;;) {
                    // Counts before it yields, so 120 gives 119 frames of waiting, one less than
                    // the shared countdown would.
                    const s32 c = (s32)slot.value() - 1;
                    slot.set_value((u32)c);
                    if (c <= 0) break;
                    yield(ctx);
                }
                slot.set_state(2);
                break;
            }
            case 2:
                if (call<event_object_test>(ctx, 2202) == 0) send(ctx, 2058, 4, 0);
                if (call<event_object_test>(ctx, 2201) == 0) send(ctx, 4047, 4, 0);
                send(ctx, 3920, 0, 0);
                call<path_vehicle::script_record_switch>(ctx, block, 0u, 0u);
                wait_object_trigger(ctx, 2071, 22);
                // The flag is looked at only here, so one raised in mid-cycle takes effect after
                // trigger 22 is met.
                if (tovak3e_cycle_done(ctx) != 0) {
                    send(ctx, 3920, 1, 0);
                    call<path_vehicle::script_record_switch>(ctx, block, 0u, 1u);
                    return;
                }
                call<scene_point_apply>(ctx, at(cycle_point));
                slot.set_state(0);
                break;
            default: return;
        }
    }
}

// Gives the player item 178 for one use: it places an interact point, yields until bit 4 of the
// point's flags is set, starts the scene and takes the item back.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x18bc, tovak3e_item_use_script, (level_event_slot slot) -> void) {
    charge(ctx, 20);
    (void)slot;
    call<item_acquire>(ctx, 178u);
    const interact_point point(ctx, at(use_point));
    call<interact_point_place>(ctx, point, 3679u, 49u, 1000u, 0x1010u);
    while ((point.flags() & 4) == 0) yield(ctx);
    // The point is taken out before the scene starts, so it cannot be used a second time.
    call<interact_point_unregister>(ctx, point);
    call<cutscene_start>(ctx, at(item_scene), 0u);
    call<item_remove>(ctx, 178u);
}

// Waits for trigger 24 on object 2126, starts the closing scene and then takes away items 177 and
// 169; the first of these comes from the gate script.
GUEST_OVERLAY_FUNCTION(tovak3e, 0x1968, tovak3e_finale_script, (level_event_slot slot) -> void) {
    charge(ctx, 12);
    (void)slot;
    wait_object_trigger(ctx, 2126, 24);
    call<cutscene_start>(ctx, at(finale_scene), 0u);
    call<item_remove>(ctx, 177u);
    call<item_remove>(ctx, 169u);
    call<event_state_set>(ctx, 3u, 0u);
}
