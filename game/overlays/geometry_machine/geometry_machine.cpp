// The geometry machine's create handler (the patch mesh built from world
// polygons), message handler, per-frame update, texture routine and cleanup.
#include "game/overlays/geometry_machine/geometry_machine.h"

#include <algorithm>

#include "game/kernel/texture_sets.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/geometry_machine/geometry_machine_private.h"
#include "game/overlays/geometry_machine/geometry_patch_block.h"
#include "game/overlays/geometry_machine/geometry_variant_entry.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/records/font_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/text_layout_record.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace geometry_machine;

namespace {


// The entity's variant number picks a fixed-size entry from the table in this overlay's image.
// There is no range check, so the number must lie within the table.
geometry_variant_entry variant_of(guest_context& ctx, const geometry_machine_layout& l, const entity_record& e) {
    return geometry_variant_entry(ctx, l.image.address(l.variants) + geometry_variant_entry::record_size * e.variant());
}

// The list's length, taken as at least 1: an empty list would index entry 255.
u32 materials_in(const geometry_variant_entry& v) { return std::max<u32>(v.material_count(), 1); }

// The slot table holds four-byte pointers, so a material number has to go through it to reach the
// record.
world_material material_at(guest_context& ctx, u32 index) {
    return world_material(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * index));
}

// A division of the machine's code; a zero divisor breaks as the game's
// check does and leaves the processor's results.
guest_quotient divide(guest_context& ctx, u32 pc, s32 a, s32 b) {
    if (b == 0) guest_break(ctx, pc);
    return guest_sdiv(a, b);
}

// 5:5:5 to 8:8:8 through the coprocessor's IRGB register.
u32 colour_expand(guest_context& ctx, u16 colour) {
    // Writing IRGB spreads the three 5-bit fields over IR1 to IR3, each multiplied by 0x80. The
    // shift by 4 below leaves eight times the field, so 31 becomes 0xf80 and then 0xf8, and 0x7fff
    // comes out as 0xf8f8f8. The shared scratch vector is overwritten on the way.
    gte_write_data(ctx, gte_irgb, colour);
    const u32 scratch = arc_scratch_vector.address;
    for (int i = 0; i < 3; ++i) guest_write32(ctx, scratch + 4 * i, gte_read_data(ctx, gte_ir1 + i));
    u32 out = 0;
    for (u32 i = 0; i < 3; ++i) out |= ((guest_read32(ctx, scratch + 4 * i) >> 4) & 0xff) << (8 * i);
    return out;
}

// The create routine's locals: the object's short position.
struct create_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, place, 16);
    using guest_record::guest_record;
};

// The polygon's corner texture coordinates relative to its material's base.
void patch_uv_take(guest_context& ctx, const geometry_patch_record& r, const map_polygon& w, const world_material& m0,
                   u32 corners) {
    // Slot 2 packs the material's base, u in the low byte and v in the high byte. texture_apply
    // reads it the same way.
    const u8 base_u = (u8)(m0.slot(2) & 0xff), base_v = (u8)(m0.slot(2) >> 8);
    const u16 selector = w.uv();
    for (u32 j = 0; j < corners; ++j) {
        u16 uv;
        // There are two encodings. With the table bit set, the low 15 bits index eight-byte
        // entries in the world mesh, one halfword for each of four corners. Otherwise each corner
        // has a three-bit field naming one of the material's first eight halfwords: 0x688 gives
        // corners 0, 1, 2 and 3 the halfwords 0, 1, 2 and 3.
        if (selector & selector_table) {
            const world_mesh mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
            uv = guest_read16(ctx, mesh.uvs() + 8 * (selector & 0x7fffu) + 2 * j);
        } else {
            uv = guest_read16(ctx, m0.at + 2 * ((selector >> (3 * j)) & 7u));
        }
        // Taking the base off makes the coordinates independent of where the texture lies in its
        // page, so another material's base can be added later. The byte wraps, and the later
        // addition wraps back.
        r.set_uv(2 * j, (u8)((uv & 0xff) - base_u));
        r.set_uv(2 * j + 1, (u8)((uv >> 8) - base_v));
    }
}

// Scales the offsets from the polygon's own material m0 to the patch material m: 32 in a texture
// 64 wide becomes 64 in one 128 wide. Even entries are u and use the widths, odd ones are v and
// use the heights. This is done once, at creation; later material changes swap only the base, so
// the scale stays that of the starting material.
void patch_uv_rescale(guest_context& ctx, u32 pc, const geometry_patch_record& r, const world_material& m,
                      const world_material& m0) {
    for (u32 k = 0; k < 8; ++k) {
        const bool v = k & 1;
        const s32 to = v ? m.height() : m.width(), from = v ? m0.height() : m0.width();
        r.set_uv(k, (u8)divide(ctx, pc, (s32)r.uv(k) * to, from).quot);
    }
}

// Adds one world polygon to the patch: its record, vertices, colours and
// primitive; returns the vertices it took.
u32 patch_add(guest_context& ctx, u32 pc, const mesh_instance& mesh, const geometry_patch_block& x, u32 k, u32 t,
              u32 polygon, u32 polygons, bool activated_now) {
    const map_polygon w(ctx, polygon);
    const bool quad = w.flags() & polygon_quad;
    const u32 corners = quad ? 4 : 3;
    const geometry_patch_record r = x.record(k);
    const world_material m0 = material_at(ctx, w.texture());
    r.set_polygon(polygon);
    patch_uv_take(ctx, r, w, m0, corners);
    // Reads the patch block's current material, so create must have set it before the first
    // polygon is added.
    const world_material m = material_at(ctx, x.material());
    patch_uv_rescale(ctx, pc, r, m, m0);
    const bool semi = m.flags() & semi_transparent;
    const u8 semi_mode = (u8)((m.page() >> 5) & 3);

    const world_mesh world(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
    // The colour table's place depends on the number of polygons, so this must be the same count
    // that create used to size the block.
    const u32 colours = x.colour_table(polygons);
    for (u32 j = 0; j < corners; ++j) {
        const map_vertex g(ctx, world.vertices() + map_vertex::record_size * w.vertex(j));
        const u32 n = mesh.vertex_count();
        const mesh_vertex out(ctx, mesh.vertices() + mesh_vertex::record_size * n);
        // Corners are not shared between polygons; each one appends its own vertex. t is the
        // number of corners taken by earlier polygons, so t + j names both the vertex and its own
        // colour word.
        mesh.set_vertex_count((u16)(n + 1));
        for (u32 i = 0; i < 3; ++i) out.set_v(i, g.v(i));
        out.set_colour_index((u16)(t + j));
        guest_write32(ctx, colours + 4 * (t + j), colour_expand(ctx, g.colour()));
    }
    const u32 n = mesh.primitive_count();
    const mesh_primitive p(ctx, mesh.primitives() + mesh_primitive::record_size * n);
    mesh.set_primitive_count((u16)(n + 1));
    p.set_kind(quad ? kind_quad : kind_triangle);
    // A triangle has no fourth corner, so its last index is set to 0.
    for (u32 j = 0; j < 4; ++j) p.set_vertex_index(j, (u16)(j < corners ? t + j : 0));
    for (u32 j = 0; j < 4; ++j) p.set_colour_key(j, 0);
    p.set_prim_flags(semi ? 1 : 0);
    // The blend mode goes into bits 5 and 6 of the page byte. texture_apply keeps exactly those
    // bits (mask 0x60) when it writes the rest of the page.
    p.set_page_byte(semi ? (u8)(semi_mode << 5) : 0);
    // Holds the material number for now; texture_apply replaces it with the material's real colour
    // lookup value.
    p.set_colour_lookup(x.material());
    p.set_texture_word_a(default_texture_word_a(ctx));
    p.set_texture_word_b(default_texture_word_b(ctx));

    // This changes the world's own polygon, not a copy. The undrawn bit goes in before the keep
    // mask, while the sight-through or initial bits are added after it and so cannot be masked
    // away.
    u32 f = w.flags() | polygon_undrawn;
    f = activated_now ? ((f & activated_keep) | polygon_sight_through) : ((f & initial_keep) | initial_set);
    w.set_flags(f);
    return corners;
}

}  // namespace

// Works in two passes over the gathered list: the first counts corners, because the mesh needs its
// sizes before it is made, and the second copies the polygons in. The label and the sparkle are
// extras, and a missing one does not undo the patch.
void geometry_machine_create(guest_context& ctx, const geometry_machine_layout& l) {
    charge(ctx, 120);
    const u32 pc = l.image.address(l.create);
    const game_object o(ctx, current_object(ctx));
    const geometry_machine_private p(ctx, o.private_block());
    // position and step are 8.8 fixed point: the high byte is the index in the variant's material
    // list and the low byte the fraction towards the next.
    p.set_position(0);
    p.set_step(0);
    p.set_duration(0);
    const entity_record e(ctx, o.entity());
    const geometry_variant_entry v = variant_of(ctx, l, e);
    guest_frame_of<create_frame> frame(ctx);
    const short_vector place = frame->place();
    for (u32 i = 0; i < 3; ++i) place.set_v(i, (s16)o.position(i));

    const u32 list = l.image.address(l.gather_list);
    const u32 flag_mask = e.state_a();  // the placement's polygon flag mask
    // A zone reference, if one is found, decides which polygons belong to the machine. Only
    // without one does the gather go by distance from the object.
    const u32 zone_ref = call<level_ref_find>(ctx, zone_ref_type, zone_ref_filter, 0u);
    u32 found;
    if (zone_ref != 0) {
        found = call<world_geometry_collect>(ctx, gather_by_zone, short_vector(ctx, 0), (u32)zone(ctx, zone_ref).id(),
                                             0u, flag_mask, list, polygon_capacity, 0u, 0u);
    } else {
        u16 r = (u16)e.state_b();  // the placement's gather radius
        if (r == 0) r = default_radius;
        found = call<world_geometry_collect>(ctx, gather_around, place, (u32)r, 0u, flag_mask, list,
                                             polygon_capacity, 0u, 0u);
        // The radius actually used, default included, is written back to the object with its
        // square. In the zone case both are left alone.
        o.set_radius(r);
        o.set_radius_squared((s32)r * r);
    }
    // Only the low 16 bits of the result are the count; the list itself was written to the
    // overlay's gather list.
    const u32 count = found & 0xffff;
    p.set_polygon_count((u16)count);

    // Four corners for a quad and three for a triangle: two quads and one triangle need 11
    // vertices, and as many colour words.
    u32 c = 0;
    for (u32 k = 0; k < count; ++k)
        c += (map_polygon(ctx, guest_read32(ctx, list + 4 * k)).flags() & polygon_quad) ? 4 : 3;

    const mesh_descriptor d = shared_mesh_descriptor(ctx);
    d.set_vertex_capacity((u16)c);
    // The extra area holds the block's header, one record for each polygon and then four bytes of
    // colour for each corner, in the order that colour_table and record rely on.
    d.set_extra_bytes((u16)(geometry_patch_block::records_at + geometry_patch_record::record_size * count + 4 * c));
    d.set_duration(-1);
    d.set_colour_keys(0);
    d.set_pre_draw(0);
    d.set_flags(patch_mesh_flags);
    // The mesh's update is the machine's texture routine. This is how a material number written
    // into the patch block reaches the primitives.
    d.set_update(l.image.address(l.at(texture_apply_at)));
    d.set_anim_descriptor(0);
    d.set_primitive_capacity((u16)count);
    const u32 made = call<mesh_instance_create>(ctx, d, 0u);
    // Stored even when it is zero, because update and release test this field. World polygon flags
    // are changed only in patch_add, so returning here leaves them as they were.
    p.set_patch(made);
    if (made == 0) {
        log_printf("geometry machine: no patch mesh for object %08x; its polygons stay with the world\n", o.at);
        return;
    }
    const mesh_instance mesh(ctx, made);
    const geometry_patch_block x(ctx, mesh.extra_area());
    mesh.set_colour_table(x.colour_table(count));
    x.set_zero(0);

    const u32 n = materials_in(v);
    // A machine already activated when it is created goes straight to the end state: the last
    // material, no label and no step. With four materials the position is 0x300.
    const bool activated_now = o.flags_a() & activated;
    if (activated_now) {
        x.set_material(v.material(n - 1));
        p.set_position((u16)((n - 1) << 8));
    } else {
        call<font_text_draw_plain_id>(ctx, font_descriptor(ctx, l.image.address(l.label_font)), label_text,
                                      o.placement().at, main_view(ctx), label_index, 0u);
        // The text call leaves its mesh in the shared text layout, so it is fetched straight after
        // the call. It may be zero, in which case there is nothing to adjust and later code skips
        // the label.
        const u32 label = text_layout(ctx, text_mesh_state).mesh();
        p.set_label(label);
        if (label != 0) {
            const mesh_instance lm(ctx, label);
            const gte_matrix local(ctx, lm.local_matrix());
            local.set_t(1, local.t(1) - label_lift);
            local.set_m(0, label_scale);
            lm.set_depth_bias(label_depth_bias);
        }
        x.set_material(v.material(0));
        p.set_position(0);
    }
    p.set_step(0);

    u32 t = 0;
    // t grows by the corners each polygon took, which keeps vertex and colour indices running on
    // without gaps.
    for (u32 k = 0; k < count; ++k) {
        charge(ctx, 60);
        t += patch_add(ctx, pc, mesh, x, k, t, guest_read32(ctx, list + 4 * k), count, activated_now);
    }
    // Attached to the main view only once the vertices, colours and primitives are all in place.
    call<mesh_instance_attach>(ctx, mesh, render_view(ctx, main_view(ctx)), 0);

    const u32 group = call<particle_group_create>(ctx, particle_template(ctx, l.image.address(l.sparkle_template)),
                                                  0u, 0u);
    p.set_sparkle(group);
    if (group == 0) {
        log_printf("geometry machine: no sparkle for object %08x\n", o.at);
        return;
    }
    const particle_group g(ctx, group);
    const gte_matrix at(ctx, g.placement());
    // The sparkle starts at the object's position and hidden. update shows it and moves it about
    // the patch while the materials are changing.
    for (u32 i = 0; i < 3; ++i) at.set_t(i, place.v(i));
    g.set_flags(g.flags() | sparkle_hidden);
}

// Message 0 asks whether the machine is activated, message 1 activates it, and any other returns
// 0. The object may be zero, and then the entity's flags stand in for the object's.
u32 geometry_machine_message(guest_context& ctx, const geometry_machine_layout& l, const entity_record& entity,
                             u32 object, s32 message, s32 argument) {
    charge(ctx, 30);
    const u32 f = object != 0 ? game_object(ctx, object).flags_a() : entity.flags();
    if (message == 0) return f & activated;
    if (message != 1) return 0;
    // The entity is marked even when there is no object, so a later query without one also finds
    // the machine activated.
    entity.set_flags(entity.flags() | activated);
    if (object == 0) return 0;
    const game_object o(ctx, object);
    o.set_flags_a(o.flags_a() | activated);
    const geometry_machine_private p(ctx, o.private_block());
    if (p.label() != 0) {
        call<mesh_instance_release_chain>(ctx, p.label());
        // Cleared after the release, so that neither update nor release touches the freed mesh.
        p.set_label(0);
    }
    const geometry_variant_entry v = variant_of(ctx, l, entity);
    // A positive argument overrides the variant's own duration.
    p.set_duration(argument > 0 ? (u16)argument : v.duration());
    // The distance from the first material to the last in 8.8 form, spread over the duration. Five
    // materials give 4 * 256 = 1024, and a duration of 64 gives a step of 16, or 16 updates for
    // each material. The quotient is cut down, so the run can last a little longer: with a
    // duration of 100 the step is 10 and the end comes on update 103.
    const s32 span = (s32)((materials_in(v) - 1) << 8);
    p.set_step((u16)divide(ctx, l.image.address(l.at(message_at)), span, p.duration()).quot);
    return 0;
}

// A nonzero step means that the change is running. Before activation only the material and the
// label's fade are refreshed; afterwards the position advances until the last material, where the
// step returns to zero.
void geometry_machine_update(guest_context& ctx, const geometry_machine_layout& l) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const geometry_machine_private p(ctx, o.private_block());
    if (p.patch() == 0) return;  // creation made no patch: nothing to drive
    const geometry_variant_entry v = variant_of(ctx, l, entity_record(ctx, o.entity()));
    const mesh_instance mesh(ctx, p.patch());
    const geometry_patch_block x(ctx, mesh.extra_area());
    const u32 n = materials_in(v);
    if (o.flags_a() & activated) {
        if (p.step() != 0) {
            p.set_position((u16)(p.position() + p.step()));
            // The step need not land exactly on the end, so the position is set back to the last
            // whole index. Without this, a later read could go past the end of the material list.
            if ((u32)(p.position() >> 8) >= n - 1) {
                p.set_step(0);
                p.set_position((u16)((n - 1) << 8));
                for (u32 k = 0; k < p.polygon_count(); ++k) {
                    // The patch records kept the address of each world polygon for this moment:
                    // sight-through is set on them only when the change has finished.
                    const map_polygon w(ctx, x.record(k).polygon());
                    w.set_flags((w.flags() | polygon_sight_through) & activated_keep);
                }
            }
            // Advances the game's shared random seed, on each pass of the change and even if there
            // is no sparkle. The value taken is 15 bits, from 0 to 32767.
            const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
            game_random_seed.set(ctx, seed);
            const s32 r = (s32)((seed >> 16) & 0x7fff);
            if (p.sparkle() != 0) {
                const particle_group g(ctx, p.sparkle());
                g.set_flags(g.flags() & ~sparkle_hidden);
                // The remainder picks one vertex from 0 to the capacity less one. The capacity was
                // set to the exact corner count, so each vertex it can pick has been filled in.
                const s32 k = divide(ctx, l.image.address(l.at(update_at)), r, mesh.vertex_capacity()).rem;
                const mesh_vertex vx(ctx, mesh.vertices() + mesh_vertex::record_size * (u32)k);
                const gte_matrix at(ctx, g.placement());
                for (u32 i = 0; i < 3; ++i) at.set_t(i, vx.v(i));
            }
        } else if (p.sparkle() != 0) {
            // Reached from the pass after the last step on, so the sparkle is still shown on the
            // pass that ends the change.
            const particle_group g(ctx, p.sparkle());
            g.set_flags(g.flags() | sparkle_hidden);
        }
    }
    // The high byte alone picks the material: position 0x0180 is halfway to the next but still
    // shows entry 1. Only the number is stored here, and texture_apply turns it into texture
    // settings.
    x.set_material(v.material(p.position() >> 8));
    if (p.label() != 0) {
        const game_object player(ctx, player_object(ctx));
        // Distance is measured on the ground plane, leaving height out. The differences are
        // unsigned so that squaring and adding wrap rather than overflow a signed value.
        const u32 dx = (u32)(player.position_x() - o.position_x()), dz = (u32)(player.position_z() - o.position_z());
        const u32 d = call<fixed_sqrt>(ctx, (s32)(dx * dx + dz * dz));
        // One and a half times the root, so 1000 gives a fade of 1500.
        mesh_instance(ctx, p.label()).set_fade((s16)(d + (d >> 1)));
    }
}

// Primitive i and record i belong to the same polygon because patch_add fills both in the same
// order, and create made the primitive capacity equal to the polygon count.
void geometry_machine_texture_apply(guest_context& ctx, const mesh_instance& patch) {
    charge(ctx, 20);
    const geometry_patch_block x(ctx, patch.extra_area());
    const world_material m = material_at(ctx, x.material());
    const u8 base_u = (u8)(m.slot(2) & 0xff), base_v = (u8)(m.slot(2) >> 8);
    for (u32 i = 0; i < patch.primitive_capacity(); ++i) {
        charge(ctx, 12);
        const geometry_patch_record r = x.record(i);
        const mesh_primitive q(ctx, patch.primitives() + mesh_primitive::record_size * i);
        q.set_colour_lookup(m.clut());
        // The blend mode bits that patch_add put in the byte are carried over, so changing the
        // material does not lose the patch's transparency mode.
        q.set_page_byte((u8)((m.page() & 0xff) | (q.page_byte() & 0x60)));
        // Adds the current material's base to the stored offsets. An original u of 200 with base
        // 192 was kept as 8; with a new base of 64 it becomes 72, if both textures have the same
        // width.
        for (u32 k = 0; k < 8; ++k) q.set_uv(k, (u8)(r.uv(k) + (k & 1 ? base_v : base_u)));
    }
}

// Each handle is tested first, since creation can end without any of them, and is cleared
// afterwards so that a second call does nothing. The flags set on the world polygons are not
// changed here.
void geometry_machine_release(guest_context& ctx) {
    charge(ctx, 20);
    const geometry_machine_private p(ctx, game_object(ctx, current_object(ctx)).private_block());
    if (p.patch() != 0) {
        call<mesh_instance_release_chain>(ctx, p.patch());
        p.set_patch(0);
    }
    if (p.sparkle() != 0) {
        call<particle_group_stop>(ctx, particle_group(ctx, p.sparkle()));
        p.set_sparkle(0);
    }
    if (p.label() != 0) {
        call<mesh_instance_release_chain>(ctx, p.label());
        p.set_label(0);
    }
}

// ---- Rows ------------------------------------------------------------------------

#define QEL_GEOMETRY_MACHINE_ROW_BODIES(ov, ...)                                                                     \
    GUEST_OVERLAY_FUNCTION(ov, geometry_machine_in_##ov.create, geometry_machine_create_##ov, () -> void) {          \
        geometry_machine_create(ctx, geometry_machine_in_##ov);                                                      \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, geometry_machine_in_##ov.at(release_at), geometry_machine_release_##ov, () -> void) { \
        geometry_machine_release(ctx);                                                                               \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, geometry_machine_in_##ov.at(update_at), geometry_machine_update_##ov, () -> void) {   \
        geometry_machine_update(ctx, geometry_machine_in_##ov);                                                      \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, geometry_machine_in_##ov.at(message_at), geometry_machine_message_##ov,               \
                           (entity_record entity, u32 object, s32 message, s32 argument) -> u32) {                   \
        return geometry_machine_message(ctx, geometry_machine_in_##ov, entity, object, message, argument);           \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, geometry_machine_in_##ov.at(texture_apply_at), geometry_machine_texture_apply_##ov,   \
                           (mesh_instance patch) -> void) {                                                          \
        geometry_machine_texture_apply(ctx, patch);                                                                  \
    }
// Expands the five bodies above once for each overlay image in the list. Each binds an address
// taken from that overlay's layout to the shared handler, so the logic exists once and only the
// addresses and tables differ.
QEL_GEOMETRY_MACHINE_IMAGES(QEL_GEOMETRY_MACHINE_ROW_BODIES)
#undef QEL_GEOMETRY_MACHINE_ROW_BODIES
