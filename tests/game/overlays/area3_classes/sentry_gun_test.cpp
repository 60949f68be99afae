// The sentry gun family run through its rows in two synthetic images (code
// and data shifts), with recording stand-ins for the main executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area3_classes/sentry_gun_decl.h"
#include "game/records/actor_record.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/sentry_gun_block.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

// Drives the sentry gun routines in two synthetic overlay images and checks the guest memory they
// leave and the calls they make. The sentry fixture wires up an object with its private block,
// skeleton and player and hands out meshes from a pool; firing and updating run the set-up on top
// of it and then add the state and answers their tests need. Aim and turn leave their result in
// the target state bits, the fire cycle turns those into a fire request, and firing uses up the
// request and a shot. Update brings aim, turn, shot, sound, lamp and bone poses together, so the
// tests of the single steps explain its numbers.
constexpr u32 image_3b = 0x80100000, image_ti = 0x80120000;
constexpr u32 size_3b = 0x10400, size_ti = 0x3b400;  // sizes other than the real images'
constexpr u32 object_at = 0x80170000, private_at = 0x80170200, actor_at = 0x80170400, entity_at = 0x80170500,
              model_at = 0x80170580, skeleton_at = 0x80170600, bones_at = 0x80171000, model_data_at = 0x80174000,
              player_at = 0x80175000, past_at = 0x80175800, archive_at = 0x80176000;
// A set-up takes 33 instances, the lamp and 32 slot meshes, so the pool ends at 0x80184200, below
// view.
constexpr u32 meshes_at = 0x80180000, mesh_stride = 0x200;  // instance, local matrix +0x100, extra +0x180, anim +0x1c0
constexpr u32 view = 0x80189000;
// Distance by which the ti data lies further into its image than the tovak3b data. The lamp asset,
// for example, is at 0x10320 in one and at 0x2af0c + 0x10320 = 0x3b22c in the other, still inside
// size_ti.
constexpr u32 ti_data = 0x2af0c;

// The base fixture does not run the set-up, so tests of single routines write the block fields
// they depend on themselves.
struct sentry : game_machine {
    call_recorder rec;
    u32 meshes_made = 0;
    sentry() {
        synthetic_overlay_load("tovak3b", &overlay_base_tovak3b, image_3b, size_3b);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, size_ti);
        main_view.set(ctx, view);
        current_object.set(ctx, object_at);
        player_object.set(ctx, player_at);
        game_object o(ctx, object_at);
        o.set_private_block(private_at);
        o.set_actor(actor_at);
        o.set_entity(entity_at);
        o.set_model_instance(model_at);
        o.set_flags_a(0);
        o.set_flags_e(0);
        // Indices 0, 4 and 8 are the diagonal, so this is the identity with 4096 as one.
        for (u32 i = 0; i < 9; ++i) o.set_rotation(i, i % 4 == 0 ? 4096 : 0);
        // The stored words are 0, 0x10000 and 0x20000. An aim that took the whole words into its
        // difference would be off by 0x10000 on y, which run_aim would notice.
        for (u32 i = 0; i < 3; ++i) o.set_position(i, 0x10000 * (s32)i);  // low halves 0
        game_object(ctx, player_at).set_flags_c(0);
        actor_record(ctx, actor_at).set_script(0);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(model_data_at);
        game_flow(ctx).set_world_mode(0);
        // Takes the next instance from the pool and points its matrix, extra area and animation
        // block into the same 0x200 bytes. The flags start at 0, so a 1 seen after the set-up was
        // written by it.
        auto make = [this](guest_context& c) {
            const u32 at = meshes_at + mesh_stride * meshes_made++;
            mesh_instance m(c, at);
            m.set_flags(0);
            m.set_local_matrix(at + 0x100);
            m.set_extra_area(at + 0x180);
            m.set_anim_block(at + 0x1c0);
            gte_matrix(c, at + 0x100).set_identity();
            c.v0() = at;
        };
        // Both creation calls draw on one counter, so addresses follow the order of creation
        // across them; the lamp is made first and gets meshes_at.
        rec.watch(mesh_instance_from_asset::address, 0, make);
        rec.watch(mesh_instance_create::address, 0, make);
        rec.watch(archive_entry_address::address, archive_at);
        // The set-up is expected to pass this word on as the second argument of
        // model_resource_apply.
        guest_write32(ctx, archive_at + 12, 0x8019abc0);
        rec.watch_all({model_resource_apply::address, muzzle_flash_create::address, mesh_instance_attach::address,
                       mesh_slot_pair_release::address, mesh_instance_release_chain::address, sound_stop::address,
                       mesh_instance_pair_hide::address, stack_switch_alt::address, stack_restore::address,
                       object_post_hit::address, muzzle_flash_show::address, matrix_look_at::address,
                       matrix_multiply::address});
        // The handle that a started sound gives back; the update test looks for 77 in the block.
        rec.watch(sound_play::address, 77);
        // Plain integer root, rounded down.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        // Scales to a length of 4096 and rounds to nearest; a zero vector stays zero, which avoids
        // dividing by 0. The length is taken before the first write, so input and output may be
        // the same vector.
        stub_at<vector_normalize>([](guest_context& c) {
            const long_vector in(c, c.a0()), out(c, c.a1());
            const double len = std::sqrt((double)in.x() * in.x() + (double)in.y() * in.y() + (double)in.z() * in.z());
            for (u32 i = 0; i < 3; ++i) out.set_v(i, len == 0 ? 0 : (s32)std::lround(in.v(i) * 4096 / len));
        });
        // The lagged player position: one short vector, asked for per axis.
        rec.watch(object_past_position::address, past_at);
    }
    sentry_gun_block block() { return sentry_gun_block(ctx, private_at); }
    game_object object() { return game_object(ctx, object_at); }
    // Bone records are 112 bytes apart.
    static u32 bone(u32 n) { return bones_at + 112 * n; }
    void set_up_3b() { call<sentry_gun_setup_tovak3b>(ctx); }
};

}  // namespace

// Runs the set-up in each image, then releases the gun at once. The 35 are the lamp, 16 tracers,
// 16 impacts and the flash pair.
TEST(sentry_gun, setup_writes_the_start_values_and_release_frees_35_meshes) {
    struct image_case {
        bool ti;
        u32 base, data;
    };
    for (const image_case c : {image_case{false, image_3b, 0}, image_case{true, image_ti, ti_data}}) {
        sentry h;
        for (u32 n = 1; n <= 2; ++n) {
            bone_record b(h.ctx, h.bone(n));
            // The set-up has to add 0x8 and keep this bit, giving 0x9.
            b.set_flags(0x1);
            // A different value in each element and bone, so a swapped or shifted copy into the
            // rest matrices shows up.
            for (u32 i = 0; i < 9; ++i) b.local().set_m(i, (s16)(100 * n + i));
        }
        // The midpoint is (150, -101, -1). On y the sum is -201, and half of it has to round down
        // to -101, not towards zero to -100.
        const s16 a[3] = {100, -301, 7}, b2[3] = {200, 100, -9};
        for (u32 k = 0; k < 3; ++k) {
            guest_write16(h.ctx, model_data_at + 2036 + 2 * k, (u16)a[k]);
            guest_write16(h.ctx, model_data_at + 2052 + 2 * k, (u16)b2[k]);
        }
        const sentry_gun_block p = h.block();
        // Covers the first 260 bytes of the block, so a start value the set-up failed to write
        // reads as garbage and not as a lucky 0.
        for (u32 i = 0; i < 65; ++i) guest_write32(h.ctx, private_at + 4 * i, 0xdeadbeef);
        if (c.ti)
            call<sentry_gun_setup_ti>(h.ctx);
        else
            h.set_up_3b();

        EXPECT_EQ(p.shots_left(), 16);
        EXPECT_EQ(p.sub_counter(), 7);
        EXPECT_EQ(p.fire_request(), 0u);
        EXPECT_EQ(p.yaw_low(), -2048);
        EXPECT_EQ(p.yaw_high(), 2048);
        EXPECT_EQ(p.pitch_high(), 768);
        EXPECT_EQ(p.pitch_low(), -64);
        // The start pitch is the middle of the range: (768 - 64) / 2 = 352.
        EXPECT_EQ(p.pitch(), 352);
        EXPECT_EQ(p.yaw(), 0);
        EXPECT_EQ(p.target_state(), 0u);
        EXPECT_EQ(p.last_pitch(), 0);
        EXPECT_EQ(p.last_yaw(), 0);
        EXPECT_EQ(p.sound_armed(), 1u);
        // -1 stands for no sound playing.
        EXPECT_EQ(p.sound(), -1);
        EXPECT_EQ(p.bone_1(), h.bone(1));
        EXPECT_EQ(p.bone_2(), h.bone(2));
        EXPECT_EQ(bone_record(h.ctx, h.bone(1)).flags(), 0x9u);
        EXPECT_EQ(bone_record(h.ctx, h.bone(2)).flags(), 0x9u);
        for (u32 i = 0; i < 9; ++i) {
            EXPECT_EQ(p.rest_1(i), (s16)(100 + i));
            EXPECT_EQ(p.rest_2(i), (s16)(200 + i));
        }
        const auto prepared = h.rec.to(model_resource_apply::address);
        ASSERT_EQ(prepared.size(), 1u);
        EXPECT_EQ(prepared[0].a0, skeleton_at);
        EXPECT_EQ(prepared[0].a1, 0x8019abc0u);
        EXPECT_EQ(prepared[0].a2, 0u);
        EXPECT_EQ(h.rec.to(archive_entry_address::address)[0].a0, 130u);

        // The lamp on bone 2 at the muzzle points' midpoint; then 16 tracers and 16 impacts.
        const auto lamp_made = h.rec.to(mesh_instance_from_asset::address);
        ASSERT_EQ(lamp_made.size(), 1u);
        EXPECT_EQ(lamp_made[0].a0, c.base + c.data + 0x10320);
        EXPECT_EQ(lamp_made[0].a1, h.bone(2) + 48);
        EXPECT_EQ(p.lamp(), meshes_at);
        const gte_matrix lamp_place(h.ctx, meshes_at + 0x100);
        EXPECT_EQ(lamp_place.t(0), 150);
        EXPECT_EQ(lamp_place.t(1), -101);
        EXPECT_EQ(lamp_place.t(2), -1);
        EXPECT_EQ(h.rec.to(muzzle_flash_create::address)[0].a0, private_at + 112);
        EXPECT_EQ(h.rec.to(muzzle_flash_create::address)[0].a1, private_at + 116);
        const auto created = h.rec.to(mesh_instance_create::address);
        // Tracer and impact alternate, so slot i owns created[2 * i] and created[2 * i + 1].
        ASSERT_EQ(created.size(), 32u);
        for (u32 i = 0; i < 16; ++i) {
            EXPECT_EQ(created[2 * i].a0, c.base + c.data + 0x10228);
            EXPECT_EQ(created[2 * i + 1].a0, c.base + c.data + 0x1028c);
            const mesh_instance t(h.ctx, p.tracer(i)), x(h.ctx, p.impact(i));
            EXPECT_EQ(t.primitives(), c.base + c.data + 0x10168);
            EXPECT_EQ(t.vertices(), c.base + c.data + 0x10108);
            EXPECT_EQ(t.vertex_count(), 12);
            EXPECT_EQ(t.primitive_count(), 6);
            // Flag bit 0 hides a mesh; the slots stay hidden until a shot uses them.
            EXPECT_EQ(t.flags(), 1u);
            EXPECT_EQ(x.primitives(), c.base + c.data + 0x10248);
            // This address lies below both images, so unlike the others it does not move with the
            // image.
            EXPECT_EQ(x.vertices(), 0x800d8d70u);
            EXPECT_EQ(x.vertex_count(), 4);
            EXPECT_EQ(x.primitive_count(), 1);
            EXPECT_EQ(x.flags(), 1u);
        }
        const auto attached = h.rec.to(mesh_instance_attach::address);
        ASSERT_EQ(attached.size(), 33u);
        for (const auto& a : attached) EXPECT_EQ(a.a1, view);

        // Released at once: the flash pair, the lamp and all 32 slot meshes; no sound to stop.
        h.rec.calls.clear();
        // The tovak3b routine also releases the gun that ti set up, so both images have to agree
        // on the block layout.
        call<sentry_gun_release_tovak3b>(h.ctx);
        EXPECT_EQ(h.rec.to(mesh_slot_pair_release::address).size(), 1u);
        EXPECT_EQ(h.rec.to(mesh_slot_pair_release::address)[0].a0, private_at + 112);
        const auto freed = h.rec.to(mesh_instance_release_chain::address);
        ASSERT_EQ(freed.size(), 33u);
        EXPECT_EQ(freed[0].a0, meshes_at);
        EXPECT_TRUE(h.rec.to(sound_stop::address).empty());
        // The handles are cleared as well as released, so the block keeps no reference to freed
        // meshes.
        EXPECT_EQ(p.lamp(), 0u);
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(p.tracer(i) | p.impact(i), 0u);
    }
}

TEST(sentry_gun, release_stops_a_running_turn_sound) {
    sentry h;
    h.set_up_3b();
    // Any handle other than -1 would do; release has to stop it and put -1 back.
    h.block().set_sound(42);
    call<sentry_gun_release_tovak3b>(h.ctx);
    ASSERT_EQ(h.rec.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(h.rec.to(sound_stop::address)[0].a0, 42u);
    EXPECT_EQ(h.rec.to(sound_stop::address)[0].a1, 1u);
    EXPECT_EQ(h.block().sound(), -1);
}

TEST(sentry_gun, fire_cycle_and_reload_steps) {
    struct step_case {
        bool reload;
        u8 shots, sub;
        // Target state bits: 0x1 the gun points at the target, 0x2 the target is in sight, 0x4 it
        // is in firing range.
        u32 state;
        // 1 means the step has nothing left to do: the magazine is empty for the fire cycle, or
        // full for the reload.
        u32 answer;
        u8 want_shots, want_sub;
        u32 want_request;
        bool marked;  // flag E 0x4000000
    };
    // With all three bits set the fire cycle counts the sub-counter down; reaching 0 raises a
    // request and sets it back to 7. The magazine is untouched here, as the shot itself takes the
    // round. Reloading counts down too, but a call that finds 0 adds a round and restarts at 3, so
    // a round takes four calls.
    const step_case cases[] = {
        {false, 16, 7, 0x7, 0, 16, 6, 0, false},
        {false, 16, 1, 0x7, 0, 16, 7, 1, false},   // the seventh call on target requests a shot
        {false, 16, 3, 0x3, 0, 16, 3, 0, false},   // in sight but not in range: nothing counted
        {false, 16, 3, 0x4, 0, 16, 3, 0, true},    // not on target and out of sight
        {false, 0, 5, 0x7, 1, 0, 5, 0, false},     // empty: nothing changes
        {false, 0, 5, 0x0, 1, 0, 5, 0, true},      // empty, still marked when unseen
        {false, 9, 0, 0x2, 0, 9, 7, 1, false},     // a broken-off reload: a shot at once off target
        {false, 9, 0, 0x7, 0, 9, 255, 0, false},   // on target: wraps to 255
        {true, 16, 2, 0, 1, 16, 2, 0, false},      // full
        {true, 4, 3, 0, 0, 4, 2, 0, false},
        {true, 4, 0, 0, 0, 5, 3, 0, false},
        {true, 15, 0, 0, 0, 16, 3, 0, false},
    };
    for (const step_case& c : cases) {
        sentry h;
        const sentry_gun_block p = h.block();
        p.set_shots_left(c.shots);
        p.set_sub_counter(c.sub);
        p.set_target_state(c.state);
        p.set_fire_request(0);
        const u32 answer =
            c.reload ? call<sentry_gun_reload_step_ti>(h.ctx) : call<sentry_gun_fire_cycle_tovak3b>(h.ctx);
        EXPECT_EQ(answer, c.answer) << c.reload << " " << int(c.shots) << " " << int(c.sub);
        EXPECT_EQ(p.shots_left(), c.want_shots);
        EXPECT_EQ(p.sub_counter(), c.want_sub) << int(c.shots) << " " << int(c.sub);
        EXPECT_EQ(p.fire_request(), c.want_request);
        // The mark depends on the in-sight bit alone in the fire cycle, even with an empty
        // magazine; the reload step sets none.
        EXPECT_EQ(h.object().flags_e(), c.marked ? 0x4000000u : 0u);
    }
}

TEST(sentry_gun, status_and_messages) {
    sentry h;
    const sentry_gun_block p = h.block();
    for (u32 state : {0u, 1u, 2u, 7u}) {
        p.set_target_state(state);
        // The answer is bit 0x2 on its own: states 0 and 1 give 0, states 2 and 7 give 1.
        EXPECT_EQ(call<sentry_gun_has_target_tovak3b>(h.ctx), (state >> 1) & 1);
    }
    struct message_case {
        s32 message;
        bool with_object;
        u32 object_flags, entity_flags, answer, want_object_flags, want_entity_flags;
    };
    // Message 0 clears bit 0x10 and message 1 sets it, in the object's flags A if an object is
    // passed and otherwise in the entity's flags. Other messages answer 0 and change nothing.
    // Update treats the object's bit as switched off.
    const message_case cases[] = {
        {0, true, 0x11, 0x10, 1, 0x01, 0x10},  {1, true, 0x01, 0x10, 1, 0x11, 0x10},
        {2, true, 0x11, 0x10, 0, 0x11, 0x10},  {0, false, 0x11, 0x10, 1, 0x11, 0x00},
        {1, false, 0x11, 0x00, 1, 0x11, 0x10}, {-1, false, 0x11, 0x10, 0, 0x11, 0x10},
    };
    for (const message_case& c : cases) {
        // One machine serves all the cases, so both flag words are written afresh for each.
        h.object().set_flags_a(c.object_flags);
        const entity_record e(h.ctx, entity_at);
        e.set_flags(c.entity_flags);
        const u32 answer = call<sentry_gun_message_ti>(h.ctx, e, c.with_object ? object_at : 0u, c.message, 0u);
        EXPECT_EQ(answer, c.answer) << c.message << " " << c.with_object;
        EXPECT_EQ(h.object().flags_a(), c.want_object_flags) << c.message << " " << c.with_object;
        EXPECT_EQ(e.flags(), c.want_entity_flags) << c.message << " " << c.with_object;
    }
}

TEST(sentry_gun, tracer_moves_unless_the_hits_off_word_is_1) {
    // 2 is included to show that the test is for exactly 1 and not for any nonzero word.
    for (s32 word : {0, 1, 2}) {
        sentry h;
        const u32 t = meshes_at;
        mesh_instance m(h.ctx, t);
        m.set_local_matrix(t + 0x100);
        m.set_extra_area(t + 0x180);
        const gte_matrix place(h.ctx, t + 0x100);
        const long_vector v(h.ctx, t + 0x180);
        for (u32 i = 0; i < 3; ++i) {
            place.set_t(i, 1000 * (s32)i);
            // The step is (240, 140, 40), so each axis has its own and a mix-up would show.
            v.set_v(i, 240 - 100 * (s32)i);
        }
        // 0x7fffffff + 40 gives 0x80000027.
        place.set_t(2, 0x7fffffff);  // the sum wraps
        game_flow(h.ctx).set_world_mode(word);
        call<sentry_gun_shot_move_tovak3b>(h.ctx, m);
        const bool moved = word != 1;
        EXPECT_EQ(place.t(0), moved ? 240 : 0) << word;
        EXPECT_EQ(place.t(1), moved ? 1140 : 1000) << word;
        EXPECT_EQ(place.t(2), moved ? (s32)0x80000027 : 0x7fffffff) << word;
    }
}

namespace {

// Aim fixture: the gun at the origin facing along its own axes; the player's
// lagged position at d; the angles the stand-in answers.
struct aim_case {
    s16 dx, dy, dz;
    s16 pitch, yaw;
    u16 alert;
    u32 flags_e;
    u32 want_state;
    s16 want_pitch, want_yaw;
    u16 want_alert;
};

// Runs one aim on a fresh gun and checks the vector handed to the angle routine, the work vector
// and the block fields.
void run_aim(const aim_case& c) {
    sentry h;
    const sentry_gun_block p = h.block();
    const short_vector past(h.ctx, past_at);
    past.set_x(c.dx), past.set_y(c.dy), past.set_z(c.dz);
    p.set_alert(c.alert);
    // All bits start set. Aim has to clear the sight and range bits where they do not hold and
    // leave 0x1, which belongs to the turn step; that is why each expected state contains 0x1.
    p.set_target_state(0x7);
    h.object().set_flags_e(c.flags_e);
    // The record is a view on guest memory, so the copy needs an address of its own.
    long_vector seen(h.ctx, 0x80176100);
    h.rec.watch(angles_toward_point::address, 0, [&](guest_context& x) {
        // Copied during the call, because the caller's vector may be overwritten by the time the
        // checks run.
        for (u32 i = 0; i < 3; ++i) seen.set_v(i, long_vector(x, x.a1()).v(i));
        const short_vector out(x, x.a2());
        out.set_x(c.pitch), out.set_y(c.yaw), out.set_z(0);
        EXPECT_EQ(x.a3(), 1u);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(long_vector(x, x.a0()).v(i), 0);
    });
    call<sentry_gun_aim_tovak3b>(h.ctx, p, p.target_state_address());
    EXPECT_EQ(h.rec.to(object_past_position::address).size(), 3u);
    EXPECT_EQ(h.rec.to(object_past_position::address)[0].a1, 128u);
    EXPECT_EQ(seen.x(), c.dx);
    // The angles are taken to a point 100 further along y, while the work vector below ends up
    // with the plain y.
    EXPECT_EQ(seen.y(), c.dy + 100);
    EXPECT_EQ(seen.z(), c.dz);
    EXPECT_EQ(sentry_work_vector(h.ctx).y(), c.dy);
    EXPECT_EQ(p.target_state(), c.want_state) << c.dx << " " << c.dy << " " << c.dz << " pitch " << c.pitch;
    EXPECT_EQ(p.wanted_pitch(), c.want_pitch);
    EXPECT_EQ(p.wanted_yaw(), c.want_yaw);
    EXPECT_EQ(p.alert(), c.want_alert);
}

}  // namespace

TEST(sentry_gun, aim_sight_and_firing_range_edges) {
    // Squared distances after the +100 on local y: 35999998, 36000000, 25000000, 25000001.
    const aim_case cases[] = {
        {5, 1517, 5778, 10, 20, 0, 0, 0x3, 10, 20, 0},
        {0, 1580, 5760, 10, 20, 0, 0, 0x1, 10, 20, 0},
        {0, 1300, 4800, 0, 20, 0, 0, 0x7, 0, 20, 0},
        {0, 1824, 4615, 10, 20, 0, 0, 0x3, 10, 20, 0},
        {0, 1300, 4800, -1, 20, 0, 0, 0x1, -1, 20, 0},        // a negative pitch: out of sight
        {0, 1300, 4800, 3000, 2049, 0, 0, 0x1, -1096, -2047, 0},  // wrapped into -2048..2048
        {0, 1300, 4800, -3000, -2049, 0, 0, 0x7, 1096, 2047, 0},
    };
    for (const aim_case& c : cases) run_aim(c);
}

TEST(sentry_gun, aim_alert_keeps_a_damaged_gun_seeing_for_30_frames) {
    // The distance and the negative pitch would both rule out sight, so a state of 0x7 comes from
    // the alert alone. Flags 0x40, 0x1000000 and 0x1 restart it at 30, even from 12; 0x2 does not.
    // Without a flag it drops by one per call, and the call that takes it from 1 to 0 still sees.
    const aim_case cases[] = {
        {0, 20000, 0, -5, 0, 0, 0x40, 0x7, -5, 0, 30},
        {0, 20000, 0, -5, 0, 0, 0x1000000, 0x7, -5, 0, 30},
        {0, 20000, 0, -5, 0, 12, 0x1, 0x7, -5, 0, 30},
        {0, 20000, 0, -5, 0, 30, 0, 0x7, -5, 0, 29},
        {0, 20000, 0, -5, 0, 1, 0, 0x7, -5, 0, 0},
        {0, 20000, 0, -5, 0, 0, 0x2, 0x1, -5, 0, 0},
    };
    for (const aim_case& c : cases) run_aim(c);
}

TEST(sentry_gun, turn_steps_and_the_on_target_bit) {
    struct turn_case {
        s16 yaw, wanted_yaw, pitch, wanted_pitch;
        u32 state;
        s16 want_yaw, want_pitch, want_wanted_pitch;
        u32 want_state;
    };
    // The on-target bit is judged on the error before the step: 128 fails although 96 would be
    // left after turning by 32. Pitch is wrapped and the wanted pitch clamped before the error is
    // taken, so -2100 becomes 1996 and then 1964. Yaw has no clamp, and its error wraps too: 2000
    // to -2000 is -4000, or 96 the short way round.
    const turn_case cases[] = {
        {0, 40, 100, 100, 0, 32, 99, 100, 0x1},       // 40 steps by 32; an aligned pitch moves back one
        {32, 40, 100, 112, 0x6, 33, 108, 112, 0x7},   // 8 closes by one; 12 by 8
        {0, 0, 0, 0, 0x1, -1, -1, 0, 0x1},
        {0, 20, 0, -17, 0, 16, -16, -17, 0x1},
        {0, -9, 0, -33, 0, -8, -32, -33, 0x1},
        {0, 128, 0, 0, 0x7, 32, -1, 0, 0x6},          // an error of 128 is not on target
        {0, 127, 0, 127, 0, 32, 32, 127, 0x1},
        {0, 0, 0, 900, 0, -1, 32, 768, 0x0},          // the wanted pitch is clamped to 768 first
        {0, 0, 0, -200, 0, -1, -32, -64, 0x1},        // and to -64
        {0, 0, -2100, 0, 0, -1, 1964, 0, 0x0},        // the pitch is brought into -2048..2048
        {2000, -2000, 0, 0, 0, 2032, -1, 0, 0x1},     // the yaw error wraps to 96 and the yaw runs on
        {32767, -32767, 0, 0, 0, -32768, -1, 0, 0x1}, // error 2, across the 16-bit wrap
    };
    for (const turn_case& c : cases) {
        sentry h;
        const sentry_gun_block p = h.block();
        // The set-up is not run here, so the limits used for the clamp have to be supplied.
        p.set_pitch_high(768);
        p.set_pitch_low(-64);
        p.set_yaw(c.yaw), p.set_wanted_yaw(c.wanted_yaw), p.set_pitch(c.pitch), p.set_wanted_pitch(c.wanted_pitch);
        p.set_target_state(c.state);
        call<sentry_gun_turn_ti>(h.ctx, p, p.target_state_address());
        EXPECT_EQ(p.yaw(), c.want_yaw) << c.yaw << " -> " << c.wanted_yaw;
        EXPECT_EQ(p.pitch(), c.want_pitch) << c.pitch << " -> " << c.wanted_pitch;
        EXPECT_EQ(p.wanted_pitch(), c.want_wanted_pitch);
        EXPECT_EQ(p.target_state(), c.want_state) << c.yaw << " " << c.wanted_yaw;
    }
}

namespace {

// A gun set up in tovak3b whose bone 2 is at (1000, 0, 0) pointing along z;
// the muzzle points average to (0, 0, 100).
struct firing : sentry {
    firing() {
        set_up_3b();
        // Drops the calls made by the set-up, so the tests count only what firing does.
        rec.calls.clear();
        bone_record b(ctx, bone(2));
        b.world().set_identity();
        b.world().set_t(0, 1000);
        b.world().set_t(1, 0);
        b.world().set_t(2, 0);
        const s16 a[3] = {10, -4, 90}, c[3] = {-10, 4, 110};
        for (u32 k = 0; k < 3; ++k) {
            // Written after the set-up, so the muzzle point of 100 along z can only come from
            // firing reading the points again.
            guest_write16(ctx, model_data_at + 2036 + 2 * k, (u16)a[k]);
            guest_write16(ctx, model_data_at + 2052 + 2 * k, (u16)c[k]);
        }
        block().set_fire_request(1);
        // Fields of the impact asset that the tests expect back in the slot: 11 as a duration of
        // 12, and the two below as its fade and scale.
        guest_write32(ctx, image_3b + 0x1029c, 11);
        guest_write16(ctx, image_3b + 0x10268 + 26, 1234);
        guest_write16(ctx, image_3b + 0x10268 + 30, 2345);
        const damage_message m = hit_damage_message(ctx);
        // Marker values: firing is expected to leave the origin and the knock-back as they are.
        m.set_origin_xy(0x55556666);
        m.set_knock_back(9);
    }
    // A stand-in that answers `result` and, on a hit, puts the point (and
    // the object) into the result record (the seventh argument, sp+24).
    s16 end_z_seen = 0;
    // Captures its arguments by value, since the watch runs long after this call returns.
    void answer(u32 address, u32 result, s16 x, s16 y, s16 z, u32 object = 0) {
        rec.watch(address, result, [=, this](guest_context& c) {
            // Noted before the early return, so misses count as well. The ray cast and the world
            // query share the member, and after a shot it holds the end given to the one called
            // last.
            end_z_seen = short_vector(c, c.a1()).z();
            if (result == 0) return;
            // The first four arguments travel in registers and the stack ones start at sp + 16,
            // which puts the seventh at sp + 24.
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            r.set_point(0, x), r.set_point(1, y), r.set_point(2, z);
            r.set_object(object);
        });
    }
};

}  // namespace

// With no hit from either query the segment end serves as the target: the tracer is shown, the
// impact stays hidden and no damage is posted.
TEST(sentry_gun, fire_into_nothing_shows_the_tracer_to_the_segment_end) {
    firing h;
    h.answer(ray_cast_objects::address, 0, 0, 0, 0);
    h.answer(world_query::address, 0, 0, 0, 0);
    call<sentry_gun_fire_tovak3b>(h.ctx, h.block());
    const sentry_gun_block p = h.block();
    EXPECT_EQ(p.shots_left(), 15);
    EXPECT_EQ(p.fire_request(), 0u);
    EXPECT_EQ(sentry_work_vector(h.ctx).z(), 100);
    // The segment from the muzzle (1000, 0, 100) along z for 4096 x 375 >> 8 = 6000.
    const auto cast = h.rec.to(ray_cast_objects::address);
    ASSERT_EQ(cast.size(), 1u);
    const short_vector s(h.ctx, cast[0].a0), e(h.ctx, cast[0].a1);
    EXPECT_EQ(s.x(), 1000);
    EXPECT_EQ(s.z(), 100);
    EXPECT_EQ(e.x(), 1000);
    // Start 100 plus a length of 6000.
    EXPECT_EQ(e.z(), 6100);
    EXPECT_EQ(cast[0].a2, 0x148u);
    const auto show = h.rec.to(muzzle_flash_show::address);
    ASSERT_EQ(show.size(), 1u);
    EXPECT_EQ(show[0].a2, h.bone(2) + 48);
    EXPECT_EQ(long_vector(h.ctx, show[0].a3).z(), 100);
    const auto wq = h.rec.to(world_query::address);
    ASSERT_EQ(wq.size(), 1u);
    EXPECT_EQ(wq[0].a3, 0x4000400u);
    EXPECT_TRUE(h.rec.to(object_post_hit::address).empty());

    // Slot 15: a tracer of 6000 / 240 + 1 = 26 frames, moving 240 along z.
    const mesh_instance t(h.ctx, p.tracer(15)), x(h.ctx, p.impact(15));
    EXPECT_EQ(t.countdown(), 26);
    EXPECT_EQ(t.duration(), 26);
    EXPECT_EQ(t.flags() & 1, 0u);
    const long_vector v(h.ctx, t.extra_area());
    EXPECT_EQ(v.x(), 0);
    // The step that the shot move routine adds to the tracer's position on each call.
    EXPECT_EQ(v.z(), 240);
    EXPECT_EQ(gte_matrix(h.ctx, t.local_matrix()).t(2), 100);
    const auto look = h.rec.to(matrix_look_at::address);
    ASSERT_EQ(look.size(), 1u);
    EXPECT_EQ(long_vector(h.ctx, look[0].a1).z(), 6100);
    EXPECT_EQ(look[0].a2, 0x800cbe28u);
    const auto stretch = h.rec.to(matrix_multiply::address);
    ASSERT_EQ(stretch.size(), 1u);
    const gte_matrix s8(h.ctx, stretch[0].a1);
    // The tracer is scaled eight times as much along its flight as across it.
    EXPECT_EQ(s8.m(0), 8);
    EXPECT_EQ(s8.m(4), 8);
    EXPECT_EQ(s8.m(8), 64);
    EXPECT_EQ(s8.m(1) | s8.m(2) | s8.m(3) | s8.m(5) | s8.m(6) | s8.m(7), 0);
    EXPECT_EQ(x.flags() & 1, 1u) << "no impact mesh";
    // The last sound started is that of the shot.
    EXPECT_EQ(h.rec.to(sound_play::address).back().a0, 229u);
}

// The ray cast hits an object at z 2500 in both rounds. The world query then checks the way to
// that point, and a wall at 1300 takes the hit instead.
TEST(sentry_gun, fire_at_an_object_damages_it_and_behind_a_wall_marks_the_wall) {
    for (bool wall : {false, true}) {
        firing h;
        h.answer(ray_cast_objects::address, 1, 1000, 0, 2500, 0x80177000);
        if (wall)
            h.answer(world_query::address, 1, 1000, 0, 1300);
        else
            h.answer(world_query::address, 0, 0, 0, 0);
        call<sentry_gun_fire_tovak3b>(h.ctx, h.block());
        const auto wq = h.rec.to(world_query::address);
        ASSERT_EQ(wq.size(), 1u);
        EXPECT_EQ(h.end_z_seen, 2500) << "the object's point is the query's end";
        const auto posted = h.rec.to(object_post_hit::address);
        const damage_message m = hit_damage_message(h.ctx);
        // With a wall in between nothing is posted, so the object takes no damage.
        if (wall) {
            EXPECT_TRUE(posted.empty());
        } else {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].a0, object_at);
            EXPECT_EQ(posted[0].a1, 0x80177000u);
            EXPECT_EQ(posted[0].a2, 0x800f1284u);
            EXPECT_EQ(m.flags(), 0u);
            // x sits in the low half and y, here 0, in the high half.
            EXPECT_EQ(m.impact_xy(), 1000u);
            EXPECT_EQ(m.impact_z(), 2500);
            EXPECT_EQ(m.info(), 1);
            EXPECT_EQ(m.damage(), 0x5014);
            EXPECT_EQ(m.damage_class(), 0);
        }
        EXPECT_EQ(m.origin_xy(), 0x55556666u) << "left as the last user left it";
        EXPECT_EQ(m.knock_back(), 9);
        // Whole steps of 240 from the muzzle at 100: 2400 / 240 = 10 for the object and 1200 / 240
        // = 5 for the wall. The tracer gets one frame more than the impact's countdown.
        const s32 at = wall ? 1300 : 2500, frames = (at - 100) / 240;
        const sentry_gun_block p = h.block();
        const mesh_instance t(h.ctx, p.tracer(15)), x(h.ctx, p.impact(15));
        EXPECT_EQ(t.countdown(), frames + 1);
        EXPECT_EQ(x.flags(), 0x100u);
        EXPECT_EQ(gte_matrix(h.ctx, x.local_matrix()).t(2), at);
        EXPECT_EQ(gte_matrix(h.ctx, x.local_matrix()).t(0), 1000);
        EXPECT_EQ(x.countdown(), frames);
        EXPECT_EQ(x.duration(), 12);
        EXPECT_EQ(x.fade(), 1234);
        EXPECT_EQ(mesh_anim_block(h.ctx, x.anim_block()).scale(), 2345);
    }
}

TEST(sentry_gun, shot_slots_count_down_from_15_and_wall_hits_place_an_impact) {
    firing h;
    h.answer(ray_cast_objects::address, 0, 0, 0, 0);
    h.answer(world_query::address, 1, 1000, 0, 580);
    // The slot is the number of shots left after the round is taken, so 3 loaded rounds use slot 2
    // and a full magazine starts at slot 15.
    h.block().set_shots_left(3);
    call<sentry_gun_fire_tovak3b>(h.ctx, h.block());
    const sentry_gun_block p = h.block();
    EXPECT_EQ(p.shots_left(), 2);
    const mesh_instance t(h.ctx, p.tracer(2)), x(h.ctx, p.impact(2));
    // (580 - 100) / 240 = 2 frames for the impact and one more for the tracer.
    EXPECT_EQ(t.countdown(), 3);
    EXPECT_EQ(x.countdown(), 2);
    EXPECT_EQ(x.flags() & 1, 0u);
    // The slot a full magazine would use has to stay hidden.
    EXPECT_EQ(mesh_instance(h.ctx, p.tracer(15)).flags() & 1, 1u);
}

namespace {

// Update fixture: the aim and its neighbours answered so the gun sees the player.
struct updating : sentry {
    updating() {
        set_up_3b();
        rec.calls.clear();
        const short_vector past(ctx, past_at);
        // With the 100 added to y the squared distance is 1100 x 1100 + 3000 x 3000 = 10210000,
        // inside both sight and firing range.
        past.set_x(0), past.set_y(1000), past.set_z(3000);
        rec.watch(angles_toward_point::address, 0, [](guest_context& c) {
            const short_vector out(c, c.a2());
            // Wanted pitch 0, which still counts as in sight, and wanted yaw 100.
            out.set_x(0), out.set_y(100), out.set_z(0);
        });
        // The rotations the poses take: a recognisable matrix per angle.
        for (u32 address : {rotation_about_x::address, rotation_about_y::address})
            rec.watch(address, 0, [](guest_context& c) {
                const gte_matrix m(c, c.a1());
                for (u32 i = 0; i < 9; ++i) m.set_m(i, i % 4 == 0 ? 4096 : 0);
                // The angle is stored as it is in an element that is otherwise 0, so the tests can
                // read back which angle reached which bone.
                m.set_m(1, (s16)c.a0());
            });
        rec.watch(ray_cast_objects::address, 0);
        rec.watch(world_query::address, 0);
        bone_record(ctx, bone(2)).world().set_identity();
        // Without an alert, sight rests on distance and pitch alone.
        block().set_alert(0);
        for (u32 k = 0; k < 6; ++k) guest_write16(ctx, model_data_at + 2036 + 2 * k, 0);
        for (u32 k = 0; k < 3; ++k) guest_write16(ctx, model_data_at + 2052 + 2 * k, 0);
    }
};

}  // namespace

TEST(sentry_gun, update_switched_off_hides_the_flash_and_lamp_and_does_nothing_else) {
    updating h;
    // The bit that the gun's message 1 sets.
    h.object().set_flags_a(0x10);
    h.block().set_fire_request(1);
    call<sentry_gun_update_tovak3b>(h.ctx);
    // The complete list of recorded calls, so aiming, shooting or sound would fail here.
    EXPECT_EQ(h.rec.order(), std::vector<u32>{mesh_instance_pair_hide::address});
    EXPECT_EQ(mesh_instance(h.ctx, h.block().lamp()).flags() & 1, 1u);
    EXPECT_EQ(h.block().fire_request(), 1u) << "kept pending";
}

TEST(sentry_gun, update_turns_marks_fires_on_the_deep_stack_and_poses_the_bones) {
    updating h;
    const sentry_gun_block p = h.block();
    // The pending request alone makes the gun fire: the pitch is 352 off, so the gun is not on
    // target in this frame.
    p.set_fire_request(1);
    for (u32 i = 0; i < 9; ++i) {
        p.set_rest_1(i, i % 4 == 0 ? 4096 : 0);
        p.set_rest_2(i, i % 4 == 0 ? 4096 : 0);
    }
    // Makes the order of the product visible. Row 1 of bone 2 becomes half of row 0 plus its own,
    // so m(3) is 2048 and m(4) is 4096 - 320 / 2.
    p.set_rest_2(3, 2048);  // row 1 picks up half of row 0
    call<sentry_gun_update_tovak3b>(h.ctx);
    // Aimed: yaw 100 wanted, so the yaw stepped by 32 and the pitch (352 toward 0) by -32.
    EXPECT_EQ(p.yaw(), 32);
    EXPECT_EQ(p.pitch(), 320);
    EXPECT_EQ(p.last_yaw(), 32);
    EXPECT_EQ(p.last_pitch(), 320);
    EXPECT_EQ(game_object(h.ctx, player_at).flags_c(), 0x10000u);
    EXPECT_EQ(h.object().flags_e(), 0x88u);
    // The shot between the stack switch and its restore.
    const auto order = h.rec.order();
    const auto at = [&](u32 a) { return std::find(order.begin(), order.end(), a) - order.begin(); };
    EXPECT_LT(at(stack_switch_alt::address), at(ray_cast_objects::address));
    EXPECT_LT(at(ray_cast_objects::address), at(stack_restore::address));
    EXPECT_EQ(p.fire_request(), 0u);
    EXPECT_EQ(p.shots_left(), 15);
    // A turn of 32 starts the turning sound with its owner word.
    const auto sounds = h.rec.to(sound_play::address);
    // The shot's sound comes first, the turning sound second.
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[1].a0, 230u);
    EXPECT_EQ(sounds[1].a2, object_at + 40);
    EXPECT_EQ(sounds[1].a3, private_at + 256);
    EXPECT_EQ(p.sound(), 77);
    // Starting the sound disarms it, so a long turn does not start it again each frame.
    EXPECT_EQ(p.sound_armed(), 0u);
    // Bone 2 = rest2 x Rx(-pitch), bone 1 = rest1 x Ry(-yaw) (the stand-ins put the angle at m(1)).
    EXPECT_EQ((u32)(u16)h.rec.to(rotation_about_x::address)[0].a0, (u32)(u16)-320);
    EXPECT_EQ((u32)(u16)h.rec.to(rotation_about_y::address)[0].a0, (u32)(u16)-32);
    const gte_matrix b2 = bone_record(h.ctx, h.bone(2)).local(), b1 = bone_record(h.ctx, h.bone(1)).local();
    EXPECT_EQ(b2.m(0), 4096);
    EXPECT_EQ(b2.m(1), -320);
    EXPECT_EQ(b2.m(3), 2048);
    EXPECT_EQ(b2.m(4), 4096 - 160);
    EXPECT_EQ(b1.m(1), -32);
    EXPECT_EQ(b1.m(3), 0);
    // The lamp: shown, faded by what the magazine holds (15 shots, sub-counter 7).
    const mesh_instance lamp(h.ctx, p.lamp());
    EXPECT_EQ(lamp.flags() & 1, 0u);
    // A magazine counts seven steps per round plus the sub-counter: 7 x 15 + 7 = 112, which makes
    // the fade exactly 0.
    EXPECT_EQ(lamp.fade(), 4096 - (7 * 15 + 7) * 4096 / 112);
}

TEST(sentry_gun, update_sound_rearms_after_a_small_turn_and_lamp_fade_ends) {
    struct sound_case {
        s16 yaw, last_yaw;
        u32 armed;
        s32 handle;
        bool started;
        u32 want_armed;
    };
    // A yaw change of 32 since the last frame is enough to start the sound if it is armed and no
    // handle is held. With a handle held it is only disarmed.
    const sound_case cases[] = {
        {-32, 0, 1, -1, true, 0},   // |d| 32 after the turn below
        {-32, 0, 1, 5, false, 0},   // still playing: not restarted, disarmed
        {-32, 0, 0, -1, false, 0},  // not armed
    };
    for (const sound_case& c : cases) {
        updating h;
        const sentry_gun_block p = h.block();
        actor_record(h.ctx, actor_at).set_script(0x800dfb58);  // no turning during the idle script
        p.set_yaw(c.yaw);
        p.set_last_yaw(c.last_yaw);
        p.set_sound_armed(c.armed);
        p.set_sound(c.handle);
        call<sentry_gun_update_tovak3b>(h.ctx);
        EXPECT_EQ(h.rec.to(sound_play::address).size(), c.started ? 1u : 0u) << c.armed << " " << c.handle;
        EXPECT_EQ(p.sound_armed(), c.want_armed);
        EXPECT_EQ(h.object().flags_e(), 0u) << "no turn, no marks";
        EXPECT_EQ(game_object(h.ctx, player_at).flags_c(), 0u);
    }
    // A change of 5 in either direction counts as small and arms the sound again.
    for (s16 d : {5, -5}) {
        updating h;
        const sentry_gun_block p = h.block();
        actor_record(h.ctx, actor_at).set_script(0x800dfb58);
        p.set_yaw(d);
        p.set_last_yaw(0);
        p.set_sound_armed(0);
        p.set_shots_left(0);
        p.set_sub_counter(0);
        call<sentry_gun_update_tovak3b>(h.ctx);
        EXPECT_EQ(p.sound_armed(), 1u);
        // An empty magazine gives the full fade of 4096.
        EXPECT_EQ(mesh_instance(h.ctx, p.lamp()).fade(), 4096);
        p.set_shots_left(16);
        p.set_sub_counter(7);
        call<sentry_gun_update_tovak3b>(h.ctx);
        // A full one counts 7 x 16 + 7 = 119 steps, and 4096 - 4352 = -256: the fade is not held
        // at 0.
        EXPECT_EQ(mesh_instance(h.ctx, p.lamp()).fade(), -256);
    }
}

// The turn step at each bound of its table, on both signs, and the on-target
// test at an error of 127 and 128 on both signs of both axes.
TEST(sentry_gun, turn_step_table_at_each_bound_on_both_signs) {
    struct step_case { s16 error, step; };
    // Above 32 the step is 32, above 16 it is 16, above 8 it is 8, and otherwise 1; a bound itself
    // belongs to the smaller step. An error of 0 falls on the negative side and gives -1.
    const step_case steps[] = {{33, 32},  {32, 16},  {17, 16},  {16, 8},   {9, 8},     {8, 1},     {1, 1},
                               {0, -1},   {-8, -1},  {-9, -8},  {-16, -8}, {-17, -16}, {-32, -16}, {-33, -32}};
    for (const step_case& c : steps) {
        sentry h;
        const sentry_gun_block p = h.block();
        p.set_pitch_high(768);
        p.set_pitch_low(-64);
        p.set_yaw(100), p.set_wanted_yaw((s16)(100 + c.error));
        // 300 plus or minus 33 stays within -64 to 768, so the clamp does not alter the error
        // under test.
        p.set_pitch(300), p.set_wanted_pitch((s16)(300 + c.error));
        call<sentry_gun_turn_ti>(h.ctx, p, p.target_state_address());
        EXPECT_EQ(p.yaw(), 100 + c.step) << "yaw error " << c.error;
        EXPECT_EQ(p.pitch(), 300 + c.step) << "pitch error " << c.error;
    }
    struct aim_case { s16 dy, dp; u32 on; };
    const aim_case aims[] = {{-127, -127, 0x1}, {-128, 0, 0}, {0, -128, 0}, {127, 127, 0x1}, {128, 0, 0}, {0, 128, 0}};
    for (const aim_case& c : aims) {
        sentry h;
        const sentry_gun_block p = h.block();
        p.set_pitch_high(768);
        // Lower than the usual -64, which would clamp wanted pitches of -127 and -128 to the same
        // value and hide the bound.
        p.set_pitch_low(-200);
        p.set_yaw(0), p.set_wanted_yaw(c.dy), p.set_pitch(0), p.set_wanted_pitch(c.dp);
        // The sight and range bits have to come through the turn step unchanged.
        p.set_target_state(0x6);
        call<sentry_gun_turn_ti>(h.ctx, p, p.target_state_address());
        EXPECT_EQ(p.target_state(), 0x6 | c.on) << c.dy << " " << c.dp;
    }
}

// A half turn itself is inside the range on both sides: 2048 and -2048 stay
// as they are (and a pitch of 2048 counts as not negative).
TEST(sentry_gun, aim_keeps_a_half_turn_on_either_side) {
    // The distance is within firing range in both rows, so the sign of the pitch alone decides
    // between 0x7 and 0x1.
    const aim_case cases[] = {
        {0, 1300, 4800, 2048, 2048, 0, 0, 0x7, 2048, 2048, 0},
        {0, 1300, 4800, -2048, -2048, 0, 0, 0x1, -2048, -2048, 0},
    };
    for (const aim_case& c : cases) run_aim(c);
}
