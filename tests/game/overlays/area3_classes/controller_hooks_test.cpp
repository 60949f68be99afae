// The character-controller hooks (tovak3e, 3g, 5a) and level 3e's panel
// actor on synthetic images: what they hand the main executable's controller
// entries and in which order.
#include <gtest/gtest.h>

#include "game/library/maths.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area3_classes/controller_hooks_decl.h"
#include "game/overlays/level_3b_3g/panel_actor.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/skeleton_record.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

// The private block begins 196 bytes into the object, and the other records sit at separate
// addresses so that a write through the wrong pointer does not land in a neighbour's fields.
constexpr u32 object_at = 0x80160000, block_at = object_at + 196, body_at = 0x80160400, motion_at = 0x80160600,
              instance_at = 0x80160800, skeleton_at = 0x80160900, vertices_at = 0x80161000;
// The primitives follow the body record at +76 and are 124 bytes apart, so the tests reach the
// second and third at prim0 + 124 and prim0 + 248.
constexpr u32 prim0 = body_at + 76;

// A row bundles one overlay's load data with its three hooks, so a single test body can run
// against each copy. Plain function pointers are enough, as the lambdas that fill them capture
// nothing.
struct hooks_image {
    const char* name;
    u32* base;
    u32 size;
    void (*setup)(guest_context&);
    void (*update)(guest_context&);
    void (*release)(guest_context&);
};
// The overlay's name is pasted into the symbols for its base, its image and its hooks, so an
// overlay added to the list must declare all of these. The trailing comma makes each expansion one
// element of the array below.
#define QEL_HOOKS_TEST_IMAGE(ov, first)                                                          \
    hooks_image{#ov, &overlay_base_##ov, ov##_image.size,                                        \
                [](guest_context& c) { call<controller_hooks_setup_##ov>(c); },                  \
                [](guest_context& c) { call<controller_hooks_update_##ov>(c); },                 \
                [](guest_context& c) { call<controller_hooks_release_##ov>(c); }},
// The order of the list matters: a hooks_machine built without an argument takes the first entry,
// and the tests that call tovak3e's functions directly on such a machine need that entry to be
// tovak3e.
const hooks_image images[] = {QEL_CONTROLLER_HOOKS_IMAGES(QEL_HOOKS_TEST_IMAGE)};
#undef QEL_HOOKS_TEST_IMAGE

// The constructor loads an image, makes the synthetic object current and links its records, then
// records calls to the controller entries and the sound functions. The hooks take no arguments and
// find their object through current_object, so this has to be done before a hook runs.
struct hooks_machine : level_image_machine {
    explicit hooks_machine(const hooks_image& i = images[0]) : level_image_machine(i.name, i.base, i.size) {
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_private_block(block_at);
        o.set_collision_body(body_at);
        o.set_motion(motion_at);
        o.set_model_instance(instance_at);
        collision_body(ctx, body_at).set_prims(prim0);
        // Three primitives are present although the hooks mark two, which leaves the third to show
        // that the marking stops there.
        collision_body(ctx, body_at).set_prim_count(3);
        rec.watch_all({variant_point_open::address, variant_point_poll::address, variant_point_close::address,
                       sound_stop::address});
        // Each sound start answers 77, the handle the update test later finds in the block. The
        // fifth argument is read at sp + 16, past the 16 bytes set aside for the four register
        // arguments. The lambda keeps a pointer to this machine, so the machine must not be copied
        // or moved.
        rec.watch(sound_play::address, 77, [this](guest_context& c) { sound_fifth.push_back(guest_read32(c, c.sp() + 16)); });
    }
    std::vector<u32> sound_fifth;    // the fifth argument (pitch) of each sound start
    std::vector<u32> profile_fifth;  // the fifth argument of each profile call
    // Recording the profile call is a separate step, which a test takes before its first update.
    // Without it the call would be absent from the recorded order that those tests compare.
    void watch_profile() {
        rec.watch(variant_profile_apply::address, 0, [this](guest_context& c) {
            profile_fifth.push_back(guest_read32(c, c.sp() + 16));
        });
    }
    // The sound handle is the first word of the private block, read as signed so that -1 can stand
    // for no sound.
    s32 sound() { return (s32)guest_read32(ctx, block_at); }
};

}  // namespace

TEST(controller_hooks, setup_marks_the_body_and_hands_the_controller_its_registers) {
    for (const hooks_image& i : images) {
        SCOPED_TRACE(i.name);
        hooks_machine m(i);
        // The starting bits show that the set-up adds to the field: 0x104 with the low two bits
        // set gives 0x107.
        motion_record(m.ctx, motion_at).set_hold_bits(0x104);
        collision_prim(m.ctx, prim0 + 248).set_surface_flags(5);
        u32 seen[6] = {};
        // The stub reads the registers at the moment of the call, including v0 and v1, which do
        // not carry arguments under the usual calling convention. The test pins what the set-up
        // leaves in them as well.
        stub_at(variant_point_open::address, [&seen](guest_context& c) {
            seen[0] = c.a0(), seen[1] = c.a1(), seen[2] = c.a2(), seen[3] = c.a3(), seen[4] = c.v0(),
            seen[5] = c.r[reg_v1];
        });
        i.setup(m.ctx);
        EXPECT_EQ(collision_prim(m.ctx, prim0).surface_flags(), 0x4000c000u);
        EXPECT_EQ(collision_prim(m.ctx, prim0 + 124).surface_flags(), 0x4000c000u);
        EXPECT_EQ(collision_prim(m.ctx, prim0 + 248).surface_flags(), 5u);
        EXPECT_EQ(motion_record(m.ctx, motion_at).hold_bits(), 0x107);
        EXPECT_EQ(m.sound(), -1);
        // The controller's own state starts at block + 4, behind the sound word. v0 must still
        // hold the new hold bits and v1 the -1 just stored as the sound handle, so reordering the
        // writes in the set-up can fail here even when memory ends up the same.
        const u32 want[6] = {block_at + 4, 0x4000c000, object_at, motion_at, 0x107, 0xffffffff};
        for (u32 r = 0; r < 6; ++r) EXPECT_EQ(seen[r], want[r]) << r;
    }
}

TEST(controller_hooks, update_calls_the_profile_then_restarts_an_ended_sound_then_polls) {
    for (const hooks_image& i : images) {
        SCOPED_TRACE(i.name);
        hooks_machine m(i);
        m.watch_profile();
        // With -1 in the sound word, the first update is the one that has to start the sound.
        guest_write32(m.ctx, block_at, 0xffffffff);
        i.update(m.ctx);
        EXPECT_EQ(m.sound(), 77);
        i.update(m.ctx);  // still playing: no new sound
        guest_write32(m.ctx, block_at, 0xffffffff);  // the sound system ends it
        i.update(m.ctx);
        // A frame that starts the sound makes three calls and a frame with the sound playing makes
        // two. The three updates therefore give 3 + 2 + 3 calls, compared as one list so that the
        // order inside a frame counts too.
        const std::vector<u32> frame = {variant_profile_apply::address, sound_play::address, variant_point_poll::address};
        const std::vector<u32> playing = {variant_profile_apply::address, variant_point_poll::address};
        std::vector<u32> want = frame;
        want.insert(want.end(), playing.begin(), playing.end());
        want.insert(want.end(), frame.begin(), frame.end());
        EXPECT_EQ(m.rec.order(), want);
        const recorded_call profile = m.rec.to(variant_profile_apply::address)[0];
        EXPECT_EQ(profile, (recorded_call{variant_profile_apply::address, 30, 31, 32, 33}));
        EXPECT_EQ(m.profile_fifth, (std::vector<u32>{0, 0, 0}));
        const recorded_call sound = m.rec.to(sound_play::address)[0];
        // The last argument is the address of the sound word itself, the same word the test resets
        // to -1 to imitate a sound that has ended.
        EXPECT_EQ(sound, (recorded_call{sound_play::address, 40, 0, object_at + 40, block_at}));
        EXPECT_EQ(m.sound_fifth, (std::vector<u32>{0, 0}));  // the definition's own pitch
        // Polling must use the same address, block + 4, that the set-up passed to
        // variant_point_open.
        EXPECT_EQ(m.rec.to(variant_point_poll::address)[0].a0, block_at + 4);
    }
}

TEST(controller_hooks, release_stops_a_playing_sound_then_closes) {
    // -1 covers a release with nothing playing, where the stop call must be left out, and 12
    // covers a live handle.
    for (s32 sound : {-1, 12}) {
        hooks_machine m;
        guest_write32(m.ctx, block_at, (u32)sound);
        call<controller_hooks_release_tovak3e>(m.ctx);
        std::vector<u32> want = {variant_point_close::address};
        // The stop goes in front of the close because the sound has to be stopped before the
        // controller is closed.
        if (sound != -1) want.insert(want.begin(), sound_stop::address);
        EXPECT_EQ(m.rec.order(), want);
        if (sound != -1) {
            EXPECT_EQ(with_args(m.rec.calls, {{sound_stop::address, 2}})[0], (recorded_call{sound_stop::address, 12, 1, 0, 0}));
        }
        EXPECT_EQ(m.rec.to(variant_point_close::address)[0].a0, block_at + 4);
        // The field ends as -1 in both cases, so the old handle cannot be stopped a second time.
        EXPECT_EQ(m.sound(), -1);
    }
}

TEST(panel_actor, create_captures_four_panels_with_their_normals_then_opens_the_controller) {
    hooks_machine m;
    // The normals below come from the real normalising routine, so its tables are filled in before
    // the actor is created.
    seed_maths_tables(m.ctx);
    model_instance(m.ctx, instance_at).set_skeleton(skeleton_at);
    skeleton_record(m.ctx, skeleton_at).set_model_header(vertices_at);
    // Vertex n: (n, 2n, -n) except the face of panel 0 and panel 3's corners.
    for (u32 n = 219; n <= 234; ++n) {
        // Vertices are 8 bytes each, counted from the address stored as the skeleton's model
        // header, and 219 to 234 covers each index the four panels use. The spare halfword is
        // filled with 0x5555 so that copying whole 8-byte vertices would be noticed.
        const short_vector v(m.ctx, vertices_at + 8 * n);
        v.set_x((s16)n), v.set_y((s16)(2 * n)), v.set_z((s16)-n), v.set_spare(0x5555);
    }
    const s16 face[3][3] = {{0, 0, 0}, {16, 0, 0}, {16, 0, 16}};  // A, B, C of panel 0
    for (u32 c = 0; c < 3; ++c) {
        // The corners run downwards from 225, so A, B and C are vertices 225, 224 and 223,
        // matching the first row of the corner table below.
        const short_vector v(m.ctx, vertices_at + 8 * (225 - c));
        v.set_x(face[c][0]), v.set_y(face[c][1]), v.set_z(face[c][2]);
    }
    const s16 slanted[3][3] = {{0, 100, 0}, {0, 0, 0}, {100, 0, 0}};  // 229, 228, 227
    for (u32 c = 0; c < 3; ++c) {
        const short_vector v(m.ctx, vertices_at + 8 * (229 - c));
        v.set_x(slanted[c][0]), v.set_y(slanted[c][1]), v.set_z(slanted[c][2]);
    }
    // A panel takes 48 bytes: four corners of 8, a normal of three words at +32, and a last word
    // at +44. That last word is filled with a different value for each panel to show that the
    // creation leaves it alone.
    for (u32 k = 0; k < 4; ++k) guest_write32(m.ctx, block_at + 48 * k + 44, 0xabcd0000 + k);
    call<panel_actor_create>(m.ctx);
    EXPECT_EQ(collision_prim(m.ctx, prim0).surface_flags(), 0x4000c000u);
    EXPECT_EQ(collision_prim(m.ctx, prim0 + 124).surface_flags(), 0x4000c000u);
    EXPECT_EQ(motion_record(m.ctx, motion_at).hold_bits(), 3);
    // The last panel is a triangle and repeats vertex 227 as its fourth corner. The normal is
    // built from the first three corners, so the repeat does not affect it.
    const u32 corners[4][4] = {{225, 224, 223, 226}, {233, 232, 231, 234}, {221, 220, 219, 222}, {229, 228, 227, 227}};
    for (u32 k = 0; k < 4; ++k)
        for (u32 c = 0; c < 4; ++c) {
            const short_vector got(m.ctx, block_at + 48 * k + 8 * c), from(m.ctx, vertices_at + 8 * corners[k][c]);
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(got.v(i), from.v(i)) << k << " " << c << " " << i;
            EXPECT_EQ(got.spare(), 0) << "byte +6 is not written";
        }
    // U = A - B = (-16, 0, 0), V = C - B = (0, 0, 16): U x V = (0, 256, 0) -> (0, 4096, 0).
    const s32 panel_0[3] = {(s32)guest_read32(m.ctx, block_at + 32), (s32)guest_read32(m.ctx, block_at + 36),
                            (s32)guest_read32(m.ctx, block_at + 40)};
    EXPECT_EQ(panel_0[0], 0);
    EXPECT_EQ(panel_0[1], 4096);
    EXPECT_EQ(panel_0[2], 0);
    // Panel 3: U = (0, 100, 0), V = (100, 0, 0): U x V = (0, 0, -10000), along -z.
    const long_vector unit(m.ctx, 0x80170000);
    // The expected normal is computed by the same routine, in place, because its rounding may miss
    // -4096 slightly. The bound of -4000 keeps the comparison from passing on a zero vector.
    unit.set_x(0), unit.set_y(0), unit.set_z(-10000);
    call<vector_normalize>(m.ctx, unit, unit);
    ASSERT_LT(unit.z(), -4000);
    EXPECT_EQ((s32)guest_read32(m.ctx, block_at + 144 + 32), 0);
    EXPECT_EQ((s32)guest_read32(m.ctx, block_at + 144 + 36), 0);
    EXPECT_EQ((s32)guest_read32(m.ctx, block_at + 144 + 40), unit.z());
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(guest_read32(m.ctx, block_at + 48 * k + 44), 0xabcd0000 + k);
    EXPECT_EQ(m.rec.to(variant_point_open::address).size(), 1u);
    // The controller's state follows the four panels, at 4 * 48 = 192, and this is the address
    // that update and release must use as well.
    EXPECT_EQ(m.rec.to(variant_point_open::address)[0].a0, block_at + 192);
}

// The order inside a frame is the reverse of the controller hooks above: here the poll comes first
// and the profile second.
TEST(panel_actor, update_polls_before_the_profile_and_release_closes) {
    hooks_machine m;
    m.watch_profile();
    call<panel_actor_update>(m.ctx);
    call<panel_actor_update>(m.ctx);
    call<panel_actor_release>(m.ctx);
    const recorded_call poll{variant_point_poll::address, block_at + 192, 0, 0, 0},
        profile{variant_profile_apply::address, 34, 35, 36, 37},
        close{variant_point_close::address, block_at + 192, 0, 0, 0};
    // Poll and close are compared by their one argument. The profile call is not in that list, so
    // its four values 34 to 37 are all checked.
    EXPECT_EQ(with_args(m.rec.calls, {{variant_point_poll::address, 1}, {variant_point_close::address, 1}}),
              (std::vector<recorded_call>{poll, profile, poll, profile, close}));
    EXPECT_EQ(m.profile_fifth, (std::vector<u32>{0, 0}));
}
