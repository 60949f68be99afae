// The scripted character's damage tests: the body contact of attack 1, the
// effect ray from bone 8 (stopped by the first wall, with its impact marker)
// and the spray stream along the oldest particles of group C. Each posts its
// hit through the shared hit description.
#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/spray_element.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace scripted_character;
namespace bits = scripted_character_bits;

namespace {


// Guest stack frame for the two ray end points. Each vector has eight bytes, from at 16 and to at
// 24, so the pair ends exactly at the 32-byte record size; the first 16 bytes are not used by the
// code here.
struct ray_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, from, 16);
    GUEST_SUBRECORD(short_vector, to, 24);
    using guest_record::guest_record;
};

// The squared distance between two points, differences taken as s16 and the
// sum in 32 bits.
s32 squared_distance(const short_vector& a, const collision_result& r) {
    // One square is at most 2^30 and fits s32, but three can reach 3 * 2^30, so the additions run
    // unsigned and wrap instead of being undefined. Differences of 3, 4 and 12 give 9 + 16 + 144 =
    // 169.
    s32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        // The s16 cast wraps wide gaps: 30000 - (-10000) = 40000 becomes -25536 before squaring.
        const s32 d = (s16)(r.point(i) - a.v(i));
        sum = (s32)((u32)sum + (u32)(d * d));
    }
    return sum;
}

void hit_point_into(const damage_message& m, const collision_result& r) {
    // x goes in the low half and y in the high half. The u16 casts stop a negative x from
    // spreading its sign into y: x = -2, y = 3 packs to 0x0003fffe.
    m.set_impact_xy((u16)r.point(0) | (u32)(u16)r.point(1) << 16);
    m.set_impact_z((u16)r.point(2));
}

// The ray and spray hit: class 4, 25, at the object hit point.
void post_effect_hit(guest_context& ctx, const collision_result& r) {
    // Origin and knock-back are not written here, unlike in scripted_character_contact_hit.
    // Callers come here only after objects_cast returned nonzero, so r describes that cast's
    // object.
    const damage_message m = hit_damage_message(ctx);
    m.set_flags(effect_flags);
    hit_point_into(m, r);
    m.set_info(hit_kind);
    m.set_damage(effect_damage);
    m.set_damage_class(0);
    call<object_post_hit>(ctx, current_object(ctx), r.object(), m);
}

void marker_at(guest_context& ctx, u32 group, const collision_result& r) {
    // Zero means the character has no marker group; the return keeps the code from opening a
    // record at address 0.
    if (group == 0) return;
    const particle_group g(ctx, group);
    const gte_matrix m(ctx, g.placement());
    // Only the translation of the placement matrix changes, so the marker keeps its rotation. It
    // is moved first and unhidden afterwards.
    for (u32 i = 0; i < 3; ++i) m.set_t(i, r.point(i));
    g.set_flags(g.flags() & ~particle_hidden);
}

u32 objects_cast(guest_context& ctx, const short_vector& from, const short_vector& to) {
    // The result lands in the common collision record, which the next cast overwrites. A caller
    // must finish with one hit before casting again.
    return call<ray_cast_objects>(ctx, from.at, to.at, ray_options, 0u, 0u, current_object(ctx),
                                  common_collision_result.address);
}

}  // namespace

void scripted_character_hit_pass(guest_context& ctx, const scripted_character_layout& l) {
    charge(ctx, 20);
    // Overlap is resolved before the tests below. They are independent of each other, so one pass
    // can post a contact, a ray and a spray hit.
    call<object_resolve_overlap>(ctx);
    const scripted_character_block b(ctx, game_object(ctx, current_object(ctx)).private_block());
    // The bit is raised by behaviour::attack for row 1, once the approach is over and the attack
    // animation has been requested.
    if (b.flags() & bits::contact_attack) scripted_character_contact_hit(ctx, l);
    if (b.effect_phase() != 0) scripted_character_ray_hit(ctx, l);
    // The zero test must come first, since the flags are read through the group's address.
    // scripted_character_spray_hit does not repeat the test and relies on this one.
    if (b.particles_c() != 0 && (particle_group(ctx, b.particles_c()).flags() & particle_hidden) == 0)
        scripted_character_spray_hit(ctx, l);
}

void scripted_character_contact_hit(guest_context& ctx, const scripted_character_layout&) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const collision_body body(ctx, o.collision_body());
    // Skipping one record selects the second primitive of the body; only that one can deal contact
    // damage.
    const collision_prim touch(ctx, body.prims() + collision_prim::record_size);
    if ((touch.flags() & touching) == 0) return;
    const u32 target = touch.touched_object();
    if (target == 0) {
        // A touch of no object (the map): a hit posted to object 0 would be
        // written into low memory.
        log_printf("scripted character: contact without a touched object; no hit\n");
        return;
    }
    const damage_message m = hit_damage_message(ctx);
    m.set_flags(contact_flags);
    // The origin is where the primitive was and the impact is where it is now, so the message
    // carries the direction of the blow: from x = 100 to x = 130 it points along +x.
    for (u32 i = 0; i < 3; ++i) m.set_origin(i, touch.previous_centre(i));
    m.set_impact_xy((u16)touch.centre(0) | (u32)(u16)touch.centre(1) << 16);
    m.set_impact_z((u16)touch.centre(2));
    m.set_info(hit_kind);
    m.set_damage(contact_damage);
    m.set_damage_class(0);
    m.set_knock_back(contact_knock_back);
    m.set_knock_back_strength(contact_knock_back_strength);
    call<object_post_hit>(ctx, o.at, target, m);
}

void scripted_character_ray_hit(guest_context& ctx, const scripted_character_layout&) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const scripted_character_block b(ctx, o.private_block());
    // The mesh's local matrix supplies the start of the ray, so nothing can be cast without it.
    if (b.mesh_a() == 0) {
        log_printf("scripted character: no effect mesh to cast the ray from\n");
        return;
    }
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const gte_matrix bone = skeleton_bone(s, ray_bone).world();
    const gte_matrix centre(ctx, mesh_instance(ctx, b.mesh_a()).local_matrix());
    // Both transforms below use the bone matrix held in the GTE registers, so it has to be loaded
    // before either command runs.
    gte_set_rotation(ctx, bone);
    gte_set_translation(ctx, bone);
    guest_frame_of<ray_frame> frame(ctx);
    const short_vector from = frame->from(), to = frame->to();
    // The GTE takes x and y packed in one register, x low, and z sign-extended in the next.
    gte_write_data(ctx, gte_vxy0, (u16)centre.t(0) | (u32)(u16)centre.t(1) << 16);
    gte_write_data(ctx, gte_vz0, (u32)(s32)(s16)centre.t(2));
    // Rotates the mesh centre by the bone and adds the bone's translation, which gives the start
    // of the ray in world space. The result is read from three consecutive registers starting at
    // gte_ir1.
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    for (u32 i = 0; i < 3; ++i) from.set_v(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
    // The vector is (0, -reach, 0): x stays zero in the low half and the negated reach fills the
    // high half. A reach of 256 gives 0xff000000.
    gte_write_data(ctx, gte_vxy0, (u32)(u16)(s16)-b.effect_reach() << 16);
    gte_write_data(ctx, gte_vz0, 0);
    // This is a direction, so it is only rotated. The start point is added in the loop below;
    // adding the translation here as well would count the bone's position twice.
    gte_command(ctx, gte_mvmva_rt_v0);
    for (u32 i = 0; i < 3; ++i) to.set_v(i, (s16)(from.v(i) + (s16)gte_read_data(ctx, gte_ir1 + (int)i)));

    const collision_result r = common_collision_result(ctx);
    // -1 means nothing has been hit so far; otherwise this holds the squared distance to the wall.
    // It must be computed, and the marker placed, before objects_cast reuses the same result
    // record.
    s32 best = -1;
    if (call<world_query>(ctx, from, to, 0u, ray_exclude, 0u, 0u, r) == 1) {
        best = squared_distance(from, r);
        marker_at(ctx, b.particles_b(), r);
    }
    // The object cast runs whether or not a wall was found. With a wall 400 units away best is
    // 160000: an object at 300 (90000) is hit, one at 500 (250000) is shielded and the marker
    // stays on the wall. An equal distance counts as shielded.
    if (objects_cast(ctx, from, to) != 0 && (best == -1 || squared_distance(from, r) < best)) {
        post_effect_hit(ctx, r);
        marker_at(ctx, b.particles_b(), r);
        // Any value other than -1 serves here; it keeps the marker from being hidden below.
        best = 0;
    }
    // Neither a wall nor an object was met, so a marker left from an earlier pass is hidden again.
    if (best == -1 && b.particles_b() != 0) {
        const particle_group g(ctx, b.particles_b());
        g.set_flags(g.flags() | particle_hidden);
    }
}

void scripted_character_spray_hit(guest_context& ctx, const scripted_character_layout& l) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const particle_group g(ctx, scripted_character_block(ctx, o.private_block()).particles_c());
    // The count is the first halfword of the group's state, read as signed. Zero or less leaves
    // before element 0 is touched.
    const s32 count = (s16)guest_read16(ctx, g.state());
    if (count <= 0) return;
    const auto element = [&](s32 i) { return spray_element(ctx, g.elements() + spray_element::record_size * (u32)i); };
    s32 oldest = 0;
    for (s32 i = 1; i < count; ++i) {
        charge(ctx, 6);
        // With >= a tie goes to the later element: ages 5, 9, 9 select index 2.
        if (element(i).age() >= element(oldest).age()) oldest = i;
    }
    guest_frame_of<ray_frame> frame(ctx);
    const short_vector origin = frame->from(), end = frame->to();
    const gte_matrix placement(ctx, g.placement());
    const u32 pc = l.image.address(l.spray_hit);
    const auto quotient = [&](u32 age, u32 period) {
        if (period == 0) guest_break(ctx, pc);  // the game's division by zero
        return guest_udiv(age, period).quot;
    };
    const auto place = [&](const short_vector& v, const spray_element& e) {
        // Element positions carry four fraction bits, so 1600 becomes 100, the unit of the
        // unshifted placement translation used as the origin.
        for (u32 i = 0; i < 3; ++i) v.set_v(i, (s16)(e.position(i) >> 4));
    };
    const u32 largest = element(oldest).age();
    bool hit;
    // A young stream is tested as one straight segment from the group's placement to its oldest
    // element. No world_query is made for the spray, unlike for the ray.
    if (largest < spray_long_age) {
        for (u32 i = 0; i < 3; ++i) origin.set_v(i, (s16)placement.t(i));
        place(end, element(oldest));
        hit = objects_cast(ctx, origin, end) != 0;
    } else {
        // An older stream is split at about half its age, counted in periods. A largest age of 40
        // with period 4 gives 10, halved to 5; the loop then takes the first element whose own age
        // / period is 5, for example age 21 with period 4.
        const u16 wanted = (u16)(quotient(largest, element(0).period()) >> 1);
        // If no element matches, the oldest stands in and the first segment already spans the
        // whole stream.
        s32 middle = oldest;
        for (s32 i = 0; i < count; ++i) {
            charge(ctx, 8);
            if (quotient(element(i).age(), element(i).period()) == wanted) {
                middle = i;
                break;
            }
        }
        for (u32 i = 0; i < 3; ++i) origin.set_v(i, (s16)placement.t(i));
        place(end, element(middle));
        hit = objects_cast(ctx, origin, end) != 0;
        // The far segment, middle to oldest, is cast only when the near one missed. A near hit
        // therefore wins, and its result is still in the shared record for the post below.
        if (!hit) {
            place(origin, element(middle));
            place(end, element(oldest));
            hit = objects_cast(ctx, origin, end) != 0;
        }
    }
    if (hit) post_effect_hit(ctx, common_collision_result(ctx));
}

// ---- Rows ------------------------------------------------------------------------

#define QEL_SCRIPTED_CHARACTER_EFFECT_DEFINE(ov)                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.update, scripted_character_update_##ov, () -> void) {    \
        scripted_character_update(ctx, scripted_character_in_##ov);                                             \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.hit_pass, scripted_character_hit_pass_##ov, () -> void) { \
        scripted_character_hit_pass(ctx, scripted_character_in_##ov);                                           \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.contact_hit, scripted_character_contact_hit_##ov,        \
                           () -> void) {                                                                        \
        scripted_character_contact_hit(ctx, scripted_character_in_##ov);                                        \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.ray_hit, scripted_character_ray_hit_##ov, () -> void) {  \
        scripted_character_ray_hit(ctx, scripted_character_in_##ov);                                            \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.spray_hit, scripted_character_spray_hit_##ov,            \
                           () -> void) {                                                                        \
        scripted_character_spray_hit(ctx, scripted_character_in_##ov);                                          \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.effect_place, scripted_character_effect_place_##ov,      \
                           () -> void) {                                                                        \
        scripted_character_effect_place(ctx, scripted_character_in_##ov);                                       \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.ribbon_shape, scripted_character_ribbon_shape_##ov,      \
                           (mesh_instance mesh, s32 phase) -> void) {                                           \
        scripted_character_ribbon_shape(ctx, mesh, phase);                                                      \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.colour_cycle, scripted_character_colour_cycle_##ov,      \
                           (mesh_instance mesh) -> void) {                                                      \
        scripted_character_colour_cycle(ctx, mesh);                                                             \
    }
// Expands the macro once per listed image. Each expansion registers eight entry points at that
// image's own addresses and forwards them to the shared functions, passing the image's layout
// where one is needed.
QEL_SCRIPTED_CHARACTER_EFFECT_IMAGES(QEL_SCRIPTED_CHARACTER_EFFECT_DEFINE)
#undef QEL_SCRIPTED_CHARACTER_EFFECT_DEFINE
