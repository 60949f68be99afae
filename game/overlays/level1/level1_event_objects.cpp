// Level 1's event objects: the particle emitter with its looping sound (also
// carried by `ti`), the toggle switch worked through an interaction point,
// the script-driven two-state object and the breakable object.
#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/keyframe_track/keyframe_track_decl.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "game/records/anim_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/keyframe_track_record.h"
#include "game/records/level1_event_blocks.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/object_event.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 activated = 0x10;  // flags A of a live object, else the entity's flags
constexpr u32 switch_click = 0x800d34c0;  // sound definition (executable data)
constexpr u32 colour_block_marked = 0x80;
constexpr u32 smoking = 0x20;             // flags A: the destroyed look smokes
constexpr u32 started_destroyed = 0x1;    // flags C
constexpr u32 killed = 0x1;               // flags B
constexpr u16 intact_look = 1, destroyed_look = 0;
constexpr u32 breakable_resource = 228;   // archive entry applied to the model
constexpr u32 smoke_point = 2184;         // byte offset of the smoke's s16 point in the model data
constexpr s32 track_owner = 1988, smoke_partner = 1658;
constexpr u32 message_query = 0, message_give_track = 1;
constexpr u32 partner_ask = 2, partner_tell = 1;  // the smoke partner's question and go-ahead
constexpr u32 toggle_off_query = 0, toggle_on_restore = 2;  // the init's messages by the stored bit
constexpr u32 track_marks = 0x500, track_hold = 0x2000;

// The activation bit's word: flags A of a live object, else the entity's flags.
struct activation_word {
    const entity_record& entity;
    const game_object& o;
    bool live;
    u32 get() const { return live ? o.flags_a() : entity.flags(); }
    void set(u32 v) const { live ? o.set_flags_a(v) : entity.set_flags(v); }
};

skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}

void mark_colour_block(guest_context& ctx, const game_object& o) {
    const view_item colour(ctx, model_instance(ctx, o.model_instance()).view_item());
    colour.set_flags(colour.flags() | colour_block_marked);
}

struct smoke_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(long_vector, point, 16);
    GUEST_SUBRECORD(gte_matrix, placement, 32);
    using guest_record::guest_record;
};

// The two smoke groups at the model's smoke point (through bone 0's matrix,
// then moved to the object), on an unrotated placement.
void smoke_start(guest_context& ctx, const game_object& o) {
    charge(ctx, 40);
    const skeleton_record s = skeleton_of(ctx, o);
    const bone_record bone0(ctx, s.bones());
    guest_frame_of<smoke_frame> frame(ctx);
    const long_vector point = frame->point();
    call<matrix_apply_short_to_long>(ctx, bone0.world(), short_vector(ctx, s.model_header() + smoke_point), point);
    const gte_matrix m = frame->placement();
    m.set_rotation_identity();
    for (u32 i = 0; i < 3; ++i) m.set_t(i, point.v(i) + o.position(i));
    tovak1_smoke_height.set(ctx, (u16)o.position_y());
    const breakable_private p(ctx, o.private_block());
    p.set_smoke(0, call<particle_group_create>(ctx, tovak1_image.address(tovak1_smoke_templates[0]), m.at, 0));
    p.set_smoke(1, call<particle_group_create>(ctx, tovak1_image.address(tovak1_smoke_templates[1]), m.at, 0));
}

// Asks the track owner for its keyframe track and requests the frame it is
// at, with the marks set. The owner answers 0 when it does not exist: the
// request is then left out (the game would write through a null record).
void track_hold_frame(guest_context& ctx, u32 clear) {
    const u32 track = call<object_send_message>(ctx, track_owner, message_give_track, 0);
    if (track == 0) {
        log_printf("tovak1 breakable object: object %d gave no keyframe track; no frame request\n", track_owner);
        return;
    }
    const keyframe_track_record t(ctx, track);
    call<track_frame_seek_tovak1>(ctx, t, (u16)t.current_frame(), track_marks, clear);
}

void emitter_init(guest_context& ctx, const emitter_layout& layout) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const emitter_private p(ctx, o.private_block());
    p.set_group(call<particle_group_create>(ctx, layout.image.address(layout.particle_template), o.placement().at, 0));
    p.set_shape_kind(2);
    p.set_shape_half(0, 2);
    p.set_shape_half(1, 0);
    p.set_shape_12(0);
    p.set_shape_extent(1600);
    p.set_shape_radius_squared(130 * 130);
    p.set_shape_20(0, 0);
    p.set_shape_20(1, 0);
    p.set_shape_height(800);
    p.set_shape_28(0);
    const collision_prim prim = p.prim();
    prim.set_own_shape(p.shape_address(), o.placement().at, 16);
    const collision_body body = p.body();
    body.set_lag_state(0);
    body.set_prims(prim.at);
    body.set_prim_count(1);
    body.set_summary(16);
    o.set_collision_body(body.at);
    p.set_sound(-1);
}

void emitter_destroy(guest_context& ctx) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    const emitter_private p(ctx, o.private_block());
    if (p.group() != 0) call<particle_group_destroy>(ctx, p.group());
    o.set_collision_body(0);
    held_sound_stop(ctx, p.sound());
}

// The sound system writes -1 into the owner word when the sound ends, so the
// sound starts again on the next update.
void emitter_update(guest_context& ctx) {
    charge(ctx, 10);
    const game_object o(ctx, current_object(ctx));
    const emitter_private p(ctx, o.private_block());
    if (p.sound() != -1) return;
    held_sound_start(ctx, p.sound(), emitter_sound, o.position_x_address());
}

}  // namespace

#define QEL_EMITTER_ROWS(ov, ...)                                                                                   \
    GUEST_OVERLAY_FUNCTION(ov, emitter_in_##ov.init, emitter_init_##ov, () -> void) {                               \
        emitter_init(ctx, emitter_in_##ov);                                                                         \
    }                                                                                                               \
    GUEST_OVERLAY_FUNCTION(ov, emitter_in_##ov.destroy, emitter_destroy_##ov, () -> void) { emitter_destroy(ctx); } \
    GUEST_OVERLAY_FUNCTION(ov, emitter_in_##ov.update, emitter_update_##ov, () -> void) { emitter_update(ctx); }
QEL_EMITTER_IMAGES(QEL_EMITTER_ROWS)
#undef QEL_EMITTER_ROWS

// ---- The collision marker ---------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak1, 0x10e34, collision_marker_init, () -> void) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    const collision_body body(ctx, o.collision_body());
    const u32 n = body.prim_count();
    body.set_summary(body.summary() | 0x8000);
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 6);
        const collision_prim p(ctx, body.prims() + collision_prim::record_size * i);
        p.set_flags(p.flags() | 0x108);
    }
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 6);
        const collision_prim p(ctx, body.prims() + collision_prim::record_size * i);
        p.set_surface_flags(p.group() == 4 ? 0x0808c000u : 0x0008c000u);
    }
    const view_item colour(ctx, model_instance(ctx, o.model_instance()).view_item());
    colour.set_flags(colour.flags() | 0x80);
}

// ---- The toggle switch ------------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak1, 0x118bc, toggle_switch_init, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const toggle_switch_private p(ctx, o.private_block());
    const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak1_image.address(tovak1_switch_mesh), o.placement().at);
    p.set_mesh(mesh);
    call<mesh_instance_attach>(ctx, mesh, main_view(ctx), 0);
    mesh_instance(ctx, mesh).set_depth_bias(0);
    call<interact_point_attach>(ctx, p.point(), mesh, 0);
    call<event_broadcast>(ctx, (o.flags_a() & activated) ? 1 : 0, o.entity());
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x11968, toggle_switch_update, () -> void) {
    charge(ctx, 12);
    const game_object o(ctx, current_object(ctx));
    const toggle_switch_private p(ctx, o.private_block());
    if ((p.point().flags() & interact_bits::used) == 0) return;
    if (o.flags_a() & activated) {
        call<event_broadcast>(ctx, 0, o.entity());
        o.set_flags_a(o.flags_a() & ~activated);
    } else {
        call<event_broadcast>(ctx, 1, o.entity());
        o.set_flags_a(o.flags_a() | activated);
    }
    call<sound_play>(ctx, switch_click, 0, 0, 0, 0);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x11a24, toggle_switch_destroy, () -> void) {
    charge(ctx, 10);
    const toggle_switch_private p(ctx, game_object(ctx, current_object(ctx)).private_block());
    if (p.mesh() != 0) call<mesh_instance_release_chain>(ctx, p.mesh());
    call<interact_point_unregister>(ctx, p.point());
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x11a70, toggle_switch_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    (void)argument;
    const game_object o(ctx, object);
    if (message == 0) {
        if (object == 0) return 0;
        return toggle_switch_private(ctx, o.private_block()).point().flags() & interact_bits::used;
    }
    if (message != 1) return 0;
    if (object != 0)
        o.set_flags_a(o.flags_a() & ~activated);
    else
        entity.set_flags(entity.flags() & ~activated);
    call<event_broadcast>(ctx, 1, entity.at);
    return 0;
}

// ---- The script-driven two-state object ---------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak1, 0x10fac, scripted_toggle_init, () -> void) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    // Without an object the message acts on the entity's word, which the
    // object's flags A were built from.
    const bool on = (o.flags_a() & activated) != 0;
    call<scripted_toggle_message>(ctx, o.entity(), 0, on ? toggle_on_restore : toggle_off_query, 0);
    call<actor_script_start>(ctx, o.at, tovak1_image.address(on ? tovak1_scripted_toggle_script_on
                                                                 : tovak1_scripted_toggle_script_off));
    mark_colour_block(ctx, o);
}

// The message picks a case label through the image's table; each label's
// case runs here. A word that is none of the labels runs the image's code
// from there with the handler's arguments in place.
GUEST_OVERLAY_FUNCTION(tovak1, 0x11054, scripted_toggle_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    (void)argument;
    if (message >= tovak1_scripted_toggle_case_count) return 0;
    const u32 target = guest_read32(ctx, tovak1_image.address(tovak1_scripted_toggle_table) + 4 * message);
    u32 label = 0;
    while (label < tovak1_scripted_toggle_case_count &&
           tovak1_image.address(tovak1_scripted_toggle_cases[label]) != target)
        ++label;
    const game_object o(ctx, object);
    const bool live = object != 0;
    const activation_word word{entity, o, live};
    const bool on = (word.get() & activated) != 0;
    const scripted_toggle_actor actor(ctx, live ? o.actor() : 0);
    switch (label) {
        case 0:  // switch off
            if (!on) return 0;
            word.set(word.get() & ~activated);
            if (live) actor.set_command(1);
            return 1;
        case 1:  // a live object is told to act; an entity is marked on
            if (live)
                actor.set_command(2);
            else
                word.set(word.get() | activated);
            return 1;
        case 2:  // switch on
            if (on) return 0;
            word.set(word.get() | activated);
            if (live) actor.set_command(4);
            return 1;
        case 3:  // is it off?
            return live ? actor.state() == 0 : !on;
        case 4:
            return live && actor.state() == 1;
        case 5:  // is it on?
            return live ? actor.state() == 2 : on;
        default:
            log_printf("tovak1 scripted toggle: case word %08x of message %u is no label of the switch\n", target,
                       message);
            ctx.pc = target;
            call_guest_at_pc(ctx);
            return ctx.r[reg_v0];
    }
}

// ---- The breakable object ------------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak1, 0x113e0, breakable_init, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const skeleton_record s = skeleton_of(ctx, o);
    if (o.flags_a() & activated) {
        // Destroyed earlier: the destroyed look, its smoke, and the track
        // held where it is.
        o.set_flags_c(o.flags_c() | started_destroyed);
        s.part(0).set_model_variant(destroyed_look);
        if (o.flags_a() & smoking) smoke_start(ctx, o);
        track_hold_frame(ctx, 0);
    } else {
        s.part(0).set_model_variant(intact_look);
    }
    const anim_resource resource(ctx, call<archive_entry_address>(ctx, breakable_resource));
    call<model_resource_apply>(ctx, s.at, resource.track_sets(), 0);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x115d4, breakable_destroy, () -> void) {
    charge(ctx, 10);
    const breakable_private p(ctx, game_object(ctx, current_object(ctx)).private_block());
    for (u32 i = 0; i < breakable_private::smoke_count; ++i)
        if (p.smoke(i) != 0) call<particle_group_destroy>(ctx, p.smoke(i));
}

// Message 0: 1 while still intact; nothing else is answered.
GUEST_OVERLAY_FUNCTION(tovak1, 0x11630, breakable_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 8);
    (void)argument;
    if (message != message_query) return 0;
    const game_object o(ctx, object);
    return (activation_word{entity, o, object != 0}.get() & activated) == 0 ? 1 : 0;
}

// A hit is remembered as the explosion's centre; a delete event does not
// delete the object.
GUEST_OVERLAY_FUNCTION(tovak1, 0x11660, breakable_event, (object_event event) -> void) {
    charge(ctx, 12);
    const u32 type = event.type();
    if (type == event_type::remove) return;
    if (type == event_type::hit) {
        const short_vector hit(ctx, event.first_xy_address());
        const long_vector last = breakable_private(ctx, game_object(ctx, current_object(ctx)).private_block()).last_hit();
        for (u32 i = 0; i < 3; ++i) last.set_v(i, hit.v(i));
    }
    call<object_event_default>(ctx, event);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x116d4, breakable_destroyed_step, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    o.set_flags_b(o.flags_b() & ~killed);
    o.set_flags_a(o.flags_a() | activated);
    call<explosion_spawn>(ctx, tovak1_image.address(tovak1_breakable_explosion),
                          breakable_private(ctx, o.private_block()).last_hit().at);
    track_hold_frame(ctx, track_hold);
    if (call<object_send_message>(ctx, smoke_partner, partner_ask, 0) == 1) {
        call<object_send_message>(ctx, smoke_partner, partner_tell, 0);
        smoke_start(ctx, o);
        o.set_flags_a(o.flags_a() | smoking);
    }
    skeleton_of(ctx, o).part(0).set_model_variant(destroyed_look);
}
