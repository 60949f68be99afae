// An asset instance, a ring band, a shard and a spinning-sprite group made,
// animated, drawn and ended in a frame loop of the draw-list pass and the
// view's draw pass.
#include <gtest/gtest.h>

#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_asset.h"
#include "game/records/spin_particle.h"
#include "tests/game/main/effects/particle_fixture.h"

namespace {

// Guest addresses of the records this test writes by hand. The records link to each other by
// address: the asset holds geometry_at, and the geometry holds vertices_at and faces_at.
constexpr u32 asset_at = 0x80176000, geometry_at = 0x80176040, vertices_at = 0x80176100, faces_at = 0x80176200;
constexpr u32 anim_at = 0x80176400, spin_type_at = 0x80176500, spin_template_at = 0x80176520;
constexpr u32 spin_params_at = 0x80176540, frame_at = 0x80176600;

TEST(effects_frame_loop, effects_live_draw_and_end) {
    particle_bench b;
    // Entries 0 to 3 step by 0x20, so entry 3 is 0x8008a3c0; entries 4 to 13 repeat entry 0.
    for (u32 k = 0; k < 14; ++k) mesh_conversion_cases.set(b.ctx, k, 0x8008a360 + 0x20 * (k < 4 ? k : 0));
    texture_cell(b.ctx, 5, frame_at, 0x200, 16, 16);
    const mesh_anim_descriptor a(b.ctx, anim_at);
    a.set_flags(0x200 | 0x10);  // fog and scale by progress
    // Fog runs from 0 to 4096 and scale doubles from 4096 to 8192 over the life. The frame loop
    // relies on such a change when it expects fade() to rise.
    a.set_fog_first(0);
    a.set_fog_second(4096);
    a.set_scale_first(4096);
    a.set_scale_second(8192);
    a.set_frame_sequence(0);

    // An asset of one flat quad, 6 frames long, animated.
    const mesh_asset asset(b.ctx, asset_at);
    asset.set_geometry(geometry_at);
    asset.set_primitives(0);
    asset.set_scale(4096);
    asset.set_default_colour(3);
    asset.set_blending(-1);
    asset.set_default_frame(-1);
    asset.set_colour_keys(mesh_bench::keys_at);
    asset.set_duration(6);
    asset.set_flags(0);
    asset.set_anim_descriptor(anim_at);
    const mesh_geometry g(b.ctx, geometry_at);
    g.set_vertex_count(4);
    g.set_face_count(1);
    g.set_vertices(vertices_at);
    g.set_faces(faces_at);
    // A square of side 100 around the origin at z 0. The corners go row by row, not round the
    // edge.
    const s16 corners[4][2] = {{-50, -50}, {50, -50}, {-50, 50}, {50, 50}};
    for (u32 v = 0; v < 4; ++v) {
        const mesh_vertex x(b.ctx, vertices_at + 8 * v);
        x.set_v(0, corners[v][0]);
        x.set_v(1, corners[v][1]);
        x.set_v(2, 0);
    }
    const mesh_source_face f(b.ctx, faces_at);
    f.set_kind(2);  // a flat quad without a frame
    f.set_frame(-1);
    for (u32 k = 0; k < 4; ++k) f.set_vertex_index(k, (u16)k);
    const mesh_instance from_asset(b.ctx, call<mesh_instance_from_asset>(b.ctx, asset_at, 0u));
    ASSERT_NE(from_asset.at, 0u);
    // The quad sits at depth 1000, between the sprites at 800 and the band at 1200.
    gte_matrix(b.ctx, from_asset.instance_matrix()).set_t(2, 1000);
    call<mesh_instance_attach>(b.ctx, from_asset, b.view(), 0);

    // Two rings joined by a closed band, 4 frames long.
    const mesh_descriptor d = b.descriptor(16, 8, 0, 4);
    const mesh_instance band(b.ctx, call<mesh_instance_create>(b.ctx, d, 0u));
    call<mesh_instance_add_ring>(b.ctx, band, (s16)8, (s16)100, 0u, 2u, 0u);
    call<mesh_instance_add_ring>(b.ctx, band, (s16)8, (s16)150, 0u, 2u, 0u);
    // The rings start at vertices 0 and 8 with 8 points each. A closed band has one quad per
    // point, the last one joining back to the first, hence 8 primitives.
    call<mesh_instance_add_quad>(b.ctx, band, 0u, (u16)0, (u16)8, (u16)8, (s16)-1, (s16)-1, 1u, (u8)0);
    EXPECT_EQ(band.primitive_count(), 8);
    gte_matrix(b.ctx, band.instance_matrix()).set_t(2, 1200);
    call<mesh_instance_attach>(b.ctx, band, b.view(), 0);

    // A shard of the asset instance's face, 3 frames long.
    const mesh_descriptor sd = mesh_shard_descriptor(b.ctx);
    // The shard descriptor is a fixed record of the game, so it has to be filled before the spawn
    // that uses it.
    sd.set_vertex_capacity(22);
    sd.set_primitive_capacity(10);
    sd.set_duration(3);
    sd.set_flags(0);
    sd.set_update(0);
    sd.set_anim_descriptor(0);
    const u32 shard = call<mesh_instance_spawn_shard>(b.ctx, from_asset, 0u, mesh_bench::keys_at, 0u);
    ASSERT_NE(shard, 0u);

    // A spinning-sprite group that ends after 3 frames and is gone once its particles die.
    const particle_type t(b.ctx, spin_type_at);
    t.set_element_size(spin_particle::record_size);
    t.set_params_size(0);
    t.set_state_size(spin_state::record_size);
    t.set_init(spin_particles_init::address);
    t.set_per_frame(spin_particles_update::address);
    t.set_draw(spin_particles_draw::address);
    const spin_params p(b.ctx, spin_params_at);
    p.set_burst(4);
    p.set_countdown_min(1);
    p.set_countdown_max(1);
    p.set_life_min(2);
    p.set_life_max(2);
    p.set_texture_frame(5);
    p.set_blending(-1);
    p.set_size(8);
    p.set_colour_keys(mesh_bench::keys_at);
    p.set_first_frame(0);
    p.set_last_frame(10);
    p.set_flags(spin_particle_bits::local_space | spin_particle_bits::no_near_limit);
    const particle_template pt(b.ctx, spin_template_at);
    pt.set_type(spin_type_at);
    pt.set_params(spin_params_at);
    pt.set_capacity(8);
    pt.set_delay(0);
    pt.set_life(3);
    pt.set_flags(0);
    const gte_matrix place(b.ctx, particle_bench::placement_at);
    mesh_bench::identity(place);
    place.set_t(2, 800);
    const u32 group = call<particle_group_create>(b.ctx, pt, particle_bench::placement_at, 0u);
    ASSERT_NE(group, 0u);

    // Asset instance, band and shard. The test makes no attach call for the shard; the spawn alone
    // has to put it in the list.
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 3u);
    EXPECT_EQ(particle_draw_list(b.ctx).node_count(), 1u);
    bool sprites_drawn = false, meshes_drawn = false;
    // Starting at -1 lets a fade of 0 pass as a rise in frame 0.
    s16 last_fade = -1;
    // Ten frames outlast the longest mesh life, 6, and the group's 3 frames plus its particles' 2.
    for (u32 frame = 0; frame < 10; ++frame) {
        // Rewinding the packet pointer makes `written` count this frame's packets alone.
        packet_write_ptr.set(b.ctx, mesh_bench::packets_at);
        // Each ordering table slot goes back to an end tag; otherwise the slots would still link
        // to packets of the frame before, which are being overwritten.
        for (u32 i = 0; i < b.view().ot_count(); ++i) poke32(mesh_bench::ot_at + 4 * i, prim_tag_end);
        call<draw_lists_run>(b.ctx);
        call<view_draw>(b.ctx, b.view());
        const u32 written = packet_write_ptr(b.ctx) - mesh_bench::packets_at;
        // Later frames may write nothing, because the effects run out one after another.
        if (frame == 0) { EXPECT_GT(written, 0u); }
        for (const u32 s : b.used_slots())
            for (const auto& pk : b.packets(s)) {
                // The top byte is the GPU command. The mask drops its two low bits,
                // semi-transparency and raw texture, so 0x2e also counts as 0x2c, a flat textured
                // quad of 9 words. Packets of other forms count as meshes.
                if (((pk.words[0] >> 24) & 0xfc) == 0x2c && pk.words_after_tag == 9) sprites_drawn = true;
                else meshes_drawn = true;
            }
        // The asset instance lasts 6 frames, so its record is read in the first five only, while
        // it is still alive.
        if (frame < 5) {
            EXPECT_GT(from_asset.fade(), last_fade) << frame;
            last_fade = from_asset.fade();
        }
    }
    EXPECT_TRUE(sprites_drawn);
    EXPECT_TRUE(meshes_drawn);
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 0u);
    EXPECT_EQ(particle_draw_list(b.ctx).node_count(), 0u);
    EXPECT_EQ(asset.primitives(), 0u);
}

}  // namespace
