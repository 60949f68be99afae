// Level 6a's blast sequence (see tovak6a_blast.h). The four registered items
// are the main executable's (registered, stepped and released by its own
// code); this sequence aims them and shows them only while they are aimed.
#include <algorithm>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/overlays/level_2a/level_2a_internal.h"
#include "game/declarations/overlays/level_4d_5a/view_values.h"
#include "game/overlays/level_6/tovak6a_blast.h"
#include "game/records/actor_requests_record.h"
#include "game/records/blast_answer_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/explosion_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/guardian_private.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"

using namespace tovak6a_data;

namespace {

// Drives a repeating explosion show from a state and a counter kept in the overlay image. The
// start sets up the cutscene, creates the items hidden and enters the firing state; each update
// then acts on the state and steps the items. A firing collects geometry around object 8224,
// spawns one explosion at a random collected point and turns each item toward another, after which
// a pause runs before the next firing. When 8224 is no longer live the state drops to idle and the
// items are hidden. The start must run before the update, and the end releases the items it
// created.
enum : u16 { idle = 0, fire = 1, pause = 2 };
constexpr u16 pause_calls = 6;  // the counter's start: seven calls, the last wraps it
constexpr s32 blast_centre = 8224, removed[2] = {8373, 8374}, finished_object = 8404;
constexpr u32 finish_message = 1;
constexpr u32 shake_on = 1;
constexpr s32 shake_amplitude = 32, shake_frames = 330;
constexpr s32 collect_radius = 2000;
constexpr s32 origin_x = -3970, origin_y = -1298, origin_z_ahead = 432, origin_z_behind = -399;
constexpr u32 with_pitch = 1;

u32 at(u32 offset) { return tovak6a_image.address(offset); }
registered_item item(guest_context& ctx, u32 i) {
    return registered_item(ctx, at(blast_items + registered_item::record_size * i));
}
gte_matrix item_matrix(guest_context& ctx, u32 i) {
    return gte_matrix(ctx, at(blast_item_matrices + gte_matrix::record_size * i));
}
void show(guest_context& ctx, u32 i, bool shown) {
    const registered_item r = item(ctx, i);
    // Only the shown bit changes; the item's other flags are read back and kept.
    r.set_flags(shown ? r.flags() | registered_item::shown : r.flags() & ~registered_item::shown);
}

// The blast's point and the item's aim: three s32 each, and the aim angles.
struct aim_frame : guest_record {
    // 16 bytes ahead of the fields, three vectors of 12 and 8 bytes of angles give 60, which is
    // where the angles at 52 end. A new field has to enlarge this sum as well as take the next
    // offset.
    static constexpr u32 record_size = 16 + 3 * long_vector::record_size + 8;
    GUEST_SUBRECORD(long_vector, point, 16);
    GUEST_SUBRECORD(long_vector, origin, 28);
    GUEST_SUBRECORD(long_vector, target, 40);
    GUEST_SUBRECORD(short_vector, angles, 52);
    using guest_record::guest_record;
};

// A random entry of the collected geometry: its s16 point widened into `out`.
void random_point(guest_context& ctx, u32 count, const long_vector& out) {
    // The count is the divisor, so it must not be zero; fire_step checks that first. With 5
    // entries a draw of 13 picks entry 3, 24 bytes into the buffer. The first word of an entry is
    // the address of its point.
    const u32 entry = at(blast_geometry + 8 * (game_random_next(ctx) % count));
    const short_vector p(ctx, guest_read32(ctx, entry));
    for (u32 k = 0; k < 3; ++k) out.set_v(k, p.v(k));
}

void fire_step(guest_context& ctx, u32 centre) {
    const long_vector position(ctx, game_object(ctx, centre).position_address());
    // The buffer holds 64 entries; a count beyond them would pick points past its end.
    const u32 count = std::min(call<world_geometry_collect_coarse>(ctx, position, collect_radius,
                                                                   blast_geometry_capacity, at(blast_geometry), 0u, 0),
                               blast_geometry_capacity);
    // With nothing collected there is no explosion and no aiming, but the pause below still
    // starts, so the next try comes only after it.
    if (count > 0) {
        guest_frame_of<aim_frame> frame(ctx);
        random_point(ctx, count, frame->point());
        call<explosion_spawn>(ctx, explosion_descriptor(ctx, at(blast_explosion)), frame->point().at);
        // Each item makes its own draw, so two items may share a point, or aim at the one that
        // exploded.
        for (u32 i = 0; i < blast_item_count; ++i) {
            const long_vector t = frame->target(), o = frame->origin();
            random_point(ctx, count, t);
            o.set_v(0, origin_x);
            o.set_v(1, origin_y);
            // The origin's z follows the side the target lies on: a target z of 500 gives 432,
            // while 0 or below gives -399.
            o.set_v(2, t.v(2) > 0 ? origin_z_ahead : origin_z_behind);
            call<angles_toward_point>(ctx, o, t, frame->angles(), with_pitch);
            const gte_matrix m = item_matrix(ctx, i);
            call<rotation_from_angles>(ctx, frame->angles(), m);
            // Places the item at the origin its angles were measured from; the start fills in only
            // the rotation.
            for (u32 k = 0; k < 3; ++k) m.set_t(k, o.v(k));
            show(ctx, i, true);
        }
    }
    tovak6a_blast_state.set(ctx, pause);
    tovak6a_blast_counter.set(ctx, pause_calls);
}

void delete_if_live(guest_context& ctx, s32 id) {
    const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, id, 0);
    if (r.live) call<object_post_delete>(ctx, game_object(ctx, r.found), 1u);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak6a, 0x74c, level6a_blast_sequence_start, () -> void) {
    charge(ctx, 60);
    call<actor_slot_bind_zero>(ctx, 0u, at(blast_player_place));
    call<object_face_point>(ctx, face_point_request(ctx, at(blast_face_point)));
    call<actor_slot_bind>(ctx, 1u, blast_centre, 0u);
    // With no current cutscene the lookup gives 0 and the focus step is skipped.
    if (const u32 r = cutscene_current(ctx)) cutscene_record(ctx, r).set_focus(player_object(ctx));
    call<camera_shake_start>(ctx, shake_on, shake_amplitude, shake_frames);
    for (s32 id : removed) delete_if_live(ctx, id);
    for (u32 i = 0; i < blast_item_count; ++i) {
        const gte_matrix m = item_matrix(ctx, i);
        // The diagonal of the 3 by 3 rotation is k = 0, 4 and 8; 4096 is 1.0 in this fixed-point
        // format.
        for (u32 k = 0; k < 9; ++k) m.set_m(k, k % 4 == 0 ? 4096 : 0);  // identity; the translation stays
        call<registered_item_create>(ctx, at(blast_item_descriptor), item(ctx, i).at, m.at, 0u);
        // Stays hidden until fire_step has given the matrix a real aim.
        show(ctx, i, false);
    }
    call<level6a_blast_state_set>(ctx, fire);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0x8a0, level6a_blast_sequence_update, () -> void) {
    charge(ctx, 40);
    switch (tovak6a_blast_state(ctx)) {
    case fire: {
        const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, blast_centre, 0);
        // The centre is looked up afresh at each firing because it can be deleted between updates.
        // If it is gone only the state changes here; the items are hidden by the next update.
        if (r.live)
            fire_step(ctx, r.found);
        else
            tovak6a_blast_state.set(ctx, idle);
        break;
    }
    case pause: {
        const u16 n = tovak6a_blast_counter(ctx);
        // The old value is tested, not the stored one: from 6 the calls see 6, 5, 4, 3, 2, 1, 0,
        // and the seventh stores 65535 and returns to firing. The next fire_step resets the
        // counter.
        tovak6a_blast_counter.set(ctx, (u16)(n - 1));
        if (n == 0) tovak6a_blast_state.set(ctx, fire);
        break;
    }
    case idle:
        for (u32 i = 0; i < blast_item_count; ++i) show(ctx, i, false);
        break;
    default: break;
    }
    // Runs in every state and after the switch, so items aimed in this call are stepped with their
    // new matrices.
    for (u32 i = 0; i < blast_item_count; ++i) call<registered_item_update>(ctx, item(ctx, i).at, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xbac, level6a_blast_state_set, (u32 state) -> void) {
    tovak6a_blast_state.set(ctx, (u16)state);
    // A zero counter means that a pause entered through here lasts a single update, unlike the one
    // fire_step sets.
    tovak6a_blast_counter.set(ctx, 0);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xbc0, level6a_blast_sequence_end, () -> void) {
    charge(ctx, 30);
    call<level6a_blast_finish_objects>(ctx);
    for (u32 i = 0; i < blast_item_count; ++i) call<registered_item_release>(ctx, item(ctx, i).at);
    level_4d_5a::set_view_values(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak6a, 0xc38, level6a_blast_finish_objects, () -> void) {
    charge(ctx, 30);
    // Both messages go out, last argument 0 and then 1, before either answer is touched. An answer
    // is the address of a record, and 0 means there is none to flag.
    const u32 answers[2] = {call<object_send_message>(ctx, finished_object, finish_message, 0u),
                            call<object_send_message>(ctx, finished_object, finish_message, 1u)};
    for (u32 a : answers) {
        if (a == 0) continue;
        const blast_answer_record r(ctx, a);
        r.set_flags(r.flags() | blast_answer_record::finished);
    }
    delete_if_live(ctx, blast_centre);
}
