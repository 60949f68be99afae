// Creating, configuring, placing and destroying cameras; the mode stack and
// the main camera's aim mode.
#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/player_private_fields.h"
#include "game/records/render_view.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// camera_move_start divides 4096 by this: 4096 / 30 gives a step of 136, so 30 steps reach 4080
// and the 31st completes the move, unless camera_move_step's short-distance finish ends it sooner.
constexpr u32 aim_move_frames = 30;
// Times the player's look alone; the camera's own way back is timed by camera_move_start_if_far.
constexpr u32 aim_return_frames = 10;
// Lower bounds for the dead zones, index 0 for pitch and 1 for yaw: a pitch dead zone of 12
// becomes 20, while 35 stays.
constexpr u8 min_pitch_dead_zone = 20, min_yaw_dead_zone = 50;

// Whether `camera` is one of the cameras in the process list.
bool listed(guest_context& ctx, u32 camera) {
    for (u32 n = call<process_next_of_kind>(ctx, process_list, process_kind::camera); n != 0;
         n = call<process_next_of_kind>(ctx, n, process_kind::camera)) {
        charge(ctx, 6);
        if (n == camera) return true;
    }
    return false;
}

// camera_aim_mode_enter's frame: the point the player looks at.
struct aim_enter_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(short_vector, look, 24);
    using guest_record::guest_record;
};

// Moves the six words of a mode, flags included, both into a camera and out to a stack entry, so a
// restored mode brings its own flags back.
void copy_mode(const mode_block& to, const mode_block& from) {
    for (u32 i = 0; i < 6; ++i) to.set_word(i, from.word(i));
}
}  // namespace

// Resets the main view's transform and attaches it to the world render view.
GUEST_FUNCTION(0x800165fc, camera_init, () -> void) {
    charge(ctx, 30);
    view_camera_record v = view_camera_state(ctx);
    // The whole record is cleared first, so the next line needs to write only the diagonal. With
    // 4096 as 1.0, that makes an identity matrix.
    for (u32 i = 0; i < view_camera_record::record_size / 4; ++i) v.set_word(i, 0);
    v.set_rotation(0, 4096), v.set_rotation(4, 4096), v.set_rotation(8, 4096);
    v.set_world_view(main_view(ctx));
    render_view(ctx, main_view(ctx)).set_camera_matrix(v.matrix_address());
}

// Builds the camera in a zeroed block, applies its mode, then lists it and returns its address. A
// zero block selects the default mode. The target and angle source go in before the mode, because
// applying a mode to a fresh camera already computes angles and the look-at point.
GUEST_FUNCTION(0x800166c8, camera_create, (u32 block, u32 owner, u32 target, u32 offset, u32 source, u32 extra, s16 kept) -> u32) {
    charge(ctx, 40);
    // Zeroed memory is a valid start: the mode stack is empty and both point moves have step 0,
    // meaning none is running.
    camera_state c(ctx, call<heap_alloc_zeroed>(ctx, camera_record_size, camera_heap_tag));
    c.set_owner(owner);
    c.set_target(target);
    c.set_target_offset(offset);
    c.set_angle_source(source);
    c.set_create_argument(kept);
    c.set_flags(camera_flags::fresh);
    call<camera_apply_mode>(ctx, c.at, block, extra, 0u, 0u);
    // The new camera is not listed yet, so it keeps its own active bit.
    if (c.has_mode(mode_bits::active)) call<camera_deactivate_owner>(ctx, owner);
    call<process_insert>(ctx, process_list, c.at, (u32)camera_priority);
    process_node n = c.node();
    n.set_kind(process_kind::camera);
    n.set_update(camera_control::address);
    // Destroying through this handler also frees the saved modes; freeing the camera block alone
    // would leak them.
    n.set_destroy(camera_destroy::address);
    return c.at;
}

GUEST_FUNCTION(0x80017008, camera_deactivate_owner, (u32 owner) -> void) {
    charge(ctx, 8);
    for (u32 n = call<process_next_of_kind>(ctx, process_list, process_kind::camera); n != 0;
         n = call<process_next_of_kind>(ctx, n, process_kind::camera)) {
        charge(ctx, 8);
        camera_state c(ctx, n);
        // Cameras of the same owner lose the active bit but stay listed, so camera_snap can still
        // find and re-activate them.
        if (c.owner() == owner) c.set_mode_flags(c.mode_flags() & ~mode_bits::active);
    }
}

// Copies the mode in; a fresh camera takes its distance and angles at once
// and asks for a start view, any other glides (move frames) or is placed.
GUEST_FUNCTION(0x800167d4, camera_apply_mode, (camera_state c, u32 block_given, u32 extra, u32 look, u32 eye) -> void) {
    const u32 given = block_given != 0 ? block_given : default_camera_mode;
    charge(ctx, 40);
    // The block may be the camera's own mode, as when camera_snap re-applies it; then there is
    // nothing to copy and both names refer to the same words.
    const mode_block block(ctx, given), mode = c.mode();
    if (given != mode.at) copy_mode(mode, block);
    u32 flags = mode.flags();
    if (mode.drag(0) != 0) flags |= mode_bits::vertical_drag;
    if (mode.drag(1) != 0) flags |= mode_bits::horizontal_drag;
    // A path mode also counts as fixed. camera_path_follow delivers its eye through the fixed
    // point, and a camera that has lost its path falls back to the fixed look-at.
    if (flags & mode_bits::path_eye) flags |= mode_bits::fixed_eye;
    if (flags & mode_bits::path_look) flags |= mode_bits::fixed_look_at;
    mode.set_flags(flags);
    if (mode.dead_zone(0) < min_pitch_dead_zone) mode.set_dead_zone(0, min_pitch_dead_zone);
    if (mode.dead_zone(1) < min_yaw_dead_zone) mode.set_dead_zone(1, min_yaw_dead_zone);

    if (c.has_flags(camera_flags::fresh)) {
        c.set_distance(block.distance());
        c.set_orientation_distance(block.distance());
        c.set_look_ahead_distance(block.look_ahead());
        for (u32 axis = 0; axis < 2; ++axis) {
            call<camera_mode_angle_target>(ctx, c.at, axis);
            // A mode target of -1 means the mode asks for no angle on that axis, so the current
            // angle stays.
            if (c.mode_target(axis) != -1) c.set_angle(axis, c.mode_target(axis));
        }
        for (u32 axis = 0; axis < 2; ++axis) c.set_start_angle(axis, c.angle(axis));
        call<camera_look_at_update>(ctx, c.at);
        // The targets have been used up by the direct angle setting above; -1 clears them so that
        // they do not go on steering the camera.
        for (u32 axis = 0; axis < 2; ++axis) c.set_mode_target(axis, -1), c.set_forced_target(axis, -1);
        call<camera_request_reset>(ctx, c.at);
    }
    // The extra bits go in before the fixed-point tests below, so they count there too.
    c.set_mode_flags(c.mode_flags() | extra);
    if (c.has_mode(mode_bits::fixed_look_at)) call<camera_set_fixed_points>(ctx, c.at, look, 0u);
    if (c.has_mode(mode_bits::fixed_eye)) call<camera_set_fixed_points>(ctx, c.at, 0u, eye);

    // With a glide time or a pending mode change, both point moves are requested and
    // camera_move_start_if_far later picks the length. Otherwise the camera is placed at once, and
    // a zero argument keeps the current look source or eye.
    if (c.move_frames() != 0 || c.has_flags(camera_flags::mode_change)) {
        if (!c.has_flags(camera_flags::fresh | camera_flags::choose_start_view)) c.set_flag_bits(camera_flags::move_requests);
    } else if (!c.has_flags(camera_flags::choose_start_view)) {
        call<camera_place>(ctx, c.at, c.has_mode(mode_bits::fixed_look_at) ? c.fixed_look_at_address() : 0u,
                           c.has_mode(mode_bits::fixed_eye) ? c.fixed_eye_address() : 0u, 0u);
    }
}

// Places the camera at once: no trail, no moves.
GUEST_FUNCTION(0x80016bb4, camera_place, (camera_state c, u32 look_given, u32 eye_given, u32 rebuild) -> void) {
    const u32 look = look_given != 0 ? look_given : c.look_source_address();
    const u32 eye = eye_given != 0 ? eye_given : c.eye_point_address();
    charge(ctx, 20);
    call<camera_set_points>(ctx, c.at, look, eye);
    call<camera_trail_reset>(ctx, c.at);
    call<camera_stop_moves>(ctx, c.at);
    if (rebuild == 1) call<rotation_from_angles>(ctx, c.angle_address(), view_camera_record(ctx, c.owner()).matrix_address());
}

GUEST_FUNCTION(0x80016c24, camera_set_points, (camera_state c, short_vector look, short_vector eye) -> void) {
    charge(ctx, 50);
    s16 l[3], e[3];
    // Both points are read before anything is stored, because the arguments may be the camera's
    // own look source, eye or fixed points, which are written below.
    for (u32 i = 0; i < 3; ++i) l[i] = look.v(i), e[i] = eye.v(i);
    const view_camera_record owner(ctx, c.owner());
    for (u32 i = 0; i < 3; ++i) {
        c.set_look_source(i, l[i]);
        c.set_eye_point(i, e[i]);
        owner.set_position(i, e[i]);
    }
    for (u32 i = 0; i < 3; ++i) {
        c.set_look_at_point(i, (s16)(c.look_source(i) + c.look_ahead_offset(i)));
        // Previous values are made equal to the current ones, so the jump does not show up as
        // target velocity or as a sudden change of height in the next look-at update.
        c.set_prev_look_source(i, c.look_source(i));
        c.set_prev_eye_point(i, c.eye_point(i));
        c.set_prev_target_point(i, c.target_point(i));
    }
    call<camera_set_fixed_points>(ctx, c.at, c.look_source_address(), c.eye_point_address());
    for (u32 i = 0; i < 3; ++i) c.set_swept_eye(i, c.eye_point(i));
    call<camera_aim_update>(ctx, c.at, c.angle_address());
    // The angles are copied after camera_aim_update has been given their address to work on, so
    // the owner and the camera agree.
    for (u32 i = 0; i < 3; ++i) owner.set_angle(i, c.angle(i));
    s32 sq = 0;
    for (u32 i = 0; i < 3; ++i) {
        // The distance is measured to the look-at point, look-ahead included, not to the bare look
        // source.
        const s32 d = (s16)(c.eye_point(i) - c.look_at_point(i));
        sq += d * d;
    }
    const s16 d = (s16)call<fixed_sqrt>(ctx, (u32)sq);
    c.set_distance(d);
    c.set_orientation_distance(d);
    for (u32 i = 0; i < 2; ++i) c.set_start_angle(i, c.angle(i));
    c.set_flag_bits(camera_flags::take_orientation);
}

// Saves the mode and its fixed points and applies the new mode as active and
// pushed. When no entry can be had the stack is full: the push does nothing.
GUEST_FUNCTION(0x80016dec, camera_mode_push, (camera_state c, u32 block, u32 look, u32 eye) -> void) {
    charge(ctx, 30);
    // The entry is allocated before the camera is touched, so a failed push leaves the current
    // mode and its points as they were.
    const u32 saved = call<heap_alloc>(ctx, camera_mode_entry::record_size, camera_mode_entry_tag);
    if (saved == 0) return;
    camera_mode_entry e(ctx, saved);
    e.set_next(c.mode_stack());
    copy_mode(e.mode(), c.mode());
    // The fixed points are saved as well, since applying a mode with fixed points overwrites them.
    for (u32 i = 0; i < 3; ++i) e.set_fixed_look_at(i, c.fixed_look_at(i)), e.set_fixed_eye(i, c.fixed_eye(i));
    c.set_mode_stack(e.at);
    call<camera_apply_mode>(ctx, c.at, block, mode_bits::active | mode_bits::pushed, look, eye);
}

// Restores the newest saved mode; an empty stack has nothing to restore.
GUEST_FUNCTION(0x80016ea0, camera_mode_pop, (camera_state c) -> void) {
    charge(ctx, 24);
    if (c.mode_stack() == 0) return;
    camera_mode_entry e(ctx, c.mode_stack());
    // The entry is still in use here, as it holds the mode and both points being applied, so it is
    // unlinked and freed afterwards. No extra bits are needed because the saved flags come back
    // with the mode.
    call<camera_apply_mode>(ctx, c.at, e.mode_address(), 0u, e.fixed_look_at_address(), e.fixed_eye_address());
    c.set_mode_stack(e.next());
    call<heap_free>(ctx, e.at);
    c.set_reset_request(1);
}

// Sets both the request field and the flag; camera_mode_pop sets the field alone.
GUEST_FUNCTION(0x80016f78, camera_request_reset, (camera_state c) -> void) {
    charge(ctx, 6);
    c.set_reset_request(1);
    c.set_flag_bits(camera_flags::reset_request);
}

// Re-activates a listed camera as a fresh one; the next frame re-selects the
// zone camera and chooses a start view.
GUEST_FUNCTION(0x80017078, camera_snap, (camera_state c, u32 copy) -> void) {
    charge(ctx, 20);
    // The test compares addresses only, so a camera that has left the list is neither read nor
    // written.
    if (!listed(ctx, c.at)) return;
    c.set_mode_flags(c.mode_flags() | mode_bits::active);
    c.set_flag_bits(camera_flags::fresh);
    // Freezes the present view: the current look source and eye become the fixed points that are
    // handed to camera_apply_mode next.
    if (copy == 1) call<camera_set_fixed_points>(ctx, c.at, c.look_source_address(), c.eye_point_address());
    call<camera_apply_mode>(ctx, c.at, c.mode().at, mode_bits::active, c.fixed_look_at_address(),
                            c.fixed_eye_address());
    // camera_apply_mode ran this update before it set the fixed points, so it is run again to take
    // them into account.
    call<camera_look_at_update>(ctx, c.at);
}

GUEST_FUNCTION(0x80017134, camera_destroy, (camera_state c) -> void) {
    charge(ctx, 20);
    for (u32 e = c.mode_stack(); e != 0;) {
        charge(ctx, 8);
        // The link is read before the entry is freed, as it lies inside the entry.
        const u32 next = camera_mode_entry(ctx, e).next();
        call<heap_free>(ctx, e);
        e = next;
    }
    // Unlinking comes before freeing, so the process list does not lead to freed memory.
    call<process_unlink>(ctx, process_list, c.at);
    call<heap_free>(ctx, c.at);
}

// The main camera glides into the aim mode over 30 frames and the player
// looks along it. Without a main camera there is nothing to switch.
GUEST_FUNCTION(0x8001640c, camera_aim_mode_enter, () -> void) {
    charge(ctx, 40);
    const u32 found = call<camera_find>(ctx, view_camera_state.address);
    if (found == 0) return;
    camera_state c(ctx, found);
    call<camera_mode_push>(ctx, c.at, aim_camera_mode, 0u, 0u);
    // Stopping first sets both steps to 0, which lets the two camera_move_start calls below take
    // their first step at once. It also clears the move requests, so they are set again after it.
    call<camera_stop_moves>(ctx, c.at);
    c.set_flag_bits(camera_flags::move_requests);
    guest_frame_of<aim_enter_frame> frame(ctx);
    call<camera_move_start>(ctx, c.at, c.look_move().at, c.prev_look_source_address(), c.fixed_look_at_address(),
                            aim_move_frames);
    call<camera_move_start>(ctx, c.at, c.eye_move().at, c.prev_eye_point_address(), c.fixed_eye_address(),
                            aim_move_frames);
    const game_object player(ctx, player_object(ctx));
    const short_vector look = frame->look();
    look.set_x(0);
    // The look point has only a height, minus the unsigned 16-bit class height: 1700 gives y =
    // -1700.
    look.set_y((s16)-(s32)(u16)class_descriptor(ctx, player.class_desc()).height());
    look.set_z(0);
    call<character_look_at>(ctx, player.at, look.at, 4096u, aim_move_frames, 0u);
}

GUEST_FUNCTION(0x8001656c, camera_aim_mode_leave, () -> void) {
    charge(ctx, 30);
    const u32 found = call<camera_find>(ctx, view_camera_state.address);
    // The mode number is tested because a push that found no entry never entered the aim mode, and
    // popping then would remove some other saved mode.
    if (found == 0 || camera_state(ctx, found).mode_number() != aim_mode_number) return;
    camera_state c(ctx, found);
    call<camera_mode_pop>(ctx, c.at);
    call<camera_stop_moves>(ctx, c.at);
    for (u32 axis = 0; axis < 2; ++axis) c.set_forced_target(axis, -1);
    // The requests are set after camera_stop_moves, which would clear them. They lead to a glide
    // only if the points lie more than 200 units apart and the restored mode has a glide time.
    c.set_flags((c.flags() | camera_flags::move_requests) & ~camera_flags::angles_forced);
    const game_object player(ctx, player_object(ctx));
    call<character_look_at>(ctx, player.at, player_private(ctx, player.private_block()).rest_look_point_address(),
                            4096u, aim_return_frames, 0u);
}
