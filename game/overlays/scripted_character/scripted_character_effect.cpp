// The scripted character's per-frame update (target memory, aborts, map-cell
// visibility, the attack effect's rise and fall with its looped sound), the
// two shapes of mesh C (the ribbon and the colour cycle) and the placement of
// the effect pieces on the model.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/records/actor_record.h"
#include "game/records/collision_grid.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/model_instance.h"
#include "game/records/particle_emission.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"

using namespace scripted_character;
namespace bits = scripted_character_bits;

namespace {


// Neither link is tested for zero, so the update and the placement may run only for an object that
// has its model.
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}

// Pieces absent (a failed creation, or groups C and D without the spray
// variant) are passed over.
void mesh_hidden(guest_context& ctx, u32 m, bool hidden) {
    if (m == 0) return;
    const mesh_instance mi(ctx, m);
    mi.set_flags(hidden ? mi.flags() | mesh_instance_bits::hidden : mi.flags() & ~mesh_instance_bits::hidden);
}
void group_hidden(guest_context& ctx, u32 g, bool hidden) {
    if (g == 0) return;
    const particle_group pg(ctx, g);
    pg.set_flags(hidden ? pg.flags() | particle_hidden : pg.flags() & ~particle_hidden);
}

// Changes the diagonal alone. It acts as a uniform scale only where the other six terms are zero.
void matrix_diagonal(const gte_matrix& m, s16 v) {
    for (u32 i = 0; i < 9; i += 4) m.set_m(i, v);
}

// The level of the phase's index: the sine of index x 1024 / 10.
s16 effect_level(guest_context& ctx, s32 phase) {
    // Rise and fall share one curve: phases 4 and -4 both give index 3 and the angle 307. Phase 0
    // would give index -1, so the update leaves before it gets here with 0.
    const s32 index = phase > 0 ? phase - 1 : -phase - 1;
    return (s16)table_sine(ctx, (u32)(index * 1024 / 10));
}

// A target event renews the target and its memory; otherwise the memory drops by one per update
// and the target is let go when it reaches -1. From 2 it goes 1, 0, -1, so the third update
// without an event releases it. The test is for -1 exactly, so the clearing is not repeated on the
// following updates.
void target_memory(guest_context& ctx, const game_object& o, const scripted_character_block& b) {
    const actor_record actor(ctx, o.actor());
    if (o.flags_e() & target_events) {
        actor.set_target_ref(player_reference);
        actor.set_target(player_object(ctx));
        b.set_target_memory(alert_memory);
        return;
    }
    b.set_target_memory((s16)(b.target_memory() - 1));
    if (b.target_memory() == -1) {
        actor.set_target_ref(no_reference);
        actor.set_target(0);
    }
}

// One group of events aborts in every case; hits, pushes and having a target abort only if the
// block's flags ask for it. It only reports, and the caller sets the abort bit.
bool abort_due(guest_context& ctx, const game_object& o, const scripted_character_block& b) {
    const u32 e = o.flags_e(), f = b.flags();
    return (e & abort_events) || ((f & bits::abort_on_hit) && (e & abort_hit_events)) ||
           ((f & bits::abort_on_push) && (e & push_mark)) ||
           ((f & bits::abort_on_target) && actor_record(ctx, o.actor()).target_ref() != no_reference);
}

void map_visibility(guest_context& ctx, const game_object& o) {
    const u32 cell = call<map_cell_lookup>(ctx, o.position_x(), o.position_z());
    o.set_map_cell(cell);
    const skeleton_record s = skeleton_of(ctx, o);
    // A position without a map cell counts as visible. The skeleton and the object each carry a
    // hidden flag, and the two are changed together so that they agree.
    if (cell != 0 && (grid_cell(ctx, cell).flags() & cell_visible) == 0) {
        s.set_flags(s.flags() | hidden_skeleton);
        o.set_flags_d(o.flags_d() | hidden_object);
    } else {
        s.set_flags(s.flags() & ~hidden_skeleton);
        o.set_flags_d(o.flags_d() & ~hidden_object);
    }
}

// Chooses which pieces an attack shows. The spray wins if both attack bits are set, and with
// neither bit the pieces stay as they were. Mesh C is not handled here because it is shown during
// the level steps.
void pieces_by_attack(guest_context& ctx, const scripted_character_block& b) {
    const u32 f = b.flags();
    if (f & bits::spray_attack) {
        group_hidden(ctx, b.particles_c(), false);
        group_hidden(ctx, b.particles_d(), false);
        mesh_hidden(ctx, b.mesh_a(), true);
        mesh_hidden(ctx, b.mesh_b(), true);
        group_hidden(ctx, b.particles_a(), true);
    } else if (f & bits::effect_attack) {
        mesh_hidden(ctx, b.mesh_a(), false);
        mesh_hidden(ctx, b.mesh_b(), false);
        group_hidden(ctx, b.particles_a(), false);
        if (f & bits::three_attacks) {
            group_hidden(ctx, b.particles_c(), true);
            group_hidden(ctx, b.particles_d(), true);
        }
    }
}

// Runs on each update while the phase is 0, so it must be harmless to repeat.
void pieces_off(guest_context& ctx, const scripted_character_block& b) {
    mesh_hidden(ctx, b.mesh_a(), true);
    mesh_hidden(ctx, b.mesh_b(), true);
    mesh_hidden(ctx, b.mesh_c(), true);
    group_hidden(ctx, b.particles_a(), true);
    group_hidden(ctx, b.particles_b(), true);
    if (b.flags() & bits::three_attacks) {
        group_hidden(ctx, b.particles_c(), true);
        group_hidden(ctx, b.particles_d(), true);
    }
}

// One step of the rise or fall: the level for this phase scales the bone and meshes A and B, then
// the phase moves on by one. The same +1 serves both directions: 3 goes to 4, while -3 goes to -2
// and finally to 0, where the next update hides everything.
void level_step(guest_context& ctx, const game_object& o,
                const scripted_character_block& b, s16 phase) {
    const s16 level = effect_level(ctx, phase);
    mesh_hidden(ctx, b.mesh_c(), false);
    // Past the last ribbon phase the mesh keeps the shape it had.
    if (b.mesh_c() != 0 && (phase < 0 ? -phase : phase) <= ribbon_phases)
        scripted_character_ribbon_shape(ctx, mesh_instance(ctx, b.mesh_c()), phase);
    const gte_matrix bone_scale = skeleton_bone(skeleton_of(ctx, o), level_bone).local();
    matrix_diagonal(bone_scale, level);
    // Mesh B is scaled through its animation block, and is left alone if it has none.
    if (b.mesh_b() != 0)
        if (const u32 anim = mesh_instance(ctx, b.mesh_b()).anim_block(); anim != 0)
            mesh_anim_block(ctx, anim).set_scale(level);
    if (b.mesh_a() != 0) matrix_diagonal(gte_matrix(ctx, mesh_instance(ctx, b.mesh_a()).local_matrix()), level);
    b.set_effect_phase((s16)(phase + 1));
    // A level of 4096 gives a reach of 180 and a level of 1858 gives 81. The sound volume is
    // derived from this value, so it has to be stored before the sound step.
    b.set_effect_reach((s16)((45 * level) >> 10));
}

// The first call only starts the loop; the volume follows the reach from the next call on. Below
// the loud limit it is half the reach, so 81 gives 40.
void effect_sound(guest_context& ctx, const game_object& o, const scripted_character_block& b) {
    if (b.effect_sound() == -1) {
        held_sound_start(ctx, b.effect_sound(), effect_sound_id, o.position_x_address());
        return;
    }
    const s32 reach = b.effect_reach();
    call<sound_volume_set>(ctx, (u32)b.effect_sound(), 1u, (s16)(reach < reach_loud ? reach >> 1 : volume_full));
}

// ---- The placement --------------------------------------------------------------

struct emitter_frame : guest_record {
    // The normalising routine works on guest records, so the normal needs a place in guest memory
    // and cannot be a host array.
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, normal, 16);
    using guest_record::guest_record;
};

struct triangle_place {
    s16 centre[3];
    s16 emission[3];
};

// A model-data triangle through bone 8 (the effect origin): its centre and
// its unit normal's emission vector, scaled by the phase's magnitude.
triangle_place emitter_triangle(guest_context& ctx, const skeleton_record& s, const u32 (&points)[3], u32 shift,
                                s32 magnitude) {
    // The GTE command only rotates, so the bone's translation is added by hand to each result. The
    // rotation has to be loaded before the loop and is reused for all three points.
    const gte_matrix bone = skeleton_bone(s, ray_bone).world();
    gte_set_rotation(ctx, bone);
    s16 p[3][3];
    for (u32 v = 0; v < 3; ++v) {
        charge(ctx, 10);
        const short_vector at(ctx, s.model_header() + points[v]);
        gte_write_data(ctx, gte_vxy0, at.xy_word());
        gte_write_data(ctx, gte_vz0, (u16)at.z());
        gte_command(ctx, gte_mvmva_rt_v0);
        for (u32 i = 0; i < 3; ++i) p[v][i] = (s16)(gte_read_data(ctx, gte_ir1 + (int)i) + (s16)bone.t(i));
    }
    triangle_place out{};
    s32 a[3], c[3];
    for (u32 i = 0; i < 3; ++i) {
        out.centre[i] = (s16)((p[0][i] + p[1][i] + p[2][i]) / 3);
        // Both edges start at the first point, and their cross product is the normal. Edges (0, 0,
        // 10) and (10, 0, 0) give (0, 100, 0). Swapping the last two points would turn the
        // emission to the other side of the triangle.
        a[i] = p[2][i] - p[0][i];
        c[i] = p[1][i] - p[0][i];
    }
    guest_frame_of<emitter_frame> frame(ctx);
    const short_vector n = frame->normal();
    n.set_v(0, (s16)(a[1] * c[2] - a[2] * c[1]));
    n.set_v(1, (s16)(a[2] * c[0] - a[0] * c[2]));
    n.set_v(2, (s16)(a[0] * c[1] - a[1] * c[0]));
    call<vector_normalize_short>(ctx, n, n);
    // The division comes before the multiplication, so the result moves in whole steps. With a
    // shift of 3, a component of 4096 gives 512, then 51, and at magnitude 7 the emission is 357.
    for (u32 i = 0; i < 3; ++i) out.emission[i] = (s16)(((s32)n.v(i) >> shift) / 10 * magnitude);
    return out;
}

// Moves the group without turning it; the rotation in its placement is kept.
void group_place(guest_context& ctx, const particle_group& g, const s16 (&centre)[3]) {
    const gte_matrix m(ctx, g.placement());
    for (u32 i = 0; i < 3; ++i) m.set_t(i, centre[i]);
}

particle_emission emission_of(guest_context& ctx, const particle_group& g) { return particle_emission(ctx, g.params()); }
void group_emission(guest_context& ctx, const particle_group& g, const s16 (&e)[3]) {
    for (u32 i = 0; i < 3; ++i) emission_of(ctx, g).set_emission(i, e[i]);
}

}  // namespace

// The order matters: target memory is settled first because the abort test looks at the target,
// and map visibility is renewed even when the effect is off. The abort bit is only raised here,
// never cleared.
void scripted_character_update(guest_context& ctx, const scripted_character_layout&) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const scripted_character_block b(ctx, o.private_block());
    target_memory(ctx, o, b);
    if (abort_due(ctx, o, b)) b.set_flags(b.flags() | bits::abort);
    map_visibility(ctx, o);
    const s16 phase = b.effect_phase();
    if (phase == 0) {
        pieces_off(ctx, b);
        return;
    }
    pieces_by_attack(ctx, b);
    // Fully on, the phase no longer advances, so level, shape and volume hold until the effect is
    // switched off and the phase turns negative.
    if (phase >= phase_on) return;
    level_step(ctx, o, b, phase);
    effect_sound(ctx, o, b);
}

// Bends the ribbon along an arc that opens with the phase, in four steps from each end. Magnitude
// 9 gives a step of 256 and angles 256, 512, 768 and 1024; magnitude 4 gives a step of 113. The
// end vertices are only read, so the shape is computed afresh from them and errors do not build
// up.
void scripted_character_ribbon_shape(guest_context& ctx, const mesh_instance& mesh, s32 phase) {
    charge(ctx, 40);
    const u32 vertices = mesh.vertices();
    const auto v = [&](u32 i) { return mesh_vertex(ctx, vertices + mesh_vertex::record_size * i); };
    const s32 magnitude = phase < 0 ? -phase : phase;
    const s32 step = magnitude * 1024 / 9 / 4;
    const mesh_vertex first = v(0), last = v(ribbon_end_vertex);
    s16 mid[3];
    for (u32 i = 0; i < 3; ++i) mid[i] = (s16)((s16)(first.v(i) + last.v(i)) >> 1);
    for (u32 k = 0; k < 4; ++k) {
        charge(ctx, 30);
        const u32 angle = (u32)((s32)(k + 1) * step);
        const s32 s = table_sine(ctx, angle), c = table_cosine(ctx, angle);
        const mesh_vertex outer = v(2 * k + 1), inner = v(2 * k + 2);
        // The first vertex's x shrinks with the cosine toward the middle. At a sine of 4096 the
        // outer edge is 10 units from the midpoint in y, the inner edge 20 the other way, and both
        // are 30 along z.
        outer.set_v(0, (s16)(mid[0] + ((first.v(0) * c) >> 12)));
        outer.set_v(1, (s16)(mid[1] + ((5 * s) >> 11)));
        outer.set_v(2, (s16)(mid[2] + ((15 * s) >> 11)));
        // Closes the ribbon exactly on the centre line at the last step of the rise. The test uses
        // the signed phase, so the fall does not take this branch.
        if (phase == ribbon_phases && k == 3) outer.set_v(0, 0);
        inner.set_v(0, outer.v(0));
        inner.set_v(1, (s16)(mid[1] - ((5 * s) >> 10)));
        inner.set_v(2, outer.v(2));
        // The far half is the near half with x negated about 0, not about the midpoint. Step 0
        // pairs vertices 1 and 2 with 16 and 15, step 3 pairs 7 and 8 with 10 and 9, so vertices 1
        // to 16 are each placed once.
        const mesh_vertex outer_mirror = v(16 - 2 * k), inner_mirror = v(15 - 2 * k);
        outer_mirror.set_v(0, (s16)-outer.v(0));
        outer_mirror.set_v(1, outer.v(1));
        outer_mirror.set_v(2, outer.v(2));
        inner_mirror.set_v(0, (s16)-inner.v(0));
        inner_mirror.set_v(1, inner.v(1));
        inner_mirror.set_v(2, inner.v(2));
    }
}

void scripted_character_colour_cycle(guest_context& ctx, const mesh_instance& mesh) {
    charge(ctx, 30);
    const u32 vertices = mesh.vertices();
    // Two separate cycles of 20: vertices below 10 run through 1 to 20, those above 11 through 21
    // to 40. So 19 goes to 20 and 20 back to 1, while 39 goes to 40 and 40 back to 21. The second
    // group must start at 20 or more, as a smaller index gives a negative remainder and falls
    // below 21. Vertices 10 and 11 keep their colour.
    for (u32 i = 0; i < ribbon_vertices; ++i) {
        if (i == 10 || i == 11) continue;
        charge(ctx, 4);
        const mesh_vertex v(ctx, vertices + mesh_vertex::record_size * i);
        const s32 w = (s16)v.colour_index();
        v.set_colour_index((u16)(i < 10 ? w % 20 + 1 : (w - 20) % 20 + 21));
    }
}

// Puts the particle groups and mesh C on the model's current pose, with emission growing and
// shrinking by the phase's magnitude. While the effect is off it returns early and the pieces keep
// their last place.
void scripted_character_effect_place(guest_context& ctx, const scripted_character_layout&) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const scripted_character_block b(ctx, o.private_block());
    const s32 phase = b.effect_phase();
    if (phase == 0) return;
    const s32 magnitude = phase < 0 ? -phase : phase;
    const skeleton_record s = skeleton_of(ctx, o);
    const bool spray = (b.flags() & bits::three_attacks) != 0;

    const triangle_place origin = emitter_triangle(ctx, s, origin_triangle, origin_shift, magnitude);
    if (b.particles_a() != 0) {
        const particle_group a(ctx, b.particles_a());
        group_place(ctx, a, origin.centre);
        group_emission(ctx, a, origin.emission);
        if (spray && b.particles_d() != 0) {
            const particle_group d(ctx, b.particles_d());
            group_place(ctx, d, origin.centre);
            // Group D repeats group A's emission, read back from A's record, so A must be filled
            // first. It is filled even while hidden during a spray.
            emission_of(ctx, d).set_emission_xy(emission_of(ctx, a).emission_xy());
            emission_of(ctx, d).set_emission(2, emission_of(ctx, a).emission(2));
        }
    }
    if (spray) {
        const triangle_place stream = emitter_triangle(ctx, s, spray_triangle, spray_shift, magnitude);
        if (b.particles_c() != 0) {
            const particle_group c(ctx, b.particles_c());
            group_place(ctx, c, stream.centre);
            group_emission(ctx, c, stream.emission);
            const particle_emission e = emission_of(ctx, c);
            // The start vector is copied from the emission just written, so this must stay after
            // the emission is set.
            e.set_start_xy(e.emission_xy());
            e.set_start_z(e.emission(2));
        }
    }
    if (b.mesh_c() != 0) {
        const gte_matrix from = skeleton_bone(s, ribbon_bone).world();
        const gte_matrix to(ctx, mesh_instance(ctx, b.mesh_c()).placement());
        // The nine 16-bit rotation terms are copied as four words holding terms 0 to 7, which
        // leaves term 8 to be copied separately.
        for (u32 i = 0; i < 4; ++i) to.set_rotation_word(i, from.rotation_word(i));
        to.set_m(8, from.m(8));
        for (u32 i = 0; i < 3; ++i) to.set_t(i, from.t(i));
    }
}
