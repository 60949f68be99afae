// Level 3b's pop-up turret.
#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_3b_3g/tovak3b.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/popup_turret_block.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/overlays/level_3b_3g/level_3b_3d_fixture.h"

using namespace level_3b_3d_test;

namespace {

// Guest addresses are spaced so that the records written here do not overlap, which lets a wrong
// pointer in an expectation show up as a different number. The turret's own bone lies 112 bytes
// into the bone array, so it is always spelled bones_at + 112.
constexpr u32 object_at = 0x80150000, block_at = 0x80150200, entity_at = 0x80150400, model_at = 0x80150600,
              skeleton_at = 0x80150700, bones_at = 0x80151000, model_data_at = 0x80152000, player_at = 0x80153000,
              past_at = 0x80153800, archive_at = 0x80154000, group_at = 0x80155000;
constexpr s16 home_y = -100;
constexpr u32 play = sound_play::address, hit = object_post_hit::address, particles = particle_group_create::address;
constexpr u32 zero_page_word = 12;  // where a write through a missing particle group would land

// A guest machine holding one turret and everything its routines reach: object, entity, block,
// model, skeleton, one bone and a particle group. Library calls are watched, so they are recorded
// and given fixed answers instead of running. The group, angle_x and angle_y members are read when
// the watched call happens, so a case can change them after construction.
struct turret_machine : level_machine {
    call_recorder rec;
    u32 group = group_at;
    s16 angle_x = 0, angle_y = 0;
    explicit turret_machine(u32 flags_a = 0) : level_machine("tovak3b", 0x112ec) {
        current_object.set(ctx, object_at);
        player_object.set(ctx, player_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        o.set_model_instance(model_at);
        o.set_flags_a(flags_a);
        // The object starts at the origin and the home point is far from it, so a position that
        // matches home can only have been copied from the entity.
        for (u32 i = 0; i < 3; ++i) o.set_position(i, 0);
        const entity_record e(ctx, entity_at);
        e.set_home(0, 300), e.set_home(1, home_y), e.set_home(2, -700);
        e.set_angle(1, 0x40);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(model_data_at);
        const bone_record b(ctx, bones_at + 112);
        b.set_flags(0x1);
        // The local rotation gets nine different values, 10 to 18, so that the copy kept as the
        // rest pose is checked element by element, order included.
        for (u32 i = 0; i < 9; ++i) b.local().set_m(i, (s16)(10 + i));
        b.world().set_identity();
        // With an identity rotation the bone only shifts points by (1000, 2000, 3000). The
        // midpoint (0, 0, 100) below therefore becomes a muzzle at (1000, 2000, 3100), the point
        // the firing checks expect.
        b.world().set_t(0, 1000), b.world().set_t(1, 2000), b.world().set_t(2, 3000);
        const s16 a[3] = {10, -4, 90}, c[3] = {-10, 4, 110};  // midpoint (0, 0, 100)
        for (u32 k = 0; k < 3; ++k) {
            guest_write16(ctx, model_data_at + 2188 + 2 * k, (u16)a[k]);
            guest_write16(ctx, model_data_at + 2236 + 2 * k, (u16)c[k]);
        }
        particle_group(ctx, group_at).set_flags(0x10001);
        // The same value as the real group's flags goes into low memory. Clearing bit 0x10000
        // through a null group would turn it into 1, which the missing-group checks would notice.
        guest_write32(ctx, zero_page_word, 0x10001);
        // The archive lookup is made to answer archive_at. The word 12 bytes into it is the
        // resource address that create must hand on to the skeleton.
        guest_write32(ctx, archive_at + 12, 0x8019abc0);
        rec.watch(archive_entry_address::address, archive_at);
        // The lambda holds this and reads group on each call, so setting group to 0 before create
        // makes the creation fail. It also ties the recorder to this instance: a copied machine
        // would still read the original's members.
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) { c.v0() = group; });
        rec.watch(sound_play::address, 0x44);
        rec.watch(object_past_position::address, past_at);
        // The angles are written through the third argument, as the caller expects. They come from
        // angle_x and angle_y, which lets a case steer the aim without working out any geometry.
        rec.watch(angles_toward_point::address, 0, [this](guest_context& c) {
            const short_vector out(c, c.a2());
            out.set_x(angle_x), out.set_y(angle_y), out.set_z(0);
        });
        rec.watch_all({model_resource_apply::address, actor_script_start::address, tracer_create::address,
                       muzzle_flash_create::address, particle_group_stop::address, mesh_slot_release::address,
                       mesh_slot_pair_release::address, sound_stop::address, mesh_instance_pair_hide::address,
                       mesh_instance_hide::address, tracer_place::address, muzzle_flash_show::address,
                       object_post_hit::address});
    }
    game_object object() { return game_object(ctx, object_at); }
    popup_turret_block block() { return popup_turret_block(ctx, block_at); }
    // The calls made during creation are dropped, so later counts and index 0 refer only to what
    // the case itself triggers. Cases that check creation call popup_turret_create directly
    // instead.
    void create() {
        call<popup_turret_create>(ctx);
        rec.calls.clear();
    }
    // A stand-in that answers `result` and on a hit writes the point and the
    // object into the result record (the seventh argument, sp+24).
    void answer(u32 address, u32 result, s16 x = 0, s16 y = 0, s16 z = 0, u32 hit_object = 0) {
        // The lambda captures by value because it runs long after answer has returned. The first
        // four arguments travel in registers but still have 16 bytes of stack reserved, so the
        // fifth is at sp+16 and the seventh at sp+24. On a miss the result record is left
        // untouched.
        rec.watch(address, result, [=](guest_context& c) {
            if (result == 0) return;
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            r.set_point(0, x), r.set_point(1, y), r.set_point(2, z);
            r.set_object(hit_object);
        });
    }
    // Gives the sound numbers in the order they were played, so comparing the whole vector checks
    // order and count together.
    std::vector<u32> sounds() const {
        std::vector<u32> out;
        for (const recorded_call& c : rec.to(play)) out.push_back(c.a0);
        return out;
    }
};

}  // namespace

TEST(popup_turret, create_folded_or_raised_and_release) {
    // Bit 0x10 in the object's flags is the activation bit. Without it the turret is created
    // folded at home with the barrel at 1024; with it, already raised with the barrel at 0.
    for (u32 flags : {0x0u, 0x10u}) {
        turret_machine m(flags);
        call<popup_turret_create>(m.ctx);
        const popup_turret_block b = m.block();
        EXPECT_EQ(b.magazine(), 32);
        EXPECT_EQ(b.interval(), 1);
        EXPECT_EQ(b.barrel(), flags ? 0 : 1024);
        // The entity stores its angle in coarser units, 256 to a turn against 4096 here, so 0x40
        // becomes 0x40 * 16 = 0x400, a quarter turn.
        EXPECT_EQ(b.yaw(), 0x400);
        EXPECT_EQ(b.bone(), bones_at + 112);
        // Create must add bit 0x8 to the bone's flags and keep the 0x1 that was there: 0x1 | 0x8 =
        // 0x9.
        EXPECT_EQ(bone_record(m.ctx, bones_at + 112).flags(), 0x9u);
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(b.rest(i), 10 + (s16)i);
        EXPECT_EQ(m.object().position_x(), 300);
        // Up is negative y, so raised means 500 less: -100 - 500 = -600.
        EXPECT_EQ(m.object().position_y(), flags ? home_y - 500 : home_y);
        EXPECT_EQ(m.object().position_z(), -700);
        // -1 means no motor sound is playing. Zero would not do as the empty mark here, because
        // release and frame go by this value when they decide whether there is a sound to stop or
        // start.
        EXPECT_EQ(b.motor_sound(), -1);
        EXPECT_EQ(b.particles(), group_at);
        // The group comes back with 0x10001 and create clears bit 0x10000, so the effect stays off
        // until a shot sets the bit again.
        EXPECT_EQ(particle_group(m.ctx, group_at).flags(), 0x1u);
        const auto script = m.rec.to(actor_script_start::address);
        ASSERT_EQ(script.size(), 1u);
        EXPECT_EQ(script[0].a1, image + (flags ? 0x10658 : 0x105bc));
        EXPECT_EQ(m.rec.to(archive_entry_address::address)[0].a0, 416u);
        EXPECT_EQ(m.rec.to(model_resource_apply::address)[0], (recorded_call{model_resource_apply::address, skeleton_at, 0x8019abc0, 0, 0}));
        EXPECT_EQ(m.rec.to(tracer_create::address)[0].a0, block_at + 52);
        EXPECT_EQ((s16)m.rec.to(tracer_create::address)[0].a1, 16);
        const auto made = m.rec.to(particles);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].a0, image + 0x104f0);
        EXPECT_EQ(made[0].a1, bones_at + 112 + 48);
        EXPECT_EQ(m.rec.to(muzzle_flash_create::address)[0].a1, block_at + 64);

        // A motor sound is planted by hand, since create leaves none, so that release has
        // something to stop.
        b.set_motor_sound(0x21);
        m.rec.calls.clear();
        call<popup_turret_release>(m.ctx);
        EXPECT_EQ(m.rec.to(particle_group_stop::address)[0].a0, group_at);
        EXPECT_EQ(b.particles(), 0u);
        EXPECT_EQ(m.rec.to(mesh_slot_release::address)[0].a0, block_at + 52);
        EXPECT_EQ(m.rec.to(sound_stop::address)[0].a0, 0x21u);
        // Release also resets the handles it used, to 0 for the group and -1 for the sound. That
        // reset is what makes the second release below harmless to a group or sound that has since
        // been given to someone else.
        EXPECT_EQ(b.motor_sound(), -1);
        m.rec.calls.clear();
        call<popup_turret_release>(m.ctx);  // twice: nothing left to stop
        EXPECT_TRUE(m.rec.to(particle_group_stop::address).empty());
        EXPECT_TRUE(m.rec.to(sound_stop::address).empty());
    }
}

// A particle group that could not be made (0) is never written through.
TEST(popup_turret, missing_particle_group_is_left_alone) {
    turret_machine m;
    m.group = 0;
    call<popup_turret_create>(m.ctx);
    // Queuing a shot makes the frame go through firing as well, so creating, firing and the
    // frame's hiding of effects all meet the null group in one run.
    m.block().set_flags(popup_turret_bits::shot_queued);
    m.answer(ray_cast_objects::address, 0);
    m.answer(world_query::address, 0);
    call<popup_turret_frame>(m.ctx);
    EXPECT_EQ(m.block().magazine(), 31);  // the shot still went
    EXPECT_EQ(guest_read32(m.ctx, zero_page_word), 0x10001u);
}

// A turret without a skeleton keeps bone 0: nothing is posed or fired from it.
TEST(popup_turret, missing_skeleton_is_not_posed_and_fires_nothing) {
    turret_machine m;
    model_instance(m.ctx, model_at).set_skeleton(0);
    // The low words are zeroed first, because with bone 0 any pose or flag written through the
    // bone would land at a small address. The sentinel word keeps its own value and is compared
    // separately below.
    for (u32 a = 0; a < 256; a += 4)
        if (a != zero_page_word) guest_write32(m.ctx, a, 0);
    call<popup_turret_create>(m.ctx);
    EXPECT_EQ(m.block().bone(), 0u);
    EXPECT_TRUE(m.rec.to(model_resource_apply::address).empty());
    // Create must test the bone before adding the matrix offset. Adding it blindly would pass 48
    // here, which no longer looks like a null pointer.
    EXPECT_EQ(m.rec.to(particles)[0].a1, 0u);  // no frame matrix for the group
    m.block().set_flags(popup_turret_bits::shot_queued);
    call<popup_turret_frame>(m.ctx);
    for (u32 a = 0; a < 256; a += 4) EXPECT_EQ(guest_read32(m.ctx, a), a == zero_page_word ? 0x10001u : 0u) << a;
    // The shot is still used up, 32 to 31, and its queued flag cleared. Otherwise a turret without
    // a skeleton would keep the same shot pending for ever.
    EXPECT_EQ(m.block().magazine(), 31);
    EXPECT_EQ(m.block().flags(), 0);
    EXPECT_TRUE(m.rec.to(tracer_place::address).empty());
}

TEST(popup_turret, messages_set_clear_and_ask_the_activation_bit) {
    struct message_case {
        u32 message, before, after, answer;
    };
    // Message 0 sets bit 0x10, 1 clears it, 2 answers whether it is set and 3 does nothing. The
    // neighbouring bits 0x100 and 0x1 are there to show that only the one bit changes, as in 0x111
    // becoming 0x101.
    const message_case cases[] = {
        {0, 0x100, 0x110, 0}, {1, 0x111, 0x101, 0}, {2, 0x10, 0x10, 1}, {2, 0x1, 0x1, 0}, {3, 0x10, 0x10, 0},
    };
    for (bool live : {true, false}) {
        for (const message_case& c : cases) {
            turret_machine m;
            const entity_record e(m.ctx, entity_at);
            // While the object exists its flags are the ones that count; with a null object the
            // message works on the entity's flags. The side that must not be used holds
            // 0xf0000000, so a change to the wrong record is caught.
            e.set_flags(live ? 0xf0000000 : c.before);
            m.object().set_flags_a(live ? c.before : 0xf0000000);
            EXPECT_EQ(call<popup_turret_message>(m.ctx, e, live ? object_at : 0u, c.message, 0u), c.answer);
            EXPECT_EQ(live ? m.object().flags_a() : e.flags(), c.after) << c.message;
            EXPECT_EQ(live ? e.flags() : m.object().flags_a(), 0xf0000000u);
        }
    }
}

TEST(popup_turret, raise_then_lower_step_by_step) {
    turret_machine m;
    m.create();
    // Raise: 25 climbs, then 32 barrel steps; the call from 32 to 0 still answers 0.
    std::vector<int> answered;
    int sound_call = 0;
    // The loop ends at the first answer of 1. The limit of 60 keeps a turret that never finishes
    // from hanging the run; answered then stays empty and the comparison below fails.
    for (int n = 1; n <= 60 && answered.empty(); ++n) {
        if (call<popup_turret_raise>(m.ctx) == 1) answered.push_back(n);
        if (sound_call == 0 && !m.rec.to(play).empty()) sound_call = n;
        if (n == 25) {
            // The climb is complete before the barrel moves: 500 units in 25 calls, 20 a call on
            // average.
            EXPECT_EQ(m.object().position_y(), home_y - 500);
        }
        if (n == 57) {
            EXPECT_EQ(m.block().barrel(), 0);
        }
    }
    EXPECT_EQ(answered, std::vector<int>{58});
    // The sound goes by the barrel as the call finds it. Calls 26 to 38 have made 13 steps of 32,
    // so call 39 starts from 1024 - 416 = 608; call 38 started from exactly 640, which is not
    // below the limit.
    EXPECT_EQ(sound_call, 39);  // the barrel at 608, the first below 640
    EXPECT_EQ(m.sounds(), std::vector<u32>{227});
    // The mark that keeps the sound from repeating on every later step is cleared once the raise
    // is done, so the next raise can be heard too.
    EXPECT_EQ(m.block().raise_sounded(), 0u);

    m.rec.calls.clear();
    std::vector<std::pair<int, u32>> heard;
    answered.clear();
    for (int n = 1; n <= 60 && answered.empty(); ++n) {
        const size_t before = m.rec.to(play).size();
        if (call<popup_turret_lower>(m.ctx) == 1) answered.push_back(n);
        for (size_t k = before; k < m.rec.to(play).size(); ++k) heard.push_back({n, m.rec.to(play)[k].a0});
        if (n == 32) {
            // Lowering runs in the reverse order: the barrel folds for 32 calls while the body
            // stays at full height, and only then does the body sink.
            EXPECT_EQ(m.object().position_y(), home_y - 500);
        }
    }
    EXPECT_EQ(answered, std::vector<int>{58});
    // Call 8 begins with seven steps made, 7 * 32 = 224, the first value above 200; call 7 began
    // at 192. Call 33 is the first to find the barrel fully folded, and there the body starts
    // down.
    EXPECT_EQ(heard, (std::vector<std::pair<int, u32>>{{8, 227}, {33, 225}}));  // above 200; at 1024
    EXPECT_EQ(m.object().position_y(), home_y);
    EXPECT_EQ(m.block().barrel(), 1024);
}

TEST(popup_turret, created_raised_answers_the_first_raise) {
    turret_machine m(0x10);
    m.create();
    // A turret created raised has no climb or barrel steps left, so it answers 1 at once. It still
    // plays the sound, because the barrel at 0 is already below 640.
    EXPECT_EQ(call<popup_turret_raise>(m.ctx), 1u);
    EXPECT_EQ(m.sounds(), std::vector<u32>{227});
}

TEST(popup_turret, track_steps_and_on_target) {
    struct step_case {
        s32 d;
        s16 step;
        bool motor;
    };
    // The step grows with the distance: 1 up to 8 units off, 8 up to 16, 16 up to 32, then 32. A
    // difference of 0 counts as negative and steps by -1, so an axis never rests exactly on its
    // aim. The motor counts as running only for steps of 16 and 32.
    const step_case cases[] = {
        {0, -1, false},   {8, 1, false},    {9, 8, false},     {-8, -1, false},  {16, 8, false},  {-16, -8, false},
        {17, 16, true},   {32, 16, true},   {-32, -16, true},  {33, 32, true},   {-33, -32, true}, {-9, -8, false},
    };
    for (const step_case& c : cases) {
        turret_machine m;
        const popup_turret_block b = m.block();
        // Both axes get the same difference, and the barrel starts at 500 so that no case reaches
        // the 0 or 1024 limit of the pitch.
        b.set_yaw(100), b.set_aim_yaw((s16)(100 + c.d));
        b.set_barrel(500), b.set_aim_pitch((s16)(500 + c.d));
        // The motor starts switched on, so the cases that expect 0 show that track clears it and
        // does not merely leave it alone.
        b.set_motor_on(1);
        call<popup_turret_track>(m.ctx, b);
        EXPECT_EQ(b.yaw(), 100 + c.step) << c.d;
        EXPECT_EQ(b.barrel(), 500 + c.step) << c.d;
        EXPECT_EQ(b.motor_on(), c.motor ? 1u : 0u) << c.d;
        EXPECT_EQ(b.flags() & popup_turret_bits::on_target, popup_turret_bits::on_target) << c.d;
    }
    struct wrap_case {
        s16 yaw, aim_yaw, barrel, aim_pitch;
        s16 yaw_after, barrel_after, aim_pitch_after;
        bool on;
    };
    // Angles wrap at 4096. In the first row 2000 - (-2000) = 4000 becomes -96, so the yaw steps
    // down to -2032 and not the long way round. In the second, 2100 is first brought to -1996,
    // leaving 96 to go and one step of 32 to -1964. On target means less than 128 off on both
    // axes, measured before the step.
    const wrap_case wraps[] = {
        {-2000, 2000, 0, 0, -2032, -1, 0, true},        // across the half turn: -96
        {2100, -1900, 0, 0, -1964, -1, 0, true},        // the body first into range
        {0, 127, 0, 1500, 32, 32, 1024, false},         // pitch kept to 1024
        {0, 127, 0, -50, 32, -1, 0, true},              // and to 0
        {0, 128, 0, 0, 32, -1, 0, false},               // 128 off is not on target
        {0, 0, 0, 128, -1, 32, 128, false},
        {-2100, 2000, 0, 0, 1997, -1, 0, true},         // the body from below the half turn
        // The on-target bound on the negative side of each axis.
        {0, 0, 128, 0, -1, 96, 0, false},
        {0, 0, 127, 0, -1, 95, 0, true},
        {128, 0, 0, 0, 96, -1, 0, false},
        {127, 0, 0, 0, 95, -1, 0, true},
    };
    for (const wrap_case& w : wraps) {
        turret_machine m;
        const popup_turret_block b = m.block();
        b.set_yaw(w.yaw), b.set_aim_yaw(w.aim_yaw), b.set_barrel(w.barrel), b.set_aim_pitch(w.aim_pitch);
        // Starting with on_target set proves that the bit is cleared as well as set, and
        // shot_queued shows that the other flags survive.
        b.set_flags(popup_turret_bits::on_target | popup_turret_bits::shot_queued);
        call<popup_turret_track>(m.ctx, b);
        EXPECT_EQ(b.yaw(), w.yaw_after) << w.yaw << " " << w.aim_yaw;
        EXPECT_EQ(b.barrel(), w.barrel_after) << w.aim_pitch;
        EXPECT_EQ(b.aim_pitch(), w.aim_pitch_after);
        EXPECT_EQ(b.flags(), popup_turret_bits::shot_queued | (w.on ? popup_turret_bits::on_target : 0));
    }
}

TEST(popup_turret, aim_toward_the_past_player_point) {
    struct aim_case {
        s16 x, y;  // the angles answered
        s16 pitch, yaw;
    };
    // The pitch is the answered x angle negated, the yaw the y angle as it is, and both are
    // wrapped into a half turn either way. For x = 3000 that gives -3000 + 4096 = 1096; for y =
    // 2049 it gives 2049 - 4096 = -2047.
    const aim_case cases[] = {{100, 200, -100, 200}, {3000, -3000, 1096, 1096}, {-2049, 2049, -2047, -2047},
                              {2048, -2048, -2048, -2048}};
    for (const aim_case& c : cases) {
        turret_machine m;
        const game_object o = m.object();
        // The z values make a difference of -30000 - 70000 = -100000, which does not fit in 16
        // bits. The vector handed to the angle routine therefore has to be a long one.
        o.set_position_x(1000), o.set_position_y(-500), o.set_position_z(70000);
        const short_vector p(m.ctx, past_at);
        p.set_x(1100), p.set_y(-900), p.set_z(-30000);
        m.angle_x = c.x, m.angle_y = c.y;
        call<popup_turret_aim>(m.ctx, m.block());
        EXPECT_EQ(m.block().aim_pitch(), c.pitch);
        EXPECT_EQ(m.block().aim_yaw(), c.yaw);
        const auto past = m.rec.to(object_past_position::address);
        ASSERT_EQ(past.size(), 1u);
        EXPECT_EQ(past[0].a0, player_at);
        EXPECT_EQ(past[0].a1, 128u);
        const recorded_call a = m.rec.to(angles_toward_point::address)[0];
        // The recorder keeps only the argument values, so these vectors are read from guest memory
        // after the call. That works only while nothing has reused the memory behind the pointers.
        const long_vector from(m.ctx, a.a0), to(m.ctx, a.a1);
        EXPECT_EQ(from.x() | from.y() | from.z(), 0);
        EXPECT_EQ(to.x(), 100);
        // Unlike x and z this is not the plain difference, which would be -900 + 500 = -400.
        EXPECT_EQ(to.y(), -40);
        EXPECT_EQ(to.z(), -100000);
        EXPECT_EQ(a.a3, 1u);
    }
    // No player: the aim stays.
    turret_machine m;
    player_object.set(m.ctx, 0);
    m.block().set_aim_pitch(77), m.block().set_aim_yaw(-77);
    call<popup_turret_aim>(m.ctx, m.block());
    EXPECT_EQ(m.block().aim_pitch(), 77);
    EXPECT_EQ(m.block().aim_yaw(), -77);
    EXPECT_TRUE(m.rec.to(object_past_position::address).empty());
}

TEST(popup_turret, engage_bursts_pauses_and_reloads) {
    struct engage_case {
        u32 seed;
        u8 magazine;
        u16 burst, pause;  // after the first call
    };
    // Burst length and pause are both drawn from the seed. The last row repeats seed 1 with one
    // shot left: the burst of 6 is cut to 1 while the pause stays 28, so a burst never asks for
    // more than the magazine holds.
    const engage_case cases[] = {{1, 32, 6, 28}, {10, 32, 7, 29}, {33, 32, 4, 15}, {1, 1, 1, 28}};
    for (const engage_case& c : cases) {
        turret_machine m;
        const popup_turret_block b = m.block();
        // Create is not called here, so the magazine and the interval must be set by hand. An
        // interval of 1 gives a shot on every call.
        b.set_magazine(c.magazine), b.set_interval(1);
        b.set_aim_yaw(0), b.set_yaw(0), b.set_barrel(0);
        game_random_seed.set(m.ctx, c.seed);
        // The first call only chooses the burst and the pause. No shot is queued until the next
        // one.
        EXPECT_EQ(call<popup_turret_engage>(m.ctx), 0u);
        EXPECT_EQ(b.burst_left(), c.burst) << c.seed;
        EXPECT_EQ(b.pause(), c.pause) << c.seed;
        EXPECT_EQ(b.flags() & popup_turret_bits::shot_queued, 0);
        // One queued shot a call; the frame fires it.
        m.answer(ray_cast_objects::address, 0);
        m.answer(world_query::address, 0);
        for (u32 k = 0; k < c.burst; ++k) {
            EXPECT_EQ(call<popup_turret_engage>(m.ctx), 0u);
            EXPECT_EQ(b.flags() & popup_turret_bits::shot_queued, popup_turret_bits::shot_queued);
            // Engage only queues; the frame fires, takes one from the magazine and clears the
            // flag. Leaving the frame out would leave the magazine full and the flag from the
            // first shot standing.
            call<popup_turret_frame>(m.ctx);
        }
        EXPECT_EQ(b.magazine(), c.magazine - c.burst);
        if (c.magazine == 1) {
            EXPECT_EQ(call<popup_turret_engage>(m.ctx), 1u);  // empty: reload
            EXPECT_EQ(b.magazine(), 32);
            continue;
        }
        // The pause counts down by one a call, and only after the burst is spent. With seed 1 a
        // full round is 1 + 6 + 28 calls.
        for (u32 k = 0; k < c.pause; ++k) EXPECT_EQ(call<popup_turret_engage>(m.ctx), 0u);
        EXPECT_EQ(b.pause(), 0);
        EXPECT_EQ(b.burst_left(), 0);
    }
    // Off target, a finished pause starts no burst.
    turret_machine m;
    const popup_turret_block b = m.block();
    b.set_magazine(32), b.set_yaw(0);
    // The angle answer is changed, not the block's aim, because engage works out the aim again on
    // each call and would overwrite it.
    m.angle_y = 1000;
    game_random_seed.set(m.ctx, 1);
    EXPECT_EQ(call<popup_turret_engage>(m.ctx), 0u);
    EXPECT_EQ(b.burst_left(), 0);
    // An unchanged seed shows that no random number is drawn while off target.
    EXPECT_EQ(game_random_seed(m.ctx), 1u);
}

TEST(popup_turret, fire_at_an_object_a_wall_before_it_a_wall_or_nothing) {
    struct fire_case {
        u32 object_answer, world_answer;
        s16 end_z;  // where the tracer ends
        bool posts_hit, impact;
    };
    // The second row has both answers at once: the wall at 5000 stands before the object at 7000,
    // so the tracer stops at the wall and the object is not hit.
    const fire_case cases[] = {
        {1, 0, 7000, true, false},
        {1, 1, 5000, false, true},
        {0, 1, 5000, false, true},
        {0, 0, 9100, false, false},  // 6000 along the barrel from the muzzle at z 3100
    };
    for (const fire_case& c : cases) {
        turret_machine m;
        m.create();
        const popup_turret_block b = m.block();
        b.set_flash_a(0x80160000), b.set_flash_b(0x80160100), b.set_tracer(0x80160200);
        b.set_flags(popup_turret_bits::shot_queued | popup_turret_bits::on_target);
        m.answer(ray_cast_objects::address, c.object_answer, 1000, 2000, 7000, 0x80157000);
        m.answer(world_query::address, c.world_answer, 1000, 2000, 5000);
        const damage_message d = hit_damage_message(m.ctx);
        // The shared message is filled with ones first, so a field that fire forgot to set would
        // show up as a leftover from an earlier hit.
        d.set_flags(0xff), d.set_info(0xff), d.set_damage(0xffff), d.set_damage_class(0xff);
        call<popup_turret_fire>(m.ctx, b);
        EXPECT_EQ(b.magazine(), 31);
        // Firing uses up the queued shot but leaves on_target alone, since that bit belongs to
        // track.
        EXPECT_EQ(b.flags(), popup_turret_bits::on_target);
        const auto cast = m.rec.to(ray_cast_objects::address);
        ASSERT_EQ(cast.size(), 1u);
        const short_vector start(m.ctx, cast[0].a0), end(m.ctx, cast[0].a1);
        EXPECT_EQ(cast[0].a2, 328u);
        const auto placed = m.rec.to(tracer_place::address);
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0].a0, 0x80160200u);
        const short_vector tracer_start(m.ctx, placed[0].a1), tracer_end(m.ctx, placed[0].a2);
        EXPECT_EQ(tracer_start.x(), 1000);
        EXPECT_EQ(tracer_start.y(), 2000);
        EXPECT_EQ(tracer_start.z(), 3100);
        EXPECT_EQ(tracer_end.z(), c.end_z);
        const auto wq = m.rec.to(world_query::address);
        ASSERT_EQ(wq.size(), 1u);
        EXPECT_EQ(wq[0].a3, 0x4000400u);
        const auto posted = m.rec.to(hit);
        ASSERT_EQ(posted.size(), c.posts_hit ? 1u : 0u);
        if (c.posts_hit) {
            EXPECT_EQ(posted[0].a0, object_at);
            EXPECT_EQ(posted[0].a1, 0x80157000u);
            EXPECT_EQ(posted[0].a2, 0x800f1284u);
            EXPECT_EQ(d.flags(), 0u);
            EXPECT_EQ(d.impact(0), 1000);
            EXPECT_EQ(d.impact(1), 2000);
            EXPECT_EQ(d.impact(2), 7000);
            EXPECT_EQ(d.info(), 1);
            EXPECT_EQ(d.damage(), 0x5019);
            EXPECT_EQ(d.damage_class(), 0);
        }
        // The impact sound comes before the shot's own sound, which is why index 0 is the impact
        // further down when its position is read.
        std::vector<u32> expect_sounds;
        if (c.impact) expect_sounds.push_back(228);
        expect_sounds.push_back(222);
        EXPECT_EQ(m.sounds(), expect_sounds);
        const auto made = m.rec.to(particles);
        ASSERT_EQ(made.size(), c.impact ? 1u : 0u);
        if (c.impact) {
            EXPECT_EQ(made[0].a0, 0x800d8f44u);
            EXPECT_EQ(made[0].a1, 0u);
            EXPECT_EQ(short_vector(m.ctx, made[0].a2).z(), 5000);
            const long_vector at(m.ctx, m.rec.to(play)[0].a2);
            EXPECT_EQ(at.x(), 1000);
            EXPECT_EQ(at.z(), 5000);
        }
        const auto flash = m.rec.to(muzzle_flash_show::address);
        ASSERT_EQ(flash.size(), 1u);
        EXPECT_EQ(flash[0].a2, bones_at + 112 + 48);
        EXPECT_EQ(long_vector(m.ctx, flash[0].a3).z(), 3100);
        // Create had left these flags at 1, so firing is what set bit 0x10000 again. The frame
        // clears it when no shot is fired.
        EXPECT_EQ(particle_group(m.ctx, group_at).flags(), 0x10001u);
    }
}

TEST(popup_turret, shot_sound_on_odd_shots) {
    turret_machine m;
    m.create();
    m.answer(ray_cast_objects::address, 0);
    m.answer(world_query::address, 0);
    std::vector<bool> sounded;
    for (int k = 0; k < 6; ++k) {
        const size_t before = m.rec.to(play).size();
        call<popup_turret_fire>(m.ctx, m.block());
        sounded.push_back(m.rec.to(play).size() > before);
    }
    // The magazine starts at 32, so the shots that are heard leave 31, 29 and 27 behind, and the
    // silent ones 30, 28 and 26.
    EXPECT_EQ(sounded, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(m.rec.to(play)[0].a2, object_at + 40);
}

TEST(popup_turret, frame_poses_hides_the_effects_and_runs_the_motor_sound) {
    turret_machine m;
    m.create();
    const popup_turret_block b = m.block();
    b.set_flash_a(0x80160000), b.set_flash_b(0x80160100), b.set_tracer(0x80160200);
    b.set_barrel(0);  // a quarter turn up from folded
    b.set_yaw(1024);
    // The rest pose scales the axes by 1, 1/2 and 1/4, with 4096 as one. Unequal scales make the
    // order of multiplication visible: rest times turn puts 2048 and -1024 off the diagonal, while
    // turn times rest would put 1024 and -2048 there.
    for (u32 i = 0; i < 9; ++i) b.set_rest(i, (s16)(i == 0 ? 4096 : i == 4 ? 2048 : i == 8 ? 1024 : 0));
    particle_group(m.ctx, group_at).set_flags(0x10001);
    // The barrel's turn as the library would make it for -1024: a quarter turn about x.
    static constexpr s16 quarter[9] = {4096, 0, 0, 0, 0, 4096, 0, -4096, 0};
    m.rec.watch(rotation_about_x::address, 0, [](guest_context& c) {
        for (u32 i = 0; i < 9; ++i) gte_matrix(c, c.a1()).set_m(i, quarter[i]);
    });
    m.rec.watch(rotation_about_y::address);
    const gte_matrix local = bone_record(m.ctx, bones_at + 112).local();
    local.set_spare(0x1234), local.set_t(0, 55);
    call<popup_turret_frame>(m.ctx);
    // The turn is the barrel less 1024, so the bone's rest pose is the folded one and a barrel of
    // 1024 means no turn at all.
    EXPECT_EQ(m.rec.to(rotation_about_x::address)[0].a0, (u32)-1024);
    EXPECT_EQ(m.rec.to(rotation_about_y::address)[0].a0, 1024u);
    EXPECT_EQ(m.rec.to(rotation_about_y::address)[0].a1, object_at + 20);
    EXPECT_EQ(local.spare(), 0x1234);  // only the rotation is written
    EXPECT_EQ(local.t(0), 55);
    const s16 posed[9] = {4096, 0, 0, 0, 0, 2048, 0, -1024, 0};  // rest x turn
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(local.m(i), posed[i]) << i;
    EXPECT_EQ(particle_group(m.ctx, group_at).flags(), 0x1u);
    EXPECT_EQ(m.rec.to(mesh_instance_pair_hide::address)[0].a1, 0x80160100u);
    EXPECT_EQ(m.rec.to(mesh_instance_hide::address)[0].a0, 0x80160200u);
    EXPECT_TRUE(m.rec.to(tracer_place::address).empty());

    // Motor: spinning starts the loop once; stopping stops it and plays 224.
    m.rec.calls.clear();
    call<popup_turret_spin>(m.ctx);
    // Spin adds a fixed 16 to the yaw, 1024 to 1040, whatever the aim is.
    EXPECT_EQ(b.yaw(), 1040);
    call<popup_turret_frame>(m.ctx);
    call<popup_turret_frame>(m.ctx);
    // Two frames but one start: once the answered handle 0x44 is stored in place of -1, later
    // frames see that the loop is already playing.
    ASSERT_EQ(m.rec.to(play).size(), 1u);
    EXPECT_EQ(m.rec.to(play)[0], (recorded_call{play, 223, 0, object_at + 40, block_at + 68}));
    EXPECT_EQ(b.motor_sound(), 0x44);
    b.set_motor_on(0);
    call<popup_turret_frame>(m.ctx);
    EXPECT_EQ(m.rec.to(sound_stop::address)[0].a0, 0x44u);
    EXPECT_EQ(m.sounds(), (std::vector<u32>{223, 224}));
    EXPECT_EQ(m.rec.to(play)[1], (recorded_call{play, 224, 0, object_at + 40, 0}));
}
