// Level 3e's relay beam in a synthetic tovak3e image: the emitter, the
// segment trace and the segment visuals, with recording stand-ins for the
// main executable's services.
#include <gtest/gtest.h>

#include <array>

#include "game/kernel/render_start.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/overlays/level_3b_3g/relay_beam.h"
#include "game/declarations/overlays/path_vehicle/path_vehicle_decl.h"
#include "game/records/character_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

constexpr u32 image_at = 0x80100000;
// The private block lies directly behind the object, at +196, as the redirector's does in its own
// record.
constexpr u32 object_at = 0x80170000, block_at = object_at + 196, entity_at = 0x80170400, body_at = 0x80170500,
              instance_at = 0x80170700, skeleton_at = 0x80170720, model_at = 0x80171000, actor_at = 0x80172000;
constexpr u32 player_at = 0x80173000, character_at = 0x80173200, x_at = 0x80174000, x_entity_at = 0x80174400,
              texture_at = 0x80174800;
// Each pool ends where the next begins: 0x20000 bytes at 0x800 a mesh make room for 64 meshes, and
// 0x8000 bytes at 0x200 a group for 64 groups.
constexpr u32 meshes_at = 0x80180000, groups_at = 0x801a0000, animators_at = 0x801a8000;
constexpr u32 point_at = 0x801b0000, direction_at = 0x801b0010, slot_at = 0x801b0020;
constexpr s32 handle = 7;

u32 mesh_at(u32 n) { return meshes_at + 0x800 * n; }
u32 group_at(u32 n) { return groups_at + 0x200 * n; }
u32 animator_at(u32 n) { return animators_at + 0x80 * n; }

struct beam_machine : game_machine {
    call_recorder rec;
    // Next free index in each pool, and so also the number created. The creation order matters to
    // the tests: segment k owns groups 2k and 2k + 1, so group_at(5) is the second group of
    // segment 2.
    u32 meshes = 0, groups = 0, animators = 0;
    std::vector<u32> sound_fifth;  // the fifth argument (pitch) of each sound start
    // ray_hit answers the object cast and wall_hit the world query. They are separate because a
    // trace asks both and then picks where the segment ends.
    bool ray_hit = false, wall_hit = false;
    s16 ray_point[3] = {}, ray_normal[3] = {}, wall_point[3] = {}, wall_normal[3] = {};
    // ray_object is the guest address of the object hit. floor is the address of a
    // collision_result, or 0 for no floor under the point.
    u32 ray_object = 0, floor = 0;

    beam_machine() {
        synthetic_overlay_load("tovak3e", &overlay_base_tovak3e, image_at, tovak3e_image.size + 4);
        seed_maths_tables(ctx);
        current_object.set(ctx, object_at);
        player_object.set(ctx, player_at);
        main_view.set(ctx, 0x80175000);
        // Showing an impact changes this shared matrix, so each machine starts it as identity.
        identity_matrix_a(ctx).set_identity();
        const game_object o(ctx, object_at);
        o.set_entity(entity_at), o.set_private_block(block_at), o.set_collision_body(body_at);
        o.set_model_instance(instance_at), o.set_actor(actor_at);
        o.placement().set_identity();
        o.set_position_x(1000), o.set_position_y(2000), o.set_position_z(3000);
        collision_body(ctx, body_at).set_prims(body_at + 76);
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_model_header(model_at);
        game_object(ctx, player_at).set_character(character_at);
        // The height used for the impact when no floor is found; an odd value makes it easy to
        // recognise in the result.
        game_object(ctx, player_at).set_position_y(-345);
        beam_texture_pointer.set(ctx, texture_at);
        // Two corners of the texture window: (16, 10) at +4 and (48, 110) at +14. The setup test
        // derives the scroll limit and step from the rows 10 and 110.
        guest_store<u8>(ctx, texture_at + 4, 16), guest_store<u8>(ctx, texture_at + 5, 10);
        guest_store<u8>(ctx, texture_at + 14, 48), guest_store<u8>(ctx, texture_at + 15, 110);
        // The reference vector (+0x4ac): x axis.
        guest_write32(ctx, image_at + 0x4ac, 4096);
        rec.watch_all({sound_stop::address, mesh_instance_attach::address, mesh_instance_release_chain::address,
                       particle_group_destroy::address, value_animator_destroy::address, object_send_message::address,
                       object_post_hit::address, path_vehicle::script_record_switch::address,
                       event_state_set::address, matrix_premultiply::address});
        // A recorded call holds four arguments. The fifth lies on the caller's stack at sp + 16,
        // so it is saved here while the stack pointer is still that of the call.
        rec.watch(sound_play::address, (u32)handle, [this](guest_context& c) { sound_fifth.push_back(guest_read32(c, c.sp() + 16)); });
        // This one does the real work, since the routines go on to use the memory they clear.
        rec.watch(bytes_clear::address, 0, [](guest_context& c) {
            for (u32 i = 0; i < c.a2(); ++i) guest_store<u8>(c, c.a0() + i, (u8)c.a1());
        });
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            const mesh_instance m(c, mesh_at(meshes++));
            // All sub-areas lie inside the mesh's own 0x800 bytes, so writes through one mesh's
            // pointers leave its neighbours alone.
            m.set_placement(m.at + 0x100), m.set_local_matrix(m.at + 0x140), m.set_extra_area(m.at + 0x180);
            m.set_primitives(m.at + 0x200);
            gte_matrix(c, m.placement()).set_identity();
            c.v0() = m.at;
        });
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) {
            const particle_group g(c, group_at(groups++));
            // The local matrix sits at +52 in the group and the state at +0x100; the visuals tests
            // read both places directly.
            g.set_local_matrix(g.at + 52), g.set_state(g.at + 0x100);
            gte_matrix(c, g.at + 52).set_identity();
            c.v0() = g.at;
        });
        rec.watch(value_animator_create::address, 0, [this](guest_context& c) {
            const value_animator v(c, animator_at(animators++));
            // Bit 0x1 is the running bit, so a new animator starts out running. That makes the
            // setup test's check for stopped animators mean something: setup has to clear the bit
            // itself.
            v.settings().set_flags(0x5);
            c.v0() = v.at;
        });
        rec.watch(world_query::address, 0, [this](guest_context& c) {
            // The world query and the object cast fill the same result record, so the later call
            // overwrites the earlier one. Point and normal are written on a miss too; the return
            // value alone tells a hit.
            const collision_result r = common_collision_result(c);
            for (u32 i = 0; i < 3; ++i) r.set_point(i, wall_point[i]), r.set_normal(i, wall_normal[i]);
            c.v0() = wall_hit ? 1 : 0;
        });
        rec.watch(ray_cast_objects::address, 0, [this](guest_context& c) {
            const collision_result r = common_collision_result(c);
            for (u32 i = 0; i < 3; ++i) r.set_point(i, ray_point[i]), r.set_normal(i, ray_normal[i]);
            // The object cast alone sets the object; the world query leaves that field as it was.
            r.set_object(ray_object);
            c.v0() = ray_hit ? 1 : 0;
        });
        rec.watch(floor_under_point_find::address, 0, [this](guest_context& c) { c.v0() = floor; });
    }
    game_object object() { return game_object(ctx, object_at); }
    // Three segments of 128 bytes follow the block's first word and end at 4 + 3 * 128 = 388.
    // There the on word starts, then the three retrace words from 392 to 403, and the sound handle
    // at 404.
    relay_beam_segment segment(u32 k) { return relay_beam_segment(ctx, block_at + 4 + 128 * k); }
    u32 on() { return guest_read32(ctx, block_at + 388); }
    u32 retrace(u32 k) { return guest_read32(ctx, block_at + 392 + 4 * k); }
    s32 sound() { return (s32)guest_read32(ctx, block_at + 404); }
    void entity_flags(u32 f) { entity_record(ctx, entity_at).set_flags(f); }
    // Returns the meshes made so far: 12 after a first create, four for each of the three
    // segments.
    u32 create() {
        call<relay_beam_create>(ctx);
        return meshes;
    }
    // A trace from (0, 0, 0) along d, skipping the emitter.
    u32 trace(s32 dx, s32 dy, s32 dz, s16 k = 0) {
        const short_vector p(ctx, point_at);
        p.set_x(0), p.set_y(0), p.set_z(0);
        const long_vector d(ctx, direction_at);
        d.set_x(dx), d.set_y(dy), d.set_z(dz);
        guest_write32(ctx, slot_at, object_at);
        return call<relay_beam_trace>(ctx, p, d, slot_at, k);
    }
    bool hidden(u32 mesh) { return mesh_instance(ctx, mesh).flags() & 0x1; }
    bool held(u32 group) { return particle_group(ctx, group).flags() & 0x200000; }
    bool running(u32 animator) { return value_animator(ctx, animator).settings().flags() & 0x1; }
};

// A redirector X at (0, 0, 5000) with identity rotation: four faces.
struct face_data {
    // Two points of the face relative to the redirector, and its normal with 4096 as 1.0.
    s16 p0[3], p1[3];
    s32 normal[3];
};
void redirector(beam_machine& m, const face_data (&faces)[4]) {
    const game_object x(m.ctx, x_at);
    x.set_entity(x_entity_at), x.set_private_block(x_at + 196);
    x.placement().set_identity();
    x.set_position_z(5000);
    // Type 86 is what makes the trace treat the hit object as a redirector; with type 40 the same
    // hit ends the beam and posts damage.
    entity_record(m.ctx, x_entity_at).set_type(86);
    for (u32 j = 0; j < 4; ++j) {
        // Faces are 48 bytes apart from the start of the private block: the first point at +0, the
        // second at +16, and the normal as three words at +32.
        const u32 f = x_at + 196 + 48 * j;
        for (u32 i = 0; i < 3; ++i) {
            guest_store<s16>(m.ctx, f + 2 * i, faces[j].p0[i]);
            guest_store<s16>(m.ctx, f + 16 + 2 * i, faces[j].p1[i]);
            guest_write32(m.ctx, f + 32 + 4 * i, (u32)faces[j].normal[i]);
        }
    }
    m.ray_hit = true, m.ray_object = x_at;
    // Matches the head-on faces: the front face is 100 units before the centre at z 5000, so the
    // ray meets it at 4900 with a normal pointing back along the beam.
    m.ray_point[2] = 4900, m.ray_normal[2] = -4096;
}
// Exit-face table word for entry e + 1.
void exit_word(beam_machine& m, u32 index, u32 label) { guest_write32(m.ctx, image_at + 0x4c0 + 4 * index, image_at + label); }

}  // namespace

// ---- Emitter ------------------------------------------------------------------------

TEST(relay_beam_emitter, create_takes_on_or_off_from_the_entity_and_sets_every_segment_up) {
    // Flag 0x10 in the entity is the saved on state. The 0x8 row shows that another flag bit does
    // not switch the beam on.
    for (const u32 flags : {0x10u, 0x8u}) {
        beam_machine m;
        m.entity_flags(flags);
        EXPECT_EQ(m.create(), 12u);
        EXPECT_EQ(m.on(), flags == 0x10 ? 1u : 0u);
        // Each segment starts with its retrace word set, so its first trace asks the world for the
        // wall instead of using a cached one.
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(m.retrace(k), 1u);
        EXPECT_EQ(m.sound(), -1);
        EXPECT_EQ(guest_read32(m.ctx, block_at), actor_at + 152);
        EXPECT_EQ(guest_read32(m.ctx, body_at + 76 + 108), 0x4000c000u);
        EXPECT_EQ(m.groups, 6u);
        EXPECT_EQ(m.animators, 6u);
    }
}

TEST(relay_beam_emitter, messages_switch_and_answer_only_with_a_live_object) {
    struct row {
        u32 on_before, message;
        bool live;
        u32 answer, on_after;
    } rows[] = {{0, 0, true, 0, 1}, {1, 1, true, 0, 0}, {1, 2, true, 1, 1}, {0, 2, true, 0, 0},
                {1, 3, true, 0, 1}, {0, 0, false, 0, 0}, {1, 1, false, 0, 1}, {1, 2, false, 0, 1}};
    for (const row& r : rows) {
        beam_machine m;
        // The state word is written without a create, because the message routine depends on no
        // other resource. Message 0 switches on, 1 switches off, 2 answers the state and 3 changes
        // nothing; with object 0 the answer is 0 and the state stays.
        guest_write32(m.ctx, block_at + 388, r.on_before);
        EXPECT_EQ(call<relay_beam_message>(m.ctx, entity_record(m.ctx, entity_at), r.live ? object_at : 0u, r.message),
                  r.answer)
            << r.message << r.live;
        EXPECT_EQ(m.on(), r.on_after) << r.message << r.live;
    }
}

TEST(relay_beam_emitter, release_saves_the_state_and_frees_each_resource_once) {
    for (const u32 on : {1u, 0u}) {
        beam_machine m;
        m.entity_flags(on ? 0x10 : 0);
        m.create();
        // Changes the state after create, so the flag checked below must come from the release and
        // not be left from the setup. An emitter created on gets message 1 and must be saved as
        // off.
        call<relay_beam_message>(m.ctx, entity_record(m.ctx, entity_at), object_at, on ? 1u : 0u);  // flip it
        // Handles planted for the emitter's sound (9) and for the impact sound of segment 0 (11,
        // at +124 in the segment).
        guest_write32(m.ctx, block_at + 404, 9);
        guest_write32(m.ctx, block_at + 4 + 124, 11);
        call<relay_beam_release>(m.ctx);
        // The second release must find nothing left to free: the counts below are those of a
        // single release.
        call<relay_beam_release>(m.ctx);
        EXPECT_EQ(entity_record(m.ctx, entity_at).flags(), on ? 0u : 0x10u);
        EXPECT_EQ(m.rec.to(mesh_instance_release_chain::address).size(), 12u);
        EXPECT_EQ(m.rec.to(particle_group_destroy::address).size(), 6u);
        EXPECT_EQ(m.rec.to(value_animator_destroy::address).size(), 6u);
        const auto stops = m.rec.to(sound_stop::address);
        // Segments 1 and 2 still hold -1 for their impact sounds and so cause no stop. The
        // segment's sound is stopped before the emitter's.
        ASSERT_EQ(stops.size(), 2u);
        EXPECT_EQ(stops[0].a0, 11u);
        EXPECT_EQ(stops[1].a0, 9u);
        EXPECT_EQ(m.sound(), -1);
    }
}

TEST(relay_beam_emitter, an_off_frame_sets_the_retrace_flags_stops_the_sound_and_hides_all) {
    beam_machine m;
    m.entity_flags(0x10);
    m.create();
    call<relay_beam_update>(m.ctx);  // on: traced, sound started
    EXPECT_EQ(m.sound(), handle);
    // The trace has used up the retrace word; the off frame below sets it again, so that switching
    // back on queries the wall anew.
    EXPECT_EQ(m.retrace(0), 0u);
    EXPECT_FALSE(m.hidden(mesh_at(0)));
    call<relay_beam_message>(m.ctx, entity_record(m.ctx, entity_at), object_at, 1u);
    call<relay_beam_update>(m.ctx);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(m.retrace(k), 1u);
    EXPECT_EQ(m.sound(), -1);
    ASSERT_FALSE(m.rec.to(sound_stop::address).empty());
    EXPECT_EQ(m.rec.to(sound_stop::address).back().a0, (u32)handle);
    for (u32 n = 0; n < 12; ++n) EXPECT_TRUE(m.hidden(mesh_at(n))) << n;
    // The one cast belongs to the first frame. An open beam casts once, for segment 0, and the off
    // frame casts nothing.
    EXPECT_EQ(m.rec.to(ray_cast_objects::address).size(), 1u);
}

// The emission point is the mean of two model points through the object's
// matrix; the beam leaves along the object's z axis.
TEST(relay_beam_emitter, traces_from_the_model_points_along_the_z_axis) {
    beam_machine m;
    m.entity_flags(0x10);
    // A quarter turn about y: z goes to x.
    const gte_matrix r = m.object().placement();
    // The z axis is read from the third column (m 2, 5, 8), so 4096 in m(2) sends z to x, and
    // -4096 in m(6) sends x to -z.
    r.set_m(0, 0), r.set_m(2, 4096), r.set_m(6, -4096), r.set_m(8, 0);
    const short_vector a(m.ctx, model_at + 2824), b(m.ctx, model_at + 2808);
    a.set_x(100), a.set_y(50), a.set_z(200);
    b.set_x(-30), b.set_y(11), b.set_z(400);
    m.create();
    call<relay_beam_update>(m.ctx);
    // a -> (200, 50, -100), b -> (400, 11, 30), plus (1000, 2000, 3000); halves summed.
    const relay_beam_segment g = m.segment(0);
    // Each transformed point is halved before the sum: x is 1200 / 2 + 1400 / 2 = 1300. In y, 2011
    // / 2 drops its half and gives 1005, so the start is 2030.
    EXPECT_EQ(g.start().x(), 600 + 700);
    EXPECT_EQ(g.start().y(), 1025 + 1005);
    EXPECT_EQ(g.start().z(), 1450 + 1515);
    EXPECT_EQ(g.direction().x(), 4096);
    EXPECT_EQ(g.direction().z(), 0);
    // With the direction (4096, 0, 0) and nothing hit, the full 6000 units are added to x alone.
    EXPECT_EQ(g.end().x(), 1300 + 6000);
    // The last argument is the address of the emitter's own sound word, which later holds the
    // handle.
    EXPECT_EQ(m.rec.to(sound_play::address)[0], (recorded_call{sound_play::address, 38, 0, object_at + 40, block_at + 404}));
    EXPECT_EQ(m.sound_fifth.at(0), 0u);  // the definition's own pitch
}

TEST(relay_beam_emitter, a_variant_without_an_emission_point_traces_nothing) {
    beam_machine m;
    m.entity_flags(0x10);
    // Every other emitter test leaves the variant at 0, which has model points to start from.
    entity_record(m.ctx, entity_at).set_variant(2);
    m.create();
    call<relay_beam_update>(m.ctx);
    EXPECT_TRUE(m.rec.to(ray_cast_objects::address).empty());
    // Without a trace the shown bit stays clear in all three segments, and this is what hides all
    // twelve meshes.
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(m.segment(k).flags() & 0x1, 0u);
    for (u32 n = 0; n < 12; ++n) EXPECT_TRUE(m.hidden(mesh_at(n))) << n;
}

// ---- Trace ---------------------------------------------------------------------------

TEST(relay_beam_trace, open_beam_runs_6000_units_with_an_impact) {
    beam_machine m;
    m.create();
    guest_write32(m.ctx, block_at + 392, 1);
    // The length applies to each component as d * 6000 / 4096, so the end is y = 2048 * 6000 /
    // 4096 = 3000 and z = 6000. The direction is not brought to unit length first.
    EXPECT_EQ(m.trace(0, 2048, 4096), 0u);
    const relay_beam_segment g = m.segment(0);
    // 0x1 is shown and 0x4 an impact at the end; 0x2, absent here, means the beam was handed on by
    // a redirector.
    EXPECT_EQ(g.flags(), 0x5u);
    EXPECT_EQ(g.end().y(), 3000);
    EXPECT_EQ(g.end().z(), 6000);
    // With no surface hit, the segment takes the beam's own direction as its normal.
    EXPECT_EQ(g.normal().y(), 2048);
    EXPECT_EQ(g.normal().z(), 4096);
    EXPECT_EQ(m.retrace(0), 0u);
    const auto q = m.rec.to(world_query::address);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].a0, point_at);
    EXPECT_EQ(q[0].a3, 0x4000400u);
    EXPECT_EQ(m.rec.to(ray_cast_objects::address)[0].a2, 0x148u);
}

// Objects are hit along the full length even behind the cached wall; the
// cached wall is queried again only on a retrace or a player event.
TEST(relay_beam_trace, objects_behind_the_cached_wall_and_the_wall_cache) {
    beam_machine m;
    m.create();
    m.wall_hit = true;
    m.wall_point[2] = 2500, m.wall_normal[2] = -4096;
    // The first trace after create has its retrace word set, so it queries the wall and keeps the
    // point and normal in the segment for later frames.
    EXPECT_EQ(m.trace(0, 0, 4096), 0u);
    EXPECT_EQ(m.segment(0).end().z(), 2500);
    EXPECT_EQ(m.segment(0).normal().z(), -4096);
    // Another object past the wall takes the hit.
    const game_object x(m.ctx, x_at);
    x.set_entity(x_entity_at);
    entity_record(m.ctx, x_entity_at).set_type(40);
    // Different values with different signs in x and y show that each coordinate lands in its own
    // place in the damage message.
    m.ray_hit = true, m.ray_object = x_at, m.ray_point[0] = 7, m.ray_point[1] = -8, m.ray_point[2] = 4000;
    m.wall_point[2] = 1000;  // a wall moved into the beam is not seen yet
    EXPECT_EQ(m.trace(0, 0, 4096), 0u);
    EXPECT_EQ(m.rec.to(world_query::address).size(), 1u);
    EXPECT_EQ(m.segment(0).end().z(), 4000);
    EXPECT_EQ(m.segment(0).flags(), 0x5u);
    // The trace fills one shared message before it posts the hit, so the message is read here
    // after the trace.
    const damage_message d = hit_damage_message(m.ctx);
    EXPECT_EQ(d.flags(), 0u);
    EXPECT_EQ(d.damage(), 0x503c);
    EXPECT_EQ(d.damage_class(), 0);
    EXPECT_EQ(d.info(), 1);
    // x is in the low half and y in the high half, each as 16 bits: 7 is 0x0007 and -8 is 0xfff8.
    EXPECT_EQ(d.impact_xy(), 0xfff80007u);
    EXPECT_EQ(d.impact_z(), 4000);
    const auto posts = m.rec.to(object_post_hit::address);
    ASSERT_EQ(posts.size(), 1u);
    // The emitter is the sender of the hit and the object in the beam its target.
    EXPECT_EQ(posts[0].a0, object_at);
    EXPECT_EQ(posts[0].a1, x_at);
    // The player's event re-queries the wall.
    for (const u32 event : {0x80000u, 0x100000u}) {
        // The retrace word is 0 by now, so the event bit alone must cause the query. Either bit is
        // enough.
        character_record(m.ctx, character_at).set_events(event);
        m.ray_hit = false;
        m.trace(0, 0, 4096);
        EXPECT_EQ(m.segment(0).end().z(), 1000);
    }
    // One query from the first trace and one for each of the two events; the trace that hit the
    // object used the cached wall.
    EXPECT_EQ(m.rec.to(world_query::address).size(), 3u);
}

TEST(relay_beam_trace, stopper_and_target_classes) {
    {
        beam_machine m;
        m.create();
        game_object(m.ctx, x_at).set_entity(x_entity_at);
        // Type 13 with variant 7 stops the beam without an impact: the end moves to the hit point,
        // but bit 0x4 stays clear and no hit is posted.
        entity_record(m.ctx, x_entity_at).set_type(13);
        entity_record(m.ctx, x_entity_at).set_variant(7);
        m.ray_hit = true, m.ray_object = x_at, m.ray_point[2] = 900;
        EXPECT_EQ(m.trace(0, 0, 4096), 0u);
        EXPECT_EQ(m.segment(0).flags(), 0x1u);
        EXPECT_EQ(m.segment(0).end().z(), 900);
        EXPECT_TRUE(m.rec.to(object_post_hit::address).empty());
    }
    beam_machine m;
    m.create();
    game_object(m.ctx, x_at).set_entity(x_entity_at);
    entity_record(m.ctx, x_entity_at).set_type(105);
    m.ray_hit = true, m.ray_object = x_at;
    // Run twice because the target's actions repeat on each frame that the beam rests on it; they
    // are not limited to the first hit.
    for (u32 frame = 0; frame < 2; ++frame) {
        // Marks where this frame's calls start, so that the calls of create and of the earlier
        // frame stay out of the comparison.
        const size_t before = m.rec.calls.size();
        EXPECT_EQ(m.trace(0, 0, 4096), 0u);
        EXPECT_EQ(m.segment(0).flags(), 0x5u);
        std::vector<recorded_call> acts;
        // The casts are left out because their number differs by frame: the world query comes on
        // the first one alone, while the wall is not yet cached.
        for (size_t i = before; i < m.rec.calls.size(); ++i)
            if (m.rec.calls[i].address != ray_cast_objects::address && m.rec.calls[i].address != world_query::address)
                acts.push_back(m.rec.calls[i]);
        const u32 send = object_send_message::address;
        const std::vector<recorded_call> want = {
            {send, 2049, 0, 0, 0},
            {path_vehicle::script_record_switch::address, image_at + 0x124d0, 1, 0, 0},
            {event_state_set::address, 4, 0, 0, 0},
            {send, 2058, 4, 0, 0}, {send, 2058, 5, 0, 0}, {send, 4047, 4, 0, 0}, {send, 4047, 5, 0, 0}};
        // The counts say how many arguments of each service matter; the remaining places are 0 in
        // the expected list.
        EXPECT_EQ(with_args(acts, {{send, 3}, {path_vehicle::script_record_switch::address, 2}, {event_state_set::address, 2}}),
                  want);
    }
    // The marks left by the target hit: a word in the image set to 1 and bit 0x4000000 in the
    // object's flags. The second frame keeps both.
    EXPECT_EQ(guest_read32(m.ctx, image_at + 0x116dc), 1u);
    EXPECT_EQ(game_object(m.ctx, x_at).flags_e() & 0x4000000, 0x4000000u);
}

// Faces of a redirector met head-on along +z: face 0 faces the beam.
const face_data head_on[4] = {
    {{-100, 0, -100}, {100, 0, -100}, {0, 0, -4096}},
    {{100, 0, -50}, {100, 20, 50}, {4096, 0, 0}},
    {{100, 0, 100}, {-100, 0, 100}, {0, 0, 4096}},
    {{-100, 0, 50}, {-100, 0, -50}, {-4096, 0, 0}},
};

// An emitter at the origin whose beam meets the redirector: segment 0 hands
// the beam on and segment 1 is traced from the exit face in the same frame.
TEST(relay_beam_emitter, a_redirected_beam_traces_its_next_segment) {
    beam_machine m;
    m.entity_flags(0x10);
    // The machine places its emitter at (1000, 2000, 3000). Moved to the origin, with identity
    // rotation and model points of zero, it sends the beam along +z straight at the redirector.
    m.object().set_position_x(0), m.object().set_position_y(0), m.object().set_position_z(0);
    m.create();
    redirector(m, head_on);
    for (u32 e = 2; e <= 4; ++e) exit_word(m, e, 0xae1c);  // other entry faces: no exit
    exit_word(m, 1, 0xae10);  // entry face 0: exit face 1
    call<relay_beam_update>(m.ctx);
    EXPECT_EQ(m.segment(0).flags() & 0x3, 0x3u);  // shown and redirected
    EXPECT_EQ(m.segment(1).flags() & 0x1, 0x1u);  // traced from the exit face
    // The centre of exit face 1: its points have z -50 and 50 around the redirector's 5000.
    EXPECT_EQ(m.segment(1).start().z(), 5000);
}

TEST(relay_beam_trace, redirector_sends_the_beam_on_from_the_exit_face_centre) {
    beam_machine m;
    m.create();
    redirector(m, head_on);
    exit_word(m, 1, 0xae10);  // entry face 0: exit face 1
    // The return value 1 asks the caller to trace another segment from the rewritten point and
    // direction.
    EXPECT_EQ(m.trace(0, 0, 4096), 1u);
    const relay_beam_segment g = m.segment(0);
    EXPECT_EQ(g.flags(), 0x3u);
    EXPECT_EQ(g.end().z(), 4900);
    // The segment keeps the direction in which it arrived; the new direction goes out through the
    // argument alone.
    EXPECT_EQ(g.direction().z(), 4096);
    const short_vector p(m.ctx, point_at);
    // The middle of the two points of exit face 1, moved by the redirector's position: y is (0 +
    // 20) / 2 = 10 and z is 5000 + (-50 + 50) / 2.
    EXPECT_EQ(p.x(), 100);
    EXPECT_EQ(p.y(), 10);
    EXPECT_EQ(p.z(), 5000);
    const long_vector d(m.ctx, direction_at);
    // The beam leaves along the normal of the exit face, whatever its direction on arrival.
    EXPECT_EQ(d.x(), 4096);
    EXPECT_EQ(d.z(), 0);
    // The next trace must skip the redirector it starts from, so the slot now names it in place of
    // the emitter.
    EXPECT_EQ(guest_read32(m.ctx, slot_at), x_at);
    EXPECT_TRUE(m.rec.to(object_post_hit::address).empty());
}

TEST(relay_beam_trace, entry_face_ties_go_to_the_lower_face) {
    beam_machine m;
    m.create();
    face_data faces[4] = {head_on[1], head_on[0], head_on[2], head_on[0]};  // faces 1 and 3 both face the beam
    redirector(m, faces);
    // Face 1 reads table entry 2 and face 3 reads entry 4. The two words differ, so the exit tells
    // which of the equal faces won.
    exit_word(m, 2, 0xae18);  // entry 1: exit face 0
    exit_word(m, 4, 0xae00);
    EXPECT_EQ(m.trace(0, 0, 4096), 1u);
    EXPECT_EQ(short_vector(m.ctx, point_at).z(), 5000);  // face 0 here is head_on[1]: centre (100, 10, 5000)
    EXPECT_EQ(long_vector(m.ctx, direction_at).x(), 4096);
}

// side = -d.z (W.x - p.x) + d.x (W.z - p.z) for the entry face's two points.
TEST(relay_beam_trace, the_side_test_passes_only_between_the_points) {
    // With the beam at the origin along z, side is -4096 * x: x0 = -100 gives +409600. The rows
    // show the exact rule: side0 >= 0 with side1 < 0 passes, and so does side0 < 0 with side1 > 0.
    // A zero at the first point counts as positive, while a zero at the second point does not
    // pass.
    struct row {
        const char* what;
        s16 x0, x1;
        bool passes;
    } rows[] = {{"side0 > 0, side1 < 0", -100, 100, true}, {"side0 < 0, side1 > 0", 100, -100, true},
                {"side0 = 0, side1 < 0", 0, 100, true},    {"side0 = 0, side1 = 0", 0, 0, false},
                {"side0 = 0, side1 > 0", 0, -100, false},  {"side0 < 0, side1 = 0", 100, 0, false},
                {"both one side", -100, -50, false}};
    for (const row& r : rows) {
        beam_machine m;
        m.create();
        face_data faces[4] = {head_on[0], head_on[1], head_on[2], head_on[3]};
        // Only the points change. The normal still faces the beam, so face 0 stays the entry face
        // and the side test alone decides.
        faces[0].p0[0] = r.x0, faces[0].p1[0] = r.x1;
        faces[0].p0[1] = 3000;  // above the beam: only x and z count
        redirector(m, faces);
        exit_word(m, 1, 0xae10);
        EXPECT_EQ(m.trace(0, 0, 4096), r.passes ? 1u : 0u) << r.what;
        // A beam that fails the test ends on the redirector with an impact, though no hit is
        // posted to it.
        EXPECT_EQ(m.segment(0).flags(), r.passes ? 0x3u : 0x5u) << r.what;
        EXPECT_TRUE(m.rec.to(object_post_hit::address).empty()) << r.what;
    }
}

// The code after the four cases leaves no exit face: the segment ends on the
// redirector with an impact instead of reading a face before its block.
TEST(relay_beam_trace, no_exit_face_ends_with_an_impact_and_unknown_words_run_the_image) {
    {
        beam_machine m;
        m.create();
        redirector(m, head_on);
        exit_word(m, 1, 0xae1c);
        EXPECT_EQ(m.trace(0, 0, 4096), 0u);
        EXPECT_EQ(m.segment(0).flags(), 0x5u);
        // Point and slot keep their input values when the beam ends, since there is no next
        // segment to start.
        EXPECT_EQ(short_vector(m.ctx, point_at).z(), 0);
        EXPECT_EQ(guest_read32(m.ctx, slot_at), object_at);
    }
    beam_machine m;
    m.create();
    redirector(m, head_on);
    // An address outside the known cases is called as code in the image. It gets the trace's own
    // arguments, and its return value becomes the answer of the trace.
    exit_word(m, 1, 0xc000);
    auto& code = stub_at(image_at + 0xc000, 77);
    // k is 1 here, so that the fourth argument can be told from a zero that was merely left over.
    EXPECT_EQ(m.trace(0, 0, 4096, 1), 77u);
    ASSERT_EQ(code.calls.size(), 1u);
    EXPECT_EQ(code.calls[0].a[0], point_at);
    EXPECT_EQ(code.calls[0].a[3], 1u);
}

// ---- Visuals -------------------------------------------------------------------------

TEST(relay_beam_visuals, setup_leaves_everything_hidden_held_and_stopped) {
    beam_machine m;
    m.create();
    // The middle segment shows that setup reaches beyond segment 0 and uses the right offsets.
    const relay_beam_segment g = m.segment(1);
    EXPECT_EQ(g.flags(), 0u);
    EXPECT_EQ(g.start().y(), 1800);
    EXPECT_EQ(g.start().z(), 4000);
    EXPECT_EQ(g.end().z(), 6000);
    EXPECT_EQ(g.direction().z(), 4096);
    EXPECT_EQ(g.impact_sound(), -1);
    for (u32 mesh : {g.beam(), g.start_effect(), g.redirector_effect(), g.end_effect()}) EXPECT_TRUE(m.hidden(mesh));
    EXPECT_TRUE(m.held(g.impact_a()));
    EXPECT_TRUE(m.held(g.impact_b()));
    EXPECT_FALSE(m.running(g.start_animator()));
    EXPECT_FALSE(m.running(g.end_animator()));
    // Texture window: limit 110, step (110 - 10) / 2 = 50, first bottom row 60.
    const mesh_instance a(m.ctx, g.beam());
    EXPECT_EQ(guest_load<u8>(m.ctx, a.extra_area()), 110);
    EXPECT_EQ(guest_load<u8>(m.ctx, a.extra_area() + 1), 50);
    // The first and the last of the 15 primitives that setup textures; number 15, checked below,
    // must stay untouched.
    for (u32 i : {0u, 14u}) {
        const mesh_primitive p(m.ctx, a.primitives() + 32 * i);
        EXPECT_EQ((std::array<u8, 5>{p.uv(2), p.uv(3), p.uv(4), p.uv(5), p.uv(7)}),
                  (std::array<u8, 5>{16, 60, 48, 10, 60}));
    }
    EXPECT_EQ(mesh_primitive(m.ctx, a.primitives() + 32 * 15).uv(3), 0);
    const gte_matrix beam(m.ctx, a.placement());
    // The beam mesh is stretched along z by the segment's length, 6000 - 4000 = 2000, and placed
    // at the segment's start.
    EXPECT_EQ(beam.m(8), 2000);
    EXPECT_EQ(beam.t(2), 4000);
    EXPECT_EQ(mesh_instance(m.ctx, g.start_effect()).depth_bias(), -5);
}

// An impact end, then a redirector end, then not traced.
TEST(relay_beam_visuals, impact_then_redirector_then_hidden) {
    beam_machine m;
    m.create();
    const relay_beam_segment g = m.segment(0);
    // Shown with an impact, set by hand so that the visuals are tested without a trace.
    g.set_flags(0x5);
    g.end().set_x(10), g.end().set_y(20), g.end().set_z(30);
    call<relay_beam_segment_show>(m.ctx, g);
    EXPECT_FALSE(m.hidden(g.beam()));
    EXPECT_FALSE(m.hidden(g.end_effect()));
    EXPECT_TRUE(m.hidden(g.redirector_effect()));
    EXPECT_FALSE(m.held(g.impact_a()));
    EXPECT_FALSE(m.held(g.impact_b()));
    EXPECT_TRUE(m.running(g.end_animator()));
    // No floor: the player's height x 16.
    EXPECT_EQ((s32)guest_read32(m.ctx, group_at(1) + 0x100 + 36), -345 * 16);
    EXPECT_EQ(gte_matrix(m.ctx, group_at(0) + 52).t(2), 30);
    EXPECT_EQ(gte_matrix(m.ctx, group_at(1) + 52).t(0), 10);
    // Both entries are negated by the show: the shared identity matrix is used as a half turn
    // about y for the impact.
    EXPECT_EQ(identity_matrix_a(m.ctx).m(0), -4096);
    EXPECT_EQ(identity_matrix_a(m.ctx).m(8), -4096);
    EXPECT_EQ(g.impact_sound(), handle);
    EXPECT_EQ(m.rec.to(sound_play::address).back().a0, 39u);
    // The sound follows the translation part of the second group's matrix, which starts 20 bytes
    // into the matrix.
    EXPECT_EQ(m.rec.to(sound_play::address).back().a2, group_at(1) + 52 + 20);
    // The handle was still -1, so there was no earlier sound to stop.
    EXPECT_TRUE(m.rec.to(sound_stop::address).empty());

    // A change from impact to redirector must undo the whole impact: both groups are held again
    // and the impact sound is stopped once, with its handle back at -1.
    g.set_flags(0x3);
    call<relay_beam_segment_show>(m.ctx, g);
    EXPECT_FALSE(m.hidden(g.redirector_effect()));
    EXPECT_TRUE(m.held(g.impact_a()));
    EXPECT_TRUE(m.held(g.impact_b()));
    EXPECT_EQ(g.impact_sound(), -1);
    EXPECT_EQ(m.rec.to(sound_stop::address).size(), 1u);

    // A segment that was not traced hides its start effect and stops both animators too, not just
    // the parts at its end.
    g.set_flags(0);
    call<relay_beam_segment_show>(m.ctx, g);
    for (u32 mesh : {g.beam(), g.start_effect(), g.redirector_effect(), g.end_effect()}) EXPECT_TRUE(m.hidden(mesh));
    EXPECT_FALSE(m.running(g.start_animator()));
    EXPECT_FALSE(m.running(g.end_animator()));
}

TEST(relay_beam_visuals, floor_height_and_missing_particle_groups) {
    {
    beam_machine m;
    m.create();
    const relay_beam_segment g = m.segment(2);
    const collision_result floor(m.ctx, 0x80176000);
    // Only the y of the floor point is used: -77 * 16 = -1232. The player's height of -345 must
    // not appear.
    floor.set_point(1, -77);
    m.floor = floor.at;
    g.set_flags(0x5);
    call<relay_beam_segment_show>(m.ctx, g);
    EXPECT_EQ((s32)guest_read32(m.ctx, group_at(5) + 0x100 + 36), -77 * 16);
    }
    // Groups that were never made: nothing written for them, the sound stays at the end point.
    beam_machine n;
    n.create();
    const relay_beam_segment h = n.segment(0);
    // Zero stands for a group that could not be made; the beam, its end effect and the sound still
    // have to work.
    h.set_impact_a(0), h.set_impact_b(0);
    h.set_flags(0x5);
    call<relay_beam_segment_show>(n.ctx, h);
    EXPECT_EQ(n.rec.to(sound_play::address).back().a2, h.end().at);
    EXPECT_TRUE(n.rec.to(matrix_premultiply::address).empty());
    // The height goes to +36 (0x24) in a group's state, so a write through a zero pointer would
    // land at this address.
    EXPECT_EQ(guest_read32(n.ctx, 0x24), 0u);
}

TEST(relay_beam_visuals, scroll_wraps_past_the_limit_and_the_colour_frame_skips_31) {
    // Each call adds 8 to both rows and then compares the bottom row with the limit. In the second
    // row 93 + 8 = 101 is past 100, so the bottom goes to 101 - 50 = 51 and the top to 18 - 50 =
    // -32, which is 224 in a byte. The third row shows that the comparison uses the byte after it
    // has wrapped.
    struct row {
        u8 top, bottom, limit, step, want_top, want_bottom;
    } rows[] = {{10, 92, 100, 50, 18, 100},  // equal to the limit: not wrapped
                {10, 93, 100, 50, 224, 51},  // past it: both back by the step, modulo 256
                {250, 254, 255, 4, 2, 6}};  // 262 mod 256 = 6 is below the limit
    for (const row& r : rows) {
        beam_machine m;
        // No create is needed: the mesh is put together by hand from the fields that the scroll
        // reads.
        const mesh_instance mesh(m.ctx, mesh_at(0));
        mesh.set_primitives(mesh.at + 0x200), mesh.set_extra_area(mesh.at + 0x180);
        guest_store<u8>(m.ctx, mesh.extra_area(), r.limit), guest_store<u8>(m.ctx, mesh.extra_area() + 1, r.step);
        // Only primitive 0 gets start values. The scroll works from its top and bottom rows and
        // writes the result to primitives 0 to 24; number 25 stays as it was.
        mesh_primitive(m.ctx, mesh.primitives()).set_uv(1, r.top);
        mesh_primitive(m.ctx, mesh.primitives()).set_uv(7, r.bottom);
        // Two calls from 29 cover the wrap: 30 is still used, and the next value is 0 instead of
        // 31.
        mesh.set_colour_offset(29);
        call<relay_beam_scroll>(m.ctx, mesh);
        for (u32 i : {0u, 24u}) {
            const mesh_primitive p(m.ctx, mesh.primitives() + 32 * i);
            EXPECT_EQ((std::array<u8, 4>{p.uv(1), p.uv(3), p.uv(5), p.uv(7)}),
                      (std::array<u8, 4>{r.want_top, r.want_bottom, r.want_top, r.want_bottom}));
        }
        EXPECT_EQ(mesh_primitive(m.ctx, mesh.primitives() + 32 * 25).uv(1), 0);
        EXPECT_EQ(mesh.colour_offset(), 30);
        call<relay_beam_scroll>(m.ctx, mesh);
        EXPECT_EQ(mesh.colour_offset(), 0);
    }
}

TEST(relay_beam_visuals, pulse_grows_to_7936_then_shows_zero) {
    beam_machine m;
    const mesh_instance mesh(m.ctx, mesh_at(0));
    mesh.set_extra_area(mesh.at + 0x180), mesh.set_local_matrix(mesh.at + 0x140);
    const gte_matrix l(m.ctx, mesh.local_matrix());
    // The scale grows by 256 a frame: frame 31 reaches 31 * 256 = 7936, and frame 32 would reach
    // 8192 but shows 0.
    for (u32 frame = 1; frame <= 32; ++frame) {
        // Planted again before each call to prove that the matrix is rewritten as a pure scale,
        // with the old off-diagonal entry cleared.
        l.set_m(1, 99);
        call<relay_beam_pulse>(m.ctx, mesh);
        const s16 want = frame < 32 ? (s16)(256 * frame) : 0;
        EXPECT_EQ(l.m(0), want) << frame;
        EXPECT_EQ(l.m(4), want) << frame;
        EXPECT_EQ(l.m(8), want) << frame;
        EXPECT_EQ(l.m(1), 0) << frame;
        // The fade grows at half the rate of the scale, to 31 * 128 = 3968, and drops to 0 in the
        // same frame.
        EXPECT_EQ(mesh.fade(), frame < 32 ? (s16)(128 * frame) : 0) << frame;
    }
    // The zero lasts one frame; the next call starts the cycle again at 256.
    call<relay_beam_pulse>(m.ctx, mesh);
    EXPECT_EQ(l.m(0), 256);
}
