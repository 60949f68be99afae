// The blast object's create, per-frame update, cleanup and colour cycle, its
// detonation and effect step, and the ring geometry of its effect sets.
#include "game/declarations/overlays/blast_object/blast_object_decl.h"

#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/overlays/blast_object/blast_object_private.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "runtime/core/log.h"

using namespace blast_object;

namespace {

constexpr u32 hidden = mesh_instance_bits::hidden;

blast_object_private private_of(guest_context& ctx, u32 object) {
    return blast_object_private(ctx, game_object(ctx, object).private_block());
}

// The squared distance on the ground plane from an s32 point to the player's
// short position, as the 32-bit sum the game compares (wrapping, unsigned).
u32 ground_distance_squared(guest_context& ctx, s32 x, s32 z) {
    const game_object player(ctx, player_object(ctx));
    // Height is ignored, so a player far above or below counts as near. The subtraction is signed
    // and its result is squared as unsigned, which loses nothing: -3 still squares to 9.
    const u32 dx = (u32)(x - player.centre(0)), dz = (u32)(z - player.centre(2));
    return dx * dx + dz * dz;
}

s32 play(guest_context& ctx, u32 sound, u32 position, u32 owner, s32 fifth) {
    return call<sound_play>(ctx, sound, 0u, position, owner, fifth);
}

// Frees a slot as its last frame does: the owner stops stepping it, the cloud
// ends and the rings hide.
void slot_release(guest_context& ctx, const blast_slot& slot) {
    // Slot and object point at each other and both links are cut. Were the object's left standing,
    // it would go on stepping a set that another object may have taken.
    if (slot.owner() != 0) private_of(ctx, slot.owner()).set_slot(0);
    slot.set_owner(0);
    if (slot.cloud() != 0) {
        const particle_group g(ctx, slot.cloud());
        // The cloud is ended and hidden, not deleted, because blast_hit wakes the same group when
        // the slot comes round again.
        g.set_flags(g.flags() | cloud_done | cloud_hidden);
    }
    for (u32 ring : {slot.ring_a(), slot.ring_b()}) {
        if (ring == 0) continue;
        const mesh_instance m(ctx, ring);
        m.set_flags(m.flags() | hidden);
    }
}

// A ring mesh of a slot made to follow `matrix`, unturned and at colour band 0.
void ring_restart(guest_context& ctx, u32 ring, u32 matrix) {
    if (ring == 0) return;
    const mesh_instance m(ctx, ring);
    m.set_placement(matrix);
    const gte_matrix local(ctx, m.local_matrix());
    // With all nine elements at 0 the ring has no size. It stays collapsed until spread writes a
    // rotation or a scale into this matrix.
    for (u32 i = 0; i < 9; ++i) local.set_m(i, 0);
    m.set_colour_offset(0);
}

// A ring mesh of a slot shown at the cloud's height.
void ring_show(guest_context& ctx, u32 ring, s32 y) {
    const mesh_instance m(ctx, ring);
    // There is no test for a missing ring here; blast_effect_step has already turned away sets
    // that lack one.
    m.set_flags(m.flags() & ~hidden);
    gte_matrix(ctx, m.local_matrix()).set_t(1, y);
}

void hurt_player(guest_context& ctx, const mesh_instance& ring_a) {
    const gte_matrix at(ctx, ring_a.placement());
    // Measured from ring a's placement, which blast_hit points at the blasting object. A player
    // exactly at the limit is still hurt.
    if (ground_distance_squared(ctx, at.t(0), at.t(2)) > damage_range) return;
    const game_object player(ctx, player_object(ctx));
    const damage_message d = hit_damage_message(ctx);
    d.set_flags(hit_message_flags);
    for (u32 i = 0; i < 3; ++i) d.set_origin(i, (s16)at.t(i));
    // One 32-bit read carries both x and y, which lie next to each other as shorts; z follows on
    // its own.
    d.set_impact_xy(guest_read32(ctx, player.centre_address(0)));
    d.set_impact_z((u16)player.centre(2));
    d.set_info(hit_info);
    d.set_damage(hit_damage);
    d.set_damage_class(0);
    d.set_knock_back(hit_knock_back);
    d.set_knock_back_strength(hit_knock_strength);
    call<object_post_hit>(ctx, current_object(ctx), player, d);
}

// The single frame in which the blast goes off. The rings appear at the height the cloud has
// climbed to, and the player is hurt here and nowhere else in the effect, so one blast hits at
// most once.
void flash(guest_context& ctx, const blast_object_layout& l, const blast_slot& slot, const particle_group& cloud) {
    cloud.set_flags(cloud.flags() | cloud_done);
    const s32 y = gte_matrix(ctx, cloud.local_matrix()).t(1);
    ring_show(ctx, slot.ring_a(), y);
    ring_show(ctx, slot.ring_b(), y);
    call<screen_fade_start>(ctx, l.image.address(l.flash_fade));
    call<camera_shake_start>(ctx, shake_on, shake_amplitude, shake_frames);
    call<rumble_start>(ctx, rumble_number, 0u);
    play(ctx, flash_sound, game_object(ctx, current_object(ctx)).position_address(0), 0, 0);
    hurt_player(ctx, mesh_instance(ctx, slot.ring_a()));
}

void spread(guest_context& ctx, const blast_slot& slot, s32 f) {
    const mesh_instance a(ctx, slot.ring_a()), b(ctx, slot.ring_b());
    // Runs up to 4096, reached when fade_frames have passed since the flash. Multiplying before
    // dividing keeps the fraction that integer division would otherwise drop.
    const s32 fade = (f - flash_frame) * 4096 / fade_frames;
    a.set_fade((s16)fade);
    // The colour offset follows the fade: 2048 gives 24 and 4096 gives 48.
    a.set_colour_offset((s16)((fade * 3) >> 8));
    const gte_matrix a_local(ctx, a.local_matrix());
    // The rotation is written first because the scale is multiplied onto whatever a_local holds.
    // The mask makes the angle wrap as the frame number grows.
    call<rotation_about_y>(ctx, ((u32)f << spin_per_frame_shift) & spin_mask, a_local);
    // Each step covers a quarter of what is left, so growth is fast at first and then slows: from
    // 0 the scale goes to about 1/4, 7/16 and 37/64 of full.
    const s32 s = slot.scale() + ((scale_full - slot.scale()) >> 2);
    slot.set_scale(s);
    // The shared scale matrix keeps this scale afterwards.
    const gte_matrix scale = identity_matrix_a(ctx);
    for (u32 i : {0u, 4u, 8u}) scale.set_m(i, (s16)s);
    call<matrix_premultiply>(ctx, scale, a_local);
    b.set_colour_offset(a.colour_offset());
    const gte_matrix b_local(ctx, b.local_matrix());
    // Ring b is scaled but not turned: only the diagonal is written, and the other elements keep
    // the zeros from ring_restart.
    for (u32 i : {0u, 4u, 8u}) b_local.set_m(i, (s16)s);
    b.set_fade(a.fade());
}

// The centre vector the ring builder passes to every ring.
struct rings_frame : guest_record {
    // 16 leading bytes and the 8-byte vector at +16. It lives in a guest frame because the ring
    // builders take its guest address.
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, centre, 16);
    using guest_record::guest_record;
};

void vertex_marks_set(guest_context& ctx, u32 vertices, u32 count) {
    // Counts down from the last vertex; a count of 0 writes nothing.
    for (u32 k = count; k-- > 0;) table_entry<mesh_vertex>(ctx, vertices, k).set_colour_index(1);
}

// A ring mesh of an effect set, attached hidden; 0 when it could not be made.
u32 ring_mesh_make(guest_context& ctx, u32 asset, u32 matrix, u8 draw_mode) {
    const u32 made = call<mesh_instance_from_asset>(ctx, asset, matrix);
    if (made == 0) {
        log_printf("blast object: no ring mesh from asset %08x; the effect set goes without it\n", asset);
        return 0;
    }
    const mesh_instance m(ctx, made);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    m.set_depth_bias(depth_bias);
    // Mode 0 means that the mesh keeps the draw mode it was made with.
    if (draw_mode != 0) m.set_draw_mode(draw_mode);
    // Made hidden, since the geometry exists long before a flash shows it.
    m.set_flags(m.flags() | hidden);
    return made;
}

}  // namespace

void blast_object_create(guest_context& ctx, const blast_object_layout& l) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const blast_object_private p(ctx, o.private_block());
    const u32 model = call<mesh_instance_from_asset>(ctx, l.image.address(l.model_asset), o.placement().at);
    p.set_model(model);
    // The model is optional. With 0 stored, the update skips its band and fade writes while the
    // ranges, countdown and blast work as usual.
    if (model != 0) {
        const mesh_instance m(ctx, model);
        call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
        m.set_colour_offset(band_idle);
        m.set_fade(faded_out);
        m.set_depth_bias(depth_bias);
    } else {
        log_printf("blast object: no model for object %08x; it blasts unseen\n", o.at);
    }
    p.set_stepped_on(0);
    p.set_warning_sound(-1);
    p.set_beep_delay(0);
}

void blast_object_update(guest_context& ctx, const blast_object_layout& l) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const blast_object_private p(ctx, o.private_block());
    const mesh_instance model(ctx, p.model());
    // The view above is built even when there is no model. The two helpers below test this flag,
    // so code that touches the model should go through them.
    const bool seen = p.model() != 0;
    auto set_band = [&](s16 band) { if (seen) model.set_colour_offset(band); };
    auto set_fade = [&](s16 fade) { if (seen) model.set_fade(fade); };
    const u32 d2 = ground_distance_squared(ctx, o.position_x(), o.position_z());

    if (d2 < stepped_on_range) {
        // The first frame within range only records the step; the warning sound is started on the
        // frames after it, for as long as the player stays.
        if (p.stepped_on() != 0) {
            held_sound_start(ctx, p.warning_sound(), warning_sound);
        } else {
            p.set_stepped_on(1);
            set_band(band_stepped_on);
            p.set_countdown(spent);
            set_fade(0);
        }
    } else if (p.stepped_on() != 0) {
        // Stepping off is what sets off the blast, not stepping on. The mark is cleared first, so
        // the next frame does not count as another step off.
        p.set_stepped_on(0);
        blast_hit(ctx, l);
        set_band(band_armed);
    }

    if (d2 < arming_range) {
        // The first frame in arming range loads the countdown and does nothing more; counting
        // starts on the next one.
        if (p.armed() == 0) {
            set_band(band_armed);
            p.set_countdown(arm_frames);
            p.set_beep_delay(0);
            p.set_armed(1);
        } else {
            const s32 t = p.countdown();
            // The countdown has two parts. Above 0 the object is arming and its model fades in;
            // from 0 downwards it counts to the blast with rising or falling pitch, until it drops
            // below count_floor.
            if (t > 0) {
                p.set_countdown(t - 1);
                if (t == 1) {
                    // The last arming frame, where t goes from 1 to 0: the level script entry runs
                    // once and the model is left with no fade.
                    call<level_script_entry>(ctx, 0u);
                    set_fade(0);
                } else {
                    // The fade falls with the time left: with half of arm_frames remaining it is
                    // 2048.
                    set_fade((s16)((t - 1) * 4096 / arm_frames));
                    if (p.beep_delay() <= 0) {
                        play(ctx, arming_beep, 0, 0, 0);
                        // The gap is about an eighth of the frames left, so the beeps draw closer
                        // together. Leaving the bias aside, 80 frames left give a gap of 10 and 40
                        // give 5.
                        p.set_beep_delay((p.countdown() + beep_bias) >> 3);
                    } else {
                        p.set_beep_delay(p.beep_delay() - 1);
                    }
                }
            } else if (t >= count_floor) {
                p.set_countdown(t - 1);
                // The value after this step is negated, so the offset grows by one pitch_per_frame
                // each frame: t = 0 gives pitch_base plus one step, t = -9 gives pitch_base plus
                // ten.
                const s32 pitch = pitch_base + pitch_per_frame * -(t - 1);
                if (p.beep_delay() <= 0) {
                    play(ctx, count_beep, 0, 0, pitch);
                    p.set_beep_delay((p.countdown() + beep_bias) >> 3);
                } else {
                    p.set_beep_delay(p.beep_delay() - 1);
                }
                // Comes once for each arming: on the next update the countdown is already below
                // the floor and neither counting branch is taken.
                if (p.countdown() < count_floor) blast_hit(ctx, l);
            }
        }
    } else {
        if (p.armed() != 0) set_band(band_idle);
        set_fade(faded_out);
        // Leaving the range forgets the countdown. Coming back arms the object again from
        // arm_frames, even after a blast.
        p.set_armed(0);
    }

    // The slot is read again here, last of all, so a blast started above gets its first step in
    // the same frame. An effect under way goes on wherever the player is.
    if (p.slot() != 0) blast_effect_step(ctx, l, blast_slot(ctx, p.slot()));
}

void blast_object_release(guest_context& ctx, const blast_object_layout&) {
    charge(ctx, 20);
    const u32 object = current_object(ctx);
    const blast_object_private p = private_of(ctx, object);
    if (p.model() != 0) call<mesh_instance_release_chain>(ctx, p.model());
    // A running blast must not go on writing into this object once it is gone.
    if (p.slot() != 0) {
        const blast_slot slot(ctx, p.slot());
        // The slot is freed only while it still names this object, so a set that now belongs to
        // another is left running.
        if (slot.owner() == object) slot_release(ctx, slot);
        p.set_slot(0);
    }
}

void blast_object_colour_cycle(guest_context& ctx, const mesh_instance& model) {
    charge(ctx, 10);
    const u16 v = (u16)model.colour_offset();
    // Only the bits under cycle_mask count up and wrap; the bits above them, which choose the
    // band, stay. If the mask were 7, 0x16 would go to 0x17 and then back to 0x10.
    model.set_colour_offset((s16)((v & ~cycle_mask) | ((v + 1) & cycle_mask)));
}

// Starts a blast for the current object by taking the next effect set in turn. The work is only
// begun here; blast_effect_step plays it out frame by frame from the object's update.
void blast_hit(guest_context& ctx, const blast_object_layout& l) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const blast_object_private p(ctx, o.private_block());
    // An object has one blast at a time; a second request while one is running changes nothing.
    if (p.slot() != 0) return;
    const image_variable<s32> counter{l.image, l.slot_counter};
    s32 n = counter(ctx) + 1;
    // A negative counter means that the shared sets are not built yet, so the first blast builds
    // them. From -1 the next number is 0, the first slot.
    if (counter(ctx) < 0) {
        blast_rings_build(ctx, l);
        n = counter(ctx) + 1;
        if (n < 0) {
            log_printf("blast object: slot counter %d below -1; slot 0 taken\n", counter(ctx));
            n = 0;
        }
    }
    // The counter keeps the slot last handed out and goes from the last one back to 0, so the set
    // taken is the one handed out longest ago, whether or not it has finished.
    if (n > (s32)slot_count - 1) n = 0;
    counter.set(ctx, n);
    const blast_slot slot = l.slot(ctx, (u32)n);

    // An earlier blast that still holds this set is cut short: its object loses the link before
    // the new owner is written, or both would step the same frame count.
    if (slot.owner() != 0) private_of(ctx, slot.owner()).set_slot(0);
    // The step adds one before it looks at the frame, so the first step sees frame 0.
    slot.set_frame(-1);
    slot.set_owner(o.at);

    const u32 matrix = o.placement().at;
    if (slot.cloud() != 0) {
        const particle_group g(ctx, slot.cloud());
        // Undoes what slot_release or the build left set, and the height goes back to 0 because
        // the last blast raised it.
        g.set_flags(g.flags() & ~(cloud_hidden | cloud_done));
        g.set_placement(matrix);
        gte_matrix(ctx, g.local_matrix()).set_t(1, 0);
    }
    ring_restart(ctx, slot.ring_a(), matrix);
    ring_restart(ctx, slot.ring_b(), matrix);
    // spread grows the rings from the stored scale, so without this a reused set would open at the
    // size its last blast reached.
    slot.set_scale(0);
    p.set_slot(slot.at);
    play(ctx, hit_sound, o.position_address(0), 0, 0);
}

// Plays one frame of a blast by its number: the cloud rises up to rise_last, flash comes at
// flash_frame, the rings spread up to fade_last, and the slot is given back at release_frame.
void blast_effect_step(guest_context& ctx, const blast_object_layout& l, const blast_slot& slot) {
    charge(ctx, 60);
    const s32 f = slot.frame() + 1;
    slot.set_frame(f);
    // Tested before the check for missing parts, so an incomplete set also gives its slot back on
    // time.
    if (f >= release_frame) {
        slot_release(ctx, slot);
        return;
    }
    // Frame 0 and the frame just before the release move nothing.
    if (f <= 0 || f == release_frame - 1) return;
    if (slot.cloud() == 0 || slot.ring_a() == 0 || slot.ring_b() == 0) {
        // An effect set whose parts could not be made: nothing to move.
        if (f == 1) log_printf("blast object: effect set %08x incomplete; its blast is not shown\n", slot.at);
        return;
    }
    const particle_group cloud(ctx, slot.cloud());
    if (f <= rise_last) {
        const gte_matrix m(ctx, cloud.local_matrix());
        const s32 y = m.t(1);
        // The height closes a quarter of its distance to -rise_height on each frame. With
        // rise_height at 400 it goes 0, -100, -175.
        m.set_t(1, y - ((y + rise_height) >> 2));
    } else if (f == flash_frame) {
        flash(ctx, l, slot, cloud);
    } else if (f <= fade_last) {
        spread(ctx, slot, f);
    }
}

// Lays out ring a's mesh: three circles of equal radius at the middle, at plus and at minus
// ring_a_height, then a wider circle after the fan's apex. Bands join the middle to the other two,
// and a fan and a last band join apex, middle and wide circle. The centre must come in with y at
// 0.
void blast_sphere_rings_build(guest_context& ctx, const short_vector& c, u32 vertices, u32 primitives) {
    const s16 na = ring_a_points;
    const u32 ua = (u32)na;
    auto vertex_a = [&](u32 k) { return vertices + vertex_size * k; };
    auto prim_a = [&](u32 k) { return primitives + primitive_size * k; };

    call<ring_points_make>(ctx, vertex_a(0), na, ring_a_radius, c.at, ring_plane_xz, 0u);
    // Only the middle circle gets colour index 1.
    vertex_marks_set(ctx, vertex_a(0), ua);
    c.set_y(ring_a_height);
    // Bands are described by vertex indices, so they can be built before the points of their
    // second circle are written.
    call<ring_band_build>(ctx, prim_a(0), 1u, 0u, ua, ua, 1u);
    call<ring_points_make>(ctx, vertex_a(ua), na, ring_a_radius, c.at, ring_plane_xz, 0u);
    c.set_y(-ring_a_height);
    call<ring_band_build>(ctx, prim_a(ua), 1u, 0u, 2 * ua, ua, 1u);
    call<ring_points_make>(ctx, vertex_a(2 * ua), na, ring_a_radius, c.at, ring_plane_xz, 0u);
    // Back to the middle height for the wide circle, and for the caller, which uses the same
    // vector as the centre of ring b.
    c.set_y(0);
    call<ring_fan_build>(ctx, prim_a(2 * ua), 1u, fan_apex, 0u, ua, 1u);
    call<ring_band_build>(ctx, prim_a(3 * ua), 1u, 0u, fan_apex + 1, ua, 1u);
    call<ring_points_make>(ctx, vertex_a(fan_apex + 1), na, ring_a_outer_radius, c.at, ring_plane_xz, 0u);
}

// Builds the geometry once and then the parts of every slot. The vertices and primitives lie in
// the image and are shared, so slots differ only in their clouds and mesh instances.
void blast_rings_build(guest_context& ctx, const blast_object_layout& l) {
    charge(ctx, 120);
    guest_frame_of<rings_frame> frame(ctx);
    const short_vector c = frame->centre();
    // The guest frame holds whatever was there before, so the centre is zeroed before any ring is
    // made around it.
    call<bytes_clear>(ctx, c.at, 0u, 8u);

    blast_sphere_rings_build(ctx, c, l.image.address(l.vertices_a), l.image.address(l.primitives_a));

    const u32 vb = l.image.address(l.vertices_b), pb = l.image.address(l.primitives_b);
    const s16 nb = ring_b_points;
    auto vertex_b = [&](u32 k) { return vb + vertex_size * k; };
    const u32 ub = (u32)nb;

    call<ring_points_make>(ctx, vertex_b(0), nb, ring_b0_radius, c.at, ring_plane_xy, 0u);
    vertex_marks_set(ctx, vertex_b(0), ub);
    call<ring_points_make>(ctx, vertex_b(ub), nb, ring_b1_radius, c.at, ring_plane_xy, 0u);
    // Both bands start at the first circle, one going to the b1 circle and one to the b2 circle.
    // The second uses indices whose points are written just after it.
    call<ring_band_build>(ctx, pb, 1u, 0u, ub, ub, 1u);
    call<ring_band_build>(ctx, pb + primitive_size * ub, 1u, 0u, 2 * ub, ub, 1u);
    call<ring_points_make>(ctx, vertex_b(2 * ub), nb, ring_b2_radius, c.at, ring_plane_xy, 0u);

    // Only a starting placement, from the object whose blast came first; blast_hit points the
    // parts at the real owner each time a slot is taken.
    const u32 matrix = game_object(ctx, current_object(ctx)).placement().at;
    for (u32 n = 0; n < slot_count; ++n) {
        charge(ctx, 30);
        const blast_slot slot = l.slot(ctx, n);
        const u32 group = call<particle_group_create>(ctx, particle_template(ctx, l.image.address(l.cloud_template)), 0u, 0u);
        slot.set_cloud(group);
        if (group != 0) {
            const particle_group g(ctx, group);
            // Leaves the cloud as slot_release would, so a new slot and a freed one look the same
            // to blast_hit.
            g.set_flags(g.flags() | cloud_done | cloud_hidden);
        } else {
            log_printf("blast object: no cloud for effect set %u\n", n);
        }
        // A part that could not be made is stored as 0. The slot is still handed out, but
        // blast_effect_step shows nothing for it.
        slot.set_ring_a(ring_mesh_make(ctx, l.image.address(l.ring_asset_a), matrix, 0));
        slot.set_ring_b(ring_mesh_make(ctx, l.image.address(l.ring_asset_b), matrix, ring_b_draw_mode));
    }
}

// ---- Rows ------------------------------------------------------------------------

#define QEL_BLAST_OBJECT_ROW_BODIES(ov, ...)                                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, blast_object_in_##ov.create, blast_object_create_##ov, () -> void) {                          \
        blast_object_create(ctx, blast_object_in_##ov);                                                                      \
    }                                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, blast_object_in_##ov.at(update_at), blast_object_update_##ov, () -> void) {                   \
        blast_object_update(ctx, blast_object_in_##ov);                                                                      \
    }                                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, blast_object_in_##ov.at(release_at), blast_object_release_##ov, () -> void) {                 \
        blast_object_release(ctx, blast_object_in_##ov);                                                                     \
    }                                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, blast_object_in_##ov.at(colour_cycle_at), blast_object_colour_cycle_##ov,                     \
                           (mesh_instance model) -> void) {                                                                  \
        blast_object_colour_cycle(ctx, model);                                                                               \
    }                                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, blast_object_in_##ov.at(hit_at), blast_hit_##ov, () -> void) {                                \
        blast_hit(ctx, blast_object_in_##ov);                                                                                \
    }                                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, blast_object_in_##ov.at(effect_step_at), blast_effect_step_##ov, (blast_slot slot) -> void) { \
        blast_effect_step(ctx, blast_object_in_##ov, slot);                                                                  \
    }                                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, blast_object_in_##ov.at(rings_build_at), blast_rings_build_##ov, () -> void) {                \
        blast_rings_build(ctx, blast_object_in_##ov);                                                                        \
    }
// Expands to seven entry points for each image in the list, each passing that image's layout to
// the shared body. The colour cycle takes no layout, as it works on the mesh alone.
QEL_BLAST_OBJECT_IMAGES(QEL_BLAST_OBJECT_ROW_BODIES)
#undef QEL_BLAST_OBJECT_ROW_BODIES

GUEST_OVERLAY_FUNCTION(ti, blast_object_release_ti_copy, blast_object_release_ti_b, () -> void) {
    // A second release entry in the same image, with the same body and layout as the first.
    blast_object_release(ctx, blast_object_in_ti);
}
