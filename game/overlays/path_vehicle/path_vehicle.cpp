// The path vehicle's set-up, per-frame update, release, message and event
// handlers, and the point model's set-up.
#include "game/declarations/overlays/path_vehicle/path_vehicle_decl.h"

#include <algorithm>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/overlays/path_vehicle/path_vehicle_block.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/track_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace path_vehicle;
namespace bits = path_vehicle_bits;

namespace {


// Runs a vehicle object: motion commands, rumble, camera shake, script switches, two held sounds
// and an object it carries along; a separate set-up places a model with its interaction points.
// The vehicle's handlers share its private block, which the set-up must fill first, since it marks
// both sound handles empty. The entity's state word and messages 0 and 1 load one signed counter
// there, and the update of a variant 0 vehicle spends it one step a frame. Most handlers work on
// the current object, while the message handler is passed its own.
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}

// The level's script record; a level without one gets no switch calls.
void switch_script(guest_context& ctx, u32 number, u32 value) {
    const u32 record = area_script_list(ctx);
    if (record == 0) {
        log_printf("path vehicle: no script record for switch %u (value %u); not sent\n", number, value);
        return;
    }
    // Callers here send 0 when an action begins and 1 when it ends: switch 0 for a forward run, 1
    // for a backward run, 2 for the timed shake.
    call<script_record_switch>(ctx, record, number, value);
}

// d = the rotation loaded in the coprocessor times d (12-bit fraction, saturated).
void rotate_loaded(guest_context& ctx, s16 (&d)[3]) {
    // The matrix is whatever the coprocessor holds at this moment, so the caller must load the
    // rotation it wants just before and let nothing replace it in between.
    const gte_point_result r = gte_rotate_loaded(ctx, d[0], d[1], d[2]);
    for (u32 i = 0; i < 3; ++i) d[i] = (s16)r.v[i];
}

void load_rotation(guest_context& ctx, const gte_matrix& m) {
    gte_set_rotation(ctx, m);
}

s32 play(guest_context& ctx, const game_object& o, u32 sound, u32 owner) {
    return call<sound_play>(ctx, sound, 0u, o.position_address(0), owner, 0);
}

// The carry's locals: the object's id out word and the live object's new position.
struct carry_frame : guest_record {
    // Lives in guest memory because the object lookup writes its out word through a guest address,
    // and the position call reads its vector from there.
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, live, 16);
    GUEST_SUBRECORD(long_vector, place, 20);
    using guest_record::guest_record;
};

// Keeps the carried object where it stands relative to the vehicle: moved by
// the vehicle's displacement from its home, turned into the carried object's
// own orientation.
void carry(guest_context& ctx, const game_object& o, const entity_record& home) {
    const u32 id = home.state_a();
    // An id of zero means that this vehicle carries nothing.
    if (id == 0) return;
    guest_frame_of<carry_frame> frame(ctx);
    // The out word tells what was found: non-zero means a live object's address came back, zero
    // means the address is that of an entity record.
    const u32 found = call<object_lookup>(ctx, id, 0u, frame->live_address());
    if (found == 0) {
        // Neither a live object nor an entity record: nothing to place.
        log_printf("path vehicle: carried object %08x not found; not carried\n", id);
        return;
    }
    s16 d[3];
    // Home minus present position, so the displacement is held negated: a vehicle that has moved
    // from x 100 to x 130 gives -30. The difference wraps to 16 bits.
    for (u32 i = 0; i < 3; ++i) d[i] = (s16)(home.home(i) - (s16)o.position(i));
    // The transpose of a rotation is its inverse, so this step takes the world displacement into
    // the vehicle's own axes. It has to come before the carried object's rotation is applied.
    call<gte_load_rotation_transposed>(ctx, o.placement());
    rotate_loaded(ctx, d);
    if (frame->live() != 0) {
        const game_object carried(ctx, found);
        load_rotation(ctx, carried.placement());
        rotate_loaded(ctx, d);
        const entity_record own(ctx, carried.entity());
        const long_vector p = frame->place();
        // Subtracting the negated displacement adds the movement: with both rotations at identity,
        // -30 moves a home of 500 to 530. Working from home each frame, not from the last
        // position, keeps rounding errors from building up.
        for (u32 i = 0; i < 3; ++i) p.set_v(i, (s32)own.home(i) - d[i]);
        call<object_set_position>(ctx, carried, p, 0u);
    } else {
        const entity_record e(ctx, found);
        const short_vector angles(ctx, carry_angles);
        // The record keeps its angles in a coarser unit, so they are shifted up to the scale the
        // rotation builder takes. With no live object there is no ready matrix, and one is built
        // in fixed scratch memory.
        for (u32 i = 0; i < 3; ++i) angles.set_v(i, (s16)(e.angle(i) << angle_byte_shift));
        call<rotation_from_angles_xyz>(ctx, angles, gte_matrix(ctx, carry_rotation));
        load_rotation(ctx, gte_matrix(ctx, carry_rotation));
        rotate_loaded(ctx, d);
        // Only the record's position changes; its home stays as the fixed reference for the next
        // frame.
        for (u32 i = 0; i < 3; ++i) e.set_position(i, (s16)(e.home(i) - d[i]));
    }
}

// Serves the run and shake counter; false when the frame does not rumble.
bool drive(guest_context& ctx, const game_object& o, const path_vehicle_block& b) {
    // The timed shake and the runs share one counter. The shake is tested first, so while its bit
    // is set the counter is not read as a run and no motion command is issued.
    const u32 state = b.state();
    if (state & bits::timed_shake) {
        b.set_counter(b.counter() - 1);
        // Testing for -1 after the decrement gives as many shaking frames as the counter held: 3
        // goes to 2, 1 and 0, and the next frame ends the shake.
        if (b.counter() != -1) {
            play(ctx, o, shake_sound, 0);
            return true;
        }
        switch_script(ctx, 2, 1);
        b.set_state(b.state() & ~bits::timed_shake);
        return false;
    }
    const motion_record m(ctx, o.motion());
    // A positive counter is a forward run in frames. From 3, three frames issue the command and
    // leave 0; the fourth finds the announced bit, closes the switch and reports no rumble.
    if (b.counter() > 0) {
        m.set_commands(m.commands() | forward_event);
        b.set_counter(b.counter() - 1);
        // The bit limits the camera shake and the opening switch call to the first frame of the
        // run, while the motion command is repeated every frame. The shake gets the count already
        // lowered, so a run of 5 passes 4.
        if (!(b.state() & bits::forward_announced)) {
            call<camera_shake_start>(ctx, shake_on, shake_amplitude, b.counter());
            switch_script(ctx, 0, 0);
            b.set_state(b.state() | bits::forward_announced);
        }
        return true;
    }
    // Backward runs count up towards zero, and the sign is turned for the shake length: -5 becomes
    // -4 and passes 4.
    if (b.counter() < 0) {
        m.set_commands(m.commands() | backward_event);
        b.set_counter(b.counter() + 1);
        if (!(b.state() & bits::backward_announced)) {
            call<camera_shake_start>(ctx, shake_on, shake_amplitude, -b.counter());
            switch_script(ctx, 1, 0);
            b.set_state(b.state() | bits::backward_announced);
        }
        return true;
    }
    // Reached only with the counter at zero, so a run's closing value goes out once, on the frame
    // after its last command.
    if (state & bits::announced) {
        switch_script(ctx, (state & bits::announced) == bits::forward_announced ? 0 : 1, 1);
        b.set_state(b.state() & ~bits::announced);
    }
    return false;
}

// Bone 3 takes the object's rotation with its first two rows negated.
void turn_bone(guest_context& ctx, const game_object& o) {
    // Negating two rows leaves the determinant unchanged, so the result is still a proper
    // rotation: the object's own, followed by a half turn about the third axis. The bone's
    // translation is not touched here.
    const gte_matrix m = skeleton_bone(skeleton_of(ctx, o), turned_bone).world();
    for (u32 i = 0; i < 6; ++i) m.set_m(i, (s16)-o.rotation(i));
    for (u32 i = 6; i < 9; ++i) m.set_m(i, o.rotation(i));
}

// The hum belongs to standing still: any non-zero request from the actor stops it, and a zero
// request asks for it again.
void idle_hum(guest_context& ctx, const game_object& o, const path_vehicle_block& b, s16 request) {
    if (request != 0) {
        held_sound_stop(ctx, b.idle_sound());
    } else {
        held_sound_start(ctx, b.idle_sound(), idle_sound, o.position_address(0));
    }
}

// Chooses between winding down, starting and speeding up. Winding down needs both a non-zero
// request and a state other than driving; with a zero request outside driving, a sound already
// playing is left at its present pitch.
void engine(guest_context& ctx, const game_object& o, const path_vehicle_block& b, s16 request) {
    const u32 q = call<drive_state_query>(ctx);
    if (q != driving && request != 0) {
        // Winding down: the pitch falls and the volume with it.
        if (b.engine_sound() == -1) return;
        // The stored pitch is sent before it is lowered, so each frame's fall is heard on the next
        // one.
        call<sound_pitch_set>(ctx, (u32)b.engine_sound(), 1u, b.engine_pitch());
        b.set_engine_pitch(std::max(b.engine_pitch() - pitch_fall, pitch_low));
        // Clearing the rise makes the next climb begin slowly again.
        b.set_pitch_rise(0);
        // One volume step is lost for every 16 units of pitch below the top, so 320 units below
        // takes off 20. The cap keeps the volume from going under zero, and the sound is stopped
        // once it drops below the cut.
        const s32 v = std::min((pitch_high - b.engine_pitch()) >> 4, volume_full);
        call<sound_volume_set>(ctx, (u32)b.engine_sound(), 1u, (s16)(volume_full - v));
        if (volume_full - v < volume_cut) held_sound_stop(ctx, b.engine_sound());
        return;
    }
    if (!b.engine_sound().playing()) {
        held_sound_start(ctx, b.engine_sound(), engine_sound, o.position_address(0));
    } else if (call<drive_state_query>(ctx) == driving) {
        call<sound_pitch_set>(ctx, (u32)b.engine_sound(), 1u, b.engine_pitch());
        // The rise itself grows by one step a frame, so the pitch climbs faster and faster:
        // starting from a rise of 0, four frames add 0, 1, 2 and 3 steps, six in all, up to the
        // ceiling.
        b.set_engine_pitch(std::min(b.engine_pitch() + b.pitch_rise(), pitch_high));
        b.set_pitch_rise(b.pitch_rise() + rise_step);
    }
}

}  // namespace

void path_vehicle_setup(guest_context& ctx) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const path_vehicle_block b(ctx, o.private_block());
    const entity_record e(ctx, o.entity());
    const skeleton_record s = skeleton_of(ctx, o);
    if (e.variant() == 0) {
        // The entity's word is read as signed, so a vehicle can start out already running: 3 gives
        // three forward frames, 0xfffffffd three backward ones, and 0 leaves it at rest.
        b.set_counter((s32)e.state_b());
        b.set_state(0);
        const collision_body body(ctx, o.collision_body());
        for (u32 i = 0; i < body.prim_count(); ++i) {  // the count is read again on each pass
            charge(ctx, 8);
            const collision_prim p(ctx, body.prims() + collision_prim::record_size * i);
            // Only primitives of these two kinds are marked; the body's summary bit is set as soon
            // as one of them is found.
            if (p.group() != prim_kind_a && p.group() != prim_kind_b) continue;
            body.set_summary(body.summary() | body_marked);
            p.set_flags(p.flags() | prim_marked);
            p.set_surface_flags(prim_surface);
        }
        const u32 data = call<archive_entry_address>(ctx, skeleton_data_entry);
        call<model_resource_apply>(ctx, s.at, resource_table(ctx, data).records(), 0u);
        s.set_flags(s.flags() | skeleton_bound);
    }
    const bone_record turned = skeleton_bone(s, turned_bone);
    // Prepares the bone whose matrix the update overwrites each frame.
    turned.set_flags(turned.flags() | bone_posed);
    // -1 stands for no sound held; the engine's winding down tests for it before touching pitch or
    // volume.
    b.set_engine_sound(-1);
    b.set_idle_sound(-1);
    b.set_engine_pitch(pitch_low);
    b.set_pitch_rise(0);
}

void path_vehicle_update(guest_context& ctx) {
    charge(ctx, 120);
    const game_object o(ctx, current_object(ctx));
    const path_vehicle_block b(ctx, o.private_block());
    // Breaks the link from both sides, so neither object still names the other as child or parent.
    // The child is reached through the vehicle's link, which is therefore cleared after it has
    // been read.
    if (o.child_link() != 0) {
        const game_object child(ctx, o.child_link());
        child.set_child_link(0);
        child.set_parent(0);
        o.set_child_link(0);
        o.set_parent(0);
    }
    const entity_record e(ctx, o.entity());
    // Other variants neither run nor carry anything, but still turn the bone and sound the hum and
    // engine.
    if (e.variant() == 0) {
        if (drive(ctx, o, b)) call<rumble_start>(ctx, rumble_number, o.position_address(0));
        carry(ctx, o, e);
    }
    turn_bone(ctx, o);
    const actor_record a(ctx, o.actor());
    idle_hum(ctx, o, b, a.primary_request());
    engine(ctx, o, b, a.primary_request());
}

void path_vehicle_release(guest_context& ctx) {
    charge(ctx, 20);
    const path_vehicle_block b(ctx, game_object(ctx, current_object(ctx)).private_block());
    // The handles are kept in the private block, so the sounds must be stopped while that block
    // can still be read.
    held_sound_stop(ctx, b.engine_sound());
    held_sound_stop(ctx, b.idle_sound());
}

u32 path_vehicle_message(guest_context& ctx, const entity_record&, u32 object, s32 message, u32 argument) {
    charge(ctx, 20);
    // The only message answered with 1, and only when a live object is given; the rest return 0
    // even when they are carried out.
    if (message == 2) {
        if (object == 0) return 0;
        const game_object o(ctx, object);
        o.set_flags_e(o.flags_e() | flags_e_bits::message_0);
        return 1;
    }
    if (message != 0 && message != 1 && message != 3) return 0;
    if (object == 0) {
        // Sent to an entity without a live vehicle: there is no block to change.
        log_printf("path vehicle: message %d without an object; ignored\n", message);
        return 0;
    }
    const game_object o(ctx, object);
    const path_vehicle_block b(ctx, o.private_block());
    if (message == 0) {
        // The signed division drops the fraction and one frame is added, so an argument of 0 still
        // runs for one frame and three whole units give 4. The new value replaces whatever was
        // left in the counter.
        b.set_counter((s32)argument / run_per_unit + 1);
    } else if (message == 1) {
        // Here the argument is the length in frames, unscaled. The switch opened below is closed
        // by the update when the shake has counted out.
        b.set_counter((s32)argument);
        b.set_state(b.state() | bits::timed_shake);
        call<camera_shake_start>(ctx, shake_on, shake_amplitude, (s32)(s16)argument);
        switch_script(ctx, 2, 0);
    } else {
        const actor_record a(ctx, o.actor());
        a.set_track_flags(a.track_flags() | actor_follows);
        // The path call receives no object, only a mode and the point found at the guest address
        // in the argument, so the vehicle is made current for its duration and the sender's object
        // is put back afterwards.
        const u32 previous = current_object(ctx);
        current_object.set(ctx, object);
        call<actor_follow_path>(ctx, follow_mode, short_vector(ctx, argument));
        current_object.set(ctx, previous);
    }
    return 0;
}

void path_vehicle_event(guest_context& ctx, const object_event& e) {
    charge(ctx, 30);
    if (e.type() != ahead_event) {
        call<object_event_default>(ctx, e);
        return;
    }
    const game_object o(ctx, current_object(ctx));
    const track_record t(ctx, o.track());
    // Once set, the mark stays as far as this handler goes, and later events of this type change
    // nothing.
    if (t.flags() & track_ahead) return;
    const track_point p(ctx, t.entries() + track_point::record_size * t.segment());
    const s32 dx = (s32)p.pos(0) - (s16)o.position_x();
    const s32 dz = (s32)p.pos(2) - (s16)o.position_z();
    const s32 ex = (s16)(e.second_xy() & 0xffff), ez = (s16)e.second_z();
    // The sign of the dot product on the ground plane tells whether the track point lies on the
    // side the event's vector points to; height is ignored. An offset of (100, 0) with a vector of
    // (50, -20) gives 5000 and sets the mark, and a right angle, giving 0, counts as well.
    if (dx * ex + dz * ez >= 0) t.set_flags(t.flags() | track_ahead);
}

void point_model_setup(guest_context& ctx, const point_model_layout& l) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const point_model_block b(ctx, o.private_block());
    const u32 instance = call<mesh_instance_from_asset>(ctx, l.image.address(l.asset), o.placement().at);
    // Kept in the block so that the instance can be found again after set-up.
    b.set_instance(instance);
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, instance), render_view(ctx, main_view(ctx)), 0);
    // The index is unsigned, so it is tested before being lowered: three points are attached as 2,
    // 1, 0, and a count of zero attaches none. Point 2 takes its descriptor from the word 8 bytes
    // into the table.
    for (u32 k = l.points; k-- > 0;) {
        charge(ctx, 8);
        call<interact_point_attach>(ctx, b.point(k), instance, guest_read32(ctx, l.image.address(l.descriptors) + 4 * k));
    }
}

// ---- Rows ------------------------------------------------------------------------

#define QEL_PATH_VEHICLE_ROW_BODIES(ov, first)                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, first, path_vehicle_setup_##ov, () -> void) { path_vehicle_setup(ctx); }        \
    GUEST_OVERLAY_FUNCTION(ov, first + update_at, path_vehicle_update_##ov, () -> void) {                     \
        path_vehicle_update(ctx);                                                                              \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, path_vehicle_release_##ov, () -> void) {                   \
        path_vehicle_release(ctx);                                                                             \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, path_vehicle_message_##ov,                                 \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {            \
        return path_vehicle_message(ctx, entity, object, message, argument);                                   \
    }                                                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, first + event_at, path_vehicle_event_##ov, (object_event e) -> void) {         \
        path_vehicle_event(ctx, e);                                                                            \
    }
// Each image gets five entry points at fixed distances from its set-up row, all leading to the
// same shared bodies, so a change to a body reaches every image.
QEL_PATH_VEHICLE_IMAGES(QEL_PATH_VEHICLE_ROW_BODIES)
#undef QEL_PATH_VEHICLE_ROW_BODIES

#define QEL_POINT_MODEL_ROW_BODY(ov, ...)                                                       \
    GUEST_OVERLAY_FUNCTION(ov, point_model_in_##ov.setup, point_model_setup_##ov, () -> void) { \
        point_model_setup(ctx, point_model_in_##ov);                                            \
    }
QEL_POINT_MODEL_IMAGES(QEL_POINT_MODEL_ROW_BODY)
#undef QEL_POINT_MODEL_ROW_BODY
