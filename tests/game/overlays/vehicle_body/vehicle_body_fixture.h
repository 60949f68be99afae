// A vehicle in a synthetic tovak1 or tovak3a image: its object, model,
// collision body and mesh instances, the set-up's tables, and stand-ins for
// every service the vehicle body calls.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/vehicle_body/vehicle_body_decl.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace vehicle_body_test {

// The two images end at 0x8012e000 and 0x80141000, below the first record at 0x80170000, so both
// can be loaded at once and neither overlaps the object or its records.
constexpr u32 image_1 = 0x80100000, image_1_size = 0x2e000;   // tovak1, other than its real size
constexpr u32 image_3a = 0x80130000, image_3a_size = 0x11000;  // tovak3a
// Hand-placed guest addresses that must not overlap. points_at needs the widest gap: the tests
// place points up to offset 0x210c from it, which still ends below archive_at.
constexpr u32 object_at = 0x80170000, private_at = 0x801700c4, actor_at = 0x80170400, model_at = 0x80170580,
              skeleton_at = 0x80170600, motion_at = 0x80170700, body_at = 0x80170900, bones_at = 0x80171000,
              points_at = 0x80174000, archive_at = 0x80178000, part_data = 0x80178100, view_at = 0x80179000,
              listener_at = 0x80179200;
// A mesh's three parts share one stride, so mesh(5) is at 0x80180500 with its matrix at 0x80180560
// and its anim block at 0x80180580.
constexpr u32 meshes_at = 0x80180000, mesh_stride = 0x100;  // instance, its own matrix at +0x60, anim block at +0x80
constexpr u32 command_word = 152;                           // actor_record
constexpr u32 seed = 0x2468ace;

// The set-up's tables as the test lays them out.
constexpr s16 jet_p[4] = {0x100, 0x140, 0x180, 0x1c0}, jet_a[4] = {0x108, 0x148, 0x188, 0x1c8},
              jet_b[4] = {0x110, 0x150, 0x190, 0x1d0};
// Beacon i pairs the point offset and the bone of the same index, and is mesh 5 + i: beacon 0 uses
// point 0x200 on bone 2.
constexpr s16 beacon_point[3] = {0x200, 0x208, 0x210}, beacon_bone[3] = {2, 3, 4};

// Replays the game's random numbers for the tests. It advances s in place and returns 15 bits, so
// a test must draw as often and in the same order as the routine it checks, and can then compare s
// with game_random_seed.
inline u32 draw(u32& s) {
    s = s * 0x41c64e6du + 12345u;
    return (s >> 16) & 0x7fff;
}
inline u32 mesh(u32 n) { return meshes_at + mesh_stride * n; }
inline u32 bone_at(u32 n) { return bones_at + bone_record::record_size * n; }

// What differs between the images, gathered so that one test body can loop over both. Each entry
// takes only the guest context, since the routines find the vehicle through current_object.
struct vehicle_image {
    const char* name;
    const vehicle_body_layout* layout;
    void (*setup)(guest_context&);
    void (*drive)(guest_context&);
    void (*release)(guest_context&);
    void (*pose)(guest_context&);
};
// The set-up routine is passed by name because tovak3a's is not named after its image; the other
// three are pasted together from ov. The lambdas capture nothing, which lets them convert to plain
// function pointers.
#define QEL_VEHICLE_IMAGE(ov, setup_row)                                                         \
    vehicle_image {                                                                              \
        #ov, &vehicle_body_in_##ov, [](guest_context& c) { call<setup_row>(c); },               \
            [](guest_context& c) { call<vehicle_body_drive_##ov>(c); },                          \
            [](guest_context& c) { call<vehicle_body_release_##ov>(c); },                        \
            [](guest_context& c) { call<vehicle_body_bone_pose_##ov>(c); }                       \
    }
// vehicle_machine keeps a reference to its image, so these need static lifetime.
inline const vehicle_image tovak1_vehicle = QEL_VEHICLE_IMAGE(tovak1, vehicle_body_setup_tovak1);
inline const vehicle_image tovak3a_vehicle = QEL_VEHICLE_IMAGE(tovak3a, vehicle_body_setup_alt);
#undef QEL_VEHICLE_IMAGE

// Construct it, lay out any points the set-up should read, run the set-up, then inspect guest
// memory and the recorded calls. The hooks capture this, so a machine must stay where it was
// constructed.
struct vehicle_machine : game_machine {
    call_recorder rec;
    const vehicle_image& image;
    // Index of the next mesh to hand out. Set it back to 0 before a second set-up: the constructor
    // prepares only meshes 0 to 7, and a ninth would have no matrix or anim block.
    u32 made = 0;
    std::vector<std::array<s32, 6>> look_at;  // target and up handed to matrix_look_at
    std::vector<std::array<u32, 2>> ring_plane;  // plane and start angle of each ring
    std::vector<std::array<u32, 5>> played;      // sound_play: a0-a3 and the fifth argument
    s32 voice = 7;                               // what sound_play answers

    explicit vehicle_machine(const vehicle_image& i = tovak1_vehicle) : image(i) {
        // Both images are loaded whichever one is tested, but only the tested one gets its tables.
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, image_1_size);
        synthetic_overlay_load("tovak3a", &overlay_base_tovak3a, image_3a, image_3a_size);
        main_view.set(ctx, view_at);
        current_object.set(ctx, object_at);
        game_random_seed.set(ctx, seed);
        sound_listener_position.set(ctx, listener_at);
        const game_object o(ctx, object_at);
        o.set_private_block(private_at);
        o.set_actor(actor_at);
        o.set_model_instance(model_at);
        o.set_motion(motion_at);
        o.set_collision_body(body_at);
        // Elements 0, 4 and 8 are the diagonal, and 4096 stands for 1.0, so the object starts
        // unrotated at the origin.
        for (u32 k = 0; k < 9; ++k) o.set_rotation(k, k % 4 == 0 ? 4096 : 0);
        for (u32 k = 0; k < 3; ++k) o.set_position(k, 0);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(points_at);
        collision_body(ctx, body_at).set_prims(body_at + collision_body::record_size);
        collision_body(ctx, body_at).set_summary(0);
        for (u32 n = 0; n < 8; ++n) {
            // The set-up writes through the matrix and anim pointers of the meshes it receives, so
            // both must point at real storage beforehand.
            const mesh_instance m(ctx, mesh(n));
            m.set_flags(0);
            m.set_local_matrix(mesh(n) + 0x60);
            m.set_extra_area(mesh(n) + 0x80);
            gte_matrix(ctx, mesh(n) + 0x60).set_identity();
        }
        for (u32 k = 0; k < 3; ++k) long_vector(ctx, listener_at).set_v(k, 0);
        // Angle 0 only: cosine 4096 in the high half, sine 0 in the low half.
        sine_cosine_table.set(ctx, 0, 4096u << 16);
        // arc-cosine table: entry c + 4096 is acos(c / 4096) in 12-bit angles.
        for (s32 c = -4096; c <= 4096; ++c)
            arccos_table.set(ctx, (u32)(c + 4096), (s16)std::lround(std::acos(c / 4096.0) * 2048.0 / M_PI));
        // Writes into the tested image, so it follows the loads above.
        lay_out_tables();

        guest_write32(ctx, archive_at + 12, part_data);
        rec.watch(archive_entry_address::address, archive_at);
        rec.watch(model_resource_apply::address);
        // Meshes are handed out in call order, which is what makes the jets 0 to 4 and the beacons
        // 5 to 7.
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) { c.v0() = mesh(made++); });
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address, sound_pitch_set::address,
                       sound_stop::address, rotation_about_z::address});
        // The fifth argument lies on the guest stack at sp + 16, above the 16 bytes kept for a0 to
        // a3.
        rec.watch(sound_play::address, 0, [this](guest_context& c) {
            played.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16)});
            c.v0() = (u32)voice;
        });
        // Writes recognisable points instead of a ring: x is the radius plus the point's index, so
        // radius 3968 gives 3970 for point 2. z is left 0, so any other height found later was
        // written by the set-up.
        rec.watch(ring_points_make::address, 0, [this](guest_context& c) {
            ring_plane.push_back({guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20)});
            for (u32 p = 0; p < 5; ++p) {
                const short_vector v(c, c.a0() + 8 * p);
                v.set_x((s16)(c.a2() + p)), v.set_y((s16)p), v.set_z(0);
            }
        });
        // Each call yields its own matrix, 100 to 108 for the first and 200 to 208 for the second,
        // so a test can tell which call a jet's base came from. The vectors are copied at once
        // because their guest memory may be reused.
        rec.watch(matrix_look_at::address, 0, [this](guest_context& c) {
            const long_vector t(c, c.a1()), up(c, c.a2());
            look_at.push_back({t.x(), t.y(), t.z(), up.x(), up.y(), up.z()});
            const gte_matrix m(c, c.a0());
            for (u32 k = 0; k < 9; ++k) m.set_m(k, (s16)(100 * look_at.size() + k));
        });
        // Exact stand-ins for the table-driven maths a fresh machine lacks.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        // Scales to length 4096, so (3, 0, 4) becomes (2458, 0, 3277). A zero vector gives zero
        // instead of dividing by 0.
        stub_at<vector_normalize_scaled>([](guest_context& c) {
            const long_vector in(c, c.a0()), out(c, c.a1());
            const double x = in.x(), y = in.y(), z = in.z(), len = std::sqrt(x * x + y * y + z * z);
            for (u32 i = 0; i < 3; ++i) out.set_v(i, len == 0 ? 0 : (s32)std::lround(in.v(i) * 4096 / len));
        });
    }

    // The jet table is three rows of four s16, P at +0, A at +8 and B at +16, so point B of jet 2
    // is at +20.
    void lay_out_tables() {
        const vehicle_body_layout& l = *image.layout;
        const u32 base = l.image.address(0);
        for (u32 i = 0; i < 4; ++i) {
            guest_store<s16>(ctx, base + l.jet_point_table + 2 * i, jet_p[i]);
            guest_store<s16>(ctx, base + l.jet_point_table + 8 + 2 * i, jet_a[i]);
            guest_store<s16>(ctx, base + l.jet_point_table + 16 + 2 * i, jet_b[i]);
        }
        for (u32 i = 0; i < 3; ++i) {
            guest_store<s16>(ctx, base + l.beacon_point_table + 2 * i, beacon_point[i]);
            guest_store<s16>(ctx, base + l.beacon_bone_table + 2 * i, beacon_bone[i]);
        }
    }
    // These accessors return views on guest memory, so one taken before a call shows what the call
    // wrote.
    game_object object() { return game_object(ctx, object_at); }
    vehicle_body_block block() { return vehicle_body_block(ctx, private_at); }
    motion_record motion() { return motion_record(ctx, motion_at); }
    // Call it after the set-up, which clears this word.
    void set_command(u32 w) { guest_write32(ctx, actor_at + command_word, w); }
    u32 image_address(u32 offset) { return image.layout->image.address(offset); }
    // The offset counts from the skeleton's model header, as the entries of the point tables do.
    void set_point(u32 offset, s16 x, s16 y, s16 z) {
        const short_vector p(ctx, points_at + offset);
        p.set_x(x), p.set_y(y), p.set_z(z);
    }

    // A set-up vehicle: the jets and beacons are meshes 0 to 7, each jet's
    // base rotation the identity; the calls made so far are forgotten.
    void set_up() {
        image.setup(ctx);
        for (u32 i = 0; i < 5; ++i)
            for (u32 e = 0; e < 9; ++e) block().set_jet_base(i, e, e % 4 == 0 ? 4096 : 0);
        rec.calls.clear();
    }
};

}  // namespace vehicle_body_test
