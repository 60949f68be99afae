// The geometry machine's create handler, messages, update, texture routine
// and cleanup, run through their rows in synthetic images with recording
// stand-ins over a small world of two polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "game/kernel/texture_sets.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/geometry_machine/geometry_machine.h"
#include "game/overlays/geometry_machine/geometry_machine_private.h"
#include "game/overlays/geometry_machine/geometry_patch_block.h"
#include "game/overlays/geometry_machine/geometry_variant_entry.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/mesh_instance.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "game/records/text_layout_record.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "game/records/zone.h"
#include "tests/game/main/call_recorder.h"

namespace {

// The regions must not overlap. The first image ends at 0x80111000, below the second at
// 0x80120000, which ends at 0x80144000, below the records from 0x80170000 up. A larger image size
// or a record moved down has to keep that order.
constexpr u32 image_3b = 0x80100000, image_3b_size = 0x11000;
constexpr u32 image_4c = 0x80120000, image_4c_size = 0x24000;
constexpr u32 object_at = 0x80170000, entity_at = 0x80170400, player_at = 0x80171000, view_at = 0x80172000;
constexpr u32 map_at = 0x80173000, world_at = 0x80173100, world_vertices = 0x80173200, world_uvs = 0x80173300;
constexpr u32 polygons_at = 0x80173400, materials_table = 0x80173500, materials_at = 0x80173600;
constexpr u32 mesh_at = 0x80174000, mesh_vertices = 0x80174100, mesh_prims = 0x80174200, mesh_extra = 0x80174400;
constexpr u32 label_at = 0x80175000, label_matrix = 0x80175100, zone_at = 0x80175400;
constexpr u32 group_at = 0x80176000, group_matrix = 0x80176100;
constexpr u32 variant_lists = 0x10000;  // image offset of the material lists
// Two different words, so a primitive that got them in swapped order fails the check.
constexpr u32 texture_a = 0x11223344, texture_b = 0x55667788;

// Offsets relative to the image base, so the tests add image_3b to each of them. The tovak4c test
// writes its own offsets out instead.
const geometry_machine_layout& L = geometry_machine_in_tovak3b;

// quad: table form, corners (0,0) (8,8) (16,0) (20,30) from base (64, 128)
// triangle: selector indices 2, 4, 6 of its material: (0,0) (10,20) (30,4)
constexpr u16 triangle_selector = 2 | 4 << 3 | 6 << 6;
// 5:5:5 colours with red in the low five bits. Each channel is shifted left by 3 to reach eight
// bits: 0x001f gives 0x0000f8, and 0x0421, which is 1 in each channel, gives 0x080808.
constexpr u16 colours[7] = {0x7fff, 0x001f, 0x03e0, 0x7c00, 0x0421, 0, 0};

struct machine : game_machine {
    call_recorder rec;
    u32 zone_ref = 0, found = 2;
    bool made_label = true;

    machine() {
        synthetic_overlay_load("tovak3b", &overlay_base_tovak3b, image_3b, image_3b_size);
        synthetic_overlay_load("tovak4c", &overlay_base_tovak4c, image_4c, image_4c_size);
        main_view.set(ctx, view_at);
        player_object.set(ctx, player_at);
        current_object.set(ctx, object_at);
        default_texture_word_a.set(ctx, texture_a);
        default_texture_word_b.set(ctx, texture_b);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(object_at + 196);
        o.set_flags_a(0);
        o.set_position_x(0x12345), o.set_position_y(-70), o.set_position_z(-300);
        const entity_record e(ctx, entity_at);
        e.set_variant(2);
        e.set_state_a(0x80);  // polygon flag mask
        e.set_state_b(0);     // radius 0
        e.set_flags(0);
        // variant 2: materials 5, 6, 7 over 40 frames; 3: material 6 alone; 4: no default duration
        variant(2, 3, 40, {5, 6, 7});
        variant(3, 1, 40, {6});
        variant(4, 3, 0, {5, 6, 7});
        world();
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       particle_group_stop::address});
        rec.watch(level_ref_find::address, 0, [this](guest_context& c) { c.v0() = zone_ref; });
        // The list address is a stack argument at sp + 20. The result packs two numbers: 7 in the
        // high half, matching the 4 + 3 corners of the two polygons, and the number of polygons in
        // the low half. The high half stays 7 even when `found` is 0.
        rec.watch(world_geometry_collect::address, 0, [this](guest_context& c) {
            const u32 list = guest_read32(c, c.sp() + 20);
            for (u32 k = 0; k < found; ++k) guest_write32(c, list + 4 * k, polygons_at + 16 * k);
            c.v0() = 7u << 16 | found;
        });
        // Takes the capacities from the caller's descriptor but starts both counts at 0, so the
        // counts the tests read afterwards come from the create handler. The buffers are fixed
        // areas: 0x100 bytes for vertices at 8 each and 0x200 for primitives at 32 each.
        rec.watch(mesh_instance_create::address, 0, [](guest_context& c) {
            const mesh_descriptor d(c, c.a0());
            const mesh_instance m(c, mesh_at);
            m.set_vertex_capacity(d.vertex_capacity());
            m.set_primitive_capacity(d.primitive_capacity());
            m.set_vertex_count(0), m.set_primitive_count(0);
            m.set_vertices(mesh_vertices), m.set_primitives(mesh_prims), m.set_extra_area(mesh_extra);
            c.v0() = mesh_at;
        });
        rec.watch(font_text_draw_plain_id::address, 0, [this](guest_context& c) {
            text_layout(c, text_mesh_state).set_mesh(made_label ? label_at : 0);
        });
        rec.watch(particle_group_create::address, group_at);
        // A whole-number root without any scaling, so the distances in the fade test can be worked
        // out by hand: 25000000 gives 5000.
        rec.watch(fixed_sqrt::address, 0, [](guest_context& c) { c.v0() = (u32)std::sqrt((double)(u32)c.a0()); });
        // The label starts as an identity with y at 40, so the scale and the shift that create
        // applies can be read straight from the matrix.
        const mesh_instance label(ctx, label_at);
        label.set_local_matrix(label_matrix);
        gte_matrix(ctx, label_matrix).set_identity();
        gte_matrix(ctx, label_matrix).set_t(1, 40);
        const particle_group g(ctx, group_at);
        g.set_placement(group_matrix);
        // Bit 0x8 is there to show that changing bit 0 leaves the other flags alone.
        g.set_flags(0x8);
    }
    // The count `n` is separate from the list's length, so a test can give a count of 0 and still
    // have a readable first entry. Lists lie 16 bytes apart, which leaves room for eight entries
    // before the next variant's list begins.
    void variant(u32 v, u16 n, u16 duration, std::vector<u16> list) {
        const geometry_variant_entry e(ctx, image_3b + L.variants + geometry_variant_entry::record_size * v);
        e.set_material_count(n);
        e.set_duration(duration);
        e.set_materials(image_3b + variant_lists + 16 * v);
        for (u32 k = 0; k < list.size(); ++k) guest_write16(ctx, e.materials() + 2 * k, list[k]);
    }
    // Fills the record and its entry in the pointer table. Slot 2 holds the texture base, u in the
    // low byte and v in the high byte. Fields not named here keep their values, so calling it
    // again for the same index leaves a clut set earlier in place.
    world_material material(u32 index, u8 width, u8 height, u8 base_u, u8 base_v) {
        const world_material m(ctx, materials_at + 16 * index);
        guest_write32(ctx, materials_table + 4 * index, m.at);
        m.set_flags(0);
        m.set_width(width), m.set_height(height);
        m.set_slot(2, (u16)(base_u | base_v << 8));
        return m;
    }
    void world() {
        map_data_pointer.set(ctx, map_at);
        map_data(ctx, map_at).set_world_mesh(world_at);
        world_mesh(ctx, world_at).set_vertices(world_vertices);
        world_mesh(ctx, world_at).set_uvs(world_uvs);
        texture_slot_table.set(ctx, materials_table);
        // Slots 2, 4 and 6 are the triangle's corners as absolute coordinates. Taking off the base
        // (64, 128) turns (74, 148) into (10, 20) and (94, 132) into (30, 4).
        const world_material m0 = material(3, 32, 32, 64, 128);
        m0.set_slot(4, (u16)(74 | 148 << 8));
        m0.set_slot(6, (u16)(94 | 132 << 8));
        // 64 by 16 against the 32 by 32 of material 3, so u doubles and v halves. Using one axis's
        // ratio for the other gives wrong coordinates.
        const world_material m5 = material(5, 64, 16, 0, 0);
        m5.set_flags(1);
        m5.set_page(0x5f);  // semi-transparency mode 2
        // The base u of 250 is close enough to 255 that adding a record's u runs past the end of a
        // byte, which the texture test relies on.
        material(6, 32, 32, 250, 10).set_clut(0x4321);
        material(6, 32, 32, 250, 10).set_page(0x1a5);
        material(7, 32, 32, 0, 0);
        // Written at offset 8 because the quad's selector 0x8001 has its top bit set for the table
        // form and names entry 1, at 8 bytes an entry.
        const u8 uvs[8] = {64, 128, 72, 136, 80, 128, 84, 158};
        for (u32 k = 0; k < 8; ++k) guest_write8(ctx, world_uvs + 8 + k, uvs[k]);
        // Each position follows from the index k, so a corner copied from the wrong vertex shows
        // at once: vertex 3 is (300, -15, 4).
        for (u32 k = 0; k < 7; ++k) {
            const map_vertex v(ctx, world_vertices + 8 * k);
            v.set_x((s16)(100 * k)), v.set_y((s16)(-5 * k)), v.set_z((s16)(7 - (s16)k));
            v.set_colour(colours[k]);
        }
        const map_polygon quad(ctx, polygons_at), tri(ctx, polygons_at + 16);
        // The quad uses vertices 0 to 3 and the triangle 4 to 6. Nothing is shared, so the patch
        // has exactly seven vertices.
        for (u32 j = 0; j < 4; ++j) quad.set_vertex(j, (u16)j);
        for (u32 j = 0; j < 3; ++j) tri.set_vertex(j, (u16)(4 + j));
        quad.set_texture(3), tri.set_texture(3);
        quad.set_uv(0x8001), tri.set_uv(triangle_selector);
        // The two polygons start with opposite bits: the quad has 0x4000000, the triangle has
        // 0x40000000 and 0x8000. That way the handlers must both set and clear bits to bring the
        // pair to the same state, while 0x1 and 0x80 have to survive.
        quad.set_flags(0x1 | 0x4000000 | 0x80);
        tri.set_flags(0x40000000 | 0x8000 | 0x80);
    }
    geometry_machine_private priv() { return geometry_machine_private(ctx, object_at + 196); }
    game_object object() { return game_object(ctx, object_at); }
    mesh_instance mesh() { return mesh_instance(ctx, mesh_at); }
    geometry_patch_block extra() { return geometry_patch_block(ctx, mesh_extra); }
    u32 polygon_flags(u32 k) { return map_polygon(ctx, polygons_at + 16 * k).flags(); }
    void create() { call<geometry_machine_create_tovak3b>(ctx); }
    void update() { call<geometry_machine_update_tovak3b>(ctx); }
    // The object is passed apart from the entity because a message can come while the entity has
    // no object, which is given as 0.
    u32 message(u32 object, s32 m, s32 argument) {
        return call<geometry_machine_message_tovak3b>(ctx, entity_record(ctx, entity_at), object, m, argument);
    }
};

// ---- Create ------------------------------------------------------------------------

TEST(geometry_machine_create, gathers_by_zone_or_by_radius) {
    {
        // With a linked zone the collector gets its id in a2 and no centre in a1, and the object's
        // radius stays 0. Without one, the cases below expect 33 in a0 instead of 34, a centre
        // vector and a radius.
        machine m;  // a linked zone
        m.zone_ref = zone_at;
        zone(m.ctx, zone_at).set_id(0x123);
        m.create();
        const auto c = m.rec.to(world_geometry_collect::address);
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(std::make_tuple(c[0].a0, c[0].a1, c[0].a2, c[0].a3), std::make_tuple(34u, 0u, 0x123u, 0u));
        const auto f = m.rec.to(level_ref_find::address);
        EXPECT_EQ(std::make_tuple(f[0].a0, f[0].a1, f[0].a2), std::make_tuple(16u, 256u, 0u));
        EXPECT_EQ(m.object().radius(), 0);
    }
    // entity radius, then the radius the object takes
    for (const auto& [radius, want_radius] : std::vector<std::pair<u16, u32>>{{0, 600}, {250, 250}}) {
        const u32 want = want_radius;  // a plain local: lambdas may not capture a structured binding
        machine m;
        // Only the low half of the word is the radius. The 0xabcd above it must be ignored, and a
        // low half of 0 stands for the default of 600.
        entity_record(m.ctx, entity_at).set_state_b(0xabcd0000u | radius);
        u32 centre_seen[3] = {};
        m.rec.watch(world_geometry_collect::address, 0, [&](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) centre_seen[i] = (u32)short_vector(c, c.a1()).v(i);
            EXPECT_EQ(guest_read32(c, c.sp() + 16), 0x80u);
            EXPECT_EQ(guest_read32(c, c.sp() + 20), image_3b + L.gather_list);
            EXPECT_EQ(guest_read32(c, c.sp() + 24), 16u);
            EXPECT_EQ(guest_read32(c, c.sp() + 28), 0u);
            EXPECT_EQ(guest_read32(c, c.sp() + 32), 0u);
            EXPECT_EQ(c.a0(), 33u);
            EXPECT_EQ(c.a2(), want);
            c.v0() = 0;
        });
        m.create();
        // The centre is a vector of 16-bit values, so the x position 0x12345 arrives as 0x2345.
        EXPECT_EQ((s16)centre_seen[0], (s16)0x2345);
        EXPECT_EQ((s16)centre_seen[1], -70);
        EXPECT_EQ((s16)centre_seen[2], -300);
        EXPECT_EQ(m.object().radius(), want);
        EXPECT_EQ(m.object().radius_squared(), (s32)(want * want));
        EXPECT_EQ(m.priv().polygon_count(), 0);  // nothing found: an empty patch
        EXPECT_EQ(m.priv().sparkle(), group_at);
    }
}

TEST(geometry_machine_create, builds_the_patch_from_the_world_polygons) {
    machine m;
    m.create();
    const mesh_descriptor d = shared_mesh_descriptor(m.ctx);
    EXPECT_EQ(d.vertex_capacity(), 7);
    EXPECT_EQ(d.primitive_capacity(), 2);
    // Four bytes of header, two 12-byte polygon records and seven 4-byte colours. The colour table
    // therefore starts at 4 + 24 = 28, which is the offset checked below.
    EXPECT_EQ(d.extra_bytes(), 4 + 24 + 28);
    EXPECT_EQ(d.duration(), -1);
    EXPECT_EQ(d.flags(), 0xc0u);
    EXPECT_EQ(d.update(), image_3b + L.create + 0x10f4);
    EXPECT_EQ(d.anim_descriptor(), 0u);
    const geometry_machine_private p = m.priv();
    EXPECT_EQ(p.patch(), mesh_at);
    EXPECT_EQ(p.polygon_count(), 2);
    EXPECT_EQ(m.mesh().colour_table(), mesh_extra + 28);
    EXPECT_EQ(m.extra().material(), 5);
    EXPECT_EQ(p.position(), 0);

    // vertices and their 8:8:8 colours
    const u32 want_colour[7] = {0xf8f8f8, 0x0000f8, 0x00f800, 0xf80000, 0x080808, 0, 0};
    EXPECT_EQ(m.mesh().vertex_count(), 7);
    for (u32 k = 0; k < 7; ++k) {
        const mesh_vertex v(m.ctx, mesh_vertices + 8 * k);
        EXPECT_EQ(v.v(0), (s16)(100 * k)) << k;
        EXPECT_EQ(v.v(1), (s16)(-5 * (s16)k)) << k;
        EXPECT_EQ(v.v(2), (s16)(7 - (s16)k)) << k;
        EXPECT_EQ(v.colour_index(), k);
        EXPECT_EQ(guest_read32(m.ctx, mesh_extra + 28 + 4 * k), want_colour[k]) << k;
    }
    // the two selector forms, rescaled to material 5 (u x 64/32, v x 16/32)
    const u8 quad_uv[8] = {0, 0, 16, 4, 32, 0, 40, 15}, tri_uv[6] = {0, 0, 20, 10, 60, 2};
    // The quad's last corner (20, 30) becomes 20 x 64 / 32 = 40 and 30 x 16 / 32 = 15. The
    // triangle's second corner (10, 20) becomes (20, 10). No texture base is added yet; that
    // happens when a material is applied.
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(m.extra().record(0).uv(k), quad_uv[k]) << k;
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(m.extra().record(1).uv(k), tri_uv[k]) << k;
    EXPECT_EQ(m.extra().record(0).polygon(), polygons_at);
    EXPECT_EQ(m.extra().record(1).polygon(), polygons_at + 16);
    // primitives
    EXPECT_EQ(m.mesh().primitive_count(), 2);
    const mesh_primitive q(m.ctx, mesh_prims), t(m.ctx, mesh_prims + 32);
    EXPECT_EQ(q.kind(), 44);
    EXPECT_EQ(t.kind(), 43);
    for (u32 j = 0; j < 4; ++j) {
        EXPECT_EQ(q.vertex_index(j), j);
        // The triangle's unused fourth index has to be 0.
        EXPECT_EQ(t.vertex_index(j), j < 3 ? 4 + j : 0);
        EXPECT_EQ(q.colour_key(j), 0);
    }
    for (const mesh_primitive& r : {q, t}) {
        EXPECT_EQ(r.prim_flags(), 1);
        // Bits 5 and 6 of the material's page: 0x5f & 0x60 = 0x40.
        EXPECT_EQ(r.page_byte(), 0x40);
        // At this point the field holds the material's number, 5. The texture routine later puts
        // the material's clut there.
        EXPECT_EQ(r.colour_lookup(), 5);
        EXPECT_EQ(r.texture_word_a(), texture_a);
        EXPECT_EQ(r.texture_word_b(), texture_b);
    }
    // the polygons leave the world renderer in their initial state
    EXPECT_EQ(m.polygon_flags(0), 0x4000c481u);
    // In the initial state 0x4000000 is cleared and 0x40000000, 0x8000, 0x4000 and 0x400 are set.
    // The quad goes from 0x4000081 to 0x4000c481, and the triangle, which had two of these
    // already, from 0x40008080 to 0x4000c480.
    EXPECT_EQ(m.polygon_flags(1), 0x4000c480u);
    // label and sparkle
    const auto font = m.rec.to(font_text_draw_plain_id::address);
    ASSERT_EQ(font.size(), 1u);
    EXPECT_EQ(std::make_tuple(font[0].a0, font[0].a1, font[0].a2, font[0].a3),
              std::make_tuple(image_3b + L.label_font, 843u, object_at + 20, view_at));
    EXPECT_EQ(p.label(), label_at);
    // The label is raised by 100, from 40 to -60, and scaled to five eighths: 4096 x 5 / 8 = 2560.
    EXPECT_EQ(gte_matrix(m.ctx, label_matrix).t(1), -60);
    EXPECT_EQ(gte_matrix(m.ctx, label_matrix).m(0), 2560);
    EXPECT_EQ(mesh_instance(m.ctx, label_at).depth_bias(), -10);
    EXPECT_EQ(p.sparkle(), group_at);
    const gte_matrix g(m.ctx, group_matrix);
    EXPECT_EQ(g.t(0), 0x2345);
    EXPECT_EQ(g.t(1), -70);
    EXPECT_EQ(g.t(2), -300);
    // Bit 0 hides the group until a sweep shows it; the 0x8 from the fixture is still there.
    EXPECT_EQ(particle_group(m.ctx, group_at).flags(), 0x9u);
    EXPECT_EQ(m.rec.to(mesh_instance_attach::address)[0].a0, mesh_at);
}

TEST(geometry_machine_create, tovak4c_copy_uses_its_own_data) {
    machine m;
    // The second image needs its own entry for variant 2. Its list holds material 7, whereas the
    // first image's list starts with 5, so code that read the wrong image's table would be
    // noticed.
    const geometry_variant_entry v(m.ctx, image_4c + 0x1d818 + 16 * 2);
    v.set_material_count(1);
    v.set_materials(image_4c + 0x20000);
    guest_write16(m.ctx, image_4c + 0x20000, 7);
    call<geometry_machine_create_tovak4c>(m.ctx);
    EXPECT_EQ(guest_read32(m.ctx, image_4c + 0x233cc), polygons_at);
    EXPECT_EQ(m.extra().material(), 7);
    EXPECT_EQ(m.rec.to(font_text_draw_plain_id::address)[0].a0, image_4c + 0x1d8e4);
    EXPECT_EQ(m.rec.to(particle_group_create::address)[0].a0, image_4c + 0x1d808);
    EXPECT_EQ(shared_mesh_descriptor(m.ctx).update(), image_4c + 0x728c);
}

TEST(geometry_machine_create, created_activated_starts_on_the_last_material_without_label) {
    machine m;
    // Bit 0x10 in the object's flags marks it as already activated before create runs.
    m.object().set_flags_a(0x10);
    m.create();
    EXPECT_EQ(m.extra().material(), 7);
    // The position is a list index with eight fraction bits, so the last of three materials is
    // index 2, or 512.
    EXPECT_EQ(m.priv().position(), 2 << 8);
    EXPECT_TRUE(m.rec.to(font_text_draw_plain_id::address).empty());
    EXPECT_EQ(m.priv().label(), 0u);
    // The activated state sets 0x4000000 and 0x400 and leaves 0x40000000, 0x8000 and 0x4000 clear,
    // the reverse of the initial state but for 0x400.
    EXPECT_EQ(m.polygon_flags(0), 0x4000481u);
    EXPECT_EQ(m.polygon_flags(1), 0x4000480u);
}

TEST(geometry_machine_create, zero_sized_material_divides_as_the_guest) {
    machine m;
    // Has to come before create(), which does the rescaling. The base is unchanged and slots 4 and
    // 6 are not touched, so only the width differs.
    m.material(3, 0, 32, 64, 128);  // the polygons' own material: u size 0
    m.create();
    // u x 64 / 0: quotient -1 for the non-negative products
    EXPECT_EQ(m.extra().record(0).uv(2), 0xff);
    // The v axis has a valid size and is unaffected: 8 x 16 / 32 = 4.
    EXPECT_EQ(m.extra().record(0).uv(3), 4);
}

// ---- Messages ------------------------------------------------------------------------

TEST(geometry_machine_message, message_1_sets_duration_and_step) {
    // variant, argument, duration, step
    const std::vector<std::tuple<u8, s32, u16, u16>> rows = {
        {2, 0, 40, 12}, {2, -5, 40, 12}, {2, 64, 64, 8}, {3, 20, 20, 0}, {4, 0, 0, 0xffff}};
    // The step is (materials - 1) x 256 / duration, rounded down: 512 / 40 = 12 and 512 / 64 = 8.
    // An argument of 0 or less takes the variant's own duration. One material gives 0 / 20 = 0,
    // and a duration of 0 gives the guest's quotient of -1, stored as 0xffff.
    for (const auto& [variant, argument, duration, step] : rows) {
        SCOPED_TRACE(argument);
        machine m;
        entity_record(m.ctx, entity_at).set_variant(variant);
        m.create();
        // Message 0 asks whether the machine is activated: it returns 0 before message 1 and the
        // entity's flag 0x10 after it.
        EXPECT_EQ(m.message(object_at, 0, 0), 0u);
        EXPECT_EQ(m.message(object_at, 1, argument), 0u);
        EXPECT_EQ(m.priv().duration(), duration);
        EXPECT_EQ(m.priv().step(), step);
        EXPECT_EQ(m.message(object_at, 0, 0), 0x10u);
        EXPECT_EQ(entity_record(m.ctx, entity_at).flags() & 0x10u, 0x10u);
        EXPECT_EQ(m.priv().label(), 0u);
        const auto released = m.rec.to(mesh_instance_release_chain::address);
        ASSERT_EQ(released.size(), 1u);
        EXPECT_EQ(released[0].a0, label_at);
        EXPECT_EQ(m.message(object_at, 7, 0), 0u);
    }
}

TEST(geometry_machine_message, without_an_object_only_the_entity_is_marked) {
    machine m;
    EXPECT_EQ(m.message(0, 0, 0), 0u);
    EXPECT_EQ(m.message(0, 1, 30), 0u);
    EXPECT_EQ(entity_record(m.ctx, entity_at).flags(), 0x10u);
    EXPECT_EQ(m.message(0, 0, 0), 0x10u);
    // The duration of 30 is dropped, since there is no object whose private block could take it.
    EXPECT_EQ(m.priv().duration(), 0);
}

// ---- Update --------------------------------------------------------------------------

TEST(geometry_machine_update, sweep_moves_the_sparkle_and_ends_with_activated_flags) {
    machine m;
    m.create();
    m.message(object_at, 1, 0);
    // Set after message 1, which would overwrite it with 12. At 300 a pass, the first lands on
    // index 1 (300 / 256) and the second goes past the end at 512.
    m.priv().set_step(300);
    game_random_seed.set(m.ctx, 1);
    m.update();
    const u32 seed = 1u * 0x41c64e6du + 12345u;
    EXPECT_EQ(game_random_seed(m.ctx), seed);
    EXPECT_EQ(m.priv().position(), 300);
    EXPECT_EQ(m.extra().material(), 6);
    EXPECT_EQ(particle_group(m.ctx, group_at).flags() & 1u, 0u);
    // Bits 16 to 30 of the new seed pick one of the seven vertices. From seed 1 the draw is 16838,
    // and 16838 % 7 = 3, so the sparkle moves to x 300 and y -15.
    const u32 k = ((seed >> 16) & 0x7fff) % 7;
    EXPECT_EQ(gte_matrix(m.ctx, group_matrix).t(0), (s32)(100 * k));
    EXPECT_EQ(gte_matrix(m.ctx, group_matrix).t(1), -5 * (s32)k);
    EXPECT_EQ(m.polygon_flags(0), 0x4000c481u);  // not yet

    // 600 is cut back to the last index, 512, and the step is cleared. The polygons change to the
    // activated flags only here, not when the message arrives.
    m.update();  // 600: past the end
    EXPECT_EQ(m.priv().step(), 0);
    EXPECT_EQ(m.priv().position(), 2 << 8);
    EXPECT_EQ(m.extra().material(), 7);
    EXPECT_EQ(m.polygon_flags(0), 0x4000481u);
    EXPECT_EQ(m.polygon_flags(1), 0x4000480u);
    EXPECT_EQ(particle_group(m.ctx, group_at).flags() & 1u, 0u);  // one sparkle frame at the end

    m.update();  // no sweep: the sparkle hides
    EXPECT_EQ(particle_group(m.ctx, group_at).flags() & 1u, 1u);
}

TEST(geometry_machine_update, a_single_material_runs_no_sweep) {
    machine m;
    entity_record(m.ctx, entity_at).set_variant(3);
    m.create();
    m.message(object_at, 1, 10);
    // Read after the message, so an equal seed afterwards proves that the update itself took no
    // draw.
    const u32 seed = game_random_seed(m.ctx);
    m.update();
    EXPECT_EQ(m.priv().position(), 0);
    EXPECT_EQ(m.extra().material(), 6);
    EXPECT_EQ(game_random_seed(m.ctx), seed);
    EXPECT_EQ(m.polygon_flags(0), 0x4000c481u);
    EXPECT_EQ(particle_group(m.ctx, group_at).flags() & 1u, 1u);
}

TEST(geometry_machine_update, label_fades_with_ground_distance) {
    // player offset, fade
    const std::vector<std::tuple<s32, s32, s16>> rows = {{0, 0, 0}, {3000, 4000, 7500}, {-600, 800, 1500}};
    // The fade is one and a half times the distance in x and z: (3000, 4000) is 5000 away and
    // gives 7500, (-600, 800) is 1000 away and gives 1500. The negative offset checks that the
    // sign drops out.
    for (const auto& [dx, dz, fade] : rows) {
        machine m;
        m.create();
        const game_object player(m.ctx, player_at);
        player.set_position_x(0x12345 + dx);
        player.set_position_z(-300 + dz);
        m.update();
        EXPECT_EQ(mesh_instance(m.ctx, label_at).fade(), fade) << dx;
    }
}

// A variant whose list is empty counts as one material: no sweep, and the
// material in use stays the list's first entry, never the one before it.
TEST(geometry_machine_update, an_empty_material_list_counts_as_one_material) {
    for (const bool activated : {false, true}) {
        machine m;
        m.variant(5, 0, 40, {9});
        // The halfword just before variant 5's list, which index count - 1 = -1 would read. It
        // lies in the unused tail of variant 4's 16 bytes.
        guest_write16(m.ctx, image_3b + variant_lists + 16 * 5 - 2, 0x77);
        m.material(9, 32, 32, 0, 0);
        entity_record(m.ctx, entity_at).set_variant(5);
        if (activated) m.object().set_flags_a(0x10);
        m.create();
        EXPECT_EQ(m.extra().material(), 9) << activated;
        EXPECT_EQ(m.priv().position(), 0) << activated;
        m.message(object_at, 1, 0);
        EXPECT_EQ(m.priv().step(), 0) << activated;
        m.update();
        EXPECT_EQ(m.priv().position(), 0) << activated;
        EXPECT_EQ(m.extra().material(), 9) << activated;
    }
}

// A patch without polygons still sweeps; the sparkle's corner is the draw
// modulo a vertex count of 0, which leaves the draw itself.
TEST(geometry_machine_update, an_empty_patch_sweeps_with_the_guest_remainder) {
    machine m;
    m.found = 0;
    m.create();
    m.message(object_at, 1, 0);
    game_random_seed.set(m.ctx, 1);
    const u32 r = ((1u * 0x41c64e6du + 12345u) >> 16) & 0x7fff;
    // The draw is 16838, so the corner lies 8 x 16838 bytes past the start of the vertices, far
    // beyond the buffer. The marked values there show that this very address was read.
    const mesh_vertex corner(m.ctx, mesh_vertices + 8 * r);
    corner.set_v(0, 11), corner.set_v(1, -22), corner.set_v(2, 33);
    m.update();
    EXPECT_EQ(m.priv().position(), 12);
    EXPECT_EQ(particle_group(m.ctx, group_at).flags() & 1u, 0u);
    const gte_matrix g(m.ctx, group_matrix);
    EXPECT_EQ(g.t(0), 11);
    EXPECT_EQ(g.t(1), -22);
    EXPECT_EQ(g.t(2), 33);
}

// Without a sparkle group the sweep still runs and takes its draws; nothing
// is shown, stopped or written through the missing group.
TEST(geometry_machine_update, without_a_sparkle_the_sweep_still_runs) {
    machine m;
    m.rec.watch(particle_group_create::address, 0);
    m.create();
    EXPECT_EQ(m.priv().sparkle(), 0u);
    m.message(object_at, 1, 0);
    const u32 seed = game_random_seed(m.ctx);
    m.update();
    EXPECT_EQ(game_random_seed(m.ctx), seed * 0x41c64e6du + 12345u);
    EXPECT_EQ(m.priv().position(), 12);
    // With no step left, the update takes the path that hides the sparkle, and the release after
    // it the path that stops it. Both have to cope with a group address of 0.
    m.priv().set_step(0);
    m.update();
    call<geometry_machine_release_tovak3b>(m.ctx);
    EXPECT_TRUE(m.rec.to(particle_group_stop::address).empty());
    // 0x80000000 maps to physical address 0, where writes through a group address of 0 would end
    // up.
    for (u32 a = 0x80000000; a < 0x80000100; a += 4) EXPECT_EQ(guest_read32(m.ctx, a), 0u) << a;
}

// ---- Texture and cleanup ---------------------------------------------------------------

TEST(geometry_machine_texture_apply, puts_the_current_material_on_every_primitive) {
    machine m;
    m.create();
    m.extra().set_material(6);
    const mesh_primitive q(m.ctx, mesh_prims);
    // Bits 5 and 6 of the old page byte are kept and the rest is replaced by the low byte of the
    // material's page, 0x1a5. Starting from 0x7f shows that the other old bits go: the result is
    // 0xe5, not 0xff.
    q.set_page_byte(0x7f);
    call<geometry_machine_texture_apply_tovak3b>(m.ctx, m.mesh());
    for (u32 i = 0; i < 2; ++i) {
        const mesh_primitive p(m.ctx, mesh_prims + 32 * i);
        EXPECT_EQ(p.colour_lookup(), 0x4321);
    }
    EXPECT_EQ(q.page_byte(), 0xa5 | 0x60);
    EXPECT_EQ(mesh_primitive(m.ctx, mesh_prims + 32).page_byte(), 0xa5 | 0x40);
    // record uv + base (250, 10), wrapping
    const u8 quad_uv[8] = {0, 0, 16, 4, 32, 0, 40, 15};
    // Corner 1 gives u = 16 + 250 = 266, which wraps to 10, and v = 4 + 10 = 14. The record's
    // coordinates are used as create scaled them for material 5, without rescaling to the size of
    // material 6.
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(q.uv(k), (u8)(quad_uv[k] + (k & 1 ? 10 : 250))) << k;
}

TEST(geometry_machine_release, releases_what_it_made_and_leaves_the_polygons) {
    machine m;
    m.create();
    call<geometry_machine_release_tovak3b>(m.ctx);
    const auto released = m.rec.to(mesh_instance_release_chain::address);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0].a0, mesh_at);
    EXPECT_EQ(released[1].a0, label_at);
    EXPECT_EQ(m.rec.to(particle_group_stop::address)[0].a0, group_at);
    EXPECT_EQ(m.priv().patch(), 0u);
    EXPECT_EQ(m.priv().sparkle(), 0u);
    EXPECT_EQ(m.priv().label(), 0u);
    // Still the state that create gave the polygon, not the flags it had before.
    EXPECT_EQ(m.polygon_flags(0), 0x4000c481u);
}

}  // namespace
