// The arc gun object: creation, release and the per-frame handler that runs
// the beam, the start of a charge, the charge with its release, and the ball.
// Parts whose creation failed stay 0 in their slots; every use and the release
// pass them by.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/records/colour_keys.h"
#include "game/records/draw_list.h"
#include "game/records/gte_matrix.h"
#include "game/records/handle_slot.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "game/records/value_animator.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {


namespace bits = arc_gun_bits;
constexpr u32 action_frames = 90;
constexpr u32 light_radius = 768;
constexpr s32 light_priority = 1;
// Upper end of the charge. Steps grow one frame longer after each is completed: the first lasts 5
// frames, the second 6, so the charge becomes 1 on frame 1, 2 on frame 6, 3 on frame 12 and 4 on
// frame 19.
constexpr s32 charge_most = 50;
// The loop's pitch gains half of the pitch step per frame: 8 at the start (16 >> 1), sinking to 1
// when the step has come down to 2, so it climbs fast at first and then ever slower, up to 10240.
constexpr s32 pitch_start = 6912, pitch_most = 10240, pitch_step_start = 16, pitch_step_least = 2;
constexpr s32 first_step_length = 5;
constexpr u16 beam_spark_speed = 255, charge_spark_speed = 160, spark_slow_down = 3;
// The factor is 16.16 fixed point, about 15.36 per unit of charge. A charge of 10 adds 153 and
// plays at 7833; a full 50 adds 767 and plays at 8447.
constexpr s32 release_pitch_base = 7680, release_pitch_factor = 1006632;
constexpr u32 colour_entry_first = 8;  // light colours from entry 8 of the charge table
constexpr s32 charge_colour_last = 8;

// Steps the game's shared random seed and stores it back, so an added or dropped call shifts the
// numbers that later users of the seed get. Callers take bits 16 and up, because the low bits of
// such a generator repeat after short periods.
u32 step_seed(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return seed;
}

// Changes flag bits through the draw_node view, so it relies on the three record kinds keeping
// their flags word in the same place. The caller must pass a bit that belongs to the kind at that
// address. A slot holding 0 is passed by.
void set_flag_bits(guest_context& ctx, u32 address, u32 bits_to_change, bool on) {
    if (address == 0) return;
    const draw_node node(ctx, address);  // a mesh instance, particle group or point light
    const u32 f = node.flags();
    node.set_flags(on ? (f | bits_to_change) : (f & ~bits_to_change));
}
void set_animator_running(guest_context& ctx, u32 animator, bool on) {
    if (animator == 0) return;
    const value_animator v(ctx, animator);
    v.set_flags(on ? (u16)(v.flags() | value_animator_bits::active) : (u16)(v.flags() & ~value_animator_bits::active));
}
// Scratch vectors in guest memory, since the beam, bolt and ball functions take guest records and
// not host arrays. The muzzle sits at 16 and the forward axis at 24; the first 16 bytes stay
// unnamed.
struct muzzle_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, muzzle, 16);
    GUEST_SUBRECORD(short_vector, forward, 24);
    using guest_record::guest_record;
};

}  // namespace

// Light colour from entry `index` of the charge colour table: the light's
// components are the bytes x 16, the animator's the bytes.
void arc_light_colour_set(guest_context& ctx, const arc_gun_block& b, u32 index) {
    // Index 0 reads entry 8 and index 8 reads entry 16; the caller must cap the index. The table
    // belongs to the keys that arc_gun_init passes to colour_ramp_build before its first update.
    const colour_entry entry =
        table_entry<colour_entry>(ctx, colour_keys(ctx, arc_colour_keys).table(), colour_entry_first + index);
    const u8 rgb[3] = {entry.channel(0), entry.channel(1), entry.channel(2)};
    if (b.light() != 0) {
        const point_light l(ctx, b.light());
        // Scaling by 16 takes a byte of 255 to 4080, which still fits the light's signed 16-bit
        // component.
        for (u32 i = 0; i < 3; ++i) l.set_colour(i, (s16)(rgb[i] * 16));
    }
    if (b.animator() != 0) {
        const value_animator v(ctx, b.animator());
        for (u32 i = 0; i < 3; ++i) v.set_colour(i, rgb[i]);
    }
}

// The light at the muzzle and the animator 200 units ahead along the forward axis.
void arc_light_place(const arc_gun_block& b, const short_vector& m, const game_object& o) {
    // Only the translation is written here; the matrix keeps the identity rotation that
    // arc_gun_init gave it.
    for (u32 i = 0; i < 3; ++i) b.light_matrix().set_t(i, m.v(i));
    // Elements 2, 5 and 8 are the third column of the rotation, the forward axis, with 4096
    // standing for one. A full component gives 4096 * 25 >> 9 = 200, and -4096 gives -200.
    for (u32 i = 0; i < 3; ++i) b.set_animator_point(i, m.v(i) + ((s32)o.rotation(3 * i + 2) * 25 >> 9));
}

// Creates the gun's parts hidden, disabled or stopped, then runs a first update on them. The
// current object must be the gun, since both this function and that update find the block through
// it. A failed creation is logged and leaves 0 in the slot, and the rest of the set-up goes on.
GUEST_FUNCTION(0x80074c70, arc_gun_init, () -> void) {
    charge(ctx, 120);
    const game_object o(ctx, current_object(ctx));
    const arc_gun_block b(ctx, o.private_block());
    const gte_matrix hand = b.hand();
    held_weapon_hand_set(ctx, hand, arc_hand_quaternion.address, arc_hand_translation(ctx));

    held_weapon_tint_apply(ctx, o);

    for (u32 k = 0; k < arc_beam_bolt_count; ++k) {
        const u32 m = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, arc_beam_bolt_descriptor), 0u);
        // The slot is written before the test, so a failed creation stores 0 there, the value that
        // the update and the release look for. arc_bolt_build hides the bolt itself, which is why
        // no hiding follows here.
        b.set_beam_bolt(k, m);
        if (m != 0) call<arc_bolt_build>(ctx, mesh_instance(ctx, m));
        else log_printf("arc_gun_init: no beam bolt %u\n", k);
    }
    for (u32 k = 0; k < arc_ball_bolt_count; ++k) {
        const u32 m = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, arc_ball_bolt_descriptor), 0u);
        b.set_ball_bolt(k, m);
        if (m != 0) call<arc_bolt_build>(ctx, mesh_instance(ctx, m));
        else log_printf("arc_gun_init: no ball bolt %u\n", k);
    }
    const u32 charge_mesh = call<mesh_instance_from_asset>(ctx, arc_charge_asset, 0u);
    b.set_charge_mesh(charge_mesh);
    if (charge_mesh != 0) {
        set_flag_bits(ctx, charge_mesh, mesh_instance_bits::hidden, true);
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, charge_mesh), render_view(ctx, main_view(ctx)), 0);
    } else {
        log_printf("arc_gun_init: no charge mesh\n");
    }
    b.set_beam_step(0);
    // For sound slots the empty value is -1, not 0. It has to be in place before the update at the
    // end, which compares the loop slot with -1 to decide whether a charge may start its own loop.
    b.set_loop_sound(-1);
    b.set_crackle_sound(-1);

    const u32 sparks = call<particle_group_create>(ctx, particle_template(ctx, arc_spark_template), 0u, 0u);
    b.set_sparks(sparks);
    if (sparks != 0) {
        set_flag_bits(ctx, sparks, particle_group_bits::hidden, true);
        // The first word of the group's state is the address of this gun's block, so the group
        // must be gone before the block is. arc_gun_release destroys it.
        guest_write32(ctx, particle_group(ctx, sparks).state(), b.at);
    } else {
        log_printf("arc_gun_init: no spark group\n");
    }

    const u32 light = call<light_point_create>(ctx, b.light_matrix().at, arc_light_colour(ctx), light_radius,
                                               light_priority);
    b.set_light(light);
    if (light != 0) set_flag_bits(ctx, light, point_light_disabled, true);
    else log_printf("arc_gun_init: no light\n");
    const gte_matrix lm = b.light_matrix();
    // Set once, because arc_light_place later changes nothing but the translation.
    lm.set_rotation_identity();

    const u32 animator = call<value_animator_create>(ctx, value_animator_template(ctx, arc_light_template),
                                                     b.animator_point_address(0));
    b.set_animator(animator);
    if (animator != 0) set_animator_running(ctx, animator, false);
    else log_printf("arc_gun_init: no light animator\n");
    // The charge colours read by arc_light_colour_set come from these keys, so the ramp is built
    // before an update can ask for one.
    call<colour_ramp_build>(ctx, colour_keys(ctx, arc_colour_keys));

    // The muzzle offset comes from the model data reached through the skeleton. It must be stored
    // before the update below, which transforms it into world space.
    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const arc_gun_model_data model(ctx, skeleton.model_header());
    b.set_muzzle_xy(model.muzzle_xy());
    b.set_muzzle_z(model.muzzle_z());
    call<arc_gun_update>(ctx);
}

// Clears the animator's active bit and leaves the light alone. The charge in arc_gun_update sets
// that bit again in each frame it runs, so a stop during a charge lasts until the next update.
GUEST_FUNCTION(0x80074eb8, arc_gun_light_stop, () -> void) {
    charge(ctx, 8);
    const arc_gun_block b(ctx, game_object(ctx, current_object(ctx)).private_block());
    set_animator_running(ctx, b.animator(), false);
}

// Gives back the gun's parts and sounds. Mesh, spark and animator slots are set to 0 once their
// part is released, so that a second pass over them would find nothing to free.
GUEST_FUNCTION(0x80074ee4, arc_gun_release, () -> void) {
    charge(ctx, 60);
    const arc_gun_block b(ctx, game_object(ctx, current_object(ctx)).private_block());
    for (u32 k = 0; k < arc_beam_bolt_count; ++k) {
        if (b.beam_bolt(k) == 0) continue;
        call<mesh_instance_release_chain>(ctx, b.beam_bolt(k));
        b.set_beam_bolt(k, 0);
    }
    for (u32 k = 0; k < arc_ball_bolt_count; ++k) {
        if (b.ball_bolt(k) == 0) continue;
        call<mesh_instance_release_chain>(ctx, b.ball_bolt(k));
        b.set_ball_bolt(k, 0);
    }
    held_sound_stop(ctx, b.loop_sound());
    held_sound_stop(ctx, b.crackle_sound());
    if (b.sparks() != 0) {
        call<particle_group_destroy>(ctx, particle_group(ctx, b.sparks()));
        b.set_sparks(0);
    }
    if (b.charge_mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.charge_mesh());
        b.set_charge_mesh(0);
    }
    // draw_node_free gets the address of the slot that holds the light, not the light's own
    // address as the other release calls do.
    if (b.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, b.light_address()), 0u);
    if (b.animator() != 0) {
        call<value_animator_destroy>(ctx, value_animator(ctx, b.animator()));
        b.set_animator(0);
    }
}

// Runs the gun for one frame, in the order beam, start of charge, charge, ball. The order lets a
// charge that starts take its first step in the same frame, and a ball that is launched make its
// first move in the same frame.
GUEST_FUNCTION(0x80075034, arc_gun_update, () -> void) {
    charge(ctx, 160);
    const game_object o(ctx, current_object(ctx));
    const arc_gun_block b(ctx, o.private_block());
    const arc_ball_state g = b.ball();
    const weapon_inventory_record inv = weapon_inventory(ctx);
    const u32 sparks = b.sparks(), charge_mesh = b.charge_mesh();
    // The light is put out at the top of the frame and lit again by the charge below, so the other
    // branches need no code to turn it off.
    set_flag_bits(ctx, b.light(), point_light_disabled, true);
    call<held_weapon_pose_update>(ctx, b.hand().at);

    // The muzzle in the world: the object's matrix on the muzzle offset,
    // each component saturated to 16 bits.
    guest_frame_of<muzzle_frame> frame(ctx);
    const short_vector m = frame->muzzle();
    const gte_matrix place = o.placement();
    gte_set_rotation(ctx, place);
    gte_set_translation(ctx, place);
    gte_write_data(ctx, gte_vxy0, b.muzzle_xy());
    gte_write_data(ctx, gte_vz0, (u32)(u16)b.muzzle_z());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    // The three results are read from the registers IR1 to IR3, which follow one another in the
    // register numbering.
    for (u32 i = 0; i < 3; ++i) m.set_v(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
    const auto place_sparks = [&]() {
        if (sparks == 0) return;
        const gte_matrix p(ctx, particle_group(ctx, sparks).placement());
        for (u32 i = 0; i < 3; ++i) p.set_t(i, m.v(i));
    };
    // Sets the shared spark speed even when the gun has no spark group. The charge later lowers
    // this same value, so each start has to write it afresh.
    const auto start_sparks = [&](u16 speed) {
        arc_spark_speed_scale.set(ctx, speed);
        if (sparks == 0) return;
        call<particle_burst_init>(ctx, particle_group(ctx, sparks));
        set_flag_bits(ctx, sparks, particle_group_bits::hidden, false);
    };

    // The beam.
    if ((status_flag_word(ctx) & status_bits::primary) && inv.ammo_32() > 0) {
        // The idle bit is set in frames without a beam and cleared below, so the burst starts on
        // the first frame of a beam and not again while it is held.
        if (b.flags() & bits::beam_idle) start_sparks(beam_spark_speed);
        place_sparks();
        call<arc_beam_fire>(ctx, b, m);
        // Fifteen random bits, reduced modulo 3, choose one of three crackles laid out at a fixed
        // stride; 32767 leaves 1 and picks the second.
        const u32 r = (step_seed(ctx) >> 16) & 0x7fff;
        b.set_flags((b.flags() & ~bits::beam_idle) | bits::beam_running);
        const u32 k = r % 3;
        held_sound_start(ctx, b.crackle_sound(), arc_crackle_sound + arc_crackle_stride * k, o.position_address(0));
        held_sound_start(ctx, b.loop_sound(), arc_beam_loop_sound);
    } else {
        const u32 was = b.flags();
        b.set_flags(was | bits::beam_idle);
        // The running bit makes this clean-up happen once, in the first frame after the beam. It
        // must stay ahead of the charge start, which uses the same spark group and loop slot: in
        // the other order it would hide the sparks and stop the loop that the charge had just
        // started.
        if (was & bits::beam_running) {
            set_flag_bits(ctx, sparks, particle_group_bits::hidden, true);
            b.set_flags(b.flags() & ~bits::beam_running);
            for (u32 k = 0; k < arc_beam_bolt_count; ++k)
                set_flag_bits(ctx, b.beam_bolt(k), mesh_instance_bits::hidden, true);
            held_sound_stop(ctx, b.crackle_sound());
            held_sound_stop(ctx, b.loop_sound());
        }
    }

    // The start of a charge.
    if ((status_flag_word(ctx) & status_bits::secondary) && !(b.flags() & (bits::charging | bits::ball_flying)) &&
        inv.ammo_32() > 0) {
        // A charge needs ammunition and neither a charge nor a ball under way, so holding the
        // request does not restart it.
        b.set_flags(b.flags() | bits::charging);
        start_sparks(charge_spark_speed);
        if (b.loop_sound() == -1) {
            held_sound_start(ctx, b.loop_sound(), arc_charge_loop_sound);
            b.set_charge_pitch(pitch_start);
            b.set_pitch_step(pitch_step_start);
        }
        g.set_charge(0);
        // A countdown of 0 marks the beginning of a step, so the charge code below adds the first
        // unit in this same frame.
        g.set_countdown(0);
        g.set_step_length(first_step_length);
    }

    // The charge.
    if (b.flags() & bits::charging) {
        const u32 seed = step_seed(ctx);
        place_sparks();
        if (charge_mesh != 0) {
            const mesh_instance k(ctx, charge_mesh);
            const gte_matrix parent(ctx, k.placement());
            for (u32 i = 0; i < 3; ++i) parent.set_t(i, m.v(i));
            // The mask 0x32 keeps bits 1, 4 and 5, so the flicker t is one of 0, 2, 16, 18, 32,
            // 34, 48 or 50. At a charge of 25 the size is 2048 - t, between 1998 and 2048, where
            // 4096 is full size.
            const s32 t = (s32)((seed >> 16) & 0x32);
            const s32 u = (s16)(guest_sdiv(g.charge() * 4096, charge_most).quot - t);
            const gte_matrix local(ctx, k.local_matrix());
            // Words 0, 2 and 4 of the packed matrix carry the diagonal in their low halves, so
            // equal values there with zeros between them scale the mesh evenly.
            local.set_rotation_word(0, (u32)u);
            local.set_rotation_word(1, 0);
            local.set_rotation_word(2, (u32)u);
            local.set_rotation_word(3, 0);
            local.set_rotation_word(4, (u32)u);
            set_flag_bits(ctx, charge_mesh, mesh_instance_bits::hidden, false);
            // Four words hold eight of the nine rotation elements. The ninth is copied by itself,
            // which leaves the other half of its word untouched.
            for (u32 i = 0; i < 4; ++i) parent.set_rotation_word(i, place.rotation_word(i));
            parent.set_m(8, place.m(8));
        }
        call<player_action_timer_set>(ctx, action_frames);
        set_flag_bits(ctx, b.light(), point_light_disabled, false);
        set_animator_running(ctx, b.animator(), true);
        arc_light_place(b, m, o);
        // Capped at 8, the last colour used: a charge of 3 reads table entry 11, and 8 or more
        // reads entry 16. The charge is taken before this frame's step is added.
        const s32 level = (s16)g.charge();
        arc_light_colour_set(ctx, b, (u32)(level < charge_colour_last ? level : charge_colour_last));
        // One unit is added at the beginning of a step and costs one round, unless the play
        // modifier turns ammunition use off.
        if (g.countdown() == 0 && g.charge() < charge_most) {
            if (!(play_modifier_flags(ctx) & no_ammunition_use) && inv.ammo_32() > 0)
                inv.set_ammo_32((s16)(inv.ammo_32() - 1));
            g.set_charge(g.charge() + 1);
        }
        // Running out of ammunition counts as full too, and the bit is worked out anew in each
        // charging frame.
        if (g.charge() >= charge_most || inv.ammo_32() <= 0) b.set_flags(b.flags() | bits::charge_full);
        else b.set_flags(b.flags() & ~bits::charge_full);
        g.set_countdown(g.countdown() + 1);
        // Counted after the unit was added, so the first step of 5 covers frames 1 to 5. The end
        // of a step lengthens the next one, slows the sparks by 3 and takes one off the pitch
        // step.
        if (g.countdown() == g.step_length()) {
            g.set_countdown(0);
            g.set_step_length(g.step_length() + 1);
            arc_spark_speed_scale.set(ctx, (u16)(arc_spark_speed_scale(ctx) - spark_slow_down));
            if (b.pitch_step() > pitch_step_least) b.set_pitch_step(b.pitch_step() - 1);
        }
        if (b.loop_sound() != -1) {
            // From 6912, frames 1 to 4 add 8 each and reach 6944; on frame 5 the step has just
            // dropped to 15, so 7 is added and the pitch is 6951.
            const s32 p = b.charge_pitch() + (b.pitch_step() >> 1);
            b.set_charge_pitch(p < pitch_most ? p : pitch_most);
            call<sound_pitch_set>(ctx, (u32)b.loop_sound(), 1u, b.charge_pitch());
        }
        // Letting go of the request launches the ball. The charge count is not cleared here,
        // because the release pitch is still computed from it; the next charge start resets it.
        if (!(status_flag_word(ctx) & status_bits::secondary)) {
            b.set_flags(b.flags() & ~bits::charging);
            g.set_last_hit(0);
            g.set_previous_hit(0);
            // arc_bolt_reset gathers the ten vertices of a bolt at the muzzle and shows it. The
            // elapsed time of 0 leaves its countdown as it was.
            for (u32 k = 0; k < arc_ball_bolt_count; ++k)
                if (b.ball_bolt(k) != 0) call<arc_bolt_reset>(ctx, mesh_instance(ctx, b.ball_bolt(k)), m, 0);
            const short_vector d = frame->forward();
            for (u32 i = 0; i < 3; ++i) d.set_v(i, o.rotation(3 * i + 2));
            call<arc_ball_launch>(ctx, b, g, m, d);
            call<sound_play>(ctx, arc_release_sound, 0u, 0u, 0u,
                             release_pitch_base + (s32)(((s64)g.charge() * release_pitch_factor) >> 16));
            // Also blocks a new charge for as long as the bit stays set.
            b.set_flags(b.flags() | bits::ball_flying);
            set_flag_bits(ctx, sparks, particle_group_bits::hidden, true);
            held_sound_stop(ctx, b.loop_sound());
        }
    } else {
        set_flag_bits(ctx, charge_mesh, mesh_instance_bits::hidden, true);
    }

    if (b.flags() & bits::ball_flying) call<arc_ball_fly>(ctx, b, g);
}
