// The attitude-jet craft's set-up and release, its attitude step with the
// two looping engine sounds, the pitch steps, the floor point and the
// message handler, one body each over an image's layout.
#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_decl.h"

#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/log.h"

using namespace aligned_gte_actor;

namespace {

constexpr u32 flag_e_marked = 0x4000000;  // set by message 0

game_object craft(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
aligned_gte_actor_block block_of(guest_context& ctx, const game_object& o) {
    return aligned_gte_actor_block(ctx, o.private_block());
}

// The set-up's locals: the first beacon's anchor and the four corners handed to a jet.
struct setup_frame : guest_record {
    // The anchor takes 8 bytes from 16 and the corner words 32 bytes from 24, which makes 56 in
    // all.
    static constexpr u32 record_size = 16 + short_vector::record_size + 4 * 8;
    GUEST_SUBRECORD(short_vector, anchor, 16);
    GUEST_ARRAY(u32, corner_word, 24, 8);  // four 8-byte vertex entries
    using guest_record::guest_record;
};

// The attitude step's vectors: the craft's x and z axes, the reference
// direction, the normal N, M = N x G and C = N x X.
struct attitude_frame : guest_record {
    // Six vectors of 12 bytes follow one another from 16, so the last starts at 76 and ends at 88,
    // the record's size.
    static constexpr u32 record_size = 16 + 6 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, x_axis, 16);
    GUEST_SUBRECORD(long_vector, z_axis, 28);
    GUEST_SUBRECORD(long_vector, reference, 40);
    GUEST_SUBRECORD(long_vector, normal, 52);
    GUEST_SUBRECORD(long_vector, m, 64);
    GUEST_SUBRECORD(long_vector, c, 76);
    using guest_record::guest_record;
};

struct floor_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// (a . b) >> 12 on 32-bit sums, as the craft computes it, within -4096..4096.
s32 clamped_cosine(const long_vector& a, const long_vector& b) {
    // The sum is unsigned so that large products wrap instead of overflowing. With 4096 standing
    // for 1, two equal unit vectors along one axis give 4096 * 4096 >> 12 = 4096.
    u32 sum = 0;
    for (u32 i = 0; i < 3; ++i) sum += (u32)a.v(i) * (u32)b.v(i);
    const s32 c = (s32)sum >> 12;
    // Rounding can push the result slightly past one. The limits keep the index that the attitude
    // step forms by adding 4096 within 0..8192.
    return c < -4096 ? -4096 : c > 4096 ? 4096 : c;
}

// One pitch step: the new pitch for the engine sound while it plays, then
// the hum at no less than its floor.
void pitch_step(guest_context& ctx, s32 step) {
    // A handle of -1 means that the sound is not playing. The stored pitch moves only while the
    // engine sound plays; without it, a step just sends the unchanged pitch to the hum.
    const aligned_gte_actor_block b = block_of(ctx, craft(ctx));
    if (b.engine_sound() != -1) {
        s32 p = b.pitch() + step;
        // The limited value is what gets stored, so repeated steps stop at the floor or ceiling
        // and the first step back takes effect at once.
        if (p < pitch_floor) p = pitch_floor;
        if (p > pitch_ceiling) p = pitch_ceiling;
        b.set_pitch(p);
        call<sound_pitch_set>(ctx, (u32)b.engine_sound(), 1u, p);
    }
    if (b.hum_sound() != -1) {
        // The hum's higher limit applies to a local copy only. Storing it would raise the engine's
        // pitch too.
        const s32 p = b.pitch() < hum_pitch_floor ? hum_pitch_floor : b.pitch();
        call<sound_pitch_set>(ctx, (u32)b.hum_sound(), 1u, p);
    }
}

}  // namespace

// Prepares the collision primitives, then has the image's own routines build the beacons and jets
// from points in the model data, and last marks both sounds as not playing. The other routines
// rely on these block values, so this has to run first.
void aligned_gte_actor_setup(guest_context& ctx, const aligned_gte_actor_layout& l) {
    const game_object o = craft(ctx);
    const aligned_gte_actor_block b = block_of(ctx, o);
    const collision_body body(ctx, o.collision_body());
    for (u32 k = 0; k < collision_prims_marked; ++k) {
        collision_prim(ctx, body.prims() + collision_prim_size * k).set_flags(marked_prim_flags);
        // Each changed primitive marks the body's summary as stale. Setting the same bit again
        // changes nothing, so the result does not depend on how many primitives are marked.
        body.set_summary((u16)(body.summary() | summary_stale));
    }
    const u32 points = skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()).model_header();
    guest_frame_of<setup_frame> frame(ctx);
    const short_vector p(ctx, points + beacon_a_points[0]), q(ctx, points + beacon_a_points[1]);
    // The first beacon sits midway between two model points. The sum is cut to 16 bits before it
    // is halved, so it has to fit in -32768..32767. The shift rounds down: -3 becomes -2.
    for (u32 i = 0; i < 3; ++i) frame->anchor().set_v(i, (s16)((s16)(p.v(i) + q.v(i)) >> 1));
    // The routines of the same image, entered by their addresses there.
    call_address(ctx, l.image.address(l.at(beacon_create_at)), b.beacon_a().at, frame->anchor().at);
    // The second beacon needs no midpoint, so it gets the address of its point in the model data
    // directly.
    call_address(ctx, l.image.address(l.at(beacon_create_at)), b.beacon_b().at, points + beacon_b_point);
    for (u32 j = 0; j < aligned_gte_actor_block::jet_count; ++j) {
        for (u32 c = 0; c < 4; ++c) {
            const short_vector corner(ctx, points + jet_corners[j][c]);
            // A corner fills two words, x and y in the first and z in the second. Corner 0 takes
            // words 0 and 1, corner 3 takes words 6 and 7.
            frame->set_corner_word(2 * c, corner.xy_word());
            frame->set_corner_word(2 * c + 1, corner.z_word());
        }
        // The four corners are gathered into one block because they lie scattered in the model
        // data. The same frame words are filled again for the next jet, so they hold this jet's
        // corners only until then.
        call_address(ctx, l.image.address(l.at(jet_create_at)), b.jet(j).at, frame->corner_word_address(0));
    }
    // Must be -1 before the first pitch step or update, because 0 would pass for a real handle.
    // The starting pitch is the one handed over when the sounds are started.
    b.set_engine_sound(-1);
    b.set_pitch(pitch_start);
    b.set_hum_sound(-1);
}

// Undoes the set-up in the same order, beacons and then jets, through the image's release
// routines, and then stops the two sounds that the update keeps going.
void aligned_gte_actor_release(guest_context& ctx, const aligned_gte_actor_layout& l) {
    const aligned_gte_actor_block b = block_of(ctx, craft(ctx));
    for (u32 i = 0; i < aligned_gte_actor_block::beacon_count; ++i)
        call_address(ctx, l.image.address(l.at(beacon_release_at)), b.beacon(i).at);
    for (u32 j = 0; j < aligned_gte_actor_block::jet_count; ++j)
        call_address(ctx, l.image.address(l.at(jet_release_at)), b.jet(j).at);
    held_sound_stop(ctx, b.engine_sound());
    held_sound_stop(ctx, b.hum_sound());
}

// Keeps both sounds running at the craft's position, then measures how far the craft leans from
// the reference direction and turns the two angles into jet lengths. It only sets the lengths;
// aligned_gte_actor_parts_update runs the jets' own routines.
void aligned_gte_actor_update(guest_context& ctx, const aligned_gte_actor_layout& l) {
    const game_object o = craft(ctx);
    const aligned_gte_actor_block b = block_of(ctx, o);
    held_sound_start(ctx, b.engine_sound(), engine_sound, o.position_address(0), b.pitch());
    held_sound_start(ctx, b.hum_sound(), hum_sound, o.position_address(0), b.pitch());

    guest_frame_of<attitude_frame> frame(ctx);
    const long_vector x = frame->x_axis(), z = frame->z_axis(), g = frame->reference(), n = frame->normal(),
                      m = frame->m(), c = frame->c();
    for (u32 i = 0; i < 3; ++i) {
        // The rotation is stored row by row, so an axis is a column: x takes elements 0, 3 and 6,
        // and z takes 2, 5 and 8.
        x.set_v(i, o.rotation(3 * i));
        z.set_v(i, o.rotation(3 * i + 2));
        g.set_v(i, (s32)guest_read32(ctx, l.image.address(l.reference_vector) + 4 * i));
    }
    // N stands at right angles to both the reference and the craft's z axis. The raw product is
    // not yet at the 4096 scale, so it is normalised in place before the products and cosines
    // below use it.
    call<vector_cross_product_raw>(ctx, g, z, n);
    call<vector_normalize_scaled>(ctx, n, n);
    // N x G is the part of the z axis that lies at right angles to the reference. The angle
    // between M and z is therefore the craft's tilt along z, and it is zero when z is square to
    // the reference.
    call<vector_cross_product>(ctx, n, g, m);
    // Adding 4096 turns a cosine of -4096..4096 into a table index of 0..8192.
    const s32 a1 = arccos_table(ctx, (u32)(clamped_cosine(m, z) + 4096));
    // This is the lean to the side: it is zero when the craft's x axis lies along N.
    const s32 a2 = arccos_table(ctx, (u32)(clamped_cosine(n, x) + 4096));
    // An arccosine has no sign, so it cannot tell a lean to one side from a lean to the other. The
    // z component of this product supplies the side.
    call<vector_cross_product>(ctx, n, x, c);

    // The tilt shortens the first jet by as much as it lengthens the other two.
    b.jet_a().set_length(first_jet_base - a1);
    b.jet_b().set_length(a1 + side_jet_base);
    b.jet_c().set_length(a1 + side_jet_base);
    // A side lean replaces the length of one side jet, chosen by the sign of c.z. With a1 = 100,
    // a2 = 50 and c.z above 0, jet b keeps its base plus 100 and jet c gets its base plus 150.
    // With a2 at 0 both stay equal.
    if (a2 != 0) (c.z() > 0 ? b.jet_c() : b.jet_b()).set_length(a1 + side_jet_base + a2);
}

void aligned_gte_actor_parts_update(guest_context& ctx, const aligned_gte_actor_layout& l) {
    const aligned_gte_actor_block b = block_of(ctx, craft(ctx));
    // Each record's address goes to the image's own update routine, beacons before jets.
    for (u32 i = 0; i < aligned_gte_actor_block::beacon_count; ++i)
        call_address(ctx, l.image.address(l.at(beacon_update_at)), b.beacon(i).at);
    for (u32 j = 0; j < aligned_gte_actor_block::jet_count; ++j)
        call_address(ctx, l.image.address(l.at(jet_update_at)), b.jet(j).at);
}

// The step constants are magnitudes, so the downward one is negated here. They are separate
// constants, so the pitch may fall at a different rate than it rises.
void aligned_gte_actor_pitch_down(guest_context& ctx) { pitch_step(ctx, -pitch_down_step); }
void aligned_gte_actor_pitch_up(guest_context& ctx) { pitch_step(ctx, pitch_up_step); }

// Searches for the floor below the given point and writes a spot just off it into the image's
// data. That vector belongs to the image, not to one craft, so each successful call replaces the
// last result.
void aligned_gte_actor_floor_point_set(guest_context& ctx, const aligned_gte_actor_layout& l, const short_vector& point) {
    guest_frame_of<floor_frame> frame(ctx);
    // The search takes a vector of 32-bit components, so the 16-bit point is widened into the
    // frame first.
    for (u32 i = 0; i < 3; ++i) frame->point().set_v(i, point.v(i));
    const u32 found = call<floor_under_point_find>(ctx, 0u, frame->point().at);
    if (found == 0) {
        // No floor under the point: the game would read a record at 0; the
        // floor point keeps its last value.
        log_printf("attitude-jet craft: no floor under (%d, %d, %d); floor point kept\n", point.x(), point.y(),
                   point.z());
        return;
    }
    const collision_result floor(ctx, found);
    const short_vector out(ctx, l.image.address(l.floor_point));
    out.set_x(floor.point(0));
    // Only y is moved off the floor; x and z are taken from the hit as they are. The difference is
    // cut to 16 bits to fit the stored vector.
    out.set_y((s16)(floor.point(1) - floor_point_raise));
    out.set_z(floor.point(2));
}

// Returns 1 for message 0 and 0 for other messages. Message 0 is answered with 1 even when there
// is no object to mark, and the entity plays no part in the answer.
u32 message_mark_object(guest_context& ctx, const entity_record&, u32 object, s32 message) {
    if (message != 0) return 0;
    if (object != 0) {
        const game_object o(ctx, object);
        // Adds the one bit and keeps the object's other flags, so marking an object twice changes
        // nothing more.
        o.set_flags_e(o.flags_e() | flag_e_marked);
    }
    return 1;
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_ALIGNED_GTE_ACTOR_ROW_BODIES(ov, ...)                                                                      \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.setup, aligned_gte_actor_setup_##ov, () -> void) {            \
        aligned_gte_actor_setup(ctx, aligned_gte_actor_in_##ov);                                                       \
    }                                                                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(release_at), aligned_gte_actor_release_##ov, () -> void) { \
        aligned_gte_actor_release(ctx, aligned_gte_actor_in_##ov);                                                     \
    }                                                                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(update_at), aligned_gte_actor_update_##ov, () -> void) {   \
        aligned_gte_actor_update(ctx, aligned_gte_actor_in_##ov);                                                      \
    }                                                                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(parts_update_at), aligned_gte_actor_parts_update_##ov,     \
                           () -> void) {                                                                               \
        aligned_gte_actor_parts_update(ctx, aligned_gte_actor_in_##ov);                                                \
    }                                                                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(message_at), message_mark_object_##ov,                     \
                           (entity_record entity, u32 object, s32 message) -> u32) {                                   \
        return message_mark_object(ctx, entity, object, message);                                                      \
    }                                                                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(pitch_down_at), aligned_gte_actor_pitch_down_##ov,         \
                           () -> void) {                                                                               \
        aligned_gte_actor_pitch_down(ctx);                                                                             \
    }                                                                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(pitch_up_at), aligned_gte_actor_pitch_up_##ov,             \
                           () -> void) {                                                                               \
        aligned_gte_actor_pitch_up(ctx);                                                                               \
    }                                                                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, aligned_gte_actor_in_##ov.at(floor_point_at), aligned_gte_actor_floor_point_set_##ov,   \
                           (short_vector point) -> void) {                                                             \
        aligned_gte_actor_floor_point_set(ctx, aligned_gte_actor_in_##ov, point);                                      \
    }
// Expands the eight wrappers once for each image in the list. Apart from the set-up, which has its
// own field, their offsets come from the layout's at(), so a wrong layout would place them at
// wrong addresses. The pitch and message wrappers pass no layout because their bodies use no image
// data.
QEL_ALIGNED_GTE_ACTOR_IMAGES(QEL_ALIGNED_GTE_ACTOR_ROW_BODIES)
#undef QEL_ALIGNED_GTE_ACTOR_ROW_BODIES

#define QEL_MESSAGE_MARK_OBJECT_ROWS(ov, off, name)                                                 \
    GUEST_OVERLAY_FUNCTION(ov, off, name, (entity_record entity, u32 object, s32 message) -> u32) { \
        return message_mark_object(ctx, entity, object, message);                                   \
    }
QEL_MESSAGE_MARK_OBJECT_COPIES(QEL_MESSAGE_MARK_OBJECT_ROWS)
#undef QEL_MESSAGE_MARK_OBJECT_ROWS
