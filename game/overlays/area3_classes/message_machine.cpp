// The message machine's set-up, release, per-frame update and message
// handler, one body each over an image's layout.
#include "game/overlays/area3_classes/message_machine.h"

#include "game/kernel/heap.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/machine_element.h"
#include "game/records/map_polygon.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "game/records/spark_particle.h"
#include "game/records/stream_source.h"
#include "game/records/zone.h"
#include "runtime/core/log.h"

using namespace message_machine;

namespace {

// The list sits in guest memory because the geometry service is handed its address. It starts 16
// bytes in, so with a capacity of 2 the frame takes 24 bytes.
struct collect_frame : guest_record {
    static constexpr u32 record_size = 16 + 4 * polygon_list_capacity;
    GUEST_ARRAY(u32, polygons, 16, polygon_list_capacity);
    using guest_record::guest_record;
};

message_machine_block block_of(guest_context& ctx, const game_object& o) {
    return message_machine_block(ctx, o.private_block());
}

// The elements the block holds: none when its array is missing (a failed
// allocation) or its count is not positive.
u32 element_count(const message_machine_block& b) {
    // The sign is tested before the cast: release leaves a count of -1, which as a u32 would read
    // as 4294967295 elements.
    return b.elements() != 0 && b.count() > 0 ? (u32)b.count() : 0;
}

// Does no range check: j must be below element_count, which also covers a missing array.
machine_element element(guest_context& ctx, const message_machine_block& b, u32 j) {
    return machine_element(ctx, b.elements() + machine_element::record_size * j);
}

// Writes the 3 by 3 part and leaves the translation as it was. i % 4 is 0 at 0, 4 and 8, the
// diagonal, and 4096 stands for 1.0.
void set_identity(const gte_matrix& m) {
    for (u32 i = 0; i < 9; ++i) m.set_m(i, i % 4 == 0 ? 4096 : 0);
}

// Switches every element's group and source: held and unflagged while off.
void switch_elements(guest_context& ctx, const message_machine_block& b, bool on) {
    for (u32 j = 0; j < element_count(b); ++j) {
        charge(ctx, 8);
        const machine_element e = element(ctx, b, j);
        // The two flags run opposite ways: on clears hidden in the group and sets machine_on in
        // the source, off does the reverse.
        if (e.group() != 0) {
            const particle_group g(ctx, e.group());
            g.set_flags(on ? g.flags() & ~particle_group_bits::hidden : g.flags() | particle_group_bits::hidden);
        }
        if (e.source() != 0) {
            const stream_source s(ctx, e.source());
            s.set_flags(on ? (u16)(s.flags() | stream_source_bits::machine_on)
                           : (u16)(s.flags() & ~stream_source_bits::machine_on));
        }
    }
}

// The polygons of zone 57 with the required flags, into the frame's list;
// answers the low half of the service's count.
u32 collect_polygons(guest_context& ctx, const collect_frame& f, u32 required) {
    // The capacity goes along with the list, which has room for two entries. The caller compares
    // the answer with that capacity before it reads an entry.
    const u32 c = call<world_geometry_collect>(ctx, gather_options, short_vector(ctx, 0), zone_id, 0u, required,
                                               f.polygons_address(0), polygon_list_capacity, 0u, 0u);
    return c & 0xffff;
}

// Changes the one mark bit and keeps the polygon's other flags.
void mark_polygon(guest_context& ctx, u32 polygon, bool on) {
    const map_polygon p(ctx, polygon);
    p.set_flags(on ? p.flags() | polygon_mark : p.flags() & ~polygon_mark);
}

// The update's direction: on the guest stack, as the normalising routine
// reads and writes it there.
struct direction_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, direction, 16);
    using guest_record::guest_record;
};

// Steps the shared generator and answers the new seed.
u32 game_random_next_seed(guest_context& ctx) {
    // The step's own answer is dropped. The seed is read afterwards so that the caller can pick
    // its bits.
    game_random_next(ctx);
    return game_random_seed(ctx);
}

log_note no_source_note;  // logged once a run
// Without it the update would log the missing zone on every frame it runs switched on.
log_note no_zone_note;    // logged once a run
}  // namespace

// Builds the element array from the entity's kind, then runs the message handler on itself so that
// groups, sources and polygons start out matching the object's off flag. If the array cannot be
// allocated the count stays set, but element_count answers 0 and the later loops do nothing.
void message_machine_setup(guest_context& ctx, const message_machine_layout& l) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const entity_record entity(ctx, o.entity());
    const message_machine_block b = block_of(ctx, o);
    // Copied to locals so that the lone-stream case can replace the first value without changing
    // the image's data.
    s16 values[3];
    for (u32 i = 0; i < 3; ++i) values[i] = (s16)guest_read16(ctx, l.image.address(l.stream_values) + 2 * i);
    const s16 kind = (s16)entity.state_a_low();
    // Kind 0 gives three streams, kind 1 a single one that asks with the value 2, and any other
    // kind none.
    const s16 n = kind == kind_three ? 3 : kind == kind_one ? 1 : 0;
    if (kind == kind_one) values[0] = lone_stream_value;
    b.set_count(n);
    b.set_elements(call<heap_alloc>(ctx, (u32)(machine_element::record_size * n), l.image.address(l.heap_tag)));
    if (b.elements() == 0 && n > 0) log_printf("message machine: no memory for %d streams; it runs without them\n", n);
    const u32 floor = call<floor_under_point_find>(ctx, o.at, 0u);
    // With no floor under the object the word keeps its earlier value.
    if (floor != 0)
        guest_write16(ctx, l.image.address(l.floor_word), (u16)collision_result(ctx, floor).point(1));
    for (u32 j = 0; j < element_count(b); ++j) {
        charge(ctx, 20);
        const machine_element e = element(ctx, b, j);
        // The answer is used as the address of a stream source, 0 meaning none. The value is
        // sign-extended on the way, so -1 would go out as 0xffffffff.
        const u32 r = call<object_send_message>(ctx, source_object, source_message, (u32)(s32)values[j]);
        e.set_source(r);
        // The update writes just the translation of this matrix, so the rotation set here lasts.
        set_identity(e.placement());
        if (r == 0) {
            // No source for this stream: it gets no point and no group.
            if (no_source_note.first()) log_printf("message machine: object %d answered no stream source\n", source_object);
            // The update, the switch and release test these words for 0, so they must be written
            // even when there is nothing to store.
            e.set_point(0);
            e.set_group(0);
            continue;
        }
        const stream_source s(ctx, r);
        // Points are 8 bytes apart, so index 3 lies 24 bytes into the list. The address is fixed
        // here; the update reads the coordinates through it each frame, along with the record just
        // ahead of it.
        e.set_point(s.points() + (u32)(8 * (s32)s.point_index()));
        e.set_group(call<particle_group_create>(ctx, particle_template(ctx, l.image.address(l.particle_template)),
                                                e.placement().at, 0u));
    }
    // Must follow the loop, since the switch walks the finished elements. The handler does not
    // read the entity when it is given an object, so an empty record will do.
    message_machine_message(ctx, entity_record(ctx, 0), o.at, o.flags_a() & flags_a_off ? message_off : message_on);
}

void message_machine_release(guest_context& ctx) {
    charge(ctx, 12);
    const message_machine_block b = block_of(ctx, game_object(ctx, current_object(ctx)));
    // A count already below 0 is a block released before: the game's loop
    // would run 65535 times and free the array twice.
    if (b.elements() == 0 || b.count() < 0) return;
    for (u32 j = 0;; ++j) {
        charge(ctx, 8);
        // The count falls while j climbs: from 3 the loop visits elements 0, 1 and 2, then reaches
        // -1 and stops. A count of 0 destroys nothing, but the array is still freed.
        b.set_count((s16)(b.count() - 1));
        if (b.count() == -1) break;
        const u32 group = element(ctx, b, j).group();
        if (group != 0) call<particle_group_destroy>(ctx, particle_group(ctx, group));
    }
    // The array's address stays in the block. The count of -1 is what keeps a second release and
    // the element loops away from it.
    call<heap_free>(ctx, b.elements());
}

// Moves the elements first, whether the machine is on or off, and goes on to the hits and the
// sound only while it is on.
void message_machine_update(guest_context& ctx) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const message_machine_block b = block_of(ctx, o);
    for (u32 j = 0; j < element_count(b); ++j) {
        charge(ctx, 30);
        const machine_element e = element(ctx, b, j);
        if (e.point() == 0) continue;  // a stream without a source
        // The direction of travel is the point minus the record just ahead of it in memory.
        const short_vector q(ctx, e.point()), previous(ctx, e.point() - short_vector::record_size);
        const gte_matrix m = e.placement();
        for (u32 i = 0; i < 3; ++i) m.set_t(i, q.v(i));
        guest_frame_of<direction_frame> frame(ctx);
        const short_vector d = frame->direction();
        for (u32 i = 0; i < 3; ++i) d.set_v(i, (s16)(q.v(i) - previous.v(i)));
        // Input and output are the same vector, so the raw difference is replaced by the unit
        // direction.
        call<vector_normalize_short>(ctx, d, d);
        // Tested after the placement is written, so an element without a group still follows its
        // point.
        if (e.group() == 0) continue;
        const spark_params params(ctx, particle_group(ctx, e.group()).params());
        for (u32 i = 0; i < 3; ++i) params.set_velocity(i, (s16)(d.v(i) >> direction_shift));
    }
    // Off ends the update here, so the shared random generator is not stepped either.
    if (o.flags_a() & flags_a_off) return;
    const u32 z = call<zone_find_by_id>(ctx, zone_id, zone_group, 0u);
    if (z == 0) {
        if (no_zone_note.first()) log_printf("message machine: zone %u is missing; no hits\n", zone_id);
    } else {
        const u32 sentinel = object_list(ctx).at;
        // The list is a ring closed by its own head, and a zero link ends the walk too. The next
        // link is read after the hit is posted, so the object must still be linked then.
        for (u32 at = object_list(ctx).next(); at != sentinel && at != 0; at = game_object(ctx, at).next()) {
            charge(ctx, 12);
            const game_object x(ctx, at);
            if (!(class_descriptor(ctx, x.class_desc()).component_mask() & component::motion)) continue;
            if (call<zone_contains_point>(ctx, x.position_address(0), zone(ctx, z)) != 1) continue;
            // These fields are written again for each object hit, so a change made to them while
            // one hit is handled does not carry over to the next. The impact point is the
            // machine's own position, not the victim's.
            const damage_message hit = hit_damage_message(ctx);
            hit.set_flags(0);
            hit.set_damage_class(0);
            for (u32 i = 0; i < 3; ++i) hit.set_impact(i, (s16)o.position(i));
            hit.set_info(hit_weapon);
            hit.set_damage(hit_damage);
            call<object_post_hit>(ctx, o.at, x, hit);
        }
    }
    // Tests bits 16 to 20 of the new seed: 0x00210000 gives 0x21, masked to 1, and the sound
    // plays. The roll is made even when the zone is missing.
    if (((game_random_next_seed(ctx) >> 16) & sound_roll_mask) == sound_roll_hit)
        call<sound_play>(ctx, sound, 0u, o.position_address(0), 0u, 0);
}

// With no object, just the entity's off flag is changed. With one, the elements, the object's flag
// and the zone's polygons are switched and the entity is left alone. The answer is 0 on every
// path.
u32 message_machine_message(guest_context& ctx, const entity_record& entity, u32 object, u32 message) {
    charge(ctx, 20);
    if (object == 0) {
        if (message == message_on) entity.set_flags(entity.flags() & ~entity_off);
        if (message == message_off) entity.set_flags(entity.flags() | entity_off);
        return 0;
    }
    // Past this test a message that is not on must be off, which the choices below rely on.
    if (message != message_on && message != message_off) return 0;
    const game_object o(ctx, object);
    const bool on = message == message_on;
    switch_elements(ctx, block_of(ctx, o), on);
    // The update reads this bit to decide whether to hit and play.
    o.set_flags_a(on ? o.flags_a() & ~flags_a_off : o.flags_a() | flags_a_off);
    guest_frame_of<collect_frame> frame(ctx);
    // Nothing is marked unless exactly two polygons answer. The off search also requires the mark
    // bit itself, 0x808400 being 0x800400 with 0x8000 added, so it finds polygons that are still
    // marked.
    if (collect_polygons(ctx, frame.slots, on ? on_polygon_flags : off_polygon_flags) == polygon_list_capacity) {
        mark_polygon(ctx, frame->polygons(0), on);
        // Switching on marks the first polygon found; switching off clears both.
        if (!on) mark_polygon(ctx, frame->polygons(1), on);
    }
    return 0;
}

// ---- Rows ------------------------------------------------------------------------

#define QEL_MESSAGE_MACHINE_ROW_BODIES(ov, ...)                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, message_machine_in_##ov.setup, message_machine_setup_##ov, () -> void) {          \
        message_machine_setup(ctx, message_machine_in_##ov);                                                     \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, message_machine_in_##ov.at(release_at), message_machine_release_##ov, () -> void) { \
        message_machine_release(ctx);                                                                            \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, message_machine_in_##ov.at(update_at), message_machine_update_##ov, () -> void) { \
        message_machine_update(ctx);                                                                             \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, message_machine_in_##ov.at(message_at), message_machine_message_##ov,             \
                           (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {               \
        (void)argument;                                                                                          \
        return message_machine_message(ctx, entity, object, message);                                           \
    }
// Only the set-up is given the image's layout. The other bodies work from the current object or
// from their arguments.
QEL_MESSAGE_MACHINE_IMAGES(QEL_MESSAGE_MACHINE_ROW_BODIES)
#undef QEL_MESSAGE_MACHINE_ROW_BODIES
