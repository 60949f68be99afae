// The lamp's routines: set-up with its collision body and fixture polygons,
// the two light-on routines, the flicker step, the health tests, the fixture
// polygons' lit flag, the messages with the colour change, and the release.
#include "game/overlays/lamp/lamp.h"

#include "game/kernel/heap.h"
#include "game/library/clib.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_object.h"
#include "game/records/level_ref.h"
#include "game/records/map_polygon.h"
#include "game/records/value_animator.h"
#include "game/records/zone.h"
#include "runtime/core/log.h"

using namespace lamp;

namespace {

game_object lamp_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
lamp_block block_of(guest_context& ctx, const game_object& o) { return lamp_block(ctx, o.private_block()); }
lamp_entity entity_of(guest_context& ctx, const game_object& o) { return lamp_entity(ctx, o.entity()); }

// The light template on the stack.
struct light_frame : guest_record {
    // The settings start 16 bytes into the frame, and the size covers them to their end.
    static constexpr u32 record_size = 16 + value_animator_template::record_size;
    GUEST_SUBRECORD(value_animator_template, settings, 16);
    using guest_record::guest_record;
};

// The message's colour as three bytes on the stack.
struct colour_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_ARRAY(u8, colour, 16, 3);
    using guest_record::guest_record;
};

void body_build(const game_object& o, const lamp_block& p) {
    // The body points to one primitive, which points to the shape and to the object's placement,
    // so the collision follows the placement by address. All three belong to the lamp's block;
    // lamp_release detaches the body and frees none of them.
    const collision_body body = p.body();
    body.set_prims(p.prim().at);
    body.set_prim_count(1);
    body.set_summary((u16)body_summary);
    const collision_prim prim = p.prim();
    prim.set_own_shape(p.shape().at, o.placement().at, (u16)prim_flags);
    const lamp_shape shape = p.shape();
    shape.set_kind(shape_kind);
    shape.set_shape(shape_kind_value);
    for (u32 i = 0; i < 3; ++i) shape.set_offset(i, 0), shape.set_spare(i, 0);
    shape.set_size(shape_size);
    shape.set_tail(0);
    // The body is attached last, once everything it points to has been filled in.
    o.set_collision_body(p.body().at);
}

// The fixture polygons: those wholly inside the zone the entity's level
// reference names; the list is shrunk to the number found.
void fixture_gather(guest_context& ctx, const lamp_layout& l, const game_object& o, const lamp_block& p) {
    const lamp_entity e = entity_of(ctx, o);
    const u32 item = call<level_ref_resolve>(ctx, level_ref(ctx, e.at));
    // A lamp whose reference does not resolve to a zone of the right type keeps no polygons. The
    // early returns leave the count and list as the block held them; the users below test one or
    // the other against 0.
    if (item == 0 || (e.ref_type() & ref_type_mask) != fixture_zone_type) return;
    const u32 tag = l.image.address(l.heap_tag);
    // The search needs room for its full capacity of ten 4-byte addresses, although most of it may
    // turn out to be spare.
    const u32 buffer = call<heap_alloc>(ctx, gather_capacity * 4, tag);
    if (buffer == 0) {
        log_printf("lamp: no memory for the fixture polygons; the lamp keeps none\n");
        return;
    }
    // Only the low 16 bits of the result are the count.
    u32 n = call<world_geometry_collect>(ctx, gather_options, short_vector(ctx, 0), (u32)zone(ctx, item).id(), 0u,
                                         gather_mask, buffer, gather_capacity, 0u, 0u) &
            0xffff;
    // The search writes at most its capacity; a larger count is not trusted.
    if (n > gather_capacity) n = gather_capacity;
    // A full buffer already has the exact size, so it becomes the list itself and passes to the
    // block without a copy.
    if (n == gather_capacity) {
        p.set_polygon_count(n);
        p.set_polygons(buffer);
        return;
    }
    // A partly filled buffer is exchanged for an exact one: three polygons take 12 bytes instead
    // of 40. The block owns the list from here until lamp_release frees it.
    const u32 list = call<heap_alloc>(ctx, n * 4, tag);
    if (list == 0) {
        log_printf("lamp: no memory for the fixture polygon list; the lamp keeps none\n");
        // The search buffer has no owner yet, so it is freed on this path too.
        call<heap_free>(ctx, buffer);
        return;
    }
    call<mem_copy>(ctx, list, buffer, n * 4);
    p.set_polygon_count(n);
    p.set_polygons(list);
    call<heap_free>(ctx, buffer);
}

void polygons_flag(guest_context& ctx, u32 count, u32 polygons, bool set) {
    // The list holds addresses of map polygons, so the flag changes in the world's own records.
    // Going by the callers, the bit is set while the lamp is dark and cleared while it shines, the
    // reverse of what its name suggests. A count of 0 touches nothing.
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 8);
        const map_polygon poly(ctx, guest_read32(ctx, polygons + 4 * i));
        poly.set_flags(set ? poly.flags() | lamp_bits::polygon_lit : poly.flags() & ~lamp_bits::polygon_lit);
    }
}

// Light on: the old light goes, a new one is made in front of the lamp.
void light_replace(guest_context& ctx, const game_object& o, const lamp_block& p) {
    // The old light is destroyed and its field cleared first, so the early return below cannot
    // leave the address of a dead light in the block.
    if (p.light() != 0) {
        call<value_animator_destroy>(ctx, value_animator(ctx, p.light()));
        p.set_light(0);
    }
    const lamp_entity e = entity_of(ctx, o);
    // The option that leaves out the collision body also leaves out the light.
    if (e.options() & lamp_bits::no_body) return;
    guest_frame_of<light_frame> frame(ctx);
    const value_animator_template t = frame->settings();
    t.set_flags(0);
    t.set_radius(e.reach());
    t.set_flicker_range(0);
    t.set_seeded(0);
    t.set_amplitude(0);
    t.set_phase_step(0);
    // The light takes half of each colour byte, so 255 becomes 127. The entity keeps the full
    // value, and lamp_colour_set halves it in the same way.
    for (u32 i = 0; i < 3; ++i) t.set_colour(i, (u8)(e.colour(i) >> 1));
    t.set_lifetime(0);
    t.set_vertex_limit(light_vertex_limit);
    const u32 light = call<value_animator_create>(ctx, t, 0u);
    // The result is stored even when it is 0, which is how the other routines recognise a lamp
    // without a light.
    p.set_light(light);
    if (light == 0) {
        log_printf("lamp: no light record; the lamp gives no light\n");
        return;
    }
    // In front of the lamp along its local z: the rotation's third column.
    const s32 d = e.light_distance();
    const value_animator v(ctx, light);
    // Rotation entries have 4096 as 1, hence the shift by 12: with a distance of 200, an entry of
    // 4096 moves the centre by 200 and one of -2048 by -100.
    for (u32 i = 0; i < 3; ++i) v.set_own_centre(i, o.position(i) + ((o.rotation(3 * i + 2) * d) >> 12));
}

}  // namespace

void lamp_create(guest_context& ctx, const lamp_layout& l) {
    const game_object o = lamp_object(ctx);
    const lamp_block p = block_of(ctx, o);
    const lamp_entity e = entity_of(ctx, o);
    // The starting health comes from the entity; the flicker step and the broken test later
    // compare it with the entity's threshold.
    o.set_health((s16)e.health());
    // The light field must be 0 before any script routine runs, because light_replace destroys
    // whatever non-zero address it finds there.
    p.set_light(0);
    if ((e.options() & lamp_bits::no_body) == 0)
        body_build(o, p);
    else
        o.set_flags_c(o.flags_c() | flags_c_without_body);
    // The lit bit picks the script once, at set-up. Later behaviour is up to that script, and the
    // light itself is made by the light-on routines, not here.
    const u32 script = (o.flags_a() & lamp_bits::lit) ? l.lit_script : l.dark_script;
    call<actor_script_start>(ctx, o.at, l.image.address(script));
    fixture_gather(ctx, l, o, p);
}

void lamp_release(guest_context& ctx, const lamp_layout& l) {
    const game_object o = lamp_object(ctx);
    const lamp_block p = block_of(ctx, o);
    // The object lets go of the body first, as the body lies in the lamp's own block.
    o.set_collision_body(0);
    if (p.light() != 0) {
        call<value_animator_destroy>(ctx, value_animator(ctx, p.light()));
        p.set_light(0);
    }
    if (p.polygons() != 0) {
        // The polygons outlive the lamp, so they are put back to the dark state while the list can
        // still be read; only the list is freed, not the polygons.
        lamp_polygons_flag_set(ctx, l, p.polygon_count(), p.polygons());
        call<heap_free>(ctx, p.polygons());
    }
}

void lamp_overlap_step(guest_context& ctx, const lamp_layout&) {
    const game_object o = lamp_object(ctx);
    // Without a body there is nothing to push apart, so the overlap test is skipped under the same
    // option that lamp_create checks.
    if ((entity_of(ctx, o).options() & lamp_bits::no_body) == 0) call<object_resolve_overlap>(ctx);
}

u32 lamp_light_on(guest_context& ctx, const lamp_layout& l) {
    const game_object o = lamp_object(ctx);
    const lamp_block p = block_of(ctx, o);
    light_replace(ctx, o, p);
    // The fixture is switched to its shining state even when light_replace made no light, so the
    // two do not depend on each other.
    if (p.polygon_count() != 0) lamp_polygons_flag_clear(ctx, l, p.polygon_count(), p.polygons());
    return 0;
}

u32 lamp_light_on_flicker(guest_context& ctx, const lamp_layout&) {
    const game_object o = lamp_object(ctx);
    const lamp_block p = block_of(ctx, o);
    light_replace(ctx, o, p);
    // A countdown of 0 makes the next flicker step toggle at once. That step also updates the
    // fixture polygons, so they are not touched here, and the phase bit keeps its earlier value.
    p.set_flicker_countdown(0);
    return 0;
}

u32 lamp_flicker_step(guest_context& ctx, const lamp_layout& l) {
    const game_object o = lamp_object(ctx);
    const lamp_block p = block_of(ctx, o);
    // The test reads the countdown before it is lowered. On a toggle the decrement wraps 0 to
    // 0xffff, but the random value below replaces it in the same step.
    const bool toggled = p.flicker_countdown() == 0;
    p.set_flicker_countdown((u16)(p.flicker_countdown() - 1));
    if (toggled) {
        const u32 r = game_random_next(ctx);
        p.set_flicker_flags((u16)(p.flicker_flags() ^ lamp_bits::dark_phase));
        // A phase lasts one step more than the number drawn, so 1 to 8 steps: a draw of 3 counts
        // down over three steps and the fourth toggles.
        p.set_flicker_countdown((u16)(r & 7));
    }
    // The phase is read after the toggle, so the light and the polygons change in the same step.
    const bool dark = (p.flicker_flags() & lamp_bits::dark_phase) != 0;
    // Without a light there is nothing to switch; the fixture still follows.
    if (p.light() != 0) {
        const value_animator v(ctx, p.light());
        // Flickering only switches the active bit; the light record stays allocated through the
        // dark phases.
        v.set_flags(dark ? (u16)(v.flags() & ~value_animator_bits::active) : (u16)(v.flags() | value_animator_bits::active));
    }
    // The polygons are rewritten on every step, not just on a toggle, so they keep agreeing with
    // the phase.
    if (p.polygon_count() != 0) {
        if (dark)
            lamp_polygons_flag_set(ctx, l, p.polygon_count(), p.polygons());
        else
            lamp_polygons_flag_clear(ctx, l, p.polygon_count(), p.polygons());
    }
    // The sound plays only on the change from dark to light. The second random number is drawn
    // only then, so moving this call would change the sequence other users of the generator see. A
    // draw of 7 gives 289 + 1 = 290.
    if (toggled && !dark) {
        const u32 r = game_random_next(ctx);
        call<sound_play>(ctx, relight_sound + r % relight_sound_count, 0u, o.position_address(), 0u, 0);
    }
    // The result is 1 while the lamp is intact, the opposite sense to lamp_is_broken. Health equal
    // to the threshold already counts as broken in both.
    return o.health() > entity_of(ctx, o).break_threshold() ? 1 : 0;
}

u32 lamp_is_broken(guest_context& ctx, const lamp_layout&) {
    const game_object o = lamp_object(ctx);
    return entity_of(ctx, o).break_threshold() >= o.health() ? 1 : 0;
}

void lamp_polygons_flag_clear(guest_context& ctx, const lamp_layout&, u32 count, u32 polygons) {
    polygons_flag(ctx, count, polygons, false);
}

void lamp_polygons_flag_set(guest_context& ctx, const lamp_layout&, u32 count, u32 polygons) {
    polygons_flag(ctx, count, polygons, true);
}

u32 lamp_message(guest_context& ctx, const lamp_layout& l, const entity_record& entity, u32 object, s32 message,
                 u32 argument) {
    // A lamp with a live object keeps its state in the object's flags; without one, the message
    // reads and changes the entity's flags instead.
    const u32 flags_at = object != 0 ? game_object(ctx, object).flags_a_address() : entity.flags_address();
    const u32 flags = guest_read32(ctx, flags_at);
    const auto switch_to = [&](bool lit) -> u32 {
        // A lamp already in the wanted state is left alone and answers 0, so the sender can tell
        // whether anything changed. After this test the exclusive-or can only move the bit to the
        // wanted state.
        if (((flags & lamp_bits::lit) != 0) == lit) return 0;
        guest_write32(ctx, flags_at, flags ^ lamp_bits::lit);
        // The extra flag marks a change on a live object only; an entity without an object has
        // nowhere to carry it.
        if (object != 0) {
            const game_object o(ctx, object);
            o.set_flags_e(o.flags_e() | message_flags_e);
        }
        return 1;
    };
    switch (message) {
        case 0:
            return switch_to(false);
        case 1:
            return switch_to(true);
        case 2:
            // The answer is the bit itself, not 1, so it should be tested against 0.
            return flags & lamp_bits::lit;
        case 3: {
            guest_frame_of<colour_frame> frame(ctx);
            // The colour is packed with its first component in the low byte: 0x302010 gives 0x10,
            // 0x20, 0x30. The top byte is ignored.
            for (u32 i = 0; i < 3; ++i) frame->set_colour(i, (u8)(argument >> (8 * i)));
            // lamp_colour_set reads the colour through a guest address, so the bytes are laid out
            // in a guest frame that must live until the call returns.
            lamp_colour_set(ctx, l, object, entity, frame->colour_address(0));
            return 1;
        }
        default:
            return 0;
    }
}

void lamp_colour_set(guest_context& ctx, const lamp_layout&, u32 object, const entity_record& entity, u32 colour) {
    const lamp_entity e(ctx, entity.at);
    // The entity is updated first and at full strength, so a light made later by light_replace
    // takes the new colour even if there is no object or light now.
    for (u32 i = 0; i < 3; ++i) e.set_colour(i, guest_read8(ctx, colour + i));
    if (object == 0) return;
    const u32 light = lamp_block(ctx, game_object(ctx, object).private_block()).light();
    if (light == 0) return;
    const value_animator v(ctx, light);
    // A light that already exists is recoloured in place with the same halving as at its creation,
    // so 200 becomes 100 and the brightness does not jump at the next relight.
    for (u32 i = 0; i < 3; ++i) v.set_colour(i, (u8)(guest_read8(ctx, colour + i) >> 1));
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_LAMP_ROW_BODIES(ov, ...)                                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.create, lamp_create_##ov, () -> void) { lamp_create(ctx, lamp_in_##ov); } \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(release_at), lamp_release_##ov, () -> void) {                          \
        lamp_release(ctx, lamp_in_##ov);                                                                              \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(glow_draw_at), lamp_glow_draw_##ov, () -> void) {                      \
        lamp_glow_draw(ctx, lamp_in_##ov);                                                                            \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(overlap_step_at), lamp_overlap_step_##ov, () -> void) {                \
        lamp_overlap_step(ctx, lamp_in_##ov);                                                                         \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(light_on_at), lamp_light_on_##ov, () -> u32) {                         \
        return lamp_light_on(ctx, lamp_in_##ov);                                                                      \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(is_broken_at), lamp_is_broken_##ov, () -> u32) {                       \
        return lamp_is_broken(ctx, lamp_in_##ov);                                                                     \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(light_on_flicker_at), lamp_light_on_flicker_##ov, () -> u32) {         \
        return lamp_light_on_flicker(ctx, lamp_in_##ov);                                                              \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(flicker_step_at), lamp_flicker_step_##ov, () -> u32) {                 \
        return lamp_flicker_step(ctx, lamp_in_##ov);                                                                  \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(polygons_flag_clear_at), lamp_polygons_flag_clear_##ov,                \
                           (u32 count, u32 polygons) -> void) {                                                       \
        lamp_polygons_flag_clear(ctx, lamp_in_##ov, count, polygons);                                                 \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(polygons_flag_set_at), lamp_polygons_flag_set_##ov,                    \
                           (u32 count, u32 polygons) -> void) {                                                       \
        lamp_polygons_flag_set(ctx, lamp_in_##ov, count, polygons);                                                   \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(message_at), lamp_message_##ov,                                        \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {                    \
        return lamp_message(ctx, lamp_in_##ov, entity, object, message, argument);                                    \
    }                                                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, lamp_in_##ov.at(colour_set_at), lamp_colour_set_##ov,                                  \
                           (u32 object, entity_record entity, u32 colour) -> void) {                                  \
        lamp_colour_set(ctx, lamp_in_##ov, object, entity, colour);                                                   \
    }
// Each image gets its own set of entry points, which do nothing but pass that image's layout to
// the shared bodies. The shifts listed beside the image names are swallowed by the macro's
// variable arguments, as the layouts are already built in the header.
QEL_LAMP_IMAGES(QEL_LAMP_ROW_BODIES)
#undef QEL_LAMP_ROW_BODIES
