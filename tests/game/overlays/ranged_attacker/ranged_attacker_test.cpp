// The ranged attacker's set-up in every carrier, its release, its visibility
// step (and the two-mesh class's), its event handler and what it does when
// a mesh or the light could not be made.
#include "tests/game/overlays/ranged_attacker/ranged_attacker_fixture.h"

using namespace ranged_attacker_test;

namespace {

class ranged_attacker_carrier : public ::testing::TestWithParam<int> {};

constexpr u32 bone12_matrix = bones_at + 12 * 112 + 48, bone9_matrix = bones_at + 9 * 112 + 48;


}  // namespace

INSTANTIATE_TEST_SUITE_P(carriers, ranged_attacker_carrier, ::testing::Range(0, 8),
                         [](const auto& info) { return std::string(carriers[info.param].name); });

// The layout agrees with where each image's level data place the routines
// and the data.
TEST_P(ranged_attacker_carrier, layout_names_the_images_offsets) {
    const carrier& c = carriers[GetParam()];
    const ranged_attacker_layout& l = *c.layout;
    EXPECT_EQ(l.init, c.init);
    EXPECT_EQ(l.tracer_asset, c.tracer_asset);
    EXPECT_EQ(l.tracer_vertices, c.tracer_vertices);
    EXPECT_EQ(l.tracer_primitives, c.tracer_primitives);
    EXPECT_EQ(l.image.base, c.base);
    const u32 rows[] = {0, cleanup_d, visibility_d, aim_d, fire_d, tracer_build_d, trail_build_d, visible_d, event_d};
    const u32 named[] = {l.at(0),
                         l.at(ranged_attacker::cleanup_at),
                         l.at(ranged_attacker::cell_visibility_at),
                         l.at(ranged_attacker::aim_at),
                         l.at(ranged_attacker::fire_at),
                         l.at(ranged_attacker::tracer_build_at),
                         l.at(ranged_attacker::trail_build_at),
                         l.at(ranged_attacker::target_visible_at),
                         l.at(ranged_attacker::event_at)};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(named[i], c.init + rows[i]) << i;
    EXPECT_EQ(l.trail_vertex_word(), c.tracer_asset + trail_words_d);
    EXPECT_EQ(l.trail_primitive_word(), c.tracer_asset + trail_words_d + 4);
}

// Set-up in each image: the image's own four assets, light vector and the
// bone 12 matrix for the tracer and trail.
TEST_P(ranged_attacker_carrier, setup_makes_the_meshes_from_the_images_assets) {
    attacker_machine m(carriers[GetParam()]);
    m.init();
    const u32 tracer = m.address(m.c.tracer_asset);
    ASSERT_EQ(m.assets.size(), 4u);
    const std::array<u32, 2> want[] = {{tracer + beam_asset_d, 0},
                                       {tracer, bone12_matrix},
                                       {tracer + trail_asset_d, bone12_matrix},
                                       {tracer + impact_asset_d, 0}};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(m.assets[i], want[i]) << i;
    ASSERT_EQ(m.lights.size(), 1u);
    const std::array<u32, 4> light{mesh_at(3) + world_matrix_d, tracer + light_vector_d, 128, 1};
    EXPECT_EQ(m.lights[0], light);
    EXPECT_EQ(m.block().beam(), mesh_at(0));
    EXPECT_EQ(m.block().tracer(), mesh_at(1));
    EXPECT_EQ(m.block().trail(), mesh_at(2));
    EXPECT_EQ(m.block().impact(), mesh_at(3));
    EXPECT_EQ(m.block().light(), light_at);
}

// The muzzle centre through a turned bone 12, each coordinate the 16-bit sum
// halved with its sign; draw modes, attachments, light off, component word and
// collision volume sizes.
TEST(ranged_attacker_setup, places_tracer_and_trail_at_the_muzzle_centre) {
    attacker_machine m;
    const gte_matrix b12 = bone(m.ctx, 12).world();
    // 90 degrees about y: (x, y, z) -> (z, y, -x).
    for (u32 k = 0; k < 9; ++k) b12.set_m(k, 0);
    b12.set_m(2, 4096), b12.set_m(4, 4096), b12.set_m(6, -4096);
    b12.set_t(0, -101), b12.set_t(1, 200), b12.set_t(2, 300);
    m.point(burst_a_p, 6, 3, 1);   // -> (-100, 203, 294)
    m.point(burst_b_p, 11, 5, 0);  // -> (-101, 205, 289)
    m.block().set_yaw(77), m.block().set_pitch(-5);
    point_light(m.ctx, light_at).node().set_flags(0x10);
    mesh_instance(m.ctx, mesh_at(2)).set_draw_mode(7);
    mesh_instance(m.ctx, mesh_at(3)).set_draw_mode(9);
    m.init();

    EXPECT_EQ(m.block().yaw(), 0);
    EXPECT_EQ(m.block().pitch(), 0);
    for (u32 i : {1u, 2u}) {
        const gte_matrix local(m.ctx, mesh_instance(m.ctx, mesh_at(i)).local_matrix());
        EXPECT_EQ(local.t(0), -101) << i;
        EXPECT_EQ(local.t(1), 204) << i;
        EXPECT_EQ(local.t(2), 291) << i;
    }
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at(0)).draw_mode(), 2u);
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at(1)).draw_mode(), 2u);
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at(2)).draw_mode(), 7u);
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at(3)).draw_mode(), 9u);
    const auto attached = m.rec.to(mesh_instance_attach::address);
    ASSERT_EQ(attached.size(), 4u);
    const u32 order[] = {0, 1, 2, 3};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(attached[i].a0, mesh_at(order[i]));
        EXPECT_EQ(attached[i].a1, view_at);
        EXPECT_EQ(attached[i].a2, 0u);
    }
    EXPECT_EQ(point_light(m.ctx, light_at).node().flags(), 0x12u);
    EXPECT_EQ(entry_table(m.ctx, component_at).aim_matrix(), bone9_matrix);
    const model_face volume(m.ctx, volume_at);
    EXPECT_EQ(volume.size(0), 100u);
    EXPECT_EQ(volume.size(2), 100u);
}

// A mesh or light the game cannot make is left 0: it is not attached, and no
// later step writes through the 0 word.
TEST(ranged_attacker_setup, a_missing_mesh_or_light_is_never_written_through) {
    struct row {
        const char* what;
        s32 fail_mesh;
        bool fail_light;
        u32 attached, lights;
    } rows[] = {{"beam", 0, false, 3, 1}, {"tracer", 1, false, 3, 1}, {"trail", 2, false, 3, 1},
                {"impact (and so no light)", 3, false, 3, 0}, {"light", -1, true, 4, 1}};
    for (const row& r : rows) {
        attacker_machine m;
        m.fail_mesh = r.fail_mesh;
        m.fail_light = r.fail_light;
        // Fields of a record at address 0 lie in the first 0x100 bytes.
        const std::vector<u32> low = words(m.ctx, 0, 0x100);
        m.init();
        EXPECT_EQ(m.rec.to(mesh_instance_attach::address).size(), r.attached) << r.what;
        EXPECT_EQ(m.lights.size(), r.lights) << r.what;
        // Made in the order beam, tracer, trail, impact; kept as beam, impact, tracer, trail.
        const u32 kept_at[] = {0, 2, 3, 1};
        if (r.fail_mesh >= 0) {
            EXPECT_EQ(m.block().mesh(kept_at[r.fail_mesh]), 0u) << r.what;
        }
        if (r.fail_light || r.fail_mesh == 3) {
            EXPECT_EQ(m.block().light(), 0u) << r.what;
        }
        // Every per-frame step, a whole burst and beam, and the release.
        m.actor().set_aim_status(ranged_attacker_bits::in_range);
        m.ray_answer = {true, {100, 200, 2000}, {0, 0, -4096}, target_at, {0, 0}};
        for (u32 frame = 0; frame < 30; ++frame) {
            m.actor().set_fire_mode(frame == 0 ? 0xb : frame < 28 ? 0x3 : 0x1);
            m.run(visibility_d);
            m.aim();
            m.fire();
        }
        m.run(cleanup_d);
        EXPECT_EQ(words(m.ctx, 0, 0x100), low) << r.what;
        // The burst still ends (on the tracer's counter, or at once without either mesh).
        EXPECT_EQ(m.actor().fire_mode() & ranged_attacker_bits::burst, 0u) << r.what;
    }
}

TEST(ranged_attacker_cleanup, releases_each_mesh_and_frees_the_light) {
    attacker_machine m;
    m.created();
    m.run(cleanup_d);
    const auto released = m.rec.to(mesh_instance_release_chain::address);
    ASSERT_EQ(released.size(), 4u);
    const u32 order[] = {mesh_at(0), mesh_at(3), mesh_at(1), mesh_at(2)};  // beam, impact, tracer, trail
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(released[i].a0, order[i]) << i;
    const auto freed = m.rec.to(draw_node_free::address);
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].a0, private_at + 20);
    EXPECT_EQ(freed[0].a1, 0u);
    EXPECT_EQ(m.block().light(), 0u);
    EXPECT_EQ(m.block().beam(), mesh_at(0));  // the mesh words are not cleared
}

TEST(ranged_attacker_cleanup, words_already_0_release_nothing) {
    attacker_machine bare;
    bare.run(cleanup_d);
    EXPECT_TRUE(bare.rec.to(mesh_instance_release_chain::address).empty());
    EXPECT_TRUE(bare.rec.to(draw_node_free::address).empty());
}

// No cell counts as visible; a cell whose visible bit is clear hides the
// model, the object and the meshes; the bit set shows them. Other bits stay.
TEST(ranged_attacker_visibility, follows_the_map_cells_visible_bit) {
    struct row {
        const char* what;
        u32 cell;
        u8 cell_flags;
        bool hidden;
    } rows[] = {{"no cell", 0, 0, false}, {"bit clear", cell_at, 0xfe, true}, {"bit set", cell_at, 0x01, false}};
    for (const row& r : rows) {
        for (const bool was_hidden : {false, true}) {
            attacker_machine m;
            m.created();
            m.rec.watch(map_cell_lookup::address, r.cell);
            grid_cell(m.ctx, cell_at).set_flags(r.cell_flags);
            m.skeleton().set_flags(was_hidden ? 0x121 : 0x100);
            m.object().set_flags_d(was_hidden ? 0x10003 : 0x2);
            m.object().set_map_cell(0xdead);
            for (u32 i = 0; i < 4; ++i) m.mesh(i).set_flags(was_hidden ? 0x201 : 0x200);
            m.run(visibility_d);
            const auto looked = m.rec.to(map_cell_lookup::address);
            ASSERT_EQ(looked.size(), 1u);
            EXPECT_EQ(looked[0].a0, 3000u);
            EXPECT_EQ(looked[0].a1, 9000u);
            EXPECT_EQ(m.object().map_cell(), r.cell) << r.what;
            EXPECT_EQ(m.skeleton().flags(), r.hidden ? 0x121u : 0x100u) << r.what;
            EXPECT_EQ(m.object().flags_d(), r.hidden ? 0x10003u : 0x2u) << r.what;
            for (u32 i = 0; i < 4; ++i) EXPECT_EQ(m.mesh(i).flags(), r.hidden ? 0x201u : 0x200u) << r.what << i;
        }
    }
}

// The two-mesh class: the same step on private +16 and +20 only.
TEST(paired_mesh_visibility, hides_and_shows_its_two_meshes) {
    const std::pair<const char*, u32*> images[] = {{"tovak2a", &overlay_base_tovak2a}, {"ti", &overlay_base_ti}};
    const u32 offsets[] = {0x40f0, 0x12440};
    for (u32 k = 0; k < 2; ++k) {
        for (const int state : {0, 1, 2}) {  // no cell, cell not visible, cell visible
            const bool hidden = state == 1;
            game_machine m;
            call_recorder rec;
            synthetic_overlay_load(images[k].first, images[k].second, image_at, 0x46000);
            current_object.set(m.ctx, object_at);
            const game_object o(m.ctx, object_at);
            o.set_private_block(private_at);
            o.set_model_instance(model_at);
            model_instance(m.ctx, model_at).set_skeleton(skeleton_at);
            o.set_position_x(-7000), o.set_position_z(1200);
            guest_write32(m.ctx, private_at + 16, mesh_at(0));
            guest_write32(m.ctx, private_at + 20, mesh_at(1));
            guest_write32(m.ctx, private_at + 12, mesh_at(2));  // not one of its meshes
            guest_write32(m.ctx, private_at + 24, mesh_at(3));
            grid_cell(m.ctx, cell_at).set_flags(state == 2 ? 1 : 0);
            rec.watch(map_cell_lookup::address, state == 0 ? 0 : cell_at);
            call_address(m.ctx, *images[k].second + offsets[k]);
            ASSERT_EQ(rec.to(map_cell_lookup::address).size(), 1u);
            EXPECT_EQ((s32)rec.calls[0].a0, -7000);
            EXPECT_EQ(o.map_cell(), state == 0 ? 0 : cell_at);
            EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags(), hidden ? 0x21u : 0u);
            EXPECT_EQ(o.flags_d(), hidden ? 0x10001u : 0u);
            EXPECT_EQ(mesh_instance(m.ctx, mesh_at(0)).flags(), hidden ? 1u : 0u) << images[k].first;
            EXPECT_EQ(mesh_instance(m.ctx, mesh_at(1)).flags(), hidden ? 1u : 0u);
            EXPECT_EQ(mesh_instance(m.ctx, mesh_at(2)).flags(), 0u);
            EXPECT_EQ(mesh_instance(m.ctx, mesh_at(3)).flags(), 0u);
        }
    }
}

// A hit near the zone point (bone 9, 40 lower) is marked 0x10; a read hit
// (kind bit 0x8) and other events pass unchanged. Every event ends in the
// default handling.
TEST(ranged_attacker_event, marks_hits_within_70_of_the_zone_point) {
    struct row {
        const char* what;
        u16 type;
        u32 flags;
        s16 x, y, z;
        u32 want;
    } rows[] = {
        {"distance 69", 1, 0x4, 100, 160 + 69, 300, 0x14},
        {"distance 70", 1, 0x4, 100, 160 + 70, 300, 0x4},
        {"69 across x and z", 1, 0, 100 + 40, 160, 300 - 56, 0x10},   // 40^2 + 56^2 = 4736, root 68
        {"at bone 9 itself", 1, 0, 100, 200, 300, 0x10},
        {"read hit inside the zone", 1, 0x8, 100, 160, 300, 0x8},
        {"kind 12 inside the zone", 1, 0xc, 100, 160, 300, 0xc},
        {"kill event", 2, 0, 100, 160, 300, 0},
        {"damage event", 4, 0x1, 100, 160, 300, 0x1},
    };
    for (const row& r : rows) {
        attacker_machine m;
        bone(m.ctx, 9).world().set_t(0, 100), bone(m.ctx, 9).world().set_t(1, 200), bone(m.ctx, 9).world().set_t(2, 300);
        const object_event e(m.ctx, event_at);
        e.set_type(r.type);
        e.set_hit_flags(r.flags);
        e.set_first_xy((u32)(u16)r.x | (u32)(u16)r.y << 16);
        e.set_first_z((u16)r.z);
        call_address(m.ctx, m.address(m.c.init + event_d), event_at);
        EXPECT_EQ(e.hit_flags(), r.want) << r.what;
        const auto passed = m.rec.to(object_event_default::address);
        ASSERT_EQ(passed.size(), 1u) << r.what;
        EXPECT_EQ(passed[0].a0, event_at);
        EXPECT_EQ(m.default_flags[0], r.want) << r.what;
    }
}
