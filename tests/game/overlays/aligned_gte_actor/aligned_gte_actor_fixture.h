// An attitude-jet actor in a synthetic tovak1 image: its object, model and
// collision body, and stand-ins for the services its routines call. Every
// mesh instance, light, animator and particle group the stand-ins make is
// numbered in creation order.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/main/effects/effects.h"
#include "game/main/game_flow/game_flow.h"
#include "game/main/objects/objects.h"
#include "game/main/sound/sound.h"
#include "game/main/world/world.h"
#include "game/overlays/aligned_gte_actor/aligned_gte_actor.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/draw_list.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "tests/game/main/call_recorder.h"

namespace aligned_gte_actor_test {

constexpr u32 image_at = 0x80100000, image_size = 0x31600;  // tovak1, other than its real size
constexpr u32 object_at = 0x80170000, private_at = 0x801700c4, entity_at = 0x80170200, body_at = 0x80170300,
              model_at = 0x80170580, skeleton_at = 0x80170600, bones_at = 0x80171000, vertices_at = 0x80172000,
              view_at = 0x80174000, scratch_at = 0x80175000;
constexpr u32 meshes_at = 0x80180000, mesh_stride = 0x200;   // own matrix +0x60, placement +0xa0, vertices +0x100
constexpr u32 lights_at = 0x80190000, animators_at = 0x80191000, groups_at = 0x80192000, record_stride = 0x100;
constexpr u32 seed = 0x13579bd;
constexpr s32 hull_x = 1000, hull_y = 2000, hull_z = 3000;

inline u32 draw(u32& s) {
    s = s * 0x41c64e6du + 12345u;
    return (s >> 16) & 0x7fff;
}
inline u32 mesh(u32 n) { return meshes_at + mesh_stride * n; }
inline u32 light(u32 n) { return lights_at + record_stride * n; }
inline u32 animator(u32 n) { return animators_at + record_stride * n; }
inline u32 group(u32 n) { return groups_at + record_stride * n; }

struct actor_machine : game_machine {
    call_recorder rec;
    u32 meshes = 0, lights = 0, animators = 0, groups = 0;
    std::vector<std::array<u32, 5>> played;  // sound_play: a0-a3 and the fifth argument
    s32 voice = 20;                          // what the next sound_play answers (then one more)
    // Stand-in answers for the cross products of the attitude step, in call order.
    std::vector<std::array<s32, 3>> crosses;
    u32 floor = 0;                           // what floor_under_point_find answers
    std::array<s32, 3> floor_asked{};        // the point it was asked about

    actor_machine() {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_at, image_size);
        main_view.set(ctx, view_at);
        current_object.set(ctx, object_at);
        game_random_seed.set(ctx, seed);
        const game_object o(ctx, object_at);
        o.set_private_block(private_at);
        o.set_entity(entity_at);
        o.set_model_instance(model_at);
        o.set_collision_body(body_at);
        o.set_flags_e(0);
        for (u32 k = 0; k < 9; ++k) o.set_rotation(k, k % 4 == 0 ? 4096 : 0);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(vertices_at);
        const gte_matrix hull = bone_record(ctx, bones_at).world();
        hull.set_rotation_identity();
        hull.set_t(0, hull_x), hull.set_t(1, hull_y), hull.set_t(2, hull_z);
        const collision_body body(ctx, body_at);
        body.set_prims(body_at + collision_body::record_size);
        body.set_summary(0x3);
        for (u32 n = 0; n < 16; ++n) {
            const mesh_instance m(ctx, mesh(n));
            m.set_flags(0);
            m.set_local_matrix(mesh(n) + 0x60);
            m.set_vertices(mesh(n) + 0x100);
            gte_matrix(ctx, mesh(n) + 0x60).set_identity();
            gte_matrix(ctx, mesh(n) + 0xa0).set_identity();
            draw_node(ctx, light(n)).set_flags(0);
            value_animator(ctx, animator(n)).set_flags(0x8);
            const particle_group g(ctx, group(n));
            g.set_flags(0);
            g.set_placement(group(n) + 0x60);
        }
        // Where a 0 record's fields would be written: low RAM that must stay as it is.
        for (u32 a = 0x80000000; a < 0x80000050; a += 4) guest_write32(ctx, a, 0x5a5a5a5a);

        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            const mesh_instance m(c, mesh(meshes++));
            m.set_placement(c.a1() != 0 ? c.a1() : m.at + 0xa0);
            c.v0() = m.at;
        });
        rec.watch(light_point_create::address, 0, [this](guest_context& c) { c.v0() = light(lights++); });
        rec.watch(value_animator_create::address, 0, [this](guest_context& c) { c.v0() = animator(animators++); });
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) { c.v0() = group(groups++); });
        rec.watch(draw_node_free::address, 0, [](guest_context& c) { guest_write32(c, c.a0(), 0); });
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       value_animator_destroy::address, particle_group_destroy::address, sound_stop::address,
                       sound_pitch_set::address});
        rec.watch(sound_play::address, 0, [this](guest_context& c) {
            played.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16)});
            c.v0() = (u32)voice++;
        });
        rec.watch(floor_under_point_find::address, 0, [this](guest_context& c) {
            const long_vector p(c, c.a1());
            floor_asked = {p.x(), p.y(), p.z()};
            c.v0() = floor;
        });
        // Exact normalising (the game's reads tables a fresh machine lacks).
        const auto exact = [](guest_context& c) {
            const long_vector in(c, c.a0()), out(c, c.a1());
            const double x = in.x(), y = in.y(), z = in.z(), len = std::sqrt(x * x + y * y + z * z);
            for (u32 i = 0; i < 3; ++i) out.set_v(i, len == 0 ? 0 : (s32)std::lround(in.v(i) * 4096 / len));
        };
        stub_at<vector_normalize>(exact);
        stub_at<vector_normalize_scaled>(exact);
        for (s32 c = -4096; c <= 4096; ++c)
            arccos_table.set(ctx, (u32)(c + 4096), (s16)std::lround(std::acos(c / 4096.0) * 2048.0 / M_PI));
    }

    // The attitude step's cross products answer from `crosses` in call order.
    void cross_products_answer() {
        const auto next = [this](guest_context& c) {
            const long_vector out(c, c.a2());
            const auto v = crosses.empty() ? std::array<s32, 3>{0, 0, 0} : crosses.front();
            if (!crosses.empty()) crosses.erase(crosses.begin());
            for (u32 k = 0; k < 3; ++k) out.set_v(k, v[k]);
        };
        rec.watch(vector_cross_product_raw::address, 0, next);
        rec.watch(vector_cross_product::address, 0, next);
    }

    game_object object() { return game_object(ctx, object_at); }
    aligned_gte_actor_block block() { return aligned_gte_actor_block(ctx, private_at); }
    u32 image_address(u32 offset) { return aligned_gte_actor_in_tovak1.image.address(offset); }
    void set_vertex(u32 offset, s16 x, s16 y, s16 z) {
        const short_vector v(ctx, vertices_at + offset);
        v.set_x(x), v.set_y(y), v.set_z(z);
    }
    bool low_ram_untouched() {
        for (u32 a = 0x80000000; a < 0x80000050; a += 4)
            if (guest_read32(ctx, a) != 0x5a5a5a5a) return false;
        return true;
    }
};

}  // namespace aligned_gte_actor_test
