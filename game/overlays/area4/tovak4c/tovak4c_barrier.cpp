// Level 4c's scaling barrier: a mesh scaled along its own vertical axis by a
// level from 0 (gone) to 4096 (full height) that messages set moving up or
// down by 34 a frame, or drop at once. Its particles emit at full height; a
// positional sound follows the level in volume and pitch while it stands,
// and a second sound starts below 1280. Outside the drawn grid cells the mesh
// and its particles are hidden.
//
// A mesh or particle group that cannot be made leaves its word 0 (logged at
// creation); nothing is written through a zero word.
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/collision_grid.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "game/records/scaling_barrier_block.h"
#include "runtime/core/log.h"

namespace {

using namespace tovak4c_data;

constexpr u32 group_suspended = 0x200000;  // particle group flags: no new particles, the live ones go on

constexpr s16 barrier_depth_bias = 32;
// From 4096 a lowering passes 16 after 120 updates and reaches 0 on the 121st; raising takes as
// many, going from 4080 to 4096. The drop rate equals the whole range, so a single update brings
// any level to 0 or below.
constexpr s16 raise_rate = 34, lower_rate = -34, drop_rate = -4096;
constexpr s16 second_sound_below = 1280;
constexpr s32 pitch_at_zero = 9728;
constexpr u32 msg_lower = 0, msg_raise = 1, msg_drop = 2;
constexpr u32 hidden = mesh_instance_bits::hidden;
// One constant serves both record types below, which holds only while their hidden bits are the
// same.
static_assert(hidden == particle_group_bits::hidden);

u32 at(u32 offset) { return tovak4c_image.address(offset); }

game_object this_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
scaling_barrier_block block_of(guest_context& ctx, const game_object& o) {
    return scaling_barrier_block(ctx, o.private_block());
}

// The flags of the mesh and of the group: `set` set and `clear` cleared; nothing without one.
void mesh_bits(guest_context& ctx, u32 mesh, u32 set, u32 clear) {
    if (mesh == 0) return;
    const mesh_instance m(ctx, mesh);
    m.set_flags((m.flags() & ~clear) | set);
}
void group_bits(guest_context& ctx, u32 group, u32 set, u32 clear) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags((g.flags() & ~clear) | set);
}

// The first halfword of the group's state gives the number of elements to walk. Each phase moves
// on by that particle's own step and wraps at 16 bits.
void particles_step(guest_context& ctx, const particle_group& g) {
    const u32 n = guest_read16(ctx, g.state());
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 4);
        const barrier_particle p(ctx, g.elements() + barrier_particle::record_size * i);
        p.set_phase((s16)(p.phase() + p.step()));
    }
}

// A handle of -1 means the first sound is not held, so it is started on one update and takes its
// volume and pitch from the next. Level 2048 gives volume 64 and pitch 8704; full height gives 128
// and 7680, so the pitch falls as the barrier rises. Nothing here stops the second sound when the
// level climbs back over 1280; level 0 or the release does.
void sounds(guest_context& ctx, const game_object& o, const scaling_barrier_block& b) {
    const s16 level = b.level();
    if (level == 0) {
        for (u32 k = 0; k < 2; ++k) held_sound_stop(ctx, b.sound(k));
        return;
    }
    if (b.sound(0) == -1) {
        held_sound_start(ctx, b.sound(0), at(barrier_sounds[0]), o.position_address(0));
    } else {
        call<sound_volume_set>(ctx, (u32)b.sound(0), 1u, (s16)(level >> 5));
        call<sound_pitch_set>(ctx, (u32)b.sound(0), 1u, pitch_at_zero - (level >> 1));
    }
    if (level < second_sound_below) held_sound_start(ctx, b.sound(1), at(barrier_sounds[1]));
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4c, 0x127e4, scaling_barrier_create, () -> void) {
    charge(ctx, 40);
    const game_object o = this_object(ctx);
    const scaling_barrier_block b = block_of(ctx, o);
    const u32 mesh = call<mesh_instance_from_asset>(ctx, at(barrier_asset), o.placement().at);
    b.set_mesh(mesh);
    if (mesh != 0) {
        const mesh_instance m(ctx, mesh);
        call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
        m.set_depth_bias(barrier_depth_bias);
    }
    b.set_group(call<particle_group_create>(ctx, at(barrier_template), o.placement().at, 0u));
    if (mesh == 0 || b.group() == 0)
        log_printf("scaling barrier %08x: mesh %08x, group %08x; the missing part is left out\n", o.at, mesh, b.group());
    // The activated bit means the barrier is down: it starts at level 0 with the bit set and at
    // full height without it, and rate 0 keeps it there until a message comes.
    b.set_level((o.flags_a() & flags_a_bits::activated) != 0 ? 0 : barrier_full_level);
    b.set_rate(0);
    // Both handles need -1 before the first update, which reads them to decide whether a sound
    // must be started.
    b.set_sound(0, -1);
    b.set_sound(1, -1);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x12898, scaling_barrier_update, () -> void) {
    charge(ctx, 60);
    const game_object o = this_object(ctx);
    const scaling_barrier_block b = block_of(ctx, o);
    if (const s16 rate = b.rate(); rate != 0) {
        const s16 level = (s16)(b.level() + rate);
        b.set_level(level);
        // A step that reaches or passes its end is clamped and clears the rate, so the level stays
        // within 0 to 4096. For example, 1000 with the drop rate gives -3096, stored as 0.
        if ((rate < 0 && level <= 0) || (rate > 0 && level >= barrier_full_level)) {
            b.set_level(rate < 0 ? 0 : barrier_full_level);
            b.set_rate(0);
        }
    }
    const s16 level = b.level();
    const mesh_instance m(ctx, b.mesh());
    if (b.mesh() != 0) {
        // The matrix is diagonal, with 4096 standing for a scale of one: x and z keep their size
        // while y takes the level, so 2048 draws the barrier at half height.
        const gte_matrix shape(ctx, m.instance_matrix());
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) shape.set_rc(r, c, r != c ? 0 : r == 1 ? level : barrier_full_level);
    }
    // Hidden is worked out afresh on each update, which also undoes the hiding by grid cell from
    // the update before. The group is shown even at level 0, so particles still alive can play
    // out.
    mesh_bits(ctx, b.mesh(), level == 0 ? hidden : 0, hidden);
    group_bits(ctx, b.group(), 0, hidden);
    if (b.group() != 0) {
        if (level == barrier_full_level) {
            group_bits(ctx, b.group(), 0, group_suspended);
        } else {
            particles_step(ctx, particle_group(ctx, b.group()));
            group_bits(ctx, b.group(), group_suspended, 0);
        }
    }
    // This has to follow the flag changes above, or they would show the parts again. A lookup that
    // gives 0 hides nothing.
    const u32 cell = call<map_cell_lookup>(ctx, o.position_x(), o.position_z());
    o.set_map_cell(cell);
    if (cell != 0 && (grid_cell(ctx, cell).flags() & grid_cell::visible) == 0) {
        mesh_bits(ctx, b.mesh(), hidden, 0);
        group_bits(ctx, b.group(), hidden, 0);
    }
    sounds(ctx, o, b);
}

// The words are zeroed once their parts are given back, so a second pass would skip them.
GUEST_OVERLAY_FUNCTION(tovak4c, 0x12bfc, scaling_barrier_release, () -> void) {
    charge(ctx, 20);
    const scaling_barrier_block b = block_of(ctx, this_object(ctx));
    if (b.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.mesh());
        b.set_mesh(0);
    }
    if (b.group() != 0) {
        call<particle_group_stop>(ctx, particle_group(ctx, b.group()));
        b.set_group(0);
    }
    for (u32 k = 0; k < 2; ++k) held_sound_stop(ctx, b.sound(k));
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x12ca0, scaling_barrier_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 12);
    (void)argument;
    if (message > msg_drop) return 0;
    // Without a live object the bit goes to the entity record, for a later creation to start from.
    const u32 word = object != 0 ? game_object(ctx, object).flags_a_address() : entity.flags_address();
    const u32 flags = guest_read32(ctx, word);
    guest_write32(ctx, word, message == msg_raise ? flags & ~flags_a_bits::activated : flags | flags_a_bits::activated);
    // The rate lives in the object's private block, so it is set only for a live object. A new
    // message replaces the rate but not the level, so a barrier caught halfway turns round from
    // where it stands.
    if (object != 0) {
        const s16 rate = message == msg_raise ? raise_rate : message == msg_lower ? lower_rate : drop_rate;
        block_of(ctx, game_object(ctx, object)).set_rate(rate);
    }
    return 0;
}
