// The rotating machine's routines: set-up, release and the per-frame part
// motion; the per-frame visibility and motor sound, the hum, the event and
// message handlers and the operations its actor script and level code call;
// and the ring mesh builder linked beside it.
#include "game/declarations/overlays/rotating_gte_object/rotating_gte_object_decl.h"

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/drive_state.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/rotating_gte_object/ring_face.h"
#include "game/overlays/rotating_gte_object/rotator_actor.h"
#include "game/records/collision_grid.h"
#include "game/records/entry_table.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace rotator;

namespace {


// Runs one machine out of three records: the actor record holds what the script asks for, the
// private block holds what the machine remembers between frames, and the skeleton's local matrices
// take the result. Set-up has to run first, since the other routines test block words that it
// fills, such as the mesh and the voices. Each update then picks the mesh's colour table and steps
// the turn, the extension and the spin in that order. Visibility and motor pitch have a routine of
// their own, and release stops the voices and frees the mesh. The ring mesh builder shares none of
// this state and only fills point and face blocks inside its image.
game_object rotating_machine_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
rotator_block block_of(guest_context& ctx, const game_object& o) { return rotator_block(ctx, o.private_block()); }
rotator_actor actor_of(guest_context& ctx, const game_object& o) { return rotator_actor(ctx, o.actor()); }
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
gte_matrix part_local(const skeleton_record& s, u32 part) { return skeleton_bone(s, part).local(); }

// The built colour table of a mode's ramp; 0 for a mode without one.
u32 mode_table(guest_context& ctx, s16 mode) {
    switch (mode) {
        case 0: return rotator_ramp_mode_0(ctx).table();
        case 1: return rotator_ramp_mode_1(ctx).table();
        case 2: return rotator_ramp_mode_2(ctx).table();
        default: return 0;
    }
}

// Part 1: after the target's past position, or turning at the actor's rate.
void turn_step(guest_context& ctx, const game_object& o, const rotator_block& b, const rotator_actor& a,
               const skeleton_record& s) {
    // A target outranks the turn rate, and with neither the part snaps back to angle 0. The result
    // is stored in every case, so a turn by rate carries on from the last aimed angle once the
    // target is gone.
    s16 angle;
    if (a.target() != 0) {
        // The machine's heading from row 3 of its rotation (elements 6 and 8).
        const s32 heading = call<fixed_atan2>(ctx, o.rotation(6), o.rotation(8));
        const short_vector past(ctx, call<object_past_position>(ctx, game_object(ctx, a.target()), target_lag));
        const s32 dx = past.x() - o.aim_point(0), dz = past.z() - o.aim_point(2);
        const s32 bearing = call<fixed_atan2>(ctx, dx, dz);
        // This angle is not masked and may be negative. If a turn by rate follows, its mask brings
        // the value back into 0..4095.
        angle = (s16)(-heading - bearing);
    } else if (a.turn_rate() != 0) {
        // A full turn is 4096 units, so the mask wraps both ways: 4090 + 10 gives 4, and 4 - 10
        // gives 4090.
        angle = (s16)((b.turn_angle() + a.turn_rate()) & 0xfff);
    } else {
        angle = 0;
    }
    b.set_turn_angle(angle);
    // The cast through s32 sign-extends the halfword, so an aimed angle of -100 reaches the
    // routine as 0xffffff9c and not as 65436.
    call<rotation_about_y>(ctx, (u32)(s32)angle, part_local(s, turned_part));
}

// Scratch space in guest memory for extension_step_run, needed because the maths routines work on
// guest records and not on host variables. The first 16 bytes hold no field; the angles take the
// next 8 and the matrix follows at 24.
struct extension_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + gte_matrix::record_size;
    GUEST_SUBRECORD(short_vector, angles, 16);
    GUEST_SUBRECORD(gte_matrix, turn, 24);
    using guest_record::guest_record;
};

// Parts 2 and 3: the extension steps toward the request; part 3 opens by it
// and part 2 by it turned back by twice its angle about z.
void extension_step_run(guest_context& ctx, const game_object& o, const rotator_block& b, const rotator_actor& a,
                        const skeleton_record& s) {
    // A nonzero request is a goal to open to and 0 means close. Opening adds a step and clamps at
    // the goal, so a nonzero request below the current extension is taken in a single step: from
    // 300 with a request of 100, the sum is not below 100 and the extension becomes 100 at once.
    const s32 request = a.extension_request();
    s32 d = b.extension();
    if (d != request) {
        if (request != 0) {
            d += extension_step;
            if (!(d < request)) {
                d = request;
                o.set_flags_e(o.flags_e() | extension_reached);
            }
        } else {
            d -= extension_step;
            if (d < 0) {
                d = 0;
                o.set_flags_e(o.flags_e() | extension_reached);
            }
        }
        b.set_extension((s16)d);
    }
    // Read back so that the pose comes from the stored halfword, whether or not this frame moved
    // it.
    d = b.extension();
    guest_frame_of<extension_frame> frame(ctx);
    const short_vector angles = frame->angles();
    // The tilt about x is a third of the angle about z, with the fraction dropped: an extension of
    // 100 gives x = 33 and z = 100.
    angles.set_x((s16)guest_sdiv(d, 3).quot);
    angles.set_y(0);
    angles.set_z((s16)d);
    const gte_matrix opening = part_local(s, opening_part), opened = part_local(s, opened_part);
    call<rotation_from_angles>(ctx, angles, opening);
    const gte_matrix turn = frame->turn();
    // For an extension of 100 this is a turn of -200 about z, applied on top of the matrix just
    // built for the opening part.
    call<rotation_about_z>(ctx, (u32)(-2 * d), turn);
    // Loaded once for the three multiplications below, which use whatever rotation the GTE holds.
    // Nothing that changes the GTE rotation may come between this line and the end of the loop.
    gte_set_rotation(ctx, turn);
    // Each column of the opening matrix is rotated as a vector and becomes the same column of the
    // opened one, so opened = turn x opening. Only the nine rotation elements are written; the
    // opened part keeps its translation.
    for (u32 c = 0; c < 3; ++c) {
        const gte_point_result v =
            gte_rotate_loaded(ctx, opening.at_rc(0, c), opening.at_rc(1, c), opening.at_rc(2, c));
        for (u32 r = 0; r < 3; ++r) opened.set_rc(r, c, v.v[r]);
    }
}

// Part 4: three slowing turns while the spin is asked for.
void spin_step(guest_context& ctx, const game_object& o, const rotator_block& b, const skeleton_record& s) {
    // Without a request the part's matrix is not touched, so it keeps the pose that the last spin
    // ended with.
    if ((o.flags_e() & spin_request) == 0) return;
    s32 a = b.spin_angle();
    // The divisor grows with the angle, so each step is no larger than the one before and the spin
    // slows down. The angle is not masked to one turn, which lets the end test below count several
    // turns.
    a += guest_sdiv(spin_numerator, a + spin_base).quot;
    if ((s16)a > spin_end) {
        // Dropping the request ends the spin, and the zero angle is still written to the matrix
        // below, so the part finishes in its unrotated pose and the next spin starts from 0.
        o.set_flags_e(o.flags_e() & ~spin_request);
        a = 0;
    }
    b.set_spin_angle((s16)a);
    call<rotation_about_y>(ctx, (u32)(s32)(s16)a, part_local(s, spun_part));
}

}  // namespace

// ---- Set-up, release and part motion ----------------------------------------------

void rotator_setup(guest_context& ctx, const rotator_layout& l) {
    charge(ctx, 80);
    const game_object o = rotating_machine_object(ctx);
    const skeleton_record s = skeleton_of(ctx, o);
    const u32 entry = call<archive_entry_address>(ctx, model_entry);
    call<model_resource_apply>(ctx, s.at, resource_table(ctx, entry).records(), 0u);
    // The address of the matrix inside the skeleton. Both the aim component and the mesh created
    // below are given this same address.
    const u32 part_world = skeleton_bone(s, turned_part).world().at;
    if (o.entry_table() != 0)
        entry_table(ctx, o.entry_table()).set_aim_matrix(part_world);
    else
        log_printf("rotating machine: no component record to take part 1's matrix\n");
    const rotator_actor a = actor_of(ctx, o);
    // Requests written to the actor before set-up are lost here, except for the target and the
    // command word, which are left as they are.
    a.set_turn_rate(0);
    a.set_extension_request(0);
    a.set_word_100(0);
    a.set_word_96(0);

    const rotator_block b = block_of(ctx, o);
    // Zero stands for no mesh. Update, the visibility routine and release all test for it, so it
    // has to be in place even if the creation below fails.
    b.set_mesh(0);
    b.set_turn_angle(0);
    b.set_extension(0);
    b.set_spin_angle(0);
    b.set_colour_mode(0);
    // Marks the voice as not held. The motor routine asks this word whether the sound is playing,
    // and release hands it to the sound stop, so it must not keep an old value.
    b.set_motor_voice(-1);
    b.set_motor_pitch(pitch_low);
    b.set_hum_voice(-1);
    b.set_last_hit_sound(0);
    b.set_kept_value(0);

    const u32 made = call<mesh_instance_from_asset>(ctx, l.image.address(l.mesh_asset), part_world);
    if (made == 0) {
        // Nothing rides on part 1; the random draw is still made.
        log_printf("rotating machine: no mesh instance for part 1\n");
        // The other branch draws exactly once too, so the game's shared random sequence moves on
        // by the same amount whether or not the mesh could be made.
        game_random_next(ctx);
    } else {
        const mesh_instance m(ctx, made);
        m.set_fade(mesh_scale);
        // The offset is a point stored in the model data itself; it becomes the translation of the
        // mesh's local matrix relative to part 1.
        const short_vector offset(ctx, s.model_header() + mesh_offset_point);
        const gte_matrix own(ctx, m.local_matrix());
        own.set_t(0, offset.x()), own.set_t(1, offset.y()), own.set_t(2, offset.z());
        game_random_next(ctx);
        // The start phase comes from the upper half of the new seed, so machines set up one after
        // another need not run through their colours in step.
        m.set_colour_offset((s16)((game_random_seed(ctx) >> 16) & phase_mask));
        b.set_mesh(made);
        call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    }
    // All three tables are built whichever mode is in use, because update may install any of them
    // as soon as the mode changes. The ramps are shared: the rotating gun builds and uses two of
    // them as well.
    call<colour_ramp_build>(ctx, rotator_ramp_mode_2(ctx));
    call<colour_ramp_build>(ctx, rotator_ramp_mode_1(ctx));
    call<colour_ramp_build>(ctx, rotator_ramp_mode_0(ctx));
    // Goes through the image's address of its value setter and not straight to rotator_value_set.
    // With argument 0 it leaves the kept value as the block clearing above did.
    call_address(ctx, l.image.address(l.at(value_set_at)), 0u);
}

// Stops both voices and frees the mesh with its chain. The mesh word is cleared afterwards, so a
// second release or a late update skips the freed instance.
void rotator_release(guest_context& ctx, const rotator_layout&) {
    charge(ctx, 20);
    const rotator_block b = block_of(ctx, rotating_machine_object(ctx));
    held_sound_stop(ctx, b.motor_voice());
    held_sound_stop(ctx, b.hum_voice());
    if (b.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.mesh());
        b.set_mesh(0);
    }
}

// The per-frame step. The three motions write local matrices of different parts and read separate
// block words, so none depends on the result of another. The skeleton's world matrices are not
// computed here.
void rotator_update(guest_context& ctx, const rotator_layout&) {
    charge(ctx, 60);
    const game_object o = rotating_machine_object(ctx);
    const rotator_block b = block_of(ctx, o);
    const rotator_actor a = actor_of(ctx, o);
    const skeleton_record s = skeleton_of(ctx, o);
    const s16 mode = b.colour_mode();
    // A mode outside the range, including a negative one, leaves the mesh with the colour table it
    // already has.
    if (b.mesh() != 0 && mode >= 0 && (u32)mode < colour_mode_count)
        mesh_instance(ctx, b.mesh()).set_colour_table(mode_table(ctx, mode));
    turn_step(ctx, o, b, a, s);
    extension_step_run(ctx, o, b, a, s);
    spin_step(ctx, o, b, s);
}

// ---- Visibility, sounds, handlers and operations ----------------------------------

void rotator_cell_and_motor(guest_context& ctx, const rotator_layout&) {
    charge(ctx, 50);
    const game_object o = rotating_machine_object(ctx);
    const rotator_block b = block_of(ctx, o);
    const u32 cell = call<map_cell_lookup>(ctx, o.position_x(), o.position_z());
    // Stored even when the lookup finds nothing, so the object does not hold on to a cell it has
    // left.
    o.set_map_cell(cell);
    // A position without a cell counts as visible: only a cell that exists and lacks the visible
    // bit hides the machine.
    const bool hidden = cell != 0 && (grid_cell(ctx, cell).flags() & cell_visible) == 0;
    const skeleton_record s = skeleton_of(ctx, o);
    // The same answer goes to the skeleton, the object and the mesh, since the mesh is an instance
    // of its own. The bits are set or cleared on each call, so a change made to them elsewhere
    // lasts only until the next one.
    if (hidden) {
        s.set_flags(s.flags() | skeleton_hidden);
        o.set_flags_d(o.flags_d() | flags_d_hidden);
    } else {
        s.set_flags(s.flags() & ~skeleton_hidden);
        o.set_flags_d(o.flags_d() & ~flags_d_hidden);
    }
    if (b.mesh() != 0) {
        const mesh_instance m(ctx, b.mesh());
        m.set_flags(hidden ? m.flags() | mesh_hidden : m.flags() & ~mesh_hidden);
    }

    // The call that starts the sound leaves at once, so the pitch is first changed on a later
    // call, when there is a playing voice to change. A motor sound that has ended is started again
    // by the same path.
    if (!b.motor_voice().playing()) {
        held_sound_start(ctx, b.motor_voice(), motor_sound, o.position_address(0));
        return;
    }
    // The pitch climbs while the drive state reads as rising and sinks otherwise, each with its
    // own step, and is clamped at both ends. The arithmetic is unsigned, so pitch_low has to be at
    // least pitch_fall: a subtraction that went below zero would wrap to a huge value and pass the
    // lower clamp.
    u32 pitch = b.motor_pitch();
    if (call<drive_state_query>(ctx, motor_sound) == motor_rising) {
        pitch += pitch_rise;
        if (pitch > pitch_high) pitch = pitch_high;
    } else {
        pitch -= pitch_fall;
        if (pitch < pitch_low) pitch = pitch_low;
    }
    b.set_motor_pitch(pitch);
    call<sound_pitch_set>(ctx, (u32)b.motor_voice(), 1u, (s32)pitch);
}

// Starts the hum on the voice word in the block, which is where rotator_release finds it to stop
// it.
void rotator_hum_start(guest_context& ctx, const rotator_layout&) {
    charge(ctx, 12);
    const game_object o = rotating_machine_object(ctx);
    const rotator_block b = block_of(ctx, o);
    held_sound_start(ctx, b.hum_voice(), hum_sound, o.position_address(0));
}

// Keeps only the low halfword, read as signed: 0x10001 selects mode 1, while 0xffff becomes -1,
// which makes update keep the current table. The change shows at the next update.
void rotator_colour_mode_set(guest_context& ctx, const rotator_layout&, u32 mode) {
    charge(ctx, 4);
    block_of(ctx, rotating_machine_object(ctx)).set_colour_mode((s16)mode);
}

// Stores a word on behalf of the caller. Set-up resets it to 0, rotator_value_get returns it, and
// no other routine here reads it.
void rotator_value_set(guest_context& ctx, const rotator_layout&, u32 value) {
    charge(ctx, 4);
    block_of(ctx, rotating_machine_object(ctx)).set_kept_value(value);
}

u32 rotator_value_get(guest_context& ctx, const rotator_layout&) {
    charge(ctx, 4);
    return block_of(ctx, rotating_machine_object(ctx)).kept_value();
}

// Returns the guest address of the list entry closest to the machine, or 0 for an empty list. A
// negative spare halfword marks the end of the list and is not itself a candidate.
u32 rotator_nearest_point(guest_context& ctx, const rotator_layout&, u32 points) {
    charge(ctx, 12);
    const game_object o = rotating_machine_object(ctx);
    const u16 x = (u16)o.position_x(), y = (u16)o.position_y(), z = (u16)o.position_z();
    s32 best = 0x7fffffff;
    u32 nearest = 0;
    for (u32 i = 0;; ++i) {
        const short_vector p(ctx, points + short_vector::record_size * i);
        // Tested before the limit, so a list of exactly point_list_limit points with its end mark
        // after them is accepted without a log line.
        if ((s16)p.spare() < 0) break;
        if (i == point_list_limit) {
            log_printf("rotating machine: point list %08x has no end within %u entries; cut there\n", points,
                       point_list_limit);
            break;
        }
        charge(ctx, 14);
        // Differences are taken modulo 65536 and read as signed, so only the low halves of the
        // machine's position count. From 32760 to -32760 the distance is 16 units across the wrap,
        // not 65520.
        const s32 dx = (s16)(x - (u16)p.x()), dy = (s16)(y - (u16)p.y()), dz = (s16)(z - (u16)p.z());
        const s32 d = dx * dx + dy * dy + dz * dz;
        // The strict comparison keeps the earlier entry when two are equally far away.
        if (d < best) {
            best = d;
            nearest = p.at;
        }
    }
    return nearest;
}

void rotator_event(guest_context& ctx, const rotator_layout& l, const object_event& e) {
    charge(ctx, 20);
    if (e.type() == event_type::hit && (e.hit_flags() & hit_ignored) == 0) {
        const u32 kind = (u8)e.value_high();
        // One unsigned comparison checks both ends: a kind below first_hit_kind wraps to a very
        // large number and fails as well.
        if (kind - first_hit_kind < hit_kind_count) {
            // The table holds one guest code address per hit kind, so the case is recognised by
            // comparing addresses and not by the kind number.
            const u32 word = guest_read32(ctx, l.image.address(l.hit_kinds + 4 * (kind - first_hit_kind)));
            // One past the last case means that nothing matched, which leads to the default
            // branch. A zero offset in the layout is an unknown case and is skipped, as it would
            // otherwise match the image's base address.
            u32 known = hit_case_count;
            for (u32 c = 0; c < hit_case_count; ++c)
                if (l.hit_cases[c] != 0 && word == l.image.address(l.hit_cases[c])) known = c;
            const game_object o = rotating_machine_object(ctx);
            const rotator_block b = block_of(ctx, o);
            switch (known) {
                case (u32)hit_case::sound_a: {
                    const u32 now = game_progress(ctx).session_frames();
                    // With a gap of 10 frames, a sound at frame 100 blocks those up to frame 110
                    // and the next can play at 111. The time is stored only when a sound plays, so
                    // steady hits cannot hold it off for good.
                    if (now > b.last_hit_sound() + hit_sound_gap) {
                        call<sound_play>(ctx, hit_sound_a, 0u, o.position_address(0), 0u, 0);
                        b.set_last_hit_sound(now);
                    }
                    break;
                }
                case (u32)hit_case::sound_b:
                    // The lowest bit of the seed's upper half chooses between two neighbouring
                    // sound numbers, hit_sound_b and the one after it.
                    game_random_next(ctx);
                    call<sound_play>(ctx, hit_sound_b + ((game_random_seed(ctx) >> 16) & 1), 0u,
                                     o.position_address(0), 0u, 0);
                    break;
                case (u32)hit_case::silent:
                    break;
                default:
                    // A case this layout does not know: the image's code goes on
                    // from there and ends the handler itself.
                    ctx.a0() = e.at;
                    ctx.pc = word;
                    call_guest_at_pc(ctx);
                    return;
            }
        }
    }
    // Reached by events that are not hits, by ignored or unlisted hits, and by the recognised
    // cases after their sound, so playing a sound does not replace the normal handling.
    call<object_event_default>(ctx, e);
}

u32 rotator_message(guest_context& ctx, const rotator_layout&, const entity_record& entity, u32 object,
                    s32 message) {
    charge(ctx, 16);
    // Tests a command bit and clears it, so a signal is reported once: the first query after it is
    // raised answers 1, and later ones answer 0 until it is raised again. Without an object there
    // is no actor record to read and the answer is 0.
    const auto signal_take = [&](u32 bit) -> u32 {
        if (object == 0) return 0;
        const rotator_actor a(ctx, game_object(ctx, object).actor());
        if ((a.command() & bit) == 0) return 0;
        a.set_command(a.command() & ~bit);
        return 1;
    };
    switch (message) {
        case msg_signal_0:
            return signal_take(rotator_command::signal_0);
        case msg_signal_1:
            return signal_take(rotator_command::signal_1);
        case msg_unspawn:
            entity.set_flags(entity.flags() & ~entity_spawned);
            object_manager_flags.set(ctx, object_manager_flags(ctx) | zones_changed);
            return 1;
        case msg_unspawn_absent:
            // Acts only while the entity has no live object, but answers 1 either way, so the
            // result does not tell the caller whether anything was changed.
            if (object == 0) {
                entity.set_flags_b(entity.flags_b() & ~entity_cleared);
                entity.set_flags(entity.flags() & ~entity_spawned);
                object_manager_flags.set(ctx, object_manager_flags(ctx) | zones_changed);
            }
            return 1;
        default:
            return 0;
    }
}

// ---- The ring mesh builder --------------------------------------------------------

namespace {
// Guest scratch space for the one centre point that ring_mesh_build hands to the ring point
// routine.
struct centre_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, centre, 16);
    using guest_record::guest_record;
};
}  // namespace

// Fills the point block first, with the apex followed by three rings, and then the face block,
// with the fan builder's faces followed by three of its own. Everything is written in place inside
// the image, so a second call produces the same mesh again.
void ring_mesh_build(guest_context& ctx, const ring_mesh_layout& l) {
    using namespace ring_mesh;
    charge(ctx, 80);
    const u32 points = l.image.address(l.points), faces = l.image.address(l.faces());
    const short_vector apex(ctx, points);
    apex.set_x(0), apex.set_y(0), apex.set_z(0), apex.set_spare(1);
    guest_frame_of<centre_frame> frame(ctx);
    const short_vector c = frame->centre();
    c.set_x(0), c.set_y(0), c.set_z(rim_centre), c.set_spare(0);
    call<ring_points_make>(ctx, points + short_vector::record_size * rim_first, (s16)rim_points, rim_radius, c.at,
                           ring_plane_xy, 0u);
    // The same scratch vector is moved along z for both inner rings. They share centre and radius
    // and differ only in the turn given to the second.
    c.set_z(inner_centre);
    call<ring_points_make>(ctx, points + short_vector::record_size * inner_a_first, (s16)inner_points, inner_radius,
                           c.at, ring_plane_xy, 0u);
    call<ring_points_make>(ctx, points + short_vector::record_size * inner_b_first, (s16)inner_points, inner_radius,
                           c.at, ring_plane_xy, inner_turn);
    call<mesh_faces_build_centred>(ctx, faces, 1u, 0u, 1u, built_faces, 1u);
    const u32 word_a = default_texture_word_a(ctx), word_b = default_texture_word_b(ctx);
    // Each pair joins one point to the point three places further on, and the apex (point 0)
    // closes the triangle.
    const u16 order[own_faces][2] = {{10, 13}, {9, 12}, {8, 11}};
    for (u32 i = 0; i < own_faces; ++i) {
        // These records follow the fan builder's: with seven of those at 32 bytes each, the first
        // one here starts 224 bytes into the block.
        const ring_face f(ctx, faces + ring_face::record_size * (built_faces + i));
        f.set_kind(triangle);
        f.set_point(0, 0);
        f.set_point(1, (s16)order[i][0]);
        f.set_point(2, (s16)order[i][1]);
        f.set_spare(0);
        f.set_colour_word(no_colour);
        f.set_texture_word_a(word_a);
        f.set_texture_word_b(word_b);
    }
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_ROTATOR_ROW_BODIES(ov, first, asset, kinds)                                                          \
    GUEST_OVERLAY_FUNCTION(ov, first, rotator_update_##ov, () -> void) { rotator_update(ctx, rotator_in_##ov); }  \
    GUEST_OVERLAY_FUNCTION(ov, first + setup_at, rotator_setup_##ov, () -> void) {                               \
        rotator_setup(ctx, rotator_in_##ov);                                                                     \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, rotator_release_##ov, () -> void) {                           \
        rotator_release(ctx, rotator_in_##ov);                                                                   \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + cell_and_motor_at, rotator_cell_and_motor_##ov, () -> void) {             \
        rotator_cell_and_motor(ctx, rotator_in_##ov);                                                            \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, rotator_message_##ov,                                         \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {               \
        (void)argument;                                                                                          \
        return rotator_message(ctx, rotator_in_##ov, entity, object, message);                                   \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + colour_mode_set_at, rotator_colour_mode_set_##ov, (u32 mode) -> void) {   \
        rotator_colour_mode_set(ctx, rotator_in_##ov, mode);                                                     \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + value_set_at, rotator_value_set_##ov, (u32 value) -> void) {              \
        rotator_value_set(ctx, rotator_in_##ov, value);                                                          \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + value_get_at, rotator_value_get_##ov, () -> u32) {                        \
        return rotator_value_get(ctx, rotator_in_##ov);                                                          \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + nearest_point_at, rotator_nearest_point_##ov, (u32 points) -> u32) {      \
        return rotator_nearest_point(ctx, rotator_in_##ov, points);                                              \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, first + hum_start_at, rotator_hum_start_##ov, () -> void) {                       \
        rotator_hum_start(ctx, rotator_in_##ov);                                                                 \
    }
// Makes one set of wrappers per image, each placed at the image's first routine plus a fixed
// distance and passing on that image's layout. A change to those distances therefore affects every
// image. rotator_event gets no wrapper here.
QEL_ROTATOR_IMAGES(QEL_ROTATOR_ROW_BODIES)
#undef QEL_ROTATOR_ROW_BODIES

#define QEL_RING_MESH_ROW_BODY(ov, name, routine, block) \
    GUEST_OVERLAY_FUNCTION(ov, routine, name, () -> void) { ring_mesh_build(ctx, name##_layout); }
QEL_RING_MESH_COPIES(QEL_RING_MESH_ROW_BODY)
#undef QEL_RING_MESH_ROW_BODY
