// Level 3a's lift gate, which rises 680 units over 60 frames when asked,
// stays up and lowers on the next request, reversing while the player stands
// under it; and the switchable fixture, which runs an attachment and marks
// its collision primitive 1 until message 0 switches it off for good.
#include "game/kernel/archive.h"
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_3a/level_3a.h"
#include "game/declarations/overlays/level_3a/level_3a_objects.h"
#include "game/records/class_descriptor.h"
#include "game/records/draw_list.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/lift_gate_block.h"
#include "game/records/model_data.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/view_item.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace level_3a;

namespace {

// Drives two level objects, a gate that moves vertically through a four-state cycle and a fixture
// that can be switched off. Create, update and message routines share their state through the
// object's flags and private block. The gate's handler leaves a request mark in flags E, which the
// update takes in a resting state; the height is then worked out afresh from a frame timer. The
// fixture's handler closes the attachment at once and sets a flag, and the next update brings the
// collision primitive into line.
constexpr u32 gate_model_entry = 386;
constexpr s32 travel_frames = 60, travel = 680;
constexpr u32 moving_sound = 220, stop_sound = 221;
constexpr u32 gate_prim_mask = 0x14400;
constexpr s16 gate_colour = 3584;
constexpr u32 colour_kept = 0x80;
constexpr u32 switched_off = 0x20;       // flags A and entity flags
constexpr u32 parked_c = 0x10;           // flags C of a switched-off fixture
constexpr u32 motion_hold_bits = 0x3;    // the low bits of motion +156
constexpr u32 fixture_prim_mask = 0x4000c000;
constexpr u32 hit_bits = 0x3;
constexpr u32 gate_prim = 2, test_prim = 0, fixture_prim = 1;

u32 at(u32 offset) { return tovak3a_image.address(offset); }

// Primitive i of the object's body, when the body has it; logged when not.
bool has_prim(const collision_body& body, u32 i, const char* what) {
    if (body.at != 0 && i < body.prim_count()) return true;
    log_printf("tovak3a %s: the collision body has no primitive %u\n", what, i);
    return false;
}

struct gate {
    game_object o;
    lift_gate_block p;
};
gate current(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    return {o, lift_gate_block(ctx, o.private_block())};
}

void loop_start(guest_context& ctx, const gate& g) {
    held_sound_stop(ctx, g.p.sound());
    held_sound_start(ctx, g.p.sound(), moving_sound, g.o.position_address(0));
}

void stop_play(guest_context& ctx, const gate& g) {
    call<sound_play>(ctx, stop_sound, 0u, g.o.position_address(0), 0u, 0);
    held_sound_stop(ctx, g.p.sound());
}

// Takes the request mark; true when it was set.
bool request_taken(const game_object& o) {
    // The mark is cleared as it is read, so one request starts one movement; left set, it would
    // send the gate back as soon as it came to rest.
    if ((o.flags_e() & flags_e_bits::message_0) == 0) return false;
    o.set_flags_e(o.flags_e() & ~flags_e_bits::message_0);
    return true;
}

// Guest stack layout for the shape test: two 8-byte vectors at 16 and 24, then four output words
// at 32, 48 bytes in all. The fields are passed by address, so they must not overlap.
struct test_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size + 16;
    GUEST_SUBRECORD(short_vector, raised, 16);
    GUEST_SUBRECORD(short_vector, point, 24);
    GUEST_ARRAY(u32, out, 32, 4);
    using guest_record::guest_record;
};

// The player against the gate's primitive 0, through the test routine of the
// primitive's shape kind. A kind beyond the table, or one without a routine,
// counts as no hit.
bool player_under(guest_context& ctx, const game_object& o) {
    const u32 player = player_object(ctx);
    const collision_body body(ctx, o.collision_body());
    if (player == 0 || !has_prim(body, test_prim, "lift gate")) return false;
    const collision_prim prim = body_prim(body, test_prim);
    const u32 kind = model_face(ctx, prim.face()).face_class();
    const u32 record = kind < draw_class_table.count ? draw_class_table(ctx, kind) : 0;
    const u32 test = record != 0 ? draw_class(ctx, record).segment_test() : 0;
    if (test == 0) {
        log_printf("tovak3a lift gate: shape kind %u has no test routine\n", kind);
        return false;
    }
    const game_object p(ctx, player);
    const u16 height = (u16)class_descriptor(ctx, p.class_desc()).height();
    guest_frame_of<test_frame> frame(ctx);
    for (u32 i = 0; i < 3; ++i) {
        frame->point().set_v(i, (s16)p.position(i));
        frame->raised().set_v(i, (s16)p.position(i));
    }
    // Y grows downwards, so subtracting the height puts this end above the player's position: at y
    // = 100 with a height of 400 the segment runs from -300 to 100.
    frame->raised().set_y((s16)(frame->raised().y() - height));
    const u32 answer = call_address(ctx, test, prim.face(), prim.transform(), frame->raised().at, frame->point().at,
                                    frame->out_address(0), 0u, 1u);
    return (answer & hit_bits) != 0;
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3a, 0x6874, lift_gate_create, () -> void) {
    charge(ctx, 40);
    const auto [o, p] = current(ctx);
    const collision_body body(ctx, o.collision_body());
    if (has_prim(body, gate_prim, "lift gate")) body_prim(body, gate_prim).set_surface_flags(gate_prim_mask);
    // The rest height comes from the entity's home, not the object's present position, because the
    // update adds an absolute offset to it and a raised gate must still know its lowered height.
    p.set_rest_y(entity_record(ctx, o.entity()).home(1));
    const model_instance model(ctx, o.model_instance());
    call<model_resource_apply>(ctx, model.skeleton(),
                               resource_table(ctx, call<archive_entry_address>(ctx, gate_model_entry)).records(), 0u);
    const view_item colour(ctx, model.view_item());
    colour.set_flags(colour.flags() | colour_kept);
    // The activated flag picks the starting end: set, the timer starts at 60 and the first update
    // places the gate 680 units above rest; clear, it starts down at 0.
    const bool up = (o.flags_a() & flags_a_bits::activated) != 0;
    p.set_timer(up ? travel_frames : 0);
    p.set_state(up ? lift_gate_block::up : lift_gate_block::down);
    p.set_sound(-1);
    for (u32 i = 0; i < 3; ++i) colour.set_intensity(i, gate_colour);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x6980, lift_gate_update, () -> void) {
    charge(ctx, 60);
    const gate g = current(ctx);
    const auto& [o, p] = g;
    // The moving states do not look at the request mark, so a request that arrives during a
    // movement stays pending until the gate comes to rest.
    switch (p.state()) {
        case lift_gate_block::down:
            p.set_timer(0);
            if (request_taken(o)) {
                o.set_flags_a(o.flags_a() | flags_a_bits::activated);
                p.set_state(lift_gate_block::rising);
                loop_start(ctx, g);
            }
            break;
        case lift_gate_block::rising:
            if (p.timer() >= travel_frames) {
                p.set_state(lift_gate_block::up);
                stop_play(ctx, g);
            } else {
                p.set_timer(p.timer() + 1);
            }
            break;
        case lift_gate_block::up:
            p.set_timer(travel_frames);
            if (request_taken(o)) {
                o.set_flags_a(o.flags_a() & ~flags_a_bits::activated);
                p.set_state(lift_gate_block::lowering);
                loop_start(ctx, g);
            }
            break;
        case lift_gate_block::lowering:
            // The player is tested before the timer, so the gate cannot settle down on a frame
            // with a hit. Reversing keeps the timer, so the gate climbs again from its present
            // height, and the moving sound runs on without a restart.
            if (player_under(ctx, o)) {
                p.set_state(lift_gate_block::rising);
            } else if (p.timer() <= 0) {
                p.set_state(lift_gate_block::down);
                stop_play(ctx, g);
            } else {
                p.set_timer(p.timer() - 1);
            }
            break;
        default: break;
    }
    // The timer maps to half a turn, and the cosine eases both ends of the travel. Timer 0 gives
    // cosine 4096 and offset 0; timer 30 gives angle 1024, cosine 0 and offset -340; timer 60
    // gives angle 2048, cosine -4096 and offset -680. The shift is 13 because the cosine spans
    // 8192 from end to end.
    const s32 angle = guest_sdiv(p.timer() * 2048, travel_frames).quot;
    const s32 offset = (travel * table_cosine(ctx, (u32)angle) - travel * 4096) >> 13;
    o.set_position_y(p.rest_y() + offset);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x6ccc, lift_gate_message, (u32 entity, u32 object, u32 message) -> u32) {
    charge(ctx, 12);
    (void)entity;
    if (message > 1 || object == 0) return 0;
    const game_object o(ctx, object);
    // Message 0 asks for a move from either end, while message 1 leaves the mark only if the gate
    // is fully up, so it can lower the gate but not raise it. An ignored message 1 still returns
    // 1.
    if (message == 0 || lift_gate_block(ctx, o.private_block()).state() == lift_gate_block::up)
        o.set_flags_e(o.flags_e() | flags_e_bits::message_0);
    return 1;
}

namespace {

// Either flag counts as off, so an object with only the activated flag gets no attachment. Create,
// update and release share this test to agree on whether there is one to handle.
bool fixture_on(const game_object& o) { return (o.flags_a() & (flags_a_bits::activated | switched_off)) == 0; }

void fixture_hold(guest_context& ctx, const game_object& o) {
    const motion_record m(ctx, o.motion());
    m.set_hold_bits((u16)(m.hold_bits() & ~motion_hold_bits));
}

void fixture_prim_mark(const game_object& o, bool marked) {
    const collision_body body(*o.ctx, o.collision_body());
    if (body.at == 0) return;
    // The summary is marked stale before the primitive is looked up, so this happens even when the
    // body has no primitive 1.
    body.set_summary(body.summary() | summary_stale);
    if (!has_prim(body, fixture_prim, "fixture")) return;
    const collision_prim prim = body_prim(body, fixture_prim);
    prim.set_flags(marked ? prim.flags() | prim_bits::disabled : prim.flags() & ~prim_bits::disabled);
}

void fixture_parked(const game_object& o) {
    o.set_flags_d(o.flags_d() | flags_d_bits::grouped);
    o.set_flags_c(o.flags_c() | parked_c);
}

interact_point attachment(guest_context& ctx, const game_object& o) { return interact_point(ctx, o.private_block()); }

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3a, 0x9238, fixture_create, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    if (!fixture_on(o)) {
        fixture_hold(ctx, o);
        fixture_parked(o);
    } else {
        call<attachment_create>(ctx, o.private_block(), o.rotation_address(0), at(tovak3a_data::fixture_attachment[0]),
                                at(tovak3a_data::fixture_attachment[1]));
    }
    const collision_body body(ctx, o.collision_body());
    for (u32 i = body.prim_count(); i-- > 0;) {
        charge(ctx, 4);
        body_prim(body, i).set_surface_flags(fixture_prim_mask);
    }
    fixture_prim_mark(o, true);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x9350, fixture_update, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const bool off = (o.flags_a() & switched_off) != 0;
    // The mark follows the switched-off flag alone, not fixture_on, so a fixture with only the
    // activated flag keeps its primitive marked although its attachment is not polled.
    fixture_prim_mark(o, !off);
    if (off) fixture_parked(o);
    call<variant_profile_apply>(ctx, 24u, 25u, 26u, 27u, 29u);
    if (fixture_on(o)) call<variant_point_poll>(ctx, attachment(ctx, o));
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x9458, fixture_release, () -> void) {
    charge(ctx, 10);
    const game_object o(ctx, current_object(ctx));
    // The message handler has already closed the attachment of a switched-off fixture, and one
    // created off never opened it, so neither is closed here.
    if (fixture_on(o)) call<variant_point_close>(ctx, attachment(ctx, o));
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x9498, fixture_message, (u32 entity, u32 object, u32 message) -> u32) {
    charge(ctx, 20);
    if (message != 0) return 0;
    // The entity's flag is set before the object is checked, so the switch-off is recorded even
    // when no object is passed and the answer is 0.
    const entity_record e(ctx, entity);
    e.set_flags(e.flags() | switched_off);
    if (object == 0) return 0;
    const game_object o(ctx, object);
    call<variant_point_close>(ctx, attachment(ctx, o));
    o.set_flags_e(o.flags_e() | flags_e_bits::message_0);
    o.set_flags_a(o.flags_a() | switched_off);
    fixture_hold(ctx, o);
    return 1;
}
