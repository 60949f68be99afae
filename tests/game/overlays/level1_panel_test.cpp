// Level 1's control panel on a synthetic tovak1 image: a mesh of twelve
// four-corner faces (channel i: selection faces 4i and 4i+1, bar 4i+2,
// marker 4i+3, face f on vertices 4f..4f+3) and recording stand-ins for the
// mesh, point, sound, message and cutscene services.
#include <gtest/gtest.h>

#include <map>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/control_panel_block.h"
#include "game/records/mesh_instance.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

// Guest addresses laid out by hand: the object, its entity and its private block sit 0x400 apart,
// and the mesh header, vertex array and face array sit 0x1000 apart. A record added to one region
// must still end before the next begins.
constexpr u32 object_at = 0x80160000, entity_at = 0x80160400, block_at = 0x80160800;
constexpr u32 mesh_at = 0x80170000, vertices_at = 0x80171000, faces_at = 0x80172000;
constexpr u32 interact_point_attach_address = 0x80056d28;
// Far corner minus near corner of a bar at full length, per axis, the same for all three channels.
// The negative y makes the scaling tests cover rounding of negative products as well as positive
// ones.
constexpr s16 extension[3] = {400, -800, 1200};
// Bar lengths a confirm asks for, on a scale where 4096 is full length. The three cover full
// length, a half-length stop at 2048, and 0, where the bar has nowhere to go.
constexpr u16 targets[3] = {4096, 2048, 0};
constexpr u16 marker_values[3] = {21, 22, 23};

u32 img(u32 offset) { return tovak1_image.address(offset); }

// Builds the guest memory the panel code reads and records its service calls. The constructor
// stops short of calling init, so a test can first change the object's flags or answers and see
// how set-up reacts.
struct panel_machine : tovak1_machine {
    // An id with no entry answers 0, so a test needs to list just the objects whose reply matters.
    std::map<s32, u32> answers;  // object id -> message 0 answer
    // Each started sound gets the next number, which lets a test tell voices apart: after one
    // confirm, 40 is the confirm sound and 41 the bar's. Starting well above 0 also keeps handles
    // distinct from -1, the value for no sound.
    s32 next_sound = 40;

    // Passing false makes the asset call return 0; the mesh records are still written to memory,
    // but the panel is never given their address.
    explicit panel_machine(bool mesh = true) {
        ctx.sp() = game_machine::stack_top;
        current_object.set(ctx, object_at);
        main_view.set(ctx, 0x80173000);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        o.set_position_x(100);
        const mesh_instance m(ctx, mesh_at);
        m.set_vertices(vertices_at);
        m.set_primitives(faces_at);
        m.set_vertex_capacity(48);
        for (u32 f = 0; f < 12; ++f) {
            const mesh_primitive p(ctx, faces_at + mesh_primitive::record_size * f);
            p.set_kind(4);
            for (u32 k = 0; k < 4; ++k) p.set_vertex_index(k, (u16)(4 * f + k));
        }
        // Fills the image's three per-channel tables: four face indices as bytes, then the target
        // and the marker value as halfwords. For channel 1 the bytes are 4, 5, 6, 7: two selection
        // faces, the bar and the marker.
        for (u32 i = 0; i < 3; ++i) {
            for (u32 w = 0; w < 4; ++w) guest_write8(ctx, img(0x2eaa4 + 4 * i + w), (u8)(4 * i + w));
            guest_write16(ctx, img(0x2eab0 + 2 * i), targets[i]);
            guest_write16(ctx, img(0x2eab8 + 2 * i), marker_values[i]);
            // Each bar's far corners start out at full length from its near ones.
            const u32 bar = 4 * (4 * i + 2);
            for (u32 a = 0; a < 3; ++a) {
                // Corners 0 and 2 are the near ends and 1 and 3 the far ends, so each far corner
                // has its own near corner to collapse onto. The two near corners differ in
                // position, which would expose a far corner paired with the wrong one.
                vertex(bar + 0).set_v(a, (s16)(10 * i + a));
                vertex(bar + 2).set_v(a, (s16)(-50 + a));
                vertex(bar + 1).set_v(a, (s16)(10 * i + a + extension[a]));
                vertex(bar + 3).set_v(a, (s16)(-50 + a + extension[a]));
            }
        }
        // This word holds the outcome sound's handle. As a signed value it is -1, meaning none is
        // held, so the outcome is free to start its sound.
        guest_write32(ctx, img(0x225b8), 0xffffffff);
        rec.watch(mesh_instance_from_asset::address, mesh ? mesh_at : 0);
        rec.watch(sound_play::address, 0, [this](guest_context& c) { c.v0() = (u32)next_sound++; });
        // The reply depends on the receiver's id in a0 alone; the message number is not looked at.
        rec.watch(object_send_message::address, 0, [this](guest_context& c) {
            c.v0() = answers.count((s32)c.a0()) ? answers[(s32)c.a0()] : 0;
        });
        rec.watch_all({mesh_instance_attach::address, interact_point_attach_address, sound_stop::address,
                       sound_pitch_set::address, cutscene_start::address, mesh_instance_release_chain::address,
                       interact_point_unregister::address});
    }

    mesh_vertex vertex(u32 i) { return mesh_vertex(ctx, vertices_at + mesh_vertex::record_size * i); }
    mesh_primitive face(u32 f) { return mesh_primitive(ctx, faces_at + mesh_primitive::record_size * f); }
    // Bit 0x40 of the face's flags is what keeps it from being shown.
    bool hidden(u32 f) { return (face(f).prim_flags() & 0x40) != 0; }
    u16 face_value(u32 f, u32 k) { return vertex(4 * f + k).colour_index(); }
    control_panel_block block() { return control_panel_block(ctx, block_at); }
    control_panel_entity entity() { return control_panel_entity(ctx, entity_at); }
    game_object object() { return game_object(ctx, object_at); }
    void init() { call<panel_init>(ctx); }
    void update(u32 n = 1) {
        for (u32 k = 0; k < n; ++k) call<panel_update>(ctx);
    }
    // Raises the used bit for exactly one update, then drops it. That update already moves the
    // bars, so step counts in the tests start at 1 after a call: a confirm on channel 0 leaves its
    // bar at 80, not 0.
    void use(bool confirm) {
        const interact_point p = confirm ? block().confirm_point() : block().cycle_point();
        p.set_flags(p.flags() | interact_bits::used);
        update();
        p.set_flags(p.flags() & ~interact_bits::used);
    }
    // The bar's far corner 1 minus its near corner 0, axis a.
    s32 bar_reach(u32 channel, u32 a) { return vertex(4 * (4 * channel + 2) + 1).v(a) - vertex(4 * (4 * channel + 2)).v(a); }
    size_t count(u32 address) { return rec.to(address).size(); }
};

}  // namespace

TEST(level1_panel, init_collapses_the_bars_hides_them_and_lights_selection_0) {
    panel_machine h;
    h.init();
    const control_panel_block b = h.block();
    EXPECT_EQ(h.rec.to(mesh_instance_from_asset::address)[0].a0, img(0x2eac0));
    EXPECT_EQ(h.rec.to(mesh_instance_from_asset::address)[0].a1, object_at + 20);
    EXPECT_EQ(b.mesh(), mesh_at);
    EXPECT_EQ(h.rec.to(mesh_instance_attach::address)[0].a1, 0x80173000u);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(h.hidden(4 * i + 2));
        EXPECT_TRUE(h.hidden(4 * i + 3));
        // Odd corners are the far ends, so the bar carries value 10 at its tip and 5 at its base.
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(h.face_value(4 * i + 2, k), (k % 2 ? 10 : 5));
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(h.face_value(4 * i + 3, k), marker_values[i]);
        // Unselected faces start at 0 here; a selection that is later left gets 16 instead, as the
        // cycling test shows.
        const u16 lit = i == 0 ? 10 : 0;
        for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(h.face_value(4 * i, k), lit);
        EXPECT_EQ(h.face_value(4 * i + 1, k), lit);
    }
        // The fixture built the bars at full length, so a reach of 0 proves that init moved the
        // far corners.
        for (u32 a = 0; a < 3; ++a) EXPECT_EQ(h.bar_reach(i, a), 0);
        EXPECT_EQ(h.vertex(4 * (4 * i + 2) + 3).v(2), h.vertex(4 * (4 * i + 2) + 2).v(2));
        EXPECT_EQ(b.length(i), 0);
        EXPECT_EQ(b.target(i), 0);
        EXPECT_EQ(b.timer(i), -1);
        EXPECT_EQ(b.sound(i), -1);
        // The loop index serves as an axis here: one x, y, z extension is stored for the whole
        // panel. It has to be measured before the collapse, since afterwards the corners coincide.
        EXPECT_EQ(b.extension(i), extension[i]);
    }
    const auto points = h.rec.to(interact_point_attach_address);
    ASSERT_EQ(points.size(), 2u);
    // The fourth argument is compared with itself, so it is left unchecked on purpose of matching
    // the other three.
    EXPECT_EQ(points[0], (recorded_call{interact_point_attach_address, block_at + 72, mesh_at, 12, points[0].a3}));
    EXPECT_EQ(points[1], (recorded_call{interact_point_attach_address, block_at + 120, mesh_at, 13, points[1].a3}));
    EXPECT_EQ(h.count(sound_play::address), 0u);
}

TEST(level1_panel, a_panel_created_finished_starts_idle_with_bar_1_out) {
    panel_machine h;
    // Flag 0x10 on the object marks the panel as already activated, and init reads it, so it must
    // be set beforehand.
    h.object().set_flags_a(0x10);
    h.init();
    EXPECT_EQ(h.entity().selection(), 1);
    EXPECT_EQ(h.entity().state() & 1, 1);
    // Full length, although channel 1's table target is 2048: the finished set-up does not use the
    // table's value.
    EXPECT_EQ(h.block().length(1), 4096);
    for (u32 a = 0; a < 3; ++a) EXPECT_EQ(h.bar_reach(1, a), extension[a]);
    EXPECT_FALSE(h.hidden(6));  // bar 1 and its marker shown
    EXPECT_FALSE(h.hidden(7));
    EXPECT_TRUE(h.hidden(2));
    EXPECT_EQ(h.block().timer(1), 15);  // loaded, not counted in set-up
    EXPECT_EQ(h.face_value(4, 0), 10);  // selection 1 lit
    EXPECT_EQ(h.count(sound_play::address), 0u);
    h.rec.calls.clear();
    // The used bit stays raised for all 20 updates, so the silence that follows shows that a
    // finished panel ignores input.
    h.block().confirm_point().set_flags(interact_bits::used);
    h.update(20);
    EXPECT_TRUE(h.rec.calls.empty());
    EXPECT_EQ(h.block().timer(1), 15);
    EXPECT_EQ(call<panel_message>(h.ctx, h.entity().at, object_at, 0u), 1u);
}

TEST(level1_panel, a_confirmed_bar_moves_80_an_update_with_its_sound_then_slides_back) {
    panel_machine h;
    h.init();
    h.use(true);  // confirm channel 0: target 4096
    const control_panel_block b = h.block();
    EXPECT_FALSE(h.hidden(2));
    EXPECT_TRUE(h.hidden(3));
    EXPECT_EQ(b.target(0), 4096);
    // A confirm writes the channel's marker value to three corners of its first selection face;
    // the fourth keeps the lit value 10.
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(h.face_value(0, k), 21);
    EXPECT_EQ(h.face_value(0, 3), 10);
    EXPECT_EQ(h.rec.to(sound_play::address)[0].a0, img(0x25e90));
    EXPECT_EQ(b.length(0), 80);
    // The offset is extension times length, shifted right by 12. For 80 that gives 32000 >> 12 = 7
    // on x, and on y -64000 >> 12 = -16, because the shift rounds down rather than toward zero.
    EXPECT_EQ(h.bar_reach(0, 0), 400 * 80 >> 12);
    EXPECT_EQ(h.bar_reach(0, 1), -800 * 80 >> 12);
    EXPECT_EQ(h.vertex(11).v(2) - h.vertex(10).v(2), 1200 * 80 >> 12);
    const recorded_call bar_sound = h.rec.to(sound_play::address)[1];
    // The last argument is the address of the channel's sound field in the block, while the
    // result, 41, ends up in that field.
    EXPECT_EQ(bar_sound, (recorded_call{sound_play::address, img(0x25eac), 0, object_at + 40, block_at + 40}));
    EXPECT_EQ(h.rec.to(sound_play::address).size(), 2u);
    EXPECT_EQ(b.sound(0), 41);
    h.rec.calls.clear();
    h.update();
    EXPECT_EQ(b.length(0), 160);
    ASSERT_EQ(h.count(sound_pitch_set::address), 1u);
    const recorded_call pitch = h.rec.to(sound_pitch_set::address)[0];
    EXPECT_EQ(pitch.a0, 41u);
    EXPECT_EQ(pitch.a1, 1u);
    EXPECT_EQ(pitch.a2, 5120u + 40);
    // The sound system drops the voice: the bar starts it again.
    b.set_sound(0, -1);
    // A handle of -1 while the bar is still moving leads to a fresh start instead of a pitch
    // change.
    h.update();
    EXPECT_EQ(h.count(sound_play::address), 1u);
    h.update(48);  // 51 updates: 4080
    EXPECT_EQ(b.length(0), 4080);
    EXPECT_TRUE(h.hidden(3));
    // Fixing the seed makes the random hold time predictable: the successor's bits 16 to 30 give
    // 16838, and 16838 % 30 = 8.
    game_random_seed.set(h.ctx, 1);
    const u32 seed = 1u * 0x41c64e6du + 12345u;
    // The 52nd step would reach 4160, so the length is clamped to the target of 4096.
    h.update();
    EXPECT_EQ(b.length(0), 4096);
    EXPECT_FALSE(h.hidden(3));  // the marker shows on arrival
    const s16 loaded = (s16)(((seed >> 16) & 0x7fff) % 30);
    EXPECT_EQ(b.timer(0), loaded - 1);  // counted in the arrival update
    for (u32 a = 0; a < 3; ++a) EXPECT_EQ(h.bar_reach(0, a), extension[a]);
    // The arrival left the timer at 7, and eight more counts take it to -1. Expiry is the step
    // below zero, not zero itself.
    h.update((u32)loaded);
    EXPECT_EQ(b.timer(0), -1);
    EXPECT_EQ(b.target(0), 0);  // slides back
    // The slide starts on the update after expiry: 4096 - 51 * 80 = 16. One step earlier it would
    // already be at 0.
    h.update(51);
    EXPECT_EQ(b.length(0), 16);
    h.rec.calls.clear();
    h.update();
    EXPECT_EQ(b.length(0), 0);
    EXPECT_TRUE(h.hidden(2));
    EXPECT_TRUE(h.hidden(3));
    ASSERT_EQ(h.count(sound_stop::address), 1u);
    EXPECT_EQ(h.rec.to(sound_stop::address)[0].a1, 1u);
    EXPECT_EQ(b.sound(0), -1);
    // Running out on channel 0 only sends the bar home; the outcome messages belong to channel 1.
    EXPECT_EQ(h.count(object_send_message::address), 0u);
}

TEST(level1_panel, cycling_moves_the_light_and_sends_an_out_bar_back) {
    panel_machine h;
    h.init();
    h.use(true);
    h.update(4);  // bar 0 at 400
    h.rec.calls.clear();
    h.use(false);
    EXPECT_EQ(h.entity().selection(), 1);
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(h.face_value(0, k), 16);
        EXPECT_EQ(h.face_value(1, k), 16);
    }
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(h.face_value(4, k), 10);
        EXPECT_EQ(h.face_value(5, k), 10);
    }
    EXPECT_EQ(h.block().target(0), 0);
    // The retarget comes before the movement within one update, so the bar is already 80 shorter
    // than the 400 it had reached.
    EXPECT_EQ(h.block().length(0), 320);  // back at 80
    EXPECT_EQ(h.rec.to(sound_play::address)[0].a0, img(0x25e74));
    h.use(false);
    h.use(false);
    EXPECT_EQ(h.entity().selection(), 0);  // 2 wraps to 0
}

TEST(level1_panel, confirming_channel_1_activates_at_once_and_plays_the_outcome_once) {
    // Only an answer of exactly 1 brings the second message; 2 checks that other non-zero replies
    // do not count.
    for (u32 answer : {1u, 0u, 2u}) {
        SCOPED_TRACE(answer);
        panel_machine h;
        h.answers[1669] = answer;
        h.init();
        h.use(false);  // selection 1
        h.use(true);
        // The object's flag is raised at the confirm, long before the bar arrives, while message 0
        // keeps answering 0 until the outcome has played.
        EXPECT_EQ(h.object().flags_a() & 0x10, 0x10u);
        EXPECT_EQ(call<panel_message>(h.ctx, h.entity().at, object_at, 0u), 0u);
        // 25 steps give 2000, and the 26th is clamped from 2080 to 2048.
        h.update(25);  // 26 updates counting the confirm: 2048 reached
        EXPECT_EQ(h.block().length(1), 2048);
        // Channel 1 loads a fixed 15 instead of a random hold, and the arrival update counts it
        // once.
        EXPECT_EQ(h.block().timer(1), 14);
        // Brings the timer to 0, where nothing has happened yet; the next update takes it to -1
        // and plays the outcome.
        h.update(14);
        EXPECT_EQ(h.count(cutscene_start::address), 0u);
        h.update();  // the 16th counting the arrival
        const auto sent = h.rec.to(object_send_message::address);
        ASSERT_EQ(sent.size(), answer == 1 ? 2u : 1u);
        EXPECT_EQ(sent[0].a0, 1669u);
        if (answer == 1) { EXPECT_EQ(sent[1].a0, 1658u); }
        const auto sounds = h.rec.to(sound_play::address);
        EXPECT_EQ(sounds.back(), (recorded_call{sound_play::address, img(0x25ec8), 0, 0, img(0x225b8)}));
        // The global word now holds the handle just returned, which is the newest number handed
        // out.
        EXPECT_EQ((s32)guest_read32(h.ctx, img(0x225b8)), h.next_sound - 1);
        ASSERT_EQ(h.count(cutscene_start::address), 1u);
        EXPECT_EQ(h.rec.to(cutscene_start::address)[0].a0, img(0x22d2c));
        EXPECT_EQ(h.rec.to(cutscene_start::address)[0].a1, 0u);
        EXPECT_EQ(call<panel_message>(h.ctx, h.entity().at, object_at, 0u), 1u);
        EXPECT_EQ(call<panel_message>(h.ctx, h.entity().at, object_at, 1u), 0u);
        h.rec.calls.clear();
        h.update(40);  // finished: nothing more
        EXPECT_TRUE(h.rec.calls.empty());
    }
}

TEST(level1_panel, a_running_timer_plays_the_outcome_after_cycling_away) {
    panel_machine h;
    h.init();
    // Any handle other than -1 would do; the outcome must still run its cutscene while leaving the
    // sound alone.
    guest_write32(h.ctx, img(0x225b8), 7);  // the outcome sound still held: not started again
    h.use(false);
    h.use(true);
    h.update(25);
    h.use(false);  // away from channel 1: its target goes to 0, its timer runs on
    EXPECT_EQ(h.block().target(1), 0);
    // The cycling update counted the timer from 14 to 13, so 14 more bring it to -1.
    h.update(14);
    EXPECT_EQ(h.count(cutscene_start::address), 1u);
    EXPECT_EQ(h.entity().state() & 1, 1);
    for (const recorded_call& c : h.rec.to(sound_play::address)) EXPECT_NE(c.a0, img(0x25ec8));
}

TEST(level1_panel, a_target_of_0_shows_the_bar_and_starts_nothing) {
    panel_machine h;
    h.init();
    h.use(false);
    h.use(false);  // channel 2, table target 0
    h.rec.calls.clear();
    h.use(true);
    EXPECT_FALSE(h.hidden(10));
    EXPECT_EQ(h.block().length(2), 0);
    // Length and target are equal from the start, so no arrival takes place and the timer is not
    // loaded.
    EXPECT_EQ(h.block().timer(2), -1);
    h.update(40);
    EXPECT_EQ(h.block().timer(2), -1);
    EXPECT_EQ(h.count(sound_play::address), 1u);  // the confirm sound alone
}

TEST(level1_panel, set_up_mode_moves_without_sound_or_timer) {
    panel_machine h;
    h.init();
    h.block().set_target(0, 100);
    h.rec.calls.clear();
    // A second argument of 0 selects set-up mode. The first step gives 80 and the second is
    // clamped to 100, so arrival falls in the second call.
    call<panel_bars_step>(h.ctx, h.block(), 0u);
    call<panel_bars_step>(h.ctx, h.block(), 0u);
    EXPECT_EQ(h.block().length(0), 100);
    // The seed in memory is already the successor the draw used, so the expected hold can be
    // worked out from it afterwards.
    EXPECT_EQ(h.block().timer(0), (s16)(((game_random_seed(h.ctx) >> 16) & 0x7fff) % 30));  // loaded only
    EXPECT_TRUE(h.rec.calls.empty());
}

TEST(level1_panel, destroy_leaves_the_mesh_full_length_at_value_16) {
    panel_machine h;
    h.init();
    h.use(true);
    // Leaves bar 0 partly out at 320 with its sound running, so destroy has both a shortened bar
    // to restore and a voice to stop.
    h.update(3);
    h.rec.calls.clear();
    call<panel_destroy>(h.ctx);
    for (u32 v = 0; v < 48; ++v) EXPECT_EQ(h.vertex(v).colour_index(), 16) << v;
    for (u32 i = 0; i < 3; ++i)
        for (u32 a = 0; a < 3; ++a) EXPECT_EQ(h.bar_reach(i, a), extension[a]);
    // Just one stop, since the other two channels hold -1 and have nothing playing.
    EXPECT_EQ(h.rec.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(h.block().sound(0), -1);
    EXPECT_EQ(h.rec.to(mesh_instance_release_chain::address)[0].a0, mesh_at);
    const auto gone = h.rec.to(interact_point_unregister::address);
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[0].a0, block_at + 72);
    EXPECT_EQ(gone[1].a0, block_at + 120);
}

// Mended: a mesh that could not be made leaves the panel inert instead of
// writing faces through address 0; a selection outside 0..2 (level data)
// touches no face and no bar.
TEST(level1_panel, without_a_mesh_or_with_a_selection_past_2_nothing_is_written) {
    {
    panel_machine none(false);
    none.init();
    none.block().confirm_point().set_flags(interact_bits::used);
    none.update(3);
    call<panel_destroy>(none.ctx);
    EXPECT_EQ(none.count(interact_point_attach_address), 0u);
    EXPECT_EQ(none.count(interact_point_unregister::address), 0u);
    EXPECT_EQ(none.count(sound_play::address), 0u);
    // The zero counts above would also hold if init had done nothing at all; the log line confirms
    // that it took the no-mesh path.
    EXPECT_NE(none.read_file("qel.log").find("tovak1 panel: no mesh instance"), std::string::npos);
    }
    panel_machine h;
    h.init();
    h.entity().set_selection(3);
    const u32 before = guest_read32(h.ctx, block_at + 32);  // timer 0 and 1, past the targets
    h.use(true);
    EXPECT_EQ(guest_read32(h.ctx, block_at + 32), before);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(h.block().target(i), 0);
        EXPECT_EQ(h.block().length(i), 0);  // the word past the targets
    }
    h.use(false);  // (3 + 1) mod 3: back on channel 1
    EXPECT_EQ(h.entity().selection(), 1);
    EXPECT_NE(h.read_file("qel.log").find("selection 3 names no channel"), std::string::npos);
}
