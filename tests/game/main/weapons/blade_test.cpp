/*
 * Checks the blade's behaviour frame by frame: its swing and charge modes, combo steps, hit
 * reactions, thrown dart and discharge, and the creation and release of its parts. A fixture
 * builds the player, the blade and the parts in guest memory and answers calls for sound, wall
 * queries, ray casts and target picking with values a test can change, while a recorder keeps the
 * arguments. Its frame() writes the request word and runs blade_update, blade_late_update and
 * blade_hit_test in that order, so later steps see what earlier ones left. A derived fixture
 * empties the part slots and runs blade_init against creations that succeed or fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/blade_block.h"
#include "game/records/blade_model_data.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_primitive.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/puff_particle.h"
#include "game/records/skeleton_record.h"
#include "game/records/spin_particle.h"
#include "game/records/value_animator.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/low_ram_sentinel.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/general_turn.h"

namespace {

// Records sit far enough apart for the offsets used below. The seven groups take 0x1000 bytes
// apiece from 0x80150000, so the last ends at 0x80156fff, under light_at; an eighth would still
// fit, a ninth would overwrite the light.
constexpr u32 player_at = 0x80140000, blade_at = 0x80141000, block_at = 0x80141400, entity_at = 0x80141600,
              instance_at = 0x80141700, skeleton_at = 0x80141800, model_at = 0x80142000, hero_private_at = 0x80143000,
              character_at = 0x80144000, trail_at = 0x80145000, dart_at = 0x80146000, disc_at = 0x80147000,
              bolt_at = 0x80148000, bolt_vertices_at = 0x80148400, bolt_primitives_at = 0x80149000,
              nodes_at = 0x8014b000, groups_at = 0x80150000, light_at = 0x80158000, bindings_at = 0x80159000,
              action_at = 0x80159100, target_at = 0x8015a000, target_class_at = 0x8015a400, view_at = 0x8015b000,
              heap_at = 0x80160000;
// Byte offsets of the group pointers in the blade block. By the tests below, 288 holds the trail
// sparks, 296 the orb, 300 the wall sparks, and 304, 308 and 312 serve reactions A, B and C. The
// state of the group at 312 is a puff_state, while 288, 292 and 296 are read as spin_state, so a
// walk over the list has to treat 312 apart.
constexpr u32 group_offsets[7] = {288, 292, 296, 300, 304, 308, 312};
constexpr u16 hum_handle = 0x55, dart_handle = 0x66;

// A mesh with its own instance and world matrices.
void mesh_with_matrices(guest_context& ctx, u32 at) {
    const mesh_instance m(ctx, at);
    // The matrices live at fixed offsets behind the record, and the tests read them there
    // directly, as in dart_at + 0x100. Vertices and primitives have to start behind the second
    // matrix.
    m.set_instance_matrix(at + 0x100);
    m.set_placement(at + 0x140);
    gte_matrix(ctx, at + 0x100).set_identity();
    gte_matrix(ctx, at + 0x140).set_identity();
}

// The blade as the player's first child and the current object, at the origin
// facing +z, its edge from (0, 0, 100) to (0, 0, 300); every part in its
// slot: trail, dart (20 primitives), disc, the discharge set with its bolt
// mesh, seven particle groups (draining, none live), the light; the hero is
// the player, its action input bound to slot 0 and pressed; the reaction table
// gives class 0 reaction A, 1 B, 2 C, 3 none.
struct blade_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    game_object player{ctx, player_at}, blade{ctx, blade_at};
    blade_block b{ctx, block_at};
    call_recorder log;
    // Both answers are looked up when the query comes, so a test can swap them between frames. The
    // default is a miss: false for the wall, object address 0 for the ray.
    std::function<bool(collision_result)> wall = [](collision_result) { return false; };
    std::function<u32(collision_result)> object = [](collision_result) { return 0u; };
    s32 next_sound = hum_handle;
    u32 target = 0;
    s32 look_target[3] = {0, 0, 0};  // what matrix_look_at was handed

    blade_fixture() {
        seed_maths_tables(ctx);
        main_view.set(ctx, view_at);
        player_object.set(ctx, player_at);
        hero_object.set(ctx, player_at);
        current_object.set(ctx, blade_at);
        player.set_child_link(blade_at);
        player.set_private_block(hero_private_at);
        player.set_character(character_at);
        player.placement().set_identity();
        blade.set_parent(player_at);
        blade.set_entity(entity_at);
        entity_record(ctx, entity_at).set_type(blade_entity_type);
        blade.set_private_block(block_at);
        blade.set_model_instance(instance_at);
        blade.placement().set_identity();
        model_instance(ctx, instance_at).set_skeleton(skeleton_at);
        skeleton_record(ctx, skeleton_at).set_model_header(model_at);
        const blade_model_data d(ctx, model_at);
        // Only z is set; x and y stay at zero, which puts the base, middle and tip at 100, 200 and
        // 300 along +z.
        d.set_base(2, 100), d.set_middle(2, 200), d.set_tip(2, 300);

        b.set_trail_mesh(trail_at);
        mesh_with_matrices(ctx, trail_at);
        mesh_instance(ctx, trail_at).set_vertices(trail_at + 0x200);
        mesh_instance(ctx, trail_at).set_flags(mesh_instance_bits::hidden);
        b.set_dart_mesh(dart_at);
        mesh_with_matrices(ctx, dart_at);
        mesh_instance(ctx, dart_at).set_primitives(dart_at + 0x200);
        mesh_instance(ctx, dart_at).set_primitive_capacity(20);
        mesh_instance(ctx, dart_at).set_flags(mesh_instance_bits::hidden);
        b.set_disc_mesh(disc_at);
        mesh_with_matrices(ctx, disc_at);
        mesh_instance(ctx, disc_at).set_anim_block(disc_at + 0x200);
        mesh_instance(ctx, disc_at).set_flags(mesh_instance_bits::hidden);
        const discharge_set n = b.discharge();
        n.set_node_capacity(17), n.set_link_capacity(16);
        // The links follow the 17 nodes directly. A chain of n nodes needs n - 1 links, hence the
        // capacity of 16.
        n.set_nodes(nodes_at), n.set_links(nodes_at + 17 * discharge_node::record_size);
        n.set_bolt_mesh(bolt_at);
        mesh_with_matrices(ctx, bolt_at);
        const mesh_instance bolt(ctx, bolt_at);
        bolt.set_vertex_capacity(18 * 16);
        bolt.set_vertices(bolt_vertices_at);
        bolt.set_primitives(bolt_primitives_at);
        bolt.set_flags(mesh_instance_bits::hidden);
        bolt_mesh_descriptor(ctx).set_duration(96);
        for (u32 k = 0; k < 7; ++k) {
            const u32 at = groups_at + 0x1000 * k;
            guest_write32(ctx, block_at + group_offsets[k], at);
            const particle_group g(ctx, at);
            // Six groups start draining, while the one at 312 gets the hidden bit alone: whether
            // it is running is told by its progress, not by the no-spawn bit.
            g.set_flags(group_offsets[k] == 312 ? particle_group_bits::hidden
                                                 : (blade_no_spawn | particle_group_bits::hidden));
            g.set_owner(block_at);
            g.set_placement(at + 0x100);
            g.set_state(at + 0x200);
            g.set_elements(at + 0x300);
            g.set_params(at + 0xc00);
            g.set_capacity(20);
            // Life is a divisor when a particle's age step is computed, so the groups get 8
            // instead of the zero left in memory.
            blade_emitter_params(ctx, at + 0xc00).set_life(8);
        }
        puff_state(ctx, group(312).state()).set_progress(4096);
        b.set_light(light_at);
        point_light(ctx, light_at).node().set_flags(point_light_disabled);
        blade_light_colour(ctx).set_red_green(0x00400080);
        blade_light_colour(ctx).set_blue(0x20);
        b.set_hum_sound(-1), b.set_dart_sound(-1);
        input_bindings.set(ctx, bindings_at);
        binding_table(ctx, bindings_at).set_action(0, action_at);
        input_action(ctx, action_at).set_state(input_action_pressed);
        const u32 reactions[4] = {blade_reaction_a, blade_reaction_b, blade_reaction_c, blade_reaction_none};
        for (u32 c = 0; c < 4; ++c) blade_reaction_table.set(ctx, c, reactions[c]);
        game_object(ctx, target_at).set_class_desc(target_class_at);
        game_object(ctx, target_at).placement().set_identity();
        game_random_seed.set(ctx, 4321);

        // The hum answers with next_sound, so a test can make it fail with -1. The dart has its
        // own handle and other sounds get 0x77, which lets the tests tell whose sound is stopped.
        log.watch(sound_play::address, 0, [this](guest_context& c) {
            const s32 h = c.a0() == blade_hum_sound ? next_sound : c.a0() == blade_dart_sound ? dart_handle : 0x77;
            c.v0() = (u32)h;
        });
        log.watch_all({sound_stop::address, sound_volume_set::address, sound_envelope_set::address,
                       held_weapon_pose_update::address, object_copy_link_offsets::address,
                       weapon_hit_apply::address, surface_sound_play::address, object_list_broadcast::address,
                       particle_group_scatter::address, value_animator_create::address, camera_shake_start::address,
                       rumble_start::address, blade_hit_streak::address});
        // The target is copied during the call because blade_dart_throw later reuses the same
        // vector for the path. The identity rotation left here makes the dart fly along +z.
        log.watch(matrix_look_at::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) look_target[i] = long_vector(c, c.a1()).v(i);
            gte_matrix(c, c.a0()).set_rotation_identity();
        });
        log.watch(fixed_sqrt::address, 0, [](guest_context& c) { c.v0() = (u32)std::sqrt((double)(s32)c.a0()); });
        log.watch(aim_target_pick::address, 0, [this](guest_context& c) { c.v0() = target; });
        // The result record is the seventh argument, which the MIPS calling convention passes on
        // the stack at sp + 24. The ray cast below gets its record the same way.
        log.watch(world_query::address, 0, [this](guest_context& c) {
            c.v0() = wall(collision_result(c, guest_read32(c, c.sp() + 24))) ? 1 : 0;
        });
        log.watch(ray_cast_objects::address, 0, [this](guest_context& c) {
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            const u32 hit = object(r);
            if (hit != 0) r.set_object(hit);
            c.v0() = hit != 0 ? 1 : 0;
        });
    }
    // The pointer is read from the block at each call, so the same helper also works for groups
    // that blade_init creates later.
    particle_group group(u32 offset) const { return particle_group(ctx, guest_read32(ctx, block_at + offset)); }
    bool group_hidden(u32 offset) const { return (group(offset).flags() & particle_group_bits::hidden) != 0; }
    bool shown(u32 mesh) const { return !(mesh_instance(ctx, mesh).flags() & mesh_instance_bits::hidden); }
    bool light_on() const { return !(point_light(ctx, light_at).node().flags() & point_light_disabled); }
    s16 hero_state() const { return player_private(ctx, hero_private_at).shot_effect_state(); }
    u32 calls(u32 address, u32 a0) const {
        u32 n = 0;
        for (const auto& c : log.to(address)) n += c.a0 == a0;
        return n;
    }
    // A wall straight ahead at z, facing back.
    void wall_at(s16 z) {
        wall = [z](collision_result r) {
            r.set_point(0, 0), r.set_point(1, 0), r.set_point(2, z);
            r.set_normal(0, 0), r.set_normal(1, 0), r.set_normal(2, -4096);
            return true;
        };
    }
    // The target (class byte `kind`) struck at (0, 0, 200).
    void struck(u8 kind) {
        class_descriptor(ctx, target_class_at).set_damage_column(kind);
        object = [](collision_result r) {
            r.set_point(0, 0), r.set_point(1, 0), r.set_point(2, 200);
            return target_at;
        };
    }
    void frame(u32 request, u32 counter = 1) {
        // The whole word is replaced, so a mode whose request is not repeated ends in this frame,
        // and combo bits must be passed again by a test that needs them.
        status_flag_word.set(ctx, request);
        game_frame_counter.set(ctx, counter);
        // The hit test comes last: it casts along the trail vertices laid down for this frame and
        // also settles which groups are visible.
        call<blade_update>(ctx);
        call<blade_late_update>(ctx);
        call<blade_hit_test>(ctx);
    }
};

// ---- Modes -------------------------------------------------------------------

TEST(blade_update, modes_follow_the_requests) {
    // In modes, the value 1 is the swing and 2 the charge, so 3 is both. A hero value of 0 means
    // the update left the field alone; 3072 is written when a charge starts and -1 when a mode
    // ends. The trail starts hidden, which is why a continuing swing reads as not shown, while a
    // continuing charge, which shows the trail again on its own, reads as shown.
    struct row {
        const char* name;
        u16 modes;
        u32 request;
        u16 modes_after;
        bool trail_shown, light_on;
        s16 hero;
    };
    for (row r : {
             row{"swing starts", 0, status_bits::primary, 1, true, true, 0},
             row{"swing continues", 1, status_bits::primary, 1, false, false, 0},
             row{"swing during a charge", 2, status_bits::primary | status_bits::secondary, 3, true, true, 0},
             row{"charge starts", 0, status_bits::secondary, 2, true, true, 3072},
             row{"charge continues", 2, status_bits::secondary, 2, true, true, 0},
             row{"swing ends", 1, 0, 0, false, false, -1},
             row{"swing ends first", 3, 0, 2, false, false, -1},
             row{"charge ends", 2, 0, 0, false, false, -1},
             row{"idle", 0, 0, 0, false, false, 0},
         }) {
        SCOPED_TRACE(r.name);
        blade_fixture f;
        f.b.set_modes(r.modes);
        f.b.set_mode_frames(7);
        f.b.set_charge_count(10);
        status_flag_word.set(f.ctx, r.request);
        call<blade_update>(f.ctx);
        EXPECT_EQ(f.b.modes(), r.modes_after);
        EXPECT_EQ(f.shown(trail_at), r.trail_shown);
        EXPECT_EQ(f.light_on(), r.light_on);
        EXPECT_EQ(f.hero_state(), r.hero);
        // A mode bit that is new in this frame resets the frame count. For a swing added to a
        // charge, 3 & ~2 = 1, so the 7 becomes 0; when a swing ends, 0 & ~1 = 0 and the 7 stays.
        const bool started = r.modes_after & ~r.modes;
        EXPECT_EQ(f.b.mode_frames(), started ? 0 : 7);
    }
}

TEST(blade_update, a_swing_start_restarts_the_sparks_and_lights_up_in_the_blade_colour) {
    blade_fixture f;
    spin_state(f.ctx, f.group(288).state()).set_live(5);
    f.frame(status_bits::primary);
    EXPECT_EQ(f.group(288).flags() & blade_no_spawn, 0u);
    EXPECT_EQ(point_light(f.ctx, light_at).colour_rg(), 0x00400080u);
    EXPECT_EQ(point_light(f.ctx, light_at).colour(2), 0x20);
    // The trail collapsed onto this frame's edge.
    EXPECT_EQ(table_entry<mesh_vertex>(f.ctx, trail_at + 0x200, 24).v(2), 100);
    EXPECT_EQ(table_entry<mesh_vertex>(f.ctx, trail_at + 0x200, 26).v(2), 300);
}

TEST(blade_update, charge_rises_to_48_with_the_hum_in_the_first_frames_and_crackle_above_24) {
    for (bool hum_starts : {true, false}) {
        SCOPED_TRACE(hum_starts ? "hum" : "no hum");
        blade_fixture f;
        // With -1 the hum has not started. The update then tries again in the following frames,
        // four times altogether, and sends no volume or envelope changes for it.
        f.next_sound = hum_starts ? hum_handle : -1;
        std::vector<u32> crackles;  // frame numbers; the count is the frame number up to 48
        for (u32 frame = 0; frame < 61; ++frame) {
            const u32 before = f.calls(sound_play::address, blade_crackle_sound);
            f.frame(status_bits::secondary, frame);
            if (f.calls(sound_play::address, blade_crackle_sound) != before) crackles.push_back(frame);
        }
        EXPECT_EQ(f.b.charge_count(), 48);
        EXPECT_EQ(f.calls(sound_play::address, blade_hum_sound), hum_starts ? 1u : 4u);
        EXPECT_EQ(f.log.to(sound_volume_set::address).size(), hum_starts ? 22u : 0u);  // counts 2..23
        // The envelope is still set after the count has stopped at 48: frames 2 to 60 make 59
        // calls, while the volume is no longer changed after count 23.
        EXPECT_EQ(f.log.to(sound_envelope_set::address).size(), hum_starts ? 59u : 0u);
        if (hum_starts) {
            EXPECT_EQ((s16)f.log.to(sound_volume_set::address)[0].a2, 38);
            EXPECT_EQ(f.log.to(sound_envelope_set::address).back().a1, 48u * 85);
        }
        // From count 25, in seven frames of eight.
        ASSERT_EQ(crackles.size(), 32u);  // frames 25..60 but 32, 40, 48, 56
        EXPECT_EQ(crackles.front(), 25u);
        for (u32 c : crackles) EXPECT_NE(c & 7, 0u) << c;
        f.frame(0);
        EXPECT_EQ(f.b.hum_sound(), -1);
        EXPECT_EQ(f.calls(sound_stop::address, hum_handle), hum_starts ? 1u : 0u);
    }
}

TEST(blade_update, a_charge_ending_under_a_flying_dart_keeps_the_orb) {
    for (bool flying : {false, true}) {
        blade_fixture f;
        f.frame(status_bits::secondary);
        // Live particles and cleared flags make the orb visible before the charge ends, so the two
        // outcomes can be told apart: emptied and hidden without a dart, still showing its 3
        // particles under a flying one. Spawning stops in either case.
        spin_state(f.ctx, f.group(296).state()).set_live(3);
        f.group(296).set_flags(0);
        f.b.dart().set_flags(flying ? blade_dart_bits::flying : 0);
        f.b.dart().set_limit(32767);  // no wall ahead
        status_flag_word.set(f.ctx, 0);
        call<blade_update>(f.ctx);
        EXPECT_EQ(f.group_hidden(296), !flying);
        EXPECT_EQ(spin_state(f.ctx, f.group(296).state()).live(), flying ? 3 : 0);
        EXPECT_NE(f.group(296).flags() & blade_no_spawn, 0u);
    }
}

TEST(blade_update, character_presets_of_the_status_word) {
    struct row {
        const char* name;
        u32 request;
        u32 locked;
        s16 px, pz;
        s32 min, max, turn, acc, dec;
        u32 limits;
    };
    for (row r : {
             row{"no target: far", 0x100, 0, 0, 0, 125, 125, 0, 125, 62, 0xdf},
             row{"near target", 0x100, 1, 60, 79, 0, 0, 0, 0, 125, 0xdf},
             row{"far target", 0x100, 1, 60, 80, 125, 125, 0, 125, 62, 0xdf},
             row{"slow", 0x40, 0, 0, 0, 9, 0, 9, 9, 9, 0x42},
             row{"stop", 0x80, 0, 0, 0, 0, 31, 9, 9, 9, 0x103},
         }) {
        SCOPED_TRACE(r.name);
        blade_fixture f;
        const character_record cr(f.ctx, character_at);
        // These five fields start at 9, so a 9 among the expected values stands for a field that
        // the preset left alone.
        cr.set_min_speed(9), cr.set_max_speed(9), cr.set_turn_cap(9), cr.set_acceleration(9), cr.set_deceleration(9);
        const aim_targets w = player_private(f.ctx, hero_private_at).weapon_state();
        w.set_target_locked(r.locked);
        w.set_aim_point(0, r.px), w.set_aim_point(2, r.pz);
        status_flag_word.set(f.ctx, r.request);
        call<blade_update>(f.ctx);
        EXPECT_EQ((s32)cr.min_speed(), r.min);
        EXPECT_EQ((s32)cr.max_speed(), r.max);
        EXPECT_EQ(cr.turn_cap(), r.turn);
        EXPECT_EQ(cr.acceleration(), r.acc);
        EXPECT_EQ(cr.deceleration(), r.dec);
        EXPECT_EQ(cr.limits(), r.limits);
    }
}

TEST(blade_late_update, trail_fades_in_over_four_frames_and_out_on_request) {
    blade_fixture f;
    std::vector<s16> fades;
    for (int i = 0; i < 5; ++i) {
        f.frame(status_bits::primary);
        fades.push_back(mesh_instance(f.ctx, trail_at).fade());
    }
    // The fade starts from 4096 and loses 1024 a frame, then stays at 0 and does not go negative.
    EXPECT_EQ(fades, (std::vector<s16>{3072, 2048, 1024, 0, 0}));
    point_light(f.ctx, light_at).set_colour(0, 100);
    // Ten fading frames take the trail to its upper limit of 4096 and hold it there. The light is
    // truncated at each step: 100, 75, 56, 42, 31, 23, 17, 12, 9, 6, 4.
    for (int i = 0; i < 10; ++i) f.frame(status_bits::primary | status_bits::trail_fade);
    EXPECT_EQ(mesh_instance(f.ctx, trail_at).fade(), 4096);
    EXPECT_EQ(point_light(f.ctx, light_at).colour(0), 4);  // three quarters a frame from 100
}

// ---- Combo -------------------------------------------------------------------

TEST(blade_combo_request, steps_follow_in_order_while_the_input_is_free_and_pressed) {
    // The bits 0x8, 0x10 and 0x20 in the word record steps 0, 1 and 2. A later step needs the bit
    // of the one before it: step 2 passes with 0x18 but not with 0x8. Step 0 is refused once 0x8
    // or 0x20 is set, and step 3 is refused even with 0x38.
    struct row {
        const char* name;
        u32 word;
        u16 step;
        // The latch tells who has claimed the input: 0 is free, 9 is the blade's own claim and
        // does not block it, 7 belongs to another claimant.
        u32 latch;
        u16 state;
        u32 granted;  // the status bit granted, 0 refused
    };
    for (row r : {
             row{"step 0 from clean", 0, 0, 0, input_action_pressed, 0x8},
             row{"step 0 again", 0x8, 0, 0, input_action_pressed, 0},
             row{"step 0 after step 2", 0x20, 0, 0, input_action_pressed, 0},
             row{"step 1 after step 0", 0x8, 1, 0, input_action_pressed, 0x10},
             row{"step 1 out of order", 0x10, 1, 0, input_action_pressed, 0},
             row{"step 2 after step 1", 0x18, 2, 9, input_action_pressed, 0x20},
             row{"step 2 out of order", 0x8, 2, 0, input_action_pressed, 0},
             row{"step 3", 0x38, 3, 0, input_action_pressed, 0},
             row{"another claimant", 0, 0, 7, input_action_pressed, 0},
             row{"not pressed", 0, 0, 0, input_action_held, 0},
         }) {
        SCOPED_TRACE(r.name);
        blade_fixture f;
        status_flag_word.set(f.ctx, r.word);
        const input_action a(f.ctx, action_at);
        a.set_latch(r.latch);
        a.set_state(r.state);
        const blade_combo_ask ask(f.ctx, heap_at);
        ask.set_granted_value(0x1234);
        ask.set_step(r.step);
        EXPECT_EQ(call<blade_combo_request>(f.ctx, ask), r.granted ? 0x1234u : 0u);
        EXPECT_EQ(status_flag_word(f.ctx), r.word | r.granted);
        EXPECT_EQ(a.latch(), r.granted ? 9u : r.latch);
    }
}

TEST(blade_status_reset, clears_the_word_and_the_hero_state_bits) {
    blade_fixture f;
    status_flag_word.set(f.ctx, 0x3f);
    character_record(f.ctx, character_at).set_state(0xffffffff);
    call<blade_status_reset>(f.ctx);
    EXPECT_EQ(status_flag_word(f.ctx), 0u);
    // The mask clears bits 13 to 16 and keeps the rest: 0xffffffff & ~0x1e000 = 0xfffe1fff.
    EXPECT_EQ(character_record(f.ctx, character_at).state(), 0xfffe1fffu);
}

TEST(blade_modes_cancel, ends_both_modes_and_empties_the_charge_parts) {
    blade_fixture f;
    f.frame(status_bits::primary | status_bits::secondary);
    f.frame(status_bits::secondary);
    spin_state(f.ctx, f.group(292).state()).set_live(4);
    status_flag_word.set(f.ctx, 0x3b);
    call<blade_modes_cancel>(f.ctx, f.blade);
    EXPECT_EQ(f.b.modes(), 0);
    EXPECT_FALSE(f.shown(trail_at));
    EXPECT_FALSE(f.light_on());
    for (u32 g : {288u, 292u, 296u}) {
        EXPECT_EQ(f.group(g).flags() & (blade_no_spawn | 1), blade_no_spawn | 1) << g;
        EXPECT_EQ(spin_state(f.ctx, f.group(g).state()).live(), 0) << g;
    }
    EXPECT_EQ(f.hero_state(), -1);
    // 0x3b becomes 0x38: the two lowest bits go, while the recorded combo steps 0x8, 0x10 and 0x20
    // stay.
    EXPECT_EQ(status_flag_word(f.ctx), 0x38u);
}

// ---- Hit test ----------------------------------------------------------------

TEST(blade_hit_test, the_wall_is_tested_only_while_the_spark_group_is_hidden) {
    blade_fixture f;
    f.wall_at(250);
    f.frame(status_bits::primary);
    ASSERT_EQ(f.log.to(world_query::address).size(), 1u);
    EXPECT_EQ(f.log.to(world_query::address)[0].a0, trail_at + 0x200);
    EXPECT_EQ(f.log.to(world_query::address)[0].a1, trail_at + 0x210);
    EXPECT_EQ(f.group(300).flags() & blade_no_spawn, 0u);
    EXPECT_FALSE(f.group_hidden(300));
    EXPECT_EQ(gte_matrix(f.ctx, f.group(300).placement()).t(2), 250);
    EXPECT_EQ(f.log.to(surface_sound_play::address).size(), 1u);
    EXPECT_TRUE(f.log.to(object_list_broadcast::address).empty());  // the polygon asks for no broadcast
    // The first contact has started the spark group at 300 and made it visible, and a visible
    // group holds back further wall queries. The recorder therefore still has one query after this
    // second frame.
    f.frame(status_bits::primary);
    EXPECT_EQ(f.log.to(world_query::address).size(), 1u);
}

TEST(blade_hit_test, the_combo_step_chooses_the_damage_column) {
    // The latest combo step decides, not the number of bits: 0x20 alone gives column 2 just like
    // 0x38. A swing without combo bits uses column 0, the same as step 0.
    for (auto [word, column] : {std::pair{0u, 0u}, {0x8u, 0u}, {0x18u, 1u}, {0x38u, 2u}, {0x20u, 2u}}) {
        blade_fixture f;
        f.struck(3);
        f.frame(status_bits::primary | word);
        ASSERT_EQ(f.log.to(weapon_hit_apply::address).size(), 1u);
        const recorded_call c = f.log.to(weapon_hit_apply::address)[0];
        EXPECT_EQ(c.a0, target_at);
        // The block keeps the hit point at offset 196, and the damage routine gets its address.
        // The streak of reaction B is handed the same address.
        EXPECT_EQ(c.a1, block_at + 196);
        EXPECT_EQ(c.a2, 0u);
        EXPECT_EQ(c.a3, column) << word;
    }
}

TEST(blade_hit_test, the_struck_class_chooses_the_reaction) {
    struct row {
        const char* name;
        u8 kind;
        bool a, b, c;
    };
    for (row r : {row{"A", 0, true, false, false}, row{"B", 1, false, true, false}, row{"C", 2, false, false, true},
                  row{"none", 3, false, false, false}, row{"stray table value", 4, false, false, false},
                  row{"class byte 7", 7, false, false, false}}) {
        SCOPED_TRACE(r.name);
        blade_fixture f;
        // A table value that matches no reaction and a class byte past the end of the table must
        // both end in no reaction. Entry 7 would lie at 7 * 4 = 28 bytes and holds reaction A, so
        // if the bounds check were lost, the last row would show A.
        blade_reaction_table.set(f.ctx, 4, 0x80070f00);  // inside the routine, no case
        guest_write32(f.ctx, blade_reaction_table.address + 28, blade_reaction_a);  // beyond the table
        f.struck(r.kind);
        f.frame(status_bits::primary);
        EXPECT_EQ(f.log.to(weapon_hit_apply::address).size(), 1u);
        EXPECT_EQ(!(f.group(304).flags() & blade_no_spawn), r.a);
        EXPECT_EQ(gte_matrix(f.ctx, f.group(304).placement()).t(2) == 200, r.a);
        EXPECT_EQ(f.log.to(blade_hit_streak::address).size(), r.b ? 1u : 0u);
        EXPECT_EQ(f.log.to(particle_group_scatter::address).size(), r.c ? 1u : 0u);
        EXPECT_EQ(gte_matrix(f.ctx, f.group(312).placement()).t(2) == 200, r.c);
        if (r.b) {
            const recorded_call s = f.log.to(blade_hit_streak::address)[0];
            EXPECT_EQ(s.a0, f.group(308).at);
            EXPECT_EQ(s.a1, trail_at + 0x200);
            EXPECT_EQ(s.a2, trail_at + 0x210);
            EXPECT_EQ(s.a3, block_at + 196);
        }
    }
}

TEST(blade_hit_test, groups_show_while_they_emit_or_have_particles) {
    blade_fixture f;
    f.group(288).set_flags(blade_no_spawn);                                    // draining, empty: hidden
    f.group(292).set_flags(blade_no_spawn | 1);                                // draining, live: shown
    spin_state(f.ctx, f.group(292).state()).set_live(2);
    f.group(296).set_flags(1);                                                 // emitting: shown
    puff_state(f.ctx, f.group(312).state()).set_progress(4095);               // a burst under way: shown
    // Visibility is settled by the hit test even when no swing or dart is active. The groups at
    // 288, 292 and 296 go by the no-spawn bit and the live count, the one at 312 by its progress.
    call<blade_hit_test>(f.ctx);
    EXPECT_TRUE(f.group_hidden(288));
    EXPECT_FALSE(f.group_hidden(292));
    EXPECT_FALSE(f.group_hidden(296));
    EXPECT_FALSE(f.group_hidden(312));
    puff_state(f.ctx, f.group(312).state()).set_progress(4096);
    call<blade_hit_test>(f.ctx);
    EXPECT_TRUE(f.group_hidden(312));
}

// ---- Dart --------------------------------------------------------------------

TEST(blade_dart_throw, without_a_target_the_dart_takes_the_hero_facing_or_the_blade_own_in_the_scope) {
    for (u16 scope : {0, 1}) {
        SCOPED_TRACE(scope);
        blade_fixture f;
        // The hero's third column becomes (4096, 0, 0), which points along +x, while the blade
        // keeps its identity facing of +z. The two possible sources of the dart's direction
        // therefore give different path ends.
        f.player.placement().set_rotation_identity();
        f.player.set_rotation(0, 0), f.player.set_rotation(2, 4096);    // hero: x axis turned to z
        f.player.set_rotation(6, -4096), f.player.set_rotation(8, 0);
        f.blade.set_position_x(100), f.blade.set_position_y(-50), f.blade.set_position_z(30);
        scope_state(f.ctx).set_mode(scope);
        f.b.set_charge_count(24);
        blade_throw_patch.set(f.ctx, 0xa123);
        call<blade_dart_throw>(f.ctx);
        const blade_dart d = f.b.dart();
        EXPECT_EQ(d.flags(), blade_dart_bits::flying);
        EXPECT_EQ(d.limit(), 32767);
        // The top four bits of the old value, 0xa, are kept and the low twelve replaced: 0x123
        // becomes 250 at a charge count of 24.
        EXPECT_EQ(blade_throw_patch(f.ctx), 0xa000 + 250);
        const s16 m2 = scope == 0 ? 4096 : 0, m8 = scope == 0 ? 0 : 4096;
        EXPECT_EQ(d.matrix().m(2), m2);
        EXPECT_EQ(d.matrix().m(8), m8);
        // The path runs 8448 along the third column from the blade.
        EXPECT_EQ(d.path_end().x(), 100 + (scope == 0 ? 8448 : 0));
        EXPECT_EQ(d.path_end().y(), -50);
        EXPECT_EQ(d.path_end().z(), 30 + (scope == 0 ? 0 : 8448));
        EXPECT_EQ(d.start().x(), 100);
        EXPECT_EQ(gte_matrix(f.ctx, dart_at + 0x100).t(0), 100);
        EXPECT_EQ(gte_matrix(f.ctx, dart_at + 0x100).m(2), m2);
        EXPECT_TRUE(f.shown(dart_at));
        EXPECT_TRUE(f.shown(disc_at));
        EXPECT_FALSE(f.group_hidden(296));
        EXPECT_EQ(f.group(296).placement(), dart_at + 0x100);  // the orb follows the dart
        EXPECT_EQ(f.b.dart_sound(), dart_handle);
        EXPECT_TRUE(f.log.to(matrix_look_at::address).empty());
        EXPECT_EQ(f.log.to(rumble_start::address).size(), 1u);
    }
}

TEST(blade_dart_throw, a_picked_target_turns_the_dart_toward_its_aim_point) {
    blade_fixture f;
    f.target = target_at;
    game_object(f.ctx, target_at).set_aim_point(0, 10), game_object(f.ctx, target_at).set_aim_point(2, -700);
    call<blade_dart_throw>(f.ctx);
    ASSERT_EQ(f.log.to(matrix_look_at::address).size(), 1u);
    const recorded_call c = f.log.to(matrix_look_at::address)[0];
    EXPECT_EQ(c.a0, block_at + 84);
    EXPECT_EQ(c.a1, block_at + 176);
    EXPECT_EQ(c.a2, blade_dart_up);
    EXPECT_EQ(f.look_target[0], 10);
    EXPECT_EQ(f.look_target[2], -700);
    EXPECT_EQ(f.b.dart().aim().z(), 8448);  // then the path vector along the turned dart
}

TEST(blade_dart_throw, only_a_held_blade_throws) {
    blade_fixture f;
    entity_record(f.ctx, entity_at).set_type(4);
    call<blade_dart_throw>(f.ctx);
    EXPECT_EQ(f.b.dart().flags(), 0);
    EXPECT_TRUE(f.log.to(sound_play::address).empty());
}

TEST(blade_dart_fly, a_wall_176_away_stops_and_discharges_the_dart_in_the_first_frame) {
    blade_fixture f;
    f.b.set_charge_count(48);
    f.wall_at(176);
    call<blade_dart_throw>(f.ctx);
    f.frame(0);
    const blade_dart d = f.b.dart();
    EXPECT_EQ(d.limit(), 176);
    EXPECT_EQ(d.flown(), 176);
    // The flags are compared as a whole, not bit by bit, since reaching the limit must also clear
    // the flying bit that keeps the dart moving.
    EXPECT_EQ(d.flags(), blade_dart_bits::at_limit);
    EXPECT_FALSE(f.shown(dart_at));
    EXPECT_TRUE(f.shown(bolt_at));
    EXPECT_EQ(gte_matrix(f.ctx, bolt_at + 0x100).t(2), 176);
    // At a full charge the bolt lives 2 * 48 - 4 = 92 frames, and the glow animator's template is
    // given the same lifetime.
    EXPECT_EQ(mesh_instance(f.ctx, bolt_at).countdown(), 96 - 4);
    EXPECT_EQ(value_animator_template(f.ctx, blade_discharge_glow).lifetime(), 92);
    EXPECT_EQ(f.b.discharge().node_count(), 4);
    EXPECT_EQ(f.b.discharge().link_count(), 3);
    EXPECT_EQ(f.calls(sound_play::address, blade_discharge_sound), 1u);
    EXPECT_EQ(f.calls(sound_stop::address, dart_handle), 1u);
}

TEST(blade_dart_fly, fades_over_the_second_half_and_a_wall_under_two_units_fades_without_dividing) {
    struct row {
        s16 wall;
        s16 fade;
    };
    // The fade begins past half of the distance to the wall. For 1000 the dart at 176 is short of
    // 500 and stays at 0; for 300 it is 26 past 150, and 26 * 4096 / 150 = 709. For 1 and 0 the
    // half is 0 in integer division, so the full fade of 4096 is taken without a quotient.
    for (row r : {row{1000, 0}, row{300, 709}, row{1, 4096}, row{0, 4096}}) {
        SCOPED_TRACE(r.wall);
        blade_fixture f;
        f.wall_at(r.wall);
        call<blade_dart_throw>(f.ctx);
        call<blade_dart_fly>(f.ctx);
        EXPECT_EQ(mesh_instance(f.ctx, dart_at).fade(), r.fade);  // (176 - 150) * 4096 / 150 for 300
    }
}

TEST(blade_dart_fly, without_a_wall_the_dart_vanishes_after_46_frames) {
    blade_fixture f;
    call<blade_dart_throw>(f.ctx);
    u32 frames = 0;
    while ((f.b.dart().flags() & blade_dart_bits::flying) && frames < 100) {
        f.frame(0, frames);
        ++frames;
    }
    // 46 frames move the dart and the 47th ends the flight without another step, at 8096 units,
    // short of the 8448 of the path. No discharge follows, as nothing was struck.
    EXPECT_EQ(frames, 47u);
    EXPECT_EQ(f.b.dart().flown(), 46 * 176);
    EXPECT_EQ(gte_matrix(f.ctx, dart_at + 0x100).t(2), 46 * 176);
    EXPECT_FALSE(f.shown(dart_at));
    EXPECT_FALSE(f.shown(bolt_at));
    EXPECT_EQ(f.calls(sound_play::address, blade_discharge_sound), 0u);
}

// A dart thrown by a hero turned about three axes flies along the third
// column of its matrix: after one frame it stands 176 along that column from
// the launch point.
TEST(blade_dart_fly, a_turned_dart_flies_along_its_third_column) {
    blade_fixture f;
    // With turns about three axes the rows and columns of the matrix differ, so a flight along the
    // third row, or along a single axis, would miss the expected point.
    const general_turn turn = turned(0x155, 0xe3, 0x80);
    turn.store(f.player.placement(), &gte_matrix::set_m);
    f.blade.set_position_x(100), f.blade.set_position_y(-50), f.blade.set_position_z(30);
    call<blade_dart_throw>(f.ctx);
    call<blade_dart_fly>(f.ctx);
    ASSERT_EQ(f.b.dart().flown(), 176);
    const s32 launch[3] = {100, -50, 30};
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(gte_matrix(f.ctx, dart_at + 0x100).t(i), launch[i] + ((turn.rc(i, 2) * 176) >> 12)) << i;
}

TEST(blade_dart_fly, colour_steps_shimmer_over_the_cone) {
    blade_fixture f;
    call<blade_dart_throw>(f.ctx);
    game_frame_counter.set(f.ctx, 30);
    call<blade_dart_fly>(f.ctx);
    const auto prim = [&](u32 i) { return table_entry<mesh_primitive>(f.ctx, dart_at + 0x200, i); };
    // The expected values fit ((counter + 3 * (i / 2)) & 31) + 1, so two neighbouring primitives
    // share an index and it stays within 1 to 32. With the counter at 30, primitives 0 and 1 get
    // 31, primitives 2 and 3 get (33 & 31) + 1 = 2, and primitive 19 gets 26.
    EXPECT_EQ(prim(0).colour_index(1), 31);
    EXPECT_EQ(prim(1).colour_index(0), 31);
    EXPECT_EQ(prim(2).colour_index(2), 2);   // 33 & 31, + 1
    EXPECT_EQ(prim(3).colour_index(1), 2);
    EXPECT_EQ(prim(4).colour_index(1), 5);   // 36
    EXPECT_EQ(prim(19).colour_index(1), (57 & 31) + 1);
}

TEST(blade_hit_test, a_flying_dart_that_strikes_an_object_discharges_on_it) {
    blade_fixture f;
    f.b.set_charge_count(48);
    call<blade_dart_throw>(f.ctx);
    call<blade_dart_fly>(f.ctx);
    // The object stands at z 150 and faces +x, while the strike point is at 200. The bolt's
    // position of 150 below shows that it takes the object's placement rather than the point that
    // was hit.
    game_object(f.ctx, target_at).set_position_z(150);
    game_object(f.ctx, target_at).set_rotation(2, 4096), game_object(f.ctx, target_at).set_rotation(8, 0);
    f.struck(3);
    call<blade_hit_test>(f.ctx);
    const auto rays = f.log.to(ray_cast_objects::address);
    ASSERT_EQ(rays.size(), 1u);
    // One ray is cast, from the dart's point at block + 152; with no swing under way the blade's
    // own edge is not tested.
    EXPECT_EQ(rays[0].a0, block_at + 152);
    ASSERT_EQ(f.log.to(weapon_hit_apply::address).size(), 1u);
    EXPECT_EQ(f.log.to(weapon_hit_apply::address)[0].a3, 3u);
    EXPECT_FALSE(f.b.dart().flags() & blade_dart_bits::flying);
    EXPECT_TRUE(f.shown(bolt_at));
    const gte_matrix bolt(f.ctx, bolt_at + 0x100);
    EXPECT_EQ(bolt.t(2), 150);
    EXPECT_EQ(bolt.m(2), 4096);  // along the struck object's facing
}

TEST(blade_discharge_start, bolt_life_grows_with_the_charge_and_is_at_least_one_frame) {
    // The life is 2 * count - 4, raised to 1 when that is lower: 3 gives 2 and 24 gives 44, while
    // 2 gives 0 and 0 gives -4, both of which become 1.
    for (auto [count, life] : {std::pair{0, 1}, {2, 1}, {3, 2}, {24, 44}, {48, 92}}) {
        blade_fixture f;
        f.b.set_charge_count((u16)count);
        call<blade_discharge_start>(f.ctx, f.b, f.b.dart(), 0u);
        EXPECT_EQ(mesh_instance(f.ctx, bolt_at).countdown(), life) << count;
        EXPECT_EQ(mesh_instance(f.ctx, bolt_at).duration(), life) << count;
    }
}

// ---- Creation and release -------------------------------------------------

// blade_init with every creation answered from a bump heap, or with 0.
struct init_fixture : blade_fixture {
    u32 next = heap_at;
    bool fail = false;
    // Addresses are handed out upward and not reused. Sizes are rounded up to 16, so the 44 bytes
    // of a light take 48.
    u32 take(u32 bytes) {
        const u32 at = next;
        next += (bytes + 15) & ~15u;
        return at;
    }
    init_fixture(bool failing) : fail(failing) {
        // The base fixture has already filled these slots, so they are cleared first; a pointer
        // found in one of them afterwards must come from blade_init.
        for (u32 off : {192u, 124u, 128u, 288u, 292u, 296u, 300u, 304u, 308u, 312u, 252u, 140u, 144u})
            guest_write32(ctx, block_at + off, 0);
        log.watch_all({quaternion_to_matrix::address, colour_apply_global_tint::address, colour_ramp_build::address,
                       blade_trail_build::address, mesh_instance_use_dart_shape::address,
                       mesh_instance_use_hex_shape::address, mesh_instance_attach::address,
                       draw_node_free::address, mesh_instance_release_chain::address,
                       particle_group_destroy::address, heap_free::address});
        log.watch(heap_alloc::address, 0, [this](guest_context& c) { c.v0() = fail ? 0 : take(c.a0()); });
        log.watch(mesh_instance_create::address, 0, [this](guest_context& c) {
            if (fail) return;
            const u32 at = take(0x2000);
            mesh_with_matrices(c, at);
            mesh_instance(c, at).set_vertices(at + 0x180);
            mesh_instance(c, at).set_primitives(at + 0xb00);
            c.v0() = at;
        });
        log.watch(particle_group_create::address, 0, [this](guest_context& c) {
            if (fail) return;
            const u32 at = take(0x200);
            particle_group(c, at).set_state(at + 0x100);
            // A placement handed in by the caller is shared, otherwise the group gets one of its
            // own. This lets the test see which groups follow the blade.
            particle_group(c, at).set_placement(c.a1() != 0 ? c.a1() : at + 0x180);
            c.v0() = at;
        });
        log.watch(light_point_create::address, 0, [this](guest_context& c) { c.v0() = fail ? 0 : take(44); });
        model_instance(ctx, instance_at).set_view_item(0x80170000);
    }
};

TEST(blade_init, makes_every_part_once_draining_and_owned_by_the_block) {
    init_fixture f(false);
    status_flag_word.set(f.ctx, 0x3f);
    call<blade_init>(f.ctx);
    EXPECT_EQ(f.b.hum_sound(), -1);
    EXPECT_EQ(f.b.dart_sound(), -1);
    EXPECT_EQ(f.b.self(), blade_at);
    EXPECT_EQ(status_flag_word(f.ctx), 0u);
    for (u32 off : group_offsets) {
        const particle_group g = f.group(off);
        ASSERT_NE(g.at, 0u) << off;
        EXPECT_EQ(g.owner(), block_at) << off;
        EXPECT_EQ((g.flags() & blade_no_spawn) != 0, off != 312) << off;
    }
    // These two groups are given the blade's own placement, at blade_at + 20, and so move with it.
    // A dart throw later points the group at 296 to the dart's matrix instead.
    EXPECT_EQ(f.group(292).placement(), blade_at + 20);
    EXPECT_EQ(f.group(296).placement(), blade_at + 20);
    EXPECT_EQ(puff_state(f.ctx, f.group(312).state()).progress(), 4096);
    EXPECT_NE(f.b.light(), 0u);
    EXPECT_TRUE(point_light(f.ctx, f.b.light()).disabled());
    EXPECT_EQ(f.b.light_matrix().m(0), 4096);
    EXPECT_EQ(f.b.light_matrix().m(4), 4096);
    EXPECT_EQ(f.b.light_matrix().m(8), 4096);
    EXPECT_EQ(mesh_instance(f.ctx, f.b.trail_mesh()).extra_area(), blade_at);
    EXPECT_FALSE(f.shown(f.b.dart_mesh()));
    EXPECT_FALSE(f.shown(f.b.disc_mesh()));
    EXPECT_EQ(mesh_instance(f.ctx, f.b.disc_mesh()).depth_bias(), -256);
    EXPECT_NE(f.b.discharge().bolt_mesh(), 0u);
    EXPECT_EQ(f.b.discharge().node_capacity(), 17);
    EXPECT_EQ(f.b.discharge().link_capacity(), 16);

    std::vector<u32> expected_groups, expected_meshes;
    // The lists are taken before the release and compared with the calls it makes. The order
    // counts: the group at 312 is destroyed before the one at 308.
    for (u32 off : {288u, 292u, 296u, 300u, 304u, 312u, 308u}) expected_groups.push_back(f.group(off).at);
    for (u32 m : {f.b.trail_mesh(), f.b.dart_mesh(), f.b.disc_mesh(), f.b.discharge().bolt_mesh()})
        expected_meshes.push_back(m);
    f.b.set_dart_sound(dart_handle);
    call<blade_release>(f.ctx);
    EXPECT_EQ(f.hero_state(), -1);
    std::vector<u32> destroyed, released;
    for (const auto& c : f.log.to(particle_group_destroy::address)) destroyed.push_back(c.a0);
    for (const auto& c : f.log.to(mesh_instance_release_chain::address)) released.push_back(c.a0);
    EXPECT_EQ(destroyed, expected_groups);
    EXPECT_EQ(released, expected_meshes);
    EXPECT_EQ(f.calls(sound_stop::address, dart_handle), 1u);
    EXPECT_EQ(f.b.dart_sound(), -1);
    EXPECT_EQ(f.log.to(draw_node_free::address).size(), 1u);
    // The free call receives the address of the block's slot at offset 252, not the light address
    // held in it.
    EXPECT_EQ(f.log.to(draw_node_free::address)[0].a0, block_at + 252);
}

// Low RAM holds a pattern whose words lead back into it, once with the flags
// word (+12) of a record at 0 all ones, so that a set bit and a cleared bit
// written through a missing part both show.
TEST(blade_init, creations_that_fail_stay_zero_and_every_handler_passes_them_by) {
    for (const u32 flags : {0x8000010cu, 0xffffffffu}) {
        SCOPED_TRACE(flags);
        init_fixture f(true);
        const low_ram_sentinel low(f.ctx, {{12, flags}});
        call<blade_init>(f.ctx);
        for (u32 off : {192u, 124u, 128u, 252u, 288u, 292u, 296u, 300u, 304u, 308u, 312u})
            EXPECT_EQ(guest_read32(f.ctx, block_at + off), 0u) << off;
        EXPECT_EQ(f.b.discharge().nodes(), 0u);
        EXPECT_EQ(f.b.discharge().bolt_mesh(), 0u);
        EXPECT_TRUE(low.intact()) << "blade_init";
        // Nothing is written near address 0 in any mode, the throw or a hit.
        f.struck(2);
        f.wall_at(176);
        // Start, continuation and end of the swing, then the same for the charge, so these
        // transitions run with the part slots at zero. The wall and the struck object are in
        // place, which takes the hit handling along as well.
        for (u32 w : {status_bits::primary, status_bits::primary, 0u, status_bits::secondary, status_bits::secondary,
                      status_bits::secondary, 0u})
            f.frame(w);
        EXPECT_TRUE(low.intact()) << "the modes";
        call<blade_dart_throw>(f.ctx);
        // The flag is set by hand so that the flight code runs whether or not the throw got as far
        // as setting it.
        f.b.dart().set_flags(blade_dart_bits::flying);
        f.frame(0);
        call<blade_discharge_start>(f.ctx, f.b, f.b.dart(), target_at);
        call<blade_modes_cancel>(f.ctx, f.blade);
        call<blade_release>(f.ctx);
        EXPECT_TRUE(low.intact()) << "the throw, the cancel and the release";
        EXPECT_TRUE(f.log.to(particle_group_destroy::address).empty());
        EXPECT_TRUE(f.log.to(draw_node_free::address).empty());
    }
}

// ---- A frame loop -------------------------------------------------------------

TEST(blade, a_swing_a_charge_a_throw_and_a_discharge_run_frame_by_frame) {
    blade_fixture f;
    for (u32 k = 0; k < 7; ++k) {
        const blade_emitter_params q(f.ctx, groups_at + 0x1000 * k + 0xc00);
        q.set_burst(5), q.set_speed(64);
    }
    u32 counter = 100;
    // A swing that meets a wall on its third frame and an object on its fifth.
    for (int i = 0; i < 8; ++i) {
        // The wall is there for i = 2 alone and the object for i = 4 alone, which makes the counts
        // after the loop exact: three wall queries, at i = 0, 1 and 2, and a single hit.
        if (i == 2) f.wall_at(250);
        if (i == 3) f.wall = [](collision_result) { return false; };
        if (i == 4) f.struck(0);
        if (i == 5) f.object = [](collision_result) { return 0u; };
        f.frame(status_bits::primary, counter++);
    }
    EXPECT_EQ(f.log.to(world_query::address).size(), 3u);  // none once the wall's sparks burst
    EXPECT_EQ(f.log.to(weapon_hit_apply::address).size(), 1u);
    EXPECT_FALSE(f.group_hidden(288));  // sparks flew off the trail
    EXPECT_GT(spin_state(f.ctx, f.group(288).state()).live(), 0);
    f.frame(0, counter++);
    EXPECT_EQ(f.b.modes(), 0);
    // A charge to the full count.
    for (int i = 0; i < 50; ++i) f.frame(status_bits::secondary, counter++);
    EXPECT_EQ(f.b.charge_count(), 48);
    EXPECT_FALSE(f.group_hidden(296));
    // The throw as the charge ends; the dart flies until it meets a wall.
    f.wall_at(1000);
    // The throw comes before the first frame without the charge request, so the charge ends while
    // the dart is flying and the orb is kept.
    call<blade_dart_throw>(f.ctx);
    int flight = 0;
    while ((f.b.dart().flags() & blade_dart_bits::flying) && flight < 60) {
        f.frame(0, counter++);
        ++flight;
    }
    EXPECT_EQ(flight, 6);  // 1000 / 176, rounded up
    // The last step is cut short: six full steps would be 1056, but the dart stops at its limit of
    // 1000.
    EXPECT_EQ(f.b.dart().flown(), 1000);
    EXPECT_TRUE(f.shown(bolt_at));
    EXPECT_EQ(f.b.discharge().node_count(), 4);
    // The discharge grows by itself in the frames after.
    for (int i = 0; i < 30; ++i) f.frame(0, counter++);
    // The chain has grown from 4 nodes to 16, one below the fixture's capacity of 17, and again
    // has one link fewer than nodes.
    EXPECT_EQ(f.b.discharge().node_count(), 16);
    EXPECT_EQ(f.b.discharge().link_count(), 15);
}

}  // namespace
