// The blast object's update, detonation, effect frames, ring geometry and
// cleanup, run through their rows in synthetic images with recording
// stand-ins.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/declarations/overlays/blast_object/blast_object_decl.h"
#include "game/overlays/blast_object/blast_object_private.h"
#include "game/declarations/overlays/blast_object/blast_slot.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/particle_group.h"
#include "tests/game/low_ram_sentinel.h"
#include "tests/game/main/call_recorder.h"

namespace {

// The two images and the records after them must not overlap: the first ends at 0x8011a000 and the
// second at 0x80162000, both below object_at.
constexpr u32 image_3e = 0x80100000, image_3e_size = 0x1a000;
constexpr u32 image_ti = 0x80120000, image_ti_size = 0x42000;
constexpr u32 object_at = 0x80170000, player_at = 0x80171000, view_at = 0x80172000;
constexpr u32 model_at = 0x80173000, model_matrix_at = 0x80173100;
constexpr u32 groups_at = 0x80174000, rings_at = 0x80175000;  // three of each kind, 0x200 apart
constexpr u32 others_at = 0x80178000;                           // further blast objects, 0x400 apart
constexpr s32 handle = 0x55;

// Offsets of the overlay's data from the start of its image. Tests add image_3e to them, so the
// checks follow the layout table and not fixed addresses.
const blast_object_layout& L = blast_object_in_tovak3e;

u32 slot_address(u32 n) { return image_3e + L.slots + blast_slot::record_size * n; }

// Holds a0, a2, a3 and the fifth argument of a sound call. The second argument, a1, isn't kept, so
// no test checks it.
struct sound_call {
    u32 sound, position, owner;
    s32 fifth;
    bool operator==(const sound_call&) const = default;
};

// Sets up one blast object, its model, a player and three effect slots in guest memory, then
// replaces the engine calls with recorders. Tests place the player with player(), choose the next
// slot with counter(), and run update(), hit() or step() on the real code. Slots begin empty; the
// build at the first blast or ready_slot() gives them their parts.
struct blast : game_machine {
    call_recorder rec;
    std::vector<sound_call> sounds;
    std::vector<std::vector<u32>> stack_args;  // fifth and sixth of the geometry calls
    u32 groups_made = 0, rings_made = 0;
    bool no_groups = false;
    int no_rings = -1;  // 0: every ring mesh A is not made, 1: every ring mesh B

    blast() {
        synthetic_overlay_load("tovak3e", &overlay_base_tovak3e, image_3e, image_3e_size);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, image_ti_size);
        main_view.set(ctx, view_at);
        player_object.set(ctx, player_at);
        object(object_at);
        current_object.set(ctx, object_at);
        model().set_flags(0);
        gte_matrix(ctx, model_matrix_at).set_identity();
        model().set_local_matrix(model_matrix_at);
        for (u32 n = 0; n < 3; ++n) {
            const particle_group g(ctx, groups_at + 0x200 * n);
            g.set_local_matrix(g.at + 52);
            for (u32 k = 0; k < 2; ++k) {
                const mesh_instance m(ctx, rings_at + 0x400 * n + 0x200 * k);
                m.set_local_matrix(m.at + 0x100);
                gte_matrix(ctx, m.at + 0x100).set_identity();
            }
        }
        // The counter holds the slot taken last. At -1 no blast has happened yet: the next hit
        // builds the ring geometry and the effect sets and takes slot 0. Tests that supply their
        // own slots set it to another value.
        counter(-1);
        for (u32 n = 0; n < 3; ++n) slot(n).set_owner(0);  // free, as the level's data holds them
        rec.watch_all({level_script_entry::address, mesh_instance_attach::address, screen_fade_start::address,
                       camera_shake_start::address, rumble_start::address, object_post_hit::address,
                       rotation_about_y::address, matrix_premultiply::address, mesh_instance_release_chain::address,
                       bytes_clear::address});
        for (u32 a : {ring_points_make::address, mesh_faces_build::address, mesh_faces_build_centred::address})
            rec.watch(a, 0, [this](guest_context& c) {
                // These calls take more than four arguments. The recorder keeps the register ones,
                // so the two on the guest stack are saved here, in call order, to be matched
                // against the recorded calls.
                stack_args.push_back({guest_read32(c, c.sp() + 16), guest_read32(c, c.sp() + 20)});
            });
        rec.watch(sound_play::address, 0, [this](guest_context& c) {
            sounds.push_back({c.a0(), c.a2(), c.a3(), (s32)guest_read32(c, c.sp() + 16)});
            c.v0() = (u32)handle;
        });
        rec.watch(particle_group_create::address, 0,
                  [this](guest_context& c) { c.v0() = no_groups ? 0 : groups_at + 0x200 * groups_made++; });
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            // The object's own model shares this function with the rings but must not advance the
            // ring count, or the addresses given to later rings would shift.
            if (c.a0() == image_3e + L.model_asset) {
                c.v0() = model_at;
                return;
            }
            // Rings are made in the order A, B for each slot, so even counts are ring A and odd
            // ones ring B: count 3 is slot 1's ring B at rings_at + 0x600. The count goes up even
            // when 0 is returned, which keeps the remaining rings at their usual addresses.
            const u32 n = rings_made++;
            c.v0() = (int)(n % 2) == no_rings ? 0 : rings_at + 0x400 * (n / 2) + 0x200 * (n % 2);
        });
    }
    // A blast object at `at` at (0, 0, 0) with its private block.
    void object(u32 at) {
        const game_object o(ctx, at);
        o.set_private_block(at + 196);
        o.placement().set_identity();
        for (u32 i = 0; i < 3; ++i) o.set_position(i, 0);
        const blast_object_private p(ctx, at + 196);
        p.set_model(model_at);
        // -1 means that no warning sound is playing and slot 0 that no blast is running. A slot is
        // stored as an address, so 0 can't be mistaken for the first slot.
        p.set_warning_sound(-1);
        p.set_slot(0);
    }
    void player(s16 x, s16 z) {
        const game_object p(ctx, player_at);
        // The height is fixed at 7. It doesn't count in the ground distance, but it appears as the
        // upper half of impact_xy in the damage message.
        p.set_centre(0, x), p.set_centre(1, 7), p.set_centre(2, z);
    }
    void counter(s32 n) { guest_write32(ctx, image_3e + L.slot_counter, (u32)n); }
    s32 counter() { return (s32)guest_read32(ctx, image_3e + L.slot_counter); }
    blast_object_private priv(u32 at = object_at) { return blast_object_private(ctx, at + 196); }
    mesh_instance model() { return mesh_instance(ctx, model_at); }
    blast_slot slot(u32 n) { return blast_slot(ctx, slot_address(n)); }
    // A slot whose parts exist, owned by `owner`, at `frame`.
    blast_slot ready_slot(u32 n, u32 owner, s32 frame) {
        // Uses the addresses the build would hand out for this slot, so a test can start at a
        // chosen frame without running the build. The object's own slot word is not set here; a
        // test that needs the link both ways sets it too.
        const blast_slot s = slot(n);
        s.set_owner(owner);
        s.set_cloud(groups_at + 0x200 * n);
        s.set_ring_a(rings_at + 0x400 * n);
        s.set_ring_b(rings_at + 0x400 * n + 0x200);
        s.set_frame(frame);
        s.set_scale(0);
        return s;
    }
    void update() { call<blast_object_update_tovak3e>(ctx); }
    void hit() { call<blast_hit_tovak3e>(ctx); }
    void step(u32 n) { call<blast_effect_step_tovak3e>(ctx, slot(n)); }
};

// ---- Update ------------------------------------------------------------------------

struct update_row {
    const char* name;
    s16 px, pz;
    // The values before the update. armed is set inside 200 units and stepped inside 100,
    // countdown starts at 30 and runs down to -91, and delay counts the updates until the next
    // beep.
    s32 armed, stepped, countdown, delay;  // before
    s32 armed_after, stepped_after, countdown_after, delay_after;
    // The model's colour offset and fade after the update. Each row starts them at 33 and 1234, so
    // those numbers in the result mean that the update left the field alone.
    s16 band_after, fade_after;
    std::vector<std::tuple<u32, s32>> sounds;  // sound, fifth argument
    bool script_entry, blasted;
};

// Distances are compared squared and strictly: 165² + 113² = 39994 arms, while 200² = 40000 does
// not. The fade is countdown * 4096 / 30 cut to a whole number, so 29 gives 3959 and 11 gives
// 1501. The two pitches fit 7424 - 5 * countdown: 7429 at -1 and 7879 at -91. After -91 the count
// stands still and the object is spent.
TEST(blast_object_update, player_distance_drives_flags_countdown_colour_fade_and_beeps) {
    const std::vector<update_row> rows = {
        {"exactly 200 units does not arm", 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 33, 4096, {}, false, false},
        {"just inside 200 arms", 165, 113, 0, 0, 0, 5, 1, 0, 30, 0, 32, 1234, {}, false, false},
        {"beyond 200 to within 100 in one frame", 99, 14, 0, 0, 0, 0, 1, 1, 30, 0, 32, 0, {}, false, false},
        {"first arming beep", 165, 113, 1, 0, 30, 0, 1, 0, 29, 14, 33, 3959, {{244, 0}}, false, false},
        {"beep delay counts down", 165, 113, 1, 0, 30, 3, 1, 0, 29, 2, 33, 3959, {}, false, false},
        {"last fade step calls the script entry", 0, 150, 1, 0, 1, 0, 1, 0, 0, 0, 33, 0, {}, true, false},
        {"counting beep with pitch", 0, 150, 1, 0, 0, 0, 1, 0, -1, 11, 33, 1234, {{245, 7429}}, false, false},
        {"count runs out and blasts", 0, 150, 1, 0, -90, 0, 1, 0, -91, -1, 33, 1234, {{245, 7879}, {243, 0}},
         false, true},
        {"spent stays quiet", 0, 150, 1, 0, -91, 0, 1, 0, -91, 0, 33, 1234, {}, false, false},
        {"exactly 200 disarms", 200, 0, 1, 0, 12, 4, 0, 0, 12, 4, 0, 4096, {}, false, false},
        {"disarmed stays at its band", 0, 300, 0, 0, 12, 4, 0, 0, 12, 4, 33, 4096, {}, false, false},
        {"exactly 100 steps off and blasts", 100, 0, 1, 1, 12, 4, 1, 0, 11, 3, 32, 1501, {{243, 0}}, false, true},
        {"standing on it repeats the warning", 0, 50, 1, 1, -91, 0, 1, 1, -91, 0, 33, 1234, {{246, 0}}, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        blast b;
        // With the counter at 0 a blast takes slot 1, as the second hit does in the slot test, so
        // a row that blasts doesn't go through the first-blast build.
        b.counter(0);
        b.player(r.px, r.pz);
        const blast_object_private p = b.priv();
        p.set_armed(r.armed), p.set_stepped_on(r.stepped), p.set_countdown(r.countdown), p.set_beep_delay(r.delay);
        b.model().set_colour_offset(33);
        b.model().set_fade(1234);
        b.update();
        EXPECT_EQ(p.armed(), r.armed_after);
        EXPECT_EQ(p.stepped_on(), r.stepped_after);
        EXPECT_EQ(p.countdown(), r.countdown_after);
        EXPECT_EQ(p.beep_delay(), r.delay_after);
        EXPECT_EQ(b.model().colour_offset(), r.band_after);
        EXPECT_EQ(b.model().fade(), r.fade_after);
        std::vector<std::tuple<u32, s32>> heard;
        // The sounds are compared as an ordered list, so the row that runs out must play its last
        // beep before the blast.
        for (const auto& s : b.sounds) heard.push_back({s.sound, s.fifth});
        EXPECT_EQ(heard, r.sounds);
        EXPECT_EQ(b.rec.to(level_script_entry::address).size(), r.script_entry ? 1u : 0u);
        if (r.script_entry) { EXPECT_EQ(b.rec.to(level_script_entry::address)[0].a0, 0u); }
        // A detonation leaves the slot's address in the object, so a nonzero word is the sign that
        // this update blasted.
        EXPECT_EQ(p.slot() != 0, r.blasted);
    }
}

TEST(blast_object_update, warning_owner_word_and_a_running_blast_ignores_stepping_off) {
    blast b;
    b.player(0, 50);
    const blast_object_private p = b.priv();
    // -91 is the spent countdown, at which no beeps are played. Any sound heard in this test
    // therefore comes from the warning or from a blast.
    p.set_armed(1), p.set_stepped_on(1), p.set_countdown(-91);
    b.update();
    ASSERT_EQ(b.sounds.size(), 1u);
    // The fourth argument is the address of the object's warning sound word, the same word that
    // receives the handle. While it holds something other than -1, the next update doesn't start
    // the sound again.
    EXPECT_EQ(b.sounds[0], (sound_call{246, 0, p.warning_sound_address(), 0}));
    EXPECT_EQ(p.warning_sound(), handle);
    b.update();  // still playing: not restarted
    EXPECT_EQ(b.sounds.size(), 1u);

    // Leaving the circle while this object's blast still runs: no new blast.
    b.ready_slot(1, object_at, 4);
    // Links the object to the slot as well, since the slot's owner alone doesn't tell the object
    // that its blast is running. At 150 units the player is off the object but still inside the
    // arming distance.
    p.set_slot(slot_address(1));
    b.player(0, 150);
    b.sounds.clear();
    b.update();
    EXPECT_EQ(p.stepped_on(), 0);
    EXPECT_TRUE(b.sounds.empty());
    EXPECT_EQ(b.slot(1).frame(), 5);  // the running blast was stepped
}

// The ground distance is the game's 32-bit sum: an object 65536 units off
// along x squares to 0 there, so a player 50 units off along z stands on it.
TEST(blast_object_update, the_distance_sum_wraps_at_32_bits) {
    blast b;
    game_object(b.ctx, object_at).set_position_x(65536);
    b.player(0, 50);
    b.update();
    EXPECT_EQ(b.priv().stepped_on(), 1);
    EXPECT_EQ(b.priv().armed(), 1);
    EXPECT_EQ(b.priv().countdown(), 30);
}

// A blast object whose model could not be made still arms, counts and
// blasts; nothing is written through the missing model.
TEST(blast_object_update, without_a_model_it_runs_unseen) {
    blast b;
    stub_at(mesh_instance_from_asset::address, [](guest_context& c) { c.v0() = 0; });
    call<blast_object_create_tovak3e>(b.ctx);
    EXPECT_EQ(b.priv().model(), 0u);
    EXPECT_TRUE(b.rec.to(mesh_instance_attach::address).empty());
    // The first update at 150 units arms the object and sets the countdown to 30, the second
    // counts to 29, and the later move to 300 disarms it. This covers the paths that would
    // otherwise change the model's colour and fade.
    b.player(0, 150);
    b.update();
    b.update();
    EXPECT_EQ(b.priv().armed(), 1);
    EXPECT_EQ(b.priv().countdown(), 29);
    b.player(0, 300);
    b.update();
    EXPECT_EQ(b.priv().armed(), 0);
    // A write through a null model pointer would land at a small offset from address 0, which is
    // the start of RAM. The first 256 bytes must therefore still be zero.
    for (u32 a = 0x80000000; a < 0x80000100; a += 4) EXPECT_EQ(guest_read32(b.ctx, a), 0u) << a;
}

// ---- Detonation and effect ---------------------------------------------------------

TEST(blast_hit, slots_are_taken_in_turn_and_the_oldest_is_taken_over) {
    blast b;
    b.player(5000, 5000);
    const u32 objects[4] = {object_at, others_at, others_at + 0x400, others_at + 0x800};
    for (u32 k = 1; k < 4; ++k) b.object(objects[k]);
    // Each hit takes the slot after the counter and wraps at three: from -1 to 0, 1, 2 and then 0
    // again. The fourth object gets slot 0 although the first one's blast still holds it.
    const s32 expect_slot[4] = {0, 1, 2, 0};
    for (u32 k = 0; k < 4; ++k) {
        current_object.set(b.ctx, objects[k]);
        b.hit();
        EXPECT_EQ(b.counter(), expect_slot[k]);
        EXPECT_EQ(b.priv(objects[k]).slot(), slot_address(expect_slot[k]));
        EXPECT_EQ(b.slot(expect_slot[k]).owner(), objects[k]);
        EXPECT_EQ(b.slot(expect_slot[k]).frame(), -1);
    }
    // The owner link runs both ways, so taking a slot over must also clear the previous object's
    // slot word. Otherwise two objects would step and release the same slot.
    EXPECT_EQ(b.priv(objects[0]).slot(), 0u);  // taken over by the fourth
    EXPECT_EQ(b.rec.to(bytes_clear::address).size(), 1u);  // built once, at the first blast
    // A second detonation of an object whose blast runs does nothing.
    b.sounds.clear();
    // The current object is still the fourth, whose slot word is set, and that is what makes the
    // hit return without a sound.
    b.hit();
    EXPECT_TRUE(b.sounds.empty());
}

TEST(blast_hit, takes_over_the_parts_and_parents_them_on_the_object) {
    blast b;
    // The next slot after 1 is 2, the one prepared below with leftovers from an earlier blast:
    // moved cloud, coloured rings and a large scale.
    b.counter(1);
    const game_object o(b.ctx, object_at);
    o.set_position_x(300), o.set_position_z(-40);
    b.ready_slot(2, 0, 30);
    const particle_group g(b.ctx, groups_at + 0x400);
    // The hit must clear both bits of 0x200001 and leave the others alone, which the extra 0x40
    // shows.
    g.set_flags(0x200001 | 0x40);
    gte_matrix(b.ctx, g.local_matrix()).set_t(1, -200);
    const mesh_instance a(b.ctx, b.slot(2).ring_a()), r(b.ctx, b.slot(2).ring_b());
    a.set_colour_offset(40), r.set_colour_offset(40);
    b.slot(2).set_scale(3000);
    b.hit();
    EXPECT_EQ(g.flags(), 0x40u);
    EXPECT_EQ(g.placement(), object_at + 20);
    EXPECT_EQ(gte_matrix(b.ctx, g.local_matrix()).t(1), 0);
    for (const mesh_instance& m : {a, r}) {
        EXPECT_EQ(m.placement(), object_at + 20);
        EXPECT_EQ(m.colour_offset(), 0);
        // The matrices started as identity, so nine zeros prove that the hit wrote them. Together
        // with the scale of 0 the rings begin with no size and grow from there.
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(gte_matrix(b.ctx, m.local_matrix()).m(i), 0);
    }
    EXPECT_EQ(b.slot(2).scale(), 0);
    ASSERT_EQ(b.sounds.size(), 1u);
    EXPECT_EQ(b.sounds[0], (sound_call{243, object_at + 40, 0, 0}));
}

TEST(blast_hit, a_counter_below_minus_one_takes_slot_0) {
    blast b;
    // One step up from -7 is -6, which is no slot index. The sequence has to begin at slot 0 again
    // and not reach memory in front of the slot table.
    b.counter(-7);
    b.hit();
    EXPECT_EQ(b.counter(), 0);
    EXPECT_EQ(b.priv().slot(), slot_address(0));
}

// Follows one slot from frame -2 to its release. The cloud rises up to the flash at frame 12, the
// rings grow and fade through frame 29, frame 30 does nothing and frame 31 frees the slot. The
// player stands within range, so the flash also posts a hit.
TEST(blast_effect_step, frames_rise_flash_spin_grow_fade_and_release) {
    blast b;
    b.player(10, 10);
    const blast_slot s = b.ready_slot(0, object_at, -2);
    b.priv().set_slot(s.at);
    const particle_group g(b.ctx, s.cloud());
    g.set_flags(0);
    const mesh_instance a(b.ctx, s.ring_a()), r(b.ctx, s.ring_b());
    a.set_flags(mesh_instance_bits::hidden), r.set_flags(mesh_instance_bits::hidden);
    a.set_placement(object_at + 20), r.set_placement(object_at + 20);
    const gte_matrix cloud(b.ctx, g.local_matrix());
    cloud.set_t(1, 0);
    // f, cloud y after the frame
    const std::vector<std::pair<s32, s32>> rise = {{-1, 0}, {0, 0}, {1, -60}, {2, -105}, {3, -138}};
    for (const auto& [f, y] : rise) {
        b.step(0);
        EXPECT_EQ(s.frame(), f);
        EXPECT_EQ(cloud.t(1), y) << f;
    }
    while (s.frame() < 11) b.step(0);
    EXPECT_TRUE(b.rec.to(screen_fade_start::address).empty());
    // Kept from just before the flash, because the rings have to appear at the height the cloud
    // had reached.
    const s32 risen = cloud.t(1);
    b.step(0);  // 12: the flash
    // The flash sets 0x200000 alone; bit 0 joins it at the release. The cloud's flags were 0
    // before, so the whole word can be compared.
    EXPECT_EQ(g.flags(), 0x200000u);
    EXPECT_EQ(a.flags() & mesh_instance_bits::hidden, 0u);
    EXPECT_EQ(r.flags() & mesh_instance_bits::hidden, 0u);
    EXPECT_EQ(gte_matrix(b.ctx, a.local_matrix()).t(1), risen);
    EXPECT_EQ(gte_matrix(b.ctx, r.local_matrix()).t(1), risen);
    ASSERT_EQ(b.rec.to(screen_fade_start::address).size(), 1u);
    EXPECT_EQ(b.rec.to(screen_fade_start::address)[0].a0, image_3e + L.flash_fade);
    const auto shake = b.rec.to(camera_shake_start::address);
    ASSERT_EQ(shake.size(), 1u);
    EXPECT_EQ(std::make_tuple(shake[0].a0, shake[0].a1, shake[0].a2), std::make_tuple(1u, 50u, 15u));
    EXPECT_EQ(b.rec.to(rumble_start::address)[0].a0, 22u);
    EXPECT_EQ(b.rec.to(rumble_start::address)[0].a1, 0u);
    ASSERT_EQ(b.sounds.size(), 1u);
    EXPECT_EQ(b.sounds[0], (sound_call{247, object_at + 40, 0, 0}));

    // f, ring A's fade, the scale
    const std::vector<std::tuple<s32, s32, s32>> spread = {{13, 227, 1024}, {14, 455, 1792}, {15, 682, 2368}};
    for (const auto& [f, fade, scale] : spread) {
        b.step(0);
        EXPECT_EQ(a.fade(), fade) << f;
        // The colour offset follows from the fade: 227 * 3 >> 8 = 2, 455 * 3 >> 8 = 5 and 682 * 3
        // >> 8 = 7.
        EXPECT_EQ(a.colour_offset(), (fade * 3) >> 8) << f;
        EXPECT_EQ(r.fade(), fade) << f;
        EXPECT_EQ(r.colour_offset(), a.colour_offset()) << f;
        EXPECT_EQ(s.scale(), scale) << f;
        // One scaling matrix inside the overlay's image is rewritten on each step. Ring B has the
        // scale directly on its own diagonal, while ring A needs the shared matrix because it is
        // also turned.
        const gte_matrix shared(b.ctx, 0x801030b0);
        EXPECT_EQ(shared.m(0), scale);
        EXPECT_EQ(shared.m(4), scale);
        EXPECT_EQ(shared.m(8), scale);
        const gte_matrix bl(b.ctx, r.local_matrix());
        EXPECT_EQ(bl.m(0), scale);
        EXPECT_EQ(bl.m(4), scale);
        EXPECT_EQ(bl.m(8), scale);
        // Ring A is checked through the recorded calls: a turn about y written into its local
        // matrix, then a multiplication by the shared scale. The angle grows by 32 per frame, so
        // frame 13 turns it by 416.
        const auto spins = b.rec.to(rotation_about_y::address);
        EXPECT_EQ(spins.back().a0, ((u32)f << 5) & 0xfe0u);
        EXPECT_EQ(spins.back().a1, a.local_matrix());
        const auto scales = b.rec.to(matrix_premultiply::address);
        EXPECT_EQ(scales.back().a0, 0x801030b0u);
        EXPECT_EQ(scales.back().a1, a.local_matrix());
    }
    while (s.frame() < 29) b.step(0);
    // The last fading frame: 17 * 4096 / 18 = 3868, just short of the full 4096.
    EXPECT_EQ(a.fade(), 3868);
    // The slot must still be owned after frame 30; releasing it one step early would fail the next
    // check.
    b.step(0);  // 30: nothing
    EXPECT_EQ(s.owner(), object_at);
    b.step(0);  // 31: released
    EXPECT_EQ(s.owner(), 0u);
    // The release clears both ends of the link, the slot's owner and the object's slot word, so
    // the object can blast again. The parts aren't destroyed but hidden for the slot's next use.
    EXPECT_EQ(b.priv().slot(), 0u);
    EXPECT_EQ(g.flags() & 0x200001u, 0x200001u);
    EXPECT_NE(a.flags() & mesh_instance_bits::hidden, 0u);
    EXPECT_NE(r.flags() & mesh_instance_bits::hidden, 0u);
    EXPECT_EQ(b.rec.to(object_post_hit::address).size(), 1u);  // once per blast
}

TEST(blast_effect_step, flash_hurts_the_player_within_2000_units_of_the_owner) {
    // player offsets from the owner at (1000, 50, -3000): d2 3999988 and 4000000
    const std::vector<std::tuple<s16, s16, bool>> rows = {{1962, 388, true}, {2000, 0, false}, {0, -2000, false}};
    for (const auto& [dx, dz, hurt] : rows) {
        SCOPED_TRACE(dx);
        blast b;
        const game_object o(b.ctx, object_at);
        // The owner stands away from the origin, so a distance measured from (0, 0, 0) instead of
        // from the owner would give different results.
        o.set_position_x(1000), o.set_position_y(50), o.set_position_z(-3000);
        b.player((s16)(1000 + dx), (s16)(-3000 + dz));
        // Starting at frame 11 makes the single step below the flash frame, the one that posts the
        // hit.
        const blast_slot s = b.ready_slot(0, object_at, 11);
        mesh_instance(b.ctx, s.ring_a()).set_placement(object_at + 20);
        b.step(0);
        const auto hits = b.rec.to(object_post_hit::address);
        ASSERT_EQ(hits.size(), hurt ? 1u : 0u);
        if (!hurt) continue;
        // The sender is the owner, the receiver is the player, and the message lies at a fixed
        // address, where its fields are read back below.
        EXPECT_EQ(std::make_tuple(hits[0].a0, hits[0].a1, hits[0].a2), std::make_tuple(object_at, player_at, 0x800f1284u));
        const damage_message d(b.ctx, 0x800f1284);
        EXPECT_EQ(d.flags(), 1u);
        EXPECT_EQ(d.origin(0), 1000);
        EXPECT_EQ(d.origin(1), 50);
        EXPECT_EQ(d.origin(2), -3000);
        // Two halfwords packed into a word, x low and the player's height high: 1000 + 1962 = 2962
        // in the lower half and 7 in the upper. The cast through u16 keeps a negative x from
        // spreading into the height.
        EXPECT_EQ(d.impact_xy(), (u32)(u16)(1000 + dx) | 7u << 16);
        EXPECT_EQ(d.impact_z(), (u16)(s16)(-3000 + dz));
        EXPECT_EQ(d.info(), 6);
        EXPECT_EQ(d.damage(), 0x612c);
        EXPECT_EQ(d.damage_class(), 0);
        EXPECT_EQ(d.knock_back(), 5);
        EXPECT_EQ(d.knock_back_strength(), 1280);
    }
}

// ---- Ring geometry ------------------------------------------------------------------

TEST(blast_rings_build, rings_bands_and_fan_in_order_then_three_hidden_effect_sets) {
    blast b;
    const u32 va = image_3e + L.vertices_a, pa = image_3e + L.primitives_a;
    const u32 vb = image_3e + L.vertices_b, pb = image_3e + L.primitives_b;
    // Fills the fourth halfword of each 8-byte vertex with 7 so that the checks further down can
    // tell the vertices the build marks from those it leaves.
    for (u32 k = 0; k < 46; ++k) guest_write16(b.ctx, va + 8 * k + 6, 7);
    for (u32 k = 0; k < 22; ++k) guest_write16(b.ctx, vb + 8 * k + 6, 7);
    call<blast_rings_build_tovak3e>(b.ctx);

    std::vector<recorded_call> geometry;
    // Other calls are dropped but the order of the rest is kept, so the clearing, the rings and
    // the face builders are compared as one sequence.
    for (const auto& c : b.rec.calls)
        if (c.address == ring_points_make::address || c.address == mesh_faces_build::address ||
            c.address == mesh_faces_build_centred::address || c.address == bytes_clear::address)
            geometry.push_back(c);
    ASSERT_EQ(geometry.size(), 14u);
    // The centre point's address isn't known beforehand. It is taken from the clearing call, and
    // the ring calls must then pass the same address.
    const u32 centre = geometry[0].a0;
    const u32 rp = ring_points_make::address, band = mesh_faces_build::address, fan = mesh_faces_build_centred::address;
    // Vertices take 8 bytes, and the primitive blocks are 352 = 11 * 32 bytes apart for mesh A and
    // 224 = 7 * 32 for mesh B. A band's last register argument matches the first vertex of a ring:
    // 11, 22 and 34 in A, 7 and 14 in B. The clearing call's a3 is copied from the record, so that
    // field isn't tested.
    const std::vector<recorded_call> want = {
        {bytes_clear::address, centre, 0, 8, geometry[0].a3},
        {rp, va, 11, 2000, centre},
        {band, pa, 1, 0, 11},
        {rp, va + 8 * 11, 11, 2000, centre},
        {band, pa + 352, 1, 0, 22},
        {rp, va + 8 * 22, 11, 2000, centre},
        {fan, pa + 704, 1, 33, 0},
        {band, pa + 1056, 1, 0, 34},
        {rp, va + 8 * 34, 11, 2200, centre},
        {rp, vb, 7, 1500, centre},
        {rp, vb + 8 * 7, 7, 1300, centre},
        {band, pb, 1, 0, 7},
        {band, pb + 224, 1, 0, 14},
        {rp, vb + 8 * 14, 7, 1700, centre},
    };
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(geometry[i], want[i]) << i;
    // fifth and sixth: plane and start for the rings, count and 1 for the builders
    const std::vector<std::vector<u32>> extra = {{1, 0}, {11, 1}, {1, 0}, {11, 1}, {1, 0}, {11, 1}, {11, 1},
                                                 {1, 0}, {2, 0},  {2, 0}, {7, 1},  {7, 1},  {2, 0}};
    EXPECT_EQ(b.stack_args, extra);
    // the fourth halfwords: 1 on rings A0 and B0 only
    for (u32 k = 0; k < 46; ++k) EXPECT_EQ(guest_read16(b.ctx, va + 8 * k + 6), k < 11 ? 1 : 7) << k;
    // The loops run over the whole vertex arrays, not just the marked ring, so a mark written too
    // far would be noticed.
    for (u32 k = 0; k < 22; ++k) EXPECT_EQ(guest_read16(b.ctx, vb + 8 * k + 6), k < 7 ? 1 : 7) << k;
    // the centre was cleared, and is back at the origin at the end
    EXPECT_EQ(guest_read16(b.ctx, centre + 2), 0);

    // The build leaves each set ready but unseen: the cloud carries both bits of 0x200001 and both
    // rings are hidden until a flash shows them.
    for (u32 n = 0; n < 3; ++n) {
        const blast_slot s = b.slot(n);
        EXPECT_EQ(s.cloud(), groups_at + 0x200 * n);
        EXPECT_EQ(particle_group(b.ctx, s.cloud()).flags() & 0x200001u, 0x200001u);
        const mesh_instance a(b.ctx, s.ring_a()), r(b.ctx, s.ring_b());
        EXPECT_EQ(a.at, rings_at + 0x400 * n);
        EXPECT_EQ(r.at, rings_at + 0x400 * n + 0x200);
        for (const mesh_instance& m : {a, r}) {
            EXPECT_EQ(m.depth_bias(), -10);
            EXPECT_NE(m.flags() & mesh_instance_bits::hidden, 0u);
        }
        EXPECT_EQ(r.draw_mode(), 1);
    }
    const auto made = b.rec.to(mesh_instance_from_asset::address);
    ASSERT_EQ(made.size(), 6u);
    EXPECT_EQ(made[0].a0, image_3e + L.ring_asset_a);
    EXPECT_EQ(made[1].a0, image_3e + L.ring_asset_b);
    EXPECT_EQ(made[0].a1, object_at + 20);
    EXPECT_EQ(b.rec.to(particle_group_create::address)[0].a0, image_3e + L.cloud_template);
}

// The other overlay has the same code with data at its own offsets. Four rings belong to mesh A
// and three to mesh B, so rings[4] is B's first; in the same way face call 3 is B's first after
// A's three bands. Each primitive block follows its vertices: 0x409d8 - 0x40868 = 0x170 = 46 * 8.
TEST(blast_rings_build, ti_copy_builds_into_its_own_data) {
    blast b;
    call<blast_rings_build_ti>(b.ctx);
    const auto rings = b.rec.to(ring_points_make::address);
    ASSERT_EQ(rings.size(), 7u);
    EXPECT_EQ(rings[0].a0, image_ti + 0x40868);
    EXPECT_EQ(rings[4].a0, image_ti + 0x414d8);
    EXPECT_EQ(b.rec.to(mesh_faces_build::address)[0].a0, image_ti + 0x409d8);
    EXPECT_EQ(b.rec.to(mesh_faces_build::address)[3].a0, image_ti + 0x41588);
    EXPECT_EQ(b.rec.to(particle_group_create::address)[0].a0, image_ti + 0x3c134);
    EXPECT_EQ(b.rec.to(mesh_instance_from_asset::address)[0].a0, image_ti + 0x3c18c);
    EXPECT_EQ(b.rec.to(mesh_instance_from_asset::address)[1].a0, image_ti + 0x3c1c8);
    // The word 4 bytes into the first slot record is its cloud, so finding the first group there
    // shows that the slots were filled in this image too.
    EXPECT_EQ(guest_read32(b.ctx, image_ti + 0x41908 + 4), groups_at);
}

// An effect set missing its cloud or a ring mesh blasts unseen: its slot is
// taken and released on time, the parts it has are parented and hidden, and
// nothing is written through the missing part (low RAM holds a pattern whose
// words lead back into it).
TEST(blast_rings_build, effect_sets_without_parts_are_skipped_not_written) {
    struct part_case {
        const char* name;
        bool no_cloud;
        int no_rings;
    };
    const part_case cases[] = {{"no cloud", true, -1}, {"no ring A", false, 0}, {"no ring B", false, 1}};
    for (const part_case& c : cases) {
        SCOPED_TRACE(c.name);
        blast b;
        b.no_groups = c.no_cloud;
        b.no_rings = c.no_rings;
        // The pattern has to be in place before the hit, because the counter is still at -1 and
        // this hit also runs the build.
        const low_ram_sentinel low(b.ctx);
        b.player(10, 10);
        b.hit();
        const blast_slot s = b.slot(0);
        EXPECT_EQ(s.cloud(), c.no_cloud ? 0u : groups_at);
        EXPECT_EQ(s.ring_a(), c.no_rings == 0 ? 0u : rings_at);
        EXPECT_EQ(s.ring_b(), c.no_rings == 1 ? 0u : rings_at + 0x200);
        for (u32 ring : {s.ring_a(), s.ring_b()})
            if (ring != 0) {
                EXPECT_EQ(mesh_instance(b.ctx, ring).placement(), object_at + 20);
            }
        EXPECT_TRUE(low.intact()) << "the build and the hit";
        // The hit leaves the slot at frame -1, so 32 steps bring it to frame 31, where it is
        // released. The frames between include the flash, the growth and the fading, each of which
        // has to pass over the missing part.
        for (int f = 0; f < 32; ++f) b.update();  // steps the incomplete slot to its release
        EXPECT_EQ(b.priv().slot(), 0u);
        EXPECT_EQ(s.owner(), 0u);
        for (u32 ring : {s.ring_a(), s.ring_b()})
            if (ring != 0) {
                EXPECT_EQ(mesh_instance(b.ctx, ring).flags() & mesh_instance_bits::hidden, 1u);
            }
        EXPECT_TRUE(low.intact()) << "the steps and the release";
    }
}

// ---- Colour cycle and cleanup -------------------------------------------------------

TEST(blast_object_colour_cycle, low_five_bits_count_and_wrap_under_the_band) {
    // The low five bits count up within a band of 32 and the higher bits stay: 31 goes to 0, 63 to
    // 32 and 95 to 64. A plain increment would carry into the next band.
    const std::vector<std::pair<u16, u16>> rows = {{0, 1}, {30, 31}, {31, 0}, {32, 33}, {63, 32}, {95, 64}};
    for (const auto& [v, want] : rows) {
        blast b;
        b.model().set_colour_offset((s16)v);
        call<blast_object_colour_cycle_tovak3e>(b.ctx, b.model());
        EXPECT_EQ((u16)b.model().colour_offset(), want) << v;
    }
}

// The object is removed in the middle of a blast, at frame 8. The slot must be freed as if the
// blast had ended, or its owner word would go on naming an object that is gone.
TEST(blast_object_release, releases_the_model_and_frees_an_owned_slot) {
    for (bool ti_copy : {false, true}) {
        blast b;
        const blast_slot s = b.ready_slot(1, object_at, 8);
        b.priv().set_slot(s.at);
        // All flags start at 0, so the values checked at the end come from the release alone.
        particle_group(b.ctx, s.cloud()).set_flags(0);
        mesh_instance(b.ctx, s.ring_a()).set_flags(0);
        mesh_instance(b.ctx, s.ring_b()).set_flags(0);
        if (ti_copy) {
            // ti's data is elsewhere but the cleanup reads only the object.
            call<blast_object_release_ti_b>(b.ctx);
        } else {
            call<blast_object_release_tovak3e>(b.ctx);
        }
        // Only the object's own model goes through the release chain. The cloud and the rings
        // belong to the slot and are kept, hidden, for the next blast.
        ASSERT_EQ(b.rec.to(mesh_instance_release_chain::address).size(), 1u);
        EXPECT_EQ(b.rec.to(mesh_instance_release_chain::address)[0].a0, model_at);
        EXPECT_EQ(s.owner(), 0u);
        EXPECT_EQ(b.priv().slot(), 0u);
        EXPECT_EQ(particle_group(b.ctx, s.cloud()).flags(), 0x200001u);
        EXPECT_EQ(mesh_instance(b.ctx, s.ring_a()).flags(), mesh_instance_bits::hidden);
        EXPECT_EQ(mesh_instance(b.ctx, s.ring_b()).flags(), mesh_instance_bits::hidden);
    }
}

}  // namespace
