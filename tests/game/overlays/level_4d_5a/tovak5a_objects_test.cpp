// Level 5a's item receptacle, two-state panel, sum display and single
// handlers on synthetic images.
#include <gtest/gtest.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/records/collision_body.h"
#include "game/records/colour_keys.h"
#include "game/records/item_receptacle.h"
#include "game/records/mesh_asset.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "game/records/sum_display_block.h"
#include "game/records/texture_frame.h"
#include "game/records/two_state_panel_block.h"
#include "game/records/view_item.h"
#include "tests/game/overlays/level_4d_5a/objects_fixture.h"

using namespace objects_test;

namespace {

// The colour tables the ramp records hold once built.
u32 table_of(u32 ramp) { return 0x801a3000 + (ramp & 0xffff); }
// Gives each named ramp record its own table address, so the table found in a mesh tells which
// ramp was chosen. Ramp 0x29bf4, for instance, gets 0x801a3000 + 0x9bf4 = 0x801acbf4.
void ramps_built(guest_context& ctx, std::initializer_list<u32> ramps) {
    for (u32 r : ramps) colour_keys(ctx, in_5a(r)).set_table(table_of(r));
}

// ---- the item receptacle ----------------------------------------------------

struct receptacle : objects_machine {
    s32 query = 1;  // item_query's answer
    explicit receptacle(s32 state, s32 radius = 500) {
        // One ramp for each look: 0x29bf4 for state 0, 0x29c08 for armed and 0x29c1c for done.
        ramps_built(ctx, {0x29bf4, 0x29c08, 0x29c1c});
        const item_receptacle_entity e(ctx, entity_at);
        e.set_state(state);
        e.set_item(57);
        e.set_radius(radius);
        // The centre is (0, 100, 200), not the origin, so a distance that forgot to subtract it
        // would come out wrong.
        for (u32 i = 0; i < 3; ++i) object().set_centre(i, (s16)(100 * i));
        item_receptacle_block(ctx, private_at).set_mesh(mesh_at);
        // The answer reads query at each call, so a test can change it from on_frame while the
        // handler is still running.
        answer<item_query>([this](guest_context&) { return (u32)query; });
    }
    // Places the player relative to the receptacle's centre, so the offsets given are the
    // differences that the distance check should see.
    void player_off(s16 dx, s16 dy, s16 dz) {
        const s16 d[3] = {dx, dy, dz};
        for (u32 i = 0; i < 3; ++i) player().set_centre(i, (s16)(object().centre(i) + d[i]));
    }
    s32 state() { return item_receptacle_entity(ctx, entity_at).state(); }
};

TEST(tovak5a_receptacle, create_colours_the_mesh_by_state) {
    // States 7 and -1 show that any value tried other than 0 and 2 takes the armed look, the same
    // as state 1.
    const std::pair<s32, u32> cases[] = {{0, 0x29bf4}, {1, 0x29c08}, {2, 0x29c1c}, {7, 0x29c08}, {-1, 0x29c08}};
    for (const auto& c : cases) {
        receptacle r(c.first);
        // Clears the mesh the constructor stored, so finding it again proves that create saved its
        // result.
        item_receptacle_block(r.ctx, private_at).set_mesh(0);
        call<receptacle_create>(r.ctx);
        EXPECT_EQ(item_receptacle_block(r.ctx, private_at).mesh(), mesh_at) << c.first;
        EXPECT_EQ(r.mesh().colour_table(), table_of(c.second)) << c.first;
        EXPECT_EQ(r.mesh().slot(), 0xffff) << c.first;
        ASSERT_EQ(r.count(mesh_instance_attach::address), 1u);
        EXPECT_EQ(r.to(mesh_instance_attach::address)[0], (recorded_call{mesh_instance_attach::address, mesh_at, view_at, 0, 0}));
        EXPECT_EQ(r.to(mesh_instance_from_asset::address)[0].a0, in_5a(0x29c30));
        EXPECT_EQ(r.to(mesh_instance_from_asset::address)[0].a1, object_at + 20);
    }
}

TEST(tovak5a_receptacle, create_without_a_mesh_writes_nothing_through_it) {
    receptacle r(2);
    r.mesh_result = 0;
    // Marks the memory where the mesh would be. If create failed to test for a null result before
    // colouring, or wrote to a mesh it was not given, these values might change.
    r.mesh().set_colour_table(0x1234);
    r.mesh().set_slot(7);
    call<receptacle_create>(r.ctx);
    EXPECT_EQ(item_receptacle_block(r.ctx, private_at).mesh(), 0u);
    EXPECT_EQ(r.count(mesh_instance_attach::address), 0u);
    EXPECT_EQ(r.mesh().colour_table(), 0x1234u);
    EXPECT_EQ(r.mesh().slot(), 7);
}

TEST(tovak5a_receptacle, a_done_receptacle_returns_at_once) {
    receptacle r(2);
    // The player stands exactly on the centre, so range cannot be the reason that nothing happens;
    // state 2 alone ends the run before any frame wait or service call.
    r.player_off(0, 0, 0);
    call<receptacle_run>(r.ctx);
    EXPECT_EQ(r.frame, 0);
    EXPECT_EQ(r.rec.calls.size(), 0u);
}

TEST(tovak5a_receptacle, idle_waits_for_arming_then_uses_the_item_in_range) {
    receptacle r(0);
    r.player_off(0, 0, 0);
    // With the table at 0, any recolouring during the idle wait shows up at the next frame.
    r.mesh().set_colour_table(0);
    r.on_frame = [&r](int f) {
        EXPECT_EQ(r.mesh().colour_table(), 0u) << "armed look before arming";
        // The state is changed from outside, as a message would do, while run is waiting. The
        // handler must read it afresh each frame or it would never leave the wait.
        if (f == 3) item_receptacle_entity(r.ctx, entity_at).set_state(1);
    };
    call<receptacle_run>(r.ctx);
    // The count stays at 3: once armed, with the player in range and the item held, the receptacle
    // finishes without waiting another frame.
    EXPECT_EQ(r.frame, 3);
    EXPECT_EQ(r.state(), 2);
    EXPECT_EQ(r.mesh().colour_table(), table_of(0x29c1c));
    // One unit of item 57 is used up, exactly once.
    EXPECT_EQ(r.to(item_use::address), (std::vector<recorded_call>{{item_use::address, 57, 1, 0, 0}}));
    EXPECT_EQ(r.to(event_broadcast::address), (std::vector<recorded_call>{{event_broadcast::address, 0, 0, 0, 0}}));
}

TEST(tovak5a_receptacle, armed_skips_the_wait_and_takes_the_exact_radius) {
    // 300² + 400² = 500²: on the radius counts; one more unit does not.
    struct radius_case {
        s16 dz;
        int frames;
    };
    // With 401 the squared distance is 90000 + 160801 = 250801, above 250000, so the run waits
    // until the hook moves the player onto the radius at frame 5. With 400 it ends before the
    // first wait.
    for (const radius_case c : {radius_case{400, 0}, radius_case{401, 5}}) {
        receptacle r(1);
        r.player_off(300, 0, c.dz);
        r.on_frame = [&r](int f) {
            // The armed colours must already be on the mesh at the first wait.
            EXPECT_EQ(r.mesh().colour_table(), table_of(0x29c08));
            EXPECT_EQ(r.count(item_use::address), 0u);
            if (f == 5) r.player_off(300, 0, 400);
        };
        call<receptacle_run>(r.ctx);
        EXPECT_EQ(r.frame, c.frames) << c.dz;
        EXPECT_EQ(r.count(item_use::address), 1u) << c.dz;
        EXPECT_EQ(r.state(), 2) << c.dz;
    }
}

TEST(tovak5a_receptacle, an_empty_or_missing_item_keeps_it_waiting) {
    // An answer of 0 and one of -1 must both count as not having the item.
    for (s32 answer : {0, -1}) {
        receptacle r(1);
        // An offset of 10 is well inside the radius of 500, so the item answer alone holds the
        // receptacle back.
        r.player_off(0, 10, 0);
        r.query = answer;
        r.on_frame = [&r](int f) {
            EXPECT_EQ(r.count(item_use::address), 0u);
            // One query before the first wait and one after each of the four frames makes the five
            // counted below.
            if (f == 4) r.query = 1;
        };
        call<receptacle_run>(r.ctx);
        EXPECT_EQ(r.frame, 4) << answer;
        EXPECT_EQ(r.count(item_use::address), 1u);
        // item_query is asked once a frame, before any distance.
        EXPECT_EQ(r.count(item_query::address), 5u);
    }
}

TEST(tovak5a_receptacle, message_handler_in_both_images) {
    struct message_case {
        s32 state;
        u32 message;
        u32 answer;
        s32 after;
    };
    // Message 0 arms from either state tried, even done, and answers 1. Message 1 changes nothing
    // and answers 1 only in state 2. Messages 2 and 9 answer 0 and leave the state alone.
    const message_case cases[] = {{0, 0, 1, 1}, {2, 0, 1, 1}, {1, 1, 0, 1}, {2, 1, 1, 2},
                                  {0, 1, 0, 0}, {2, 2, 0, 2}, {1, 9, 0, 1}};
    for (int image = 0; image < 2; ++image)
        for (const message_case& c : cases) {
            receptacle r(c.state);
            const entity_record e(r.ctx, entity_at);
            // The two handlers share one table of cases although the first is given object 0 and
            // the second a real object.
            const u32 a = image == 0 ? call<area5_small_handler>(r.ctx, e, 0u, c.message)
                                     : call<area5_small_handler_tovak6b>(r.ctx, e, object_at, c.message);
            EXPECT_EQ(a, c.answer) << image << " " << c.state << " " << c.message;
            EXPECT_EQ(r.state(), c.after) << image << " " << c.state << " " << c.message;
        }
}

// ---- the two-state panel ----------------------------------------------------

constexpr u32 frames_at = spare_at;  // four texture frame records, 16 bytes apart
// Entry i of this list points to the record at frames_at + 16 * i. Tests name frames by that
// position, 0 to 3, not by the table entry.
constexpr u32 frame_entries[4] = {2335, 2336, 2337, 590};
constexpr u32 shards[2] = {0x801a2800, 0x801a2900};

// Prepares the panel's texture frames, ramps and shard answers. The faces, vertices and mesh come
// from the base machine; create is left to the tests so that state changes can also be tried
// alone.
struct panel : objects_machine {
    u32 next_shard = 0;
    explicit panel(bool active) {
        object().set_flags_a(active ? flags_a_bits::activated : 0);
        ramps_built(ctx, {0x29dc0, 0x29e0c});
        for (u32 i = 0; i < 4; ++i) {
            texture_frame_table.set(ctx, frame_entries[i], frames_at + 16 * i);
            const texture_frame t(ctx, frames_at + 16 * i);
            // Each field gets a value that names both its record and its place. Record 2 has base
            // 0x300, so its corners are 0x304, 0x308, 0x30c and 0x30e and its clut is 0x306; a
            // mixed-up copy shows at once.
            const u16 b = (u16)(0x100 * (i + 1));
            t.set_corner0_uv((u16)(b + 4));
            t.set_clut((u16)(b + 6));
            t.set_corner1_uv((u16)(b + 8));
            t.set_page((u16)(0x1100 + i + 1));
            t.set_corner2((u16)(b + 12));
            t.set_corner3((u16)(b + 14));
        }
        // All bits start set, so the expected page byte, 0x63 for record 2's page 0x1103, proves
        // that the byte is replaced and not merely ORed into.
        for (u32 f = 0; f < 2; ++f) face(f).set_page_byte(0xff);
        // A marker that must survive unless the panel becomes active, when the word turns into
        // 0x206.
        guest_write32(ctx, in_5a(0x29cf4), 0x1234);
        // Hands out the two shard addresses in turn, so the order of the spawn calls decides which
        // block slot holds which shard.
        answer<mesh_instance_spawn_shard>([this](guest_context&) { return shards[next_shard++ & 1]; });
        answer<sound_play>([](guest_context&) { return 17u; });
    }
    two_state_panel_block block() { return two_state_panel_block(ctx, private_at); }
    // Face f shows frame record i: colour table, page and corners in the order given.
    void expect_face(u32 f, u32 i, bool in_order) {
        const u16 b = (u16)(0x100 * (i + 1));
        const u16 corners[4] = {(u16)(b + 4), (u16)(b + 8), (u16)(b + 12), (u16)(b + 14)};
        EXPECT_EQ(face(f).colour_lookup(), b + 6) << f;
        EXPECT_EQ(face(f).page_byte(), 0x60 | (i + 1)) << f;
        // When not in order, corner k takes entry 3 - k: pair 0 gets b + 14 and pair 3 gets b + 4.
        // The front face is checked reversed and the back face in order.
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(face(f).texture_pair(k), corners[in_order ? k : 3 - k]) << f << k;
    }
    void expect_back_shade(u16 shade) {
        // The back face uses vertices 4 to 7. Vertex 0 belongs to the front, and its index must
        // stay 0.
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(vertex(4 + k).colour_index(), shade) << k;
        EXPECT_EQ(vertex(0).colour_index(), 0);
    }
};

TEST(tovak5a_panel, create_by_activation) {
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        panel p(active);
        call<panel_create>(p.ctx);
        EXPECT_EQ(p.block().mesh(), mesh_at);
        EXPECT_EQ(p.to(mesh_instance_from_asset::address)[0].a0, in_5a(0x29cf8));
        EXPECT_EQ(p.count(mesh_instance_attach::address), 1u);
        // Activation picks record 2 for the front face and no activation record 0; the back face
        // shows record 3 either way.
        p.expect_face(0, active ? 2 : 0, false);
        p.expect_face(1, 3, true);
        p.expect_back_shade(active ? 24 : 23);
        EXPECT_EQ(p.to(mesh_instance_spawn_shard::address),
                  (std::vector<recorded_call>{{mesh_instance_spawn_shard::address, mesh_at, 0, in_5a(0x29d28), 0},
                                              {mesh_instance_spawn_shard::address, mesh_at, 1, in_5a(0x29d74), 1}}));
        EXPECT_EQ(p.block().shard(0), shards[0]);
        EXPECT_EQ(p.block().shard(1), shards[1]);
        EXPECT_EQ(p.block().sound(), -1);
        // An inactive create leaves the marker in place, builds no ramp and gives the second shard
        // no colour table.
        EXPECT_EQ(guest_read32(p.ctx, in_5a(0x29cf4)), active ? 0x206u : 0x1234u);
        if (active) {
            EXPECT_EQ(p.to(colour_ramp_build::address),
                      (std::vector<recorded_call>{{colour_ramp_build::address, in_5a(0x29e0c), 0, 0, 0}}));
            EXPECT_EQ(mesh_instance(p.ctx, shards[1]).colour_table(), table_of(0x29e0c));
        } else {
            EXPECT_EQ(p.count(colour_ramp_build::address), 0u);
            EXPECT_EQ(mesh_instance(p.ctx, shards[1]).colour_table(), 0u);
        }
    }
}

TEST(tovak5a_panel, back_face_vertices_beyond_the_mesh_are_left_alone) {
    // Two of the back face's four indices are pushed out of range. Create must check each index by
    // itself: the two good vertices still get shade 23, while the bad ones are skipped.
    panel p(false);
    p.face(1).set_vertex_index(2, mesh_vertices);       // one past the last vertex
    p.face(1).set_vertex_index(3, 0xffff);
    p.vertex(mesh_vertices).set_colour_index(99);        // lies just after the array
    call<panel_create>(p.ctx);
    EXPECT_EQ(p.vertex(4).colour_index(), 23);
    EXPECT_EQ(p.vertex(5).colour_index(), 23);
    EXPECT_EQ(p.vertex(mesh_vertices).colour_index(), 99);
}

TEST(tovak5a_panel, a_mesh_of_one_face_has_no_back_face_to_texture_or_shade) {
    panel q(false);
    // The record for face 1 is still in memory, but with a count of 1 it no longer belongs to the
    // mesh, so create must go by the count.
    q.mesh().set_primitive_count(1);
    // The missing face looks up as address 0: nothing may land there.
    for (u32 a = 0; a < mesh_primitive::record_size; a += 4) guest_write32(q.ctx, a, 0x5a5a5a5a);
    call<panel_create>(q.ctx);
    q.expect_face(0, 0, false);
    // Neither the record just past the last face nor any vertex may change.
    EXPECT_EQ(q.face(1).colour_lookup(), 0);
    for (u32 a = 0; a < mesh_primitive::record_size; a += 4) EXPECT_EQ(guest_read32(q.ctx, a), 0x5a5a5a5au) << a;
    for (u32 v = 0; v < mesh_vertices; ++v) EXPECT_EQ(q.vertex(v).colour_index(), 0) << v;
}

TEST(tovak5a_panel, create_without_a_mesh) {
    panel p(true);
    // The panel is active, so the ramp step is reached even though there is no mesh to texture and
    // no shard to colour.
    p.mesh_result = 0;
    call<panel_create>(p.ctx);
    EXPECT_EQ(p.block().mesh(), 0u);
    // Counts cannot be negative, so a sum of zero means that neither call was made.
    EXPECT_EQ(p.count(mesh_instance_attach::address) + p.count(mesh_instance_spawn_shard::address), 0u);
    EXPECT_EQ(p.block().shard(1), 0u);
    EXPECT_EQ(p.face(0).colour_lookup(), 0);
    // The ramp is still built; there is no shard to carry it.
    EXPECT_EQ(p.count(colour_ramp_build::address), 1u);
    EXPECT_EQ(p.block().sound(), -1);
}

TEST(tovak5a_panel, state_set_zero_one_and_other) {
    for (u32 state : {0u, 1u, 2u}) {
        SCOPED_TRACE(state);
        panel p(false);
        // Mesh and shard are stored by hand and create is not run, so the call log holds only what
        // the state change does.
        p.block().set_mesh(mesh_at);
        p.block().set_shard(1, shards[1]);
        EXPECT_EQ(call<panel_state_set>(p.ctx, entity_record(p.ctx, entity_at), object_at, state), 0u);
        // A state other than 0 or 1 is ignored: no call, no texture and no flag.
        if (state == 2) {
            EXPECT_EQ(p.rec.calls.size(), 0u);
            EXPECT_EQ(p.face(0).colour_lookup(), 0);
            EXPECT_EQ(p.object().flags_a(), 0u);
            continue;
        }
        const u32 ramp = state == 1 ? 0x29e0c : 0x29dc0;
        // State 1 gives the same look as an active create: record 2, shade 24, ramp 0x29e0c. State
        // 0 differs from a fresh inactive panel, taking record 1 and shade 28 where create used
        // record 0 and shade 23.
        p.expect_face(0, state == 1 ? 2 : 1, false);
        p.expect_back_shade(state == 1 ? 24 : 28);
        EXPECT_EQ(p.to(colour_ramp_build::address),
                  (std::vector<recorded_call>{{colour_ramp_build::address, in_5a(ramp), 0, 0, 0}}));
        EXPECT_EQ(mesh_instance(p.ctx, shards[1]).colour_table(), table_of(ramp));
        EXPECT_EQ(p.object().flags_a(), state == 1 ? flags_a_bits::activated : 0u);
        EXPECT_EQ(guest_read32(p.ctx, in_5a(0x29cf4)), state == 1 ? 0x206u : 0x1234u);
    }
    panel p(false);
    // State 1 is valid, so it is the null object alone that makes the call do nothing.
    EXPECT_EQ(call<panel_state_set>(p.ctx, entity_record(p.ctx, entity_at), 0u, 1u), 0u);
    EXPECT_EQ(p.rec.calls.size(), 0u);
    EXPECT_EQ(guest_read32(p.ctx, in_5a(0x29cf4)), 0x1234u);
}

TEST(tovak5a_panel, held_sound_starts_once_and_release_frees_everything) {
    panel p(false);
    // -1 means that no sound is held. The first start stores the answer, 17, and the second start
    // sees it and plays nothing.
    p.block().set_sound(-1);
    call<panel_sound_start>(p.ctx);
    call<panel_sound_start>(p.ctx);
    ASSERT_EQ(p.count(sound_play::address), 1u);
    EXPECT_EQ(p.to(sound_play::address)[0],
              (recorded_call{sound_play::address, in_5a(0x20c24), 0, object_at + 40, private_at + 12}));
    EXPECT_EQ(p.block().sound(), 17);
    p.block().set_mesh(mesh_at);
    // An empty slot, which release must skip without passing address 0 to the release call.
    p.block().set_shard(0, 0);
    p.block().set_shard(1, shards[1]);
    call<panel_release>(p.ctx);
    EXPECT_EQ(p.to(mesh_instance_release_chain::address),
              (std::vector<recorded_call>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0},
                                          {mesh_instance_release_chain::address, shards[1], 0, 0, 0}}));
    EXPECT_EQ(p.to(sound_stop::address), (std::vector<recorded_call>{{sound_stop::address, 17, 1, 0, 0}}));
    // ORing the three addresses gives zero only if each of them was cleared.
    EXPECT_EQ(p.block().mesh() | p.block().shard(0) | p.block().shard(1), 0u);
    EXPECT_EQ(p.block().sound(), -1);
    call<panel_release>(p.ctx);
    // The 3 are two mesh releases and one stop, all from the first call. The second release finds
    // zeros and -1 and does nothing, so releasing twice frees nothing twice.
    EXPECT_EQ(p.count(mesh_instance_release_chain::address) + p.count(sound_stop::address), 3u);
}

// ---- the sum display --------------------------------------------------------

struct sum_display : objects_machine {
    u32 answers[3] = {0, 0, 0};  // of objects 4568, 4569, 4570 to message 1
    std::vector<std::pair<u32, u32>> glyphs;  // face, character
    // Create runs at the end of the constructor, so each test using this type starts with a mesh
    // in place, a count already requested and no hum. Answers set afterwards are read when update
    // asks for them.
    sum_display() {
        answer<object_send_message>([this](guest_context& c) {
            const s32 id = (s32)c.a0();
            // A question to any other object answers 0xdead, which would spoil the sum and so
            // reveal a wrong id.
            return id >= 4568 && id <= 4570 ? answers[id - 4568] : 0xdeadu;
        });
        stub_at<face_set_glyph>([this](guest_context& c) { glyphs.push_back({c.a0(), c.a1()}); });
        answer<sound_play>([](guest_context&) { return 33u; });
        call<sum_display_create>(ctx);
    }
    sum_display_block block() { return sum_display_block(ctx, private_at); }
    void update() { call<sum_display_update>(ctx); }
    u32 message(u32 object, u32 message, s32 argument) {
        return call<sum_display_message>(ctx, entity_record(ctx, entity_at), object, message, argument);
    }
};

TEST(tovak5a_sum_display, create_asks_for_a_count) {
    sum_display s;
    EXPECT_EQ(s.to(mesh_instance_from_asset::address)[0].a0, in_5a(0x2a0d8));
    EXPECT_EQ(s.block().mesh(), mesh_at);
    // This request makes the first update ask the three objects without any message having
    // arrived.
    EXPECT_EQ(s.block().recount(), 1);
    EXPECT_EQ(s.block().hum(), -1);
    EXPECT_EQ(s.count(mesh_instance_attach::address), 1u);
}

TEST(tovak5a_sum_display, digits_of_the_weighted_sum) {
    struct sum_case {
        u32 a, b, c;
        s16 sum;
        u32 tens, ones;
    };
    // The sum is a + 2b + 3c, so 1, 0, 1 gives 4 and 5, 5, 5 gives 15 * 2 = 30. For -1, division
    // rounds toward zero: the tens digit is 0 and the remainder -1, which leads to the character
    // just before '0'.
    const sum_case cases[] = {{1, 0, 1, 4, '0', '4'}, {0, 0, 0, 0, '0', '0'}, {5, 5, 5, 30, '3', '0'},
                              {1, 1, 1, 6, '0', '6'}, {0xffffffffu, 0, 0, -1, '0', '0' - 1}};
    for (const sum_case& c : cases) {
        sum_display s;
        s.answers[0] = c.a, s.answers[1] = c.b, s.answers[2] = c.c;
        s.update();
        EXPECT_EQ(s.block().sum(), c.sum);
        // The request is cleared once served, so the next update does not ask again.
        EXPECT_EQ(s.block().recount(), 0);
        // The tens go to the first face and the ones to the face 32 bytes further on, in that
        // order, with a leading zero below 10.
        EXPECT_EQ(s.glyphs, (std::vector<std::pair<u32, u32>>{{faces_at, c.tens}, {faces_at + 32, c.ones}})) << c.sum;
        EXPECT_EQ(s.count(object_send_message::address), 3u);
        EXPECT_EQ(s.to(object_send_message::address)[1], (recorded_call{object_send_message::address, 4569, 1, 0, 0}));
    }
}

TEST(tovak5a_sum_display, the_hum_starts_rises_and_stops_with_the_sum) {
    sum_display s;
    // Weights 1 and 3 give a sum of 4, and a sum that is not zero starts the hum.
    s.answers[0] = 1, s.answers[2] = 1;
    s.update();
    ASSERT_EQ(s.count(sound_play::address), 1u);
    EXPECT_EQ(s.to(sound_play::address)[0], (recorded_call{sound_play::address, 288, 0, object_at + 40, private_at + 8}));
    EXPECT_EQ(s.block().hum(), 33);
    // The update that starts the hum does not also set its pitch; that begins with the next one.
    EXPECT_EQ(s.count(sound_pitch_set::address), 0u);
    s.update();  // no recount: the hum is re-pitched only
    EXPECT_EQ(s.count(object_send_message::address), 3u);
    // The pitch is sum * 32 + 0x1e00, so 4 gives 0x80 + 0x1e00 = 0x1e80, sent to the stored handle
    // 33.
    EXPECT_EQ(s.to(sound_pitch_set::address),
              (std::vector<recorded_call>{{sound_pitch_set::address, 33, 1, 4 * 32 + 0x1e00, 0}}));
    // Message 1 with an object asks for a count; without one it is ignored.
    EXPECT_EQ(s.message(0, 1, 0), 0u);
    EXPECT_EQ(s.block().recount(), 0);
    EXPECT_EQ(s.message(object_at, 1, 0), 0u);
    EXPECT_EQ(s.block().recount(), 1);
    // The new answers take effect only because the message above asked for a recount; otherwise
    // update would keep the old sum of 4.
    s.answers[0] = s.answers[2] = 0;
    s.update();
    EXPECT_EQ(s.glyphs.back(), (std::pair<u32, u32>{faces_at + 32, '0'}));
    EXPECT_EQ(s.to(sound_stop::address), (std::vector<recorded_call>{{sound_stop::address, 33, 1, 0, 0}}));
    EXPECT_EQ(s.block().hum(), -1);
    // With the sum at 0 and the handle at -1, a further update neither stops the hum again nor
    // starts a new one.
    s.update();
    EXPECT_EQ(s.count(sound_stop::address), 1u);
    EXPECT_EQ(s.count(sound_play::address), 1u);
}

TEST(tovak5a_sum_display, message_0_compares_with_the_sum_only_with_an_object) {
    sum_display s;
    // Sets the sum directly, without an update, so the comparison is tested apart from the
    // counting.
    s.block().set_sum(-6);
    EXPECT_EQ(s.message(object_at, 0, -6), 1u);
    EXPECT_EQ(s.message(object_at, 0, 6), 0u);
    // 0xfffa has the same low 16 bits as -6 but is 65530 as a 32-bit argument. It must not match,
    // so the sum is sign-extended and compared at full width.
    EXPECT_EQ(s.message(object_at, 0, 0xfffa), 0u);
    EXPECT_EQ(s.message(0, 0, -6), 0u);
    EXPECT_EQ(s.message(object_at, 2, -6), 0u);
    EXPECT_EQ(s.block().recount(), 1);  // still the creation's request
}

TEST(tovak5a_sum_display, a_missing_mesh_shows_nothing) {
    // The base machine is used directly because the sum_display constructor would already have run
    // create with a mesh.
    objects_machine m;
    m.mesh_result = 0;
    m.answer<object_send_message>([](guest_context&) { return 1u; });
    m.answer<sound_play>([](guest_context&) { return 5u; });
    call<sum_display_create>(m.ctx);
    u32 glyphs = 0;
    stub_at<face_set_glyph>([&glyphs](guest_context&) { ++glyphs; });
    call<sum_display_update>(m.ctx);
    EXPECT_EQ(glyphs, 0u);
    // The sum is still worked out, 1 + 2 + 3 = 6, so message 0 can be answered even when there are
    // no faces to draw on.
    EXPECT_EQ(sum_display_block(m.ctx, private_at).sum(), 6);
}

// ---- the single handlers ----------------------------------------------------

TEST(tovak5a_handlers, flags_b_collision_set) {
    objects_machine m;
    const collision_body body(m.ctx, spare_at);
    body.set_prims(spare_at + 0x100);
    m.object().set_collision_body(spare_at);
    // A bit set beforehand shows that the handler adds 0x2 to the flags, giving 0x12, and does not
    // overwrite them.
    m.object().set_flags_b(0x10);
    call<flags_b_collision_set>(m.ctx);
    EXPECT_EQ(m.object().flags_b(), 0x12u);
    EXPECT_EQ(collision_prim(m.ctx, spare_at + 0x100).surface_flags(), 0x4000c000u);
}

TEST(tovak5a_handlers, flags_b_collision_set_without_a_body_sets_the_flag_only) {
    objects_machine n;
    call<flags_b_collision_set>(n.ctx);
    EXPECT_EQ(n.object().flags_b(), 0x2u);
    // Without a body the primitive would look up as address 0, so a zero there shows that no
    // surface flags were written through the null pointer.
    EXPECT_EQ(collision_prim(n.ctx, 0).surface_flags(), 0u);
}

TEST(tovak5a_handlers, activation_toggle_message) {
    struct toggle_case {
        u32 message;
        bool object;
        u32 answer, entity_flags, flags_a, flags_e;
    };
    // Message 0 answers 1 and sets the entity's 0x10 with or without an object; the object's own
    // flags change only when one is passed. The XOR in the first case shows the flip: 0x10 was set
    // before and becomes 0. Messages 1 and 3 change nothing and answer 0.
    const toggle_case cases[] = {{0, true, 1, 0x11, 0x10 ^ 0x10, 0x4000000}, {0, false, 1, 0x11, 0x10, 0},
                                 {1, true, 0, 0x01, 0x10, 0}, {3, false, 0, 0x01, 0x10, 0}};
    for (const toggle_case& c : cases) {
        objects_machine m;
        m.entity().set_flags(0x01);
        m.object().set_flags_a(0x10);
        EXPECT_EQ(call<activation_toggle_message>(m.ctx, m.entity(), c.object ? object_at : 0u, c.message), c.answer);
        EXPECT_EQ(m.entity().flags(), c.entity_flags) << c.message << c.object;
        EXPECT_EQ(m.object().flags_a(), c.flags_a) << c.message << c.object;
        EXPECT_EQ(m.object().flags_e(), c.flags_e) << c.message << c.object;
    }
}

TEST(tovak5a_handlers, halfword_pairs_swap_turns_the_first_face_round) {
    objects_machine m;
    const mesh_asset asset(m.ctx, spare_at);
    const mesh_geometry g(m.ctx, spare_at + 0x40);
    asset.set_geometry(g.at);
    g.set_faces(spare_at + 0x80);
    const mesh_source_face f(m.ctx, spare_at + 0x80);
    // Indices 10, 11, 12, 13 must come back as 13, 12, 11, 10, which reverses the order in which
    // the face's corners are visited.
    for (u32 k = 0; k < 4; ++k) f.set_vertex_index(k, (u16)(10 + k));
    call<halfword_pairs_swap>(m.ctx, asset);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(f.vertex_index(k), 13 - k);
    // Halfwords elsewhere in the face record must stay 0, so the swap may not reach beyond the
    // four indices.
    EXPECT_EQ(guest_read16(m.ctx, spare_at + 0x80 + 2), 0u);
    EXPECT_EQ(guest_read16(m.ctx, spare_at + 0x80 + 12), 0u);
}

TEST(tovak5a_handlers, model_flags_set_and_private_mesh_release) {
    objects_machine m;
    const model_instance model(m.ctx, spare_at);
    model.set_skeleton(spare_at + 0x40);
    model.set_view_item(spare_at + 0x100);
    // Each record starts with one bit of its own, which must survive: 0x1 gains 0x600 and 0x2
    // gains 0x20.
    skeleton_record(m.ctx, spare_at + 0x40).set_flags(0x1);
    view_item(m.ctx, spare_at + 0x100).set_flags(0x2);
    m.object().set_model_instance(spare_at);
    call<model_flags_set>(m.ctx);
    EXPECT_EQ(skeleton_record(m.ctx, spare_at + 0x40).flags(), 0x601u);
    EXPECT_EQ(view_item(m.ctx, spare_at + 0x100).flags(), 0x22u);

    // The mesh address is the first word of the private block, and the release handler must pass
    // that word on.
    guest_write32(m.ctx, private_at, mesh_at);
    call<model_release_c_tovak5a>(m.ctx);
    EXPECT_EQ(m.to(mesh_instance_release_chain::address),
              (std::vector<recorded_call>{{mesh_instance_release_chain::address, mesh_at, 0, 0, 0}}));
}

}  // namespace
