// The path vehicle's set-up, release, messages, track event and update, and
// the point model's set-up, run through the rows of synthetic images with
// recording stand-ins.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/main/animation/animation.h"
#include "game/main/camera/camera.h"
#include "game/main/effects/effects.h"
#include "game/main/game_flow/game_flow.h"
#include "game/main/game_flow/vibration.h"
#include "game/main/objects/objects.h"
#include "game/main/scripts/scripts.h"
#include "game/main/sound/sound.h"
#include "game/overlays/track_ride/area3_services.h"
#include "game/overlays/track_ride/path_vehicle.h"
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

// Runs guest code for a path vehicle on a test machine and checks what it writes to guest memory
// and which services it calls. The fixture links up guest records, replaces the services with
// stubs and records their arguments. Tests of messages and updates run the set-up first; a message
// then stores a signed frame counter (run) and state bits in the private block, and later updates
// count the run towards 0 while sending script switches, shakes, rumbles and sounds. The track
// event and point model tests skip the set-up. Stubs read the fixture's fields at call time, so a
// test can change an answer between updates.
constexpr u32 image_3c = 0x80100000, image_4c = 0x80120000;  // sizes other than the real images'
// Some records share a region: the block starts 196 bytes into the object, the skeleton 0x20 past
// the model and the track points 0x40 past the track. Clearing the outer record therefore clears
// the start of the inner one too.
constexpr u32 object_at = 0x80170000, block_at = object_at + 196, entity_at = 0x80170400, actor_at = 0x80170500,
              motion_at = 0x80170600, model_at = 0x80170700, skeleton_at = 0x80170720, bones_at = 0x80170800,
              track_at = 0x80170c00, track_points = 0x80170c40, body_at = 0x80170d00, event_at = 0x80170f00,
              child_at = 0x80171000, carried_at = 0x80171200, carried_entity = 0x80171400, archive_at = 0x80171500,
              script_record = 0x80171600, view = 0x80171700, mesh_at = 0x80171800;
// Two different handles let a test tell which sound was stopped. Neither may be -1, which the
// block uses for no sound.
constexpr s32 engine_handle = 5, idle_handle = 6;
constexpr u32 bone3_matrix = bones_at + 336 + 48;

// Works in whole words, so a size that is not a multiple of 4 is rounded up: 6 bytes would clear
// 8.
void zero(guest_context& ctx, u32 at, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) guest_write32(ctx, at + i, 0);
}

// One script switch request, taken from a1 and a2. The defaulted comparison is what lets whole
// vectors of them be compared in order.
struct switch_call {
    u32 number, value;
    bool operator==(const switch_call&) const = default;
};

// The stubs capture this, so a vehicle has to stay where it was built: a copy's stubs would still
// fill the vectors of the first one.
struct vehicle : game_machine {
    call_recorder rec;
    std::vector<switch_call> switches;
    std::vector<u32> sounds;
    // Answered afresh on each drive_state_query, so setting it takes effect at the next update.
    s32 drive_state = 0;
    // The first two steer object_lookup: lookup is its answer in v0 and live the word it stores
    // through a2. The third is written by the actor_follow_path stub.
    u32 lookup = 0, live = 0, path_object = 0;

    explicit vehicle(u8 variant = 0) {
        synthetic_overlay_load("tovak3c", &overlay_base_tovak3c, image_3c, 0x19800);
        synthetic_overlay_load("tovak4c", &overlay_base_tovak4c, image_4c, 0x26400);
        main_view.set(ctx, view);
        current_object.set(ctx, object_at);
        area_script_list.set(ctx, script_record);
        // Clearing has to come before the setters below, because it also covers the skeleton
        // record, the track points and the first 60 bytes of the private block (256 - 196).
        for (u32 at : {object_at, entity_at, actor_at, motion_at, model_at, track_at, body_at, event_at, child_at,
                       carried_at, carried_entity})
            zero(ctx, at, 0x100);
        zero(ctx, bones_at, 0x400);
        const game_object o(ctx, object_at);
        o.set_private_block(block_at);
        o.set_entity(entity_at);
        o.set_actor(actor_at);
        o.set_motion(motion_at);
        o.set_model_instance(model_at);
        o.set_track(track_at);
        o.set_collision_body(body_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        // A bit that is already set shows whether set-up adds its own bit or overwrites the word;
        // the set-up test expects 0x104.
        skeleton_record(ctx, skeleton_at).set_flags(0x100);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        entity_record(ctx, entity_at).set_variant(variant);
        actor_record(ctx, actor_at).set_primary_request(0);
        track_record(ctx, track_at).set_entries(track_points);

        // A plain stub, so these calls do not appear in rec; tests read them from switches. The a0
        // check proves the record came from area_script_list.
        stub_at<script_record_switch>([this](guest_context& c) {
            EXPECT_EQ(c.a0(), script_record);
            switches.push_back({c.a1(), c.a2()});
        });
        stub_at<sound_play>([this](guest_context& c) {
            sounds.push_back(c.a0());
            // Distinct answers for engine and idle hum make the stored handles recognisable; other
            // sounds, such as the shake, answer 0.
            c.v0() = c.a0() == path_vehicle::sound_engine ? engine_handle
                     : c.a0() == path_vehicle::sound_idle ? idle_handle
                                                          : 0;
        });
        rec.watch_all({camera_shake_start::address, rumble_start::address, sound_stop::address,
                       sound_pitch_set::address, sound_volume_set::address, object_event_default::address,
                       skeleton_block_bind::address, object_set_position::address, mesh_instance_attach::address,
                       interact_point_attach::address});
        // Set-up follows the word at +12 of the archive entry, so the address stored there must
        // come back as a1 of skeleton_block_bind.
        rec.watch(archive_entry_address::address, archive_at);
        guest_write32(ctx, archive_at + 12, 0x80175000);
        rec.watch(drive_state_query::address, 0, [this](guest_context& c) { c.v0() = (u32)drive_state; });
        // The lookup has two results, the address in v0 and a word written through a2 that says
        // whether it is a live object or only an entity record.
        rec.watch(object_lookup::address, 0, [this](guest_context& c) {
            guest_write32(c, c.a2(), live);
            c.v0() = lookup;
        });
        // Current object is sampled during the call, since message 3 puts the old one back before
        // it returns.
        rec.watch(actor_follow_path::address, 0, [this](guest_context& c) { path_object = current_object(c); });
        rec.watch(mesh_instance_from_asset::address, mesh_at);
    }
    game_object object() { return game_object(ctx, object_at); }
    path_vehicle_block block() { return path_vehicle_block(ctx, block_at); }
    // Drops the calls and sounds that set-up makes itself, so that later counts start from 0. The
    // switches are not cleared here.
    void set_up() {
        call<path_vehicle_setup_tovak3c>(ctx);
        rec.calls.clear();
        sounds.clear();
    }
    void update() { call<path_vehicle_update_tovak3c>(ctx); }
    // Passing 0 as object stands for an entity that has no live object.
    u32 message(s32 n, u32 argument, u32 object = object_at) {
        return call<path_vehicle_message_tovak3c>(ctx, entity_record(ctx, entity_at), object, n, argument);
    }
    size_t count(u32 address) const { return rec.to(address).size(); }
};

TEST(path_vehicle, message_0_runs_a3_over_16_plus_one_frames) {
    // The division truncates towards 0, which the negative rows pin down: -15 / 16 is 0, giving 1,
    // where an arithmetic shift would give -1 and so 0. For -160 it is -10 + 1 = -9.
    const std::pair<s32, s32> cases[] = {{160, 11}, {-160, -9}, {15, 1}, {-15, 1}, {-16, 0}};
    for (auto [arg, run] : cases) {
        vehicle v;
        v.set_up();
        EXPECT_EQ(v.message(0, (u32)arg), 0u);
        EXPECT_EQ(v.block().run(), run) << arg;
    }
}

TEST(path_vehicle, messages_shake_mark_and_send_along_a_path) {
    vehicle v;
    v.set_up();
    // The run keeps all 32 bits of the argument, while the camera shake gets 0xfffe read as
    // signed, which is -2.
    EXPECT_EQ(v.message(1, 0x1fffe), 0u);  // the shake's frames are the low half, as s16
    EXPECT_EQ(v.block().run(), 0x1fffe);
    EXPECT_EQ(v.block().state(), 4u);
    const auto shake = v.rec.to(camera_shake_start::address);
    ASSERT_EQ(shake.size(), 1u);
    EXPECT_EQ((std::array<u32, 3>{shake[0].a0, shake[0].a1, shake[0].a2}), (std::array<u32, 3>{1, 16, (u32)-2}));
    EXPECT_EQ(v.switches, (std::vector<switch_call>{{2, 0}}));

    // Message 2 is a mark on the live object: it sets one bit in flags_e and answers 1, but 0 when
    // there is no object.
    EXPECT_EQ(v.message(2, 0), 1u);
    EXPECT_EQ(v.object().flags_e(), 0x4000000u);
    EXPECT_EQ(v.message(2, 0, 0), 0u);

    // Another object is made current first, so the test can see that message 3 switches to the
    // vehicle for the path call and then switches back.
    current_object.set(v.ctx, child_at);
    EXPECT_EQ(v.message(3, 0x80175100), 0u);
    const auto path = v.rec.to(actor_follow_path::address);
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ((std::array<u32, 2>{path[0].a0, path[0].a1}), (std::array<u32, 2>{0x400, 0x80175100}));
    EXPECT_EQ(v.path_object, object_at);
    EXPECT_EQ(current_object(v.ctx), child_at);  // restored
    EXPECT_EQ(actor_record(v.ctx, actor_at).track_flags(), 0x8000u);
    // Numbers above the last message and below 0 must both fall through to the answer 0.
    for (s32 other : {4, -1, 200}) EXPECT_EQ(v.message(other, 5), 0u) << other;
}

// Messages 0, 1 and 3 for an entity without a live object answer 0 and write nothing.
TEST(path_vehicle, messages_without_an_object_change_nothing) {
    for (s32 n : {0, 1, 3}) {
        vehicle v;
        v.set_up();
        // A value that none of the messages would store for the argument 0x50, so an unwanted
        // write shows: message 0 would leave 6 and message 1 would leave 0x50.
        v.block().set_run(7);
        EXPECT_EQ(v.message(n, 0x50, 0), 0u) << n;
        EXPECT_EQ(v.block().run(), 7) << n;
        EXPECT_TRUE(v.rec.calls.empty()) << n;
        EXPECT_TRUE(v.switches.empty()) << n;
        EXPECT_EQ(current_object(v.ctx), object_at);
    }
}

TEST(path_vehicle, a_level_without_a_script_record_skips_the_switch) {
    vehicle v;
    v.set_up();
    // With a null list the switch call has to be left out, yet the rest of message 1 still
    // happens: the shake starts and the state becomes 4.
    area_script_list.set(v.ctx, 0);
    EXPECT_EQ(v.message(1, 3), 0u);
    EXPECT_TRUE(v.switches.empty());
    EXPECT_EQ(v.count(camera_shake_start::address), 1u);
    EXPECT_EQ(v.block().state(), 4u);
}

TEST(path_vehicle, track_event_marks_the_point_once_it_lies_ahead_along_the_event) {
    struct case_ {
        u32 type, flags;
        s16 ex, ez;
        u32 want_flags;
        bool defaulted;
    };
    // Object at (100, _, 100); point 1 at (200, _, 50): d = (100, -50).
    const case_ cases[] = {{5, 0, 1, 1, 0x100, false},    {5, 0, 1, 3, 0, false},   {5, 0, 0, 0, 0x100, false},
                           {5, 0x100, 0, -1, 0x100, false}, {4, 0, 1, 1, 0, true}};
    for (const auto& c : cases) {
        vehicle v;
        // Only the low half of x counts: 0x10064 reads as 100. With the full value dx would be far
        // below 0 and the first row would fail.
        v.object().set_position_x(0x10064), v.object().set_position_z(100);
        const track_record t(v.ctx, track_at);
        // Segment 1 selects the second point, and points are 8 bytes apart, hence track_points + 8
        // below.
        t.set_segment(1);
        t.set_flags(c.flags);
        const track_point p(v.ctx, track_points + 8);
        p.set_pos(0, 200), p.set_pos(2, 50);
        const object_event e(v.ctx, event_at);
        e.set_type((u16)c.type);
        e.set_second_xy((u16)c.ex);
        e.set_second_z((u16)c.ez);
        call<path_vehicle_event_tovak3c>(v.ctx, e);
        EXPECT_EQ(t.flags(), c.want_flags) << c.type << " " << c.ex << " " << c.ez;
        EXPECT_EQ(v.count(object_event_default::address), c.defaulted ? 1u : 0u);
    }
}

TEST(path_vehicle, a_timed_shake_ends_at_minus_1_then_runs_one_frame_backward) {
    vehicle v;
    v.set_up();
    v.message(1, 3);
    // The message has already sent switch 2 with value 0 and one camera shake; both are dropped so
    // that the lists below hold only what the updates do.
    v.switches.clear();
    v.rec.calls.clear();
    std::vector<bool> rumbles;
    for (u32 f = 0; f < 6; ++f) {
        // Comparing the count before and after one update tells whether that very frame rumbled.
        const size_t before = v.count(rumble_start::address);
        v.update();
        rumbles.push_back(v.count(rumble_start::address) != before);
    }
    // Three frames use up the run of 3, the fourth is quiet and leaves -1, the fifth runs that one
    // frame backward, and the sixth finds 0 and ends the run.
    EXPECT_EQ(rumbles, (std::vector<bool>{true, true, true, false, true, false}));
    size_t shakes = 0;
    // Adds 1 for each matching sound. There are three against four rumbles, so the backward frame
    // rumbles without the shake sound.
    for (u32 s : v.sounds) shakes += s == path_vehicle::sound_shake;
    EXPECT_EQ(shakes, 3u);
    EXPECT_EQ(v.switches, (std::vector<switch_call>{{2, 1}, {1, 0}, {1, 1}}));
    // The one-frame backward run: motion bit 0x10 and a shake of 0 frames.
    EXPECT_EQ(motion_record(v.ctx, motion_at).commands(), 0x10u);
    const auto shake = v.rec.to(camera_shake_start::address);
    ASSERT_EQ(shake.size(), 1u);
    EXPECT_EQ(shake[0].a2, 0u);
    EXPECT_EQ(v.block().run(), 0);
    EXPECT_EQ(v.block().state(), 0u);
}

TEST(path_vehicle, runs_announce_once_and_a_turn_keeps_the_old_bit_until_the_end) {
    vehicle v;
    v.set_up();
    // 48 / 16 + 1 = 4. The first update announces the run with switch 0 and a camera shake of one
    // frame less, 3.
    v.message(0, 48);  // 4 frames forward
    v.update();
    EXPECT_EQ(v.switches, (std::vector<switch_call>{{0, 0}}));
    EXPECT_EQ(v.rec.to(camera_shake_start::address)[0].a2, 3u);
    EXPECT_EQ(motion_record(v.ctx, motion_at).commands(), 0x8u);
    // The counter drops to 0, but no update runs before the next message, so the forward state bit
    // is still set when the turn begins.
    v.message(0, (u32)-17);  // -17 / 16 + 1 = 0: no run
    EXPECT_EQ(v.block().run(), 0);
    v.message(0, (u32)-32);  // -2 + 1: one frame backward, a turn
    v.update();
    EXPECT_EQ(v.switches, (std::vector<switch_call>{{0, 0}, {1, 0}}));
    // Both direction bits are set at once, the old forward one and the new backward one.
    EXPECT_EQ(v.block().state(), 3u);
    v.update();  // the counter is 0: only switch 1 with value 1 for both bits
    EXPECT_EQ(v.switches, (std::vector<switch_call>{{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_EQ(v.block().state(), 0u);
    // One rumble for each frame that moved: the first forward frame and the single backward one.
    EXPECT_EQ(v.count(rumble_start::address), 2u);
}

TEST(path_vehicle, engine_climbs_while_driven_and_winds_down_to_a_stop_at_5984) {
    vehicle v;
    v.set_up();
    v.drive_state = 8;
    v.update();  // starts the engine (and the idle hum)
    EXPECT_EQ(v.block().engine_sound(), engine_handle);
    EXPECT_EQ(v.block().idle_sound(), idle_handle);
    std::vector<u32> pitches;
    for (u32 f = 0; f < 4; ++f) {
        v.update();
        pitches.push_back(v.rec.to(sound_pitch_set::address).back().a2);
    }
    // Each frame sends the pitch and then changes it. The step grows by 3 a frame, so the values
    // sent differ by 0, 3 and 6.
    EXPECT_EQ(pitches, (std::vector<u32>{5888, 5888, 5891, 5897}));
    // Moving without the drive: from 7936 down 32 a frame.
    v.block().set_pitch(7936);
    v.drive_state = 0;
    // A nonzero request makes the vehicle count as animating, which keeps the engine winding down
    // and stops the idle hum.
    actor_record(v.ctx, actor_at).set_primary_request(3);
    v.rec.calls.clear();
    u32 frames = 0;
    // The limit of 100 keeps the test from hanging if the engine never stops. The expected count
    // is (7936 - 5984) / 32 = 61.
    while (v.block().engine_sound() != -1 && frames < 100) {
        v.update();
        ++frames;
    }
    EXPECT_EQ(frames, 61u);
    EXPECT_EQ(v.block().pitch(), 5984);
    EXPECT_EQ((s16)v.rec.to(sound_volume_set::address).back().a2, 5);
    EXPECT_EQ(v.rec.to(sound_pitch_set::address).back().a2, 6016u);  // the value before the frame's change
    EXPECT_EQ(v.block().idle_sound(), -1);  // the hum stops while animating
    // Both stop calls: the hum's (first frame) and the engine's.
    EXPECT_EQ(v.count(sound_stop::address), 2u);
    // Both handles are -1 by now, so one more update must not stop anything again.
    v.update();
    EXPECT_EQ(v.count(sound_stop::address), 2u);
}

TEST(path_vehicle, carries_a_live_object_and_an_entity_record_and_skips_a_missing_one) {
    // Kind 1 is a live object, kind 0 an entity record without one, and kind 2 a lookup that finds
    // nothing.
    for (u32 kind : {1u, 0u, 2u}) {
        vehicle v;
        v.set_up();
        const game_object o = v.object();
        o.set_position_x(100), o.set_position_y(0), o.set_position_z(50);
        // Indexes 0, 4 and 8 are the diagonal, so this is the identity matrix, with 4096 as 1.0.
        // The offset d then needs no turning on the vehicle's side.
        for (u32 i = 0; i < 9; ++i) o.set_rotation(i, i % 4 == 0 ? 4096 : 0);
        const entity_record home(v.ctx, entity_at);
        home.set_state_a(77);
        home.set_home(0, 150), home.set_home(1, 10), home.set_home(2, 80);  // d = (50, 10, 30)
        // The carried frame turns (x, y, z) into (-y, x, z).
        const s16 turn[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
        // A live object leads to its entity record through a pointer, whereas without one the
        // looked-up address is the entity record itself.
        const entity_record e2(v.ctx, kind == 1 ? carried_entity : carried_at);
        e2.set_home(0, 1000), e2.set_home(1, 2000), e2.set_home(2, 3000);
        if (kind == 1) {
            const game_object c(v.ctx, carried_at);
            c.set_entity(carried_entity);
            for (u32 i = 0; i < 9; ++i) c.set_rotation(i, turn[i]);
        } else {
            e2.set_angle(0, 1), e2.set_angle(1, 2), e2.set_angle(2, 3);
            stub_at<rotation_from_angles_xyz>([&](guest_context& c) {
                const short_vector a(c, c.a0());
                // Entity angles are stored in units of 16, so 1, 2 and 3 must reach the rotation
                // builder as 16, 32 and 48.
                EXPECT_EQ((std::array<s16, 3>{a.x(), a.y(), a.z()}), (std::array<s16, 3>{16, 32, 48}));
                const gte_matrix m(c, c.a1());
                for (u32 i = 0; i < 9; ++i) m.set_m(i, turn[i]);
                c.v0() = c.a1();
            });
        }
        std::array<s32, 3> placed{};
        // The position is passed by address, so it is copied while the call runs; the guest memory
        // may be reused afterwards.
        v.rec.watch(object_set_position::address, 0, [&placed](guest_context& c) {
            const long_vector p(c, c.a1());
            placed = {p.x(), p.y(), p.z()};
        });
        v.lookup = kind == 2 ? 0 : carried_at;
        v.live = kind == 1 ? 1 : 0;
        v.update();
        EXPECT_EQ(v.rec.to(object_lookup::address)[0].a0, 77u);
        if (kind == 1) {
            const auto set = v.rec.to(object_set_position::address);
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(set[0].a0, carried_at);
            // The turned offset is taken from the carried home: d = (50, 10, 30) becomes (-10, 50,
            // 30), and (1000 + 10, 2000 - 50, 3000 - 30) gives these values.
            EXPECT_EQ(placed, (std::array<s32, 3>{1010, 1950, 2970}));
        } else if (kind == 0) {
            // Without a live object the same result goes into the record's own position, as 16-bit
            // values.
            EXPECT_EQ((std::array<s16, 3>{e2.position(0), e2.position(1), e2.position(2)}),
                      (std::array<s16, 3>{1010, 1950, 2970}));
        } else {
            EXPECT_EQ(v.count(object_set_position::address), 0u);
            EXPECT_EQ(e2.position(0), 0);
        }
    }
}

TEST(path_vehicle, bone_3_takes_the_body_rows_with_the_first_two_negated_in_every_variant) {
    for (u8 variant : {0, 2}) {
        vehicle v(variant);
        v.set_up();
        entity_record(v.ctx, entity_at).set_state_a(0);
        for (u32 i = 0; i < 9; ++i) v.object().set_rotation(i, (s16)(100 * (i + 1)));
        v.block().set_run(5);
        v.update();
        const gte_matrix m(v.ctx, bone3_matrix);
        // The products are unsigned because i is, and the cast to s16 brings the sign back: index
        // 0 gives -100, index 5 gives -600 and index 6 gives 700.
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(m.m(i), (s16)(i < 6 ? -100 * (i + 1) : 100 * (i + 1))) << i;
        // Variant 2 neither counts the run down nor rumbles, though its bone and engine are still
        // handled.
        EXPECT_EQ(v.block().run(), variant == 0 ? 4 : 5);
        EXPECT_EQ(v.count(rumble_start::address), variant == 0 ? 1u : 0u);
        EXPECT_EQ(v.block().engine_sound(), engine_handle);
    }
}

TEST(path_vehicle, setup_marks_the_solid_parts_and_binds_the_skeleton_block) {
    vehicle v;
    entity_record(v.ctx, entity_at).set_state_b((u32)-12);
    const collision_body body(v.ctx, body_at);
    body.set_prims(body_at + 76);
    body.set_prim_count(4);
    // Only groups 0 and 3 are treated as solid; 1 and 2 are mixed in between to show that they
    // stay untouched.
    const u8 kinds[4] = {0, 1, 3, 2};
    for (u32 i = 0; i < 4; ++i) {
        const collision_prim p(v.ctx, body_at + 76 + 124 * i);
        // Cleared one by one, since the fixture clears only 256 bytes of the body and the second
        // primitive already reaches past that (76 + 2 * 124 = 324).
        zero(v.ctx, p.at, 124);
        p.set_group(kinds[i]);
        p.set_flags(0x1);
    }
    // Called directly, because set_up() would throw away the recorded calls that are checked
    // below.
    call<path_vehicle_setup_tovak3c>(v.ctx);
    // The run starts from the entity's state_b, sign included.
    EXPECT_EQ(v.block().run(), -12);
    EXPECT_EQ(body.summary(), 0x8000);
    for (u32 i = 0; i < 4; ++i) {
        const collision_prim p(v.ctx, body_at + 76 + 124 * i);
        const bool solid = kinds[i] == 0 || kinds[i] == 3;
        EXPECT_EQ(p.flags(), solid ? 0x101 : 0x1) << i;
        EXPECT_EQ(p.surface_flags(), solid ? 0x4000c000u : 0u) << i;
    }
    const auto bind = v.rec.to(skeleton_block_bind::address);
    ASSERT_EQ(bind.size(), 1u);
    EXPECT_EQ((std::array<u32, 3>{bind[0].a0, bind[0].a1, bind[0].a2}), (std::array<u32, 3>{skeleton_at, 0x80175000, 0}));
    EXPECT_EQ(v.rec.to(archive_entry_address::address)[0].a0, 437u);
    EXPECT_EQ(skeleton_record(v.ctx, skeleton_at).flags(), 0x104u);
    EXPECT_EQ(bone_record(v.ctx, bones_at + 336).flags(), 0x40u);
    EXPECT_EQ(v.block().engine_sound(), -1);
    EXPECT_EQ(v.block().idle_sound(), -1);
    EXPECT_EQ(v.block().pitch(), 5888);
    EXPECT_EQ(v.block().pitch_rise(), 0);
    // Release stops both sounds once.
    v.block().set_engine_sound(engine_handle);
    v.block().set_idle_sound(idle_handle);
    call<path_vehicle_release_tovak3c>(v.ctx);
    // The first release must leave -1 in both handles, or this second one would stop the sounds
    // again.
    call<path_vehicle_release_tovak3c>(v.ctx);
    const auto stops = v.rec.to(sound_stop::address);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].a0, (u32)engine_handle);
    EXPECT_EQ(stops[1].a0, (u32)idle_handle);
}

TEST(path_vehicle, point_models_register_their_points_from_the_last) {
    struct case_ {
        u32 image, asset, table, points;
        // A plain function pointer can hold both set-ups, since the lambdas below capture nothing.
        void (*setup)(guest_context&);
    };
    const case_ cases[] = {{image_3c, 0x17710, 0x17740, 2, [](guest_context& c) { call<point_model_setup_tovak3c>(c); }},
                           {image_4c, 0x21284, 0x212b4, 3, [](guest_context& c) { call<point_model_setup_tovak4c>(c); }}};
    for (const auto& c : cases) {
        vehicle v;
        // Three words are written for both images, although the first set-up may use only two; a
        // wrong count would show up as a third point with 0x902.
        for (u32 k = 0; k < 3; ++k) guest_write32(v.ctx, c.image + c.table + 4 * k, 0x900 + k);
        c.setup(v.ctx);
        EXPECT_EQ(v.rec.to(mesh_instance_from_asset::address)[0].a0, c.image + c.asset);
        EXPECT_EQ(guest_read32(v.ctx, block_at), mesh_at);
        EXPECT_EQ(v.rec.to(mesh_instance_attach::address)[0].a1, view);
        const auto points = v.rec.to(interact_point_attach::address);
        ASSERT_EQ(points.size(), c.points);
        for (u32 i = 0; i < c.points; ++i) {
            // Registration runs from the last point down. With 3 points the addresses are block_at
            // + 100, + 52 and + 4, after the word that holds the mesh.
            const u32 k = c.points - 1 - i;
            EXPECT_EQ(points[i].a0, block_at + 4 + 48 * k);
            EXPECT_EQ(points[i].a1, mesh_at);
            EXPECT_EQ(points[i].a2, 0x900 + k);
        }
    }
}

}  // namespace
