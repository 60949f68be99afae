#include <gtest/gtest.h>

#include <array>

#include "game/kernel/render_views.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/camera_state.h"
#include "game/records/class_descriptor.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/mount_record.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

using block = std::array<s32, 4>;  // x, y, z, word

// Holds the seven arguments of one spawn call. The defaulted comparison lets a whole vector of
// spawns be checked in one expectation, which also fixes their order.
struct spawn {
    u32 slot, type, variant;
    s16 x, y, z;
    u16 yaw;
    bool operator==(const spawn&) const = default;
};

// A running cutscene with an actor in slot 1, a player with a model, and
// recording stand-ins for every routine the callbacks call.
struct scene_machine : tovak1_machine {
    // Fixed guest addresses for the records. They must stay far enough apart that a field written
    // in one record does not land in the next; the entity at 0x80161800, for example, has 0x400
    // bytes before the actor's model.
    static constexpr u32 record = 0x80160000, actor = 0x80161000, player = 0x80161400, entity = 0x80161800;
    static constexpr u32 actor_model = 0x80161c00, actor_colour = 0x80161d00;
    static constexpr u32 player_model = 0x80161e00, player_skeleton = 0x80161f00, player_mount = 0x80162000;
    static constexpr u32 view = 0x80162100;
    std::vector<block> placed, faced;  // blocks handed to the slot placement and the facing
    std::vector<spawn> spawned;
    std::vector<std::pair<u32, u32>> messages;  // id, message
    std::function<u32(u32, u32)> reply = [](u32, u32) { return 0u; };

    // Reads four consecutive guest words as signed values, so negative coordinates compare
    // directly with plain literals.
    static block read_block(guest_context& c, u32 at) {
        return {(s32)guest_read32(c, at), (s32)guest_read32(c, at + 4), (s32)guest_read32(c, at + 8),
                (s32)guest_read32(c, at + 12)};
    }
    // Links the records the way the callbacks walk them: from the current cutscene to slot 1's
    // actor, then to its entity and model, and from the player to its model, skeleton and mount.
    // Slot 0 and the slots above 1 are not filled here.
    scene_machine() {
        cutscene_current.set(ctx, record);
        cutscene_record(ctx, record).set_actors(1, actor);
        player_object.set(ctx, player);
        main_view.set(ctx, view);
        const game_object a(ctx, actor);
        a.set_entity(entity);
        a.set_model_instance(actor_model);
        model_instance(ctx, actor_model).set_view_item(actor_colour);
        // An arbitrary id that is easy to recognise: it comes back as the fourth word of the
        // facing block in the actor set-up test.
        entity_record(ctx, entity).set_id(4242);
        const game_object p(ctx, player);
        p.set_model_instance(player_model);
        p.set_mount(player_mount);
        model_instance(ctx, player_model).set_skeleton(player_skeleton);
        // The placement receives its block in a1, after the slot number in a0, while the facing
        // receives its block in a0. Both are copied during the call, because a block built in the
        // callback's stack frame can be overwritten later.
        rec.watch(actor_slot_bind_zero::address, 0, [this](guest_context& c) { placed.push_back(read_block(c, c.a1())); });
        rec.watch(object_face_point::address, 0, [this](guest_context& c) { faced.push_back(read_block(c, c.a0())); });
        // The first four arguments arrive in registers and the rest on the stack. They start at sp
        // + 16 because the MIPS calling convention reserves the first 16 bytes for a0 to a3. The
        // coordinates are narrowed to signed 16 bits and the yaw to unsigned 16 bits.
        rec.watch(object_spawn_to_slot::address, 0, [this](guest_context& c) {
            spawned.push_back({c.a0(), c.a1(), c.a2(), (s16)c.a3(), (s16)guest_read32(c, c.sp() + 16),
                               (s16)guest_read32(c, c.sp() + 20), (u16)guest_read32(c, c.sp() + 24)});
        });
        // Logs the message first, then puts the reply in v0, the return register, where the
        // callback looks for the answer.
        rec.watch(object_send_message::address, 0, [this](guest_context& c) {
            messages.push_back({c.a0(), c.a1()});
            c.v0() = reply(c.a0(), c.a1());
        });
        // These routines are only recorded and have no effect on guest memory. An object handed to
        // object_set_position keeps its old position, for instance, so tests check the call's
        // arguments and not the result.
        rec.watch_all({view_set_depth_shift::address, view_set_fog_range::address, object_set_position::address,
                       character_motion_settle::address, object_post_delete::address, entity_cond_prepare::address,
                       control_entry_set::address, sound_stop::address, pickup_apply::address,
                       actor_slot_clear::address, letterbox_aux::address, stream_request::address,
                       explosion_spawn::address, scene_entity_step::address, object_lookup::address});
    }
    cutscene_record r() { return cutscene_record(ctx, record); }
    // Sets the flag that the end callbacks take as a skipped scene. It writes the flags word as a
    // whole, so call it before setting other flags.
    void skip() { r().set_flags(0x800000); }
    static u32 at(u32 offset) { return tovak1_image.address(offset); }
};

}  // namespace

// The eye follows the slot-1 actor by a timetable: each row's first and last
// frames, the frames without a move, and frame 1380's placement and facing.
TEST(tovak1_scenes, the_eye_follows_the_actor_by_the_timetable) {
    // In rows where moves is false the three offsets are unused; the test then checks that the eye
    // words stayed as they were.
    struct row {
        s32 frame;
        bool moves;
        s32 dx, dy, dz;
    };
    // Rows sit on both sides of most boundaries, such as 179 and 180 or 1079 and 1080, so a
    // comparison that is off by one frame fails. Between 420 and 570 only the y offset differs,
    // -4000 against 500.
    const row rows[] = {
        {0, true, 4000, 2000, 4000},     {179, true, 4000, 2000, 4000},    {180, true, 2000, -4000, -2000},
        {359, true, 2000, -4000, -2000}, {360, false, 0, 0, 0},             {419, false, 0, 0, 0},
        {420, true, -3000, -4000, -3000}, {570, true, -3000, 500, -3000},   {869, true, -3000, 500, -3000},
        {1079, true, -3000, 500, 3000},  {1080, false, 0, 0, 0},            {1380, false, 0, 0, 0},
        {1560, false, 0, 0, 0},          {1561, false, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.frame);
        scene_machine m;
        const game_object a(m.ctx, scene_machine::actor);
        a.set_position_x(100);
        a.set_position_y(-200);
        a.set_position_z(300);
        m.r().set_time(r.frame);
        // Fills the eye words with a pattern no row produces, so a word left alone can be told
        // from one written as zero.
        for (u32 i = 0; i < 3; ++i) m.r().channel(0).set_value(i, 0x11111111);
        call<scene_eye_timetable>(m.ctx);
        if (r.moves) {
            // The eye is stored with its whole part in the upper 16 bits. At frame 0 the x word is
            // 100 + 4000 = 4100, or 0x1004, shifted to 0x10040000. The cast to unsigned before the
            // shift keeps negative sums well defined.
            EXPECT_EQ((u32)m.r().channel(0).value(0), (u32)(100 + r.dx) << 16);
            EXPECT_EQ((u32)m.r().channel(0).value(1), (u32)(-200 + r.dy) << 16);
            EXPECT_EQ((u32)m.r().channel(0).value(2), (u32)(300 + r.dz) << 16);
            // The flags started at zero, so this exact match shows that a move raises this bit and
            // no other.
            EXPECT_EQ(m.r().flags(), 0x100000u);
        } else {
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.r().channel(0).value(i), 0x11111111);
            EXPECT_EQ(m.r().flags(), 0u);
        }
        // Frame 1380 is left out because it does call routines; the next test covers them. On the
        // other frames the timetable touches only the cutscene record.
        if (r.frame != 1380) {
            EXPECT_TRUE(m.rec.calls.empty());
        }
    }
}

// Frame 1380: object 555 goes one eighth of the actor's back axis behind it
// (an eighth of m12 up), then turns toward a fixed offset from the actor.
TEST(tovak1_scenes, frame_1380_places_and_turns_object_555) {
    scene_machine m;
    const game_object a(m.ctx, scene_machine::actor);
    a.set_position_x(1000);
    a.set_position_y(2000);
    a.set_position_z(3000);
    // Elements 2, 5 and 8 form the third column of the 3x3 rotation, the object's z axis, with
    // 4096 standing for 1.0.
    a.set_rotation(2, -800);   // m02
    a.set_rotation(5, 160);    // m12
    a.set_rotation(8, 4096);   // m22
    m.r().set_time(1380);
    call<scene_eye_timetable>(m.ctx);
    // The order matters: the object has to be placed before it is turned, since the facing depends
    // on where it stands.
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{actor_slot_bind_zero::address, object_face_point::address}));
    EXPECT_EQ(m.rec.calls[0].a0, 0u);
    // With the axis above, x moves by 800 / 8 = +100 and z by -4096 / 8 = -512. The y offset of
    // +10 is one sixteenth of m12's 160. The fourth word carries the object id, 555.
    EXPECT_EQ(m.placed, (std::vector<block>{{1000 + 100, 2000 + 10, 3000 - 512, 555}}));
    // The target is the actor's position plus a constant offset that does not turn with the
    // actor's rotation.
    EXPECT_EQ(m.faced, (std::vector<block>{{1000 - 12074, 2000 + 4439, 3000 + 9858, 555}}));
}

// The eye words hold the sum's low 16 bits as the whole part.
TEST(tovak1_scenes, the_eye_words_keep_the_low_16_bits_of_the_sum) {
    scene_machine m;
    const game_object a(m.ctx, scene_machine::actor);
    a.set_position_x(30000);    // + 4000 = 34000, past s16
    a.set_position_y(-70000);   // + 2000 = -68000
    a.set_position_z(0x12345);  // + 4000
    m.r().set_time(0);
    call<scene_eye_timetable>(m.ctx);
    // 34000 is 0x84d0, so the word has its sign bit set and would read as a negative coordinate.
    // Likewise -68000 keeps only 0xf660, and 0x12345 + 4000 = 0x132e5 keeps 0x32e5. The callback
    // wraps and does not clamp.
    EXPECT_EQ((u32)m.r().channel(0).value(0), 0x84d00000u);
    EXPECT_EQ((u32)m.r().channel(0).value(1), (u32)(-68000) << 16);
    EXPECT_EQ((u32)m.r().channel(0).value(2), (u32)(0x12345 + 4000) << 16);
}

// The set-ups spawn their actors with every argument, the five-actor scene
// after its entity preparation and slot-0 placement.
TEST(tovak1_scenes, the_set_ups_spawn_their_actors) {
    {
        scene_machine m;
        // Empties slot 1 so that the callback can find an actor there only after its own spawn
        // call has run.
        m.r().set_actors(1, 0);
        // The stand-in binds the spawned actor to slot 1 as the service does.
        m.rec.watch(object_spawn_to_slot::address, 0, [&m](guest_context& c) {
            m.spawned.push_back({c.a0(), c.a1(), c.a2(), (s16)c.a3(), (s16)guest_read32(c, c.sp() + 16),
                                 (s16)guest_read32(c, c.sp() + 20), (u16)guest_read32(c, c.sp() + 24)});
            // Without this binding the callback would read an empty slot after the spawn, and the
            // focus, flags and colour checks below would have no actor to look at.
            cutscene_record(c, scene_machine::record).set_actors(1, scene_machine::actor);
        });
        // Starts with the upper half set, so a callback that merely added bit 3 would leave
        // 0xffff0008 and fail the check for 8.
        game_object(m.ctx, scene_machine::actor).set_flags_d(0xffff0000);
        call<scene_actor_setup>(m.ctx);
        EXPECT_EQ(m.spawned, (std::vector<spawn>{{1, 41, 0, 23134, 2740, 534, 0}}));
        EXPECT_EQ(m.r().focus(), scene_machine::actor);
        EXPECT_EQ(game_object(m.ctx, scene_machine::actor).flags_d(), 8u);  // the whole word
        // The fourth word is the id from the actor's entity record, so the facing block is
        // completed only after the spawn has filled slot 1.
        EXPECT_EQ(m.faced, (std::vector<block>{{-9867, 2740, 9924, 4242}}));
        // The number beside the address says how many arguments count for this routine. The
        // expected entry has zeros past that number, so leftover register contents do not matter.
        EXPECT_EQ(with_args(m.rec.to(view_set_depth_shift::address), {{view_set_depth_shift::address, 2}}),
                  (std::vector<recorded_call>{{view_set_depth_shift::address, scene_machine::view, 1, 0, 0}}));
        EXPECT_EQ(with_args(m.rec.to(view_set_fog_range::address), {{view_set_fog_range::address, 3}}),
                  (std::vector<recorded_call>{{view_set_fog_range::address, scene_machine::view, 0x3000, 16380, 0}}));
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(view_item(m.ctx, scene_machine::actor_colour).second_colour(i), 5120);
    }
    scene_machine m;
    // The two blocks get different words, so swapping the facing and placement data, or using
    // constants in place of the image's data, would show up below.
    place_words(m.at(tovak1_face_five), {1, 2, 3, 4});
    place_words(m.at(tovak1_place_five), {5, 6, 7, 8});
    call<scene_spawn_five_actors>(m.ctx);
    EXPECT_EQ(m.rec.calls[0], (recorded_call{entity_cond_prepare::address, 8774, 0, 0, 0}));
    EXPECT_EQ(m.rec.calls[1].address, actor_slot_bind_zero::address);
    EXPECT_EQ(m.placed, (std::vector<block>{{5, 6, 7, 8}}));
    // Slots 2 to 5 are filled first and slot 1 last. The vector comparison holds the callback to
    // that order as well as to the arguments.
    EXPECT_EQ(m.spawned, (std::vector<spawn>{{2, 27, 1, 1500, 1450, 2800, 2048},
                                             {3, 27, 1, 1800, 1450, 2300, 2048},
                                             {4, 27, 1, 700, 1450, 2150, 2048},
                                             {5, 27, 1, 1150, 1450, 1850, 2048},
                                             {1, 29, 1, -2450, 1400, -150, 1028}}));
    EXPECT_EQ(m.rec.calls.back().address, object_face_point::address);
    EXPECT_EQ(m.faced, (std::vector<block>{{1, 2, 3, 4}}));
}

// The player comes back shown; played out it is placed and the actor kept,
// skipped it is unmounted, placed, settled and the actor deleted; a skip with
// no actor leaves the player where it is.
TEST(tovak1_scenes, the_restore_end_puts_the_player_back_played_or_skipped) {
    // The calls listed are those expected before the shared tail of facing, depth shift and fog
    // range, which is appended for each row below.
    struct row {
        bool skipped, actor;
        std::vector<u32> calls_before_facing;
    };
    const row rows[] = {
        {false, true, {object_set_position::address}},
        {false, false, {object_set_position::address}},
        {true, true, {object_set_position::address, character_motion_settle::address, object_post_delete::address}},
        {true, false, {}},
    };
    for (const row& r : rows) {
        // Packs the two switches into one number for the failure message: 2 means skipped without
        // an actor, 3 skipped with one.
        SCOPED_TRACE(r.skipped * 2 + r.actor);
        scene_machine m;
        if (r.skipped) m.skip();
        if (!r.actor) m.r().set_actors(1, 0);
        place_words(m.at(tovak1_player_end_position), {10, 20, 30, 40});
        // Bit 0 is the one the callback must clear to show the player. Bit 5 is set as well to
        // prove the other flags survive, so 0x21 becomes 0x20.
        skeleton_record(m.ctx, scene_machine::player_skeleton).set_flags(0x21);
        mount_record(m.ctx, scene_machine::player_mount).set_carrier(0x80170000);
        call<scene_end_restore_player>(m.ctx);
        EXPECT_EQ(skeleton_record(m.ctx, scene_machine::player_skeleton).flags(), 0x20u);
        std::vector<u32> expected = r.calls_before_facing;
        // These three calls close the scene in all four cases, even when a skip finds no actor and
        // nothing else is done.
        for (u32 a : {object_face_point::address, view_set_depth_shift::address, view_set_fog_range::address}) expected.push_back(a);
        EXPECT_EQ(m.rec.order(), expected);
        // For a skip without an actor this loop has nothing to visit; the order check above
        // already proves that no move was made.
        for (const recorded_call& c : m.rec.to(object_set_position::address)) {
            EXPECT_EQ(c.a0, scene_machine::player);
            EXPECT_EQ(scene_machine::read_block(m.ctx, c.a1)[0], 10);  // the frame copy is still there below sp
            EXPECT_EQ(c.a2, 1u);
        }
        // The carrier is cleared only when a skip finds an actor. In the other three cases the
        // mount must still hold the carrier set above.
        if (r.skipped && r.actor) {
            EXPECT_EQ(m.rec.to(object_post_delete::address)[0].a0, scene_machine::actor);
            EXPECT_EQ(mount_record(m.ctx, scene_machine::player_mount).carrier(), 0u);
        } else {
            EXPECT_EQ(mount_record(m.ctx, scene_machine::player_mount).carrier(), 0x80170000u);
        }
        // The condition groups as (not skipped and actor present), so the flag is expected only on
        // an actor kept after a scene that played out. A skipped scene deletes its actor instead.
        EXPECT_EQ(game_object(m.ctx, scene_machine::actor).flags_e(), !r.skipped && r.actor ? 0x2000000u : 0u);
        // The facing is third from the end, as the order check has established. Its argument must
        // point directly at the image's block, not at a copy on the stack.
        EXPECT_EQ(m.rec.calls[m.rec.calls.size() - 3].a0, m.at(tovak1_end_facing));
        EXPECT_EQ(m.rec.to(view_set_depth_shift::address)[0].a1, 2u);
        EXPECT_EQ(m.rec.to(view_set_fog_range::address)[0].a1, 6144u);
        EXPECT_EQ(m.rec.to(view_set_fog_range::address)[0].a2, 8190u);
    }
}

// Skipped: the final states, each state-2 ask with its fallback when refused;
// played out: no message. The kept sound stops either way.
TEST(tovak1_scenes, the_object_states_end_sends_its_repairs_only_after_a_skip) {
    for (bool skipped : {false, true}) {
        SCOPED_TRACE(skipped);
        scene_machine m;
        if (skipped) m.skip();
        // Objects 1661 and 1665 accept message 2, while 1614 and 1664 refuse it. One run therefore
        // covers both outcomes.
        m.reply = [](u32 id, u32 message) { return (u32)(message == 2 && (id == 1661 || id == 1665)); };
        tovak1_kept_sound.set(m.ctx, 77);
        call<scene_end_object_states>(m.ctx);
        using msgs = std::vector<std::pair<u32, u32>>;
        // A refused message 2 is followed at once by the fallback for that object: 0 for 1614 and
        // 1 for 1664. The accepted asks to 1661 and 1665 have no follow-up.
        const msgs repairs = {{1670, 4}, {1554, 0}, {1614, 2}, {1614, 0}, {1661, 2}, {1664, 2}, {1664, 1}, {1665, 2}};
        EXPECT_EQ(m.messages, skipped ? repairs : msgs{});
        EXPECT_EQ(m.rec.to(sound_stop::address), (std::vector<recorded_call>{{sound_stop::address, 77, 1, 0, 0}}));
        // The stored handle is reset to -1 after the stop, so a later run does not stop the same
        // sound again.
        EXPECT_EQ(tovak1_kept_sound(m.ctx), -1);
    }
    scene_machine m;
    // Here -1 means that no sound is kept. The scene was not skipped either, so the callback must
    // make no call at all.
    tovak1_kept_sound.set(m.ctx, -1);
    call<scene_end_object_states>(m.ctx);
    EXPECT_TRUE(m.rec.calls.empty());
}

// The world-settings end: skip repairs (the player moved back only before
// frame 725), then always the messages, music 9 and the far settings.
TEST(tovak1_scenes, the_world_settings_end_repairs_a_skip_and_sets_the_far_view) {
    struct row {
        bool skipped;
        s32 frame;
        u32 live;  // what the lookup finds live
        bool moved, deleted;
    };
    // The first row has an early frame and a live object but no skip, so neither the move nor the
    // delete may happen. Frames 724 and 725 sit on either side of the limit for moving the player
    // back.
    const row rows[] = {{false, 10, 0x80170000, false, false},
                        {true, 724, 0x80170000, true, true},
                        {true, 725, 0, false, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.frame);
        scene_machine m;
        if (r.skipped) m.skip();
        m.r().set_time(r.frame);
        m.rec.watch(object_lookup::address, 0, [&](guest_context& c) { guest_write32(c, c.a2(), r.live); });
        const world_render_settings s = world_render_params(m.ctx).live();
        // The starting flags show that the callback adds bits and does not overwrite: 0x31 with 6
        // added gives the 0x37 checked at the end.
        s.set_flags(0x31);
        call<scene_end_world_settings>(m.ctx);
        using msgs = std::vector<std::pair<u32, u32>>;
        // The repair messages to 8889 come first and the two unconditional ones follow, so the
        // order is part of what is checked.
        msgs expected = r.skipped ? msgs{{8889, 5}, {8889, 2}} : msgs{};
        expected.insert(expected.end(), {{9444, 1}, {8774, 0}});
        EXPECT_EQ(m.messages, expected);
        EXPECT_EQ(m.rec.to(object_post_delete::address).size(), r.deleted ? 1u : 0u);
        const auto moves = m.rec.to(object_set_position::address);
        // Stops the test on a wrong count, because the lines below index moves[0], which must
        // exist.
        ASSERT_EQ(moves.size(), r.moved ? 1u : 0u);
        if (r.moved) {
            // Only x, y and z are checked. The fourth word is compared with itself, so whatever
            // value it holds passes.
            EXPECT_EQ(scene_machine::read_block(m.ctx, moves[0].a1), (block{2390, 1350, -1200, (s32)guest_read32(m.ctx, moves[0].a1 + 12)}));
            EXPECT_EQ(m.rec.to(control_entry_set::address)[0].a0, 1u);
        }
        EXPECT_EQ(m.rec.to(control_entry_set::address).size(), r.moved ? 1u : 0u);
        EXPECT_EQ(game_flow(m.ctx).music_request(), 9);
        EXPECT_EQ(s.projection(), 380);
        EXPECT_EQ(s.far_distance(), 8192);
        EXPECT_EQ(s.blend_steps(), 1);
        EXPECT_EQ(s.flags(), 0x37);
    }
}

// The render-skip end: message 1 straight to slot 2's handler, slot 1
// deleted, message 0 to 2166 and control entry 0 after a skip; the far view
// always. A class without a message handler is not called.
TEST(tovak1_scenes, the_render_skip_end_repairs_a_skip_and_sets_the_far_view) {
    // Slot 2's object needs its own class descriptor and entity, because the callback takes the
    // handler from the first and passes the second as an argument.
    constexpr u32 slot2 = 0x80163000, desc = 0x80163400, handler = 0x80163800, slot2_entity = 0x80163c00;
    struct row {
        bool skipped, slots, has_handler;
    };
    // One row plays the scene out; the other three skip it with slots and handler present, with
    // both slots empty, and with no handler in the class.
    const row rows[] = {{false, true, true}, {true, true, true}, {true, false, true}, {true, true, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.skipped * 4 + r.slots * 2 + r.has_handler);
        scene_machine m;
        if (r.skipped) m.skip();
        m.r().set_actors(1, r.slots ? scene_machine::actor : 0);
        m.r().set_actors(2, r.slots ? slot2 : 0);
        game_object(m.ctx, slot2).set_class_desc(desc);
        game_object(m.ctx, slot2).set_entity(slot2_entity);
        class_descriptor(m.ctx, desc).set_message_handler(r.has_handler ? handler : 0);
        m.rec.watch(handler, 7);
        call<scene_end_render_skip>(m.ctx);
        // Built in the order the callback must work: handler, delete, message, control entry.
        // Empty slots drop the first two calls, while a missing handler drops only the first.
        std::vector<u32> expected;
        if (r.skipped) {
            if (r.slots && r.has_handler) expected.push_back(handler);
            if (r.slots) expected.push_back(object_post_delete::address);
            expected.push_back(object_send_message::address);
            expected.push_back(control_entry_set::address);
        }
        EXPECT_EQ(m.rec.order(), expected);
        if (r.skipped && r.slots && r.has_handler) {
            // The handler gets the entity, the object, the message number 1 and a zero. It is
            // called directly, so this message does not appear in the list of sent messages.
            EXPECT_EQ(m.rec.calls[0], (recorded_call{handler, slot2_entity, slot2, 1, 0}));
        }
        if (r.skipped) {
            EXPECT_EQ(m.messages, (std::vector<std::pair<u32, u32>>{{2166, 0}}));
            EXPECT_EQ(m.rec.to(control_entry_set::address)[0].a0, 0u);
        }
        // Checked in all four rows, as the far view does not depend on the skip. The flags started
        // at zero here, so the added bits alone give 6.
        EXPECT_EQ(world_render_params(m.ctx).live().far_distance(), 8192);
        EXPECT_EQ(world_render_params(m.ctx).live().flags(), 6);
    }
}

// The pickup-10 end steps the scene's entities and slots only after a skip.
TEST(tovak1_scenes, the_pickup_end_steps_the_scene_only_after_a_skip) {
    for (bool skipped : {false, true}) {
        scene_machine m;
        if (skipped) m.skip();
        call<scene_end_pickup_10>(m.ctx);
        std::vector<recorded_call> expected;
        if (skipped)
            expected = {{scene_entity_step::address, 6972, 0, 0, 0},
                        {scene_entity_step::address, 6973, 0, 0, 0},
                        {actor_slot_clear::address, 1, 0, 0, 0},
                        {actor_slot_clear::address, 2, 0, 0, 0}};
        // The pickup is applied whether or not the scene was skipped, and after the repairs when
        // there are any.
        expected.push_back({pickup_apply::address, 10, 0, 0, 0});
        EXPECT_EQ(m.rec.calls, expected);
    }
}

// The small callbacks: focus and blocks, slot steps and pickups, music,
// stream and flag, the three explosions, the letterbox call.
TEST(tovak1_scenes, the_small_callbacks_pass_their_blocks_and_numbers) {
    struct row {
        // Holds a function that yields the callback's guest address, so callbacks of different
        // types can share one table and be started through call_address.
        u32 (*address)();
        u32 place, face;  // 0: none
        bool focus_player;
    };
    const row rows[] = {
        {scene_focus_player_place_a::address, tovak1_place_a, tovak1_face_a, true},
        {scene_focus_player_place_b::address, tovak1_place_b, tovak1_face_b, true},
        {scene_focus_player_place::address, tovak1_place_player, tovak1_face_player, true},
        {scene_slot0_place_face::address, tovak1_place_c, tovak1_face_c, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.place);
        scene_machine m;
        // A recognisable value that is not the player's address. The last row expects it
        // unchanged, which shows that this callback leaves the focus alone.
        m.r().set_focus(0x1234);
        call_address(m.ctx, r.address());
        EXPECT_EQ(with_args(m.rec.calls, {{actor_slot_bind_zero::address, 2}, {object_face_point::address, 1}}),
                  (std::vector<recorded_call>{{actor_slot_bind_zero::address, 0, m.at(r.place), 0, 0},
                                                           {object_face_point::address, m.at(r.face), 0, 0, 0}}));
        EXPECT_EQ(m.r().focus(), r.focus_player ? scene_machine::player : 0x1234u);
    }
    // Both callbacks are held to the same result: slots 1 to 3 cleared in rising order, then
    // pickup 11.
    for (u32 (*steps)() : {scene_slot_steps_pickup_a::address, scene_slot_steps_pickup_b::address}) {
        scene_machine m;
        call_address(m.ctx, steps());
        EXPECT_EQ(m.rec.calls, (std::vector<recorded_call>{{actor_slot_clear::address, 1, 0, 0, 0},
                                                           {actor_slot_clear::address, 2, 0, 0, 0},
                                                           {actor_slot_clear::address, 3, 0, 0, 0},
                                                           {pickup_apply::address, 11, 0, 0, 0}}));
    }
    {
        scene_machine m;
        EXPECT_EQ(call<scene_music_word_3>(m.ctx), 3u);
        EXPECT_EQ(game_flow(m.ctx).music_request(), 3);
        EXPECT_EQ(call<scene_pickup_16>(m.ctx), 1u);
        // This machine also ran the music callback, so the exact list shows that the music request
        // was a plain store with no routine called.
        EXPECT_EQ(m.rec.calls, (std::vector<recorded_call>{{pickup_apply::address, 16, 0, 0, 0},
                                                           {stream_request::address, 1, 1, 0, 0}}));
        EXPECT_EQ(level_state_table(m.ctx, 4), 1);
        call<scene_letterbox_call>(m.ctx);
        // Takes only the newest entry, because the pickup and stream calls from earlier in this
        // block are still in the list.
        EXPECT_EQ(with_args({m.rec.calls.back()}, {{letterbox_aux::address, 1}}),
                  (std::vector<recorded_call>{{letterbox_aux::address, 1, 0, 0, 0}}));
    }
    scene_machine m;
    std::vector<block> points;
    m.rec.watch(explosion_spawn::address, 0, [&](guest_context& c) {
        EXPECT_EQ(c.a0(), scene_machine::at(tovak1_triple_explosion));
        block b = scene_machine::read_block(c, c.a1());
        // The fourth word is not part of the check, so it is cleared before the comparison. The
        // copy is taken inside the call, so each explosion keeps its own point.
        b[3] = 0;
        points.push_back(b);
    });
    call<scene_triple_explosion>(m.ctx);
    EXPECT_EQ(points, (std::vector<block>{{7338, 949, 6971, 0}, {7186, 584, 6582, 0}, {7494, 421, 6285, 0}}));
}

// ---- The scene camera -------------------------------------------------------------

namespace {

// A main camera whose mode stack the stand-ins keep as a depth and a top mode.
struct camera_machine : scene_machine {
    static constexpr u32 camera = 0x80164000, object = 0x80164800;
    // Starts with one ordinary mode, 3, so the stack is not empty and there is something to return
    // to after a pop.
    std::vector<u8> stack{3};  // mode numbers, top last
    std::vector<std::array<s16, 3>> pushed_points;
    camera_machine() {
        view_camera_state(ctx).set_last_camera(camera);
        current_object.set(ctx, object);
        // Models a push by adding mode 9 to the stack and writing it to the camera record. Both
        // must change together, because the code under test reads the mode from the record while
        // the tests check the stack.
        rec.watch(camera_mode_push::address, 0, [this](guest_context& c) {
            stack.push_back(9);
            camera_state(c, camera).set_mode_number(9);
            pushed_points.push_back({(s16)guest_read16(c, c.a3()), (s16)guest_read16(c, c.a3() + 2), (s16)guest_read16(c, c.a3() + 4)});
        });
        // Brings back the mode below the popped one. Taking the last entry off would leave back()
        // reading an empty vector, so a pop needs at least two entries on the stack.
        rec.watch(camera_mode_pop::address, 0, [this](guest_context& c) {
            stack.pop_back();
            camera_state(c, camera).set_mode_number(stack.back());
        });
        rec.watch(camera_aim_mode_enter::address, 0, [this](guest_context& c) {
            stack.push_back(5);
            camera_state(c, camera).set_mode_number(5);
        });
    }
    void aim() {
        stack.push_back(5);
        camera_state(ctx, camera).set_mode_number(5);
    }
};

}  // namespace

// The point behind an object facing +z: 2048 back, 400 up, in 16-bit wrap.
TEST(tovak1_scene_camera, the_point_behind_lies_back_along_the_objects_z_axis) {
    struct row {
        s32 x, y, z;
        s16 m02, m12, m22;
        s16 px, py, pz;
    };
    // Row one: z is 3000 - 2048 = 952 and y is 200 - 400 = -200, as up is negative. Row two wraps
    // both ways: 34815 becomes -30721 and -33168 becomes 32368. Row three tilts the axis, so y is
    // -2048 - 400 = -2448, while x 0x12345 keeps 0x2345.
    const row rows[] = {
        {100, 200, 3000, 0, 0, 4096, 100, -200, 952},
        {32767, -32768, 1000, -4096, 0, 0, (s16)(32767 + 2048), (s16)(-32768 - 400), 1000},
        {0x12345, 0, 0, 0, 4096, 0, 0x2345, -2448, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.x);
        camera_machine m;
        const game_object o(m.ctx, camera_machine::object);
        o.set_position_x(r.x);
        o.set_position_y(r.y);
        o.set_position_z(r.z);
        o.set_rotation(2, r.m02);
        o.set_rotation(5, r.m12);
        o.set_rotation(8, r.m22);
        constexpr u32 out = 0x80165000;
        call<point_behind_current_object>(m.ctx, out);
        EXPECT_EQ(short_vector(m.ctx, out).x(), r.px);
        EXPECT_EQ(short_vector(m.ctx, out).y(), r.py);
        EXPECT_EQ(short_vector(m.ctx, out).z(), r.pz);
    }
}

// Push then pop: the stack depth comes back, and aim mode stays on top when
// the player was aiming; the scene block pushed is the image's.
TEST(tovak1_scene_camera, push_then_pop_keeps_the_stack_depth_and_aim_mode) {
    for (bool aiming : {false, true}) {
        SCOPED_TRACE(aiming);
        camera_machine m;
        if (aiming) m.aim();
        const std::vector<u8> before = m.stack;
        game_object(m.ctx, camera_machine::object).set_rotation(8, 4096);
        game_object(m.ctx, camera_machine::object).set_position_z(5000);
        // Six distinct words, so that a block which is cut short, shifted or taken from elsewhere
        // is noticed.
        place_words(m.at(tovak1_scene_mode_block), {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff});
        std::vector<u32> block_words;
        m.rec.watch(camera_mode_push::address, 0, [&](guest_context& c) {
            for (u32 i = 0; i < 6; ++i) block_words.push_back(guest_read32(c, c.a1() + 4 * i));
            EXPECT_EQ(c.a0(), camera_machine::camera);
            EXPECT_EQ(c.a2(), 0u);
            EXPECT_EQ((s16)guest_read16(c, c.a3() + 4), 5000 - 2048);
            m.stack.push_back(9);
            camera_state(c, camera_machine::camera).set_mode_number(9);
        });
        call<scene_camera_push>(m.ctx);
        EXPECT_EQ(block_words, (std::vector<u32>{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
        EXPECT_EQ(m.stack.size(), before.size() + 1);
        // When aiming, the scene mode goes in beneath aim mode: {3, 5} becomes {3, 9, 5}, one
        // entry deeper with 5 still on top. Otherwise {3} becomes {3, 9}.
        EXPECT_EQ(m.stack.back(), aiming ? 5 : 9);
        call<scene_camera_pop>(m.ctx);
        // The pop has to remove the scene mode and not simply the top entry: {3, 9, 5} must return
        // to {3, 5}, with aim mode kept.
        EXPECT_EQ(m.stack, before);
        EXPECT_EQ(camera_state(m.ctx, camera_machine::camera).mode_number(), before.back());
    }
}

// Follow: nothing in aim mode; a fixed-eye mode gets the point as its eye and
// an eye move; another mode gets it as the eye point with the player as the
// look source.
TEST(tovak1_scene_camera, follow_moves_the_eye_except_in_aim_mode) {
    for (u32 mode : {0u, 1u, 2u}) {  // 0, 1: mode flags bit 0; 2: aiming
        SCOPED_TRACE(mode);
        camera_machine m;
        const camera_state c(m.ctx, camera_machine::camera);
        if (mode == 2) m.aim();
        c.set_mode_flags(mode == 1 ? 1 : 0);
        // The rotation is left at zero, so the step back along the axis adds nothing to x and the
        // point's x is simply 700.
        game_object(m.ctx, camera_machine::object).set_position_x(700);
        const game_object p(m.ctx, scene_machine::player);
        p.set_position_x(11);
        // Larger than 16 bits on purpose: the look source keeps only the low half, so 0x10016 is
        // expected back as 0x16.
        p.set_position_y(0x10016);
        p.set_position_z(-33);
        call<scene_camera_follow>(m.ctx);
        // Each field is also checked in the modes that must not write it. When aiming, all of them
        // stay at zero, which shows that the callback returned without touching the camera.
        EXPECT_EQ(c.fixed_eye(0), mode == 1 ? 700 : 0);
        EXPECT_EQ(c.flags(), mode == 1 ? 0x100000u : 0u);
        EXPECT_EQ(c.eye_point(0), mode == 0 ? 700 : 0);
        EXPECT_EQ(c.look_source(0), mode == 0 ? 11 : 0);
        EXPECT_EQ(c.look_source(1), mode == 0 ? 0x16 : 0);
        EXPECT_EQ(c.look_source(2), mode == 0 ? -33 : 0);
        EXPECT_TRUE(m.rec.calls.empty());
    }
}

// ---- The later images' copies ------------------------------------------------------

// tovak2a's set-ups: placement, entity bindings and facings at the 32-byte
// stride; preparation, placement, binding, three spawns and one facing.
TEST(tovak1_scenes, the_tovak2a_set_ups_place_bind_and_spawn) {
    level_image_machine m("tovak2a", &overlay_base_tovak2a, tovak2a_image.size);
    m.ctx.sp() = game_machine::stack_top;
    std::vector<spawn> spawned;
    m.rec.watch_all({actor_slot_bind_zero::address, actor_slot_bind::address, object_face_point::address,
                     entity_cond_prepare::address});
    m.rec.watch(object_spawn_to_slot::address, 0, [&](guest_context& c) {
        spawned.push_back({c.a0(), c.a1(), c.a2(), (s16)c.a3(), (s16)guest_read32(c, c.sp() + 16),
                           (s16)guest_read32(c, c.sp() + 20), (u16)guest_read32(c, c.sp() + 24)});
    });
    auto at = [](u32 offset) { return tovak2a_image.address(offset); };
    call<scene_place_three_actors>(m.ctx);
    // Each actor has a 16-byte placement block followed by its facing block, hence the 32-byte
    // stride: 0x13764, 0x13784 and 0x137a4 for placing, and each plus 0x10 for facing. All three
    // are placed before the first one is turned.
    EXPECT_EQ(with_args(m.rec.calls, {{actor_slot_bind_zero::address, 2}, {actor_slot_bind::address, 3}, {object_face_point::address, 1}}),
              (std::vector<recorded_call>{{actor_slot_bind_zero::address, 0, at(0x13764), 0, 0},
                                                       {actor_slot_bind::address, 1, 53, at(0x13784), 0},
                                                       {actor_slot_bind::address, 2, 54, at(0x137a4), 0},
                                                       {object_face_point::address, at(0x13774), 0, 0, 0},
                                                       {object_face_point::address, at(0x13794), 0, 0, 0},
                                                       {object_face_point::address, at(0x137b4), 0, 0, 0}}));
    // Drops the first callback's calls so that the indices below count from the second callback's
    // first call.
    m.rec.calls.clear();
    call<scene_spawn_three_actors>(m.ctx);
    EXPECT_EQ(m.rec.order(), (std::vector<u32>{entity_cond_prepare::address, entity_cond_prepare::address,
                                               actor_slot_bind_zero::address, actor_slot_bind::address,
                                               object_spawn_to_slot::address, object_spawn_to_slot::address,
                                               object_spawn_to_slot::address, object_face_point::address}));
    // Entities 53 and 54 are prepared before anything is placed or spawned; the order check above
    // fixes that.
    EXPECT_EQ(m.rec.calls[0].a0, 53u);
    EXPECT_EQ(m.rec.calls[1].a0, 54u);
    EXPECT_EQ(m.rec.calls[2].a1, at(0x13950));
    // Slot 4 is bound with a zero where the other bindings pass a block, so entity 804 gets no
    // placement data here.
    EXPECT_EQ(m.rec.calls[3], (recorded_call{actor_slot_bind::address, 4, 804, 0, 0}));
    EXPECT_EQ(spawned, (std::vector<spawn>{{1, 27, 1, -13209, 6606, 2295, 512},
                                           {2, 27, 1, -13209, 6606, 2595, 1024},
                                           {3, 41, 0, -18007, 3606, 215, 2048}}));
    EXPECT_EQ(m.rec.calls[7].a0, at(0x13960));
}

TEST(tovak1_scenes, the_tovak2c_callback_sets_flag_127) {
    level_image_machine m("tovak2c", &overlay_base_tovak2c, tovak2c_image.size);
    // The callback returns the same value, 2, that it stores in entry 127 of the level state
    // table; both are checked.
    EXPECT_EQ(call<game_flag_127_set>(m.ctx), 2u);
    EXPECT_EQ(level_state_table(m.ctx, 127), 2);
}
