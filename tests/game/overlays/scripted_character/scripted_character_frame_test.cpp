// The scripted character's per-frame routines on a synthetic tovak1 image:
// the update with the effect's rise and fall, the ribbon and colour shapes of
// mesh C, the damage tests and the effect placement.
#include <cmath>

#include "game/library/geometry.h"
#include "game/declarations/main/models/models.h"
#include "game/records/collision_grid.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/particle_emission.h"
#include "game/records/spray_element.h"
#include "tests/game/overlays/scripted_character/scripted_character_fixture.h"

using namespace scripted_character_test;

namespace {

// Checks what the character does in a frame by running its update, shape, hit and placement
// routines directly on the synthetic records. The machine adds a real sine table, a working
// normalisation and adjustable answers for the map cell, the wall query and the object cast. The
// effect phase links the groups of tests: the update steps it and derives sizes and reach from it,
// the hit pass uses it and the reach to cast, and the placement scales its emission by it. Most
// tests build a new machine for each row so that earlier calls cannot colour the result.
constexpr u32 anim_b = 0x80174000, placement_c = 0x80174100, cell_at = 0x80174200;
// Indexed 0 to 3 for groups A to D, the same order the placement helpers use.
constexpr u32 group_matrix[4] = {0x80175000, 0x80175040, 0x80175080, 0x801750c0};
constexpr u32 group_params[4] = {0x80175200, 0x80175240, 0x80175280, 0x801752c0};
constexpr u32 elements_at = 0x80176000, count_at = 0x80176800;
constexpr u32 target_at = 0x80177000;

struct frame_machine : character_machine {
    // The answer of the map cell lookup; 0 means the position lies outside the map's cells.
    u32 cell = 0;
    u32 wall = 0, hit_object = 0;  // what world_query and ray_cast_objects answer
    s16 wall_point[3] = {}, object_point[3] = {};
    // Copied during the cast, since the vectors are passed by address and a later cast may reuse
    // their memory.
    std::vector<std::pair<s16, s16>> cast_x;  // x of each object cast's ends, as handed over

    frame_machine() {
        // The sine table: s16 sine and cosine of each 12-bit angle.
        for (u32 a = 0; a < 4096; ++a) {
            // A full turn is 4096 steps and 1.0 is 4096, so entry 1024 holds sine 4096 and cosine
            // 0. Sine is the low half; its cast to u16 keeps the sign bits of a negative sine out
            // of the cosine half.
            const double t = 2 * M_PI * a / 4096;
            const s16 s = (s16)std::lround(4096 * std::sin(t)), c = (s16)std::lround(4096 * std::cos(t));
            sine_cosine_table.set(ctx, a, (u16)s | (u32)(u16)c << 16);
        }
        const scripted_character_block b = block();
        // Meshes A to C and groups A and B are present from the start. Groups C and D have records
        // but are not named in the block, so a test of the spray has to set them.
        b.set_mesh_a(mesh_a), b.set_mesh_b(mesh_b), b.set_mesh_c(mesh_c);
        b.set_particles_a(group_a), b.set_particles_b(group_b);
        // -1 means no effect sound is playing, so the first step of the phase will start one.
        b.set_effect_sound(-1);
        mesh_instance(ctx, mesh_b).set_anim_block(anim_b);
        mesh_instance(ctx, mesh_c).set_placement(placement_c);
        const u32 groups[4] = {group_a, group_b, group_c, group_d};
        for (u32 i = 0; i < 4; ++i) {
            particle_group(ctx, groups[i]).set_placement(group_matrix[i]);
            particle_group(ctx, groups[i]).set_params(group_params[i]);
        }
        particle_group(ctx, group_c).set_elements(elements_at);
        particle_group(ctx, group_c).set_state(count_at);
        rec.watch(map_cell_lookup::address, 0, [this](guest_context& c) { c.v0() = cell; });
        rec.watch(sound_play::address, 0, [](guest_context& c) { c.v0() = 77; });
        rec.watch_all({sound_volume_set::address, object_post_hit::address, object_resolve_overlap::address});
        // The library's normalisation: the vector scaled to length 4096.
        rec.watch(vector_normalize_short::address, 0, [](guest_context& c) {
            const short_vector in(c, c.a0()), out(c, c.a1());
            const double x = in.v(0), y = in.v(1), z = in.v(2), n = std::sqrt(x * x + y * y + z * z);
            const double v[3] = {x, y, z};
            // A zero vector has no direction and gives zero here; without the test the division by
            // n would not yield a number.
            for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)std::lround(n == 0 ? 0 : 4096 * v[i] / n));
        });
        rec.watch(world_query::address, 0, [this](guest_context& c) {
            if (wall) answer(wall_point, 0);
            c.v0() = wall;
        });
        rec.watch(ray_cast_objects::address, 0, [this](guest_context& c) {
            // The ends are noted before the answer is written, and whether or not an object is
            // found.
            cast_x.push_back({short_vector(c, c.a0()).v(0), short_vector(c, c.a1()).v(0)});
            if (hit_object) answer(object_point, hit_object);
            c.v0() = hit_object ? 1 : 0;
        });
    }
    void answer(const s16 (&p)[3], u32 object) {
        // Wall and object answers share one result record, so whichever query succeeds last leaves
        // its point there. A wall answer also sets the object to 0.
        const collision_result r = common_collision_result(ctx);
        for (u32 i = 0; i < 3; ++i) r.set_point(i, p[i]);
        r.set_object(object);
    }
    void update() { call<scripted_character_update_tovak1>(ctx); }
    mesh_instance mesh(u32 at) { return mesh_instance(ctx, at); }
    // Meshes hide by bit 0 of their flags, particle groups by 0x200000.
    bool mesh_hidden(u32 at) { return mesh(at).flags() & 1; }
    bool group_hidden(u32 at) { return particle_group(ctx, at).flags() & 0x200000; }
    // The mask wraps the angle to one turn, and the low half read as s16 brings the sign back.
    s16 sine(u32 a) { return (s16)(sine_cosine_table(ctx, a & 0xfff) & 0xffff); }
    gte_matrix bone_world(u32 i) { return bone_record(ctx, bones_at + bone_record::record_size * i).world(); }
    gte_matrix bone_local(u32 i) { return bone_record(ctx, bones_at + bone_record::record_size * i).local(); }
    mesh_vertex vertex_c(u32 i) { return mesh_vertex(ctx, vertices_c + 8 * i); }
};

}  // namespace

TEST(scripted_character_update, the_target_is_forgotten_151_updates_after_the_last_alert) {
    frame_machine h;
    // An alert bit sets the memory to 150 in that same update without counting down. The 150
    // updates that follow bring it to 0 with the target kept, and the next one, at -1, drops the
    // target and changes the reference.
    h.flags_e_set(0x8);
    h.update();
    EXPECT_EQ(h.actor().target_ref(), 0x7fffffffu);
    EXPECT_EQ(h.actor().target(), player_at);
    EXPECT_EQ(h.block().target_memory(), 150);
    // The alert bit has to go, or the memory would be set to 150 again in each update.
    h.object().set_flags_e(0x10);  // not one of 0xe9
    for (int i = 0; i < 150; ++i) h.update();
    EXPECT_EQ(h.block().target_memory(), 0);
    EXPECT_EQ(h.actor().target(), player_at);
    h.update();
    EXPECT_EQ(h.block().target_memory(), -1);
    EXPECT_EQ(h.actor().target_ref(), 0x7ffffffdu);
    EXPECT_EQ(h.actor().target(), 0u);
    h.actor().set_target(0x80001234);  // below -1 nothing is forgotten again
    h.update();
    EXPECT_EQ(h.block().target_memory(), -2);
    EXPECT_EQ(h.actor().target(), 0x80001234u);
}

TEST(scripted_character_update, the_abort_bit_follows_the_armed_conditions) {
    struct row {
        u32 flags_e, flags, target_ref;
        bool abort;
    };
    // Bits 0x40000 and 0x800000 abort with nothing armed. Block flag 0x10 arms 0x1 and 0x40, and
    // flag 0x20 arms 0x2. Flag 0x40 arms 0x8, and also 0x10 provided the target reference is
    // 0x7fffffff. The false rows show near misses: an unlisted bit, the wrong arming flag or none.
    const row rows[] = {
        {0x40000, 0, 0x7ffffffd, true},   {0x800000, 0, 0x7ffffffd, true}, {0x1, 0x10, 0x7ffffffd, true},
        {0x40, 0x10, 0x7ffffffd, true},   {0x100, 0x10, 0x7ffffffd, false}, {0x1, 0, 0x7ffffffd, false},
        {0x2, 0x20, 0x7ffffffd, true},    {0x2, 0x10, 0x7ffffffd, false},  {0x4, 0x20, 0x7ffffffd, false},
        {0x10, 0x40, 0x7ffffffd, false},  {0x10, 0x40, 0x7fffffff, true},  {0x8, 0x40, 0x7ffffffd, true},
        {0x2, 0, 0x7fffffff, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.flags_e << " " << r.flags << " " << r.target_ref);
        frame_machine h;
        h.object().set_flags_e(r.flags_e);
        h.block().set_flags(r.flags);
        // Far enough above zero that this one update cannot forget the target and so change the
        // reference under test.
        h.block().set_target_memory(100);
        h.actor().set_target_ref(r.target_ref);
        h.update();
        // Bit 0x8 of the block's flags is the abort request.
        EXPECT_EQ((h.block().flags() & 0x8) != 0, r.abort);
    }
}

TEST(scripted_character_update, the_map_cell_hides_the_model_unless_it_is_visible_or_outside) {
    struct row {
        u32 cell;
        u8 cell_flags;
        bool hidden;
    };
    for (const row& r : {row{0, 0, false}, row{cell_at, 0, true}, row{cell_at, 1, false}}) {
        frame_machine h;
        h.cell = r.cell;
        grid_cell(h.ctx, cell_at).set_flags(r.cell_flags);
        // Both flag words start in the state opposite to the expected one, so a routine that did
        // nothing would fail. Hiding sets 0x21 in the skeleton and 0x10001 in the object; showing
        // clears them, and 0x100 and 0x2 survive both ways.
        skeleton_record(h.ctx, skeleton_at).set_flags(r.hidden ? 0x100 : 0x121);
        h.object().set_flags_d(r.hidden ? 0x2 : 0x10003);
        h.object().set_position_x(-300), h.object().set_position_z(900);
        h.update();
        EXPECT_EQ(h.object().map_cell(), r.cell);
        // The signed x is passed unchanged as a 32-bit value, so -300 must not be cut to 16 bits
        // on the way.
        EXPECT_EQ(h.rec.to(map_cell_lookup::address)[0].a0, (u32)-300);
        EXPECT_EQ(h.rec.to(map_cell_lookup::address)[0].a1, 900u);
        EXPECT_EQ(skeleton_record(h.ctx, skeleton_at).flags(), r.hidden ? 0x121u : 0x100u);
        EXPECT_EQ(h.object().flags_d(), r.hidden ? 0x10003u : 0x2u);
    }
}

TEST(scripted_character_update, each_phase_sets_the_level_of_its_index) {
    // Negative phases are the fall and positive ones the rise. Adding 1 moves both on: the rise
    // comes to rest at 11, the fall at 0.
    for (s16 phase = -11; phase <= 11; ++phase) {
        SCOPED_TRACE(phase);
        frame_machine h;
        h.block().set_flags(0x100);
        h.block().set_effect_phase(phase);
        // A sound already held, so that the step adjusts its volume instead of starting a new one.
        h.block().set_effect_sound(5);
        h.update();
        if (phase == 0 || phase == 11) {
            EXPECT_EQ(h.block().effect_phase(), phase);  // nothing stepped
            EXPECT_TRUE(h.rec.to(sound_volume_set::address).empty());
            continue;
        }
        // Phases 4 and -4 both give index 3 and angle 3 x 1024 / 10 = 307. The integer division
        // comes last, so index 10 lands exactly on the quarter turn, 1024.
        const s32 index = phase > 0 ? phase - 1 : -phase - 1;
        const s16 level = h.sine((u32)(index * 1024 / 10));
        EXPECT_EQ(h.block().effect_phase(), phase + 1);
        // At full level this is (45 x 4096) >> 10 = 180; the volume set below is half of it.
        EXPECT_EQ(h.block().effect_reach(), (s16)((45 * level) >> 10));
        const gte_matrix a(h.ctx, matrix_a), bone7 = h.bone_local(7);
        for (u32 i : {0u, 4u, 8u}) {
            EXPECT_EQ(a.m(i), level);
            EXPECT_EQ(bone7.m(i), level);
        }
        EXPECT_EQ(mesh_anim_block(h.ctx, anim_b).scale(), level);
        EXPECT_FALSE(h.mesh_hidden(mesh_c));
        const auto volume = h.rec.to(sound_volume_set::address);
        ASSERT_EQ(volume.size(), 1u);
        EXPECT_EQ(volume[0].a0, 5u);
        EXPECT_EQ(volume[0].a1, 1u);
        EXPECT_EQ((s16)volume[0].a2, h.block().effect_reach() >> 1);
    }
    frame_machine ends;  // index 0 is silent and flat, 10 is full
    ends.block().set_effect_phase(1);
    ends.update();
    EXPECT_EQ(gte_matrix(ends.ctx, matrix_a).m(0), 0);
    // Index 10 also belongs to -11, so a fall begins at the full size at which the rise ended and
    // there is no jump.
    ends.block().set_effect_phase(-11);
    ends.update();
    EXPECT_EQ(gte_matrix(ends.ctx, matrix_a).m(0), 4096);
    EXPECT_EQ(ends.block().effect_reach(), 180);
}

TEST(scripted_character_update, off_at_11_falls_to_0_in_eleven_updates_and_hides_everything) {
    frame_machine h;
    h.block().set_flags(0x1 | 0x100);
    h.block().set_particles_c(group_c), h.block().set_particles_d(group_d);
    h.block().set_effect_phase(11);
    // Switching off at the held phase 11 only turns it to -11; the shrinking is left to the
    // updates that follow.
    call<scripted_character_effect_off_tovak1>(h.ctx);
    EXPECT_EQ(h.block().effect_phase(), -11);
    for (int n = 1; n <= 11; ++n) {
        h.update();
        EXPECT_EQ(h.block().effect_phase(), -11 + n);
    }
    EXPECT_EQ(h.block().effect_reach(), 0);  // index 0 at -1
    // The eleventh update still works at phase -1 and ends with the phase at 0. The pieces are
    // checked after a twelfth, which is the first to run at phase 0.
    h.update();
    for (u32 m : {mesh_a, mesh_b, mesh_c}) EXPECT_TRUE(h.mesh_hidden(m));
    for (u32 g : {group_a, group_b, group_c, group_d}) EXPECT_TRUE(h.group_hidden(g));
}

TEST(scripted_character_update, the_running_attack_chooses_the_pieces_shown) {
    struct row {
        u32 flags;
        bool a_b_shown, group_a_shown, c_d_shown;
    };
    // Flag 0x200 shows groups C and D and hides meshes A and B and group A; flag 0x100 does the
    // reverse. Flag 0x1 marks the variant that owns C and D, which is why only those rows name the
    // groups in the block.
    for (const row& r : {row{0x200 | 0x1, false, false, true}, row{0x100 | 0x1, true, true, false},
                         row{0x100, true, true, false}}) {
        SCOPED_TRACE(r.flags);
        frame_machine h;
        h.block().set_flags(r.flags);
        if (r.flags & 1) h.block().set_particles_c(group_c), h.block().set_particles_d(group_d);
        // Pieces begin in the opposite state to the one expected, so each visible result needs a
        // write by the update.
        for (u32 m : {mesh_a, mesh_b}) h.mesh(m).set_flags(r.a_b_shown ? 1 : 0);
        for (u32 g : {group_a, group_c, group_d})
            particle_group(h.ctx, g).set_flags(g == group_a ? (r.group_a_shown ? 0x200000 : 0) : (r.c_d_shown ? 0x200000 : 0));
        // The held phase: nothing is stepped, and the choice of pieces is seen by itself.
        h.block().set_effect_phase(11);
        h.update();
        EXPECT_EQ(h.mesh_hidden(mesh_a), !r.a_b_shown);
        EXPECT_EQ(h.mesh_hidden(mesh_b), !r.a_b_shown);
        EXPECT_EQ(h.group_hidden(group_a), !r.group_a_shown);
        if (r.flags & 1) {
            EXPECT_EQ(h.group_hidden(group_c), !r.c_d_shown);
            EXPECT_EQ(h.group_hidden(group_d), !r.c_d_shown);
        } else {
            EXPECT_FALSE(h.group_hidden(group_c));  // absent: never touched
        }
    }
    frame_machine spray_without_groups;  // the spray bit without groups C and D writes nothing through 0
    spray_without_groups.block().set_flags(0x200);
    spray_without_groups.block().set_effect_phase(11);
    spray_without_groups.update();
    EXPECT_TRUE(spray_without_groups.mesh_hidden(mesh_a));
}

TEST(scripted_character_update, the_effect_sound_starts_on_the_first_step) {
    frame_machine h;
    h.block().set_effect_phase(1);
    h.update();
    const auto started = h.rec.to(sound_play::address);
    ASSERT_EQ(started.size(), 1u);
    // The sound is placed at the object's position record at +40. The handle it returns is kept in
    // the block, and volume calls begin only with the next update.
    EXPECT_EQ(started[0], (recorded_call{sound_play::address, 45, 0, object_at + 40, block_at + 48}));
    EXPECT_EQ(h.block().effect_sound(), 77);
    EXPECT_TRUE(h.rec.to(sound_volume_set::address).empty());
    h.update();
    EXPECT_EQ(h.rec.to(sound_volume_set::address).size(), 1u);
}

TEST(scripted_character_update, the_ribbon_follows_the_phase_up_to_9) {
    for (s16 phase : {9, 10, -10, -9, 4}) {
        SCOPED_TRACE(phase);
        frame_machine h;
        // 1111 marks the inner vertices as untouched. With the end vertices at 0 the shape could
        // not produce it, so any other value means the ribbon was rebuilt.
        for (u32 v = 1; v <= 16; ++v) h.vertex_c(v).set_v(0, 1111);
        h.block().set_effect_phase(phase);
        h.update();
        // The ribbon is rebuilt for magnitudes up to 9 in both directions; at 10 and -10 it keeps
        // its last shape.
        EXPECT_EQ(h.vertex_c(1).v(0) != 1111, phase == 9 || phase == -9 || phase == 4);
    }
}

TEST(scripted_character_ribbon, bends_a_band_between_the_ends_with_the_phase) {
    frame_machine h;
    // Vertices 0 and 17 are the fixed ends and the input; the routine fills 1 to 16 between them.
    h.vertex_c(0).set_v(0, -200), h.vertex_c(0).set_v(1, 40), h.vertex_c(0).set_v(2, 10);
    h.vertex_c(17).set_v(0, 220), h.vertex_c(17).set_v(1, 60), h.vertex_c(17).set_v(2, -30);
    call<scripted_character_ribbon_shape_tovak1>(h.ctx, mesh_c, 4);
    // Step (4 x 1024 / 9) / 4 = 113; midpoint (10, 50, -10).
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // The angles are 113, 226, 339 and 452 for the four pairs, and the cosine is read as the
        // sine a quarter turn further on.
        const u32 t = 113 * (k + 1);
        const s32 s = h.sine(t), c = h.sine(t + 1024);
        EXPECT_EQ(h.vertex_c(2 * k + 1).v(0), (s16)(10 + ((-200 * c) >> 12)));
        EXPECT_EQ(h.vertex_c(2 * k + 1).v(1), (s16)(50 + ((5 * s) >> 11)));
        EXPECT_EQ(h.vertex_c(2 * k + 1).v(2), (s16)(-10 + ((15 * s) >> 11)));
        EXPECT_EQ(h.vertex_c(2 * k + 2).v(0), h.vertex_c(2 * k + 1).v(0));
        EXPECT_EQ(h.vertex_c(2 * k + 2).v(1), (s16)(50 - ((5 * s) >> 10)));
        // The other half of the band counts back from vertex 16 with x negated, so both halves
        // come from the same four angles.
        EXPECT_EQ(h.vertex_c(16 - 2 * k).v(0), -h.vertex_c(2 * k + 1).v(0));
        EXPECT_EQ(h.vertex_c(15 - 2 * k).v(1), h.vertex_c(2 * k + 2).v(1));
    }
    call<scripted_character_ribbon_shape_tovak1>(h.ctx, mesh_c, 9);
    // At 9 the step is 1024 / 4 = 256 and the fourth pair reaches 1024, where the cosine is 0.
    // That alone would leave x at the midpoint 10, as it does for -9; phase +9 sets it to 0.
    EXPECT_EQ(h.vertex_c(7).v(0), 0);  // the quarter turn closes at 9
    EXPECT_EQ(h.vertex_c(8).v(0), 0);
    call<scripted_character_ribbon_shape_tovak1>(h.ctx, mesh_c, -9);
    EXPECT_EQ(h.vertex_c(7).v(0), 10);  // only +9 closes it
}

TEST(scripted_character_colour_cycle, cycles_two_ranges_and_skips_vertices_10_and_11) {
    frame_machine h;
    // Vertices 0 to 9 take index % 20 + 1 and stay in 1 to 20: 20 wraps to 1, and 39 gives 20.
    // Vertices 12 to 17 take (index - 20) % 20 + 21: 40 and 60 both give 21. The remainder keeps
    // its sign, so 5 gives -15 + 21 = 6.
    const u16 before[18] = {20, 5, 0, 19, 1, 2, 3, 4, 39, 7, 99, 98, 40, 25, 21, 20, 5, 60};
    for (u32 v = 0; v < 18; ++v) h.vertex_c(v).set_colour_index(before[v]);
    call<scripted_character_colour_cycle_tovak1>(h.ctx, mesh_c);
    const u16 after[18] = {1, 6, 1, 20, 2, 3, 4, 5, 20, 8, 99, 98, 21, 26, 22, 21, 6, 21};  // 5: -15 rem 20
    for (u32 v = 0; v < 18; ++v) EXPECT_EQ(h.vertex_c(v).colour_index(), after[v]) << v;
}

// ---- Damage ------------------------------------------------------------------

namespace {
// Bone 8 unrotated at (1000, 2000, 3000), the effect centre (10, 20, 30):
// the ray starts at (1010, 2020, 3030) and runs down by the reach.
void ray_scene(frame_machine& h, s16 reach) {
    const gte_matrix bone = h.bone_world(8);
    bone.set_rotation_identity();
    bone.set_t(0, 1000), bone.set_t(1, 2000), bone.set_t(2, 3000);
    const gte_matrix a(h.ctx, matrix_a);
    a.set_t(0, 0x50000 + 10), a.set_t(1, 20), a.set_t(2, 30);  // only the low halves count
    h.block().set_effect_reach(reach);
    // Any phase other than 0 turns the ray on for tests that go through the whole hit pass.
    h.block().set_effect_phase(5);
}
}  // namespace

TEST(scripted_character_damage, the_nearer_of_wall_and_object_takes_the_ray) {
    struct row {
        s16 object_dx, object_dy, object_dz;  // from the ray's start; the wall is at 400
        bool damaged;
    };
    // Squared distances from the start are compared. 20, 1, 0 gives 401, beyond the wall's 400, so
    // the wall takes the ray; 19, 6, 1 gives 398 and the object is hit.
    for (const row& r : {row{20, 1, 0, false}, row{19, 6, 1, true}}) {
        SCOPED_TRACE(r.damaged);
        frame_machine h;
        ray_scene(h, 100);
        h.wall = 1;
        h.wall_point[0] = 1010, h.wall_point[1] = 2020 - 20, h.wall_point[2] = 3030;
        h.hit_object = target_at;
        h.object_point[0] = (s16)(1010 + r.object_dx), h.object_point[1] = (s16)(2020 - r.object_dy),
        h.object_point[2] = (s16)(3030 + r.object_dz);
        call<scripted_character_ray_hit_tovak1>(h.ctx);
        const auto query = h.rec.to(world_query::address);
        ASSERT_EQ(query.size(), 1u);
        // The query's end points are read after the routine has returned, which works as long as
        // nothing has written over its vectors since.
        const short_vector from(h.ctx, query[0].a0), to(h.ctx, query[0].a1);
        EXPECT_EQ(from.v(0), 1010);
        EXPECT_EQ(from.v(1), 2020);
        EXPECT_EQ(from.v(2), 3030);
        EXPECT_EQ(to.v(0), 1010);
        EXPECT_EQ(to.v(1), 1920);
        EXPECT_EQ(to.v(2), 3030);
        EXPECT_EQ(query[0].a2, 0u);
        EXPECT_EQ(query[0].a3, 0x4003c00u);
        const auto cast = h.rec.to(ray_cast_objects::address);
        ASSERT_EQ(cast.size(), 1u);
        EXPECT_EQ(cast[0].a2, 328u);
        const auto posted = h.rec.to(object_post_hit::address);
        ASSERT_EQ(posted.size(), r.damaged ? 1u : 0u);
        const gte_matrix marker(h.ctx, group_matrix[1]);
        // Group B is the marker and goes to whichever point is nearer, so a wall shows it as well,
        // though no damage is posted.
        EXPECT_EQ(marker.t(0), r.damaged ? h.object_point[0] : 1010);
        EXPECT_EQ(marker.t(1), r.damaged ? h.object_point[1] : 2000);
        EXPECT_FALSE(h.group_hidden(group_b));
        EXPECT_EQ(guest_read32(h.ctx, group_matrix[1] + gte_matrix::record_size), 0u);  // nothing past the matrix
        if (r.damaged) {
            EXPECT_EQ(posted[0].a0, object_at);
            EXPECT_EQ(posted[0].a1, target_at);
            EXPECT_EQ(posted[0].a2, 0x800f1284u);
            const damage_message m(h.ctx, 0x800f1284);
            EXPECT_EQ(m.flags(), 4u);
            // x and y share one word, x in the low half. The casts to u16 keep a negative x from
            // filling the upper half.
            EXPECT_EQ(m.impact_xy(), (u16)h.object_point[0] | (u32)(u16)h.object_point[1] << 16);
            EXPECT_EQ(m.impact_z(), (u16)h.object_point[2]);
            EXPECT_EQ(m.info(), 6);
            EXPECT_EQ(m.damage(), 0x4019);
            EXPECT_EQ(m.damage_class(), 0);
        }
    }
}

TEST(scripted_character_damage, a_ray_that_meets_nothing_hides_the_marker_and_reach_0_has_no_length) {
    {
    frame_machine h;
    // With reach 0 start and end coincide. The query is still made, and as nothing answers, the
    // marker is hidden and no hit is posted.
    ray_scene(h, 0);
    call<scripted_character_ray_hit_tovak1>(h.ctx);
    const auto query = h.rec.to(world_query::address);
    ASSERT_EQ(query.size(), 1u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(short_vector(h.ctx, query[0].a0).v(i), short_vector(h.ctx, query[0].a1).v(i));
    EXPECT_TRUE(h.group_hidden(group_b));
    EXPECT_TRUE(h.rec.to(object_post_hit::address).empty());
    }
    // Only an object: damaged, marker there.
    frame_machine o;
    ray_scene(o, 100);
    // With no wall there is no distance to compare, and the object's hit counts as it stands.
    o.hit_object = target_at;
    o.object_point[0] = 5, o.object_point[1] = 6, o.object_point[2] = 7;
    call<scripted_character_ray_hit_tovak1>(o.ctx);
    EXPECT_EQ(o.rec.to(object_post_hit::address).size(), 1u);
    EXPECT_EQ(gte_matrix(o.ctx, group_matrix[1]).t(2), 7);
}

TEST(scripted_character_damage, contact_hits_on_every_touching_frame) {
    frame_machine h;
    // The second prim of the body, directly behind the first, is the one whose touches deal
    // damage.
    const collision_prim touch(h.ctx, body_at + collision_body::record_size + collision_prim::record_size);
    touch.set_touched_object(target_at);
    touch.set_centre(0, 11), touch.set_centre(1, -12), touch.set_centre(2, 13);
    touch.set_previous_centre(0, 21), touch.set_previous_centre(1, 22), touch.set_previous_centre(2, -23);
    // Block flag 0x80 is the contact attack; without it the touch is not looked at, as the last
    // step of this test shows.
    h.block().set_flags(0x80);
    // Touch bits 1 and 2 count, alone or together, and 4 does not. The repeated 1 posts again, as
    // there is no pause between hits; overlaps are resolved in all five passes.
    for (u16 flags : {1, 2, 3, 4, 1}) {
        touch.set_flags(flags);
        call<scripted_character_hit_pass_tovak1>(h.ctx);
    }
    EXPECT_EQ(h.rec.to(object_resolve_overlap::address).size(), 5u);
    const auto posted = h.rec.to(object_post_hit::address);
    ASSERT_EQ(posted.size(), 4u);  // not the frame with touch flags 4
    for (const recorded_call& c : posted) EXPECT_EQ(c.a1, target_at);
    const damage_message m(h.ctx, 0x800f1284);
    EXPECT_EQ(m.flags(), 11u);
    // The origin is the prim's previous centre and the impact its present one, so the message
    // holds the way it moved.
    EXPECT_EQ(m.origin(0), 21);
    EXPECT_EQ(m.origin(1), 22);
    EXPECT_EQ(m.origin(2), -23);
    EXPECT_EQ(m.impact_xy(), 11u | (u32)(u16)-12 << 16);
    EXPECT_EQ(m.impact_z(), 13);
    EXPECT_EQ(m.info(), 6);
    EXPECT_EQ(m.damage(), 0x1050);
    EXPECT_EQ(m.knock_back(), 3);
    EXPECT_EQ(m.knock_back_strength(), 1024);
    // Mended: a touch without an object posts nothing (no event written at 0).
    touch.set_touched_object(0);
    call<scripted_character_hit_pass_tovak1>(h.ctx);
    EXPECT_EQ(h.rec.to(object_post_hit::address).size(), 4u);
    // Without the contact attack no contact test.
    h.block().set_flags(0);
    touch.set_touched_object(target_at);
    call<scripted_character_hit_pass_tovak1>(h.ctx);
    EXPECT_EQ(h.rec.to(object_post_hit::address).size(), 4u);
}

namespace {
struct element_spec {
    s32 x;
    u16 age, period;
};
void spray_scene(frame_machine& h, std::initializer_list<element_spec> elements) {
    h.block().set_flags(0x1);
    h.block().set_particles_c(group_c);
    // Only the low half of the placement counts, so the spray starts at x = 7.
    gte_matrix(h.ctx, group_matrix[2]).set_t(0, 0x10000 + 7);
    guest_write16(h.ctx, count_at, (u16)elements.size());
    u32 i = 0;
    for (const element_spec& e : elements) {
        const spray_element el(h.ctx, elements_at + spray_element::record_size * i++);
        // Element positions are in sixteenths: 160, 320 and 480 are x = 10, 20 and 30, and the y
        // of -160 is -10.
        el.set_position(0, e.x);
        el.set_position(1, -160);
        el.set_position(2, 320);
        el.set_age(e.age);
        el.set_period(e.period);
    }
}
std::vector<std::pair<s16, s16>> casts(frame_machine& h) { return h.cast_x; }
}  // namespace

TEST(scripted_character_damage, the_spray_casts_once_when_young_and_through_the_middle_when_old) {
    using casts_t = std::vector<std::pair<s16, s16>>;
    {  // oldest 3071 (the later of equal ages): one cast to it
        frame_machine h;
        // Below an age of 3072 a single cast runs from the start to the oldest element. Of the two
        // with age 3071 the later wins, at 480 / 16 = 30.
        spray_scene(h, {{160, 100, 1000}, {320, 3071, 1000}, {480, 3071, 1000}, {640, 5, 1000}});
        call<scripted_character_spray_hit_tovak1>(h.ctx);
        EXPECT_EQ(casts(h), (casts_t{{7, 30}}));
        EXPECT_EQ(short_vector(h.ctx, h.rec.to(ray_cast_objects::address)[0].a1).v(1), -10);
        EXPECT_EQ(h.rec.to(ray_cast_objects::address)[0].a2, 328u);
    }
    {  // 3072: t = (3072 / 1000) >> 1 = 1; the first element at ratio 1 is the middle
        frame_machine h;
        // Ages 1500 and 1999 both give ratio 1, and the first in the list is taken, so the path
        // bends at x = 20 before it reaches the oldest at 30.
        spray_scene(h, {{160, 100, 1000}, {320, 1500, 1000}, {480, 3072, 1000}, {640, 1999, 1000}});
        call<scripted_character_spray_hit_tovak1>(h.ctx);
        EXPECT_EQ(casts(h), (casts_t{{7, 20}, {20, 30}}));  // nothing found: middle to far
    }
    {  // the first cast that finds an object posts the spray hit
        frame_machine h;
        spray_scene(h, {{160, 100, 1000}, {320, 1500, 1000}, {480, 3072, 1000}});
        // A hit on the first half ends the test: the second cast is not made, and one message is
        // posted.
        h.hit_object = target_at;
        h.object_point[0] = 15;
        call<scripted_character_spray_hit_tovak1>(h.ctx);
        EXPECT_EQ(casts(h), (casts_t{{7, 20}}));
        const auto posted = h.rec.to(object_post_hit::address);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].a1, target_at);
        EXPECT_EQ(damage_message(h.ctx, 0x800f1284).damage(), 0x4019);
        EXPECT_EQ(damage_message(h.ctx, 0x800f1284).flags(), 4u);
    }
    // The count is read as a signed halfword, so 0xffff is -1 and the element stored there is not
    // used.
    for (u16 count : {0, 0xffff}) {  // no elements (or a negative count): no cast
        frame_machine h;
        spray_scene(h, {{160, 100, 1000}});
        guest_write16(h.ctx, count_at, count);
        call<scripted_character_spray_hit_tovak1>(h.ctx);
        EXPECT_TRUE(casts(h).empty());
    }
}

TEST(scripted_character_damage, a_zero_period_gives_the_all_ones_quotient_and_the_break_report) {
    frame_machine h;
    // Element 0's period 0: t = 0xffffffff >> 1 as u16 = 0xffff; no element's
    // ratio matches, so the middle is the oldest.
    spray_scene(h, {{160, 100, 0}, {320, 4000, 1000}, {480, 2000, 1000}});
    // Age 4000 is past the limit, so two casts are made. With the middle equal to the oldest, the
    // second starts and ends at x = 20.
    call<scripted_character_spray_hit_tovak1>(h.ctx);
    EXPECT_EQ(casts(h), (std::vector<std::pair<s16, s16>>{{7, 20}, {20, 20}}));
    EXPECT_NE(h.read_file("qel.log").find("break at"), std::string::npos);
}

TEST(scripted_character_damage, the_pass_runs_the_ray_while_the_phase_is_on_and_the_spray_while_c_shows) {
    struct row {
        s16 phase;
        bool c_shown;
        size_t queries, casts;
    };
    // The ray costs one query and one cast, the young spray one cast. Phase -2 counts as on, so a
    // falling effect still does damage.
    for (const row& r : {row{0, false, 0, 0}, row{3, false, 1, 1}, row{0, true, 0, 1}, row{-2, true, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << r.phase << r.c_shown);
        frame_machine h;
        ray_scene(h, 10);
        // Set after ray_scene, which leaves the phase at 5.
        h.block().set_effect_phase(r.phase);
        spray_scene(h, {{160, 100, 1000}});
        particle_group(h.ctx, group_c).set_flags(r.c_shown ? 0 : 0x200000);
        call<scripted_character_hit_pass_tovak1>(h.ctx);
        EXPECT_EQ(h.rec.to(world_query::address).size(), r.queries);
        EXPECT_EQ(h.rec.to(ray_cast_objects::address).size(), r.casts);
    }
}

// ---- Placement -------------------------------------------------------------------

namespace {
void model_point(frame_machine& h, u32 offset, s16 x, s16 y, s16 z) {
    // Points of the model data are three halfwords at a byte offset from its header.
    guest_write16(h.ctx, data_at + offset, (u16)x);
    guest_write16(h.ctx, data_at + offset + 2, (u16)y);
    guest_write16(h.ctx, data_at + offset + 4, (u16)z);
}
// Bone 8 unrotated at (100, 200, 300); each triangle's normal along +z.
void place_scene(frame_machine& h, u32 flags, s16 phase) {
    const gte_matrix bone = h.bone_world(8);
    bone.set_rotation_identity();
    bone.set_t(0, 0x70000 + 100), bone.set_t(1, 200), bone.set_t(2, 300);
    // The first triangle serves group A. Its corners average to (30, 30, 0), which at the bone's
    // place gives (130, 230, 300); the second, for the spray, averages to (30, 30, 5).
    model_point(h, 9532, 0, 0, 0), model_point(h, 9556, 0, 90, 0), model_point(h, 9564, 90, 0, 0);
    model_point(h, 9548, 10, 10, 5), model_point(h, 9596, 10, 70, 5), model_point(h, 9500, 70, 10, 5);
    const gte_matrix nine = h.bone_world(9);
    // Nine different elements, a marked spare halfword and three different translations, so that a
    // swapped or extra copy into mesh C's placement can be told apart.
    for (u32 i = 0; i < 9; ++i) nine.set_m(i, (s16)(i + 1));
    nine.set_spare(0x5555);
    for (u32 i = 0; i < 3; ++i) nine.set_t(i, 1000 * (s32)(i + 1));
    h.block().set_flags(flags);
    if (flags & 1) h.block().set_particles_c(group_c), h.block().set_particles_d(group_d);
    h.block().set_effect_phase(phase);
}
particle_emission emission(frame_machine& h, u32 group) { return particle_emission(h.ctx, group_params[group]); }
}  // namespace

TEST(scripted_character_placement, emission_grows_with_the_phase_magnitude) {
    frame_machine h;
    place_scene(h, 0x1, 10);
    call<scripted_character_effect_place_tovak1>(h.ctx);
    // The unit normal 4096 gives 4096 >> 4 = 256, then 256 / 10 = 25 for each step of the phase:
    // 250 at 10 and 275 at 11. The spray gets 102 for each step, so 1020 and 1122.
    EXPECT_EQ(emission(h, 0).emission(2), 250);
    EXPECT_EQ(emission(h, 0).emission(0), 0);
    EXPECT_EQ(emission(h, 2).emission(2), 1020);
    const gte_matrix a(h.ctx, group_matrix[0]), c(h.ctx, group_matrix[2]), d(h.ctx, group_matrix[3]);
    EXPECT_EQ(a.t(0), 130);
    EXPECT_EQ(a.t(1), 230);
    EXPECT_EQ(a.t(2), 300);
    EXPECT_EQ(c.t(0), 130);
    EXPECT_EQ(c.t(1), 230);
    EXPECT_EQ(c.t(2), 305);
    EXPECT_EQ(d.t(0), 130);
    EXPECT_EQ(d.t(2), 300);  // D follows A;
    // Group D copies both the position and the emission of A, not those of the spray.
    EXPECT_EQ(emission(h, 3).emission_xy(), emission(h, 0).emission_xy());
    EXPECT_EQ(emission(h, 3).emission(2), 250);
    EXPECT_EQ(emission(h, 2).start_xy(), emission(h, 2).emission_xy());  // the spray's copy
    EXPECT_EQ(emission(h, 2).start_z(), 1020);
    const gte_matrix mc(h.ctx, placement_c), nine = h.bone_world(9);
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(mc.m(i), nine.m(i));
    EXPECT_EQ(mc.spare(), 0);  // the halfword after the rotation is not copied
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(mc.t(i), nine.t(i));
    // Phase 11, the held phase: 275 and 1122.
    h.block().set_effect_phase(11);
    call<scripted_character_effect_place_tovak1>(h.ctx);
    EXPECT_EQ(emission(h, 0).emission(2), 275);
    EXPECT_EQ(emission(h, 2).emission(2), 1122);
}

TEST(scripted_character_placement, a_falling_phase_uses_its_magnitude_and_phase_0_writes_nothing) {
    s16 at_plus[3], at_minus[3];
    for (s16 phase : {5, -5}) {
        frame_machine h;
        place_scene(h, 0x1, phase);
        call<scripted_character_effect_place_tovak1>(h.ctx);
        // Keeps the spray's emission for phases 5 and -5 so that they can be compared after both
        // machines are gone.
        for (u32 i = 0; i < 3; ++i) (phase > 0 ? at_plus : at_minus)[i] = emission(h, 2).emission(i);
        EXPECT_EQ(emission(h, 0).emission(2), 125);
    }
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(at_plus[i], at_minus[i]);
    frame_machine h;
    place_scene(h, 0x1, 0);
    // A marker value: phase 0 has to return before anything is moved, mesh C included.
    gte_matrix(h.ctx, group_matrix[0]).set_t(0, 4444);
    call<scripted_character_effect_place_tovak1>(h.ctx);
    EXPECT_EQ(gte_matrix(h.ctx, group_matrix[0]).t(0), 4444);
    EXPECT_EQ(emission(h, 0).emission(2), 0);
    EXPECT_EQ(gte_matrix(h.ctx, placement_c).t(0), 0);
}

TEST(scripted_character_placement, without_the_spray_variant_only_group_a_and_mesh_c_move) {
    frame_machine h;
    place_scene(h, 0, 10);
    h.block().set_particles_c(group_c), h.block().set_particles_d(group_d);  // named, yet not the variant
    call<scripted_character_effect_place_tovak1>(h.ctx);
    EXPECT_EQ(emission(h, 0).emission(2), 250);
    // Mesh C follows bone 9 in either variant, here to x = 1000.
    EXPECT_EQ(gte_matrix(h.ctx, placement_c).t(0), 1000);
    for (u32 g : {2u, 3u}) {
        EXPECT_EQ(gte_matrix(h.ctx, group_matrix[g]).t(0), 0);
        EXPECT_EQ(emission(h, g).emission(2), 0);
    }
    EXPECT_EQ(emission(h, 1).emission(2), 0);  // group B is not an emitter
}

// A tilted origin triangle: the normal is (p3 - p1) x (p2 - p1) in all three
// axes, made unit length, shifted by 4, divided by 10 and scaled by |phase|.
TEST(scripted_character_placement, the_emission_follows_the_triangles_normal) {
    frame_machine h;
    place_scene(h, 0, 3);
    model_point(h, 9532, 0, 0, 0), model_point(h, 9556, 90, 10, 30), model_point(h, 9564, 30, 40, 90);
    call<scripted_character_effect_place_tovak1>(h.ctx);
    const double a[3] = {30, 40, 90}, c[3] = {90, 10, 30};
    const double n[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The order of the steps shows in the result. The normal is (300, 7200, -3300); z comes to
    // -1705, >> 4 rounds down to -107, / 10 cuts to -10, and times 3 is -30. Multiplying before
    // dividing would give -32.
    for (u32 i = 0; i < 3; ++i) {
        const s32 unit = (s32)std::lround(4096 * n[i] / len);
        EXPECT_EQ(emission(h, 0).emission(i), (s16)((unit >> 4) / 10 * 3)) << i;
    }
    const gte_matrix g(h.ctx, group_matrix[0]);
    EXPECT_EQ(g.t(0), 100 + 120 / 3);
    EXPECT_EQ(g.t(1), 200 + 50 / 3);  // 216: truncated
    EXPECT_EQ(g.t(2), 300 + 120 / 3);
}

// Pieces that are absent (a creation that failed) are passed over: no ray
// without mesh A, no scale through a mesh B without its record.
TEST(scripted_character_update, absent_pieces_are_passed_over) {
    {
        frame_machine h;
        // The ray starts from mesh A's matrix, so without that mesh the pass logs a line and makes
        // no query.
        h.block().set_mesh_a(0);
        h.block().set_effect_phase(5);
        call<scripted_character_hit_pass_tovak1>(h.ctx);
        EXPECT_TRUE(h.rec.to(world_query::address).empty());
        EXPECT_NE(h.read_file("qel.log").find("no effect mesh to cast the ray from"), std::string::npos);
    }
    frame_machine h;
    h.mesh(mesh_b).set_anim_block(0);
    h.block().set_particles_a(0);
    h.block().set_effect_phase(10);
    // The word at 44 covers the halfword at 46, where a scale written through a null record would
    // land.
    const u32 low = guest_read32(h.ctx, 44);
    h.update();
    call<scripted_character_effect_place_tovak1>(h.ctx);
    EXPECT_EQ(guest_read32(h.ctx, 44), low);  // +46 of a record at 0 untouched
    EXPECT_EQ(h.block().effect_phase(), 11);
    // The other pieces still take their step: phase 10 has index 9 and angle 9 x 1024 / 10 = 921.
    EXPECT_EQ(gte_matrix(h.ctx, matrix_a).m(0), h.sine(921));
}

// Without the marker group (a creation that failed) a hit moves nothing.
TEST(scripted_character_damage, a_ray_without_its_marker_group_writes_no_marker) {
    frame_machine h;
    ray_scene(h, 100);
    h.block().set_particles_b(0);
    h.wall = 1;  // at (0, 0, 0), far behind the object
    h.hit_object = target_at;
    // 10 below the ray's start, nearer than the wall, so the object is hit and the marker would be
    // due.
    h.object_point[0] = 1010, h.object_point[1] = 2010, h.object_point[2] = 3030;
    for (u32 a = 0; a < 0x40; a += 4) guest_write32(h.ctx, a, 0);
    call<scripted_character_ray_hit_tovak1>(h.ctx);
    // The first 64 bytes of guest memory stay zero, which shows that neither a position nor a flag
    // was written through the absent group, while the damage is still posted.
    for (u32 a = 0; a < 0x40; a += 4) EXPECT_EQ(guest_read32(h.ctx, a), 0u) << a;
    EXPECT_EQ(h.rec.to(object_post_hit::address).size(), 1u);
}
