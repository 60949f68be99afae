// Level 2b's code display, code button and code lock, and the particle
// starters of levels 2b and 2d, on fake meshes, bones and stand-in services.
#include <gtest/gtest.h>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/overlays/level_2b/code_lock.h"
#include "game/records/code_display_block.h"
#include "game/records/code_lock_block.h"
#include "game/records/mesh_asset.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

// Service addresses serve as keys: to({cue}) picks one service's calls out of the mixed log, in
// call order.
constexpr u32 glyph_call = face_set_glyph::address, cue = message_cue_push::address, start = cutscene_start::address,
              toward = angles_toward_point_short::address;
constexpr u32 skeleton_at = 0x80152000, bones_at = 0x80153000, model_at = 0x80151f00;

// Adds to the panel machine what the lock needs: bones reachable from the current object, and an
// angle service whose answer the test chooses. A test sets answer_x and answer_y before the update
// that asks for them, then reads asked_v to see which vector was passed.
struct lock_machine : panel_machine {
    s16 answer_x = 0, answer_y = 0;
    s16 asked_v[3] = {};
    lock_machine() : panel_machine("tovak2b", 0x233d4) {
        // The stub copies the input from a0 before it writes the result at a2, so asked_v stays
        // right even if the two vectors share memory. The z of the result is left alone.
        stub_at<angles_toward_point_short>([this](guest_context& c) {
            record(toward, c, 4);
            const short_vector from(c, c.a0()), result(c, c.a2());
            asked_v[0] = from.x(), asked_v[1] = from.y(), asked_v[2] = from.z();
            result.set_x(answer_x), result.set_y(answer_y);
        });
        // These calls are only logged; no return value is set for them.
        watch<face_set_glyph, message_cue_push, cutscene_start, object_anim_apply_request, rotation_from_angles>();
        // The object leads to the model, the model to the skeleton and the skeleton to the bones.
        // Creating the lock follows this chain to find its two bones, so the links must exist
        // before code_lock_create is called.
        const model_instance model(ctx, model_at);
        model.set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        o.set_model_instance(model_at);
    }
    code_lock_block lock() const { return code_lock_block(ctx, block_at); }
};

}  // namespace

TEST(code_display, wheels_turn_in_button_order_and_wrap) {
    struct wheel_case {
        const char* name;
        u32 used;           // bit k: point k used this frame
        u8 before[3], after[3];
    };
    // Button 1 turns wheels 0 and 1, button 2 wheel 1, button 3 wheels 1 and 2. A wheel goes up by
    // one and wraps from 9 to 0 without a carry: {0, 3, 9} with button 3 gives {0, 4, 0}. One
    // button counts per frame; with bits 1 and 2 set, the lower one wins.
    const wheel_case cases[] = {
        {"button 1 turns wheels 0 and 1", 0x1, {4, 1, 6}, {5, 2, 6}},
        {"button 2 turns wheel 1", 0x2, {4, 9, 6}, {4, 0, 6}},
        {"button 3 turns wheels 1 and 2; 9 -> 0", 0x4, {0, 3, 9}, {0, 4, 0}},
        {"buttons 2 and 3: only 2 counts", 0x6, {1, 1, 1}, {1, 2, 1}},
        {"none used", 0x0, {7, 8, 9}, {7, 8, 9}},
    };
    for (const wheel_case& w : cases) {
        lock_machine m;
        // Six faces of 32 bytes start at mesh_at + 0x100; the first three show the digits.
        mesh_make(m.ctx, mesh_at, 6, 4);
        const code_display_block b(m.ctx, block_at);
        b.set_mesh(mesh_at);
        for (u32 k = 0; k < 3; ++k) {
            b.set_digit(k, w.before[k]);
            b.point(k).set_flags((w.used >> k) & 1 ? interact_bits::used : 0);
        }
        // A marker that no packed code of three digits can equal, so the idle case shows that the
        // entity word is left unwritten when no button was used.
        m.entity.set_state_a(0xdead);
        call<code_display_update>(m.ctx);
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(b.digit(k), w.after[k]) << w.name << " " << k;
        if (w.used == 0) {
            EXPECT_TRUE(m.calls.empty()) << w.name;
            EXPECT_EQ(m.entity.state_a(), 0xdeadu) << w.name;
            continue;
        }
        // Wheel 0 is the low byte of the packed code: digits 5, 2, 6 become 0x060205. The lock
        // unpacks its code in this same byte order.
        EXPECT_EQ(m.entity.state_a(), w.after[0] | (u32)w.after[1] << 8 | (u32)w.after[2] << 16) << w.name;
        EXPECT_EQ(m.to({cue}), (std::vector<call5>{{cue, 0, 117, 0, 0}})) << w.name;
        EXPECT_EQ(m.to({play}), (std::vector<call5>{{play, 190, 0, 0, 0}})) << w.name;
        std::vector<call5> glyphs;
        // All three digits are drawn again after a press, also the wheels that did not turn. For
        // the first case that is '5', '2' and '6' on faces 0, 1 and 2.
        for (u32 k = 0; k < 3; ++k) glyphs.push_back({glyph_call, mesh_at + 0x100 + 32 * k, (u32)('0' + w.after[k]), 0, 0});
        EXPECT_EQ(m.to({glyph_call}), glyphs) << w.name;
    }
}

TEST(code_display, create_reads_the_entity_digits_and_registers_points_3_2_1) {
    lock_machine m;
    mesh_make(m.ctx, mesh_at, 6, 4);
    // Distinct table words show which one reaches which point. Word k goes to the point at block
    // offset 4 + 48 * k, so the third point, at 100, gets 22. The points are attached from last to
    // first, and the expected list below holds that order.
    for (u32 k = 0; k < 3; ++k) guest_write32(m.ctx, image + 0x1d468 + 4 * k, 20 + k);
    // The starting digits are three separate bytes of the entity, wheel 0 first. The zero in the
    // middle must still be drawn as '0'.
    guest_write8(m.ctx, entity_at + 52, 3), guest_write8(m.ctx, entity_at + 53, 0), guest_write8(m.ctx, entity_at + 54, 9);
    call<code_display_create>(m.ctx);
    const code_display_block b(m.ctx, block_at);
    EXPECT_EQ(b.mesh(), mesh_at);
    // Building the mesh has to be the very first call, because the glyphs and the points below all
    // need its address.
    EXPECT_EQ(m.calls[0], (call5{mesh_instance_from_asset::address, image + 0x1d524, object_at + 20, 0, 0}));
    EXPECT_EQ(m.to({glyph_call}), (std::vector<call5>{{glyph_call, mesh_at + 0x100, '3', 0, 0},
                                                 {glyph_call, mesh_at + 0x120, '0', 0, 0},
                                                 {glyph_call, mesh_at + 0x140, '9', 0, 0}}));
    const u32 attach = interact_point_attach::address;
    EXPECT_EQ(m.to({attach}), (std::vector<call5>{{attach, block_at + 100, mesh_at, 22, 0},
                                                  {attach, block_at + 52, mesh_at, 21, 0},
                                                  {attach, block_at + 4, mesh_at, 20, 0}}));
    // The display answers message 0 with the packed code, others with 0.
    m.entity.set_state_a(0x060104);
    EXPECT_EQ(call<code_display_message>(m.ctx, m.entity, object_at, 0u, 0u), 0x060104u);
    EXPECT_EQ(call<code_display_message>(m.ctx, m.entity, object_at, 1u, 0u), 0u);
}

TEST(code_display, mesh_patch_writes_frames_corners_and_turns_face_1) {
    lock_machine m;
    constexpr u32 asset_at = 0x80170000, geometry_at = 0x80170100, faces_at = 0x80170200;
    mesh_asset(m.ctx, asset_at).set_geometry(geometry_at);
    const mesh_geometry g(m.ctx, geometry_at);
    g.set_face_count(6), g.set_faces(faces_at);
    // Each corner gets 10 * face + corner, so a moved value tells where it came from: face 1
    // starts as 10, 11, 12, 13.
    for (u32 k = 0; k < 6; ++k)
        for (u32 c = 0; c < 4; ++c) guest_write16(m.ctx, faces_at + 32 * k + 4 + 2 * c, (u16)(10 * k + c));
    call<code_display_mesh_patch>(m.ctx, mesh_asset(m.ctx, asset_at));
    for (u32 k = 0; k < 6; ++k) {
        // Only the first three faces are patched; faces 3 to 5 keep a zero word here and get
        // corner value 3 instead of 24 below.
        EXPECT_EQ(guest_read32(m.ctx, faces_at + 32 * k + 12), k < 3 ? 119u : 0u) << k;
        for (u32 c = 0; c < 4; ++c) EXPECT_EQ(guest_read16(m.ctx, faces_at + 32 * k + 24 + 2 * c), k < 3 ? 24 : 3) << k;
    }
    // Face 1: new +4 = old +8, +8 = old +10, +10 = old +6, +6 = old +4.
    const u16 turned[4] = {12, 10, 13, 11};
    for (u32 c = 0; c < 4; ++c) EXPECT_EQ(guest_read16(m.ctx, faces_at + 32 + 4 + 2 * c), turned[c]) << c;
    // Face 0 keeps its corner order. The same turn would have put its third corner, 2, in this
    // place.
    EXPECT_EQ(guest_read16(m.ctx, faces_at + 4), 0);
}

TEST(code_button, hands_the_display_code_to_the_lock_when_used) {
    for (bool used : {false, true}) {
        lock_machine m;
        // Object 2216 plays the display and answers with a code; other receivers answer 1, so a
        // code taken from the wrong object would show up.
        m.reply = [](s32 id, u32) { return id == 2216 ? 0x090807u : 1u; };
        guest_write32(m.ctx, block_at + 12, used ? interact_bits::used : 0);
        call<code_button_update>(m.ctx);
        if (!used) {
            EXPECT_TRUE(m.to({send}).empty());
            continue;
        }
        // The order matters: the button first asks 2216 for its code with message 0, then passes
        // that answer as the argument of message 0 to 2215. Unused, it sends nothing.
        EXPECT_EQ(m.to({send}), (std::vector<call5>{{send, 2216, 0, 0, 0}, {send, 2215, 0, 0x090807, 0}}));
    }
}

TEST(code_lock, dial_steps_by_difference) {
    struct step_case {
        s16 current, target, after;
        bool arrived;
    };
    // The step depends on the distance left. Up to 4 the dial lands on the target and arrives; up
    // to 8 it moves 4, up to 16 it moves 8, and beyond that 16. The pairs sit on both sides of
    // each limit: 116 is 16 away and gives 108, 117 is 17 away and gives 116. Downwards it mirrors
    // this, so 83 gives 84.
    const step_case cases[] = {
        {100, 104, 104, true},  {100, 105, 104, false}, {100, 108, 104, false}, {100, 109, 108, false},
        {100, 116, 108, false}, {100, 117, 116, false}, {100, 96, 96, true},    {100, 84, 92, false},
        {100, 83, 84, false},   {100, 95, 96, false},
    };
    for (const step_case& s : cases) {
        bool arrived = false;
        EXPECT_EQ(code_lock::dial_step(s.current, s.target, arrived), s.after) << s.current << " -> " << s.target;
        EXPECT_EQ(arrived, s.arrived) << s.current << " -> " << s.target;
    }
}

TEST(code_lock, create_binds_bones_and_stores_the_code_by_activation) {
    for (bool active : {false, true}) {
        lock_machine m;
        // Bit 0x10 of the object flags means activated. It decides which code the entity starts
        // with: the right one, 0x060104, or 5.
        m.o.set_flags_a(active ? 0x10 : 0);
        call<code_lock_create>(m.ctx);
        const code_lock_block b = m.lock();
        EXPECT_EQ(b.first_bone(), bones_at);
        // Bone records are 112 bytes apart, and the lock takes the first two.
        EXPECT_EQ(b.second_bone(), bones_at + 112);
        EXPECT_EQ(guest_read32(m.ctx, bones_at) & 8, 8u);
        EXPECT_EQ(guest_read32(m.ctx, bones_at + 112) & 8, 8u);
        // 0x40 asks the next update to check the code and 0x02 makes that first check snap, so a
        // new lock takes its pose without turning.
        EXPECT_EQ(b.flags(), 0x42u);
        EXPECT_EQ(b.second_angle(), 4096);
        // -1 means that no turning sound is held.
        EXPECT_EQ(b.turn_sound(), -1);
        EXPECT_EQ(m.entity.state_a(), active ? 0x060104u : 5u);
    }
}

TEST(code_lock, checks_right_wrong_first_quiet_and_activated) {
    struct check_case {
        const char* name;
        u32 code, flags;
        bool active;
        u32 flags_after;  // after the check and one turning frame
        u32 scene;        // 0 none
        bool activated_after;
    };
    // The check uses up 0x40, sets 0x20 for a right code and clears it for a wrong one, and starts
    // the turn with 0x01. A first check or an activated object adds 0x80, which keeps scene and
    // cue quiet. Settling swaps 0x01 for 0x1c. So 0x42 with the right code ends as 0x80 + 0x20 +
    // 0x1c = 0xbc, while plain 0x40 is still turning at 0x21.
    const check_case cases[] = {
        {"right", 0x060104, 0x40, false, 0x21, 0x1d890, true},
        {"wrong", 0x060105, 0x40, false, 0x01, 0x1d740, false},
        {"first right: quiet and snapped", 0x060104, 0x42, false, 0xbc, 0, true},
        {"first wrong: quiet", 0x000000, 0x42, false, 0x9c, 0, false},
        {"activated wrong: quiet, 0x20 cleared", 0x000001, 0x60, true, 0x81, 0, true},
        {"activated right: quiet", 0x060104, 0x40, true, 0xa1, 0, true},
    };
    for (const check_case& k : cases) {
        lock_machine m;
        // Create binds the bones but also writes the flags, the code and the second angle. The
        // case values must therefore be set after it, and its calls are dropped from the log.
        call<code_lock_create>(m.ctx);
        m.calls.clear();
        const code_lock_block b = m.lock();
        b.set_flags(k.flags);
        m.o.set_flags_a(k.active ? 0x10 : 0);
        m.entity.set_state_a(k.code);
        b.set_first_angle(0), b.set_second_angle(0);
        // Both targets are far from angle 0, so a turning lock can't arrive in this one frame.
        // 2000 is also high enough to be stored as the second target unchanged.
        m.answer_x = 300, m.answer_y = 2000;
        call<code_lock_update>(m.ctx);
        EXPECT_EQ(b.flags(), k.flags_after) << k.name;
        EXPECT_EQ((m.o.flags_a() & 0x10) != 0, k.activated_after) << k.name;
        std::vector<call5> scenes;
        if (k.scene != 0) scenes.push_back({start, image + k.scene, 0, 0, 0});
        EXPECT_EQ(m.to({start}), scenes) << k.name;
        EXPECT_EQ(b.first_target(), 300) << k.name;
        EXPECT_EQ(b.second_target(), 2000) << k.name;
        // The code becomes a vector of low byte - 4, minus the middle byte, and high byte - 4. For
        // 0x060104 that is (0, -1, 2).
        EXPECT_EQ(m.asked_v[0], (s16)((k.code & 0xff) - 4)) << k.name;
        EXPECT_EQ(m.asked_v[1], (s16) - ((k.code >> 8) & 0xff)) << k.name;
        EXPECT_EQ(m.asked_v[2], (s16)(((k.code >> 16) & 0xff) - 4)) << k.name;
        EXPECT_EQ(m.to({toward})[0].a1, 0x800f04f8u) << k.name;
        if ((k.flags & 0x02) != 0) {
            // Snapped: settles at once with sound 193 and no cue.
            EXPECT_EQ(b.first_angle(), 300) << k.name;
            EXPECT_EQ(b.second_angle(), 2000) << k.name;
            EXPECT_EQ(m.to({play}), (std::vector<call5>{{play, 193, 0, 0, 0}})) << k.name;
            EXPECT_TRUE(m.to({cue}).empty()) << k.name;
        } else {
            // Still turning: the loop and the start sounds, 16 units moved.
            EXPECT_EQ(b.first_angle(), 16) << k.name;
            EXPECT_EQ(b.second_angle(), 16) << k.name;
            EXPECT_EQ(m.to({play}), (std::vector<call5>{{play, 191, 0, 0, 0}, {play, 192, 0, 0, 0}}))
                << k.name;
            // The handle kept is that of sound 191, which is played first. It is needed later to
            // stop the loop.
            EXPECT_EQ(b.turn_sound(), first_handle) << k.name;
        }
        EXPECT_EQ(m.to({object_anim_apply_request::address}).size(), 1u) << k.name;
    }
}

TEST(code_lock, yaw_below_1024_is_raised) {
    // A yaw under 1024 gets 4096 added, negative ones too: -5 becomes 4091. 1024 itself is the
    // first value left as it is.
    for (auto [yaw, stored] : {std::pair<s16, s16>{1023, 5119}, {1024, 1024}, {-5, 4091}, {0, 4096}}) {
        lock_machine m;
        call<code_lock_create>(m.ctx);
        m.answer_y = yaw;
        call<code_lock_update>(m.ctx);
        EXPECT_EQ(m.lock().second_target(), stored) << yaw;
    }
}

TEST(code_lock, settling_stops_the_loop_and_cues_a_wrong_code) {
    for (bool right : {false, true}) {
        lock_machine m;
        const code_lock_block b = m.lock();
        // Without 0x40 no check runs, so this frame only finishes a turn already under way. With
        // 0x80 clear, a wrong code may sound its cue.
        b.set_flags(right ? 0x21 : 0x01);
        // Both dials are within 4 of their targets, 2 and 3 away, so they arrive in the same
        // frame; settling follows.
        b.set_first_angle(10), b.set_first_target(12);
        b.set_second_angle(-3), b.set_second_target(0);
        b.set_turn_sound(0x44);
        // Create is not called in this test, so the bones the update turns are set by hand.
        b.set_first_bone(bones_at), b.set_second_bone(bones_at + 112);
        call<code_lock_update>(m.ctx);
        // 0x01 goes and 0x1c comes, while 0x20 is kept as the result: 0x21 becomes 0x3c.
        EXPECT_EQ(b.flags(), right ? 0x3cu : 0x1cu);
        EXPECT_EQ(b.first_angle(), 12);
        EXPECT_EQ(b.second_angle(), 0);
        EXPECT_EQ(b.turn_sound(), -1);
        EXPECT_EQ(m.to({stop}), (std::vector<call5>{{stop, 0x44, 1, 0, 0}}));
        EXPECT_EQ(m.to({play}), (std::vector<call5>{{play, 193, 0, 0, 0}}));
        std::vector<call5> cues;
        if (!right) cues.push_back({cue, 0, 116, 0, 0});
        EXPECT_EQ(m.to({cue}), cues);
    }
}

TEST(code_lock, messages_store_the_code_and_answer_the_opened_bit) {
    lock_machine m;
    const code_lock_block b = m.lock();
    b.set_flags(0x21);
    // Without a live object the code is still stored in the entity, but the answer is 0 and no
    // check is requested. With one, message 0 also sets 0x40 and answers 1.
    EXPECT_EQ(call<code_lock_message>(m.ctx, m.entity, 0u, 0u, 0x060104u), 0u);  // no live object
    EXPECT_EQ(m.entity.state_a(), 0x060104u);
    EXPECT_EQ(b.flags(), 0x21u);
    EXPECT_EQ(call<code_lock_message>(m.ctx, m.entity, object_at, 1u, 0u), 0x20u);
    // The opened bit lives in the private block, so without an object the answer is 0 although the
    // block here has 0x20 set.
    EXPECT_EQ(call<code_lock_message>(m.ctx, m.entity, 0u, 1u, 0u), 0u);
    EXPECT_EQ(call<code_lock_message>(m.ctx, m.entity, object_at, 0u, 7u), 1u);
    EXPECT_EQ(m.entity.state_a(), 7u);
    // 0x21 gains 0x40, so the next update checks the new code.
    EXPECT_EQ(b.flags(), 0x61u);
    EXPECT_EQ(call<code_lock_message>(m.ctx, m.entity, object_at, 2u, 0u), 0u);
}

TEST(panel_particles, copies_the_life_into_the_template_of_each_image) {
    struct image_case {
        const char* name;
        u32 spare, particle_template;
    };
    // Each image has its own start function and its own template offset, so each case loads its
    // image into a fresh machine.
    for (const image_case& c : {image_case{"tovak2b", 0x233d4, 0x1edbc}, image_case{"tovak2d", 0x6a00, 0x5c7c}}) {
        game_machine m;
        ASSERT_TRUE(listed_overlay_load(c.name, image, c.spare));
        std::vector<u32> made;
        // The stub only keeps the arguments, so the template can be read afterwards just as the
        // start function left it.
        stub_at<particle_group_create>([&made](guest_context& g) { made = {g.a0(), g.a1(), g.a2()}; });
        constexpr u32 at = 0x80158000;
        // The life is the fourth halfword, right behind x, y and z of the position passed in.
        guest_write16(m.ctx, at + 6, 77);
        if (std::string(c.name) == "tovak2b")
            call<panel_particles_start>(m.ctx, short_vector(m.ctx, at));
        else
            call<panel_particles_start_tovak2d>(m.ctx, short_vector(m.ctx, at));
        EXPECT_EQ(particle_template(m.ctx, image + c.particle_template).life(), 77) << c.name;
        EXPECT_EQ(made, (std::vector<u32>{image + c.particle_template, 0, at})) << c.name;
    }
}
