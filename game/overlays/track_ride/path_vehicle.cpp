// The path vehicle's set-up, release, messages, track event and per-frame
// update, and the point model's set-up; one body each over an image's layout.
#include "game/overlays/track_ride/path_vehicle.h"

#include <algorithm>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/main/animation/animation.h"
#include "game/main/camera/camera.h"
#include "game/main/effects/effects.h"
#include "game/main/game_flow/game_flow.h"
#include "game/main/game_flow/vibration.h"
#include "game/main/objects/objects.h"
#include "game/main/scripts/scripts.h"
#include "game/main/sound/sound.h"
#include "game/overlays/image_rows.h"
#include "game/overlays/level_3b_3g/tovak3g.h"
#include "game/overlays/track_ride/area3_services.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/track_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace path_vehicle;

namespace {

namespace bits = path_vehicle_bits;

// These bits are OR-ed into the motion record's commands in each running frame, which leaves other
// commands in place.
constexpr u32 motion_forward = 0x8, motion_backward = 0x10;
constexpr u32 marked = 0x4000000;             // flags E: message 2's mark
constexpr u32 actor_on_path = 0x8000;         // actor word +36 while sent along a path
constexpr u32 track_point_passed = 0x100;     // track flags: the point lies behind the event's direction
constexpr u32 event_track = 5;
constexpr u32 body_has_solid = 0x8000, part_solid = 0x100, part_surface = 0x4000c000;
constexpr u8 part_kind_a = 0, part_kind_b = 3;
constexpr u32 skeleton_bound_block = 0x4;
// The rotation of the vector in IR1..IR3 by the loaded rotation, 12-bit fraction, saturated.
constexpr u32 gte_rotate_ir = 0x49e012;
// The GTE's data registers 9, 10 and 11 are IR1, IR2 and IR3, so adding the axis number selects
// the component.
enum : int { gte_ir1 = 9 };
// Scratchpad work records of the carry: three angles and a rotation.
constexpr u32 scratch_angles = 0x1f800054, scratch_rotation = 0x1f800034;

// Setup, release, update and the track event work on the current object. Messages get their object
// as an argument instead and may arrive while another object is current.
game_object vehicle(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
// Variant 0 alone runs the counters, carries a second object and gets the solid collision parts;
// the other variants still turn bone 3 and play the sounds.
bool driven(guest_context& ctx, const game_object& o) { return entity_record(ctx, o.entity()).variant() == 0; }

bone_record turned_bone_of(guest_context& ctx, const game_object& o) {
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    return bone_record(ctx, s.bones() + bone_record::record_size * turned_bone);
}

// Switches the level's script record; a level without one has nothing to switch.
void switch_script(guest_context& ctx, u32 number, u32 value) {
    const u32 record = area_script_list(ctx);
    if (record == 0) {
        log_printf("path vehicle: no script record to switch (%u, %u), skipped\n", number, value);
        return;
    }
    call<script_record_switch>(ctx, record, number, value);
}

// The owner is the guest address of the word that keeps the handle; the shake sound passes 0
// because its handle is not kept.
s32 play(guest_context& ctx, const game_object& o, u32 sound, u32 owner = 0) {
    return call<sound_play>(ctx, sound, 0u, o.position_address(0), owner, 0);
}

// d = M . d with the rotation already loaded.
void rotate(guest_context& ctx, s16 (&d)[3]) {
    for (u32 k = 0; k < 3; ++k) gte_write_data(ctx, gte_ir1 + (int)k, (u32)(s32)d[k]);
    gte_command(ctx, gte_rotate_ir);
    for (u32 k = 0; k < 3; ++k) d[k] = (s16)gte_read_data(ctx, gte_ir1 + (int)k);
}

// Nine 16-bit elements are packed two to a word, so five control registers, 0 to 4, hold the whole
// matrix.
void load_rotation(guest_context& ctx, const gte_matrix& m) {
    for (u32 i = 0; i < 5; ++i) gte_write_control(ctx, (int)i, m.rotation_word(i));
}

// Guest stack frame of the carry: the lookup writes `live` through its address, and `place` passes
// the new position on.
struct carry_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, live, 16);
    GUEST_SUBRECORD(long_vector, place, 20);
    using guest_record::guest_record;
};

// Keeps the carried object where the vehicle's displacement from its home
// puts it, turned into the carried object's own orientation.
void carry(guest_context& ctx, const game_object& o) {
    const entity_record home(ctx, o.entity());
    // The vehicle's entity names the object to carry in state_a; 0 means it carries nothing.
    const u32 id = home.state_a();
    if (id == 0) return;
    guest_frame_of<carry_frame> f(ctx);
    // The answer's type depends on `live`: nonzero means the address of a game object, zero that
    // of an entity record. Reading it as the wrong one would use unrelated fields.
    const u32 o2 = call<object_lookup>(ctx, id, 0u, f->live_address());
    if (o2 == 0) {
        // Neither a live object nor an entity record: nothing to place.
        log_printf("path vehicle: carried object %u not found, not carried\n", id);
        return;
    }
    s16 d[3];
    // This is home minus position, the way back, which is why the results below are subtracted.
    // Without any rotation, a vehicle moved from x 1000 to 1200 gives -200, and a carried home at
    // 500 becomes 700.
    for (u32 k = 0; k < 3; ++k) d[k] = (s16)(home.home(k) - (s16)o.position(k));
    // The transpose of a rotation is its inverse, so this step expresses the displacement in the
    // vehicle's own axes before the carried object's rotation is applied.
    call<gte_load_rotation_transposed>(ctx, o.placement());
    rotate(ctx, d);
    if (f->live() != 0) {
        const game_object carried(ctx, o2);
        load_rotation(ctx, carried.placement());
        rotate(ctx, d);
        const entity_record e2(ctx, carried.entity());
        const long_vector p = f->place();
        // Starting from the carried object's home each frame, rather than from its last position,
        // keeps rounding errors from adding up.
        for (u32 k = 0; k < 3; ++k) p.set_v(k, (s32)e2.home(k) - d[k]);
        call<object_set_position>(ctx, carried, p, 0u);
    } else {
        const entity_record e2(ctx, o2);
        const short_vector angles(ctx, scratch_angles);
        // The record stores coarser angles than the rotation builder takes: a stored 64 becomes
        // 1024.
        for (u32 k = 0; k < 3; ++k) angles.set_v(k, (s16)(e2.angle(k) << 4));
        call<rotation_from_angles_xyz>(ctx, angles, gte_matrix(ctx, scratch_rotation));
        load_rotation(ctx, gte_matrix(ctx, scratch_rotation));
        rotate(ctx, d);
        // Without a live object there is no placement to move, so the new position goes straight
        // into the entity record.
        for (u32 k = 0; k < 3; ++k) e2.set_position(k, (s16)(e2.home(k) - d[k]));
    }
}

// The run and shake counters; answers whether the frame rumbles.
bool drive(guest_context& ctx, const game_object& o, const path_vehicle_block& b) {
    const motion_record motion(ctx, o.motion());
    if ((b.state() & bits::shaking) != 0) {
        // A shake of 3 frames counts 2, 1, 0, playing the sound and rumbling each time; the fourth
        // frame reaches -1 and ends it. A count of 0 ends at once.
        b.set_run(b.run() - 1);
        if (b.run() != -1) {
            play(ctx, o, sound_shake);
            return true;
        }
        // The counter is left at -1: the next frame runs one frame backward.
        switch_script(ctx, 2, 1);
        b.set_state(b.state() & ~bits::shaking);
        return false;
    }
    if (b.run() > 0) {
        motion.set_commands(motion.commands() | motion_forward);
        b.set_run(b.run() - 1);
        // The announced bit limits the camera shake and the switch to the first frame of a run,
        // while the motion command is repeated every frame. The count is already lowered here: a
        // run of 3 asks for a shake of 2.
        if ((b.state() & bits::forward_announced) == 0) {
            call<camera_shake_start>(ctx, 1u, shake_amplitude, b.run());
            switch_script(ctx, 0, 0);
            b.set_state(b.state() | bits::forward_announced);
        }
        return true;
    }
    if (b.run() < 0) {
        motion.set_commands(motion.commands() | motion_backward);
        b.set_run(b.run() + 1);
        if ((b.state() & bits::backward_announced) == 0) {
            // The counter is negative in this direction, so its sign is turned to give the shake a
            // length.
            call<camera_shake_start>(ctx, 1u, shake_amplitude, -b.run());
            switch_script(ctx, 1, 0);
            b.set_state(b.state() | bits::backward_announced);
        }
        return true;
    }
    // Reached with the counter at 0. The first such frame after a run sets that direction's switch
    // back to 1 and clears the bits, so later idle frames send nothing.
    const u32 announced = b.state() & (bits::forward_announced | bits::backward_announced);
    if (announced != 0) {
        switch_script(ctx, announced == bits::forward_announced ? 0 : 1, 1);
        b.set_state(b.state() & ~(bits::forward_announced | bits::backward_announced));
    }
    return false;
}

// A request of 0 means the vehicle stands still and should hum; any other value silences it. The
// handle keeps the sound from being started again each frame, and if the start answers -1 the next
// idle frame tries again.
void idle_sound(guest_context& ctx, const game_object& o, const path_vehicle_block& b, s16 request) {
    if (request != 0) {
        if (b.idle_sound() != -1) {
            call<sound_stop>(ctx, b.idle_sound(), 1u);
            b.set_idle_sound(-1);
        }
    } else if (b.idle_sound() == -1) {
        b.set_idle_sound(play(ctx, o, sound_idle, b.idle_sound_address()));
    }
}

// The engine: climbs in pitch while the query answers 8, winds down in pitch
// and volume once the vehicle moves without it, and stops below volume 6.
void engine_sound(guest_context& ctx, const game_object& o, const path_vehicle_block& b, s16 request) {
    const s32 q = call<drive_state_query>(ctx);
    // Winding down needs both a request to move and an answer other than 8. With no request and no
    // 8, the sound is started if missing and otherwise holds its pitch.
    if (q != driven_state && request != 0) {
        if (b.engine_sound() == -1) return;
        // The stored pitch is sent before it is changed, so each new value is heard one frame
        // later; the climb below works the same way.
        call<sound_pitch_set>(ctx, (u32)b.engine_sound(), 1u, b.pitch());
        b.set_pitch(std::max(b.pitch() - pitch_fall, pitch_low));
        // Clearing the rise makes the next climb begin slowly again.
        b.set_pitch_rise(0);
        // Volume follows the pitch down, one step for each 16 units below the top. From 7936 the
        // first frame gives pitch 7904 and volume 125; the 61st gives 5984 and volume 5, below the
        // limit of 6, and the sound stops.
        const s32 v = std::min((pitch_high - b.pitch()) >> 4, volume_full);
        call<sound_volume_set>(ctx, (u32)b.engine_sound(), 1u, (s16)(volume_full - v));
        if (volume_full - v < volume_stop) {
            call<sound_stop>(ctx, b.engine_sound(), 1u);
            b.set_engine_sound(-1);
        }
        return;
    }
    if (b.engine_sound() == -1) {
        b.set_engine_sound(play(ctx, o, path_vehicle::sound_engine, b.engine_sound_address()));
    } else if (call<drive_state_query>(ctx) == driven_state) {
        call<sound_pitch_set>(ctx, (u32)b.engine_sound(), 1u, b.pitch());
        // The rise itself grows by 3 a frame, so the climb speeds up: 0, 3, 6 and so on. From 5888
        // with a rise of 0, the 38th driven frame reaches the cap of 7936.
        b.set_pitch(std::min(b.pitch() + b.pitch_rise(), pitch_high));
        b.set_pitch_rise(b.pitch_rise() + pitch_rise_step);
    }
}

}  // namespace

// Runs before the first update. The collision, counter and skeleton steps are for variant 0; the
// bone flag and sound state are set for every variant, since the update uses them for all.
void path_vehicle_setup(guest_context& ctx, const path_vehicle_layout&) {
    const game_object o = vehicle(ctx);
    const path_vehicle_block b(ctx, o.private_block());
    if (driven(ctx, o)) {
        // A nonzero state_b starts the vehicle moving with the first update, without any message.
        b.set_run((s32)entity_record(ctx, o.entity()).state_b());
        b.set_state(0);
        const collision_body body(ctx, o.collision_body());
        for (u32 i = 0; i < body.prim_count(); ++i) {
            const collision_prim part(ctx, body.prims() + collision_prim::record_size * i);
            // Parts of groups 0 and 3 become solid. The body's summary must carry its own bit as
            // well, set here as soon as one such part is found.
            if (part.group() == part_kind_a || part.group() == part_kind_b) {
                body.set_summary((u16)(body.summary() | body_has_solid));
                part.set_flags((u16)(part.flags() | part_solid));
                part.set_surface_flags(part_surface);
            }
        }
        const u32 entry = call<archive_entry_address>(ctx, path_vehicle::archive_entry);
        const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
        // The word at +12 of the archive entry is the block to bind; the skeleton is flagged as
        // bound once the call has returned.
        call<skeleton_block_bind>(ctx, s.at, guest_read32(ctx, entry + 12), 0u);
        s.set_flags(s.flags() | skeleton_bound_block);
    }
    const bone_record bone = turned_bone_of(ctx, o);
    bone.set_flags(bone.flags() | bone_driven);
    // The block starts zero-filled, and 0 would pass for a sound handle, so both handles need -1
    // before an update or release looks at them.
    b.set_engine_sound(-1);
    b.set_idle_sound(-1);
    b.set_pitch(pitch_low);
    b.set_pitch_rise(0);
}

// Stops whichever sounds still have a handle. Resetting it to -1 means a repeated release finds
// nothing to stop.
void path_vehicle_release(guest_context& ctx, const path_vehicle_layout&) {
    const path_vehicle_block b(ctx, vehicle(ctx).private_block());
    if (b.engine_sound() != -1) {
        call<sound_stop>(ctx, b.engine_sound(), 1u);
        b.set_engine_sound(-1);
    }
    if (b.idle_sound() != -1) {
        call<sound_stop>(ctx, b.idle_sound(), 1u);
        b.set_idle_sound(-1);
    }
}

// Messages 0 (run a3 / 16 + 1 frames, backward when negative), 1 (a timed
// shake of a3 frames), 2 (mark) and 3 (go to the point at a3). Messages 0, 1
// and 3 need the live vehicle; without one they answer 0 and change nothing.
u32 path_vehicle_message(guest_context& ctx, const path_vehicle_layout&, const entity_record&, u32 object, s32 message,
                         u32 argument) {
    // The mark is the one message answered with 1. The others return 0 even when they are carried
    // out, so 0 doesn't tell a caller that a message was refused.
    if (message == 2) {
        if (object == 0) return 0;
        const game_object o(ctx, object);
        o.set_flags_e(o.flags_e() | marked);
        return 1;
    }
    if (message != 0 && message != 1 && message != 3) return 0;
    if (object == 0) {
        log_printf("path vehicle: message %d for a vehicle without an object, ignored\n", message);
        return 0;
    }
    const game_object o(ctx, object);
    const path_vehicle_block b(ctx, o.private_block());
    if (message == 1) {
        // The count and the shaking bit belong together: without the bit the same number would be
        // taken as a forward run. Switch 2 goes to 0 here and back to 1 when the countdown ends in
        // drive.
        b.set_run((s32)argument);
        b.set_state(b.state() | bits::shaking);
        call<camera_shake_start>(ctx, 1u, shake_amplitude, (s32)(s16)argument);
        switch_script(ctx, 2, 0);
    } else if (message == 0) {
        // The division drops the fraction toward zero before 1 is added: 32 gives 3 frames forward
        // and -48 gives 2 backward, while -31 to -16 give 0, no run at all.
        b.set_run(guest_sdiv((s32)argument, 16).quot + 1);
    } else {
        const actor_record actor(ctx, o.actor());
        actor.set_track_flags(actor.track_flags() | actor_on_path);
        const u32 previous = current_object(ctx);
        // The path routine is given no object, so the vehicle is made current for the call and the
        // previous object is put back for the caller. The argument is the guest address of the
        // target point.
        current_object.set(ctx, object);
        call<actor_follow_path>(ctx, track_leg, short_vector(ctx, argument));
        current_object.set(ctx, previous);
    }
    return 0;
}

// Event type 5 marks the track point passed once it lies behind the event's
// direction; every other event takes the default handling.
void path_vehicle_event(guest_context& ctx, const path_vehicle_layout&, const object_event& e) {
    if (e.type() != event_track) {
        call<object_event_default>(ctx, e);
        return;
    }
    const game_object o = vehicle(ctx);
    const track_record track(ctx, o.track());
    if ((track.flags() & track_point_passed) != 0) return;
    const track_point p(ctx, track.entries() + track_point::record_size * track.segment());
    // Height is ignored: the test is the dot product in the x-z plane of the way from vehicle to
    // point and the event's second vector. A point 100 units along +x with vector (1, 0) gives 100
    // and sets the flag; (-1, 0) gives -100 and doesn't. A right angle counts as passed.
    const s32 dx = (s32)p.pos(0) - (s16)o.position_x(), dz = (s32)p.pos(2) - (s16)o.position_z();
    const s32 ex = (s16)(e.second_xy() & 0xffff), ez = (s16)e.second_z();
    if (dx * ex + dz * ez >= 0) track.set_flags(track.flags() | track_point_passed);
}

void path_vehicle_update(guest_context& ctx, const path_vehicle_layout&) {
    const game_object o = vehicle(ctx);
    const path_vehicle_block b(ctx, o.private_block());
    // Breaks the link on both sides, so neither object keeps a reference to the other.
    if (o.child_link() != 0) {
        const game_object child(ctx, o.child_link());
        child.set_child_link(0);
        child.set_parent(0);
        o.set_child_link(0);
        o.set_parent(0);
    }
    if (driven(ctx, o)) {
        // Drive issues motion commands but doesn't move the object, so the carry works from the
        // position the vehicle has now.
        if (drive(ctx, o, b)) call<rumble_start>(ctx, path_vehicle::rumble_effect, o.position_address(0));
        carry(ctx, o);
    }
    // Bone 3: the body's first two rows negated, its third row as it is.
    const gte_matrix m = turned_bone_of(ctx, o).world();
    // Elements 0 to 5 are the first two rows. Negating two rows leaves a proper rotation, a half
    // turn about the third axis; negating one or three would mirror the bone.
    for (u32 i = 0; i < 9; ++i) m.set_m(i, i < 6 ? (s16)-o.rotation(i) : o.rotation(i));
    // Both sounds use the same request, so within one frame they agree on whether the vehicle is
    // moving.
    const s16 request = actor_record(ctx, o.actor()).primary_request();
    idle_sound(ctx, o, b, request);
    engine_sound(ctx, o, b, request);
}

// The mesh is made over the object's own placement, and its address is kept in the block. It must
// exist before the points, since each point is attached to it.
void point_model_setup(guest_context& ctx, const point_model_layout& l) {
    const game_object o = vehicle(ctx);
    const point_model_block b(ctx, o.private_block());
    const u32 mesh = call<mesh_instance_from_asset>(ctx, l.image.address(l.asset), o.placement().at);
    b.set_mesh(mesh);
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    // Counts down, so the last point is attached first: with two points, k is 1, then 0. Testing
    // before the decrement keeps the unsigned counter from wrapping into the body. Each point has
    // its own descriptor word.
    for (u32 k = l.points; k-- > 0;)
        call<interact_point_attach>(ctx, b.point(k), mesh, guest_read32(ctx, l.image.address(l.descriptors + 4 * k)));
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_PATH_VEHICLE_ROW_BODIES(ov, first, point_setup, asset, table)                                            \
    GUEST_OVERLAY_FUNCTION(ov, first, path_vehicle_setup_##ov, () -> void) {                                         \
        path_vehicle_setup(ctx, path_vehicle_in_##ov);                                                               \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, first + update_at, path_vehicle_update_##ov, () -> void) {                            \
        path_vehicle_update(ctx, path_vehicle_in_##ov);                                                              \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, path_vehicle_release_##ov, () -> void) {                          \
        path_vehicle_release(ctx, path_vehicle_in_##ov);                                                             \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, path_vehicle_message_##ov,                                        \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {                   \
        return path_vehicle_message(ctx, path_vehicle_in_##ov, entity, object, message, argument);                   \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, first + event_at, path_vehicle_event_##ov, (object_event e) -> void) {                \
        path_vehicle_event(ctx, path_vehicle_in_##ov, e);                                                            \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, point_setup, point_model_setup_##ov, () -> void) {                                    \
        point_model_setup(ctx, point_model_in_##ov);                                                                 \
    }
// Expands once for each of tovak3c, tovak3d, tovak3f and tovak3g. The asset and table arguments go
// unused here because the header has already put them into the point model's layout.
QEL_PATH_VEHICLE_IMAGES(QEL_PATH_VEHICLE_ROW_BODIES)
#undef QEL_PATH_VEHICLE_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak4c, 0xf08c, point_model_setup_tovak4c, () -> void) {
    point_model_setup(ctx, point_model_in_tovak4c);
}
