// Level 4c's three-stop mover and its panel on objects built from their
// records, with the model, zone, sound, particle and placement services
// replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/drive_state.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/stop_mover_block.h"
#include "tests/game/overlays/area4/area4_fixture.h"

using namespace area4_test;
using namespace stop_mover_bits;

namespace {

// Records are built by hand at these guest addresses, with room after each for what the tests
// write there. The highest bone in use is 4, so with 112 bytes a bone the array ends 0x230 bytes
// in, well short of groups_at.
constexpr u32 object_at = 0x80180000, entity_at = 0x80180400, motion_at = 0x80180500, model_at = 0x80180600,
              skeleton_at = 0x80180700, source_at = 0x80180800, offsets_at = 0x80180900, bones_at = 0x80181000,
              groups_at = 0x80182000, entry_at = 0x80183000;
// The rows differ in y as well as in x and z, so the message test can tell that a step from one
// stop to another leaves the target's y alone.
constexpr s16 stops[3][3] = {{1000, 200, 3000}, {1500, 250, 2000}, {2500, 300, 1000}};
constexpr u32 zone_ids[4] = {71, 72, 73, 74};
// These are arbitrary sound handles. Every sound started through the stub gets `loop`, a swing
// sound included; `swing` is only ever written into the block by hand.
constexpr u32 loop = 55, swing = 66;
constexpr u32 hidden = 0x200000;

// Builds one object in guest memory and replaces the services around it. A test sets `drive`,
// `zone_of` and `in` to choose what the stubs answer, runs a call, then reads the block, the
// bones, `placed` and the recorded calls. Create, update and release get no object argument, so
// they depend on current_object being set here.
struct mover_machine : area4_machine {
    game_object o{ctx, object_at};
    entity_record e{ctx, entity_at};
    stop_mover_block p{ctx, object_at + game_object::record_size};
    motion_record mr{ctx, motion_at};
    std::map<u32, u32> zone_of;       // id -> zone
    // Membership goes by x alone, held as u32, so a negative coordinate has to be entered with a
    // cast, such as (u32)-3.
    std::map<u32, std::set<u32>> in;  // zone -> points inside it
    u32 drive = 0;
    // A recorded call holds just the registers, so the coordinates behind the pointer are copied
    // out here while the call is running.
    std::vector<std::array<s32, 4>> placed;  // object, x, y, z
    u32 next_group = groups_at;
    s32 next_sound = loop;

    mover_machine() : area4_machine("tovak4c", spare_4c) {
        // One turn is 4096 steps and 1.0 is 4096, with sine in the low half and cosine in the high
        // half. Step 1024 gives 0x00001000. The u16 cast keeps a negative sine, such as 0xf000 at
        // step 3072, from spilling into the cosine.
        for (u32 c = 0; c < 4096; ++c)
            sine_cosine_table.set(ctx, c, (u32)(u16)(s16)std::lround(4096 * std::sin(c * M_PI / 2048)) |
                                              (u32)(u16)(s16)std::lround(4096 * std::cos(c * M_PI / 2048)) << 16);
        o.set_private_block(p.at);
        o.set_entity(e.at);
        o.set_motion(mr.at);
        o.set_model_instance(model_at);
        // Creation reaches the bones and the rest offsets through this chain: object, model
        // instance, skeleton, then the source record, whose word at +8 points to the offsets.
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_bones(bones_at);
        skeleton_record(ctx, skeleton_at).set_source(source_at);
        guest_write32(ctx, source_at + 8, offsets_at);
        current_object.set(ctx, o.at);
        e.set_id(900);
        // A table row is 8 bytes with three halfwords in use, hence the stride of 8 for a stop and
        // 2 for a coordinate.
        for (u32 i = 0; i < 3; ++i)
            for (u32 k = 0; k < 3; ++k) guest_write16(ctx, at(0x21134) + 8 * i + 2 * k, (u16)stops[i][k]);
        for (u32 i = 0; i < 4; ++i) guest_write32(ctx, at(0x2114c) + 4 * i, zone_ids[i]);
        for (u32 i = 0; i < 4; ++i) zone_of[zone_ids[i]] = 0x80184000 + 0x40 * i;
        stub_at<archive_entry_address>([this](guest_context& c) {
            record(archive_entry_address::address, c, 1);
            c.v0() = entry_at;
        });
        // Each group gets its own address, 0x100 after the last, so a test can tell which slot
        // holds which group.
        stub_at<particle_group_create>([this](guest_context& c) {
            record(particle_group_create::address, c);
            c.v0() = next_group;
            next_group += 0x100;
        });
        stub_at<sound_play>([this](guest_context& c) {
            record(sound_play::address, c);
            c.v0() = (u32)next_sound;
        });
        stub_at<drive_state_query>([this](guest_context& c) { c.v0() = drive; });
        // An id missing from the map answers 0, which is how a test makes a zone disappear.
        stub_at<zone_find_by_id>([this](guest_context& c) {
            record(zone_find_by_id::address, c);
            c.v0() = zone_of.count(c.a0()) ? zone_of[c.a0()] : 0;
        });
        stub_at<zone_contains_point>([this](guest_context& c) {
            const s32 x = (s32)guest_read32(c, c.a0());
            c.v0() = in[c.a1()].count((u32)x) ? 1 : 0;
        });
        stub_at<object_set_position>([this](guest_context& c) {
            placed.push_back({(s32)c.a0(), (s32)guest_read32(c, c.a1()), (s32)guest_read32(c, c.a1() + 4),
                              (s32)guest_read32(c, c.a1() + 8)});
            record(object_set_position::address, c);
        });
        watch<model_resource_apply, sound_stop>();
    }
    bone_record bone(u32 i) { return bone_record(ctx, bones_at + 112 * i); }
    // After an id has been erased this returns 0 and puts the id back with the value 0; the lookup
    // stub still answers 0 for it.
    u32 zone(u32 stop) { return zone_of[zone_ids[stop]]; }
    // The starting stop travels in the entity's state_a, the same field release writes the stop
    // back to.
    void create(u16 stop) {
        e.set_state_a(stop);
        call<stop_mover_create>(ctx);
    }
};

}  // namespace

TEST(stop_mover, creation_at_each_stop) {
    // 7 lies past the last stop: creation falls back to stop 2 and leaves a line in the log.
    for (u16 kept : {0, 1, 2, 7}) {
        mover_machine m;
        // These two matrix entries shift the placed position by 25/512 of their value: 512 gives
        // 25 and -1024 gives -50. With y lowered by 400, stop 0 is placed at (975, -200, 3050).
        m.o.set_rotation(2, 512), m.o.set_rotation(8, -1024);
        for (u32 b : {1u, 3u, 4u}) {
            // The bit set beforehand must survive, which shows that creation adds its flags with
            // an OR: 0x8 for bone 1 and 0xa for bones 3 and 4.
            m.bone(b).set_flags(0x100);
            for (u32 i = 0; i < 9; ++i) m.bone(b).local().set_m(i, (s16)(100 * b + i));
        }
        // Rows are indexed by bone number, so the first three stay empty and unused.
        const s16 rest[5][3] = {{}, {}, {}, {7, -8, 9}, {-10, 11, 12}};
        for (u32 b : {3u, 4u})
            for (u32 i = 0; i < 3; ++i) guest_write16(m.ctx, offsets_at + 8 * b + 2 * i, (u16)rest[b][i]);
        guest_write32(m.ctx, entry_at + 12, 0x80185000);
        m.create(kept);
        const s16 stop = (s16)std::min<u16>(kept, 2);
        EXPECT_EQ(m.p.stop(), stop);
        if (kept > 2) { EXPECT_NE(m.read_file("qel.log").find("stop mover"), std::string::npos); }
        ASSERT_EQ(m.placed.size(), 1u);
        EXPECT_EQ(m.placed[0], (std::array<s32, 4>{(s32)object_at, stops[stop][0] - ((512 * 25) >> 9),
                                                   stops[stop][1] - 400, stops[stop][2] - ((-1024 * 25) >> 9)}));
        EXPECT_EQ(m.to({model_resource_apply::address})[0], (timed_call{model_resource_apply::address, skeleton_at, 0x80185000, 0, 0}));
        EXPECT_EQ(m.bone(1).flags(), 0x108u);
        EXPECT_EQ(m.bone(4).flags(), 0x10au);
        EXPECT_EQ(m.bone(3).flags(), 0x10au);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(m.bone(3).local().t(i), rest[3][i]);
            EXPECT_EQ(m.bone(4).local().t(i), rest[4][i]);
        }
        // The block keeps its own copy of the three local matrices. The swing is worked out from
        // such a copy, so rounding doesn't build up from frame to frame.
        for (u32 i = 0; i < 9; ++i) {
            EXPECT_EQ(m.p.rest_1(i), (s16)(100 + i));
            EXPECT_EQ(m.p.rest_4(i), (s16)(400 + i));
            EXPECT_EQ(m.p.rest_3(i), (s16)(300 + i));
        }
        EXPECT_EQ(m.p.bone_1(), bones_at + 112);
        EXPECT_EQ(m.p.bone_4(), bones_at + 448);
        EXPECT_EQ(m.p.bone_3(), bones_at + 336);
        // Unlike the matrices, the rest translations are kept as pointers into the offsets table,
        // 8 bytes per bone: 4 * 8 = 32 and 3 * 8 = 24.
        EXPECT_EQ(m.p.rest_translation_4(), offsets_at + 32);
        EXPECT_EQ(m.p.rest_translation_3(), offsets_at + 24);
        const std::vector<timed_call> groups = m.to({particle_group_create::address});
        ASSERT_EQ(groups.size(), 3u);
        // Slot order isn't bone order: group 0 hangs on bone 1, group 1 on bone 4 and group 2 on
        // bone 3. Later tests rely on this when they look at a single group.
        const u32 bone_of[3] = {1, 4, 3};
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(groups[k], (timed_call{particle_group_create::address, at(0x211b8), bones_at + 112 * bone_of[k] + 48, 0, 0}));
            EXPECT_EQ(m.p.group(k), groups_at + 0x100 * k);
            EXPECT_EQ(particle_group(m.ctx, m.p.group(k)).flags(), hidden);
        }
        EXPECT_EQ(m.p.swing_to(), 2048);
        EXPECT_EQ(m.p.swing_angle(), 0);
        EXPECT_EQ(m.p.loop_sound(), -1);
        EXPECT_EQ(m.p.swing_sound(), -1);
    }
}

TEST(stop_mover, messages_step_pick_and_answer_the_zone_mask) {
    struct message_case {
        u32 message;
        s16 stop;
        bool moving, picked, live;
        u32 answer;
        s16 stop_after;
        bool targets;
    };
    // Message 0 steps up a stop and 1 steps down; both do nothing at the end of the range, while
    // moving, with a pair picked, or without an object. Message 3 answers the zone mask and adds
    // bit 31 when the mover is moving or has a pair. Without an object the mask is still answered,
    // but bit 31 stays clear.
    const message_case cases[] = {
        {0, 0, false, false, true, 0, 1, true},    {0, 1, false, false, true, 0, 2, true},
        {0, 2, false, false, true, 0, 2, false},   {1, 2, false, false, true, 0, 1, true},
        {1, 0, false, false, true, 0, 0, false},   {0, 0, true, false, true, 0, 0, false},
        {1, 1, false, true, true, 0, 1, false},    {0, 0, false, false, false, 0, 0, false},
        {3, 1, false, false, true, 0x2, 1, false}, {3, 1, true, false, true, 0x80000002, 1, false},
        {3, 1, false, true, true, 0x80000002, 1, false}, {3, 1, true, true, false, 0x2, 1, false},
        {9, 1, false, false, true, 0, 1, false},
    };
    for (const message_case& c : cases) {
        mover_machine m;
        // x doesn't fit in 16 bits, so the target is built from its low half, 0x2345 = 9029.
        m.o.set_position_x(0x12345), m.o.set_position_y(700), m.o.set_position_z(-50);
        m.p.set_stop(c.stop);
        m.p.set_flags(c.picked ? pair_picked : 0);
        // Bit 0x8 marks a motion under way. The idle case sets another bit instead of zero, so a
        // test for any command at all would fail here.
        m.mr.set_commands(c.moving ? 0x8 : 0x1);
        m.objects[31] = {0x80186000, 1};
        game_object(m.ctx, 0x80186000).set_position_x(4444);
        m.in[m.zone(1)].insert(4444);
        const u32 answer = call<stop_mover_message>(m.ctx, m.e.at, c.live ? m.o.at : 0, c.message, 31u);
        const std::string at = std::to_string(c.message) + " stop " + std::to_string(c.stop) + (c.moving ? " moving" : "") +
                               (c.picked ? " picked" : "") + (c.live ? "" : " no object");
        EXPECT_EQ(answer, c.answer) << at;
        EXPECT_EQ(m.p.stop(), c.stop_after) << at;
        EXPECT_EQ((m.mr.commands() & 0x8) != 0, c.moving || c.targets) << at;
        if (c.targets) {
            // The target is the present position plus the difference between the two stops, not
            // the stop's own coordinates. Going from stop 0 to 1 gives x 9029 + 500 = 9529 and z
            // -50 - 1000 = -1050.
            const s16 x = (s16)(0x2345 + stops[c.stop_after][0] - stops[c.stop][0]);
            const s16 z = (s16)(-50 + stops[c.stop_after][2] - stops[c.stop][2]);
            EXPECT_EQ(m.mr.target(0), x) << at;
            EXPECT_EQ(m.mr.target(1), 700) << at;
            EXPECT_EQ(m.mr.target(2), z) << at;
        }
        EXPECT_EQ(m.p.flags() & pair_picked, c.picked ? pair_picked : 0) << at;
    }
}

TEST(stop_mover, zone_mask_for_a_live_object_a_record_and_nothing) {
    struct mask_case {
        found f;
        u32 want;
    };
    // The second member of `found` tells a live object (1) from an entity record (0). The object
    // at x 4444 is in zones 0 and 2, giving 1 + 4 = 5; the record at x -3 is in zone 1, giving 2.
    const mask_case cases[] = {{{0x80186000, 1}, 0x5}, {{0x80186100, 0}, 0x2}, {{0, 0}, 0}};
    for (const mask_case& c : cases) {
        mover_machine m;
        m.objects[31] = c.f;
        game_object(m.ctx, 0x80186000).set_position_x(4444);
        entity_record(m.ctx, 0x80186100).set_position(0, -3);
        m.in[m.zone(0)] = {4444}, m.in[m.zone(2)] = {4444}, m.in[m.zone(1)] = {(u32)-3};
        m.zone_of.erase(zone_ids[3]);
        EXPECT_EQ(call<stop_mover_zone_mask>(m.ctx, 31u), c.want) << c.f.address;
    }
    // A stop without a zone holds nothing.
    mover_machine m;
    m.objects[31] = {0x80186000, 1};
    game_object(m.ctx, 0x80186000).set_position_x(4444);
    // The stub would say yes for zone 0, so the mask comes out 0 only if a failed lookup is never
    // passed on to the point test.
    m.in[0] = {4444};
    m.zone_of.erase(zone_ids[0]);
    EXPECT_EQ(call<stop_mover_zone_mask>(m.ctx, 31u), 0u);
}

TEST(stop_mover, pick_pair_needs_one_object_in_each_zone) {
    struct pair_case {
        std::vector<u32> xs;  // objects in the list by x (type 13, variant 11)
        u32 result, a, b;
    };
    // x 10: stop 1's zone (current), x 20: stop 2's zone.
    const pair_case cases[] = {{{10, 20}, 1, 0x80187000, 0x80187100},
                               {{10}, 0, 0, 0},
                               {{20, 10, 10}, 1, 0x80187200, 0x80187000},
                               {{30, 20}, 0, 0, 0}};
    for (const pair_case& c : cases) {
        mover_machine m;
        m.p.set_stop(1);
        // Leftover values show that a failed pick clears the slots and doesn't merely leave them
        // alone.
        m.p.set_carried_a(5), m.p.set_carried_b(6);
        m.in[m.zone(1)] = {10}, m.in[m.zone(2)] = {20};
        // The list is a ring through its head: the head leads to the first object, and the last
        // one's next is the head's address again.
        u32 prev = object_list.address;
        for (u32 i = 0; i < c.xs.size(); ++i) {
            const game_object o(m.ctx, 0x80187000 + 0x100 * i);
            const entity_record e(m.ctx, o.at + 0xc4);
            o.set_entity(e.at);
            e.set_type(13), e.set_variant(i == 2 ? 12 : 11), e.set_id((s32)(100 + i));
            o.set_position_x((s32)c.xs[i]);
            game_object(m.ctx, prev).set_next(o.at);
            prev = o.at;
        }
        game_object(m.ctx, prev).set_next(object_list.address);
        // An object of another kind inside a zone is passed over.
        EXPECT_EQ(call<stop_mover_pick_pair>(m.ctx, m.p), c.result);
        EXPECT_EQ(m.p.carried_a(), c.a);
        EXPECT_EQ(m.p.carried_b(), c.b);
        const std::vector<timed_call> sent = m.to({send});
        if (c.result) {
            // Ids follow the addresses: 0x80187100 is object 1, so its id is 101. Message 2 goes
            // to the object in slot a first, then to the one in slot b.
            const u32 ida = 100 + (c.a - 0x80187000) / 0x100, idb = 100 + (c.b - 0x80187000) / 0x100;
            EXPECT_EQ(sent, (std::vector<timed_call>{{send, ida, 2, 0, 0}, {send, idb, 2, 0, 0}}));
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
}

TEST(stop_mover, pick_pair_stops_on_a_list_that_does_not_close) {
    mover_machine m;
    const game_object o(m.ctx, 0x80187000);
    object_list(m.ctx).set_next(o.at);
    // The walk never gets back to the head, so it has to give up by itself or the call would not
    // return.
    o.set_next(o.at);  // loops on itself
    o.set_entity(0x80187100);
    EXPECT_EQ(call<stop_mover_pick_pair>(m.ctx, m.p), 0u);
    EXPECT_NE(m.read_file("qel.log").find("does not close"), std::string::npos);
}

TEST(stop_mover, swing_ends_at_sixty_on_the_end_angle_and_turns_back) {
    for (s16 from : {0, 2048}) {
        mover_machine m;
        m.create(0);
        m.calls.clear();
        const s16 to = from ? 0 : 2048;
        m.p.set_swing_from(from), m.p.set_swing_to(to);
        m.p.set_flags(swinging);
        m.p.set_swing_angle(300);
        // A matrix in row order has its diagonal at indices 0, 4 and 8. Bone 4 gets uneven values
        // instead, so a swapped factor or a transposed product would show.
        for (u32 i = 0; i < 9; ++i) m.p.set_rest_1(i, (s16)(i % 4 == 0 ? 4096 : 0));  // identity
        for (u32 i = 0; i < 9; ++i) m.p.set_rest_4(i, (s16)((i * 397) % 4096 - 2048));
        // Starting at 58 leaves two updates: the first reaches 59 and the second completes the
        // sixtieth frame.
        m.p.set_swing_frame(58);
        call<stop_mover_update>(m.ctx);
        EXPECT_EQ(m.p.swing_frame(), 59);
        EXPECT_NE(m.p.swing_angle(), to);
        EXPECT_EQ(particle_group(m.ctx, m.p.group(0)).flags() & hidden, 0u);
        ASSERT_EQ(m.to({sound_play::address}).size(), 1u);
        EXPECT_EQ(m.to({sound_play::address})[0].a0, at(0x19034));
        // Bone 4 took rest x Rx(-angle), against an integer product.
        const gte_matrix rx(m.ctx, 0x80188000);
        // The angle is read before the second update because that update poses the bone with the
        // angle it finds and then stores the next one.
        const s16 angle = m.p.swing_angle();
        call<stop_mover_update>(m.ctx);
        call<rotation_about_x>(m.ctx, (u32)-angle, rx);
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) {
                // The three products are summed first and shifted once; shifting each product
                // could differ in the last bit.
                s32 sum = 0;
                for (u32 j = 0; j < 3; ++j) sum += m.p.rest_4(3 * r + j) * rx.m(3 * j + c);
                EXPECT_EQ(m.bone(4).local().m(3 * r + c), (s16)(sum >> 12)) << r << c;
            }
        EXPECT_EQ(m.p.swing_angle(), to);
        // The ends trade places, so the next swing runs back the other way without further setup.
        EXPECT_EQ(m.p.swing_from(), to);
        EXPECT_EQ(m.p.swing_to(), from);
        EXPECT_EQ(m.p.swing_frame(), 0);
        EXPECT_EQ(m.p.flags() & swinging, 0);
        EXPECT_EQ(m.to({sound_play::address}).size(), 1u);  // one swing sound
        // The next frame hides the groups and stops the sound.
        call<stop_mover_update>(m.ctx);
        EXPECT_NE(particle_group(m.ctx, m.p.group(2)).flags() & hidden, 0u);
        EXPECT_EQ(m.to({sound_stop::address}), (std::vector<timed_call>{{sound_stop::address, loop, 1, 0, 0}}));
        EXPECT_EQ(m.p.swing_sound(), -1);
    }
}

TEST(stop_mover, push_scales_the_two_bones_and_ends_on_the_31st_frame) {
    for (u16 bit : {pushing_out, pulling_in}) {
        mover_machine m;
        const s16 rest[3] = {100, -200, 300};
        for (u32 i = 0; i < 3; ++i) guest_write16(m.ctx, offsets_at + 32 + 2 * i, (u16)rest[i]);
        m.create(0);
        m.p.set_flags(bit);
        for (s32 k = 0; k < 30; ++k) {
            call<stop_mover_update>(m.ctx);
            // The push follows a cosine over half a turn in 30 frames. At frame 15 the angle is
            // 1024, the cosine 0 and the scale 4693 in both directions; at frame 30 it is 5290
            // going out and 4096 coming in.
            const s32 c = (s16)std::lround(4096 * std::cos(((k + 1) * 2048 / 30) * M_PI / 2048));
            const s32 g = bit == pushing_out ? 4096 + ((597 * (4096 - c)) >> 12) : 5290 + ((-1194 * (4096 - c)) >> 13);
            // The shift rounds toward minus infinity: at full push -200 becomes -259, while 100
            // becomes 129.
            for (u32 i = 0; i < 3; ++i) ASSERT_EQ(m.bone(4).local().t(i), (rest[i] * g) >> 12) << k;
            EXPECT_EQ(particle_group(m.ctx, m.p.group(1)).flags() & hidden, 0u);
        }
        EXPECT_EQ(m.bone(4).local().t(0), bit == pushing_out ? (100 * 5290) >> 12 : 100);
        // Frame 30 still shows the final scale with the group visible. It takes one more update to
        // clear the flag and counter and hide the group.
        call<stop_mover_update>(m.ctx);
        EXPECT_EQ(m.p.push_frame(), 0);
        EXPECT_EQ(m.p.flags(), 0);
        EXPECT_NE(particle_group(m.ctx, m.p.group(1)).flags() & hidden, 0u);
    }
}

TEST(stop_mover, carry_places_both_objects_and_skips_an_empty_slot) {
    for (bool both : {true, false}) {
        mover_machine m;
        m.create(0);
        // Creation places the mover itself, and that entry must not count among the carried
        // objects.
        m.placed.clear();
        m.p.set_flags(carrying);
        m.p.set_carried_a(0x80189000), m.p.set_carried_b(both ? 0x80189100 : 0);
        for (u32 i = 0; i < 3; ++i) {
            // Slot a follows bone 3 and slot b bone 4, with the offset added to the bone's world
            // translation: 1000 + 1 = 1001 and -2000 - 1 = -2001.
            m.bone(3).world().set_t(i, (s32)(1000 * (i + 1)));
            m.bone(4).world().set_t(i, (s32)(-2000 * (i + 1)));
            m.p.set_offset_a(i, (s16)(i + 1)), m.p.set_offset_b(i, (s16)-(s16)(i + 1));
        }
        call<stop_mover_update>(m.ctx);
        std::vector<std::array<s32, 4>> want = {{(s32)0x80189000, 1001, 2002, 3003}};
        if (both) want.push_back({(s32)0x80189100, -2001, -4002, -6003});
        EXPECT_EQ(m.placed, want);
    }
}

TEST(stop_mover, loop_sound_follows_the_drive_state_and_release_keeps_the_stop) {
    mover_machine m;
    m.create(2);
    m.calls.clear();
    m.drive = 0x8;
    call<stop_mover_update>(m.ctx);
    call<stop_mover_update>(m.ctx);  // already running: no second start
    EXPECT_EQ(m.p.loop_sound(), (s32)loop);
    m.drive = 0;
    call<stop_mover_update>(m.ctx);
    EXPECT_EQ(m.p.loop_sound(), -1);
    // Turning the drive off plays a second sound before the loop is stopped by its handle.
    EXPECT_EQ(m.to({sound_play::address, sound_stop::address}),
              (std::vector<timed_call>{{sound_play::address, at(0x18ffc), 0, object_at + 40, 0},
                                       {sound_play::address, at(0x19018), 0, object_at + 40, 0},
                                       {sound_stop::address, loop, 1, 0, 0}}));
    m.p.set_swing_sound((s32)swing);
    // Creation read 2, so finding 1 in the entity afterwards proves that release saves the block's
    // current stop.
    m.p.set_stop(1);
    m.calls.clear();
    call<stop_mover_release>(m.ctx);
    EXPECT_EQ(m.e.state_a(), 1u);
    EXPECT_EQ(m.to({sound_stop::address}), (std::vector<timed_call>{{sound_stop::address, swing, 1, 0, 0}}));
    EXPECT_EQ(m.p.swing_sound(), -1);
}

TEST(stop_panel, one_message_a_frame_in_button_order) {
    struct panel_case {
        bool pressed[3];
        std::vector<timed_call> sent;
    };
    // Buttons 0, 1 and 2 send messages 1, 0 and 2 to id 225. With several pressed, the lowest
    // button wins and the others are dropped for that frame.
    const panel_case cases[] = {
        {{true, true, true}, {{send, 225, 1, 0, 0}}},
        {{false, true, true}, {{send, 225, 0, 0, 0}}},
        {{false, false, true}, {{send, 225, 2, 0, 0}}},
        {{false, false, false}, {}},
    };
    for (const panel_case& c : cases) {
        mover_machine m;
        // The panel's block is laid over the same private memory as the mover's, so `m.p` must not
        // be used as a mover here.
        const stop_panel_block p(m.ctx, m.p.at);
        const interact_point buttons[3] = {p.button_0(), p.button_1(), p.button_2()};
        // 0x4 is the pressed bit; 0x80 is set in both cases, so it alone must not count as a
        // press.
        for (u32 k = 0; k < 3; ++k) buttons[k].set_flags(c.pressed[k] ? 0x84 : 0x80);
        call<stop_panel_update>(m.ctx);
        EXPECT_EQ(m.to({send}), c.sent);
        EXPECT_EQ(m.to({sound_play::address}).size(), c.sent.size());
        if (!c.sent.empty()) { EXPECT_EQ(m.to({sound_play::address})[0], (timed_call{sound_play::address, at(0x18fe0), 0, 0, 0})); }
    }
}
