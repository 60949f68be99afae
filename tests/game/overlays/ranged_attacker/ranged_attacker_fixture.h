// A ranged attacker in a synthetic image of any of its eight carriers: its
// object, actor record, model (skeleton, bones, model data points), collision
// body and a target, with recording stand-ins for the services it calls.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/ranged_attacker/ranged_attacker.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_grid.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/entry_table.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_vertex.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/object_event.h"
#include "game/records/point_light.h"
#include "game/records/ranged_attacker_private_fields.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/world_mesh_record.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/main/vector_stand_ins.h"

namespace ranged_attacker_test {

// Each carrier as its level data places the module: the set-up routine, the
// tracer asset and the two tracer tables.
struct carrier {
    const char* name;
    u32* base;
    u32 size;
    // All four are offsets from the load base, not guest addresses. In each row the primitive
    // table starts 0x120 bytes after the vertex table, which is room for 12 rings of three 8-byte
    // vertices (288 bytes).
    u32 init, tracer_asset, tracer_vertices, tracer_primitives;
    const ranged_attacker_layout* layout;
};
// The order matters: tests pick rows 0, 1 and 7 by index, and row 7 (ti) stands for the carrier
// without trail work buffers. The per-carrier suite runs over the range 0 to 8, so a new row needs
// that range widened too.
inline const carrier carriers[] = {
    {"tovak1", &overlay_base_tovak1, tovak1_image.size, 0x6694, 0x2a42c, 0x30668, 0x30788, &ranged_attacker_in_tovak1},
    {"tovak2a", &overlay_base_tovak2a, tovak2a_image.size, 0x1d34, 0x16354, 0x1afc4, 0x1b0e4, &ranged_attacker_in_tovak2a},
    {"tovak2b", &overlay_base_tovak2b, tovak2b_image.size, 0x1a14, 0x19b90, 0x1f068, 0x1f188, &ranged_attacker_in_tovak2b},
    {"tovak3c", &overlay_base_tovak3c, tovak3c_image.size, 0x171c, 0x136e4, 0x1852c, 0x1864c, &ranged_attacker_in_tovak3c},
    {"tovak3d", &overlay_base_tovak3d, tovak3d_image.size, 0x19d8, 0x1738c, 0x1bd14, 0x1be34, &ranged_attacker_in_tovak3d},
    {"tovak3f", &overlay_base_tovak3f, tovak3f_image.size, 0x12dc, 0xb918, 0x1004c, 0x1016c, &ranged_attacker_in_tovak3f},
    {"tovak4c", &overlay_base_tovak4c, tovak4c_image.size, 0x7ac4, 0x1e300, 0x2340c, 0x2352c, &ranged_attacker_in_tovak4c},
    {"ti", &overlay_base_ti, ti_image.size, 0xc998, 0x35918, 0x3f0cc, 0x3f1ec, &ranged_attacker_in_ti},
};
// The routines' distances from the set-up and the data's from the tracer asset.
constexpr u32 cleanup_d = 0x360, visibility_d = 0x404, aim_d = 0x588, fire_d = 0xb38, tracer_build_d = 0x186c,
              trail_build_d = 0x19a0, visible_d = 0x1b70, event_d = 0x1c84;
// trail_words_d is the first of two adjacent words: the trail's vertex table address, then its
// primitive table address 4 bytes on. Either may be 0, and the trail build then writes nothing.
constexpr u32 trail_words_d = 0x30, trail_asset_d = 0x48, beam_asset_d = 0x380, impact_asset_d = 0x3fc,
              light_vector_d = 0x854, far_point_d = 0x85c;
// Model data points (offsets in the model data header).
constexpr u32 eye_p = 0xe0, burst_a_p = 0x3168, burst_b_p = 0x3158, beam_a_p = 0x31b8, beam_b_p = 0x31c0;

// The image has 0x50000 bytes before object_at; a larger carrier would run into the records below.
constexpr u32 image_at = 0x80100000;
// Hand-placed blocks, each with room only up to the next address. The model header needs its wide
// gap because the data points reach offset 0x31c0, and the meshes have 0x1000 bytes, 16 strides,
// before other_at.
constexpr u32 object_at = 0x80150000, private_at = object_at + 196, actor_at = 0x80150400, model_at = 0x80150600,
              skeleton_at = 0x80150620, bones_at = 0x80150700, header_at = 0x80151000, component_at = 0x80155000,
              body_at = 0x80155100, volume_at = 0x80155300, target_at = 0x80156000, past_at = 0x80156400,
              cell_at = 0x80156500, event_at = 0x80156600, view_at = 0x80156800, light_at = 0x80156a00,
              map_at = 0x80156c00, world_mesh_at = 0x80156d00, map_vertices_at = 0x80156e00,
              other_at = 0x80159000, meshes_at = 0x80158000;
// Each mesh slot holds the instance record first, its local matrix at 0x80 and its world matrix at
// 0xc0. The 0x40 bytes for a matrix leave space behind it for a guard word that shows writes past
// its end.
constexpr u32 mesh_stride = 0x100, local_matrix_d = 0x80, world_matrix_d = 0xc0;
// Here n is the order of creation, which differs from the slot in the private block: the impact
// mesh is made fourth (n = 3) but is slot 1. Use attacker_machine::mesh to go by slot.
inline u32 mesh_at(u32 n) { return meshes_at + mesh_stride * n; }

// Guest words from `at`, to compare memory before and after a step.
inline std::vector<u32> words(guest_context& ctx, u32 at, u32 bytes) {
    std::vector<u32> out;
    // A size that is not a multiple of four still reads its whole last word.
    for (u32 a = 0; a < bytes; a += 4) out.push_back(guest_read32(ctx, at + a));
    return out;
}

// No range check: the constructor prepares bones 0 to 13 only.
inline bone_record bone(guest_context& ctx, u32 i) { return bone_record(ctx, bones_at + bone_record::record_size * i); }

// A damage message copied out while the call runs, so a test does not depend on what guest memory
// holds afterwards.
struct post {
    u32 source, target;
    u32 flags, impact_xy, impact_z, info, damage, damage_class;
};
// Shared by both traces, with fields named after world_query's arguments. For ray_cast_objects the
// stack word kept in test_objects is the exclude mask instead.
struct query {
    u32 start, end, include, exclude, test_objects, skip, result;
    // The end points as they were at the call; the guest vectors behind start and end may have
    // changed by the time a test looks.
    s16 from[3], to[3];
};
// What a stand-in query answers: nothing, or a hit at `point` with `normal`
// (and for the world the two edge vertices, for objects the object).
struct answer {
    // A default answer is a miss, so a test that sets up no hit gets a shot that reaches its far
    // point.
    bool hit = false;
    s16 point[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
    u32 object = 0;
    // Indices into the world mesh's 8-byte vertices: {3, 5} means map_vertices_at + 24 and
    // map_vertices_at + 40.
    u16 vertex[2] = {0, 0};
};

struct attacker_machine : game_machine {
    const carrier& c;
    call_recorder rec;
    u32 meshes_made = 0;
    // Must be set before init(). The default -1 matches no call, as the count starts at 0.
    s32 fail_mesh = -1;  // index of the mesh_instance_from_asset that answers 0
    bool fail_light = false;
    std::vector<std::array<u32, 2>> assets;      // asset, matrix
    std::vector<std::array<u32, 4>> lights;      // anchor, colour, radius, priority
    std::vector<std::array<u32, 4>> part_calls;  // skeleton, part, extra, destination
    std::vector<std::array<s16, 9>> extras;      // the extra rotation at the call
    std::deque<s32> atan_answers;                // fixed_atan2 answers before it computes
    std::vector<std::array<s32, 2>> atan_args;
    std::vector<query> world_queries, ray_casts;
    std::deque<answer> world_answers;
    // Given to every ray cast until changed, whereas world_answers is used up one entry per query.
    answer ray_answer;
    std::vector<post> posts;
    std::vector<u32> default_flags;              // event hit flags as object_event_default saw them

    explicit attacker_machine(const carrier& which = carriers[0]) : c(which) {
        // Has to come before far_point() below, which finds its place in the image through c.base.
        synthetic_overlay_load(c.name, c.base, image_at, c.size + 4);
        seed_maths_tables(ctx);
        main_view.set(ctx, view_at);
        current_object.set(ctx, object_at);
        // Recognisable patterns: the geometry tests look for these two words in uv_a and uv_b of
        // the records built.
        default_texture_word_a.set(ctx, 0x7c001122);
        default_texture_word_b.set(ctx, 0x00334455);
        map_data_pointer.set(ctx, map_at);
        map_data(ctx, map_at).set_world_mesh(world_mesh_at);
        world_mesh(ctx, world_mesh_at).set_vertices(map_vertices_at);

        const game_object o = object();
        o.set_private_block(private_at);
        o.set_actor(actor_at);
        o.set_model_instance(model_at);
        o.set_entry_table(component_at);
        o.set_collision_body(body_at);
        o.placement().set_identity();
        // Position and centre agree, and the target's centre below differs in z only, 11000
        // against 9000, so it lies 2000 units away along +z.
        o.set_position_x(3000), o.set_position_y(-50), o.set_position_z(9000);
        o.set_centre(0, 3000), o.set_centre(1, -50), o.set_centre(2, 9000);
        o.set_radius(700);  // beside the reference point; not part of any distance
        actor_record(ctx, actor_at).set_target(target_at);
        const game_object t(ctx, target_at);
        t.set_centre(0, 3000), t.set_centre(1, -50), t.set_centre(2, 11000);
        t.set_radius(900);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(header_at);
        // The single primitive sits directly behind the body record, in the space before
        // volume_at.
        collision_body(ctx, body_at).set_prims(body_at + collision_body::record_size);
        collision_prim(ctx, body_at + collision_body::record_size).set_face(volume_at);
        // Every bone: identity rotation, translation (100, 200, 300).
        for (u32 i = 0; i < 14; ++i) {
            const gte_matrix m = bone(ctx, i).world();
            m.set_rotation_identity();
            for (u32 k = 0; k < 3; ++k) m.set_t(k, (s32)(100 * (k + 1)));
        }
        // The two points mirror each other, so their midpoint is the bone's origin: with bone 12
        // at (100, 200, 300) a burst starts exactly there.
        point(burst_a_p, 6, 3, 0), point(burst_b_p, -6, -3, 0);
        // The midpoint is (0, 20, 0), which puts the beam's start at (100, 220, 300), apart from
        // the burst's, so a test can tell which muzzle was used.
        point(beam_a_p, 0, 10, 0), point(beam_b_p, 0, 30, 0);
        point(eye_p, 1, 2, 3);
        // Through bone 12 this is (100, 200, 6100). A length of 5800 gives the largest counts the
        // tables hold: 11 tracer segments of 512 and 161 trail squares of 36.
        far_point(0, 0, 5800);

        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& g) {
            assets.push_back({g.a0(), g.a1()});
            if ((s32)meshes_made == fail_mesh) {
                // A failed call counts as well, so later meshes keep their slots: with fail_mesh =
                // 2 the third call answers 0 and the fourth still gets mesh_at(3).
                ++meshes_made;
                g.v0() = 0;
                return;
            }
            const mesh_instance m(g, mesh_at(meshes_made++));
            // The matrix pointers must be stored before the identities are written, because
            // local_matrix() and placement() read them back.
            m.set_local_matrix(m.at + local_matrix_d);
            gte_matrix(g, m.local_matrix()).set_identity();
            m.set_placement(m.at + world_matrix_d);
            gte_matrix(g, m.placement()).set_identity();
            g.v0() = m.at;
        });
        rec.watch(light_point_create::address, 0, [this](guest_context& g) {
            lights.push_back({g.a0(), g.a1(), g.a2(), g.a3()});
            // Every light gets the same address, so a second one would share the first one's
            // record.
            g.v0() = fail_light ? 0 : light_at;
        });
        rec.watch(draw_node_free::address, 0, [](guest_context& g) { guest_write32(g, g.a0(), 0); });
        rec.watch(map_cell_lookup::address, cell_at);
        // The answer is a fixed address whatever the arguments; a test writes the position to aim
        // at there beforehand.
        rec.watch(object_past_position::address, past_at);
        rec.watch(object_event_default::address, 0, [this](guest_context& g) {
            default_flags.push_back(object_event(g, g.a0()).hit_flags());
        });
        // Records its arguments and writes nothing to the destination, so the bones keep the
        // matrices that the constructor or a test gave them.
        rec.watch(anim_part_matrix::address, 0, [this](guest_context& g) {
            part_calls.push_back({g.a0(), g.a1(), g.a2(), g.a3()});
            std::array<s16, 9> e{};
            for (u32 k = 0; k < 9; ++k) e[k] = gte_matrix(g, g.a2()).m(k);
            extras.push_back(e);
        });
        rec.watch(fixed_atan2::address, 0, [this](guest_context& g) {
            const s32 y = (s32)g.a0(), x = (s32)g.a1();
            // Logged before an answer is chosen, so queued and computed calls both appear.
            atan_args.push_back({y, x});
            if (!atan_answers.empty()) {
                g.v0() = (u32)atan_answers.front();
                atan_answers.pop_front();
                return;
            }
            // Half a turn is 2048: equal positive y and x give 512, y = 0 with negative x gives
            // 2048, and negative y gives a negative angle.
            g.v0() = (u32)(s32)std::lround(std::atan2((double)y, (double)x) * 2048 / 3.14159265358979323846);
        });
        // The argument counts as unsigned and the root is cut, not rounded: 15 gives 3.
        rec.watch(fixed_sqrt::address, 0, [](guest_context& g) { g.v0() = (u32)std::sqrt((double)(u32)g.a0()); });
        rec.watch(vector_normalize::address, 0, [](guest_context& g) { normalize_long_stand_in(g); });
        rec.watch(ray_cast_objects::address, 0, [this](guest_context& g) {
            // The first four arguments come in registers and the stack keeps 16 bytes for them, so
            // the fifth, sixth and seventh are at sp + 16, 20 and 24. The last is the result
            // record that fill writes.
            ray_casts.push_back(read_query(g, g.a0(), g.a1(), g.a2(), g.a3(), 16, 20, 24));
            g.v0() = fill(g, ray_answer, guest_read32(g, g.sp() + 24));
        });
        rec.watch(world_query::address, 0, [this](guest_context& g) {
            world_queries.push_back(read_query(g, g.a0(), g.a1(), g.a2(), g.a3(), 16, 20, 24));
            answer a;
            if (!world_answers.empty()) a = world_answers.front(), world_answers.pop_front();
            g.v0() = fill(g, a, guest_read32(g, g.sp() + 24));
        });
        rec.watch(object_post_hit::address, 0, [this](guest_context& g) {
            const damage_message d(g, g.a2());
            posts.push_back({g.a0(), g.a1(), d.flags(), d.impact_xy(), d.impact_z(), d.info(), d.damage(),
                             d.damage_class()});
        });
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       object_anim_apply_request::address});
    }

    static query read_query(guest_context& g, u32 start, u32 end, u32 a2, u32 a3, u32 s4, u32 s5, u32 s6) {
        query q{start, end, a2, a3, guest_read32(g, g.sp() + s4), guest_read32(g, g.sp() + s5),
                guest_read32(g, g.sp() + s6), {}, {}};
        for (u32 k = 0; k < 3; ++k) q.from[k] = short_vector(g, start).v(k), q.to[k] = short_vector(g, end).v(k);
        return q;
    }
    // world_query takes its test-objects flag, object and result from the stack.
    static u32 fill(guest_context& g, const answer& a, u32 result) {
        // A miss leaves the result record as it was. The shot passes the same record to both
        // traces, so an object hit survives a world query that finds no wall.
        if (!a.hit) return 0;
        const collision_result r(g, result);
        for (u32 k = 0; k < 3; ++k) r.set_point(k, a.point[k]), r.set_normal(k, a.normal[k]);
        // For a wall this is 0 and replaces the object that the earlier ray cast left in the
        // shared record.
        r.set_object(a.object);
        r.set_vertex(0, a.vertex[0]), r.set_vertex(1, a.vertex[1]);
        return 1;
    }

    game_object object() { return game_object(ctx, object_at); }
    actor_record actor() { return actor_record(ctx, actor_at); }
    ranged_attacker_private block() { return ranged_attacker_private(ctx, private_at); }
    skeleton_record skeleton() { return skeleton_record(ctx, skeleton_at); }
    u32 address(u32 offset) { return c.base[0] + offset; }
    void point(u32 offset, s16 x, s16 y, s16 z) {
        const short_vector p(ctx, header_at + offset);
        p.set_x(x), p.set_y(y), p.set_z(z);
    }
    // The far point lies in the image's data, not in the model header, and its values are s16.
    // Tests that vary the shot's length set it before set-up.
    void far_point(s16 x, s16 y, s16 z) {
        const short_vector p(ctx, address(c.tracer_asset + far_point_d));
        p.set_x(x), p.set_y(y), p.set_z(z);
    }
    // Goes by slot in the private block: beam 0, impact 1, tracer 2, trail 3.
    mesh_instance mesh(u32 i) { return mesh_instance(ctx, block().mesh(i)); }
    gte_matrix world(u32 i) { return gte_matrix(ctx, mesh(i).placement()); }
    bool shown(u32 i) { return (mesh(i).flags() & mesh_instance_bits::hidden) == 0; }
    // Off is bit 2 in the light's node, unlike the meshes' hidden bit: flags 0x10 are on, 0x12
    // off.
    bool light_on() { return (point_light(ctx, light_at).node().flags() & 2) == 0; }

    // Runs a routine by its guest address, as the class's data does.
    void run(u32 distance) { call_address(ctx, address(c.init + distance)); }
    u32 run_v0(u32 distance) {
        call_address(ctx, address(c.init + distance));
        return ctx.v0();
    }
    void init() { run(0); }
    void aim() { run(aim_d); }
    void fire() { run(fire_d); }
    // Set up, the calls made so far forgotten.
    void created() {
        // Only the call list, assets and lights are cleared after set-up. The other logs and
        // meshes_made carry on, so a mesh made later takes the next free slot.
        init();
        rec.calls.clear();
        assets.clear(), lights.clear();
    }
};

}  // namespace ranged_attacker_test
