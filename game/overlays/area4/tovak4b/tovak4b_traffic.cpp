// Level 4b's carriage traffic: the set-up that spawns the ten carriages and
// finds their zones, and the controller that runs once a frame. Each slot's
// state selects its step through the image's jump tables; the tables' words
// lead to the controller's own case entries, in the order of the steps.
//
// A zone the level does not hold contains nothing, a missing control object
// never halts the traffic and a slot without a carriage is skipped (each
// logged by the set-up); a route outside the four is taken modulo four.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "runtime/core/log.h"

namespace {

using namespace tovak4b_data;

constexpr u16 carriage_type = 121;
constexpr u8 route_variant = 0, shuttle_variant = 1;
constexpr s16 spawn_x = -7000, spawn_y = -4000, spawn_z = -20500;
// The order matters, since the steps use these positions as indices into the stored zones. The
// first four belong to routes 0 to 3: a carriage on route 2 ends its run in zone 29.
constexpr s32 zone_ids[zone_count] = {31, 28, 29, 30, 137, 32, 136};
constexpr s32 control_id = 63;
constexpr u32 control_lookup_flags = 28;
constexpr u32 halted_test = 5;
constexpr u32 halt_signals[6] = {0, 1, 2, 3, 6, 7};
// Leaves out 7, the meeting signal, because the controller settles that one later in the same
// frame according to whether a shuttle is waiting.
constexpr u32 resume_signals[5] = {0, 1, 2, 3, 6};
constexpr u32 meeting_signal = 7;
// Counted in controller runs, one per frame; a halt stops the count.
constexpr s32 shuttle_spacing = 100, route_spacing = 175;
constexpr s32 travel_count = 40, hidden_count = 180;

u32 at(u32 offset) { return tovak4b_image.address(offset); }

carriage_slot shuttle(guest_context& ctx, u32 i) { return carriage_slot(ctx, at(shuttle_slots) + carriage_slot::record_size * i); }
carriage_slot route_slot(guest_context& ctx, u32 i) { return carriage_slot(ctx, at(route_slots) + carriage_slot::record_size * i); }
u32 zone_at(guest_context& ctx, u32 i) { return guest_read32(ctx, at(traffic_zones + 4 * i)); }

void signal(guest_context& ctx, u32 index, u32 message) {
    call<object_send_message>(ctx, guest_read32(ctx, at(signal_ids + 4 * index)), message, 0u);
}

bool inside(guest_context& ctx, u32 object, u32 zone_index) {
    const u32 z = zone_at(ctx, zone_index);
    return z != 0 && call<zone_contains_point>(ctx, game_object(ctx, object).position_address(0), z) != 0;
}

void place(guest_context& ctx, u32 object, u32 place_offset) { call<object_set_position>(ctx, object, at(place_offset), 1u); }
void show(guest_context& ctx, u32 object, u32 on) { call<carriage_show>(ctx, object, on); }
void stamp(guest_context& ctx, const carriage_slot& s) { s.set_frame_stamp(game_progress(ctx).game_frames()); }

// The step a state's table word leads to: the case entries lie inside the
// controller in step order, so a word's step is the number of the table's
// words below it. -1 for a word that leads outside the controller.
s32 step_of(guest_context& ctx, u32 table, u32 count, u32 word) {
    const u32 from = at(tovak4b_sequence_controller::offset), to = at(controller_end);
    // Both bounds are exclusive: the controller's own entry address is not a case.
    const auto in_controller = [&](u32 w) { return w > from && w < to; };
    if (!in_controller(word)) return -1;
    s32 step = 0;
    // Counts the smaller words and so needs no fixed addresses. Ascending words a, b, c, d give
    // steps 0, 1, 2, 3. Two states sharing a word share a step, but both count for later ones: a,
    // b, b, c give 0, 1, 1, 3.
    for (u32 k = 0; k < count; ++k) {
        const u32 w = guest_read32(ctx, at(table + 4 * k));
        if (in_controller(w) && w < word) ++step;
    }
    return step;
}

// The step of a slot's state, -1 when the state is outside the table or its
// word has run as the image's code.
s32 dispatch(guest_context& ctx, u32 table, u32 count, s32 state) {
    // Tested before the read, as a negative or too large state would fetch a word from outside the
    // table.
    if (state < 0 || (u32)state >= count) return -1;
    const u32 word = guest_read32(ctx, at(table + 4 * (u32)state));
    const s32 step = step_of(ctx, table, count, word);
    // A word leading elsewhere is run as code at that address. The -1 then lands in the caller's
    // default case, so no step runs on top of it.
    if (step < 0) call_address(ctx, word);
    return step;
}

// A shuttle waits parked (0), travels to the meeting zone (1), waits there (2) until route_step
// moves it on, counts down (3) and parks again (4). While it waits it writes its index to paired,
// which the route carriages read later in the same frame.
void shuttle_step(guest_context& ctx, u32 index, s32& paired) {
    charge(ctx, 16);
    const carriage_slot s = shuttle(ctx, index);
    const u32 o = s.object();
    if (o == 0) return;
    switch (dispatch(ctx, shuttle_steps, shuttle_step_count, s.state())) {
        case 0:
            // The delay is shared by the shuttles. The first to find it at 0 sets it to 100 below,
            // so the others looked at in the same frame stay parked and departures are spaced out.
            if (traffic_shuttle_delay(ctx) != 0) return;
            place(ctx, o, shuttle_entry_place);
            show(ctx, o, 1);
            s.set_countdown(travel_count);
            traffic_shuttle_delay.set(ctx, shuttle_spacing);
            s.set_state(1);
            stamp(ctx, s);
            return;
        case 1:
            if (!inside(ctx, o, meeting_zone)) return;
            paired = (s32)index;
            s.set_state(2);
            signal(ctx, meeting_signal, 1);
            return;
        // Repeated each frame because the controller starts every run with paired at -1. Shuttles
        // are stepped from the highest index down, so of two waiting ones the lower index is kept.
        case 2: paired = (s32)index; return;
        case 3:
            // The count was set to 40 at departure and is not touched before this state. It passes
            // below zero on the 41st run, and the next frame parks the carriage.
            s.set_countdown(s.countdown() - 1);
            if (s.countdown() < 0) s.set_state(4);
            return;
        case 4:
            s.set_state(0);
            place(ctx, o, parking_place);
            show(ctx, o, 0);
            return;
        default: return;
    }
}

// The masked value also serves as an index into the start places and the first four zones, so it
// has to stay within 0 to 3: a route of 5 is used as 1.
u32 route_of(const carriage_slot& s) {
    if (s.route() >= route_count) log_printf("carriage traffic: route %u taken as %u\n", s.route(), s.route() & 3u);
    return s.route() & 3u;
}

void exit_test(guest_context& ctx, const carriage_slot& s) {
    const u32 o = s.object();
    if (!inside(ctx, o, exit_zone)) return;
    // Reads the state back from the slot, so a carriage that case 2 has just moved to 3 goes on to
    // 4 in the same step. State 4 then counts down the 180 set here.
    s.set_state(s.state() + 1);
    s.set_route_countdown(hidden_count);
    show(ctx, o, 0);
    place(ctx, o, parking_place);
}

// A route carriage waits parked (0), travels to the station (1), pauses with a shuttle (2) or
// passes on (3), is hidden after the exit (4), then reappears at its route's start and runs to its
// route's zone (5). The paired argument is the waiting shuttle's index, or -1 for none.
void route_step(guest_context& ctx, u32 index, s32 paired) {
    charge(ctx, 16);
    const carriage_slot s = route_slot(ctx, index);
    const u32 o = s.object();
    if (o == 0) return;
    switch (dispatch(ctx, route_steps, route_step_count, s.state())) {
        case 0: {
            if (traffic_route_delay(ctx) != 0) return;
            const s32 next = traffic_next_route(ctx);
            s.set_route((u8)next);
            call<carriage_reskin>(ctx, o, next);
            place(ctx, o, route_entry_place);
            show(ctx, o, 1);
            // Within this function it is activated again at the end of state 2, so a carriage that
            // meets no shuttle goes on to state 3 without that call.
            call<carriage_deactivate>(ctx, o);
            traffic_route_delay.set(ctx, route_spacing);
            s.set_state(1);
            s.set_route_countdown(travel_count);
            // Routes are handed out in rotation across the carriages: after 3 comes (3 + 1) & 3 =
            // 0. The slot keeps its own copy for states 4 and 5.
            traffic_next_route.set(ctx, (next + 1) & 3);
            stamp(ctx, s);
            return;
        }
        case 1:
            if (!inside(ctx, o, station_zone)) return;
            // An arrival uses up the hold request. The controller had already hidden any waiting
            // shuttle from this carriage by passing -1, so a held arrival takes the branch to
            // state 3.
            traffic_hold_flag.set(ctx, 0);
            if (paired == -1) {
                s.set_state(3);
            } else {
                s.set_state(2);
                const carriage_slot w = shuttle(ctx, (u32)paired);
                // Moves the waiting shuttle from 2 to 3. Nothing else in the traffic steps takes
                // it out of state 2.
                w.set_state(w.state() + 1);
            }
            return;
        case 2:
            s.set_route_countdown((s16)(s.route_countdown() - 1));
            if (s.route_countdown() < 0) {
                s.set_state(3);
                call<carriage_activate>(ctx, o);
            }
            exit_test(ctx, s);
            return;
        case 3: exit_test(ctx, s); return;
        case 4:
            s.set_route_countdown((s16)(s.route_countdown() - 1));
            // From 180, the count passes below zero on the 181st run, and the carriage is then
            // shown at its route's start place.
            if (s.route_countdown() >= 0) return;
            s.set_state(5);
            show(ctx, o, 1);
            place(ctx, o, route_starts + place_size * route_of(s));
            return;
        case 5:
            // The route number is itself the zone index here, which is why the first four entries
            // of zone_ids must stay in route order.
            if (!inside(ctx, o, route_of(s))) return;
            s.set_state(0);
            place(ctx, o, parking_place);
            show(ctx, o, 0);
            return;
        default: return;
    }
}

// A 24-byte frame in guest memory, needed because object_lookup takes the address of a guest word
// and not a host pointer. The set-up does not read the word back.
struct lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, kind, 16);
    using guest_record::guest_record;
};

void spawn_into(guest_context& ctx, const carriage_slot& s, u8 variant) {
    charge(ctx, 12);
    // The template must be filled first, as the spawn call takes its type, variant and position
    // from it.
    call<spawn_template_set>(ctx, carriage_type, variant, spawn_x, spawn_y, spawn_z, (u16)0);
    const u32 o = call<object_spawn_from_template>(ctx, 0u);
    s.set_object(o);
    // Set even when the spawn failed. The object word of 0 is what makes the step functions skip
    // the slot.
    s.set_state(0);
    if (o == 0) {
        log_printf("carriage traffic: a carriage could not be spawned; its slot stays empty\n");
        return;
    }
    show(ctx, o, 0);
}

}  // namespace

// Has to run before the controller, which relies on the slots, zone words and control object
// stored here and does not look them up again.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x814c, carriage_traffic_setup, () -> void) {
    charge(ctx, 30);
    // The unsigned index is tested before it is lowered, so the loop covers count - 1 down to 0
    // and stops without using a wrapped value.
    for (u32 i = route_carriage_count; i-- > 0;) spawn_into(ctx, route_slot(ctx, i), route_variant);
    for (u32 i = shuttle_count; i-- > 0;) spawn_into(ctx, shuttle(ctx, i), shuttle_variant);
    for (u32 i = 0; i < zone_count; ++i) {
        const u32 z = call<zone_find_by_id>(ctx, (u32)zone_ids[i], 1u, 0u);
        guest_write32(ctx, at(traffic_zones + 4 * i), z);
        if (z == 0) log_printf("carriage traffic: zone %d is not in the level; it contains nothing\n", zone_ids[i]);
    }
    guest_frame_of<lookup_frame> frame(ctx);
    const u32 control = call<object_lookup>(ctx, (u32)control_id, control_lookup_flags, frame->kind_address());
    traffic_control_object.set(ctx, control);
    if (control == 0) log_printf("carriage traffic: no control object %d; the traffic never halts\n", control_id);
}

// While halted it returns early, so delays, countdowns and states stand still and resume where
// they stopped. The halt and resume signals go out once per change, guarded by the signalled word.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x82f0, tovak4b_sequence_controller, () -> u32) {
    charge(ctx, 40);
    s32 paired = -1;
    const u32 control = traffic_control_object(ctx);
    const u32 halted =
        control != 0 ? call<state_flags_command>(ctx, game_object(ctx, control).entity(), control, halted_test, 0u) : 0;
    if (halted != 0) {
        if (traffic_halt_signalled(ctx) != 0) return 0;
        for (u32 k : halt_signals) signal(ctx, k, 1);
        traffic_halt_signalled.set(ctx, 1);
        held_sound_start(ctx, held_sound(ctx, traffic_alarm_sound.address()), at(alarm_sound));
        return 0;
    }
    if (traffic_halt_signalled(ctx) != 0) {
        for (u32 k : resume_signals) signal(ctx, k, 0);
        traffic_halt_signalled.set(ctx, 0);
    }
    held_sound_stop(ctx, held_sound(ctx, traffic_alarm_sound.address()));
    if (traffic_route_delay(ctx) > 0) traffic_route_delay.set(ctx, traffic_route_delay(ctx) - 1);
    if (traffic_shuttle_delay(ctx) > 0) traffic_shuttle_delay.set(ctx, traffic_shuttle_delay(ctx) - 1);
    // Shuttles go before route carriages, so one that reaches the meeting zone this frame can be
    // paired in this frame.
    for (u32 i = shuttle_count; i-- > 0;) shuttle_step(ctx, i, paired);
    if (paired == -1) signal(ctx, meeting_signal, 0);
    // Comes after the meeting signal's test: a hold keeps route carriages from pairing, but does
    // not switch off the signal of a shuttle that is still waiting.
    if (traffic_hold_flag(ctx) != 0) paired = -1;
    for (u32 i = route_carriage_count; i-- > 0;) route_step(ctx, i, paired);
    return 0;
}
