// The mounted gun's set-up, turret update, effect refresh, release, weapons
// and senses, run through their rows in synthetic images with recording
// stand-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "game/kernel/archive.h"
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/projectiles_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/records/actor_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/collision_grid.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/drift_block.h"
#include "game/records/entity_record.h"
#include "game/records/entry_table.h"
#include "game/records/fade_block.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/map_polygon.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/mounted_gun_block.h"
#include "game/records/mounted_gun_control.h"
#include "game/records/projectile.h"
#include "game/records/short_vector.h"
#include "game/records/shot_record.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/general_turn.h"

namespace {

namespace control = mounted_gun_control;

// Three images carrying the class; sizes other than the real images'.
constexpr u32 image_3g = 0x80100000, image_4b = 0x80110000, image_ti = 0x80130000;
constexpr u32 object_at = 0x80170000, private_at = 0x80170200, actor_at = 0x80170400, entity_at = 0x80170500,
              model_at = 0x80170580, skeleton_at = 0x80170600, motion_at = 0x80170700, entries_at = 0x80170800,
              body_at = 0x80170900, face_at = 0x80170a00, bones_at = 0x80171000, model_data_at = 0x80174000;
constexpr u32 archive_at = 0x80178000, archive_header_at = 0x80178100, groups_at = 0x80178200;
// Instance n lies at meshes_at + 0x200 * n, with its local matrix at +0x100 and its user block at
// +0x180, so instances never overlap however many a variant makes.
constexpr u32 meshes_at = 0x80180000, mesh_stride = 0x200;  // instance, then its local matrix and user block
constexpr u32 target_at = 0x80188000, lagged_at = 0x80188200, view = 0x80189000, bound_at = 0x8018a000;
constexpr u32 seed = 0x1234567;

// The tests replay the game's generator with this, starting from the same seed. Since s moves on
// with each draw, it must match the game's seed at the end, which catches a draw too many or too
// few.
u32 draw(u32& s) {
    s = s * 0x41c64e6du + 12345u;
    return (s >> 16) & 0x7fff;
}

// This is the base of every fixture in the file. It links the current object to all the records
// the routines reach through it. The variant has to be given to the constructor, because the
// set-up and the weapons choose their behaviour by it.
struct gun : game_machine {
    call_recorder rec;
    // This counts the instances made from assets and so picks the next one's address. The set-up
    // makes the effect instance last, which is why the tests find it at meshes_made - 1.
    u32 meshes_made = 0;
    gun(u8 variant = 0) {
        synthetic_overlay_load("tovak3g", &overlay_base_tovak3g, image_3g, 0xe000);
        synthetic_overlay_load("tovak4b", &overlay_base_tovak4b, image_4b, 0x16800);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, 0x34000);
        main_view.set(ctx, view);
        current_object.set(ctx, object_at);
        game_random_seed.set(ctx, seed);
        game_object o(ctx, object_at);
        o.set_private_block(private_at);
        o.set_actor(actor_at);
        o.set_entity(entity_at);
        o.set_model_instance(model_at);
        o.set_motion(motion_at);
        o.set_entry_table(entries_at);
        o.set_collision_body(body_at);
        entity_record(ctx, entity_at).set_variant(variant);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(model_data_at);
        s.set_bound(bound_at);
        // The primitives follow the body's first 76 bytes directly. The first one needs a real
        // face, because the set-up of variant 1 writes two of its sizes.
        collision_body(ctx, body_at).set_prims(body_at + 76);
        collision_prim(ctx, body_at + 76).set_face(face_at);
        // The square root and normalisation read tables a fresh machine lacks: exact stand-ins.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        stub_at<vector_normalize>([](guest_context& c) {
            const long_vector in(c, c.a0()), out(c, c.a1());
            const double len = std::sqrt((double)in.x() * in.x() + (double)in.y() * in.y() + (double)in.z() * in.z());
            // The result is scaled so that 4096 is one. A zero vector gives zeros, since dividing
            // by its length would have no usable result.
            for (u32 i = 0; i < 3; ++i) out.set_v(i, len == 0 ? 0 : (s32)(in.v(i) * 4096 / len));
        });
    }
    mounted_gun_block block() { return mounted_gun_block(ctx, private_at); }
    game_object object() { return game_object(ctx, object_at); }
    // The control word is reached here through the actor's register, while the routines use the
    // pointer in the private block. That pointer is actor_at + 152, and the checks hold only
    // because both lead to the same word.
    u32 control_word() { return guest_read32(ctx, actor_record(ctx, actor_at).reg_address(control::register_index)); }
    void set_control_word(u32 w) { actor_record(ctx, actor_at).set_reg(control::register_index, (s32)w); }
    static u32 part(u32 n) { return bones_at + 112 * n; }

    // Stand-ins for everything the set-up calls; each mesh instance made
    // gets its own local matrix (identity) and user block.
    void watch_setup() {
        rec.watch_all({projectiles_create::address, model_parts_bind::address, model_animate_parts::address,
                       mesh_instance_attach::address, colour_ramp_build::address, rotation_from_angles::address,
                       matrix_premultiply::address});
        rec.watch(mesh_instance_create::address, 0);  // the trail strip's: left without one
        rec.watch(archive_entry_address::address, archive_at);
        // The set-up finds the model groups in two steps, from +12 of the archive entry to a
        // header and from +20 of that header to the groups. Both pointers must be in place before
        // it runs.
        guest_write32(ctx, archive_at + 12, archive_header_at);
        guest_write32(ctx, archive_header_at + 20, groups_at);
        rec.watch(collision_extra_create::address, 0x8019beef);
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            const u32 at = meshes_at + mesh_stride * meshes_made++;
            mesh_instance m(c, at);
            m.set_local_matrix(at + 0x100);
            m.set_extra_area(at + 0x180);
            gte_matrix local(c, at + 0x100);
            // Entries 0, 4 and 8 form the diagonal of a 3 by 3 matrix, and i % 4 == 0 picks
            // exactly those.
            for (u32 i = 0; i < 9; ++i) local.set_m(i, i % 4 == 0 ? 4096 : 0);
            c.v0() = at;
        });
    }
};

}  // namespace

// Variants 0 and 1 build a whole gun from different data, while variant 2 gets only the effect
// instance and the counters. The exact call order is compared for each, so moving a call inside
// the set-up shows up here.
TEST(mounted_gun, setup_per_variant_seeds_links_and_builds_its_instances) {
    struct setup_case {
        u8 variant;
        u32 draws;
        std::vector<u32> calls;
    };
    const u32 from_asset = mesh_instance_from_asset::address, attach = mesh_instance_attach::address;
    const setup_case cases[] = {
        {0, 3, {projectiles_create::address, archive_entry_address::address, model_parts_bind::address,
                model_animate_parts::address, from_asset, attach, from_asset, attach, colour_ramp_build::address,
                collision_extra_create::address, from_asset, attach, rotation_from_angles::address,
                matrix_premultiply::address}},
        {1, 2, {projectiles_create::address, archive_entry_address::address, model_parts_bind::address,
                model_animate_parts::address, colour_ramp_build::address, mesh_instance_create::address, from_asset,
                attach, from_asset,
                attach, rotation_from_angles::address, matrix_premultiply::address}},
        {2, 2, {from_asset, attach, matrix_premultiply::address}},
    };
    for (const setup_case& c : cases) {
        gun h(c.variant);
        h.watch_setup();
        // These two words are the input for the collision extra. Only variant 0 uses them, and it
        // must pass on copies with these values.
        guest_write32(h.ctx, image_3g + 0x1f8, 0x11112222);
        guest_write32(h.ctx, image_3g + 0x1fc, 0x33334444);
        call<mounted_gun_setup_tovak3g>(h.ctx);
        EXPECT_EQ(h.rec.order(), c.calls) << int(c.variant);

        u32 s = seed;
        const u32 r1 = draw(s), r2 = draw(s);
        // Only variant 0 draws a third number, which becomes the colour offset of its two part
        // instances. The other variants must stop at two draws or the seed check below fails.
        const u32 r3 = c.draws == 3 ? draw(s) : 0;
        EXPECT_EQ(game_random_seed(h.ctx), s) << int(c.variant);
        mounted_gun_block p = h.block();
        // The random starting values lie between 1 and 30 for firing and between 1 and 10 for the
        // senses, so neither countdown starts at 0.
        EXPECT_EQ(p.fire_countdown(), (s16)(r1 % 30 + 1));
        EXPECT_EQ(p.sense_countdown(), (u16)(r2 % 10 + 1));
        EXPECT_EQ(p.control(), actor_at + 152);
        EXPECT_EQ((u32)actor_record(h.ctx, actor_at).reg(7), private_at + 4);
        EXPECT_EQ(h.object().guard(), 0x7fff);

        // The effect instance: the last one made, on part 16, hidden, its user block filled.
        const u32 effect_at = meshes_at + mesh_stride * (h.meshes_made - 1);
        EXPECT_EQ(p.effect_instance(), effect_at);
        const auto effect_made = h.rec.to(from_asset).back();
        EXPECT_EQ(effect_made.a0, image_3g + 0xd460);
        EXPECT_EQ(effect_made.a1, h.part(16) + 48);
        const mesh_instance effect(h.ctx, effect_at);
        EXPECT_EQ(effect.flags() & mesh_instance_bits::hidden, 1u);
        EXPECT_EQ(effect.pre_draw(), bound_at);
        const fade_block u(h.ctx, effect.extra_area());
        // The effect's block points into the object itself, so the fade routine sees later changes
        // to the object's flags without being told. A sound of -1 says that none is playing yet.
        EXPECT_EQ(u.flag_word(), object_at + 104);
        EXPECT_EQ(u.owner_word(), object_at + 112);
        EXPECT_EQ(u.sound(), -1);
        // The shared scale matrix gets its diagonal and premultiplies the effect's local matrix.
        const gte_matrix scale = identity_matrix_a(h.ctx);
        // With 4096 as one, the effect is scaled to about 0.17 along its first axis and 0.12 along
        // the other two. The shared matrix is filled in before it is passed to the multiplication.
        EXPECT_EQ(scale.m(0), 700);
        EXPECT_EQ(scale.m(4), 500);
        EXPECT_EQ(scale.m(8), 500);
        EXPECT_EQ(h.rec.to(matrix_premultiply::address)[0].a0, 0x801030b0u);
        EXPECT_EQ(h.rec.to(matrix_premultiply::address)[0].a1, effect_at + 0x100);

        // Variant 2 has no turret, so its yaw part, pitch part and aim matrix stay 0. Nothing
        // below applies to it, and the recorded calls that the rest indexes don't exist for it.
        if (c.variant >= 2) {
            EXPECT_EQ(p.yaw_part(), 0u);
            EXPECT_EQ(p.pitch_part(), 0u);
            EXPECT_EQ(entry_table(h.ctx, entries_at).aim_matrix(), 0u);
            const gte_matrix local(h.ctx, effect_at + 0x100);
            EXPECT_EQ(local.t(1), 0);
            continue;
        }
        EXPECT_EQ(p.yaw_part(), h.part(9));
        EXPECT_EQ(p.pitch_part(), h.part(10));
        EXPECT_EQ(entry_table(h.ctx, entries_at).aim_matrix(), h.part(16) + 48);
        const auto created = h.rec.to(projectiles_create::address)[0];
        EXPECT_EQ(created.a0, private_at + 40);
        EXPECT_EQ(created.a1, 2u);
        // The two armed variants fill the same two projectile records, 40 bytes into the private
        // block, from different tables, and also take a different archive entry and model group.
        EXPECT_EQ(created.a2, image_3g + (c.variant == 1 ? 0xd4f0 : 0xd4bc));
        EXPECT_EQ(h.rec.to(archive_entry_address::address)[0].a0, c.variant == 1 ? 87u : 61u);
        const auto bind = h.rec.to(model_parts_bind::address)[0];
        EXPECT_EQ(bind.a0, skeleton_at);
        EXPECT_EQ(bind.a1, groups_at + (c.variant == 1 ? 216 : 144));
        EXPECT_EQ(bind.a2, 0u);
        // The binding word outlives the set-up and holds 0: never the set-up's own stack.
        EXPECT_EQ(bind.a3, private_at + 224);
        EXPECT_EQ(guest_read32(h.ctx, bind.a3), 0u);
        const gte_matrix local(h.ctx, effect_at + 0x100);
        EXPECT_EQ(local.t(1), c.variant == 0 ? 100 : -100);
        // The angles are read through the pointer recorded with the call, after the set-up has
        // returned. The x angle and the effect's y offset both change sign between variants 0 and
        // 1.
        const short_vector angles(h.ctx, h.rec.to(rotation_from_angles::address)[0].a0);
        EXPECT_EQ(angles.x(), c.variant == 0 ? -400 : 400);
        EXPECT_EQ(angles.y(), 0);
        EXPECT_EQ(angles.z(), 320);

        if (c.variant == 1) {
            const mesh_instance body(h.ctx, p.part_instance_a());
            EXPECT_EQ(h.rec.to(from_asset)[0].a0, image_3g + 0xd648);
            EXPECT_EQ(h.rec.to(from_asset)[0].a1, h.part(16) + 48);
            EXPECT_EQ(body.depth_bias(), -5);
            EXPECT_EQ(model_face(h.ctx, face_at).size(1), 100);
            EXPECT_EQ(model_face(h.ctx, face_at).size(2), 100);
            // Variant 1 makes no collision extra, so its handle stays 0. The release relies on
            // this difference and only gives the handle back for variant 0.
            EXPECT_EQ(p.handle(), 0u);
            continue;
        }
        const mesh_instance first(h.ctx, p.part_instance_a()), second(h.ctx, p.part_instance_b());
        EXPECT_EQ(h.rec.to(from_asset)[0].a0, image_3g + 0xd400);
        EXPECT_EQ(h.rec.to(from_asset)[1].a0, image_3g + 0xd430);
        EXPECT_EQ(h.rec.to(from_asset)[1].a1, h.part(10) + 48);
        // The offset is the low seven bits of the third draw, from 0 to 127. Both instances get
        // the same value, so their colours stay in step.
        EXPECT_EQ(first.colour_offset(), (s16)(r3 & 0x7f));
        EXPECT_EQ(second.colour_offset(), first.colour_offset());
        EXPECT_EQ(first.pre_draw(), bound_at);
        EXPECT_EQ(second.pre_draw(), bound_at);
        EXPECT_EQ(h.rec.to(colour_ramp_build::address)[0].a0, 0x800dbb50u);
        const auto made = h.rec.to(collision_extra_create::address)[0];
        // The first argument points at a copy of the two image words, and the second word is also
        // passed on its own as the third argument.
        EXPECT_EQ(guest_read32(h.ctx, made.a0), 0x11112222u);
        EXPECT_EQ(guest_read32(h.ctx, made.a0 + 4), 0x33334444u);
        EXPECT_EQ(made.a1, 9u);
        EXPECT_EQ(made.a2, 0x33334444u);
        EXPECT_EQ(p.handle(), 0x8019beefu);
    }
}

// The same set-up code has to take its tables from the image it was called for. In tovak4b the
// projectile table lies at 0x1605c and not at 0xd4bc, and the third asset instance is the effect.
TEST(mounted_gun, setup_reads_each_image_s_own_data) {
    gun h(0);
    h.watch_setup();
    call<mounted_gun_setup_tovak4b>(h.ctx);
    EXPECT_EQ(h.rec.to(projectiles_create::address)[0].a2, image_4b + 0x1605c);
    EXPECT_EQ(h.rec.to(mesh_instance_from_asset::address)[0].a0, image_4b + 0x15fa0);
    EXPECT_EQ(h.rec.to(mesh_instance_from_asset::address)[2].a0, image_4b + 0x16000);
}

namespace {

// An armed gun with a target: the angle routine answers the direction the
// test asks for, the aim routine answers `shoot`.
struct turret : gun {
    // The angles use 4096 for a full turn. These defaults come to a relative yaw and pitch of 0
    // while the body's yaw is 0, so the target is straight ahead.
    s16 toward_pitch = 4096, toward_yaw = 2048;
    u32 shoot = 1;
    explicit turret(u8 variant = 0) : gun(variant) {
        rec.watch_all({object_animate::address, bytes_clear::address, anim_part_matrix::address});
        rec.watch(object_past_position::address, lagged_at);
        rec.watch(angles_toward_point_short::address, 0, [this](guest_context& c) {
            short_vector out(c, c.a2());
            out.set_x(toward_pitch);
            out.set_y(toward_yaw);
            out.set_z(0);
        });
        rec.watch(object_sight_test::address, 0, [this](guest_context& c) {
            // The sight test returns its answer through a pointer passed as the fifth argument,
            // which the calling convention places at sp + 16. The stub must write there, because
            // its return value isn't where the gun looks.
            guest_write32(c, guest_read32(c, c.sp() + 16), shoot);
        });
        actor_record(ctx, actor_at).set_target(target_at);
        mounted_gun_block p = block();
        p.set_control(actor_at + 152);
        p.set_yaw_part(part(9));
        p.set_pitch_part(part(10));
        // A countdown of 100 keeps the fire decision away, so only tests that lower it see a sight
        // test or a random draw.
        p.set_fire_countdown(100);
        set_control_word(control::armed);
        // Part 16: no rotation, a translation; the muzzle points of the model.
        gte_matrix m(ctx, part(16) + 48);
        for (u32 i = 0; i < 9; ++i) m.set_m(i, i % 4 == 0 ? 4096 : 0);
        m.set_t(0, 1000);
        m.set_t(1, 2000);
        m.set_t(2, 3000);
        // Variant 0 shoots from the point at 10352, which gives (1010, 2020, 3030) with part 16's
        // translation. The others use the middle of 12756 and 12748, rounded down: x is 1003.5 and
        // becomes 1003, y is 2000, and z is 2999.5 and becomes 2999.
        const s16 points[3][4] = {{10352, 10, 20, 30}, {12756, 3, -5, 7}, {12748, 4, 6, -8}};
        for (const auto& pt : points)
            for (u32 i = 0; i < 3; ++i) short_vector(ctx, model_data_at + (u32)pt[0]).set_v(i, pt[1 + i]);
    }
    // The target at relative yaw `rel` with the body turned 100.
    void aim_at(s16 rel, s16 pitch) {
        // This undoes what the turret does with the angles, which is to take off the body's yaw
        // and half a turn. A relative yaw of 1137 becomes 1137 + 2048 + 100 = 3285, and a pitch of
        // 512 becomes 4096 - 512 = 3584.
        motion_record(ctx, motion_at).set_yaw(100);
        toward_yaw = (s16)(rel + 2048 + 100);
        toward_pitch = (s16)(4096 - pitch);
    }
    size_t decisions() { return rec.to(object_sight_test::address).size(); }
};

}  // namespace

// A target outside either arc still turns the gun, but only as far as the edge, and no shot is
// considered. The edges are 1137 each way in yaw and 512 each way in pitch, both included.
TEST(mounted_gun, turret_arcs_stop_at_their_edges_and_only_inside_both_a_decision_is_made) {
    struct arc_case {
        s16 rel, pitch;
        s16 yaw_goal, pitch_goal;
        bool in_arc;
    };
    // The goals are the relative angles shifted by the rest pose, -38 in yaw and -32 in pitch. A
    // yaw of 1137 gives 1099, and 1138 is held at the same 1099 but counts as outside. In pitch
    // the limits come out as 480 and -544.
    const arc_case cases[] = {
        {0, 0, -38, -32, true},        {1137, 0, 1099, -32, true},    {1138, 0, 1099, -32, false},
        {-1137, 0, -1175, -32, true},  {-1138, 0, -1175, -32, false}, {0, 512, -38, 480, true},
        {0, 513, -38, 480, false},     {0, -512, -38, -544, true},    {0, -513, -38, -544, false},
        {2047, 0, 1099, -32, false},   {-2048, -2048, -1175, -544, false},
    };
    for (const arc_case& c : cases) {
        turret h;
        h.aim_at(c.rel, c.pitch);
        mounted_gun_block p = h.block();
        p.set_turret_yaw(c.yaw_goal);     // already there: no stepping
        p.set_barrel_pitch(c.pitch_goal);
        // The countdown goes from 1 to 0 in this very frame, so a decision is due and the arc
        // alone settles whether it is made.
        p.set_fire_countdown(1);
        // The old shot report is set so that its clearing can be seen, and 0x8 is an unrelated bit
        // that has to survive.
        h.set_control_word(control::armed | control::shot_cleared | 0x8);
        call<mounted_gun_update_tovak3g>(h.ctx);
        EXPECT_EQ(p.turret_yaw(), c.yaw_goal) << c.rel << " " << c.pitch;
        EXPECT_EQ(p.barrel_pitch(), c.pitch_goal) << c.rel << " " << c.pitch;
        EXPECT_EQ(h.decisions(), c.in_arc ? 1u : 0u) << c.rel << " " << c.pitch;
        // The old report goes either way; a decision that says shoot raises it again.
        EXPECT_EQ(h.control_word(), control::armed | 0x8 | (c.in_arc ? control::shot_cleared : 0)) << c.rel;
        if (!c.in_arc) {
            EXPECT_EQ(game_random_seed(h.ctx), seed) << c.rel;  // no draw
            EXPECT_EQ(p.fire_countdown(), 0) << c.rel;           // decided again next frame
        }
    }
}

// An error of 128 or less is closed at once, and a larger one shrinks by 128. Starting 129 above
// the goal therefore leaves 1 after the frame, and the same holds below it, so the angle never
// swings past its goal.
TEST(mounted_gun, turret_steps_128_a_frame_and_snaps_within_128) {
    const std::pair<s16, s16> cases[] = {{128, -38}, {129, -38 + 1}, {-128, -38}, {-129, -38 - 1}, {0, -38}};
    for (auto [error, after] : cases) {
        turret h;
        h.aim_at(0, 0);
        mounted_gun_block p = h.block();
        p.set_turret_yaw((s16)(-38 + error));
        p.set_barrel_pitch((s16)(-32 + error));
        call<mounted_gun_update_tovak3g>(h.ctx);
        EXPECT_EQ(p.turret_yaw(), after) << error;
        // Both axes start with the same error and their rest angles are 6 apart, -32 against -38,
        // so the barrel's expected pitch is the yaw result plus 6.
        EXPECT_EQ(p.barrel_pitch(), (s16)(after + 6)) << error;
    }
}

TEST(mounted_gun, turret_poses_parts_9_and_10_and_rest_releases_them) {
    {
        turret h;
        h.aim_at(0, 0);
        const bone_record yaw(h.ctx, h.part(9)), pitch(h.ctx, h.part(10));
        yaw.set_flags(0x1);
        pitch.set_flags(0x2);
        call<mounted_gun_update_tovak3g>(h.ctx);
        // Bit 0x40 marks a part whose matrix the turret has posed itself. It is added to whatever
        // flags the part had, and the rest branch below takes it off again.
        EXPECT_EQ(yaw.flags(), 0x41u);
        EXPECT_EQ(pitch.flags(), 0x42u);
        const auto posed = h.rec.to(anim_part_matrix::address);
        ASSERT_EQ(posed.size(), 2u);
        EXPECT_EQ(posed[0].a0, skeleton_at);
        EXPECT_EQ(posed[0].a1, 9u);
        EXPECT_EQ(posed[0].a3, h.part(9) + 48);
        EXPECT_EQ(posed[1].a1, 10u);
        // Comparing the two addresses shows that both parts are posed from the same matrix in
        // memory and don't get one each.
        EXPECT_EQ(posed[1].a2, posed[0].a2);  // yaw x pitch in the first rotation
        EXPECT_EQ(posed[1].a3, h.part(10) + 48);
        EXPECT_EQ(h.rec.to(object_past_position::address)[0].a1, 128u);
    }
    // The gun rests for either of two reasons, when the armed bit is clear or when there is no
    // target. Each pass removes just one of the two conditions and expects the same result.
    for (bool armed : {false, true}) {
        turret rest;
        if (armed) actor_record(rest.ctx, actor_at).set_target(0);
        else rest.set_control_word(0);
        bone_record(rest.ctx, rest.part(9)).set_flags(0x41);
        // 0xc0 has bit 0x80 next to the turret's 0x40, so the expected 0x80 proves that only the
        // turret's bit is removed.
        bone_record(rest.ctx, rest.part(10)).set_flags(0xc0);
        mounted_gun_block p = rest.block();
        p.set_turret_yaw(900);
        p.set_barrel_pitch(-400);
        call<mounted_gun_update_ti>(rest.ctx);
        // The angles go from 900 and -400 to the rest pose in one frame. The limit of 128 a frame
        // applies only while the gun is tracking.
        EXPECT_EQ(p.turret_yaw(), -38);
        EXPECT_EQ(p.barrel_pitch(), -32);
        EXPECT_EQ(bone_record(rest.ctx, rest.part(9)).flags(), 0x1u);
        EXPECT_EQ(bone_record(rest.ctx, rest.part(10)).flags(), 0x80u);
        EXPECT_EQ(p.fire_countdown(), 99);  // runs down at rest too
        EXPECT_TRUE(rest.rec.to(anim_part_matrix::address).empty());
    }
}

// The reload is drawn whether or not the sight test agrees, so a refused shot also waits 15 to 29
// frames before the next try. Any nonzero answer counts as a yes, which the row with 5 checks.
TEST(mounted_gun, fire_decision_aims_from_the_muzzle_and_reloads_15_to_29) {
    struct decision_case {
        u8 variant;
        u32 shoot;
        s16 muzzle[3];
    };
    const decision_case cases[] = {
        {0, 1, {1010, 2020, 3030}}, {0, 0, {1010, 2020, 3030}}, {1, 5, {1003, 2000, 2999}}, {2, 1, {1003, 2000, 2999}}};
    for (const decision_case& c : cases) {
        turret h(c.variant);
        h.shoot = c.shoot;
        h.aim_at(0, 0);
        h.block().set_fire_countdown(0);
        call<mounted_gun_update_tovak4b>(h.ctx);
        ASSERT_EQ(h.decisions(), 1u);
        const auto a = h.rec.to(object_sight_test::address)[0];
        EXPECT_EQ(a.a0, target_at);
        EXPECT_EQ(a.a1, object_at);
        EXPECT_EQ(a.a3, 128u);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(short_vector(h.ctx, a.a2).v(i), c.muzzle[i]) << int(c.variant) << i;
        u32 s = seed;
        // The draw is reduced to 0 to 14 and then raised by 15. The countdown and the stored
        // reload both receive this one value, so a single draw has to explain both.
        const s16 reload = (s16)(draw(s) % 15 + 15);
        EXPECT_EQ(h.block().fire_countdown(), reload);
        EXPECT_EQ(h.block().fire_reload(), (u16)reload);
        EXPECT_EQ((h.control_word() & control::shot_cleared) != 0, c.shoot != 0) << int(c.variant);
    }
}

// The countdown has no floor at 0. Going down from -32768 wraps to 32767 in a halfword, where a
// wider counter would give -32769. The control word is cleared so the gun is at rest and no
// decision replaces the value.
TEST(mounted_gun, fire_countdown_is_16_bit) {
    turret h;
    h.set_control_word(0);
    h.block().set_fire_countdown(-32768);
    call<mounted_gun_update_tovak3g>(h.ctx);
    EXPECT_EQ(h.block().fire_countdown(), 32767);
}

namespace {

constexpr u32 effect_at = 0x80184000, effect_block_at = 0x80184100, shared_block_at = 0x80184200;

// The fixture serves two routines whose private blocks differ, so the effect instance is entered
// in both layouts and both sound words start at -1. The instance starts hidden, with 0x10 as a
// second bit that must not change.
struct refresh : gun {
    refresh() {
        rec.watch(sound_play::address, 77);
        rec.watch(sound_envelope_set::address);
        block().set_effect_instance(effect_at);
        guest_write32(ctx, shared_block_at + 8, effect_at);  // the other class's block: its instance at +8
        mesh_instance(ctx, effect_at).set_extra_area(effect_block_at);
        mesh_instance(ctx, effect_at).set_flags(0x11);
        fade_block(ctx, effect_block_at).set_sound(-1);
        guest_write32(ctx, effect_block_at + 12, 0xffffffff);
        object().set_flags_c(0x40000000 | 0x5);
    }
};

}  // namespace

// The two routines differ at a guard of 0, where the gun's own one keeps the effect going and the
// shared one ends it. Ending it only clears bit 30 of flags C and leaves the instance and the
// sound as they were.
TEST(mounted_gun, effect_refresh_shows_the_instance_and_keeps_its_sound_going) {
    struct refresh_case {
        bool shared;
        s16 guard;
        s32 handle;
        bool cleared;
    };
    const refresh_case cases[] = {
        {false, 1, -1, false}, {false, 0, -1, false}, {false, 0, 12, false}, {false, -1, -1, true},
        {true, 1, -1, false},  {true, 0, -1, true},   {true, 1, 12, false},  {true, -5, 12, true},
    };
    for (const refresh_case& c : cases) {
        refresh h;
        // The shared routine is given another block with its instance at +8, while the mounted
        // gun's block stays in memory but is no longer linked.
        if (c.shared) h.object().set_private_block(shared_block_at);
        h.object().set_guard(c.guard);
        // The sound handle lies at +8 of the effect's block for the mounted gun and at +12 for the
        // shared routine. The row's value goes into the word that the tested routine really uses.
        const u32 handle_word = effect_block_at + (c.shared ? 12 : 8);
        guest_write32(h.ctx, handle_word, (u32)c.handle);
        if (c.shared)
            call<shared_effect_refresh_tovak6b>(h.ctx);
        else
            call<mounted_gun_effect_refresh_tovak6d>(h.ctx);
        const mesh_instance f(h.ctx, effect_at);
        if (c.cleared) {
            EXPECT_EQ(h.object().flags_c(), 0x5u) << c.shared << c.guard;
            EXPECT_EQ(f.flags(), 0x11u);
            EXPECT_TRUE(h.rec.calls.empty());
            continue;
        }
        EXPECT_EQ(h.object().flags_c(), 0x40000005u);
        EXPECT_EQ(f.fade(), 4096);
        EXPECT_EQ(f.flags(), 0x10u);
        // A handle of -1 means nothing is playing, so a sound is started. The call gets the
        // address of the handle word, and the word must hold 77, the stub's answer, afterwards.
        if (c.handle == -1) {
            ASSERT_EQ(h.rec.order(), std::vector<u32>{sound_play::address}) << c.shared << c.guard;
            const auto played = h.rec.calls[0];
            EXPECT_EQ(played.a0, c.shared ? 334u : 0x800d2c70u);
            EXPECT_EQ(played.a1, 0u);
            EXPECT_EQ(played.a2, object_at + 40);
            EXPECT_EQ(played.a3, handle_word);
            EXPECT_EQ(guest_read32(h.ctx, handle_word), 77u);
        } else {
            // A sound that is already playing is kept up through its envelope and not started
            // again. The last argument is taken from the recorded call, so it isn't checked.
            EXPECT_EQ(h.rec.calls, (std::vector<recorded_call>{{sound_envelope_set::address, 12, 0, 0,
                                                                 h.rec.calls[0].a3}}));
        }
    }
}

namespace {

constexpr u32 piece_a = 0x80185000, piece_b = 0x80185100, strip = 0x80185200, body_a = 0x80185300,
              glow_a = 0x80185400;

// Everything that can be released is filled in. Record 0 holds only a body and record 1 only a
// glow, so between them they cover both of the things a projectile record can still own.
struct release : gun {
    explicit release(u8 variant) : gun(variant) {
        rec.watch_all({projectiles_release::address, collision_extra_release::address, sound_stop::address,
                       mesh_instance_release_chain::address});
        mounted_gun_block p = block();
        p.set_effect_instance(effect_at);
        mesh_instance(ctx, effect_at).set_extra_area(effect_block_at);
        fade_block(ctx, effect_block_at).set_sound(31);
        p.set_part_instance_a(piece_a);
        p.set_part_instance_b(piece_b);
        p.set_trail_strip(strip);
        p.set_handle(0x8019beef);
        projectile(ctx, p.projectile_address(0)).set_body(body_a);
        projectile(ctx, p.projectile_address(1)).set_glow(glow_a);
    }
};

}  // namespace

// Every slot must be cleared once its contents are given back, because the release may run again
// and would otherwise hand over the same instance twice. The second call therefore expects no
// recorded calls at all.
TEST(mounted_gun, release_gives_everything_back_once) {
    const u32 chain = mesh_instance_release_chain::address;
    for (u8 variant : {0, 1}) {
        release h(variant);
        call<mounted_gun_release_tovak3g>(h.ctx);
        std::vector<u32> expected = {projectiles_release::address};
        // Only variant 0 gives back the collision extra, between the projectiles and the sound. In
        // variant 1 the handle isn't even cleared, as the check on it further down shows.
        if (variant == 0) expected.push_back(collision_extra_release::address);
        for (u32 a : {sound_stop::address, chain, chain, chain, chain}) expected.push_back(a);
        EXPECT_EQ(h.rec.order(), expected) << int(variant);
        EXPECT_EQ(h.rec.to(projectiles_release::address)[0].a0, private_at + 40);
        EXPECT_EQ(h.rec.to(projectiles_release::address)[0].a1, 2u);
        if (variant == 0) {
            EXPECT_EQ(h.rec.to(collision_extra_release::address)[0].a0, 0x8019beefu);
        }
        EXPECT_EQ(h.rec.to(sound_stop::address)[0].a0, 31u);
        EXPECT_EQ(h.rec.to(sound_stop::address)[0].a1, 1u);
        const auto chains = h.rec.to(chain);
        EXPECT_EQ(chains[0].a0, effect_at);
        EXPECT_EQ(chains[1].a0, piece_a);
        EXPECT_EQ(chains[2].a0, piece_b);
        EXPECT_EQ(chains[3].a0, strip);
        const mounted_gun_block p = h.block();
        EXPECT_EQ(p.effect_instance(), 0u);
        EXPECT_EQ(p.part_instance_a(), 0u);
        EXPECT_EQ(p.part_instance_b(), 0u);
        EXPECT_EQ(p.trail_strip(), 0u);
        EXPECT_EQ(p.handle(), variant == 0 ? 0u : 0x8019beefu);
        // The sound goes back to -1, the value for none, and not to 0. This is what keeps the
        // second release from stopping sound 31 again.
        EXPECT_EQ(fade_block(h.ctx, effect_block_at).sound(), -1);

        // A second release: the handle is not handed back twice.
        projectile(h.ctx, p.projectile_address(0)).set_body(0);
        // The projectile release is only a recording stub here and doesn't empty the records. The
        // test empties them itself, as the real call would be expected to, so the second release
        // finds nothing to do.
        projectile(h.ctx, p.projectile_address(1)).set_glow(0);
        h.rec.calls.clear();
        call<mounted_gun_release_tovak3g>(h.ctx);
        EXPECT_TRUE(h.rec.calls.empty()) << int(variant);
    }
}

TEST(mounted_gun, release_skips_empty_slots_and_hands_the_entity_back_on_request) {
    {
        release h(0);
        mounted_gun_block p = h.block();
        p.set_part_instance_b(0);
        fade_block(h.ctx, effect_block_at).set_sound(-1);
        // This request bit makes the release change the entity as well. Its flags go from 0x8040
        // to 0x41: 0x8000 is removed, bit 0 is set and 0x40 is left alone.
        p.set_release_flags(1);
        entity_record e(h.ctx, entity_at);
        e.set_flags(0x8000 | 0x40);
        call<mounted_gun_release_ti>(h.ctx);
        EXPECT_TRUE(h.rec.to(sound_stop::address).empty());
        const auto chains = h.rec.to(mesh_instance_release_chain::address);
        // With the second part's slot empty, three chains remain: the effect, the first part and
        // the trail strip. An empty slot is skipped, so no chain call is made with 0.
        ASSERT_EQ(chains.size(), 3u);
        EXPECT_EQ(chains[1].a0, piece_a);
        EXPECT_EQ(chains[2].a0, strip);
        EXPECT_EQ(e.flags(), 0x41u);
    }
    release kept(0);
    entity_record(kept.ctx, entity_at).set_flags(0x8000);
    call<mounted_gun_release_parts_tovak3g>(kept.ctx);
    // The smaller routine gives back the two parts and the trail strip. The effect stays linked
    // and the entity's flags don't change, so it can be used while the gun itself lives on.
    EXPECT_EQ(kept.rec.to(mesh_instance_release_chain::address).size(), 3u);
    EXPECT_EQ(kept.block().effect_instance(), effect_at);  // the parts only
    EXPECT_EQ(entity_record(kept.ctx, entity_at).flags(), 0x8000u);
}

namespace {

constexpr u32 strip_at = 0x80186000, strip_vertices_at = 0x80186100, bolt_at = 0x80187000, bolt_matrix_at = 0x80187100,
              bolt_block_at = 0x80187200, struck_at = 0x80187800, struck_entity_at = 0x80187900;

// A gun with its weapons' neighbours standing in.
struct weapons : turret {
    explicit weapons(u8 variant) : turret(variant) {
        rec.watch_all({projectiles_update::address, projectile_fire::address, screen_fade_start::address,
                       mesh_instance_attach::address, object_post_hit::address});
        rec.watch(sound_play::address, 5);
        // These are the two trail points that the turret fixture doesn't supply. Together with
        // 12756 and 12748 they give each ribbon its two edges.
        const s16 more[2][4] = {{12908, 1, 1, 1}, {12724, -2, -2, -2}};
        for (const auto& pt : more)
            for (u32 i = 0; i < 3; ++i) short_vector(ctx, model_data_at + (u32)pt[0]).set_v(i, pt[1 + i]);
    }
    projectile record(u32 i) { return projectile(ctx, block().projectile_address(i)); }
};

}  // namespace

// A launch needs a cleared shot, and for variants 0 and 1 a free record too. Bit 0 marks a record
// as busy, so the one holding 8 is still free. With both records busy the clearance is kept, so
// the shot can leave in a later frame.
TEST(mounted_gun, launch_takes_a_cleared_shot_and_a_free_record) {
    struct launch_case {
        u8 variant;
        bool cleared;
        u32 busy0, busy1;
        int fired_record;  // -1 none
        bool sound;
    };
    const launch_case cases[] = {
        {0, false, 0, 0, -1, false}, {0, true, 1, 1, -1, false}, {2, true, 0, 0, -1, true},
        {0, true, 8, 0, 0, true},    {1, true, 1, 0, 1, true},
    };
    for (const launch_case& c : cases) {
        weapons h(c.variant);
        h.set_control_word(control::launch | (c.cleared ? control::shot_cleared : 0));
        h.record(0).set_flags(c.busy0);
        h.record(1).set_flags(c.busy1);
        call<mounted_gun_weapons_update_tovak3g>(h.ctx);
        const auto updates = h.rec.to(projectiles_update::address);
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].a0, private_at + 40);
        EXPECT_EQ(updates[0].a1, 2u);
        // The projectiles are updated once in every row, even when nothing is fired. Variant 0
        // passes 1 as their kind and the others pass 2, and the same number is used again when
        // firing.
        EXPECT_EQ(updates[0].a2, c.variant == 0 ? 1u : 2u);
        const auto sounds = h.rec.to(sound_play::address);
        ASSERT_EQ(sounds.size(), c.sound ? 1u : 0u) << int(c.variant) << c.busy0;
        // In these rows the sound and the spending of the clearance go together. Variant 2 shows
        // this without a projectile: it plays the sound and uses up the shot but fires nothing.
        // The launch bit stays set throughout.
        const bool spent = c.sound;
        EXPECT_EQ(h.control_word(), control::launch | (c.cleared && !spent ? control::shot_cleared : 0));
        const auto fired = h.rec.to(projectile_fire::address);
        if (c.fired_record < 0) {
            EXPECT_TRUE(fired.empty());
            continue;
        }
        EXPECT_EQ(sounds[0].a0, 0x800d323cu);
        EXPECT_EQ(sounds[0].a2, object_at + 40);
        EXPECT_EQ(sounds[0].a3, 0u);
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0].a0, h.block().projectile_address((u32)c.fired_record));
        EXPECT_EQ(fired[0].a2, h.part(16) + 48);
        EXPECT_EQ(fired[0].a3, c.variant == 0 ? 1u : 2u);
        const short_vector source(h.ctx, fired[0].a1);
        // The table has rows for variants 0 and 1 only. Variant 2 never gets here, because it has
        // no fired record and leaves the loop pass earlier.
        const s16 expected[2][3] = {{1010, 2020, 3030}, {1003, 2000, 2999}};
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(source.v(i), expected[c.variant][i]);
    }
}

// Either bit makes the trail advance, but only the shown bit makes the strip visible and the gun
// larger for collisions.
TEST(mounted_gun, trail_advances_while_tracked_and_sizes_the_gun_by_its_visibility) {
    struct trail_case {
        u32 bits;
        bool advances, shown;
    };
    const trail_case cases[] = {{0, false, false},
                                {control::trail_tracked, true, false},
                                {control::trail_shown, true, true},
                                {control::trail_shown | control::trail_tracked, true, true}};
    for (const trail_case& c : cases) {
        weapons h(1);
        h.set_control_word(c.bits);
        h.block().set_trail_strip(strip_at);
        mesh_instance strip(h.ctx, strip_at);
        strip.set_vertices(strip_vertices_at);
        // The strip starts in the opposite state to the expected one, so the hidden bit has to
        // change in every row, while 0x100 must survive.
        strip.set_flags(c.shown ? 0x101 : 0x100);
        for (u32 v = 0; v < 12; ++v)
            for (u32 i = 0; i < 4; ++i) mesh_vertex(h.ctx, strip_vertices_at + 8 * v).set_halfword(i, (u16)(100 * v + i));
        collision_body(h.ctx, body_at).set_summary(0x12);
        call<mounted_gun_weapons_update_ti>(h.ctx);
        // 250000 is 500 squared and 57600 is 240 squared. The second collision primitive, 124
        // bytes after the first, gets its flags set to 24 or 0 in the same way.
        EXPECT_EQ(h.object().radius_squared(), c.shown ? 250000 : 57600);
        EXPECT_EQ(collision_prim(h.ctx, body_at + 76 + 124).flags(), c.shown ? 24 : 0);
        EXPECT_EQ(collision_body(h.ctx, body_at).summary(), 0x8012);
        EXPECT_EQ(strip.flags(), c.shown ? 0x100u : 0x101u);
        auto vertex = [&](u32 v, u32 i) { return mesh_vertex(h.ctx, strip_vertices_at + 8 * v).halfword(i); };
        if (!c.advances) {
            EXPECT_EQ(vertex(0, 0), 0u);
            EXPECT_EQ(vertex(4, 0), 400u);
            continue;
        }
        // Ribbon 1: the old sections move back by one, the newest is made from the points.
        EXPECT_EQ(vertex(4, 0), 200u);
        // Each section is copied whole, with its fourth halfword, so vertex 5 holds 303 from
        // vertex 3. The oldest section has to be filled first. If vertex 2 were overwritten before
        // it was copied, vertex 4 would show 0 and not 200.
        EXPECT_EQ(vertex(5, 3), 303u);
        EXPECT_EQ(vertex(2, 0), 0u);
        EXPECT_EQ(vertex(3, 1), 101u);
        // Each row is one model point plus part 16's translation of (1000, 2000, 3000). The point
        // (3, -5, 7), for instance, gives (1003, 1995, 3007). The rows belong to vertices 0, 1, 6
        // and 7, the newest pair of each ribbon.
        const s16 newest[4][3] = {{1001, 2001, 3001}, {1003, 1995, 3007}, {998, 1998, 2998}, {1004, 2006, 2992}};
        const u32 at[4] = {0, 1, 6, 7};
        for (u32 k = 0; k < 4; ++k)
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ((s16)vertex(at[k], i), newest[k][i]) << k << i;
        EXPECT_EQ(vertex(0, 3), 3u);  // the spare halfword is left
        EXPECT_EQ(vertex(10, 0), 800u);
        EXPECT_EQ(vertex(8, 2), 602u);
    }
}

// The bolt gets a lifetime that brings it to where the ray ended. With no hit the shot reaches
// 6000, which is 10 frames at 600. The hit at 1300 takes two whole steps and part of a third, so 3
// frames.
TEST(mounted_gun, beam_flies_600_a_frame_and_harms_what_it_hits) {
    struct beam_case {
        bool cleared;
        u32 result;
        u16 struck_type;
        s32 frames;
        bool damage;
    };
    // Result 1 is a struck object and result 2 a hit without one, and both leave a puff at the
    // end. Damage also depends on the struck entity's type: type 5 is harmed, type 70 isn't.
    const beam_case cases[] = {
        {false, 0, 0, 0, false}, {true, 0, 0, 10, false}, {true, 1, 5, 3, true},
        {true, 1, 70, 3, false}, {true, 2, 0, 3, false},
    };
    for (const beam_case& c : cases) {
        weapons h(1);
        h.set_control_word(control::beam | (c.cleared ? control::shot_cleared : 0));
        h.rec.watch(mesh_instance_from_asset::address, bolt_at);
        mesh_instance bolt(h.ctx, bolt_at);
        bolt.set_placement(bolt_matrix_at);
        bolt.set_extra_area(bolt_block_at);
        gte_matrix(h.ctx, bolt_matrix_at).set_t(2, 1000);
        game_object(h.ctx, struck_at).set_entity(struck_entity_at);
        entity_record(h.ctx, struck_entity_at).set_type(c.struck_type);
        common_collision_result(h.ctx).set_normal(0, 11);
        common_collision_result(h.ctx).set_normal(1, -22);
        common_collision_result(h.ctx).set_normal(2, 33);
        h.rec.watch(shot_ray_cast::address, c.result, [&](guest_context& g) {
            // The ray stub fills in the shot record the way the real cast would answer. It writes
            // the hit point (7, 14, 21), pulls the end point closer when something was hit, and
            // names the struck object only for result 1.
            shot_record k(g, g.a1());
            for (u32 i = 0; i < 3; ++i) k.hit().set_v(i, (s16)(7 * (i + 1)));
            if (c.result != 0) k.end().set_z((s16)(k.start().z() + 1300));  // the nearest hit shortens the shot
            k.set_struck(c.result == 1 ? struck_at : 0);
            g.v0() = c.result;
        });
        call<mounted_gun_weapons_update_tovak3g>(h.ctx);
        if (!c.cleared) {
            EXPECT_EQ(h.control_word(), control::beam);
            EXPECT_TRUE(h.rec.to(shot_ray_cast::address).empty());
            continue;
        }
        EXPECT_EQ(h.control_word(), control::shot_cleared);  // the beam request is spent, the shot is not
        EXPECT_EQ(h.rec.to(sound_play::address)[0].a0, 108u);
        EXPECT_EQ(h.rec.to(screen_fade_start::address)[0].a0, image_3g + 0xd544);
        EXPECT_EQ(h.rec.to(mesh_instance_from_asset::address)[0].a0, image_3g + 0xd804);
        EXPECT_EQ(h.rec.to(mesh_instance_from_asset::address)[0].a1, h.part(16) + 48);
        EXPECT_EQ(bolt.depth_bias(), -5);
        const drift_block u(h.ctx, bolt_block_at);
        EXPECT_EQ(u.step(0), 0);
        EXPECT_EQ(u.step(2), 600);
        // The bolt starts at z = 1000 and is moved forward by half of its 600 step at once, which
        // gives 1300. Its first full step comes with a later update.
        EXPECT_EQ(gte_matrix(h.ctx, bolt_matrix_at).t(2), 1300);  // half a step ahead
        const auto cast = h.rec.to(shot_ray_cast::address)[0];
        EXPECT_EQ(cast.a0, object_at);
        EXPECT_EQ(cast.a2, 8u);
        EXPECT_EQ(bolt.countdown(), c.frames);
        EXPECT_EQ(u.puff_at_end(), c.result != 0 ? 1u : 0u);
        EXPECT_EQ(h.rec.to(object_post_hit::address).size(), c.damage ? 1u : 0u) << c.struck_type;
        if (c.result != 0) {
            // The puff's direction is the normal of the surface that was hit and its point is the
            // hit point. The drift routine uses both when the countdown runs out.
            EXPECT_EQ(u.puff_direction().y(), -22);
            EXPECT_EQ(u.puff_point(2), 21);
        }
        if (!c.damage) continue;
        const auto hit = h.rec.to(object_post_hit::address)[0];
        // Sender, receiver and the message's fixed address are compared. The fourth argument is
        // copied from the call itself and so isn't checked.
        EXPECT_EQ(hit, (recorded_call{object_post_hit::address, object_at, struck_at, 0x800f1284, hit.a3}));
        const damage_message d(h.ctx, 0x800f1284);
        EXPECT_EQ(d.damage(), 0x605a);
        EXPECT_EQ(d.info(), 1);
        // The hit point travels in the message as a packed word, with x = 7 in the low half and y
        // = 14 in the high half, followed by z = 21 separately.
        EXPECT_EQ(d.impact_xy(), 7u | 14u << 16);
        EXPECT_EQ(d.impact_z(), 21);
    }
}

TEST(mounted_gun, a_turned_barrel_steps_the_bolt_and_casts_the_beam_along_its_third_column) {
    // Part 16 turned about all three axes: the bolt steps (c x 75) >> 9 and
    // the shot reaches (c x 375) >> 8 from the muzzle, c the third column.
    weapons h(1);
    // An unturned part only shows the z axis. With turns about all three axes every component is
    // nonzero, so reading a row instead of the third column would give other numbers.
    const auto turn = turned_degrees(30, 20, 25);
    const gte_matrix m16(h.ctx, h.part(16) + 48);
    for (u32 k = 0; k < 9; ++k) m16.set_m(k, turn[k]);
    h.set_control_word(control::beam | control::shot_cleared);
    h.rec.watch(mesh_instance_from_asset::address, bolt_at);
    mesh_instance bolt(h.ctx, bolt_at);
    bolt.set_placement(bolt_matrix_at);
    bolt.set_extra_area(bolt_block_at);
    gte_matrix(h.ctx, bolt_matrix_at).set_t(0, 0), gte_matrix(h.ctx, bolt_matrix_at).set_t(1, 0);
    gte_matrix(h.ctx, bolt_matrix_at).set_t(2, 1000);
    s16 reach[3] = {};
    h.rec.watch(shot_ray_cast::address, 0, [&](guest_context& g) {
        const shot_record k(g, g.a1());
        // The shot's reach is noted inside the callback, while the record is sure to be filled in,
        // and is compared after the routine has returned.
        for (u32 i = 0; i < 3; ++i) reach[i] = (s16)(k.end().v(i) - k.start().v(i));
    });
    call<mounted_gun_weapons_update_tovak3g>(h.ctx);
    const drift_block u(h.ctx, bolt_block_at);
    const s32 start[3] = {0, 0, 1000};
    for (u32 i = 0; i < 3; ++i) {
        // For an unturned barrel c is 4096, and the formulas give 4096 * 75 >> 9 = 600 and 4096 *
        // 375 >> 8 = 6000, the values of the straight shot. For negative components the shift
        // rounds down, so the test must use shifts as well and not divisions.
        const s32 c = turn[3 * i + 2], step = (c * 75) >> 9;
        EXPECT_EQ(u.step(i), step) << i;
        EXPECT_EQ(gte_matrix(h.ctx, bolt_matrix_at).t(i), start[i] + (step >> 1)) << i;
        EXPECT_EQ(reach[i], (s16)((c * 375) >> 8)) << i;
    }
}

namespace {

constexpr u32 cell_at = 0x80188400, ground_at = 0x80188500, floor_at = 0x80188600, polygon_at = 0x80188700,
              class_at = 0x80188800, target_motion_at = 0x80188900;

// A gun at (1000, 500, 2000) with the senses' neighbours standing in: the
// floor search answers floor_at, the lagged target position lagged_at.
struct senses : gun {
    // The stubs read these two when they are called, not when they are set up, so a test can
    // change them after building the fixture. Zero means no cell and no obstacle.
    u32 cell = 0, query_hit = 0;
    explicit senses(u8 variant = 0) : gun(variant) {
        rec.watch(map_cell_lookup::address, 0, [this](guest_context& c) { c.v0() = cell; });
        rec.watch(world_query::address, 0, [this](guest_context& c) { c.v0() = query_hit; });
        rec.watch(floor_under_point_find::address, floor_at);
        rec.watch(object_past_position::address, lagged_at);
        rec.watch(bytes_clear::address);
        game_object o = object();
        o.set_position_x(1000);
        o.set_position_y(500);
        o.set_position_z(2000);
        for (u32 i = 0; i < 3; ++i) o.set_aim_point(i, (s16)o.position(i));
        o.set_ground(ground_at);
        o.set_class_desc(class_at);
        class_descriptor(ctx, class_at).set_health(100);
        o.set_health(100);
        block().set_control(actor_at + 152);
        // With 5 frames left on the countdown, the graded distance and the look-ahead don't run. A
        // test that wants them sets it to 1.
        block().set_sense_countdown(5);
        ground_record(ctx, floor_at).set_floor_ref(polygon_at);
        grid_cell(ctx, cell_at).set_flags(1);
    }
    void sense() { call<mounted_gun_senses_update_tovak3g>(ctx); }
};

}  // namespace

// Bit 0x2 of flags E says that the gun is running. Each such frame adds one to the counter, and
// the first frame without it puts it back to -1, so a run begins at 0. From 31 on, both alert bits
// are raised.
TEST(mounted_gun, senses_count_the_run_and_raise_the_alarm_from_31) {
    const std::tuple<bool, s16, s16, bool> cases[] = {
        {true, -1, 0, false}, {true, 29, 30, false}, {true, 30, 31, true}, {true, 31, 32, true}, {false, 40, -1, false}};
    for (auto [running, before, after, alarm] : cases) {
        senses h;
        h.object().set_flags_e(running ? 0x2 : 0);
        h.block().set_run_counter(before);
        h.sense();
        EXPECT_EQ(h.block().run_counter(), after);
        EXPECT_EQ(h.control_word(), alarm ? control::alerted | control::blocked : 0u) << before;
    }
}

// Bit 0 of the cell's flags says that the cell is switched on. Having no cell at all counts as on,
// so only the 0x2 case hides the gun.
TEST(mounted_gun, senses_hide_the_gun_in_a_switched_off_cell_only) {
    const std::pair<u32, bool> cases[] = {{0, false}, {1, false}, {2, true}};  // no cell, on, off
    for (auto [kind, hidden] : cases) {
        senses h;
        if (kind != 0) h.cell = cell_at;
        grid_cell(h.ctx, cell_at).set_flags(kind == 1 ? 0x3 : 0x2);
        // Each record starts in the state opposite to the one expected, so the routine has to
        // change it. The skeleton swaps 0x21, the object's flags D swap 0x10001 and the part
        // instance swaps bit 0, while 0x100, 0x4 and 0x10 must be kept.
        skeleton_record(h.ctx, skeleton_at).set_flags(hidden ? 0x100 : 0x121);
        h.object().set_flags_d(hidden ? 0x4 : 0x10005);
        h.block().set_part_instance_a(piece_a);
        mesh_instance(h.ctx, piece_a).set_flags(hidden ? 0x10 : 0x11);
        h.sense();
        EXPECT_EQ(guest_read32(h.ctx, object_at + 92), h.cell);
        EXPECT_EQ(skeleton_record(h.ctx, skeleton_at).flags(), hidden ? 0x121u : 0x100u) << kind;
        EXPECT_EQ(h.object().flags_d(), hidden ? 0x10005u : 0x4u) << kind;
        EXPECT_EQ(mesh_instance(h.ctx, piece_a).flags(), hidden ? 0x11u : 0x10u) << kind;
    }
}

// Bit 0x800 of flags C is passed on to the control word, but not while the requested animation is
// 16 or 20.
TEST(mounted_gun, senses_report_flag_c_outside_animations_16_and_20) {
    const std::tuple<s16, u32, bool> cases[] = {{16, 0x800, false}, {20, 0x800, false}, {3, 0x800, true}, {3, 0, false}};
    for (auto [animation, flag_c, raised] : cases) {
        senses h;
        actor_record(h.ctx, actor_at).set_primary_request(animation);
        h.object().set_flags_c(flag_c);
        h.sense();
        EXPECT_EQ(h.control_word(), raised ? control::flag_c_seen : 0u) << animation;
    }
}

TEST(mounted_gun, look_ahead_offers_a_point_past_a_close_obstacle_on_a_steep_or_high_floor) {
    struct look_case {
        s16 ny, dy;
        u32 polygon_flags;
        bool floor;
        u32 report;
    };
    // No floor, polygon flag 0x80000 or a height difference of 550 blocks the way outright.
    // Otherwise a point is offered if the ground normal is -3849 or less, or -2896 or more, or if
    // the floor lies over 250 higher or lower. Normals in between with a small difference report
    // nothing.
    const look_case cases[] = {
        {-3849, 0, 0, true, control::point_ahead}, {-3848, 0, 0, true, 0},
        {-3848, 251, 0, true, control::point_ahead}, {-3848, 250, 0, true, 0},
        {-2896, 0, 0, true, control::point_ahead}, {-2897, 0, 0, true, 0},
        {-2897, -251, 0, true, control::point_ahead}, {-3000, 550, 0, true, control::blocked},
        {-3000, 549, 0, true, control::point_ahead}, {-3000, 0, 0x80000, true, control::blocked},
        {-3000, 0, 0, false, control::blocked},
    };
    for (const look_case& c : cases) {
        senses h;
        h.block().set_sense_countdown(1);
        // The blocked and far bits are left over from an earlier look. Each row must clear them
        // before it sets its own result.
        h.set_control_word(control::blocked | control::far);
        motion_record m(h.ctx, motion_at);
        m.set_speed(10);
        // The motion points along x, with 4096 as one. The obstacle at x = 1100 is then 100 ahead
        // of the gun, and the probe 200 beyond it lands on 1300.
        m.set_move_direction(0, 4096);
        h.query_hit = 1;
        const collision_result hit = common_collision_result(h.ctx);
        hit.set_point(0, 1100);
        hit.set_point(1, 380);
        hit.set_point(2, 2000);
        ground_record(h.ctx, ground_at).set_normal(1, c.ny);
        ground_record floor(h.ctx, floor_at);
        // The floor's point is one unit off the probe in x and z. Finding 1301 and 1999 in the
        // move point later shows that the floor's answer was stored and not the probe's position.
        floor.set_point(0, 1301);
        floor.set_point(1, (s16)(500 + c.dy));
        floor.set_point(2, 1999);
        map_polygon(h.ctx, polygon_at).set_flags(c.polygon_flags | 0x4);
        if (!c.floor) h.rec.watch(floor_under_point_find::address, 0);
        actor_record(h.ctx, actor_at).set_target(target_at);  // right on the gun: near, unless blocked
        for (u32 i = 0; i < 3; ++i) short_vector(h.ctx, lagged_at).set_v(i, h.object().aim_point(i));
        h.sense();
        // The target sits exactly on the gun and so counts as near, but a blocked way cuts the
        // look short before the distance is graded, which is why the near bit is absent in those
        // rows.
        EXPECT_EQ(h.control_word(), c.report | (c.report == control::blocked ? 0 : control::near)) << c.ny << " " << c.dy;
        EXPECT_EQ(h.block().sense_countdown(), 10);
        // The probe: 200 past the hit along the motion, 550 below the object.
        const auto probe = h.rec.to(floor_under_point_find::address)[0];
        EXPECT_EQ(probe.a0, 0u);
        EXPECT_EQ(long_vector(h.ctx, probe.a1).x(), 1300);
        EXPECT_EQ(long_vector(h.ctx, probe.a1).y(), -50);
        EXPECT_EQ(long_vector(h.ctx, probe.a1).z(), 2000);
        const auto query = h.rec.to(world_query::address)[0];
        EXPECT_EQ(short_vector(h.ctx, query.a0).y(), 380);
        EXPECT_EQ(short_vector(h.ctx, query.a1).x(), 1300);
        EXPECT_EQ(query.a2, 0x4000u);
        if (c.report == control::point_ahead) {
            EXPECT_EQ(h.block().move_point(0), 1301);
            EXPECT_EQ(h.block().move_point(1), (s16)(500 + c.dy));
            EXPECT_EQ(h.block().move_point(2), 1999);
        } else {
            EXPECT_EQ(h.block().move_point(0), 0);
        }
    }
}

TEST(mounted_gun, distance_bands_grade_the_target_every_10_frames) {
    struct band_case {
        u8 variant;
        s16 health;
        s16 dist;
        u32 band;
    };
    // A healthy variant 0 is near below 1400, in the middle below 2000 and far below 6000. Variant
    // 1 goes from near to far at 1800 with no middle band. Below half health the near limit
    // becomes 2200 for both. Variant 2 isn't graded at all.
    const band_case cases[] = {
        {0, 100, 1399, control::near}, {0, 100, 1400, control::middle}, {0, 100, 1999, control::middle},
        {0, 100, 2000, control::far},  {0, 100, 5999, control::far},     {0, 100, 6000, 0},
        {1, 100, 1799, control::near}, {1, 100, 1800, control::far},     {0, 49, 2199, control::near},
        {0, 49, 2200, control::middle}, {0, 49, 6000, 0},   {1, 49, 2199, control::near},     {2, 100, 100, 0},
    };
    for (const band_case& c : cases) {
        senses h(c.variant);
        actor_record(h.ctx, actor_at).set_target(target_at);
        h.object().set_health(c.health);
        h.block().set_sense_countdown(1);
        // All three band bits are set beforehand, so a row passes only if the routine clears the
        // old grade before it writes the new one.
        h.set_control_word(control::near | control::middle | control::far);
        short_vector lagged(h.ctx, lagged_at);
        lagged.set_x(1000);
        // The whole distance lies along y, so the expected bands also show that height counts and
        // that this isn't a distance on the ground plane.
        lagged.set_y((s16)(500 + c.dist));
        lagged.set_z(2000);
        h.sense();
        EXPECT_EQ(h.control_word(), c.band) << int(c.variant) << " " << c.dist;
    }
}

TEST(mounted_gun, weakened_below_half_the_class_health_halved_toward_zero) {
    // The starting health is read as signed and halved toward zero. 101 gives 50, so 49 is
    // weakened and 50 isn't. 0xfffd is -3 and gives -1, so -2 is weakened. A plain right shift
    // would give -2 and miss that row.
    const std::tuple<u16, s16, u32> cases[] = {{101, 49, 1}, {101, 50, 0}, {0xfffd, -2, 1}, {0xfffd, -1, 0}, {100, 49, 1}};
    for (auto [start, health, weakened] : cases) {
        senses h;
        class_descriptor(h.ctx, class_at).set_health(start);
        h.object().set_health(health);
        EXPECT_EQ(call<mounted_gun_is_weakened_tovak6c>(h.ctx), weakened) << start << " " << health;
    }
}

// Halting moves bit 0x10000 from flags E to the control word, and resuming moves it back. An
// object without the bit must not gain it by being halted and resumed.
TEST(mounted_gun, halt_parks_the_mover_bit_and_resume_gives_it_back) {
    for (bool mover : {false, true}) {
        senses h;
        motion_record m(h.ctx, motion_at);
        m.set_speed(33);
        guest_write32(h.ctx, motion_at + 100, 7);
        h.object().set_flags_e(mover ? 0x10003 : 0x3);
        // For the object without the bit, the parked mark is left set from before. The halt has to
        // clear it, or the resume would give the object a bit it never had.
        h.set_control_word(mover ? 0 : control::mover_parked);
        call<mounted_gun_halt_tovak3g>(h.ctx);
        EXPECT_EQ(m.speed(), 0);
        EXPECT_EQ(guest_read32(h.ctx, motion_at + 100), 0u);
        // Bit 0x200 of flags C lasts exactly as long as the halt. The resume must take it off
        // again along with the parked mark.
        EXPECT_EQ(h.object().flags_c(), 0x200u);
        EXPECT_EQ(h.object().flags_e(), 0x3u);
        EXPECT_EQ(h.control_word(), mover ? control::mover_parked : 0u);
        call<mounted_gun_resume_tovak3g>(h.ctx);
        EXPECT_EQ(h.object().flags_e(), mover ? 0x10003u : 0x3u);
        EXPECT_EQ(h.object().flags_c(), 0u);
        EXPECT_EQ(h.control_word(), 0u);
    }
    senses h;
    h.object().set_class_desc(class_at);
    // The motion mark depends only on the class. Motion type 2 adds command 0x1000 and type 3 adds
    // nothing, so the commands are cleared between the two calls.
    class_descriptor(h.ctx, class_at).set_motion_type(2);
    call<mounted_gun_motion_mark_tovak3g>(h.ctx);
    EXPECT_EQ(motion_record(h.ctx, motion_at).commands(), 0x1000u);
    class_descriptor(h.ctx, class_at).set_motion_type(3);
    motion_record(h.ctx, motion_at).set_commands(0);
    call<mounted_gun_motion_mark_tovak3g>(h.ctx);
    EXPECT_EQ(motion_record(h.ctx, motion_at).commands(), 0u);
}

// The argument is a squared radius, so 10000 stands for a circle of 100 around the target. One
// draw supplies everything: the size of x and the signs of both offsets.
TEST(mounted_gun, point_around_target_draws_every_call_and_probes_the_circle) {
    for (u32 k : {0u, 10000u}) {
        senses h;
        actor_record(h.ctx, actor_at).set_target(target_at);
        game_object t(h.ctx, target_at);
        t.set_position_x(-300);
        t.set_position_y(40);
        t.set_position_z(70000);
        EXPECT_EQ(call<mounted_gun_point_around_target_tovak3g>(h.ctx, k), 1u);
        u32 s = seed;
        const u32 q = draw(s);
        EXPECT_EQ(game_random_seed(h.ctx), s);
        // For a radius of 0 the remainder would divide by zero, so x is simply 0, and z follows as
        // 0. Otherwise x runs from 0 to 99, and z is the cut root of what is left of the squared
        // radius.
        s32 x = k == 0 ? 0 : (s32)(q % 100);
        s32 z = k == 0 ? 0 : (s32)std::sqrt((double)(k - x * x));
        // Bits 0x80 and 0x40 of the same draw choose the signs of x and z, so all four quarters of
        // the circle can be reached.
        if (q & 0x80) x = -x;
        if (q & 0x40) z = -z;
        const long_vector probe(h.ctx, h.rec.to(floor_under_point_find::address)[0].a1);
        EXPECT_EQ(probe.x(), -300 + x);
        EXPECT_EQ(probe.y(), 40);
        // The target's z of 70000 goes to the floor probe in full, while the stored move point is
        // only a halfword. Before the offset it would hold 70000 - 65536 = 4464.
        EXPECT_EQ(probe.z(), 70000 + z);
        EXPECT_EQ(h.block().move_point(0), (s16)(-300 + x));
        EXPECT_EQ(h.block().move_point(2), (s16)(70000 + z));  // the probe's low half
    }
    senses none;  // no target: nothing stored, the draw still made
    EXPECT_EQ(call<mounted_gun_point_around_target_tovak3g>(none.ctx, 100u), 0u);
    // The seed must have moved although there is no target, which means the draw comes before the
    // check for one. Swapping the two would shift all later random numbers.
    EXPECT_NE(game_random_seed(none.ctx), seed);
    EXPECT_TRUE(none.rec.to(floor_under_point_find::address).empty());
}

TEST(mounted_gun, point_beyond_target_lies_past_it_and_a_target_on_the_gun_is_one_off) {
    struct beyond_case {
        s32 tx, tz;
        s32 px, pz;
    };
    // The argument 10000 is again a squared length, here 100 past the target as seen from the gun.
    // A target 3000 away along x gives a point 3100 away. A target on the gun itself has no
    // direction, and the probe then lands one unit off in both x and z.
    const beyond_case cases[] = {{1000 + 3000, 2000, 1000 + 3100, 2000}, {1000, 2000, 999, 1999}};
    for (const beyond_case& c : cases) {
        senses h;
        actor_record(h.ctx, actor_at).set_target(target_at);
        game_object t(h.ctx, target_at);
        t.set_position_x(c.tx);
        t.set_position_y(500);
        t.set_position_z(c.tz);
        t.set_motion(target_motion_at);
        ground_record floor(h.ctx, floor_at);
        floor.set_point(0, 11);
        // A floor 549 above the object's y of 500 in value is the last one accepted, and 550 is
        // refused. When accepted, the stored point is the floor's own, 11 and 33, not the probed
        // position.
        floor.set_point(1, 549 + 500);
        floor.set_point(2, 33);
        EXPECT_EQ(call<mounted_gun_point_beyond_target_tovak4b>(h.ctx, 10000u), 1u);
        const long_vector probe(h.ctx, h.rec.to(floor_under_point_find::address)[0].a1);
        EXPECT_EQ(probe.x(), c.px);
        EXPECT_EQ(probe.z(), c.pz);
        EXPECT_EQ(h.block().move_point(0), 11);
        EXPECT_EQ(h.block().move_point(2), 33);

        floor.set_point(1, 550 + 500);  // too high a step: nothing stored
        // The earlier success left 11 in the move point. It is cleared so that the 0 expected
        // after the refusal really means nothing was stored.
        h.block().set_move_point(0, 0);
        EXPECT_EQ(call<mounted_gun_point_beyond_target_tovak4b>(h.ctx, 10000u), 0u);
        EXPECT_EQ(h.block().move_point(0), 0);
        motion_record(h.ctx, target_motion_at).set_commands(0x8);  // a busy target
        // The floor is put back to an acceptable height, so the busy target is the only reason
        // left for the answer 0.
        floor.set_point(1, 500);
        EXPECT_EQ(call<mounted_gun_point_beyond_target_tovak4b>(h.ctx, 10000u), 0u);
    }
}
