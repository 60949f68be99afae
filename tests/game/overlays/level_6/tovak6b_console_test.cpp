// Level 6b's channel balance console and toggle panel, run through their rows
// in a listed 6b image against recording stand-ins and the real geometry
// coprocessor; the gauge's packets are decoded from the packet buffer.
#include <gtest/gtest.h>

#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/level_6/tovak6b_console.h"
#include "game/records/channel_console_block.h"
#include "game/records/gpu_packet.h"
#include "game/records/mesh_instance.h"
#include "game/records/mode_shaded_quad_packet.h"
#include "game/records/render_view.h"
#include "game/records/single_mesh_block.h"
#include "game/records/texture_frame.h"
#include "game/records/zone.h"
#include "runtime/core/function_table.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

using namespace level_6_test;

namespace {

// The private block lies inside the object record, 196 bytes in. Faces take 32 bytes and vertices
// 8, so the 0x100 bytes before vertices_at hold eight faces, enough for faces 4 and 5 that the
// console uses.
constexpr u32 object_at = 0x80130000, private_at = object_at + 196, entity_at = 0x80131000,
              mesh_at = 0x80180000, faces_at = mesh_at + 0x100, vertices_at = mesh_at + 0x200,
              zone_at = 0x80132000, view = 0x800f9000, frames_at = 0x80133000, ot_at = 0x80134000,
              packets_at = 0x80140000;
constexpr u32 at(u32 offset) { return image + offset; }

// Calls of services that take three arguments or fewer: a3 is whatever the caller left there.
std::vector<recorded_call> args3(std::vector<recorded_call> calls) {
    for (recorded_call& c : calls) c.a3 = 0;
    return calls;
}
// The sound address the console passes when the selected channel changes. Moving level to or from
// the pool does not play it.
constexpr u32 click = 0x800d2ebc;

// Texture frame n's record: halfwords +4, +6, +8, +10, +12, +14 = n * 16 + 1 .. 6.
u32 frame_record(u32 n) { return frames_at + 16 * (n - 2420); }

// Sets up one object with its private block, entity and mesh, ready for create, update, draw and
// release. Service calls are kept in rec and read with to(address); the base machine keeps its own
// timed calls, read with to({...}). A test that wants only the calls of one step must clear the
// log it reads.
struct console_6b : level_6_machine {
    call_recorder rec;
    // The first sound played gets handle 60 and later ones count up, so a stop can be matched to
    // the sound it ends.
    s32 next_handle = 60;

    console_6b() : level_6_machine("tovak6b", 0x23c74) {
        const game_object o(ctx, object_at);
        o.set_private_block(private_at);
        o.set_entity(entity_at);
        o.set_flags_a(0);
        current_object.set(ctx, object_at);
        main_view.set(ctx, view);
        // The mesh comes back with its face and vertex pointers already filled in, because
        // creation writes into face 5 straight after loading it.
        rec.watch(mesh_instance_from_asset::address, mesh_at, [](guest_context& c) {
            const mesh_instance m(c, mesh_at);
            m.set_primitives(faces_at);
            m.set_vertices(vertices_at);
        });
        rec.watch(sound_play::address, 0, [this](guest_context& c) { c.v0() = (u32)next_handle++; });
        rec.watch(zone_find_by_id::address, zone_at);
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address, sound_stop::address,
                       sound_pitch_set::address, sound_volume_set::address, interact_point_attach::address,
                       interact_point_unregister::address, prim_merge_adjacent::address});
        stub_at<object_send_message>([this](guest_context& c) {
            record(object_send_message::address, c);
            c.v0() = 0;
        });
        // Frames 2420 .. 2430 for the channels (image table) and the panel.
        for (u32 n = 2420; n <= 2430; ++n) {
            texture_frame_table.set(ctx, n, frame_record(n));
            // The low four bits of each value name the field and the rest name the frame. Frame
            // 2420 holds 38721 to 38726, so a wrong frame or a swapped field shows up as a wrong
            // number.
            for (u32 h = 2; h <= 7; ++h) guest_write16(ctx, frame_record(n) + 2 * h, (u16)(n * 16 + h - 1));
        }
        for (u32 k = 0; k < 5; ++k) {
            // Two tables indexed by channel: the first gives the frame number to show, the second
            // a word that an update copies to offset 0x20ff4 for the selected channel.
            guest_write32(ctx, at(0x21098) + 4 * k, 2420 + k);
            guest_write32(ctx, at(0x20ff8) + 4 * k, 0x1000 + k);
        }
        const u8 defaults[5] = {50, 60, 70, 40, 35};
        // Only the low byte of each word is the level. The first word is 0xabcdef32, which must be
        // read as 50, and the filled upper bytes catch a read that keeps more.
        for (u32 k = 0; k < 5; ++k) guest_write32(ctx, at(0x210ac) + 4 * k, 0xabcdef00u | defaults[k]);
    }
    game_object object() { return game_object(ctx, object_at); }
    channel_console_block p() { return channel_console_block(ctx, private_at); }
    // The saved state lies in the entity, 52 bytes in, apart from the object's private block.
    // Release writes it and a later creation reads it.
    channel_console_saved saved() { return channel_console_saved(ctx, entity_at + 52); }
    using level_6_machine::to;
    std::vector<recorded_call> to(u32 address) const { return rec.to(address); }
    // Adds the used bit and keeps the others, since creation sets bit 0 on points 2 and 3.
    void use(u32 point) { p().point(point).set_flags(p().point(point).flags() | interact_bits::used); }
    void clear_uses() {
        for (u32 i = 0; i < 4; ++i) p().point(i).set_flags(p().point(i).flags() & ~interact_bits::used);
    }
    // Clearing the used bits afterwards makes a use last for one update. Without it a single draw
    // would repeat each frame and keep restarting the zone timer.
    void update() {
        call<channel_console_update>(ctx);
        clear_uses();
    }
};

// Face f's texture words as the console writes them.
struct face_words {
    u16 clut, pairs[4];
    u8 page;
};
face_words face(guest_context& ctx, u32 k) {
    const mesh_primitive f(ctx, faces_at + 32 * k);
    return {f.colour_lookup(), {f.texture_pair(0), f.texture_pair(1), f.texture_pair(2), f.texture_pair(3)},
            f.page_byte()};
}

}  // namespace

TEST(tovak6b_console, rows_bind_in_the_listed_image) {
    console_6b m;
    // Building the machine comes first, as the lookup is by guest address. Each listed offset must
    // then have a host function bound at image + offset.
    for (u32 offset : {QEL_TOVAK6B_CONSOLE_ROWS}) EXPECT_NE(host_function_for(image + offset), nullptr) << std::hex << offset;
}

TEST(tovak6b_console, creation_takes_defaults_once_and_the_saved_state_after) {
    struct row {
        const char* name;
        u32 flags_a;
        u8 saved_channel, channel;
        u8 levels[5];
        s32 pool;
    };
    // The pool is what the five levels leave of 255. The defaults add up to 255 and leave 0; the
    // saved levels add up to 150 and leave 105. Bit 0x20 of flags_a chooses the saved levels, and
    // a saved channel of 7 is brought back into range as 2.
    const row rows[] = {
        {"defaults", 0, 3, 3, {50, 60, 70, 40, 35}, 0},
        {"saved", 0x20, 1, 1, {10, 20, 30, 40, 50}, 105},
        {"saved channel beyond 4", 0x20, 7, 2, {10, 20, 30, 40, 50}, 105},
    };
    for (const row& r : rows) {
        console_6b m;
        m.object().set_flags_a(r.flags_a);
        // The saved levels are written for the defaults row too, which shows that they are ignored
        // while bit 0x20 is clear. The done value is carried over either way.
        for (u32 k = 0; k < 5; ++k) m.saved().set_level(k, (u8)(10 * (k + 1)));
        m.saved().set_selected(r.saved_channel);
        m.saved().set_done(2);
        // The page byte keeps bits 0x60 of its old value and takes the rest from the frame. For
        // channel 1 the frame gives 0x54 and the result is 0x74; keeping the whole 0x6f would give
        // 0x7f.
        guest_write8(m.ctx, faces_at + 160 + 7, 0x6f);
        call<channel_console_create>(m.ctx);
        const channel_console_block p = m.p();
        EXPECT_EQ(p.mesh(), mesh_at) << r.name;
        EXPECT_EQ(m.to(mesh_instance_from_asset::address)[0].a0, at(0x2100c)) << r.name;
        EXPECT_EQ(m.to(mesh_instance_attach::address)[0].a1, view) << r.name;
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).slot(), 0u) << r.name;
        EXPECT_EQ(p.selected(), r.channel) << r.name;
        for (u32 k = 0; k < 5; ++k) EXPECT_EQ(p.level(k), r.levels[k]) << r.name << " " << k;
        EXPECT_EQ(p.pool(), r.pool) << r.name;
        // Creation leaves bit 0x20 set whichever way it went, so the defaults are used only the
        // first time.
        EXPECT_EQ(m.object().flags_a(), 0x20u) << r.name;
        EXPECT_EQ(p.done(), 2) << r.name;
        EXPECT_EQ(p.hum(), -1);
        EXPECT_EQ(p.hum_linger(), 0);
        EXPECT_EQ(p.zone_timer(), 1);
        EXPECT_EQ(p.pulse(), 0);
        // Face 5 shows the channel's frame, its corners from the last to the first.
        const u32 n = 2420 + r.channel;
        const face_words f = face(m.ctx, 5);
        EXPECT_EQ(f.clut, (u16)(n * 16 + 2)) << r.name;
        EXPECT_EQ(f.page, (u8)(((n * 16 + 4) & 0xff) | 0x60)) << r.name;
        // The corners use the frame's fields 6, 5, 3 and 1. Field 2 is the colour lookup and field
        // 4 the page, so they are left out of the run.
        const u16 reversed[4] = {(u16)(n * 16 + 6), (u16)(n * 16 + 5), (u16)(n * 16 + 3), (u16)(n * 16 + 1)};
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(f.pairs[k], reversed[k]) << r.name << " corner " << k;
        const auto points = m.to(interact_point_attach::address);
        ASSERT_EQ(points.size(), 4u);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(points[i].a0, private_at + 8 + 48 * i);
            EXPECT_EQ(points[i].a1, mesh_at);
            EXPECT_EQ(points[i].a2, i);
            // Points 2 and 3, which draw and feed, start with bit 0 set; points 0 and 1, which
            // change the channel, start with it clear.
            EXPECT_EQ(p.point(i).flags() & 1, i >= 2 ? 1u : 0u);
        }
    }
}

TEST(tovak6b_console, points_select_draw_and_feed_one_at_a_time) {
    struct row {
        const char* name;
        std::vector<u32> used;
        s16 channel;
        u8 level;
        s32 pool;
        s16 channel_after;
        u8 level_after;  // of the channel selected before
        s32 pool_after;
    };
    // Drawing moves up to 3 from the selected level to the pool, and feeding moves up to 3 back,
    // each limited by what its source holds. With level 2 and pool 5, a draw leaves 0 and 7. The
    // channel wraps between 4 and 0. When points 1 and 3 are both used, the lower one acts and the
    // feed is dropped.
    const row rows[] = {
        {"next from 4", {0}, 4, 10, 0, 0, 10, 0},
        {"previous from 0", {1}, 0, 10, 0, 4, 10, 0},
        {"draw 3", {2}, 2, 10, 5, 2, 7, 8},
        {"draw the last 2", {2}, 2, 2, 5, 2, 0, 7},
        {"feed 3", {3}, 1, 10, 5, 1, 13, 2},
        {"feed the last 1", {3}, 1, 10, 1, 1, 11, 0},
        // At the step itself: 3 moves whole, 2 is what is left.
        {"feed exactly 3", {3}, 1, 10, 3, 1, 13, 0},
        {"feed the last 2", {3}, 1, 10, 2, 1, 12, 0},
        {"draw exactly 3", {2}, 2, 3, 5, 2, 0, 8},
        {"only the first of two", {3, 1}, 1, 10, 5, 0, 10, 5},
        {"none", {}, 1, 10, 5, 1, 10, 5},
    };
    for (const row& r : rows) {
        console_6b m;
        call<channel_console_create>(m.ctx);
        const channel_console_block p = m.p();
        p.set_selected(r.channel);
        p.set_level((u32)r.channel, r.level);
        p.set_pool(r.pool);
        // A hum handle that is already set makes the update retune the sound instead of starting
        // one, so any sound_play in the log is the click. The zone timer starts at 0 so that 240
        // can only come from a change.
        p.set_hum(3);
        p.set_zone_timer(0);
        for (u32 i : r.used) m.use(i);
        m.calls.clear();
        m.rec.calls.clear();
        call<channel_console_update>(m.ctx);
        EXPECT_EQ(p.selected(), r.channel_after) << r.name;
        EXPECT_EQ(p.level((u32)r.channel), r.level_after) << r.name;
        EXPECT_EQ(p.pool(), r.pool_after) << r.name;
        // In these rows the pool moves exactly when level is drawn or fed, so comparing it is
        // enough to detect that kind of change.
        const bool selection = r.channel_after != r.channel, change = selection || r.pool_after != r.pool;
        EXPECT_EQ(m.to(sound_play::address).size(), selection ? 1u : 0u) << r.name;
        if (selection) { EXPECT_EQ(m.to(sound_play::address)[0].a0, click); }
        EXPECT_EQ(p.zone_timer(), change ? 240 : 0) << r.name;
        EXPECT_EQ(guest_read32(m.ctx, at(0x20ff4)), 0x1000u + (u32)r.channel_after) << r.name;
        // The hum follows the selected level.
        const u32 c = p.level((u32)p.selected());
        EXPECT_EQ(args3(m.to(sound_pitch_set::address)),
                  (std::vector<recorded_call>{{sound_pitch_set::address, 3, 1, c * 8 + 7168, 0}})) << r.name;
        EXPECT_EQ(m.to(sound_volume_set::address)[0].a2, std::min(2 * c, 127u)) << r.name;
    }
}

TEST(tovak6b_console, hum_starts_on_the_first_update_and_zone_167_is_quiet_for_240_frames_after_a_change) {
    console_6b m;
    call<channel_console_create>(m.ctx);
    const zone z(m.ctx, zone_at);
    // Bit 0 is set beforehand to show that the update changes only bit 0x200 and keeps the rest of
    // the zone's flags.
    z.set_flags(0x1);
    m.update();
    EXPECT_EQ(m.to(sound_play::address)[0].a0, at(0x1b570));
    EXPECT_EQ(m.to(sound_play::address)[0].a2, object_at + 40);
    EXPECT_EQ(m.to(sound_play::address)[0].a3, private_at + 216);
    // The update that starts the hum does not tune it; pitch and volume follow from the next one.
    EXPECT_TRUE(m.to(sound_pitch_set::address).empty());
    // Creation leaves the zone timer at 1, so it runs out on this very update.
    EXPECT_EQ(z.flags(), 0x201);  // the first update sets it
    m.use(2);
    m.update();
    EXPECT_EQ(z.flags(), 0x1);
    // The change leaves the timer at 240. These 239 updates bring it down to 1 with the bit still
    // clear, and the one after them reaches 0 and sets it.
    for (int f = 1; f < 240; ++f) m.update();
    EXPECT_EQ(z.flags(), 0x1);
    m.update();
    EXPECT_EQ(z.flags(), 0x201);
    EXPECT_EQ(m.to(zone_find_by_id::address)[0].a0, 167u);

    // Without the zone nothing is written.
    m.rec.watch(zone_find_by_id::address, 0);
    // Seeds low memory, where a flag write through a null zone would land.
    guest_write16(m.ctx, 48, 0x4321);
    m.use(2);
    m.update();
    // Runs past the end of the timer, so both the clearing at the change and the setting at its
    // end are tried without a zone.
    for (int f = 0; f < 241; ++f) m.update();
    EXPECT_EQ(guest_read16(m.ctx, 48), 0x4321u);
}

TEST(tovak6b_console, completion_locks_the_console_and_the_hum_plays_30_frames_more) {
    console_6b m;
    call<channel_console_create>(m.ctx);
    const channel_console_block p = m.p();
    m.update();  // starts the hum (handle 60)
    // Both completion bits are set by hand here; normally drawing the gauge sets them, one for
    // channel 0 and one for channel 1.
    p.set_done(3);
    level_state_table.set(m.ctx, 2, 0);
    m.update();
    EXPECT_EQ(level_state_table(m.ctx, 2), 1u);
    EXPECT_EQ(m.to({send}), (std::vector<timed_call>{{send, 125, 2, 0, 0}}));
    EXPECT_EQ(m.object().flags_a() & 0x10, 0x10u);
    EXPECT_EQ(p.hum_linger(), 30);
    m.rec.calls.clear();
    const u8 before = p.level(0);
    // The linger count goes from 30 to 0 over these updates and the hum still plays. The stop
    // comes on the update that finds it at 0.
    for (int f = 0; f < 30; ++f) {
        m.use(2);
        m.update();
    }
    EXPECT_TRUE(m.to(sound_stop::address).empty());
    EXPECT_EQ(p.level(0), before);  // the points no longer act
    m.update();
    EXPECT_EQ(args3(m.to(sound_stop::address)), (std::vector<recorded_call>{{sound_stop::address, 60, 1, 0, 0}}));
    EXPECT_EQ(p.hum(), -1);
    m.update();
    // The handle was reset to -1 with the stop, so later updates have nothing left to stop.
    EXPECT_EQ(m.to(sound_stop::address).size(), 1u);
}

TEST(tovak6b_console, release_writes_the_state_back_for_the_next_creation) {
    console_6b m;
    call<channel_console_create>(m.ctx);
    const channel_console_block p = m.p();
    p.set_selected(4);
    for (u32 k = 0; k < 5; ++k) p.set_level(k, (u8)(k + 1));
    p.set_done(1);
    // Any handle other than -1 counts as a playing hum, which release must stop before the block
    // goes away.
    p.set_hum(9);
    call<channel_console_release>(m.ctx);
    EXPECT_EQ(m.saved().selected(), 4u);
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(m.saved().level(k), k + 1);
    EXPECT_EQ(m.saved().done(), 1);
    EXPECT_EQ(m.to(mesh_instance_release_chain::address)[0].a0, mesh_at);
    const auto gone = m.to(interact_point_unregister::address);
    ASSERT_EQ(gone.size(), 4u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(gone[i].a0, private_at + 8 + 48 * i);
    EXPECT_EQ(m.to(sound_stop::address)[0].a0, 9u);
    EXPECT_EQ(p.hum(), -1);
}

// ---- the gauge ------------------------------------------------------------------

namespace {

// Face 4's corners P0..P3 (z 0) and a view straight down z at distance `depth`
// with the projection distance equal to it, so a point's screen position is
// its own x, y and its depth (AVSZ4 with ZSF4 = 1/4) is `depth`.
void gauge_scene(console_6b& m, s32 depth, u16 ot_count, u32 room) {
    // With P3 at the origin, the edge to P2 is E = (400, 0) and the edge to P1 is F = (0, -800),
    // the two directions in which the gauge is laid out.
    const s16 points[4][2] = {{0, 0}, {0, -800}, {400, 0}, {0, 0}};  // P0 unused; P3 the origin
    for (u32 i = 0; i < 4; ++i) {
        // The corners are stored in reverse, from vertex 7 down to 4, so the gauge comes out right
        // only if it goes through the face's vertex indices.
        mesh_primitive(m.ctx, faces_at + 128).set_vertex_index(i, (u16)(3 - i + 4));
        const mesh_vertex v(m.ctx, vertices_at + 8 * (3 - i + 4));
        v.set_v(0, points[i][0]), v.set_v(1, points[i][1]), v.set_v(2, 0);
    }
    stub_at<view_matrix_compose>([depth](guest_context& c) {
        const gte_matrix w = composed_view_matrix(c);
        w.set_rotation_identity();
        w.set_t(0, 0), w.set_t(1, 0), w.set_t(2, depth);
    });
    gte_write_control(m.ctx, 24, 0);  // OFX
    gte_write_control(m.ctx, 25, 0);  // OFY
    gte_write_control(m.ctx, 26, (u32)depth);  // H
    // ZSF4 has 12 fraction bits, so 1024 is 1/4. Four corners at depth 20 sum to 80 and average to
    // 20.
    gte_write_control(m.ctx, 30, 1024);  // ZSF4
    scratch_depth_shift.set(m.ctx, 0);
    const render_view v(m.ctx, view);
    v.set_ot_count(ot_count);
    v.set_ot_entry(ot_at);
    // Each entry holds a different old link, so the test can tell which one was changed and what
    // the new packet must point on to.
    for (u32 k = 0; k < 16; ++k) guest_write32(m.ctx, ot_at + 4 * k, 0x04ab0000u + k);
    packet_write_ptr.set(m.ctx, packets_at);
    packet_limit.set(m.ctx, packets_at + room);
}

u32 xy(s32 x, s32 y) { return screen_xy(x, y); }

}  // namespace

TEST(tovak6b_console, gauge_is_linked_only_at_depths_past_12_inside_the_table_and_with_88_bytes_to_spare) {
    struct row {
        s32 depth;
        u16 ot_count;
        u32 room;
        bool drawn;
    };
    // The entry is depth - 10. Depth 13 gives entry 3, which fits a table of 4, while depth 14
    // gives entry 4 and is dropped. Depth 12 would fit but is too near. The room must exceed 88
    // bytes, the size of both packets, even though only one is drawn here.
    for (const row r : {row{10, 100, 1000, false}, row{12, 100, 1000, false}, row{13, 100, 1000, true},
                        row{14, 4, 1000, false}, row{13, 4, 1000, true}, row{13, 100, 88, false},
                        row{13, 100, 89, true}}) {
        console_6b m;
        call<channel_console_create>(m.ctx);
        // Level 0 leaves out the fill, so a drawn gauge is one packet of 44 bytes.
        m.p().set_level((u32)m.p().selected(), 0);
        gauge_scene(m, r.depth, r.ot_count, r.room);
        call<channel_console_draw>(m.ctx);
        EXPECT_EQ(packet_write_ptr(m.ctx), packets_at + (r.drawn ? 44 : 0)) << r.depth << " " << r.room;
        for (u32 k = 0; k < 16; ++k) {
            const bool linked = r.drawn && k == (u32)r.depth - 10;
            EXPECT_EQ(guest_read32(m.ctx, ot_at + 4 * k), linked ? (0x04000000u | (packets_at & 0xffffff)) : 0x04ab0000u + k)
                << r.depth << " entry " << k;
        }
    }
}

TEST(tovak6b_console, gauge_background_and_fill_packets) {
    console_6b m;
    call<channel_console_create>(m.ctx);
    const channel_console_block p = m.p();
    p.set_selected(0);
    p.set_level(0, 128);
    gauge_scene(m, 20, 100, 1000);
    call<channel_console_draw>(m.ctx);
    EXPECT_EQ(packet_write_ptr(m.ctx), packets_at + 88);
    // V2 = P3 + E/4 + F/8, V3 = V2 + E x 1955/4096, G = F x 23 x 65 / 2048;
    // the fill rises by 128/256 of G.
    const u32 back[4] = {xy(100, -684), xy(290, -684), xy(100, -100), xy(290, -100)};
    // The full height is -800 x 23 x 65 / 2048, rounded down to -584, which puts the background's
    // top at -684. Half of it is -292, so the fill's top is at -392. The width is 400 x 1955 /
    // 4096, cut to 190.
    const u32 fill[4] = {xy(100, -392), xy(290, -392), xy(100, -100), xy(290, -100)};
    const gpu_mode_shaded_quad_packet b(m.ctx, packets_at), f(m.ctx, packets_at + 44);
    EXPECT_EQ(b.mode().mode(), 0xe1000200u);
    EXPECT_EQ(f.mode().mode(), 0xe1000220u);
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(b.quad().vertex(k).xy(), back[k]) << k;
        EXPECT_EQ(f.quad().vertex(k).xy(), fill[k]) << k;
        EXPECT_EQ(b.quad().vertex(k).colour() & 0xffffff, 0x303030u);
        EXPECT_EQ(f.quad().vertex(k).colour() & 0xffffff, 0x0000ffu);  // pulse 0 - 3 is below 160: 255
    }
    EXPECT_EQ(b.command(), 0x3au);
    EXPECT_EQ(f.command(), 0x3au);
    // The quad's tag counts 8 words: a colour and a position for each of four corners. With its
    // tag that is 36 bytes, and the mode packet's two words before it make 44.
    EXPECT_EQ(b.quad().tag() >> 24, 8u);
    // Both in entry 10, the fill in front: entry -> fill -> background -> old link.
    EXPECT_EQ(guest_read32(m.ctx, ot_at + 40), 0x04000000u | ((packets_at + 44) & 0xffffff));
    EXPECT_EQ(f.mode().tag() & 0xffffff, packets_at & 0xffffff);
    EXPECT_EQ(b.mode().tag(), 0x01000000u | 0xab000au);
    // The mode packet and the quad 8 bytes after it are passed as a pair, so that the mode word
    // travels with its quad. The merge is only recorded here, which is why the separate tags can
    // still be checked above.
    const auto merged = m.to(prim_merge_adjacent::address);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].a0, packets_at);
    EXPECT_EQ(merged[0].a1, packets_at + 8);
    EXPECT_EQ(merged[1].a0, packets_at + 44);
    EXPECT_EQ(merged[1].a1, packets_at + 52);
}

TEST(tovak6b_console, gauge_colour_and_completion_bits_follow_the_selected_level) {
    struct row {
        const char* name;
        s16 channel;
        u8 level;
        s16 done_before, done_after;
        bool fill;
    };
    // From 115 up a channel's bit is set, below that it is cleared: bit 0 for channel 0, bit 1 for
    // channel 1, none for channel 2. So level 114 on channel 0 turns 3 into 2. Level 0 leaves the
    // bits as they were, as the last row keeps its 1.
    const row rows[] = {
        {"115 on channel 0", 0, 115, 0, 1, true}, {"114 on channel 0", 0, 114, 3, 2, true},
        {"115 on channel 1", 1, 200, 0, 2, true}, {"114 on channel 1", 1, 1, 3, 1, true},
        {"115 on channel 2", 2, 115, 0, 0, true}, {"0 draws only the background", 0, 0, 1, 1, false},
    };
    for (const row& r : rows) {
        console_6b m;
        call<channel_console_create>(m.ctx);
        const channel_console_block p = m.p();
        p.set_selected(r.channel);
        p.set_level((u32)r.channel, r.level);
        p.set_done(r.done_before);
        gauge_scene(m, 20, 100, 1000);
        call<channel_console_draw>(m.ctx);
        EXPECT_EQ(p.done(), r.done_after) << r.name;
        EXPECT_EQ(packet_write_ptr(m.ctx), packets_at + (r.fill ? 88 : 44)) << r.name;
        if (r.fill && r.level < 115) {
            EXPECT_EQ(gpu_mode_shaded_quad_packet(m.ctx, packets_at + 44).quad().vertex(0).colour() & 0xffffff, 0xbb00u);
        }
    }
    // Over range the red pulses from 255 down to 162 in steps of 3: 32 frames a cycle.
    console_6b m;
    call<channel_console_create>(m.ctx);
    m.p().set_selected(0);
    m.p().set_level(0, 115);
    std::vector<u32> reds;
    for (int f = 0; f < 33; ++f) {
        // Setting the scene again rewinds the packet pointer, so the fill is found at the same
        // address in each frame. The pulse lives in the private block and carries on.
        gauge_scene(m, 20, 100, 1000);
        call<channel_console_draw>(m.ctx);
        reds.push_back(gpu_mode_shaded_quad_packet(m.ctx, packets_at + 44).quad().vertex(2).colour() & 0xffffff);
    }
    EXPECT_EQ(reds.front(), 255u);
    // 255 - 31 x 3 = 162. One more step would be 159, below 160, so the red starts again at 255.
    EXPECT_EQ(reds[31], 162u);
    EXPECT_EQ(reds[32], 255u);
}

// ---- the toggle panel ------------------------------------------------------------

TEST(tovak6b_console, toggle_panel_shows_its_state_and_message_0_flips_it) {
    console_6b m;
    texture_frame_table.set(m.ctx, 2427, frame_record(2427));
    texture_frame_table.set(m.ctx, 2428, frame_record(2428));
    const game_object o = m.object();
    const entity_record e(m.ctx, entity_at);
    e.set_flags(0);
    o.set_flags_a(0);
    call<toggle_panel_create>(m.ctx);
    EXPECT_EQ(single_mesh_block(m.ctx, private_at).mesh(), mesh_at);
    EXPECT_EQ(m.to(mesh_instance_from_asset::address)[0].a0, at(0x21158));
    EXPECT_EQ(mesh_instance(m.ctx, mesh_at).slot(), 0u);
    // The panel takes the fields 1, 3, 5 and 6 in rising order on face 0, the reverse of the
    // console's order on face 5.
    const auto shows = [&m](u32 n) {
        const face_words f = face(m.ctx, 0);
        const u16 in_order[4] = {(u16)(n * 16 + 1), (u16)(n * 16 + 3), (u16)(n * 16 + 5), (u16)(n * 16 + 6)};
        bool same = f.clut == (u16)(n * 16 + 2);
        for (u32 k = 0; k < 4; ++k) same = same && f.pairs[k] == in_order[k];
        return same;
    };
    EXPECT_TRUE(shows(2428));
    // Message 0 flips bit 0x10 in both the object and its entity, redraws the face and returns 1.
    // Frame 2427 stands for the bit set and 2428 for it clear.
    EXPECT_EQ(call<toggle_panel_message>(m.ctx, e.at, object_at, 0u), 1u);
    EXPECT_EQ(o.flags_a(), 0x10u);
    EXPECT_EQ(e.flags(), 0x10u);
    EXPECT_TRUE(shows(2427));
    EXPECT_EQ(call<toggle_panel_message>(m.ctx, e.at, object_at, 0u), 1u);
    EXPECT_TRUE(shows(2428));
    EXPECT_EQ(call<toggle_panel_message>(m.ctx, e.at, object_at, 1u), 0u);
    // Other message numbers return 0 and change nothing, so both flag words are still clear from
    // the second flip.
    EXPECT_EQ(call<toggle_panel_message>(m.ctx, e.at, object_at, 0xffffffffu), 0u);
    EXPECT_EQ(o.flags_a() | e.flags(), 0u);
    // Without a live object only the entity's bit flips; a panel made from it shows it.
    EXPECT_EQ(call<toggle_panel_message>(m.ctx, e.at, 0u, 0u), 1u);
    EXPECT_EQ(e.flags(), 0x10u);
    // With no object passed in, the mesh is not touched and keeps its old frame until a panel is
    // created again.
    EXPECT_TRUE(shows(2428));
    o.set_flags_a(e.flags());
    call<toggle_panel_create>(m.ctx);
    EXPECT_TRUE(shows(2427));
}
