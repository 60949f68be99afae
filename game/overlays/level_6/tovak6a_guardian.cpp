// Level 6a's satellite guardian: handlers, satellites, collision body, marker,
// field and signals.
#include "game/overlays/level_6/tovak6a_guardian.h"

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "game/records/value_animator.h"
#include "game/records/zone.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak6a_data;

namespace {

// Runs a guardian whose private block holds its satellites, collision body, marker, gauge,
// repelling field and signal timer. Creation fills that block and leaves the guardian inactive; a
// message clears or sets the inactive bit. Each update moves the attack cycle through enter, run
// and exit, using flag bits in the block to ask for the next stage, then steps the satellites'
// items, marker, field, signal and gauge. The marker's fade routine receives only the mesh and
// reaches the guardian's flags through an address stored in it. Release frees the resources and
// detaches the body.
constexpr s32 marked_object = 8224, signal_source = 8370, signal_target = 8372;
constexpr u32 msg_off = 0, msg_on = 1, msg_rest = 6;
constexpr u32 inactive = 0x10, marked = 0x100000;
constexpr u32 path_type = 4, zone_type = 16, zone_filter = 64;
constexpr u32 aimed_low = 212;
constexpr u16 aimed_class = 67;
constexpr s32 gauge_last = 49, gauge_steps = 48;
// The same four numbers as the blast sequence's origin in tovak6a_blast.cpp, held separately, so
// moving one leaves the other where it was.
constexpr s16 field_x = -3970, field_y = -1298, field_z_front = 432, field_z_back = -399;
constexpr u32 push_margin = 360000;
constexpr s32 push_speed = 200;
constexpr s16 fade_step = 136, fade_full = 4096;
constexpr s16 marker_frames = 64;
constexpr s32 marker_offset[3] = {0, -200, 200};
constexpr u32 on_period = 300, off_period = 150, period_spread = 150;
constexpr u16 body_flags = 192, sphere_a_shape = 194, sphere_b_shape = 1;
constexpr u32 sphere_extent = 25600;  // radius 160, squared
constexpr u32 animator_shown = 0x1;

u32 at(u32 offset) { return tovak6a_image.address(offset); }

struct guardian_frame : guest_record {
    // 16 bytes ahead of the fields, two vectors of 8, the kind word and a vector of 12 make 48,
    // matching the end of the last field at 36.
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size + 4 + long_vector::record_size;
    GUEST_SUBRECORD(short_vector, angles, 16);
    GUEST_SUBRECORD(short_vector, point, 24);  // the items' offset, the field's source
    GUEST_FIELD(u32, kind, 32);                // object_lookup's answer kind
    GUEST_SUBRECORD(long_vector, away, 36);
    using guest_record::guest_record;
};

guardian_private private_of(guest_context& ctx) {
    return guardian_private(ctx, game_object(ctx, current_object(ctx)).private_block());
}

// A mesh from the image's asset, attached to the world view; 0 when none came.
u32 mesh_make(guest_context& ctx, u32 asset, u32 parent) {
    const u32 m = call<mesh_instance_from_asset>(ctx, at(asset), parent);
    // A missing mesh is logged and does not stop the set-up, so callers keep the 0 and test for it
    // before each use.
    if (m == 0) {
        log_printf("satellite guardian: no mesh instance for asset %x\n", asset);
        return 0;
    }
    call<mesh_instance_attach>(ctx, m, main_view(ctx), 0);
    return m;
}

void set_hidden(guest_context& ctx, u32 mesh, bool hidden) {
    if (mesh == 0) return;
    const mesh_instance m(ctx, mesh);
    m.set_flags(hidden ? m.flags() | mesh_instance_bits::hidden : m.flags() & ~mesh_instance_bits::hidden);
}

// One step of an attack by state (1 sweep, 2 triangle, 3 throw); the idle
// state and unknown states have none.
template <class Sweep, class Triangle, class Throw>
void attack_step(guest_context& ctx, const guardian_private& p, u16 state) {
    // The state is a copy taken before the calls, so a handler that changes the private block's
    // state cannot make a second attack run here.
    if (state == 1) call<Sweep>(ctx, p.at);
    if (state == 2) call<Triangle>(ctx, p.at);
    if (state == 3) call<Throw>(ctx, p.at);
}

void scope_marker_step(guest_context& ctx, const guardian_private& p) {
    const u32 w = scope_pointed_object(ctx);
    // Values below 212 are not object addresses. The comparison has to come first, because the
    // next step reads the value as an object.
    bool aimed = scope_state(ctx).mode() != 0 && w >= aimed_low;
    if (aimed) {
        const u32 e = game_object(ctx, w).entity();
        aimed = entity_record(ctx, e).type() == aimed_class;
    }
    if (!aimed) {
        // Only the flag is dropped. The mesh stays visible while marker_fade_animate raises its
        // fade, and that routine hides it at the end.
        p.set_flags(p.flags() & ~guardian_bits::marker_on);
        return;
    }
    // Already on: returning here keeps the fade from being put back to full on every update.
    if ((p.flags() & guardian_bits::marker_on) != 0) return;
    if (p.marker() != 0) {
        mesh_instance(ctx, p.marker()).set_fade(fade_full);
        set_hidden(ctx, p.marker(), false);
    }
    p.set_flags(p.flags() | guardian_bits::marker_on);
}

// The gauge's frame moves one step toward 1 + 48 f / 4096 within 1..49.
void gauge_step(guest_context& ctx, const game_object& o) {
    const guardian_private p(ctx, o.private_block());
    if (p.gauge() == 0) return;
    const u16 full = class_descriptor(ctx, o.class_desc()).health();
    // The class's full health is the divisor below, so zero is caught before the division.
    if (full == 0) guest_break(ctx, at(guardian_update::offset));
    // Health as a fraction of 4096: 50 out of 100 gives 2048.
    const s32 f = guest_sdiv((s32)guest_sll((u32)(s32)o.health(), 12), full).quot;
    const mesh_instance g(ctx, p.gauge());
    const s32 k = (u16)g.colour_frame();
    // The health fraction that the present frame stands for. Frame 49 gives 4096 and frame 25
    // gives 2048, so at half health a full gauge drops one frame per update, 24 in all, and rests
    // at 25.
    const s32 threshold = guest_sdiv((s32)guest_sll((u32)(k - 1), 12), gauge_steps).quot;
    if (f < threshold) {
        if (k > 1) g.set_colour_frame((s16)(k - 1));
    } else if (threshold < f) {
        if (k < gauge_last) g.set_colour_frame((s16)(k + 1));
    }
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6a, 0xb9d0, guardian_create, () -> void) {
    charge(ctx, 200);
    const game_object o(ctx, current_object(ctx));
    const guardian_private p(ctx, o.private_block());
    o.set_flags_a(o.flags_a() | inactive);
    p.set_state(0), p.set_counter(0), p.set_flags(0);
    call<guardian_body_init>(ctx, p.at);
    // References to the level's path and zone are kept in the block; the zone is what
    // guardian_field_update tests the player against.
    p.set_path(call<level_ref_find>(ctx, path_type, -1, 0u));
    p.set_curve(0);
    p.set_zone(call<level_ref_find>(ctx, zone_type, (s32)zone_filter, 0u));
    call<registered_item_create>(ctx, at(field_item), p.field_item().at, p.field_matrix().at, 0u);
    for (u32 i = 0; i < guardian_private::satellites; ++i) call<satellite_init>(ctx, p.satellite(i).at);
    call<object_send_message>(ctx, signal_target, msg_rest, 0u);

    guest_frame_of<guardian_frame> frame(ctx);
    frame->set_kind(0);
    const u32 found = call<object_lookup>(ctx, (u32)marked_object, 0u, frame->kind_address());
    if (found != 0) {
        u32 entity = found;
        // A nonzero kind means an object was found, and its entity is marked along with it. With
        // kind 0 the address is already the entity, and reading it as an object would be wrong.
        if (frame->kind() != 0) {
            const game_object m(ctx, found);
            m.set_flags_a(m.flags_a() | marked);
            entity = m.entity();
        }
        const entity_record e(ctx, entity);
        e.set_flags(e.flags() | marked);
    }

    p.marker_matrix().set_rotation_identity();
    p.set_marker(mesh_make(ctx, marker_asset, p.marker_matrix().at));
    if (p.marker() != 0) {
        const mesh_instance m(ctx, p.marker());
        // Stores the address of the guardian's flags, not their value, so marker_fade_animate sees
        // each later change of marker_on. The address points into the private block, which must
        // outlive the marker.
        if (m.extra_area() != 0) guest_write32(ctx, m.extra_area(), p.flags_address());
        else log_printf("satellite guardian: marker mesh has no parameter word\n");
        set_hidden(ctx, p.marker(), true);
    }
    // The gauge is built on the object's own placement, while the marker has a matrix of its own
    // that guardian_marker_aim writes.
    p.set_gauge(mesh_make(ctx, gauge_asset, o.placement().at));
    if (p.gauge() != 0) mesh_instance(ctx, p.gauge()).set_pre_draw(p.sphere_b().at);
    // No sound is held yet. This must be set before the first update, because the field step calls
    // the stop even if the player has never been inside.
    p.set_field_sound(-1);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xbbb4, guardian_update, () -> void) {
    charge(ctx, 300);
    const game_object o(ctx, current_object(ctx));
    const guardian_private p(ctx, o.private_block());
    if ((p.flags() & guardian_bits::enter) != 0) {
        // Enter runs one update after the state was chosen, and the attack's first run follows
        // within the same update.
        attack_step<sweep_attack_enter, triangle_attack_enter, throw_attack_enter>(ctx, p, p.state());
        p.set_flags(p.flags() & ~guardian_bits::enter);
    }
    if (p.state() == 0) {
        // The inactive bit is tested only between attacks, so one already under way carries on to
        // its exit.
        if ((o.flags_a() & inactive) == 0) {
            // The counter names the next state and goes 0, 1, 2, 3, 0. The first pick is therefore
            // state 0, which has no attack and costs one idle update; the sweep is picked on the
            // next.
            p.set_state(p.counter());
            p.set_counter(p.counter() + 1 > 3 ? 0 : (u16)(p.counter() + 1));
            p.set_flags(p.flags() | guardian_bits::enter);
        }
    } else {
        attack_step<sweep_attack_run, triangle_attack_run, throw_attack_run>(ctx, p, p.state());
    }
    if ((p.flags() & guardian_bits::exit) != 0) {
        // The exit handler is chosen by the state, so the state may be cleared only afterwards. An
        // exit requested during this update's run is handled at once.
        attack_step<sweep_attack_exit, triangle_attack_exit, throw_attack_exit>(ctx, p, p.state());
        p.set_state(0);
        p.set_flags(p.flags() & ~guardian_bits::exit);
    }
    for (u32 i = 0; i < guardian_private::satellites; ++i) call<satellite_effects_update>(ctx, p.satellite(i).at);
    call<guardian_marker_aim>(ctx, p.at);
    call<guardian_field_update>(ctx, p.at);
    call<guardian_signal_update>(ctx, p.at);
    scope_marker_step(ctx, p);
    gauge_step(ctx, o);
    // The message is sent for its answer: a nonzero one clears bit 0 of flags_c, zero sets it.
    // guardian_signal_update puts the same question to the same object.
    const u32 answer = call<object_send_message>(ctx, signal_source, msg_off, 0u);
    o.set_flags_c(answer != 0 ? o.flags_c() & ~1u : o.flags_c() | 1u);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xbf84, guardian_release, () -> void) {
    charge(ctx, 100);
    const guardian_private p = private_of(ctx);
    // The handle is cleared after the release, so a second pass would skip the mesh.
    if (p.gauge() != 0) call<mesh_instance_release_chain>(ctx, p.gauge()), p.set_gauge(0);
    if (p.marker() != 0) call<mesh_instance_release_chain>(ctx, p.marker()), p.set_marker(0);
    call<object_send_message>(ctx, signal_target, msg_rest, 0u);
    call<registered_item_release>(ctx, p.field_item().at);
    held_sound_stop(ctx, p.field_sound());
    for (u32 i = 0; i < guardian_private::satellites; ++i) call<satellite_release>(ctx, p.satellite(i).at);
    // The body lies in the private block, so the object must stop pointing at it before that block
    // goes away.
    call<guardian_body_detach>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xc060, guardian_message, (u32 entity, u32 object, u32 message) -> u32) {
    charge(ctx, 20);
    // With no live object the change goes to the entity's word instead, so the guardian can be
    // switched on or off while only its entity exists. Messages other than 0 and 1 change nothing.
    const u32 word = object != 0 ? object + 96 : entity + 40;
    if (message == msg_off) guest_write32(ctx, word, guest_read32(ctx, word) | inactive);
    if (message == msg_on) guest_write32(ctx, word, guest_read32(ctx, word) & ~inactive);
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xc0b0, satellite_init, (satellite_record r) -> void) {
    charge(ctx, 120);
    const game_object o(ctx, current_object(ctx));
    r.matrix().set_rotation_identity();
    r.set_mesh(call<mesh_instance_from_asset>(ctx, at(satellite_asset), r.matrix().at));
    for (u32 i = 0; i < 3; ++i) r.set_position(i, o.position(i));
    if (r.mesh() != 0) {
        call<mesh_instance_attach>(ctx, r.mesh(), main_view(ctx), 0);
        // Satellites start hidden and appear through satellite_show.
        set_hidden(ctx, r.mesh(), true);
    } else {
        log_printf("satellite guardian: no satellite mesh\n");
    }
    guest_frame_of<guardian_frame> frame(ctx);
    for (u32 k = 0; k < 3; ++k) frame->point().set_v(k, 0);
    for (u32 i = 0; i < 2; ++i) {
        // Each item gets its own matrix, a copy of the guardian's placement and position at this
        // moment; later moves of the guardian do not reach it by themselves.
        const gte_matrix m = r.item_matrix(i);
        for (u32 k = 0; k < 9; ++k) m.set_m(k, o.placement().m(k));
        for (u32 k = 0; k < 3; ++k) m.set_t(k, o.position(k));
        call<registered_item_create>(ctx, at(satellite_item), r.item(i).at, m.at, frame->point().at);
    }
    // The animator is given the address of the satellite matrix's translation, so that matrix must
    // stay in place until satellite_release destroys the animator.
    r.set_animator(call<value_animator_create>(ctx, at(animator_template), r.matrix().t_address(0)));
    for (u32 k = 0; k < satellite_record::sounds; ++k) r.set_sound(k, -1);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xc220, satellite_effects_update, (satellite_record r) -> void) {
    charge(ctx, 10);
    call<registered_item_update>(ctx, r.item(0).at, 0u);
    call<registered_item_update>(ctx, r.item(1).at, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xc274, satellite_release, (satellite_record r) -> void) {
    charge(ctx, 60);
    if (r.mesh() != 0) call<mesh_instance_release_chain>(ctx, r.mesh()), r.set_mesh(0);
    call<registered_item_release>(ctx, r.item(0).at);
    call<registered_item_release>(ctx, r.item(1).at);
    if (r.animator() != 0) call<value_animator_destroy>(ctx, r.animator()), r.set_animator(0);
    for (u32 k = 0; k < satellite_record::sounds; ++k) held_sound_stop(ctx, r.sound(k));
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xc34c, satellite_show, (satellite_record r, u32 on) -> void) {
    charge(ctx, 30);
    // Only the value 1 shows the satellite; any other value, even a nonzero one, hides it.
    set_hidden(ctx, r.mesh(), on != 1);
    if (r.animator() != 0) {
        const value_animator a(ctx, r.animator());
        a.set_flags(on == 1 ? a.flags() | animator_shown : a.flags() & ~animator_shown);
    }
    // Both items go off whether the satellite is shown or hidden, so an attack that wants one lit
    // must switch it on after this call.
    call<satellite_item_switch>(ctx, r.at, (u16)0, 0u);
    call<satellite_item_switch>(ctx, r.at, (u16)1, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xc404, satellite_item_switch, (satellite_record r, u16 item, u32 on) -> void) {
    charge(ctx, 10);
    // A satellite has items 0 and 1 only; a higher index would reach past them in the record.
    if (item > 1) {
        log_printf("satellite guardian: no item %u on a satellite\n", item);
        return;
    }
    const registered_item i = r.item(item);
    i.set_flags(on != 0 ? i.flags() | registered_item::shown : i.flags() & ~registered_item::shown);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xdf44, guardian_body_init, (guardian_private p) -> void) {
    charge(ctx, 60);
    const collision_prim prim = p.prim();
    prim.set_group(0), prim.set_mesh(0), prim.set_flags(body_flags);
    const collision_body body = p.body();
    // With a single primitive, the body's summary is simply that primitive's flags. A second one
    // would need both values revised.
    body.set_prim_count(1), body.set_summary(body_flags);
    body.set_prims(prim.at);
    prim.set_face(p.sphere_a().at);
    prim.set_list_entry(0), prim.set_sphere_mesh_record(0), prim.set_model_parts(0);
    // Points at the object's live placement rather than a copy, so the collision sphere follows
    // the guardian without further updates.
    prim.set_transform(game_object(ctx, current_object(ctx)).placement().at);
    game_object(ctx, current_object(ctx)).set_collision_body(body.at);
    const collision_shape spheres[2] = {p.sphere_a(), p.sphere_b()};
    // The two spheres differ only in their shape word; size, offset and extent are the same.
    for (u32 s = 0; s < 2; ++s) {
        const collision_shape& c = spheres[s];
        c.set_kind(1);
        c.set_shape((s16)(s == 0 ? sphere_a_shape : sphere_b_shape));
        for (u32 k = 0; k < 3; ++k) c.set_size(k, 0), c.set_offset(k, 0);
        c.set_extent(sphere_extent);
        c.set_tail(0);
    }
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xdff4, guardian_body_detach, () -> void) {
    charge(ctx, 5);
    game_object(ctx, current_object(ctx)).set_collision_body(0);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xde80, guardian_marker_aim, (guardian_private p) -> void) {
    charge(ctx, 80);
    guest_frame_of<guardian_frame> frame(ctx);
    frame->set_kind(0);
    const u32 found = call<object_lookup>(ctx, (u32)marked_object, 0u, frame->kind_address());
    // Positions are read from an object below, so an answer that is only an entity, with kind 0,
    // ends the step and leaves the marker where it was.
    if (frame->kind() == 0 || found == 0) return;
    if (p.marker() != 0) {
        const u32 local = mesh_instance(ctx, p.marker()).local_matrix();
        // The offset goes into the mesh's local matrix, apart from the marker matrix that carries
        // the turn toward the player and the target's position.
        if (local != 0)
            for (u32 k = 0; k < 3; ++k) gte_matrix(ctx, local).set_t(k, marker_offset[k]);
    }
    const game_object target(ctx, found), player(ctx, player_object(ctx));
    call<angles_toward_point>(ctx, target.position_x_address(), player.position_x_address(), frame->angles().at, 1u);
    call<rotation_from_angles>(ctx, frame->angles().at, p.marker_matrix().at);
    for (u32 k = 0; k < 3; ++k) p.marker_matrix().set_t(k, target.position(k));
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xe004, guardian_field_update, (guardian_private p) -> void) {
    charge(ctx, 150);
    const game_object player(ctx, player_object(ctx));
    const u32 inside = call<zone_contains_point>(ctx, player.position_x_address(), p.zone());
    const registered_item item = p.field_item();
    if (inside != 0) {
        guest_frame_of<guardian_frame> frame(ctx);
        const short_vector s = frame->point();
        // The source switches ends with the player's side: a z above 0 uses 432, and 0 or below
        // uses -399.
        const s16 source[3] = {field_x, field_y, player.position_z() > 0 ? field_z_front : field_z_back};
        for (u32 k = 0; k < 3; ++k) s.set_v(k, source[k]), p.field_matrix().set_t(k, source[k]);
        const u32 q = call<object_past_position>(ctx, player.at, 255);
        call<angles_toward_point_short>(ctx, s.at, q, frame->angles().at, 1u);
        call<rotation_from_angles>(ctx, frame->angles().at, p.field_matrix().at);
        item.set_flags(item.flags() | registered_item::shown);
        const zone z(ctx, p.zone());
        const long_vector d = frame->away();
        u32 square = 0;
        for (u32 k = 0; k < 3; ++k) {
            // Player minus centre, so the vector points outward. The subtraction and squares are
            // unsigned, so overflow wraps instead of being undefined.
            const u32 dk = (u32)player.position(k) - (u32)z.centre(k);
            d.set_v(k, (s32)dk);
            square += dk * dk;
        }
        // Pushes when the square lies more than 360000 below the zone's bounding word. With a word
        // of 1000000, a player 500 from the centre leaves 750000 and is pushed, while one at 900
        // leaves 190000 and is not. The difference is unsigned, so a square above the word wraps
        // to a large value and pushes too.
        if (z.bounding_word() - square > push_margin) {
            call<vector_normalize_scaled>(ctx, d.at, d.at);
            // Only x and z are used and the vertical part is 0, so the push stays level whatever
            // the player's height.
            call<object_push>(ctx, player.at, d.x() * push_speed, 0, d.z() * push_speed, 1u, 1);
        }
        held_sound_start(ctx, p.field_sound(), at(field_sound));
    } else {
        item.set_flags(item.flags() & ~registered_item::shown);
        held_sound_stop(ctx, p.field_sound());
    }
    // Stepped on both paths, so the item also gets an update with its shown bit cleared.
    call<registered_item_update>(ctx, item.at, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xe22c, guardian_signal_update, (guardian_private p) -> void) {
    charge(ctx, 60);
    // While the source answers 0 the target is kept at rest and the timer at zero, so the signal
    // opens on the very first call that gets an answer.
    if (call<object_send_message>(ctx, signal_source, msg_off, 0u) == 0) {
        call<object_send_message>(ctx, signal_target, msg_rest, 0u);
        p.set_signal_timer(0);
        p.set_flags(p.flags() & ~guardian_bits::signal);
        return;
    }
    const u16 t = p.signal_timer();
    // The value before the decrement decides: a timer set to 300 switches on the 301st call after
    // it. At zero the wrapped value is replaced below.
    p.set_signal_timer((u16)(t - 1));
    if (t != 0) return;
    if ((p.flags() & guardian_bits::signal) != 0) {
        call<object_send_message>(ctx, signal_target, msg_rest, 0u);
        // The signal closes for 150 to 299, the remainder adding 0 to 149.
        p.set_flags(p.flags() & ~guardian_bits::signal);
        p.set_signal_timer((u16)(off_period + game_random_next(ctx) % period_spread));
    } else {
        // The active phase is opened with message 0 and closed with message 6; the signal flag,
        // not the message name, tells which phase is running. It is set for 300 to 449.
        call<object_send_message>(ctx, signal_target, msg_off, 0u);
        p.set_flags(p.flags() | guardian_bits::signal);
        p.set_signal_timer((u16)(on_period + game_random_next(ctx) % period_spread));
    }
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xe3bc, marker_fade_animate, (mesh_instance m) -> void) {
    charge(ctx, 30);
    const s16 frame = (s16)(m.colour_frame() + 1);
    // Frames run 0 to 63 and then start over, whatever the fade is doing.
    m.set_colour_frame(frame >= marker_frames ? 0 : frame);
    const u32 word = m.extra_area() != 0 ? guest_read32(ctx, m.extra_area()) : 0;
    // Reads the guardian's flags through the address left by guardian_create. Only the low byte is
    // kept, so marker_on has to stay within it. Without an address the marker counts as off and
    // fades until hidden.
    const u8 f = word != 0 ? (u8)guest_read16(ctx, word) : 0;
    if ((f & guardian_bits::marker_on) != 0) {
        // From 4096 the fade falls by 136 a call and stops at -120 after 31 calls. Rising again
        // takes 31 calls to land on exactly 4096, and the call after that hides the mesh.
        if (m.fade() > 0) m.set_fade((s16)(m.fade() - fade_step));
    } else if (m.fade() < fade_full) {
        m.set_fade((s16)(m.fade() + fade_step));
    } else {
        m.set_flags(m.flags() | mesh_instance_bits::hidden);
    }
}
