// The mounted gun's trail strip and the drift and fade update functions, run
// through their rows in synthetic images with recording stand-ins.
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_meshes_decl.h"
#include "game/records/colour_keys.h"
#include "game/records/drift_block.h"
#include "game/records/fade_block.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_descriptor.h"
#include "game/records/model_instance.h"
#include "game/records/mounted_gun_block.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

// Two images carrying the routines; sizes other than the real images'.
constexpr u32 image_3g = 0x80100000, image_ti = 0x80140000;
// These addresses are fixed by hand, and the fade and drift records share block_at because each
// routine under test reads its own layout from the instance's extra area. A test therefore fills
// in one record or the other, never both.
constexpr u32 instance_at = 0x80180000, matrix_at = 0x80180100, block_at = 0x80180200;
constexpr u32 puff_at = 0x80181000, puff_matrix_at = 0x80181100;
constexpr u32 flag_word_at = 0x80182000;
constexpr u32 view = 0x80183000;

// Each case builds a new fixture, so nothing carries over from one row to the next. The instance
// gets its placement matrix and extra area here, because the drift routine moves the first and
// both update routines read their settings from the second.
struct meshes : game_machine {
    call_recorder rec;
    meshes() {
        synthetic_overlay_load("tovak3g", &overlay_base_tovak3g, image_3g, 0xfc00);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, 0x44700);
        main_view.set(ctx, view);
        mesh_instance m(ctx, instance_at);
        m.set_placement(matrix_at);
        m.set_extra_area(block_at);
    }
    mesh_instance instance() { return mesh_instance(ctx, instance_at); }
};

}  // namespace

// One call is one frame. With bit 30 of the flag word clear, the level rises by 136 until it is at
// least 4096, and the frame that finds it there sets the hidden flag. With the bit set, it falls
// by 136 while it is above 0, and the envelope call is made in each such row that has a sound.
TEST(mounted_gun_meshes, fade_level_moves_by_136_unclamped_and_hides_when_full) {
    struct fade_case {
        s16 level;
        bool fading_out;
        s32 sound;
        s16 level_after;
        bool hidden;
        size_t envelope_calls;
    };
    // The level may overshoot at both ends. 4000 becomes 4136 and is still shown, and only the
    // next frame, finding 4136, hides the instance and leaves the level alone. On the way down 100
    // becomes -36, which then stays. A sound of -1 means there is none, so the row at level 0
    // expects no envelope call.
    const fade_case cases[] = {
        {4000, false, -1, 4136, false, 0}, {4136, false, -1, 4136, true, 0}, {4096, false, 7, 4096, true, 0},
        {100, true, 7, -36, false, 1},     {-36, true, 7, -36, false, 1},    {0, true, -1, 0, false, 0},
        {200, true, 9, 64, false, 1},
    };
    for (const fade_case& c : cases) {
        meshes h;
        auto& envelope = stub_at<sound_envelope_set>();
        mesh_instance m = h.instance();
        m.set_fade(c.level);
        fade_block u(h.ctx, block_at);
        // The block holds the address of the flag word, not the flags themselves, so the routine
        // follows this pointer to learn the direction.
        u.set_flag_word(flag_word_at);
        u.set_sound(c.sound);
        // The two words are opposites around bit 30. The falling rows set that bit with a few low
        // ones, and the rising rows set every bit except that one, so a routine that tested
        // another high bit would go the wrong way.
        guest_write32(h.ctx, flag_word_at, c.fading_out ? 0x40000000u | 0x5 : 0xbfffffffu);
        call<mesh_fade_update_tovak3g>(h.ctx, m);
        EXPECT_EQ(m.fade(), c.level_after) << c.level;
        EXPECT_EQ((m.flags() & mesh_instance_bits::hidden) != 0, c.hidden) << c.level;
        // This has to be an ASSERT, because the lines below index the first recorded call and
        // would read past an empty list if the count were wrong.
        ASSERT_EQ(envelope.calls.size(), c.envelope_calls) << c.level;
        if (c.envelope_calls) {
            EXPECT_EQ((s32)envelope.calls[0].a[0], c.sound);
            EXPECT_EQ(envelope.calls[0].a[1], 0u);
            EXPECT_EQ(envelope.calls[0].a[2], 0u);
        }
    }
}

// The counter is kept as a signed halfword and compared with 64 after the increment. 63 and 32766
// give 64 and 32767, which are not below 64, so they wrap to 0. 32767 gives 32768, which is
// negative as a signed value, so it passes as small and is stored. 65535 is -1 and reaches 0 by
// plain addition.
TEST(mounted_gun_meshes, fade_counter_runs_0_to_63_and_a_high_one_counts_on) {
    const std::pair<u16, u16> cases[] = {{0, 1}, {62, 63}, {63, 0}, {32766, 0}, {32767, 32768}, {40000, 40001}, {65535, 0}};
    for (auto [before, after] : cases) {
        meshes h;
        stub_at<sound_envelope_set>();
        fade_block(h.ctx, block_at).set_flag_word(flag_word_at);
        mesh_instance m = h.instance();
        m.set_colour_offset((s16)before);
        call<mesh_fade_update_ti>(h.ctx, m);
        EXPECT_EQ((u16)m.colour_offset(), after) << before;
    }
}

// The placement moves by the step in all four rows, even with the countdown at 0 or already
// negative. A puff needs both a countdown of exactly 0 and a nonzero puff flag, so the -1 row
// shows that an expired drift doesn't leave a second one.
TEST(mounted_gun_meshes, drift_moves_every_frame_and_leaves_a_puff_only_at_its_end) {
    struct drift_case {
        s32 frames_left;
        u32 puff_flag;
        bool puff;
    };
    const drift_case cases[] = {{5, 1, false}, {0, 1, true}, {0, 0, false}, {-1, 1, false}};
    for (const drift_case& c : cases) {
        meshes h;
        // The creation stub answers puff_at, so whatever the routine writes to the new instance
        // can be read back at a known address.
        h.rec.watch(mesh_instance_create::address, puff_at);
        h.rec.watch_all({mesh_instance_use_hex_shape::address, mesh_instance_attach::address,
                         matrix_from_direction::address});
        mesh_instance(h.ctx, puff_at).set_placement(puff_matrix_at);
        // Bit 0x200 is set beforehand so that the 0x240 expected later proves the routine adds
        // 0x40 to the flags and doesn't overwrite them.
        mesh_instance(h.ctx, puff_at).set_flags(0x200);
        const gte_matrix placement(h.ctx, matrix_at);
        placement.set_t(0, 1000);
        placement.set_t(1, -50);
        placement.set_t(2, 7);
        drift_block u(h.ctx, block_at);
        u.set_step(0, 10);
        u.set_step(1, -20);
        u.set_step(2, 30);
        // The puff points become 100, 200 and 300, far from the drifting position of 1010, -70 and
        // 37. The puff's matrix must end up with the former, which shows that it is placed from
        // the block and not from the instance that was moving.
        for (u32 i = 0; i < 3; ++i) u.set_puff_point(i, (s16)(100 * (i + 1)));
        u.set_puff_at_end(c.puff_flag);
        // The image holds a pointer at this offset. The puff must receive the pointer's value,
        // 0x8019aaa0, and not the address of the word it is stored in.
        guest_write32(h.ctx, tovak3g_image.address(0xd4f8), 0x8019aaa0);
        h.instance().set_countdown(c.frames_left);
        call<mesh_drift_update_tovak3g>(h.ctx, h.instance());
        EXPECT_EQ(placement.t(0), 1010);
        EXPECT_EQ(placement.t(1), -70);
        EXPECT_EQ(placement.t(2), 37);
        if (!c.puff) {
            EXPECT_TRUE(h.rec.calls.empty()) << c.frames_left << c.puff_flag;
            continue;
        }
        // The shared hex shape is set up first: animation +24, +32, duration +16.
        EXPECT_EQ((s16)guest_read16(h.ctx, 0x800d9b38), 0);
        EXPECT_EQ((s16)guest_read16(h.ctx, 0x800d9b40), 1024);
        EXPECT_EQ(guest_read32(h.ctx, 0x800d9b54), 14u);
        EXPECT_EQ(h.rec.order(), (std::vector<u32>{mesh_instance_create::address, mesh_instance_use_hex_shape::address,
                                                   mesh_instance_attach::address, matrix_from_direction::address}));
        EXPECT_EQ(h.rec.calls[0].a0, 0x800d9b44u);
        EXPECT_EQ(h.rec.calls[0].a1, 0u);
        // The expected fourth argument is copied from the recorded call itself, so a3 is left
        // unchecked while the routine, instance, view and third argument are all compared.
        EXPECT_EQ(h.rec.calls[2], (recorded_call{mesh_instance_attach::address, puff_at, view, 1, h.rec.calls[2].a3}));
        EXPECT_EQ(h.rec.calls[3].a0, puff_matrix_at);
        // The direction handed over is the vector 8 bytes into the drift block, and the result
        // goes straight into the puff's own placement matrix.
        EXPECT_EQ(h.rec.calls[3].a1, block_at + 8);
        const mesh_instance puff(h.ctx, puff_at);
        EXPECT_EQ(puff.colour_table(), 0x8019aaa0u);
        EXPECT_EQ(puff.flags(), 0x240u);
        EXPECT_EQ(puff.depth_bias(), -256);
        const gte_matrix pm(h.ctx, puff_matrix_at);
        EXPECT_EQ(pm.t(0), 100);
        EXPECT_EQ(pm.t(1), 200);
        EXPECT_EQ(pm.t(2), 300);
    }
}

// Both images get their colour pointer in both runs, with different values. A routine that looked
// in the wrong image would therefore return the other value and fail, instead of finding a zero
// that might be mistaken for something else.
TEST(mounted_gun_meshes, one_body_reads_each_image_s_own_puff_colours) {
    for (bool ti : {false, true}) {
        meshes h;
        h.rec.watch(mesh_instance_create::address, puff_at);
        h.rec.watch_all({mesh_instance_use_hex_shape::address, mesh_instance_attach::address,
                         matrix_from_direction::address});
        guest_write32(h.ctx, tovak3g_image.address(0xd4f8), 0x801a0000);
        guest_write32(h.ctx, ti_image.address(0x33b18), 0x801b0000);
        drift_block(h.ctx, block_at).set_puff_at_end(1);
        mesh_instance(h.ctx, puff_at).set_placement(puff_matrix_at);
        // A countdown of 0 together with the puff flag is the one combination that leaves a puff,
        // and without a puff there would be no colour table to compare.
        h.instance().set_countdown(0);
        if (ti)
            call<mesh_drift_update_ti>(h.ctx, h.instance());
        else
            call<mesh_drift_update_tovak3g>(h.ctx, h.instance());
        EXPECT_EQ(mesh_instance(h.ctx, puff_at).colour_table(), ti ? 0x801b0000u : 0x801a0000u);
    }
}

TEST(mounted_gun_meshes, drift_puff_without_an_instance_writes_nothing) {
    meshes h;
    // An answer of 0 means that no instance could be made. The routine has to give up at once,
    // since going on would write through address 0, so creation must be the only call in the
    // recorded order.
    h.rec.watch(mesh_instance_create::address, 0);
    h.rec.watch_all({mesh_instance_use_hex_shape::address, mesh_instance_attach::address});
    drift_block(h.ctx, block_at).set_puff_at_end(1);
    h.instance().set_countdown(0);
    call<mesh_drift_update_tovak3g>(h.ctx, h.instance());
    EXPECT_EQ(h.rec.order(), (std::vector<u32>{mesh_instance_create::address}));
}

namespace {

constexpr u32 object_at = 0x80190000, private_at = 0x80190200, model_at = 0x80190400, skeleton_at = 0x80190500,
              bones_at = 0x80191000, model_data_at = 0x80194000, keys_at = 0x80199000;
constexpr u32 strip_at = 0x801a0000, primitives_at = 0x801a0100, vertices_at = 0x801a0400;

// Model part 16's matrix: a quarter turn about y, then a translation.
constexpr s16 part_rotation[9] = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
// The rotation uses 4096 for one. The point (10, 20, 30) turns into (30, 20, -10), and adding this
// translation gives (5030, -280, 60).
constexpr s32 part_translation[3] = {5000, -300, 70};
constexpr s16 points[4][3] = {{10, 20, 30}, {-40, 50, 60}, {7, -8, 9}, {100, 0, -100}};  // 12908, 12756, 12724, 12748
// Each offset is counted from the start of the model header and belongs to the row with the same
// index in the points table.
constexpr u32 point_offsets[4] = {12908, 12756, 12724, 12748};

// The integer reference of the coprocessor's rotation plus translation.
std::array<s16, 3> transformed(const s16 (&p)[3]) {
    std::array<s16, 3> out{};
    for (int r = 0; r < 3; ++r) {
        // The translation is scaled by 4096 first so that one shift by 12 covers the whole sum.
        // For the first point and row this is (5000 * 4096 + 4096 * 30) >> 12 = 5030. The sum is
        // 64-bit so it can't overflow, and the result is cut to the halfword a vertex holds.
        s64 sum = (s64)part_translation[r] * 4096;
        for (int c = 0; c < 3; ++c) sum += (s64)part_rotation[3 * r + c] * p[c];
        out[r] = (s16)(sum >> 12);
    }
    return out;
}

}  // namespace

TEST(mounted_gun_meshes, trail_strip_appends_four_quads_and_puts_every_section_on_its_points) {
    meshes h;
    const game_object o(h.ctx, object_at);
    o.set_private_block(private_at);
    o.set_model_instance(model_at);
    // The routine takes no arguments apart from the context, so the whole chain has to exist:
    // current object, model instance, skeleton, and from there the bones and the model header.
    model_instance(h.ctx, model_at).set_skeleton(skeleton_at);
    skeleton_record sk(h.ctx, skeleton_at);
    sk.set_bones(bones_at);
    sk.set_model_header(model_data_at);
    const gte_matrix part = bone_record(h.ctx, bones_at + bone_record::record_size * 16).world();
    for (u32 i = 0; i < 9; ++i) part.set_m(i, part_rotation[i]);
    for (u32 i = 0; i < 3; ++i) part.set_t(i, part_translation[i]);
    for (u32 p = 0; p < 4; ++p)
        for (u32 i = 0; i < 3; ++i) guest_write16(h.ctx, model_data_at + point_offsets[p] + 2 * i, (u16)points[p][i]);
    current_object.set(h.ctx, object_at);
    const mesh_descriptor d(h.ctx, tovak3g_image.address(0xd524));
    d.set_colour_keys(keys_at);
    default_texture_word_a.set(h.ctx, 0x11112222);
    default_texture_word_b.set(h.ctx, 0x33334444);

    const mesh_instance m(h.ctx, strip_at);
    m.set_primitives(primitives_at);
    m.set_vertices(vertices_at);
    m.set_primitive_count(2);  // the descriptor's own primitives come first
    // The 0x80 is there to be kept. The finished strip must read 0x81, which means the hidden bit
    // was added and the rest preserved.
    m.set_flags(0x80);
    h.rec.watch(colour_ramp_build::address);
    h.rec.watch(mesh_instance_create::address, strip_at);
    h.rec.watch(mesh_instance_attach::address, 0, [&](guest_context& c) {
        // attached after the primitives and the vertex count, before the vertices
        EXPECT_EQ(mesh_instance(c, strip_at).primitive_count(), 6);
        // Vertex 0 ends up with x = 5030, so a 0 at this moment proves that the vertices haven't
        // been written yet.
        EXPECT_EQ(guest_read16(c, vertices_at), 0);
    });
    call<trail_strip_build_tovak3g>(h.ctx);

    EXPECT_EQ(h.rec.order(), (std::vector<u32>{colour_ramp_build::address, mesh_instance_create::address,
                                               mesh_instance_attach::address}));
    EXPECT_EQ(h.rec.calls[0].a0, keys_at);
    EXPECT_EQ(h.rec.calls[1].a0, d.at);
    EXPECT_EQ(h.rec.calls[1].a1, 0u);
    EXPECT_EQ(h.rec.calls[2].a1, view);
    EXPECT_EQ(h.rec.calls[2].a2, 0u);
    EXPECT_EQ(mounted_gun_block(h.ctx, private_at).trail_strip(), strip_at);
    EXPECT_EQ(m.flags(), 0x81u);
    EXPECT_EQ(m.depth_bias(), -96);
    EXPECT_EQ(m.vertex_count(), 12);
    // Consecutive quads of one ribbon share an edge, so quad 1 starts on vertices 2 and 3, where
    // quad 0 ended. Quad 2 starts afresh at 6, since the second ribbon shares no vertex with the
    // first.
    const u16 corners[4][4] = {{0, 1, 2, 3}, {2, 3, 4, 5}, {6, 7, 8, 9}, {8, 9, 10, 11}};
    // The colour key follows the section a vertex belongs to, counted within its ribbon as (vertex
    // % 6) / 2. Vertices 8 and 9 are therefore section 1, just like 2 and 3, and both ribbons run
    // through the same three keys.
    const u16 sections[4][4] = {{0, 0, 1, 1}, {1, 1, 2, 2}, {0, 0, 1, 1}, {1, 1, 2, 2}};
    for (u32 q = 0; q < 4; ++q) {
        // Primitives are 32 bytes each and the new ones follow the two already counted, so the
        // first quad lies 64 bytes in.
        const mesh_primitive p(h.ctx, primitives_at + 32 * (2 + q));
        EXPECT_EQ(p.kind(), 12);
        EXPECT_EQ(p.prim_flags(), 1);
        EXPECT_EQ(p.colour_lookup(), 0);
        EXPECT_EQ(p.page_byte(), 32);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(p.vertex_index(i), corners[q][i]);
            EXPECT_EQ(p.colour_key(i), sections[q][i]);
        }
        EXPECT_EQ(p.texture_word_a(), 0x11112222u);
        EXPECT_EQ(p.texture_word_b(), 0x33334444u);
    }
    EXPECT_EQ(guest_read32(h.ctx, primitives_at), 0u);  // the first two are left alone
    // Ribbon 1: even vertices on point 12908, odd on 12756; ribbon 2 on 12724, 12748.
    for (u32 v = 0; v < 12; ++v) {
        // Vertex 7, for example, gives 2 + 1 = 3, the point at 12748. The section plays no part in
        // this, so all three sections of a ribbon coincide and the strip starts with no length.
        const u32 point = (v < 6 ? 0 : 2) + (v & 1);
        const auto expected = transformed(points[point]);
        const mesh_vertex vertex(h.ctx, vertices_at + 8 * v);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(vertex.v(i), expected[i]) << v << " " << i;
    }
}

TEST(mounted_gun_meshes, trail_strip_without_an_instance_stores_0_and_stops) {
    meshes h;
    const game_object o(h.ctx, object_at);
    o.set_private_block(private_at);
    // The slot starts with a leftover value, so reading 0 afterwards proves that the failed
    // creation was stored and not just skipped.
    mounted_gun_block(h.ctx, private_at).set_trail_strip(0x1234);
    current_object.set(h.ctx, object_at);
    h.rec.watch(colour_ramp_build::address);
    h.rec.watch(mesh_instance_create::address, 0);
    h.rec.watch(mesh_instance_attach::address);
    call<trail_strip_build_tovak3g>(h.ctx);
    EXPECT_EQ(mounted_gun_block(h.ctx, private_at).trail_strip(), 0u);
    EXPECT_EQ(h.rec.to(mesh_instance_attach::address).size(), 0u);
}
