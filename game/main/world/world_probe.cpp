// Keeping a moving object out of walls: one short segment per probe point of
// the object's class, and the centring between walls that face each other.
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/mount_record.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 flags_c_touched_wall = 0x20000;
constexpr u32 hero_include = 0x8000, other_include = 0x4000;
constexpr u32 hero_state_passes_bars = 0x4000000, hero_exclude = 0x8000000;
constexpr s32 facing_walls = -11862016;  // horizontal normals more than about 135 degrees apart
constexpr u16 squeeze_event = 5;
constexpr u16 squeezed_types[] = {13, 94, 136, 80};

// object_world_probe's frame: the segment's ends, the point, the two results.
struct probe_frame : guest_record {
    static constexpr u32 record_size = 16 + 3 * 8 + 2 * 48;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(short_vector, point, 32);
    GUEST_SUBRECORD(collision_result, hit, 40);
    GUEST_SUBRECORD(collision_result, beyond, 88);
    using guest_record::guest_record;
};

// The flags word that marks the wall of a hit: the polygon's, or that of the
// part of the object hit.
u32 wall_flags_address(guest_context& ctx, const collision_result& r) {
    if (r.polygon() != no_polygon) return map_polygon(ctx, r.polygon()).flags_address();
    const collision_body body(ctx, game_object(ctx, r.object()).collision_body());
    return collision_prim(ctx, body.prims() + collision_prim::record_size * r.part()).surface_flags_address();
}

void post_squeeze(guest_context& ctx, u32 object, const collision_result& wall, u32 target) {
    if (target == 0) return;
    const u16 type = entity_record(ctx, game_object(ctx, target).entity()).type();
    bool squeezed = false;
    for (u16 t : squeezed_types) squeezed |= t == type;
    if (!squeezed) return;
    const object_event e = event_scratch(ctx);
    e.set_type(squeeze_event);
    e.set_source(object);
    e.set_second_xy(guest_read32(ctx, wall.normal_address(0)));
    e.set_second_z((u16)wall.normal(2));
    call<object_event_post>(ctx, e, target);
}
}  // namespace

// Casts a segment from the reference point (at the probe point's height) to
// each probe point moved by the correction so far; every wall hit pushes the
// correction out of it, tested again without that wall. The walls hit go to
// the contact area for contact_pairs_process.
GUEST_FUNCTION(0x8006a940, object_world_probe, (u32 object, u32 correction, u32 flags_out) -> u32) {
    charge(ctx, 40);
    const game_object o(ctx, object);
    const short_vector c(ctx, correction);
    o.set_flags_c(o.flags_c() & ~flags_c_touched_wall);
    c.set_x(0), c.set_y(0), c.set_z(0);
    guest_write32(ctx, flags_out, 0);
    wall_contact_count.set(ctx, 0);
    guest_frame_of<probe_frame> f(ctx);
    const collision_result hit = f->hit(), beyond = f->beyond();
    for (u32 i = 0; i < collision_result::record_size; i += 4) guest_write32(ctx, hit.at + i, 0);

    u32 include = other_include, exclude = 0;
    if (object == hero_object(ctx)) {
        include = hero_include;
        if (character_record(ctx, o.character()).state() & hero_state_passes_bars) exclude = hero_exclude;
    }
    const motion_record motion(ctx, o.motion());
    s16 rx = motion.whole_position(0), rz = motion.whole_position(2);  // the height is each point's own
    if (o.mount() != 0) {
        const u32 carrier = mount_record(ctx, o.mount()).carrier();
        if (carrier != 0 && game_object(ctx, carrier).motion() != 0) {
            const game_object k(ctx, carrier);
            const motion_record km(ctx, k.motion());
            rx = (s16)(rx + (s16)k.position_x() - km.whole_position(0));
            rz = (s16)(rz + (s16)k.position_z() - km.whole_position(2));
        }
    }

    const class_descriptor cd(ctx, o.class_desc());
    const u32 per_variant = cd.probe_points_per_variant();
    const u32 first = entity_record(ctx, o.entity()).variant() * per_variant;
    const short_vector s = f->start(), e = f->end(), p = f->point();
    u32 result = 0;
    for (u32 k = 0; k < per_variant; ++k) {
        charge(ctx, 40);
        const probe_point pp(ctx, cd.probe() + probe_point::record_size * (first + k));
        u32 transform = o.placement().at;
        if (pp.bone() != 0) {
            const skeleton_record sk(ctx, model_instance(ctx, o.model_instance()).skeleton());
            transform = bone_record(ctx, sk.bones() + bone_record::record_size * (u32)pp.bone()).world().at;
        }
        const gte_matrix t(ctx, transform);
        call<matrix_apply_short>(ctx, t, pp.at, p);
        for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)(p.v(i) + (s16)t.t(i)));
        s.set_x(rx), s.set_y(p.y()), s.set_z(rz);
        // The point moved by the correction so far; what the walls add is
        // measured from it (from the unmoved point the earlier corrections
        // would count twice).
        for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)(p.v(i) + c.v(i))), e.set_v(i, p.v(i));
        if (call<world_query>(ctx, s, e, include, exclude, 1u, object, hit) == 0) continue;

        const u32 n = wall_contact_count(ctx);
        if (n < ground_contacts_max) {
            call<mem_copy>(ctx, ground_contacts.address_of(n), hit.at, (u32)collision_result::record_size);
            wall_contact_count.set(ctx, n + 1);
        } else {
            // The contact area ends here; the game went on into the list of sorted contacts.
            log_printf("world probe: more than %u walls, one left unpaired\n", (unsigned)ground_contacts_max);
        }
        call<mem_copy>(ctx, collision_body(ctx, o.collision_body()).last_contact().at, hit.at,
                       (u32)collision_result::record_size);
        o.set_flags_c(o.flags_c() | flags_c_touched_wall);
        result = 1;

        s32 dot = 0;
        for (u32 i = 0; i < 3; ++i) dot += hit.normal(i) * (s32)(s16)(hit.slide(i) - p.v(i));
        if (dot < 1)
            for (u32 i = 0; i < 3; ++i) hit.set_slide(i, (s16)(hit.slide(i) + guest_sra(hit.normal(i), 10)));

        const u32 mark = wall_flags_address(ctx, hit);
        const u32 before = guest_read32(ctx, mark);
        guest_write32(ctx, mark, before | contact_bits::wall_mark);
        guest_write32(ctx, flags_out, guest_read32(ctx, flags_out) | before);
        for (u32 i = 0; i < 3; ++i) e.set_v(i, hit.slide(i));
        if (call<world_query>(ctx, s, e, include, (u32)contact_bits::wall_mark, 1u, object, beyond) != 0) {
            guest_write32(ctx, flags_out, guest_read32(ctx, flags_out) | beyond.flags());
            for (u32 i = 0; i < 3; ++i) hit.set_slide(i, beyond.slide(i));
        }
        guest_write32(ctx, mark, guest_read32(ctx, mark) & ~contact_bits::wall_mark);
        for (u32 i = 0; i < 3; ++i) c.set_v(i, (s16)(c.v(i) + hit.slide(i) - p.v(i)));
    }
    return result;
}

// Pairs the walls of the last probe whose horizontal normals face each other:
// the corrected position moves to the middle between the two slide points,
// and objects of the squeezing kinds among the walls are told.
GUEST_FUNCTION(0x8006b018, contact_pairs_process, (u32 object, u32 correction) -> void) {
    charge(ctx, 20);
    u32 n = wall_contact_count(ctx);
    if (n < 2) return;
    if (n > ground_contacts_max) n = ground_contacts_max;
    const game_object o(ctx, object);
    const short_vector c(ctx, correction);
    for (u32 i = 0; i + 1 < n; ++i) {
        const collision_result a = ground_contacts(ctx, i);
        if (a.pair_mark() == contact_paired) continue;
        for (u32 j = i + 1; j < n; ++j) {
            charge(ctx, 12);
            const collision_result b = ground_contacts(ctx, j);
            if (b.pair_mark() == contact_paired) continue;
            const s32 dot = a.normal(0) * b.normal(0) + a.normal(2) * b.normal(2);
            if (dot >= facing_walls) continue;
            const s32 dx = guest_sra(a.normal(0) - b.normal(0), 1), dz = guest_sra(a.normal(2) - b.normal(2), 1);
            const s32 span = dx * (s16)(b.slide(0) - a.slide(0)) + dz * (s16)(b.slide(2) - a.slide(2));
            const s32 here = dx * (s16)(c.x() + (s16)o.position_x() - a.slide(0)) +
                             dz * (s16)(c.z() + (s16)o.position_z() - a.slide(2));
            const s32 h = guest_sra(span, 13) - guest_sra(here, 12);
            c.set_x((s16)(c.x() + guest_sra(dx * h, 12)));
            c.set_z((s16)(c.z() + guest_sra(dz * h, 12)));
            b.set_pair_mark(contact_paired);
            post_squeeze(ctx, object, a, a.object());
            post_squeeze(ctx, object, b, b.object());
            break;
        }
    }
}
