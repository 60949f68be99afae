// The zone effect object's creation set-up with the gathering of its zones,
// the update and draw dispatchers, the message handler and the release, one
// body each over an image's layout, and the rows of every image.
#include "game/overlays/multi_buffer_machine/multi_buffer_machine.h"

#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/value_animator.h"
#include "game/records/zone.h"
#include "runtime/core/log.h"

using namespace multi_buffer_machine;

namespace {

// The same bit is used in two places: in the object's flags A while the object exists, and in the
// entity's flags when a message arrives without an object.
constexpr u32 dormant = 0x10;             // flags A and entity flags
constexpr u32 zone_items = 0x10;          // level_ref_collect: items of type 4
constexpr u32 zone_search = 0x100;        // the zone routine's options
// Also the upper limit on the zones used; further ones are logged and ignored.
constexpr u32 collect_capacity = 10;      // entries of the default collect array
constexpr u32 group_hidden = 1;           // particle group flags: stopped
constexpr u32 mesh_hidden = 1;            // mesh instance flags
constexpr u32 light_off = 2;              // light node flags
constexpr u16 animator_running = 1;       // value animator flags
constexpr u32 shared_group = 0;           // object-group bit the arc surface holds

// Holds the search point in guest memory, because zone_around_point is given an address. The 12
// bytes after the first 16 are three 32-bit coordinates.
struct home_frame : guest_record {
    static constexpr u32 record_size = 16 + 12;
    GUEST_ARRAY(s32, point, 16, 3);
    using guest_record::guest_record;
};

game_object this_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }

// Lets the release routines pass pointers that were never filled in; zero is skipped.
void free_word(guest_context& ctx, u32 block) {
    if (block != 0) call<heap_free>(ctx, block);
}

// Gives an emitter's painted vertex its colour back; a saved 0 is the mark
// of another emitter on the same corner, whose colour that one restores.
void emitter_leave(guest_context& ctx, const multi_buffer_machine_emitter& e) {
    // Clearing painted makes a second call do nothing, so a stop followed by a release restores
    // the corner only once.
    if (e.painted() == 0) return;
    if (e.saved() != 0) guest_write16(ctx, e.painted(), e.saved());
    e.set_painted(0);
}

// Starts or stops what the arc surface owns outside its buffer: the particle groups, the painted
// corners, the ribbon mesh and the shared group bit. was_active must be the state before the
// message, so the caller reads it before changing the flag.
void arc_switch(guest_context& ctx, const multi_buffer_machine_block& b, bool start, bool was_active) {
    const multi_buffer_machine_arc_buffer a(ctx, b.arc());
    if (a.at == 0) return;
    for (u32 i = 0; i < a.emitter_count(); ++i) {
        const multi_buffer_machine_emitter e = table_entry<multi_buffer_machine_emitter>(ctx, a.emitters(), i);
        const particle_group g(ctx, e.group());
        if (start) {
            if (g.at != 0) g.set_flags(g.flags() & ~group_hidden);
            // Zero counters send the emitter to a new corner at the next update. A corner still
            // painted, as when a start reaches a running effect, is restored by that same update.
            e.set_active(0), e.set_wait(0);
        } else {
            if (g.at != 0) g.set_flags(g.flags() | group_hidden);
            // The corners must get their colours back here, because the update returns early while
            // the object is dormant and would leave them glowing.
            emitter_leave(ctx, e);
        }
    }
    if (a.mesh() != 0) {
        const mesh_instance m(ctx, a.mesh());
        m.set_flags(start ? m.flags() & ~mesh_hidden : m.flags() | mesh_hidden);
    }
    // The shared bit changes only when the state really changes, so repeating a start or a stop
    // does not touch it again.
    if ((b.class_flags() & multi_buffer_machine_bits::holds_group) != 0 && was_active != start)
        call<group_mask_set>(ctx, shared_group, start ? 1u : 0u);
}

// Switches the light and the zone animators by their flags alone; nothing is freed or rebuilt, so
// a later start carries on with the same objects.
void lit_switch(guest_context& ctx, const multi_buffer_machine_block& b, bool start) {
    const multi_buffer_machine_lit_buffer lit(ctx, b.lit());
    if (lit.at == 0) return;
    if (lit.light() != 0) {
        const draw_node n = point_light(ctx, lit.light()).node();
        n.set_flags(start ? n.flags() & ~light_off : n.flags() | light_off);
    }
    for (u32 i = 0; i < lit.zone_count(); ++i) {
        const value_animator va(ctx, guest_read32(ctx, lit.animators() + 4 * i));
        // A zone can have no animator, in which case its entry is 0.
        if (va.at == 0) continue;
        va.set_flags((u16)(start ? va.flags() | animator_running : va.flags() & ~animator_running));
    }
}

// Frees from the inside out: first what each zone's entries point to, then the light and the
// arrays, and the buffer last, since all the pointers are read from it.
void lit_release(guest_context& ctx, const multi_buffer_machine_lit_buffer& lit) {
    // The index rises while the stored zone count falls. With 3 zones, i runs 0, 1, 2 and the
    // count goes 2, 1, 0, so the loop ends after the last zone and the buffer then says it has
    // none.
    for (u32 i = 0; lit.zone_count() != 0; ++i) {
        charge(ctx, 30);
        lit.set_zone_count((u16)(lit.zone_count() - 1));
        for (u32 s = 0; s < 2; ++s) held_sound_stop(ctx, table_entry<multi_buffer_machine_sound_pair>(ctx, lit.sound_pairs(), i).sound(s));
        const u32 animator = guest_read32(ctx, lit.animators() + 4 * i);
        if (animator != 0) call<value_animator_destroy>(ctx, value_animator(ctx, animator));
        free_word(ctx, guest_read32(ctx, lit.polygon_lists() + 4 * i));
        free_word(ctx, guest_read32(ctx, lit.particle_arrays() + 4 * i));
    }
    // The light is freed through the slot that holds its handle, not through the handle's value.
    if (lit.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, lit.light_slot()), 0u);
    free_word(ctx, lit.sound_pairs());
    free_word(ctx, lit.polygon_lists());
    free_word(ctx, lit.polygon_counts());
    call<heap_free>(ctx, lit.at);
}

// Follows the same pattern as lit_release, with the count falling as the index rises, but each
// zone here has one held sound and there is neither light nor animator.
void zone_release(guest_context& ctx, const multi_buffer_machine_zone_buffer& z) {
    for (u32 i = 0; z.zone_count() != 0; ++i) {
        charge(ctx, 20);
        z.set_zone_count((u16)(z.zone_count() - 1));
        free_word(ctx, guest_read32(ctx, z.polygon_lists() + 4 * i));
        free_word(ctx, guest_read32(ctx, z.particle_arrays() + 4 * i));
        held_sound_stop(ctx, table_entry<held_sound>(ctx, z.sounds(), i));
    }
    // The arrays can go only now, as the loop above reads the per-zone pointers and sounds out of
    // them.
    free_word(ctx, z.polygon_lists());
    free_word(ctx, z.sounds());
    free_word(ctx, z.centres());
    call<heap_free>(ctx, z.at);
}

void arc_release(guest_context& ctx, const multi_buffer_machine_block& b, bool active) {
    const multi_buffer_machine_arc_buffer a(ctx, b.arc());
    // A stopped effect has already cleared the bit in arc_switch, so only an active one clears it
    // here.
    if (active && (b.class_flags() & multi_buffer_machine_bits::holds_group) != 0)
        call<group_mask_set>(ctx, shared_group, 0u);
    if (a.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, a.mesh());
        a.set_mesh(0);
    }
    for (u32 i = 0; i < a.emitter_count(); ++i) {
        const multi_buffer_machine_emitter e = table_entry<multi_buffer_machine_emitter>(ctx, a.emitters(), i);
        if (e.group() != 0) call<particle_group_destroy>(ctx, particle_group(ctx, e.group()));
        // The painted corners belong to the map and not to this object, so they must be restored
        // before the emitter table with their addresses and saved colours is freed.
        emitter_leave(ctx, e);
    }
    held_sound_stop(ctx, a.hum());
    free_word(ctx, a.emitters());
    free_word(ctx, a.polygons());
    call<heap_free>(ctx, a.at);
}

}  // namespace

// Builds a temporary list of zones, allocates the one buffer the variant needs, stores it in the
// private block and runs the matching set-up routine on it, then frees the list. An allocation
// that fails is logged and leaves that part out, without stopping the rest of the routine.
void multi_buffer_machine_init(guest_context& ctx, const multi_buffer_machine_layout& l) {
    charge(ctx, 60);
    const game_object o = this_object(ctx);
    const entity_record entity(ctx, o.entity());
    const multi_buffer_machine_params params(ctx, entity.at + multi_buffer_machine_params::offset_in_entity);
    const multi_buffer_machine_block b(ctx, o.private_block());
    const u32 tag = l.image.address(l.tag);

    // The zones linked to the entity, at most as many as the collect array holds.
    const u32 first = call<heap_alloc_zeroed>(ctx, multi_buffer_machine_zone_link::record_size, tag);
    u32 n = 0;
    if (first == 0) {
        log_printf("zone effect %08x: no memory for its zone list\n", o.at);
    } else {
        u32 found = call<level_ref_collect>(ctx, zone_items, 0u, 0u, 0u);
        if (found > collect_capacity) {
            log_printf("zone effect %08x: %u zones linked, %u used\n", o.at, found, collect_capacity);
            found = collect_capacity;
        }
        multi_buffer_machine_zone_link link(ctx, first);
        // The next link is allocated before it is known to be needed, so a complete list has one
        // empty link at its end. Two zones give three links and n = 2, and it is n that tells the
        // set-up routines where to stop.
        for (u32 i = 0; i < found; ++i) {
            charge(ctx, 12);
            link.set_zone(level_ref_default_array(ctx, i));
            const u32 next = call<heap_alloc_zeroed>(ctx, multi_buffer_machine_zone_link::record_size, tag);
            // Counted before the allocation is tested, because the current link already holds a
            // valid zone even if no further link can be had.
            ++n;
            if (next == 0) {
                log_printf("zone effect %08x: no memory for its zone list, %u zones used\n", o.at, n);
                break;
            }
            link.set_next(next);
            link = multi_buffer_machine_zone_link(ctx, next);
        }
        const multi_buffer_machine_zone_link head(ctx, first);
        // The links come zeroed, so an empty head means that no zone is linked. The zone around
        // the entity's home position is then used instead, and n becomes 1, or stays 0 if that
        // search finds nothing.
        if (head.zone() == 0) {
            guest_frame_of<home_frame> frame(ctx);
            for (u32 i = 0; i < 3; ++i) frame->set_point(i, entity.home(i));
            head.set_zone(call<zone_around_point>(ctx, frame->point_address(0), zone_search));
            n = head.zone() != 0 ? 1 : 0;
        }
    }

    // The block keeps the working copy of the class flags, which the release writes back to the
    // entity's parameters.
    b.set_class_flags(params.class_flags());
    const u32 active = (o.flags_a() & dormant) == 0 ? 1 : 0;
    const u32 variant = entity.variant();
    // Variants 0 to 2 all need at least one zone. A variant above 2 passes through every branch
    // without building anything or logging it.
    if (variant <= 2 && n == 0) {
        log_printf("zone effect %08x: no zone; variant %u builds nothing\n", o.at, variant);
    } else if (variant == 0) {
        const u32 buffer = call<heap_alloc>(ctx, multi_buffer_machine_lit_buffer::record_size, tag);
        if (buffer == 0) {
            log_printf("zone effect %08x: no memory for its buffer\n", o.at);
        } else {
            b.set_lit(buffer);
            // The argument order is not the same for all variants: this routine takes the zone
            // list before the parameters, the other two take the parameters first. The list is
            // freed at the end of this function, so a set-up routine must not keep a pointer to a
            // link.
            call_address(ctx, l.image.address(l.at(lit_zone_init_at)), buffer, n, first, params.at, active);
            // Written after the set-up routine has run, so its own writes cannot replace the
            // value. A lifetime of -1 is kept as it is and others are multiplied by 30, so 4
            // becomes 120. The result is stored in 16 signed bits, which hold products up to 1092
            // * 30 = 32760.
            multi_buffer_machine_lit_buffer(ctx, buffer)
                .set_lifetime(params.lifetime() == -1 ? (s16)-1 : (s16)(params.lifetime() * 30));
        }
    } else if (variant == 1) {
        const u32 buffer = call<heap_alloc>(ctx, multi_buffer_machine_arc_buffer::record_size, tag);
        if (buffer == 0) {
            log_printf("zone effect %08x: no memory for its buffer\n", o.at);
        } else {
            b.set_arc(buffer);
            call_address(ctx, l.image.address(l.at(arc_init_at)), buffer, n, params.at, first, active);
            // The arc set-up leaves the ribbon mesh hidden whatever the state, so an active effect
            // that holds the group shows it here and sets the shared bit. This matches what
            // arc_switch does on a later start.
            if (active && (b.class_flags() & multi_buffer_machine_bits::holds_group) != 0) {
                const multi_buffer_machine_arc_buffer a(ctx, buffer);
                if (a.mesh() != 0) {
                    const mesh_instance m(ctx, a.mesh());
                    m.set_flags(m.flags() & ~mesh_hidden);
                }
                call<group_mask_set>(ctx, shared_group, 1u);
            }
        }
    } else if (variant == 2) {
        const u32 buffer = call<heap_alloc>(ctx, multi_buffer_machine_zone_buffer::record_size, tag);
        if (buffer == 0) {
            log_printf("zone effect %08x: no memory for its buffer\n", o.at);
        } else {
            b.set_zone(buffer);
            call_address(ctx, l.image.address(l.at(zone_init_at)), buffer, n, params.at, first, active);
            // Same conversion as for variant 0: -1 stays, 10 becomes 300.
            multi_buffer_machine_zone_buffer(ctx, buffer)
                .set_lifetime(params.lifetime() == -1 ? (s16)-1 : (s16)(params.lifetime() * 30));
        }
    }

    for (u32 link = first; link != 0;) {
        charge(ctx, 8);
        // The next link is read before the current one is freed. The walk goes by the links and
        // not by n, so the empty last link is freed too.
        const u32 next = multi_buffer_machine_zone_link(ctx, link).next();
        call<heap_free>(ctx, link);
        link = next;
    }
}

// Message 0 starts the effect, 1 stops it and 2 asks whether it is running; any other message
// returns 0. Without an object only the entity's dormant flag is read or changed, and with one the
// object's own flag is used instead.
u32 multi_buffer_machine_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message) {
    charge(ctx, 20);
    if (object == 0) {
        if (message == 0) {
            entity.set_flags(entity.flags() & ~dormant);
            return 1;
        }
        if (message == 1) {
            entity.set_flags(entity.flags() | dormant);
            return 1;
        }
        if (message == 2) return (entity.flags() & dormant) == 0 ? 1 : 0;
        return 0;
    }
    const game_object o(ctx, object);
    const multi_buffer_machine_block b(ctx, o.private_block());
    // Taken before the switch below changes the flag, since arc_switch compares the old state with
    // the new one.
    const bool was_active = (o.flags_a() & dormant) == 0;
    const u32 variant = entity.variant();
    if (message == 0 || message == 1) {
        // An unknown variant refuses both messages and keeps its flag unchanged.
        if (variant > 2) return 0;
        const bool start = message == 0;
        // Variant 2 has no switch routine. For it the dormant flag is enough, because the update
        // then stops calling its zone routine.
        if (variant == 1) arc_switch(ctx, b, start, was_active);
        if (variant == 0) lit_switch(ctx, b, start);
        o.set_flags_a(start ? o.flags_a() & ~dormant : o.flags_a() | dormant);
        return 1;
    }
    if (message == 2) return was_active ? 1 : 0;
    return 0;
}

// Chooses the release by the entity's variant, so the variant must still be the one the object was
// built with. A null buffer pointer means that nothing was built and is skipped.
void multi_buffer_machine_release(guest_context& ctx, const multi_buffer_machine_layout&) {
    charge(ctx, 30);
    const game_object o = this_object(ctx);
    const entity_record entity(ctx, o.entity());
    const multi_buffer_machine_params params(ctx, entity.at + multi_buffer_machine_params::offset_in_entity);
    const multi_buffer_machine_block b(ctx, o.private_block());
    const u32 variant = entity.variant();
    if (variant == 1 && b.arc() != 0) arc_release(ctx, b, (o.flags_a() & dormant) == 0);
    if (variant == 0 && b.lit() != 0) lit_release(ctx, multi_buffer_machine_lit_buffer(ctx, b.lit()));
    if (variant == 2 && b.zone() != 0) zone_release(ctx, multi_buffer_machine_zone_buffer(ctx, b.zone()));
    // Hands the block's copy of the class flags back to the entity's parameters, where the next
    // set-up reads them.
    params.set_class_flags(b.class_flags());
}

// Does nothing while the object is dormant, which freezes the counters of every variant. Variants
// 0 and 2 share one update routine, and its second argument, 0 or 1, tells it which of the two
// buffer kinds it has been given.
void multi_buffer_machine_update(guest_context& ctx, const multi_buffer_machine_layout& l) {
    charge(ctx, 12);
    const game_object o = this_object(ctx);
    if ((o.flags_a() & dormant) != 0) return;
    const multi_buffer_machine_block b(ctx, o.private_block());
    switch (entity_record(ctx, o.entity()).variant()) {
        case 0:
            if (b.lit() != 0) call_address(ctx, l.image.address(l.at(zone_update_at)), b.lit(), 0u);
            break;
        case 1:
            // The routine is called through its address in the image, as the set-up routines are,
            // and takes only the buffer.
            if (b.arc() != 0) call_address(ctx, l.image.address(l.at(arc_update_at)), b.arc());
            break;
        case 2:
            if (b.zone() != 0) call_address(ctx, l.image.address(l.at(zone_update_at)), b.zone(), 1u);
            break;
        default:
            break;
    }
}

// Unlike the update, this has no test for the dormant flag, so the particle routine is still
// called for a stopped effect of variant 0 or 2. Variant 1 needs no call here: its ribbon mesh was
// attached to the main view at set-up and its particles belong to separate particle groups.
void multi_buffer_machine_draw(guest_context& ctx, const multi_buffer_machine_layout& l) {
    charge(ctx, 12);
    const game_object o = this_object(ctx);
    const multi_buffer_machine_block b(ctx, o.private_block());
    const u32 variant = entity_record(ctx, o.entity()).variant();
    if (variant == 0 && b.lit() != 0) call_address(ctx, l.image.address(l.at(particles_draw_at)), b.lit(), 0u);
    if (variant == 2 && b.zone() != 0) call_address(ctx, l.image.address(l.at(particles_draw_at)), b.zone(), 1u);
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_MULTI_BUFFER_MACHINE_ROW_BODIES(ov, first, ...)                                                        \
    GUEST_OVERLAY_FUNCTION(ov, first, multi_buffer_machine_init_##ov, () -> void) {                                \
        multi_buffer_machine_init(ctx, multi_buffer_machine_in_##ov);                                              \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + lit_zone_init_at, multi_buffer_machine_lit_zone_init_##ov,                  \
                           (multi_buffer_machine_lit_buffer buffer, u32 zone_count, u32 zones,                     \
                            multi_buffer_machine_params params, u32 active) -> void) {                             \
        multi_buffer_machine_lit_zone_init(ctx, multi_buffer_machine_in_##ov, buffer, zone_count, zones, params,   \
                                           active);                                                                \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + arc_init_at, multi_buffer_machine_arc_init_##ov,                            \
                           (multi_buffer_machine_arc_buffer buffer, u32 zone_count,                                \
                            multi_buffer_machine_params params, u32 zones, u32 active) -> void) {                  \
        multi_buffer_machine_arc_init(ctx, multi_buffer_machine_in_##ov, buffer, zone_count, params, zones,        \
                                      active);                                                                     \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + zone_init_at, multi_buffer_machine_zone_init_##ov,                          \
                           (multi_buffer_machine_zone_buffer buffer, u32 zone_count,                               \
                            multi_buffer_machine_params params, u32 zones, u32 active) -> void) {                  \
        multi_buffer_machine_zone_init(ctx, multi_buffer_machine_in_##ov, buffer, zone_count, params, zones,       \
                                       active);                                                                    \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, multi_buffer_machine_release_##ov, () -> void) {                \
        multi_buffer_machine_release(ctx, multi_buffer_machine_in_##ov);                                           \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, multi_buffer_machine_message_##ov,                              \
                           (entity_record entity, u32 object, s32 message) -> u32) {                               \
        return multi_buffer_machine_message(ctx, entity, object, message);                                         \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + update_at, multi_buffer_machine_update_##ov, () -> void) {                  \
        multi_buffer_machine_update(ctx, multi_buffer_machine_in_##ov);                                            \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + zone_update_at, multi_buffer_machine_zone_update_##ov,                      \
                           (u32 buffer, u32 mode) -> void) {                                                       \
        multi_buffer_machine_zone_update(ctx, buffer, mode);                                                       \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + arc_update_at, multi_buffer_machine_arc_update_##ov,                        \
                           (multi_buffer_machine_arc_buffer buffer) -> void) {                                     \
        multi_buffer_machine_arc_update(ctx, buffer);                                                              \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + draw_at, multi_buffer_machine_draw_##ov, () -> void) {                      \
        multi_buffer_machine_draw(ctx, multi_buffer_machine_in_##ov);                                              \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, first + particles_draw_at, multi_buffer_machine_particles_draw_##ov,                \
                           (u32 buffer, u32 mode) -> void) {                                                       \
        multi_buffer_machine_particles_draw(ctx, buffer, mode);                                                    \
    }
// Expands the rows once per image, each passing that image's own layout to the shared bodies. The
// offsets added to first use the same names the dispatchers pass to l.at, so a routine added or
// moved has to agree in both places. The message, zone update, arc update and particle draw rows
// pass no layout, since their bodies take none.
QEL_MULTI_BUFFER_MACHINE_IMAGES(QEL_MULTI_BUFFER_MACHINE_ROW_BODIES)
#undef QEL_MULTI_BUFFER_MACHINE_ROW_BODIES
