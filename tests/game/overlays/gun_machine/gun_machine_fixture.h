// A synthetic tovak4e image with the gun machine, its model, six part objects
// and the player, and recording stand-ins for every service its routines
// call: object 32 answers the track messages, the part ids look up their
// objects, and groups, lights and meshes come from small pools.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/gun_machine/gun_machine.h"
#include "game/records/actor_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/damage_message.h"
#include "game/records/draw_list.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/gun_machine_block.h"
#include "game/records/hud_gauge.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace gun_machine_test {

constexpr u32 image_at = 0x80120000, image_size = 0x17d00;  // other than the real image's size
// The private block lies inside the machine object, at +196. The pools are spaced so that
// neighbours stay apart: track answers have 0x1000 bytes, which is 64 arguments at 0x40 apiece,
// and groups have 0x7000 bytes, which is 112 groups at 0x100.
constexpr u32 machine_at = 0x80140000, block_at = machine_at + 196, entity_at = 0x80140400, actor_at = 0x80140500,
              motion_at = 0x80140600, model_at = 0x80140700, skeleton_at = 0x80140720, extension_at = 0x80140780,
              class_at = 0x80140800, bones_at = 0x80141000, vertices_at = 0x80142000, player_at = 0x80148000,
              parts_at = 0x80149000, part_stride = 0x200, tracks_at = 0x80150000, groups_at = 0x80151000,
              lights_at = 0x80158000, meshes_at = 0x80160000, mesh_stride = 0x100, view_at = 0x8015c000,
              shape_record = 0x8015d000, shape_test = 0x8015d100, others_at = 0x8015e000;
constexpr s32 part_ids[6] = {20, 21, 22, 23, 24, 25};

inline u32 image(u32 offset) { return image_at + offset; }
inline u32 part_object(u32 k) { return parts_at + part_stride * k; }
// The address depends on the argument, so a stored track word shows which message filled it:
// argument 5 gives 0x80150140, argument 6 gives 0x80150180.
inline u32 track_answer(u32 argument) { return tracks_at + 0x40 * argument; }
inline u32 group_at(u32 n) { return groups_at + 0x100 * n; }
inline u32 light_at(u32 n) { return lights_at + 0x40 * n; }
inline u32 mesh_at(u32 n) { return meshes_at + mesh_stride * n; }
// The words of a group's records: its parameter block (+48) and its state (+44).
inline u32 group_params(u32 n) { return group_at(n) + 0x70; }
// Both blocks stay inside the group's own 0x100 bytes, so writes through one group's parameters or
// state do not reach the next group.
inline u32 group_state(u32 n) { return group_at(n) + 0xc0; }

// The seed after n steps of the game's generator.
inline u32 seed_after(u32 seed, u32 n) {
    // The u32 arithmetic wraps modulo 2^32, and n = 0 gives the seed back unchanged. Tests compare
    // seeds through this to count how many random draws a routine took.
    for (u32 i = 0; i < n; ++i) seed = seed * 0x41c64e6du + 12345u;
    return seed;
}
// Bits 16 to 30 of the seed, so a draw lies in 0 to 32767.
inline u32 draw_of(u32 seed) { return (seed >> 16) & 0x7fff; }

struct gun_machine_rig : game_machine {
    call_recorder rec;
    // Next free index in each pool. The indices never go down, so the n-th thing made is at
    // group_at(n), light_at(n) or mesh_at(n) even after others are released.
    u32 groups_made = 0, lights_made = 0, meshes_made = 0;
    bool groups_fail = false, lights_fail = false, meshes_fail = false, meshes_unplaced = false;
    bool part_live[6] = {true, true, true, true, true, true};
    // Handles count up from 100, which keeps them apart from -1, the value for no sound, and from
    // the small handles that tests put in by hand.
    s32 next_sound = 100;
    u32 track_move_answer = 0;

    gun_machine_rig() {
        // The image is loaded first because the part ids and the gauge scale are written into it
        // further down.
        synthetic_overlay_load("tovak4e", &overlay_base_tovak4e, image_at, image_size);
        main_view.set(ctx, view_at);
        current_object.set(ctx, machine_at);
        player_object.set(ctx, player_at);
        game_random_seed.set(ctx, 1234);
        // The head's next link points to the head itself, which makes a circular list with no
        // members.
        object_list(ctx).set_next(object_list.address);

        const game_object o = machine();
        o.set_class_desc(class_at);
        o.set_entity(entity_at);
        o.set_actor(actor_at);
        o.set_motion(motion_at);
        o.set_model_instance(model_at);
        o.set_extension(extension_at);
        o.set_private_block(block_at);
        o.set_flags_e(0);
        // Elements 0, 4 and 8 are the diagonal and 4096 is 1.0 in the matrix's fixed point, so
        // this is the identity rotation.
        for (u32 i = 0; i < 9; ++i) o.set_rotation(i, i % 4 == 0 ? 4096 : 0);
        o.set_position_x(0), o.set_position_y(0), o.set_position_z(0);
        motion_record(ctx, motion_at).set_commands(0);
        motion_record(ctx, motion_at).set_yaw(0);
        actor_record(ctx, actor_at).set_mover_state(0);
        actor_record(ctx, actor_at).set_track_flags(0x1234);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(vertices_at);
        for (u32 n = 0; n < 6; ++n) {
            const gte_matrix m = bone(n).world();
            m.set_rotation_identity();
            // The origins differ for each bone and axis, so a mixed-up bone or axis shows in the
            // result: bone 3 lies at (3000, 3100, 3200).
            for (u32 k = 0; k < 3; ++k) m.set_t(k, (s32)(1000 * n + 100 * k));
        }
        const game_object p = player();
        p.set_position_x(0), p.set_position_y(0), p.set_position_z(5000);
        for (u32 i = 0; i < 9; ++i) p.set_rotation(i, i % 4 == 0 ? 4096 : 0);

        // The class record sits 0x100 into the part's 0x200-byte slot. Its health equals the
        // object's own 400, so the parts start at full health.
        for (u32 k = 0; k < 6; ++k) {
            guest_write32(ctx, image(gun_machine_in_tovak4e.part_ids) + 4 * k, (u32)part_ids[k]);
            const game_object v(ctx, part_object(k));
            v.set_class_desc(part_object(k) + 0x100);
            class_descriptor(ctx, part_object(k) + 0x100).set_health(400);
            v.set_health(400);
        }
        // The set-up copies this halfword into the gauges as their weight; the negative value also
        // shows that its sign is kept.
        guest_write16(ctx, image(gun_machine_in_tovak4e.gauge_scale) + 32, (u16)-300);

        rec.watch(object_send_message::address, 0, [](guest_context& c) {
            // Object 32 answers message 1 with an address; other receivers and messages get 0.
            c.v0() = (s32)c.a0() == 32 && c.a1() == 1 ? track_answer(c.a2()) : 0;
        });
        // A failed lookup still returns a non-zero address, so a caller has to go by the found
        // word written through a2. That word is skipped when a2 is 0.
        rec.watch(object_lookup::address, 0, [this](guest_context& c) {
            u32 found = 0;
            for (u32 k = 0; k < 6; ++k)
                if ((s32)c.a0() == part_ids[k] && part_live[k]) found = part_object(k);
            if (c.a2() != 0) guest_write32(c, c.a2(), found != 0 ? 1 : 0);
            c.v0() = found != 0 ? found : 0x80170000;  // an entity record (kind 0) otherwise
        });
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) {
            if (groups_fail) return;
            const particle_group g(c, group_at(groups_made));
            // The group starts with flag bits already set, so a test can tell a caller that adds a
            // bit, giving 0x200005, from one that overwrites the word.
            g.set_flags(0x5);
            g.set_params(group_params(groups_made));
            g.set_state(group_state(groups_made));
            c.v0() = g.at;
            ++groups_made;
        });
        rec.watch(light_point_create::address, 0, [this](guest_context& c) {
            if (lights_fail) return;
            const point_light l(c, light_at(lights_made++));
            l.node().set_flags(0x1);
            c.v0() = l.at;
        });
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            if (meshes_fail) return;
            const u32 at = mesh_at(meshes_made++);
            const mesh_instance m(c, at);
            m.set_flags(0x100);
            m.set_local_matrix(at + 0x60);
            // An unplaced mesh is made and returned as usual, but its placement word is 0, so
            // there is no transform to hang a light on.
            m.set_placement(meshes_unplaced ? 0 : at + 0xa0);
            gte_matrix(c, at + 0x60).set_identity();
            gte_matrix(c, at + 0xa0).set_identity();
            c.v0() = at;
        });
        rec.watch(sound_play::address, 0, [this](guest_context& c) { c.v0() = (u32)next_sound++; });
        // a0 is the address of the word that holds the node, not the node itself, and that word is
        // cleared.
        rec.watch(draw_node_free::address, 0, [](guest_context& c) { guest_write32(c, c.a0(), 0); });
        // Scales to length 4096, so (0, 0, 10000) becomes (0, 0, 4096). A zero vector gives zero
        // instead of a division by 0, and the results are gathered before writing, so input and
        // output may be the same vector.
        rec.watch(vector_normalize_scaled::address, 0, [](guest_context& c) {
            const long_vector in(c, c.a0()), out(c, c.a1());
            const double len = std::sqrt((double)in.x() * in.x() + (double)in.y() * in.y() + (double)in.z() * in.z());
            s32 v[3];
            for (u32 i = 0; i < 3; ++i) v[i] = len == 0 ? 0 : (s32)std::lround(in.v(i) * 4096 / len);
            for (u32 i = 0; i < 3; ++i) out.set_v(i, v[i]);
        });
        rec.watch(angles_toward_point::address, 0, [this](guest_context& c) {
            // The answer ignores the points passed in; a test sets the angles it wants in
            // answer_pitch and answer_yaw.
            const short_vector out(c, c.a2());
            out.set_x(answer_pitch), out.set_y(answer_yaw), out.set_z(0);
        });
        rec.watch(object_track_move::address, 0, [this](guest_context& c) { c.v0() = track_move_answer; });
        // These have no handler here: the tests see that they were called, with which arguments
        // and in what order.
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       particle_group_destroy::address, hud_element_open::address, hud_element_close::address,
                       sound_stop::address, object_post_hit::address, object_event_default::address,
                       actor_follow_path::address, explosion_spawn::address,
                       colour_ramp_build::address, screen_fade_start::address, object_extensions_enable::address,
                       object_extensions_disable::address, rotation_from_angles::address,
                       matrix_premultiply::address, rumble_start::address, camera_shake_start::address,
                       gun_machine_behaviour_tovak4e::address()});
        // The cross product runs as the executable does it, without the shift.
        stub_at<vector_cross_product_raw>([this](guest_context& c) {
            // This stub is not installed through the recorder's watch, so it adds its own entry to
            // keep the call visible in order() and to().
            rec.calls.push_back({vector_cross_product_raw::address, c.a0(), c.a1(), c.a2(), c.a3()});
            const long_vector a(c, c.a0()), b(c, c.a1()), out(c, c.a2());
            // The three components are worked out before the first write, so the output may
            // overlay an input. Products keep their full size: (100, 0, 0) x (0, 100, 0) gives (0,
            // 0, 10000).
            const s32 x = a.y() * b.z() - a.z() * b.y(), y = a.z() * b.x() - a.x() * b.z(),
                      z = a.x() * b.y() - a.y() * b.x();
            out.set_x(x), out.set_y(y), out.set_z(z);
        });
    }
    s16 answer_pitch = 0, answer_yaw = 0;

    game_object machine() { return game_object(ctx, machine_at); }
    game_object player() { return game_object(ctx, player_at); }
    gun_machine_block block() { return gun_machine_block(ctx, block_at); }
    bone_record bone(u32 n) { return bone_record(ctx, bones_at + bone_record::record_size * n); }
    // Vertices are 8 bytes apart. The highest one the tests fill, 2490, ends at 0x80146dd8, below
    // the player object at 0x80148000.
    short_vector vertex(u32 n) { return short_vector(ctx, vertices_at + 8 * n); }
    hud_gauge gauge(u32 element) { return hud_gauge(ctx, gauge_top + hud_gauge::record_size * element); }
    std::vector<u32> order() const { return rec.order(); }
    std::vector<recorded_call> to(u32 a) const { return rec.to(a); }
    // A created machine without the calls of its set-up.
    void created() {
        // Clearing drops the recorded calls but not the pool counters or the block's contents. A
        // later creation therefore takes the next slot, such as group_at(6), after the six groups
        // of the set-up.
        call<gun_machine_setup_tovak4e>(ctx);
        rec.calls.clear();
    }
};

}  // namespace gun_machine_test
