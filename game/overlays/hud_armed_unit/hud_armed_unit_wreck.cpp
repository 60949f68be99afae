// The armed carrier's damage and end: its event handler hands every hit to
// the turrets at a sixth of the damage (the carrier itself takes none) and
// answers the hit's class from the module's action table; its destruction
// into a burning wreck; the wreck's fall, two bounces and rest with a blast
// that kills what stands within 2000 units; and putting a wreck straight at
// rest.
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit_parts.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/damage_message.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/model_data.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "runtime/core/dispatch.h"

using namespace hud_armed_unit;
using namespace hud_armed_unit_parts;

namespace {

// The destruction's locals: the explosion's centre.
struct destroy_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, centre, 16);
    using guest_record::guest_record;
};

// The collision body, 0 (with a log line) when the carrier has none.
u32 body_of(const game_object& o) {
    if (o.collision_body() == 0) log_printf("armed carrier: no collision body; its wreck keeps none\n");
    return o.collision_body();
}

collision_prim body_row(guest_context& ctx, const collision_body& body, u32 n) {
    return collision_prim(ctx, body.prims() + collision_prim::record_size * n);
}

// The rows of a body that has a row table.
u32 body_rows(const collision_body& body) { return body.prims() != 0 ? body.prim_count() : 0; }

// Every flagged object within 2000 units of the carrier (the carrier too)
// is blown up and killed.
void rest_blast(guest_context& ctx, const hud_armed_unit_layout& l, const game_object& carrier) {
    const u32 sentinel = object_list.address;
    u32 walked = 0;
    for (u32 at = object_list(ctx).next(); at != sentinel && at != 0; at = game_object(ctx, at).next()) {
        charge(ctx, 24);
        if (++walked > object_walk_limit) {
            log_printf("armed carrier: the object list does not close; the wreck's blast stops there\n");
            return;
        }
        const game_object o(ctx, at);
        if (o.class_desc() == 0 || (class_descriptor(ctx, o.class_desc()).object_flags() & blast_killable) == 0)
            continue;
        u32 d2 = 0;
        for (u32 i = 0; i < 3; ++i) {
            const u32 d = (u32)(o.position(i) - carrier.position(i));
            d2 += d * d;  // wraps as the guest's sum
        }
        if ((s32)d2 > blast_reach_squared) continue;
        call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.carrier_data.blast_explosion)),
                              o.position_address(0));
        o.set_flags_c(o.flags_c() & ~player_near);
        o.set_flags_b(o.flags_b() | flags_b_bits::killed);
        const object_event e = event_scratch(ctx);
        e.set_type(event_type::kill);
        e.set_source(carrier.at);
        call<object_event_post>(ctx, e, o);
    }
}

}  // namespace

void hud_armed_unit_carrier_event(guest_context& ctx, const hud_armed_unit_layout& l, const object_event& e) {
    charge(ctx, 40);
    if (e.type() != event_type::hit) {
        call<object_event_default>(ctx, e);
        return;
    }
    const game_object o = current(ctx);
    const hud_armed_unit_carrier_block p = carrier_block_of(ctx, o);
    // The hit again, at a sixth of its amount with its class kept. The two
    // points keep what the last writer of the shared message left.
    const u32 value = e.value();
    const u32 hit_class = (value >> 16) & 0xff;
    const damage_message m = hit_damage_message(ctx);
    m.set_flags(e.hit_flags());
    m.set_damage_class((u8)hit_class);
    m.set_knock_back(0);
    m.set_knock_back_strength(0);
    m.set_info(e.info());
    m.set_damage((u16)((((value & 0xfff) / damage_divisor) & 0xfff) | (value & 0xf000)));
    if ((o.flags_c() & player_near) == 0) {
        for (u32 k = 0; k < hud_armed_unit_turret_slot::count; ++k) {
            charge(ctx, 12);
            if (p.turret(k) != 0) call<object_post_hit>(ctx, o.at, game_object(ctx, p.turret(k)), m);
        }
    }
    // What the hit's class does: the action table names one of the two
    // action entries of this handler; any other word is the image's code,
    // which finishes the handler.
    const u32 k = hit_class - first_action_class;
    if (k >= action_count) return;
    const u32 word = guest_read32(ctx, l.image.address(l.carrier_data.action_table) + 4 * k);
    if (word == l.image.address(l.carrier.sound_action)) {
        call<sound_play>(ctx, hit_sound, 0u, o.position_address(0), 0u, 0);
    } else if (word != l.image.address(l.carrier.end_action)) {
        ctx.a0() = e.at;
        ctx.pc = word;
        call_guest_at_pc(ctx);
    }
}

void hud_armed_unit_carrier_destroy(guest_context& ctx, const hud_armed_unit_layout& l) {
    charge(ctx, 120);
    const game_object o = current(ctx);
    const hud_armed_unit_carrier_block p = carrier_block_of(ctx, o);
    o.set_flags_b(o.flags_b() | killed_b);
    const entity_record entity(ctx, o.entity());
    entity.set_flags_b(entity.flags_b() | killed_b);
    {
        guest_frame_of<destroy_frame> frame(ctx);
        const long_vector centre = frame->centre();
        for (u32 i = 0; i < 3; ++i) centre.set_v(i, o.centre(i));
        call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.carrier_data.wreck_explosion)),
                              centre.at);
    }
    p.set_wreck_particles(call<particle_group_create>(
        ctx, particle_template(ctx, l.image.address(l.carrier_data.wreck_template)), o.placement().at,
        l.image.address(l.carrier_data.wreck_offset)));
    held_sound_start(ctx, p.wreck_voice_a(), wreck_sound);
    held_sound_start(ctx, p.wreck_voice_b(), wreck_sound);
    // Where the wreck comes to rest: the floor under the carrier, or where it
    // is when no floor lies under it.
    const u32 floor = call<floor_under_point_find>(ctx, o.at, 0u);
    if (floor == 0) log_printf("armed carrier: no floor under the wreck; it rests where it is\n");
    p.set_wreck_floor(floor != 0 ? ground_record(ctx, floor).point_y() : (s16)o.position_y());
    p.set_wreck_fall_speed(0);
    p.set_wreck_bounces(wreck_bounces);
    if (const u32 b = body_of(o)) {
        const collision_body body(ctx, b);
        for (u32 n = body_rows(body); n-- > 0;) {
            const collision_prim row = body_row(ctx, body, n);
            row.set_flags((u16)(row.flags() | wreck_row_flags));
        }
        body.set_summary((u16)(body.summary() | summary_stale));
    }
    held_sound_stop(ctx, p.engine_voice_a());
    held_sound_stop(ctx, p.engine_voice_b());
    if (p.cargo_entity() != 0) {
        const entity_record cargo(ctx, p.cargo_entity());
        cargo.set_flags(cargo.flags() & ~cargo_unspawned_guard);
        p.set_cargo_entity(0);
    }
    cargo_object_let_go(ctx, p);
    call<objects_activate_class9>(ctx);
}

u32 hud_armed_unit_wreck_fall_step(guest_context& ctx, const hud_armed_unit_layout& l) {
    charge(ctx, 80);
    const game_object o = current(ctx);
    const hud_armed_unit_carrier_block p = carrier_block_of(ctx, o);
    const motion_record m(ctx, o.motion());
    // The wreck collides as one sphere of 1200 around the carrier.
    if (const u32 b = body_of(o)) {
        const collision_body body(ctx, b);
        const u32 rows = body_rows(body);
        for (u32 n = 0; n < rows; ++n) body_row(ctx, body, n).set_flags(0);
        body.set_summary((u16)(body.summary() | summary_stale));
        if (rows != 0) {
            const collision_prim row = body_row(ctx, body, 0);
            if (row.face() == 0) {
                log_printf("armed carrier: the wreck's first collision row has no shape; left as it is\n");
            } else {
                const model_face shape(ctx, row.face());
                shape.set_face_class(wreck_sphere_class);
                shape.set_flags(wreck_sphere_flags);
                shape.set_radius_squared(wreck_sphere_radius_squared);
                for (u32 i = 0; i < 3; ++i) shape.set_centre(i, 0);
                shape.set_extra_rotation(0);
                row.set_transform(o.placement().at);
                row.set_group(0);
                row.set_mesh(0);
                row.set_flags(wreck_row_flags);
            }
        }
    }
    const s32 speed = p.wreck_fall_speed();
    m.set_target(0, (s16)o.position_x());
    m.set_target(1, (s16)(o.position_y() + speed));
    m.set_target(2, (s16)o.position_z());
    p.set_wreck_fall_speed(speed + fall_gravity);
    for (u32 i : {0u, 2u}) m.set_angle(i, (s16)((s16)(tilt_decay * m.previous_angle(i)) >> 4));
    const u32 request = move_place | move_rotate;
    if (m.target(1) < p.wreck_floor()) {
        m.set_commands(m.commands() | request);
        return 0;
    }
    // Landed: on the floor, and up again with a quarter of the speed while
    // bounces are left.
    m.set_target(1, (s16)p.wreck_floor());
    const s32 bounces = p.wreck_bounces();
    p.set_wreck_bounces(bounces - 1);
    if (bounces > 0) {
        p.set_wreck_fall_speed(-guest_sra(p.wreck_fall_speed(), 2));
        m.set_commands(m.commands() | request);
        return 0;
    }
    m.set_params(l.image.address(l.carrier_data.rest_params));
    m.set_angle(0, 0);
    m.set_angle(2, 0);
    m.set_commands(m.commands() | request);
    rest_blast(ctx, l, o);
    return 1;
}

u32 hud_armed_unit_wreck_settle(guest_context& ctx, const hud_armed_unit_layout& l) {
    charge(ctx, 16);
    const game_object o = current(ctx);
    const motion_record m(ctx, o.motion());
    m.set_angle(0, 0);
    m.set_angle(2, 0);
    m.set_params(l.image.address(l.carrier_data.rest_params));
    m.set_commands(m.commands() | move_rotate);
    const hud_armed_unit_actor a = actor_of(ctx, o);
    a.set_bits(a.bits() | hud_armed_unit_actor_bits::wreck_settled);
    return 0;
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_HUD_ARMED_UNIT_WRECK_ROWS(ov)                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.event, hud_armed_unit_carrier_event_##ov,           \
                           (object_event event) -> void) {                                                       \
        hud_armed_unit_carrier_event(ctx, hud_armed_unit_in_##ov, event);                                       \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.destroy, hud_armed_unit_carrier_destroy_##ov,       \
                           () -> void) {                                                                         \
        hud_armed_unit_carrier_destroy(ctx, hud_armed_unit_in_##ov);                                            \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.wreck_fall_step, hud_armed_unit_wreck_fall_step_##ov, \
                           () -> u32) {                                                                          \
        return hud_armed_unit_wreck_fall_step(ctx, hud_armed_unit_in_##ov);                                     \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, hud_armed_unit_in_##ov.carrier.wreck_settle, hud_armed_unit_wreck_settle_##ov,     \
                           () -> u32) {                                                                          \
        return hud_armed_unit_wreck_settle(ctx, hud_armed_unit_in_##ov);                                        \
    }
QEL_HUD_ARMED_UNIT_IMAGES(QEL_HUD_ARMED_UNIT_WRECK_ROWS)
#undef QEL_HUD_ARMED_UNIT_WRECK_ROWS
