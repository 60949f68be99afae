// The surface crawler against stand-in services: a listed tovak6a, tovak6b
// or ti image, a crawler object with its skeleton of 18 parts, collision
// body, motion, actor and extension records, a target object, and answers
// for the segment query and the floor search taken from tables.
#pragma once
#include <cmath>
#include <functional>
#include <map>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area6_actor_group/area6_actor_group.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/extension_block.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/overlays/script_machine.h"

namespace crawler_test {

using script_test::timed_call;

// The image is loaded here and the test records start at 0x80170000, so the two do not overlap
// even for the largest image.
constexpr u32 base = 0x80100000;  // ti ends below 0x80145000
// Fixed guest addresses, spaced to fit what is written at them. The 18 parts take 2016 bytes, so
// they end at 0x801717e0, below header_at. Tests write model points up to offset 10316 from
// header_at, which reaches past 0x80174800, so body_at cannot move much lower.
constexpr u32 object_at = 0x80170000, private_at = 0x80170200, actor_at = 0x80170400, motion_at = 0x80170600,
              model_at = 0x80170700, skeleton_at = 0x80170800, parts_at = 0x80171000, header_at = 0x80172000,
              body_at = 0x80175000, prims_at = 0x80175100, first_prim_record = 0x80175700,
              extension_at = 0x80175800, entity_at = 0x80175900, target_at = 0x80176000,
              target_motion = 0x80176400, mesh_at = 0x80177000, vertices_at = 0x80177100,
              band_data_at = 0x80177200, past_at = 0x80177800, contact_at = 0x80177900,
              view_at = 0x80178000;

// One image and how its layout differs from tovak6a's. Code and data moved by different amounts,
// so each has its own shift.
struct image_case {
    const char* name;
    u32 spare;
    u32 code_shift, data_shift;  // from tovak6a's offsets
};
// Backward shifts are written as 0u - n and rely on unsigned wraparound when added. The tovak6a
// offset 0x1ab8 becomes 0xc4c in tovak6b. The first entry, with both shifts zero, is the one a
// machine uses by default.
inline const image_case images[3] = {
    {"tovak6a", 0x1f000, 0, 0}, {"tovak6b", 0x23000, 0u - 0xe6cu, 0x45f8}, {"ti", 0x44000, 0u - 0xa7cu, 0x193e8}};

// A part is 112 bytes with its matrix 48 bytes in, so part 10's matrix is at 0x80171000 + 1120 +
// 48 = 0x80171490.
inline u32 part_at(u32 k) { return parts_at + 112 * k; }
inline u32 part_matrix_at(u32 k) { return part_at(k) + 48; }

struct probe_answer {
    s16 point[3], normal[3];
};

// Loads one image, links the guest records into a complete crawler and replaces the services it
// calls. A test sets fields and the answer tables, calls run() with a tovak6a offset, then reads
// the records back or the recorded calls through only(). State carries over from one run() to the
// next, so several frames can be played on one machine.
struct crawler_machine : script_test::script_machine_base {
    image_case image;
    // A start height with no entry is a miss. Two queries that start at the same y get the same
    // answer, so a test has to keep their heights apart.
    std::map<s16, probe_answer> probes;         // by the start's y
    std::function<u32(s32, s32, s32)> floor = [](s32, s32, s32) { return 0u; };  // contact address or 0
    // These lists copy the coordinates at the time of the call. The recorded call holds just the
    // address, and the guest may reuse that memory afterwards.
    std::vector<std::array<s32, 3>> floor_points;
    std::vector<std::array<s16, 3>> query_ends;  // world_query's end points
    std::vector<std::array<s32, 3>> placed;     // object_set_position's positions
    s16 answer_angles[3] = {0, 0, 0};            // what angles_toward_point_short writes
    std::array<s16, 3> angles_to{};               // its a1 point
    // Handles count up from 100, so a test can tell which sound_play call produced a stored
    // handle.
    s32 next_handle = 100;

    explicit crawler_machine(const image_case& ic = images[0]) : script_machine_base(0x80140000), image(ic) {
        // The ASSERT macros cannot be used in a constructor, so after a failed load the setup goes
        // on and later lookups may fail too.
        EXPECT_TRUE(listed_overlay_load(ic.name, base, ic.spare));
        seed_maths_tables(ctx);
        const game_object o(ctx, object_at);
        o.set_private_block(private_at), o.set_actor(actor_at), o.set_motion(motion_at);
        o.set_model_instance(model_at), o.set_collision_body(body_at), o.set_extension(extension_at);
        o.set_entity(entity_at);
        entity_record(ctx, entity_at).set_id(0x2a);
        // Indices 0, 4 and 8 are the diagonal of the 3 by 3 rotation, and 4096 is one in this
        // fixed-point format, so the object starts unrotated.
        for (u32 i = 0; i < 3; ++i) o.set_rotation(4 * i, 4096);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(parts_at);
        skeleton_record(ctx, skeleton_at).set_model_header(header_at);
        // The parts also start with identity rotations. A test that sets just a translation gets
        // points that are shifted and not turned.
        for (u32 k = 0; k < 18; ++k)
            for (u32 i = 0; i < 3; ++i) gte_matrix(ctx, part_matrix_at(k)).set_rc(i, i, 4096);
        collision_body(ctx, body_at).set_prims(prims_at);
        // The first word of the primitive table is a pointer to the record that creation writes
        // into.
        guest_write32(ctx, prims_at, first_prim_record);
        game_object(ctx, target_at).set_motion(target_motion);
        // Creation stores this same address. Setting it here lets tests run the update and other
        // rows without creation.
        crawler_private(ctx, private_at).set_status_word(actor_at + 152);
        current_object.set(ctx, object_at);
        main_view.set(ctx, view_at);
        const mesh_instance m(ctx, mesh_at);
        // The band data sits in the mesh's extra area, so code holding the mesh address can reach
        // it.
        m.set_vertices(vertices_at), m.set_extra_area(band_data_at);

        guest_write32(ctx, data(0x1865c), 0);  // the token starts free
        // The square root as an exact integer root of the unsigned sum.
        stub_at<fixed_sqrt>([this](guest_context& c) {
            record(fixed_sqrt::address, c, 1);
            // The floating-point root is a first guess, and the two loops below move it to the
            // exact floor. The 64-bit type matters at the top: for 0xffffffff the root is 65535,
            // and 65536 squared would wrap to 0 in 32 bits and keep the second loop going.
            u64 r = (u64)std::sqrt((double)c.a0());
            while (r * r > c.a0()) --r;
            while ((r + 1) * (r + 1) <= c.a0()) ++r;
            c.v0() = (u32)r;
        });
        stub_at<mesh_instance_create>([this](guest_context& c) {
            record(mesh_instance_create::address, c, 2);
            c.v0() = mesh_at;
        });
        stub_at<sound_play>([this](guest_context& c) {
            record(sound_play::address, c);
            c.v0() = (u32)next_handle++;
        });
        stub_at<object_past_position>([this](guest_context& c) {
            record(object_past_position::address, c, 2);
            // The target's past position is whatever a test has stored at past_at, not something
            // worked out from the target object.
            c.v0() = past_at;
        });
        stub_at<world_query>([this](guest_context& c) {
            record(world_query::address, c);
            const short_vector start(ctx, c.a0()), end(ctx, c.a1());
            query_ends.push_back({end.x(), end.y(), end.z()});
            // On a miss the stub returns 0 and leaves the shared collision result as it was. On a
            // hit it fills the point and normal before returning 1.
            const auto it = probes.find(start.y());
            if (it == probes.end()) {
                c.v0() = 0;
                return;
            }
            const collision_result r = common_collision_result(ctx);
            for (u32 i = 0; i < 3; ++i) r.set_point(i, it->second.point[i]), r.set_normal(i, it->second.normal[i]);
            c.v0() = 1;
        });
        stub_at<floor_under_point_find>([this](guest_context& c) {
            record(floor_under_point_find::address, c, 2);
            const long_vector p(ctx, c.a1());
            floor_points.push_back({p.x(), p.y(), p.z()});
            c.v0() = floor(p.x(), p.y(), p.z());
        });
        stub_at<object_set_position>([this](guest_context& c) {
            record(object_set_position::address, c);
            const long_vector p(ctx, c.a1());
            // The position is recorded but not written into the object, so a test that needs the
            // object moved has to do so itself.
            placed.push_back({p.x(), p.y(), p.z()});
        });
        stub_at<angles_toward_point_short>([this](guest_context& c) {
            record(angles_toward_point_short::address, c);
            const short_vector to(ctx, c.a1()), out(ctx, c.a2());
            angles_to = {to.x(), to.y(), to.z()};
            for (u32 i = 0; i < 3; ++i) out.set_v(i, answer_angles[i]);
        });
        // These calls are recorded for only() to filter. Services that have to hand something back
        // are stubbed above.
        watch<mesh_instance_attach, mesh_instance_release_chain, registered_item_create, registered_item_update,
              registered_item_release, actor_script_start, object_event_default, sound_stop, sound_envelope_set,
              object_extensions_enable, object_extensions_disable, object_anim_apply_request, anim_part_matrix,
              object_resolve_overlap>();
    }

    // Use this for entry points and data() for tables and variables. For example, data(0x18c48) in
    // tovak6b is 0x8011d240.
    u32 code(u32 at6a) const { return base + at6a + image.code_shift; }
    u32 data(u32 at6a) const { return base + at6a + image.data_shift; }
    game_object crawler() { return game_object(ctx, object_at); }
    game_object target() { return game_object(ctx, target_at); }
    crawler_private block() { return crawler_private(ctx, private_at); }
    actor_record actor() { return actor_record(ctx, actor_at); }
    // Reads the control word from the actor itself, not through the pointer kept in the private
    // block.
    u32 status() { return actor().control_word(); }
    gte_matrix part(u32 k) { return gte_matrix(ctx, part_matrix_at(k)); }
    // Runs the image's row at tovak6a offset `at6a`, with a0, a1.
    u32 run(u32 at6a, u32 a0 = 0, u32 a1 = 0) {
        // Just a0 and a1 are set. The result is whatever v0 holds afterwards, so it means
        // something only for rows that return a value.
        ctx.a0() = a0, ctx.a1() = a1;
        const guest_entry f = host_function_for(code(at6a));
        EXPECT_NE(f, nullptr) << std::hex << at6a;
        // The function returns a value, so a fatal ASSERT is not possible here. The check keeps an
        // unresolved row from being called through null.
        if (f) f(ctx);
        return ctx.v0();
    }
    // Keeps one service's calls in order. Order between different services is lost, so it cannot
    // be tested from two such lists.
    std::vector<timed_call> only(u32 address) const { return to({address}); }
};

}  // namespace crawler_test
