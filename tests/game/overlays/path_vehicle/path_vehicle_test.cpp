// The path vehicle's set-up, messages, event, per-frame update and release,
// and the point model's set-up, run through their rows in synthetic images
// with recording stand-ins.
#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/path_vehicle/path_vehicle_decl.h"
#include "game/overlays/path_vehicle/path_vehicle_block.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/object_event.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/track_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

using path_vehicle::script_record_switch;

// Images other than the real ones' sizes.
constexpr u32 image_3g = 0x80100000, image_3g_size = 0x10000, image_4c = 0x80110000, image_4c_size = 0x27000;
// The block lies 196 bytes into the vehicle, so block_at + 8 and block_at + 20, the last arguments
// of the engine and idle sound calls, also fall within the object.
constexpr u32 vehicle_at = 0x80160000, block_at = vehicle_at + 196, entity_at = 0x80160200, actor_at = 0x80160300,
              model_at = 0x80160400, skeleton_at = 0x80160420, bones_at = 0x80160500, motion_at = 0x80161000,
              body_at = 0x80161100, track_at = 0x80161300, points_at = 0x80161400, script_at = 0x80162000,
              archive_at = 0x80162100;
constexpr u32 carried_at = 0x80163000, carried_entity_at = 0x80163200, parked_at = 0x80163400, child_at = 0x80163600;
constexpr u32 event_at = 0x80164000, target_at = 0x80164100, mesh_at = 0x80165000, view_at = 0x80166000;
// Returned by the sound_play stub; the block's sound fields hold it while a sound plays and -1
// otherwise.
constexpr u32 sound_handle = 0x77;

// A turn of a quarter about y: rows (0, 0, 1), (0, 1, 0), (-1, 0, 0).
constexpr s16 quarter_turn[9] = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};

// One vehicle with its records wired up, standing unrotated at (1000, -200, 3000), and with its
// services recorded. Tests steer it through drive_state and the lookup fields, then read what an
// update sent.
struct vehicle : game_machine {
    call_recorder rec;
    u32 drive_state = 0;
    // lookup_found is the address the object lookup returns, and lookup_live is the word it writes
    // through its third argument. Nonzero means the address is a game object, 0 that it is an
    // entity record.
    u32 lookup_found = 0, lookup_live = 0;
    std::vector<std::array<s32, 4>> positions;  // object_set_position: object, x, y, z

    explicit vehicle(u8 variant = 0) {
        // Two images are loaded because the vehicle's calls go to tovak3g while the point model
        // also runs from tovak4c.
        synthetic_overlay_load("tovak3g", &overlay_base_tovak3g, image_3g, image_3g_size);
        synthetic_overlay_load("tovak4c", &overlay_base_tovak4c, image_4c, image_4c_size);
        current_object.set(ctx, vehicle_at);
        area_script_list.set(ctx, script_at);
        main_view.set(ctx, view_at);
        const game_object o(ctx, vehicle_at);
        o.set_entity(entity_at);
        o.set_actor(actor_at);
        o.set_private_block(block_at);
        o.set_model_instance(model_at);
        o.set_motion(motion_at);
        o.set_collision_body(body_at);
        o.set_track(track_at);
        o.set_child_link(0);
        o.set_parent(0);
        o.set_flags_e(0);
        // Indices 0, 4 and 8 are the diagonal, so this is the identity with 4096 as one.
        for (u32 i = 0; i < 9; ++i) o.set_rotation(i, i % 4 == 0 ? 4096 : 0);
        o.set_position_x(1000), o.set_position_y(-200), o.set_position_z(3000);
        const entity_record e(ctx, entity_at);
        e.set_variant(variant);
        e.set_state_a(0);
        e.set_state_b(0);
        actor_record(ctx, actor_at).set_primary_request(0);
        actor_record(ctx, actor_at).set_track_flags(0);
        motion_record(ctx, motion_at).set_commands(0);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_flags(0x100);
        // Bone 3 is the one the update turns; its flag 0x1 must survive the set-up.
        bone(3).set_flags(0x1);
        const path_vehicle_block b = block();
        b.set_counter(0);
        b.set_state(0);
        b.set_engine_sound(-1);
        b.set_engine_pitch(path_vehicle::pitch_low);
        b.set_pitch_rise(0);
        b.set_idle_sound(-1);

        rec.watch_all({camera_shake_start::address, rumble_start::address, sound_stop::address,
                       sound_pitch_set::address, sound_volume_set::address, script_record_switch::address,
                       model_resource_apply::address, interact_point_attach::address, object_event_default::address,
                       mesh_instance_attach::address});
        rec.watch(sound_play::address, sound_handle);
        rec.watch(archive_entry_address::address, archive_at);
        rec.watch(mesh_instance_from_asset::address, mesh_at);
        rec.watch(drive_state_query::address, 0, [this](guest_context& c) { c.v0() = drive_state; });
        // The lookup gives two results, so the stub has to fill the out word as well as the return
        // register.
        rec.watch(object_lookup::address, 0, [this](guest_context& c) {
            guest_write32(c, c.a2(), lookup_live);
            c.v0() = lookup_found;
        });
        rec.watch(object_set_position::address, 0, [this](guest_context& c) {
            const long_vector p(c, c.a1());
            positions.push_back({(s32)c.a0(), p.x(), p.y(), p.z()});
        });
        // Notes which object is current during the call, since message 3 changes it just for that
        // time.
        rec.watch(actor_follow_path::address, 0, [this](guest_context& c) { follow_current = current_object(c); });
        // Writes a quarter turn whatever the angles are, so the carry arithmetic has simple
        // numbers; the angles passed in are checked separately.
        rec.watch(rotation_from_angles_xyz::address, 0, [](guest_context& c) {
            const gte_matrix m(c, c.a1());
            for (u32 i = 0; i < 9; ++i) m.set_m(i, quarter_turn[i]);
            c.v0() = c.a1();
        });
    }
    u32 follow_current = 0;
    path_vehicle_block block() { return path_vehicle_block(ctx, block_at); }
    game_object object() { return game_object(ctx, vehicle_at); }
    bone_record bone(u32 n) { return bone_record(ctx, bones_at + bone_record::record_size * n); }
    u32 message(u32 object, s32 message, u32 argument) {
        return call<path_vehicle_message_tovak3g>(ctx, entity_record(ctx, entity_at), object, message, argument);
    }
    void update() { call<path_vehicle_update_tovak3g>(ctx); }
    // Collects the record number and on/off argument of each script switch, checking on the way
    // that it went to the area's script list.
    std::vector<std::tuple<u32, u32>> switches() const {
        std::vector<std::tuple<u32, u32>> out;
        for (const auto& c : rec.to(script_record_switch::address)) {
            EXPECT_EQ(c.a0, script_at);
            out.push_back({c.a1, c.a2});
        }
        return out;
    }
    // One update; what it sent: switches, shake frames (-1 none), rumble, motion bits.
    struct frame_report {
        std::vector<std::tuple<u32, u32>> switches;
        // The third argument of the shake call; in a run this is the number of frames left after
        // the current one.
        s32 shake;
        bool rumble;
        u32 motion;
        s32 counter;
        bool operator==(const frame_report&) const = default;
    };
    // Runs one update in isolation: the recorded calls and motion commands are cleared first, so
    // the report holds what this frame did and nothing left from earlier ones.
    frame_report step() {
        rec.calls.clear();
        motion_record(ctx, motion_at).set_commands(0);
        update();
        const auto shakes = rec.to(camera_shake_start::address);
        const auto rumbles = rec.to(rumble_start::address);
        for (const auto& r : rumbles) {
            EXPECT_EQ(r.a0, path_vehicle::rumble_number);
            EXPECT_EQ(r.a1, vehicle_at + 40);
        }
        // The first two shake arguments are fixed at 1 and 16; the third varies and goes into the
        // report.
        for (const auto& s : shakes) EXPECT_EQ(std::make_tuple(s.a0, s.a1), std::make_tuple(1u, 16u));
        return {switches(), shakes.empty() ? -1 : (s32)shakes[0].a2, !rumbles.empty(),
                motion_record(ctx, motion_at).commands(), block().counter()};
    }
};

}  // namespace

// Variant 0 gets its counter, collision and model resource set up, while variant 2 gets only the
// bone flag and the sound fields.
TEST(path_vehicle, setup_marks_driven_vehicles_and_sets_the_sounds_idle) {
    for (u8 variant : {0, 2}) {
        vehicle v(variant);
        // For variant 0 this becomes the starting counter, sign included.
        entity_record(v.ctx, entity_at).set_state_b((u32)-7);
        const path_vehicle_block b = v.block();
        // Fills the fields with other values first, so that a field the set-up skips is told apart
        // from one it resets.
        b.set_counter(55), b.set_state(0x9), b.set_engine_sound(3), b.set_engine_pitch(1), b.set_pitch_rise(9),
            b.set_idle_sound(4);
        const collision_body body(v.ctx, body_at);
        body.set_prims(body_at + collision_body::record_size);
        body.set_prim_count(3);
        body.set_summary(0x1);
        // Groups 0 and 3 are to be marked and group 1 left as it is.
        const u8 kinds[3] = {0, 1, 3};
        for (u32 i = 0; i < 3; ++i) {
            const collision_prim p(v.ctx, body.prims() + collision_prim::record_size * i);
            p.set_group(kinds[i]);
            p.set_flags(0x2);
            p.set_surface_flags(0x11);
        }
        // The set-up reads the resource address from the word at offset 12 of the archive entry,
        // so this value must reach model_resource_apply.
        guest_write32(v.ctx, archive_at + 12, 0x801a0000);

        call<path_vehicle_setup_tovak3g>(v.ctx);

        EXPECT_EQ(v.bone(3).flags(), 0x41u);
        EXPECT_EQ(b.engine_sound(), -1);
        EXPECT_EQ(b.idle_sound(), -1);
        EXPECT_EQ(b.engine_pitch(), 5888);
        EXPECT_EQ(b.pitch_rise(), 0);
        const skeleton_record s(v.ctx, skeleton_at);
        if (variant == 0) {
            EXPECT_EQ(b.counter(), -7);
            EXPECT_EQ(b.state(), 0u);
            EXPECT_EQ(body.summary(), 0x8001u);
            for (u32 i = 0; i < 3; ++i) {
                const collision_prim p(v.ctx, body.prims() + collision_prim::record_size * i);
                const bool marked = kinds[i] != 1;
                // 0x100 is added to the old 0x2, but the surface flags are replaced: the old 0x11
                // disappears.
                EXPECT_EQ(p.flags(), marked ? 0x102u : 0x2u) << i;
                EXPECT_EQ(p.surface_flags(), marked ? 0x4000c000u : 0x11u) << i;
            }
            EXPECT_EQ(v.rec.order(), (std::vector<u32>{archive_entry_address::address, model_resource_apply::address}));
            EXPECT_EQ(v.rec.calls[0].a0, 437u);
            // The fourth argument is compared with itself, so its value is left open.
            EXPECT_EQ(v.rec.calls[1], (recorded_call{model_resource_apply::address, skeleton_at, 0x801a0000, 0, v.rec.calls[1].a3}));
            // Bit 0x4 is added to the skeleton's flags only where the model resource was applied.
            EXPECT_EQ(s.flags(), 0x104u);
        } else {
            // Variant 2 keeps the old counter and state, although its sound fields were reset like
            // those of variant 0.
            EXPECT_EQ(b.counter(), 55);
            EXPECT_EQ(b.state(), 0x9u);
            EXPECT_EQ(body.summary(), 0x1u);
            EXPECT_TRUE(v.rec.calls.empty());
            EXPECT_EQ(s.flags(), 0x100u);
        }
    }
}

TEST(path_vehicle, message_0_sets_the_run_in_sixteenths_rounded_toward_zero_plus_one) {
    // The division drops the fraction toward zero before one is added: -15 / 16 is 0 and gives 1,
    // a frame forward, while -16 gives -1 + 1 = 0, no run at all.
    const std::pair<s32, s32> cases[] = {{160, 11}, {-160, -9}, {15, 1}, {-15, 1}, {-16, 0}, {0, 1}, {17, 2}};
    vehicle v;
    for (auto [argument, run] : cases) {
        // Direction bits from a run in progress must survive a new run message; the update uses
        // them to tell whether the direction has already been announced.
        v.block().set_state(0x3);
        EXPECT_EQ(v.message(vehicle_at, 0, (u32)argument), 0u);
        EXPECT_EQ(v.block().counter(), run) << argument;
        EXPECT_EQ(v.block().state(), 0x3u);
    }
    EXPECT_TRUE(v.rec.calls.empty());
}

TEST(path_vehicle, message_1_starts_a_timed_shake_and_message_2_marks) {
    vehicle v;
    v.block().set_state(0x1);
    // The counter takes the whole argument, but the shake gets only its low 16 bits: 0x10005
    // becomes 5. State bit 0x4 marks the timed shake and is added to the 0x1 already there.
    EXPECT_EQ(v.message(vehicle_at, 1, 0x10005), 0u);
    EXPECT_EQ(v.block().counter(), 0x10005);
    EXPECT_EQ(v.block().state(), 0x5u);
    ASSERT_EQ(v.rec.order(), (std::vector<u32>{camera_shake_start::address, script_record_switch::address}));
    EXPECT_EQ(std::make_tuple(v.rec.calls[0].a0, v.rec.calls[0].a1, v.rec.calls[0].a2), std::make_tuple(1u, 16u, 5u));
    EXPECT_EQ(v.switches(), (std::vector<std::tuple<u32, u32>>{{2, 0}}));

    v.object().set_flags_e(0x1);
    // Message 2 is the one that answers 1, and it adds 0x4000000 to the object's flags; without an
    // object it answers 0.
    EXPECT_EQ(v.message(vehicle_at, 2, 0), 1u);
    EXPECT_EQ(v.object().flags_e(), 0x4000001u);
    EXPECT_EQ(v.message(0, 2, 0), 0u);
    // Unknown numbers, negative ones included, answer 0 and leave the counter alone.
    for (s32 other : {4, 200, -1}) EXPECT_EQ(v.message(vehicle_at, other, 99), 0u) << other;
    EXPECT_EQ(v.block().counter(), 0x10005);
}

TEST(path_vehicle, message_3_sends_the_vehicle_along_its_path_as_the_current_object) {
    vehicle v;
    // Another object is current when the message arrives. It has to be the vehicle during the path
    // call and the other object again afterwards.
    current_object.set(v.ctx, 0x80167000);
    actor_record(v.ctx, actor_at).set_track_flags(0x2);
    EXPECT_EQ(v.message(vehicle_at, 3, target_at), 0u);
    // 0x8000 is added to the existing track flags.
    EXPECT_EQ(actor_record(v.ctx, actor_at).track_flags(), 0x8002u);
    const auto follows = v.rec.to(actor_follow_path::address);
    ASSERT_EQ(follows.size(), 1u);
    EXPECT_EQ(std::make_tuple(follows[0].a0, follows[0].a1), std::make_tuple(0x400u, target_at));
    EXPECT_EQ(v.follow_current, vehicle_at);
    EXPECT_EQ(current_object(v.ctx), 0x80167000u);
}

TEST(path_vehicle, messages_without_an_object_answer_0_and_write_nothing) {
    vehicle v;
    // Guest address 0 holds whatever the machine left there; the block read through it must stay untouched.
    for (u32 i = 0; i < 256; i += 4) guest_write32(v.ctx, i, 0x5a5a0000 + i);
    // The three messages that write through the object are tried without one; they must stop
    // before touching memory or changing the current object.
    for (s32 m : {0, 1, 3}) {
        EXPECT_EQ(v.message(0, m, 0x40), 0u) << m;
        EXPECT_TRUE(v.rec.calls.empty()) << m;
        EXPECT_EQ(current_object(v.ctx), vehicle_at);
    }
    // Each word held a different pattern, so a stray write or a copy between words would show.
    for (u32 i = 0; i < 256; i += 4) EXPECT_EQ(guest_read32(v.ctx, i), 0x5a5a0000 + i);
    EXPECT_EQ(v.block().counter(), 0);
}

// The event sets track flag 0x100 when the vector from the vehicle to its track point has a
// product of zero or more with the event's second vector, in x and z only.
TEST(path_vehicle, event_5_marks_the_track_when_its_point_lies_ahead) {
    struct ahead_case {
        u32 flags;
        s16 point_x, point_z, ex, ez;
        u32 want;
    };
    // The vehicle stands at x 1000, z 3000 (position words with other high halves).
    const ahead_case cases[] = {
        {0x1, 1100, 3000, 4096, 0, 0x101},     // ahead along x
        {0x1, 900, 3000, 4096, 0, 0x1},        // behind
        {0x1, 1000, 2000, 0, -4096, 0x101},    // ahead along -z
        {0x1, 900, 2000, 0, 0, 0x101},         // no direction: the product is 0
        {0x100, 900, 3000, 4096, 0, 0x100},    // already set
        {0x0, 1000, 3000, -4096, -4096, 0x100} // at the point
    };
    for (const auto& c : cases) {
        vehicle v;
        // Only the low 16 bits of the position count. Taken whole, x would be 66536 and the point
        // at 1100 in the first case would lie behind, not ahead.
        v.object().set_position_x(0x10000 + 1000), v.object().set_position_z(-0x20000 + 3000);
        const track_record t(v.ctx, track_at);
        t.set_flags(c.flags);
        // Selects entry 2 of the track's points, which is the one filled in below.
        t.set_segment(2);
        t.set_entries(points_at);
        const track_point p(v.ctx, points_at + track_point::record_size * 2);
        p.set_pos(0, c.point_x), p.set_pos(1, 5), p.set_pos(2, c.point_z);
        const object_event e(v.ctx, event_at);
        e.set_type(5);
        // x is in the low half and y in the high half. The 77 here and the point's y of 5 are
        // there to show that height plays no part.
        e.set_second_xy((u16)c.ex | (77u << 16));
        e.set_second_z((u16)c.ez);
        call<path_vehicle_event_tovak3g>(v.ctx, e);
        EXPECT_EQ(t.flags(), c.want) << c.point_x << " " << c.point_z;
        EXPECT_TRUE(v.rec.calls.empty());
    }
    vehicle v;
    // Events of another type are passed on to the default handler with the event's address.
    object_event(v.ctx, event_at).set_type(3);
    call<path_vehicle_event_tovak3g>(v.ctx, object_event(v.ctx, event_at));
    EXPECT_EQ(v.rec.order(), std::vector<u32>{object_event_default::address});
    EXPECT_EQ(v.rec.calls[0].a0, event_at);
}

TEST(path_vehicle, a_run_announces_itself_rumbles_and_ends_with_its_switch) {
    using report = vehicle::frame_report;
    vehicle v;
    // 32 / 16 + 1 = 3. The first frame announces the run with switch (0, 0) and shakes for the 2
    // frames left. The frame after the counter reaches 0 sends (0, 1) and clears the state, so the
    // end is reported one frame late.
    v.message(vehicle_at, 0, 32);  // three frames forward
    EXPECT_EQ(v.step(), (report{{{0, 0}}, 2, true, 0x8, 2}));
    EXPECT_EQ(v.step(), (report{{}, -1, true, 0x8, 1}));
    EXPECT_EQ(v.step(), (report{{}, -1, true, 0x8, 0}));
    EXPECT_EQ(v.step(), (report{{{0, 1}}, -1, false, 0, 0}));
    EXPECT_EQ(v.step(), (report{{}, -1, false, 0, 0}));
    EXPECT_EQ(v.block().state(), 0u);

    // -32 / 16 + 1 = -1. A backward run counts up to 0, uses switch record 1 and sets motion bit
    // 0x10 instead of 0x8.
    v.message(vehicle_at, 0, -32);  // one frame backward
    EXPECT_EQ(v.step(), (report{{{1, 0}}, 0, true, 0x10, 0}));
    EXPECT_EQ(v.step(), (report{{{1, 1}}, -1, false, 0, 0}));
}

TEST(path_vehicle, turning_mid_run_announces_the_new_direction_and_ends_with_one_switch) {
    using report = vehicle::frame_report;
    vehicle v;
    v.message(vehicle_at, 0, 32);
    EXPECT_EQ(v.step(), (report{{{0, 0}}, 2, true, 0x8, 2}));
    v.message(vehicle_at, 0, -32);  // one frame backward, turned at once
    EXPECT_EQ(v.step(), (report{{{1, 0}}, 0, true, 0x10, 0}));
    // Bit 0x1 means forward was announced and 0x2 backward; both stay set until the run ends.
    EXPECT_EQ(v.block().state(), 0x3u);
    EXPECT_EQ(v.step(), (report{{{1, 1}}, -1, false, 0, 0}));  // (state & 3) == 3 sends switch 1
    EXPECT_EQ(v.block().state(), 0u);
}

TEST(path_vehicle, a_timed_shake_ends_at_minus_1_and_then_runs_one_frame_backward) {
    using report = vehicle::frame_report;
    vehicle v;
    // Message 1 itself already shakes and sends switch (2, 0), so those calls are cleared before
    // the frames are examined.
    v.message(vehicle_at, 1, 2);
    v.rec.calls.clear();
    for (s32 left : {1, 0}) {
        EXPECT_EQ(v.step(), (report{{}, -1, true, 0, left}));
        // The shake's sound, 238, is played anew on each of these frames with no handle address.
        // It comes ahead of other sounds the same update starts, so the first entry is the one to
        // check.
        const auto plays = v.rec.to(sound_play::address);
        ASSERT_FALSE(plays.empty());
        EXPECT_EQ(std::make_tuple(plays[0].a0, plays[0].a1, plays[0].a2, plays[0].a3),
                  std::make_tuple(238u, 0u, vehicle_at + 40, 0u));
    }
    // The timed shake ends when the counter goes below 0, not at 0, so it leaves -1 behind.
    EXPECT_EQ(v.step(), (report{{{2, 1}}, -1, false, 0, -1}));
    EXPECT_TRUE(v.rec.to(sound_play::address).empty());
    EXPECT_EQ(v.block().state(), 0u);
    // The counter left at -1 is a backward run of one frame.
    EXPECT_EQ(v.step(), (report{{{1, 0}}, 0, true, 0x10, 0}));
    EXPECT_EQ(v.step(), (report{{{1, 1}}, -1, false, 0, 0}));
}

TEST(path_vehicle, switches_are_skipped_while_the_level_has_no_script_record) {
    using report = vehicle::frame_report;
    vehicle v;
    // A list address of 0 stands for a level without a script record.
    area_script_list.set(v.ctx, 0);
    v.message(vehicle_at, 0, 16);
    EXPECT_EQ(v.step(), (report{{}, 1, true, 0x8, 1}));
    EXPECT_EQ(v.block().state(), 0x1u);  // still announced: the end is served as usual
    v.step();
    // 16 / 16 + 1 = 2, so the run takes two frames and this third one clears the state, again
    // without sending a switch.
    EXPECT_EQ(v.step(), (report{{}, -1, false, 0, 0}));
    EXPECT_EQ(v.block().state(), 0u);
}

// Variant 1 skips the run counter and the carrying, but its bone is still turned and its sounds
// still play.
TEST(path_vehicle, other_variants_keep_their_counters_and_carry_nothing) {
    vehicle v(1);
    v.block().set_counter(5);
    v.block().set_state(0x4);
    // A nonzero id that variant 0 would look up, so the empty lookup list comes from the variant
    // and not from a missing id.
    entity_record(v.ctx, entity_at).set_state_a(44);
    v.update();
    EXPECT_EQ(v.block().counter(), 5);
    EXPECT_EQ(v.block().state(), 0x4u);
    EXPECT_TRUE(v.rec.to(object_lookup::address).empty());
    EXPECT_TRUE(v.rec.to(rumble_start::address).empty());
    // The identity's first element with its sign turned, which shows that bone 3 was still
    // updated.
    EXPECT_EQ(v.bone(3).world().m(0), -4096);
    EXPECT_EQ(v.rec.to(sound_play::address).size(), 2u);
}

TEST(path_vehicle, unlinks_a_child_and_turns_bone_3_from_its_rotation) {
    vehicle v;
    const game_object o = v.object();
    const s16 r[9] = {100, -200, 300, 400, 500, -600, 700, 800, 900};
    for (u32 i = 0; i < 9; ++i) o.set_rotation(i, r[i]);
    o.set_child_link(child_at);
    // The vehicle's own parent is not a usable address here: it has to be cleared, not followed.
    o.set_parent(0x12345678);
    // The link is undone from both ends, so the child's link and parent are given values that must
    // become 0.
    game_object(v.ctx, child_at).set_child_link(0x801a0000);
    game_object(v.ctx, child_at).set_parent(vehicle_at);
    v.update();
    EXPECT_EQ(o.child_link(), 0u);
    EXPECT_EQ(o.parent(), 0u);
    EXPECT_EQ(game_object(v.ctx, child_at).child_link(), 0u);
    EXPECT_EQ(game_object(v.ctx, child_at).parent(), 0u);
    const gte_matrix m = v.bone(3).world();
    // The first two rows change sign and the third is copied. Nine different values make a swapped
    // row or column show up.
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(m.m(i), i < 6 ? -r[i] : r[i]) << i;
}

TEST(path_vehicle, carries_a_live_object_by_the_vehicles_displacement) {
    vehicle v;
    const game_object o = v.object();
    for (u32 i = 0; i < 9; ++i) o.set_rotation(i, quarter_turn[i]);
    // The high half of x is extra; the displacement takes the low 16 bits, so 1100 - 1000 still
    // gives 100.
    o.set_position_x(0x30000 + 1000), o.set_position_y(-200), o.set_position_z(3000);
    const entity_record home(v.ctx, entity_at);
    home.set_state_a(0x1234);
    home.set_home(0, 1100), home.set_home(1, -150), home.set_home(2, 2970);  // d = (100, 50, -30)
    const game_object carried(v.ctx, carried_at);
    for (u32 i = 0; i < 9; ++i) carried.set_rotation(i, i % 4 == 0 ? 4096 : 0);
    carried.set_entity(carried_entity_at);
    const entity_record own(v.ctx, carried_entity_at);
    own.set_home(0, 500), own.set_home(1, 600), own.set_home(2, 700);
    // Marks the found address as a live game object, which is moved through object_set_position.
    v.lookup_found = carried_at, v.lookup_live = 1;
    v.update();
    const auto lookups = v.rec.to(object_lookup::address);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(std::make_tuple(lookups[0].a0, lookups[0].a1), std::make_tuple(0x1234u, 0u));
    // R^T d with R the quarter turn: (-dz, dy, dx) = (30, 50, 100); the carried object's rotation is the identity.
    ASSERT_EQ(v.positions.size(), 1u);
    // The turned displacement is subtracted from the carried object's own home: 500 - 30, 600 - 50
    // and 700 - 100.
    EXPECT_EQ(v.positions[0], (std::array<s32, 4>{(s32)carried_at, 470, 550, 600}));
    // A live object already has a rotation matrix, so none is built from angles.
    EXPECT_TRUE(v.rec.to(rotation_from_angles_xyz::address).empty());
}

TEST(path_vehicle, carries_an_entity_record_turned_into_its_own_angles) {
    vehicle v;
    const entity_record home(v.ctx, entity_at);
    home.set_state_a(0x2345);
    home.set_home(0, 1100), home.set_home(1, -150), home.set_home(2, 2970);  // d = (100, 50, -30), R = identity
    const entity_record parked(v.ctx, parked_at);
    // Angles are stored as bytes with 256 to a turn and are multiplied by 16 for the matrix call,
    // where a turn is 4096: 0x40 becomes 0x400.
    parked.set_angle(0, 1), parked.set_angle(1, 0x40), parked.set_angle(2, 0xff);
    parked.set_home(0, -10), parked.set_home(1, 20), parked.set_home(2, 32767);
    parked.set_position(0, 1), parked.set_position(1, 1), parked.set_position(2, 1);
    // Found but not live: the address is treated as an entity record, and its position fields are
    // written directly.
    v.lookup_found = parked_at, v.lookup_live = 0;
    v.update();
    const auto turns = v.rec.to(rotation_from_angles_xyz::address);
    ASSERT_EQ(turns.size(), 1u);
    // Angles and matrix are passed in scratchpad memory, which the test reads back afterwards.
    EXPECT_EQ(std::make_tuple(turns[0].a0, turns[0].a1), std::make_tuple(0x1f800054u, 0x1f800034u));
    const short_vector angles(v.ctx, 0x1f800054);
    EXPECT_EQ(std::make_tuple(angles.x(), angles.y(), angles.z()), std::make_tuple(16, 0x400, 0xff0));
    // M d with M the quarter turn: (dz, dy, -dx) = (-30, 50, -100); the z wraps in 16 bits.
    EXPECT_EQ(parked.position(0), 20);
    EXPECT_EQ(parked.position(1), -30);
    // 32767 + 100 does not fit in 16 bits and becomes -32669.
    EXPECT_EQ(parked.position(2), (s16)(32767 + 100));
    EXPECT_TRUE(v.positions.empty());
}

TEST(path_vehicle, a_carried_id_that_names_nothing_is_not_carried) {
    vehicle v;
    entity_record(v.ctx, entity_at).set_state_a(0x3456);
    // A carry through the null result would write near guest address 0, so these bytes are filled
    // in and must come out unchanged.
    for (u32 i = 32; i < 40; ++i) guest_write8(v.ctx, i, 0xa5);
    v.lookup_found = 0, v.lookup_live = 0;
    v.update();
    EXPECT_EQ(v.rec.to(object_lookup::address).size(), 1u);
    for (u32 i = 32; i < 40; ++i) EXPECT_EQ(guest_read8(v.ctx, i), 0xa5) << i;
    EXPECT_TRUE(v.positions.empty());
    EXPECT_TRUE(v.rec.to(rotation_from_angles_xyz::address).empty());
    // An id of 0 asks for nothing.
    entity_record(v.ctx, entity_at).set_state_a(0);
    v.rec.calls.clear();
    v.update();
    EXPECT_TRUE(v.rec.to(object_lookup::address).empty());
}

TEST(path_vehicle, idle_hum_plays_while_no_animation_is_requested) {
    vehicle v;
    v.drive_state = 8;
    v.block().set_engine_sound(5);  // the engine's branch makes no sound_play
    v.update();
    auto plays = v.rec.to(sound_play::address);
    // With the engine sound already held, the hum is the one sound that starts; it passes its own
    // block address.
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(std::make_tuple(plays[0].a0, plays[0].a1, plays[0].a2, plays[0].a3),
              std::make_tuple(240u, 0u, vehicle_at + 40, block_at + 20));
    EXPECT_EQ(v.block().idle_sound(), (s32)sound_handle);
    v.rec.calls.clear();
    // The handle is held now, so a second update must not start the hum again.
    v.update();
    EXPECT_TRUE(v.rec.to(sound_play::address).empty());
    // A nonzero animation request stops the hum and sets its handle back to -1.
    actor_record(v.ctx, actor_at).set_primary_request(12);
    v.rec.calls.clear();
    v.update();
    const auto stops = v.rec.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(std::make_tuple(stops[0].a0, stops[0].a1), std::make_tuple(sound_handle, 1u));
    EXPECT_EQ(v.block().idle_sound(), -1);
}

TEST(path_vehicle, engine_climbs_while_driven_and_winds_down_to_a_stop_at_5984) {
    vehicle v;
    v.drive_state = 8;
    v.update();  // starts the engine sound
    auto plays = v.rec.to(sound_play::address);
    // The idle hum starts first and the engine second, hence index 1 for the engine.
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(std::make_tuple(plays[1].a0, plays[1].a3), std::make_tuple(239u, block_at + 8));
    EXPECT_EQ(v.block().engine_sound(), (s32)sound_handle);
    std::vector<s32> pitches;
    for (int i = 0; i < 5; ++i) {
        v.rec.calls.clear();
        v.update();
        const auto sets = v.rec.to(sound_pitch_set::address);
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(std::make_tuple(sets[0].a0, sets[0].a1), std::make_tuple(sound_handle, 1u));
        pitches.push_back((s32)sets[0].a2);
    }
    // Each update sends the pitch, then adds the rise to it, then raises the rise by 3. The steps
    // are therefore 0, 3, 6, 9 and 12, and the values sent lag one update behind the stored pitch.
    EXPECT_EQ(pitches, (std::vector<s32>{5888, 5888, 5891, 5897, 5906}));
    // 5906 + 12, stored after the last value was sent.
    EXPECT_EQ(v.block().engine_pitch(), 5918);
    EXPECT_EQ(v.block().pitch_rise(), 15);
    // Near the top the pitch stops at 7936.
    v.block().set_engine_pitch(7930);
    v.update();
    // 7930 plus the rise of 15 would be 7945, so the limit cuts it.
    EXPECT_EQ(v.block().engine_pitch(), 7936);

    // Moving without the drive state: down by 32 a frame, the volume with it.
    v.drive_state = 3;
    actor_record(v.ctx, actor_at).set_primary_request(1);
    // Drops the hum, because the animation request would otherwise stop it and add a second
    // sound_stop to the first frame.
    v.block().set_idle_sound(-1);
    int frames = 0;
    s32 last_volume = 0;
    // The engine ends by storing -1 as its handle; the count of 100 just keeps a failure from
    // looping forever.
    while (v.block().engine_sound() != -1 && frames < 100) {
        v.rec.calls.clear();
        v.update();
        ++frames;
        const auto volumes = v.rec.to(sound_volume_set::address);
        ASSERT_EQ(volumes.size(), 1u);
        last_volume = (s16)volumes[0].a2;
    }
    // 1952 / 32 = 61 frames, with the stop made on the same frame that reaches 5984.
    EXPECT_EQ(frames, (7936 - 5984) / 32);
    EXPECT_EQ(v.block().engine_pitch(), 5984);
    EXPECT_EQ(last_volume, 5);
    // The rise starts from 0 again, so a new climb would begin slowly.
    EXPECT_EQ(v.block().pitch_rise(), 0);
    // The calls were cleared at the start of the last pass, so this counts the stop made on the
    // final frame.
    EXPECT_EQ(v.rec.to(sound_stop::address).size(), 1u);
    // Stopped: nothing more while it keeps moving.
    v.rec.calls.clear();
    v.update();
    EXPECT_TRUE(v.rec.to(sound_pitch_set::address).empty());
    EXPECT_TRUE(v.rec.to(sound_play::address).empty());
}

TEST(path_vehicle, release_stops_both_sounds) {
    vehicle v;
    v.block().set_engine_sound(7);
    v.block().set_idle_sound(9);
    call<path_vehicle_release_tovak3g>(v.ctx);
    const auto stops = v.rec.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(std::make_tuple(stops[0].a0, stops[0].a1, stops[1].a0, stops[1].a1), std::make_tuple(7u, 1u, 9u, 1u));
    EXPECT_EQ(v.block().engine_sound(), -1);
    EXPECT_EQ(v.block().idle_sound(), -1);
    v.rec.calls.clear();
    // Both handles are -1 after the first release, so a second one must make no call.
    call<path_vehicle_release_tovak3g>(v.ctx);
    EXPECT_TRUE(v.rec.calls.empty());
}

TEST(path_vehicle, point_model_registers_two_points_or_three_in_tovak4c) {
    struct point_case {
        // Each image has its own row to call, so a lambda without captures wraps it as a plain
        // function pointer.
        void (*setup)(guest_context&);
        u32 image, asset, table, points;
    };
    const point_case cases[] = {
        {[](guest_context& c) { call<point_model_setup_tovak3g>(c); }, image_3g, 0xeaf4, 0xeb24, 2},
        {[](guest_context& c) { call<point_model_setup_tovak4c>(c); }, image_4c, 0x21284, 0x212b4, 3},
    };
    for (const auto& c : cases) {
        vehicle v;
        // Three table words are written for both images; the one with two points must leave the
        // third unused.
        for (u32 k = 0; k < 3; ++k) guest_write32(v.ctx, c.image + c.table + 4 * k, 0x801b0000 + 0x10 * k);
        c.setup(v.ctx);
        std::vector<u32> want_order{mesh_instance_from_asset::address, mesh_instance_attach::address};
        for (u32 k = 0; k < c.points; ++k) want_order.push_back(interact_point_attach::address);
        EXPECT_EQ(v.rec.order(), want_order) << c.points;
        EXPECT_EQ(std::make_tuple(v.rec.calls[0].a0, v.rec.calls[0].a1), std::make_tuple(c.image + c.asset, vehicle_at + 20));
        EXPECT_EQ(guest_read32(v.ctx, block_at), mesh_at);
        EXPECT_EQ(std::make_tuple(v.rec.calls[1].a0, v.rec.calls[1].a1, v.rec.calls[1].a2), std::make_tuple(mesh_at, view_at, 0u));
        for (u32 i = 0; i < c.points; ++i) {
            // The points are attached from the last to the first: with three points the order is
            // 2, 1, 0.
            const u32 k = c.points - 1 - i;
            const auto& a = v.rec.calls[2 + i];
            // The block's first word holds the mesh, and the point records follow at offset 4,
            // each 48 bytes long. Record k is paired with table word k.
            EXPECT_EQ(std::make_tuple(a.a0, a.a1, a.a2), std::make_tuple(block_at + 4 + 48 * k, mesh_at, 0x801b0000 + 0x10 * k));
        }
    }
}

TEST(path_vehicle, every_image_carries_the_rows_at_its_own_offsets) {
    // tovak3c's offsets as its image has them; the other images follow the same distances.
    static_assert(path_vehicle_update_tovak3c::offset == 0x96e4 && path_vehicle_release_tovak3c::offset == 0x9dc4 &&
                  path_vehicle_message_tovak3c::offset == 0x9e30 && path_vehicle_event_tovak3c::offset == 0x9f50);
    vehicle v;
    // The load addresses keep these images clear of the vehicle's records, which start at
    // 0x80160000.
    synthetic_overlay_load("tovak3c", &overlay_base_tovak3c, 0x80170000, 0x1a000);
    synthetic_overlay_load("tovak3d", &overlay_base_tovak3d, 0x80140000, 0x1e000);
    synthetic_overlay_load("tovak3f", &overlay_base_tovak3f, 0x801a0000, 0x12000);
    using message_row = u32 (*)(guest_context&, u32);
    // Each row uses a different frame count, so a counter left by the row before cannot pass for
    // this one's result.
    const std::pair<message_row, s32> rows[] = {
        {[](guest_context& c, u32 a) { return call<path_vehicle_message_tovak3c>(c, entity_record(c, entity_at), vehicle_at, 0, a); }, 3},
        {[](guest_context& c, u32 a) { return call<path_vehicle_message_tovak3d>(c, entity_record(c, entity_at), vehicle_at, 0, a); }, 4},
        {[](guest_context& c, u32 a) { return call<path_vehicle_message_tovak3f>(c, entity_record(c, entity_at), vehicle_at, 0, a); }, 5},
        {[](guest_context& c, u32 a) { return call<path_vehicle_message_tovak3g>(c, entity_record(c, entity_at), vehicle_at, 0, a); }, 6},
    };
    for (auto [row, frames] : rows) {
        // Reverses the message rule: for 3 frames the argument is (3 - 1) * 16 = 32, and 32 / 16 +
        // 1 is 3 again.
        EXPECT_EQ(row(v.ctx, (u32)(frames - 1) * 16), 0u);
        EXPECT_EQ(v.block().counter(), frames);
    }
    // A row's address is the load base of its own image plus its fixed offset.
    EXPECT_EQ(path_vehicle_update_tovak3c::address(), 0x80170000u + 0x96e4);
}
