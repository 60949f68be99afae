// Level 1's cutscene callbacks: the scenes' actors spawned, placed and turned,
// the cutscene eye along its timetable, the scene view settings, the repairs
// when the player skips a scene, and the scene camera pushed on the main
// camera behind the current object.
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "game/records/actor_requests_record.h"
#include "game/records/camera_state.h"
#include "game/records/class_descriptor.h"
#include "game/records/cutscene_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/mode_block.h"
#include "game/records/model_instance.h"
#include "game/records/mount_record.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 cutscene_skipped = 0x800000;
constexpr u32 cutscene_eye_at_once = 0x100000;
constexpr u32 skeleton_hidden = 0x1;
constexpr u32 actor_flags_d = 8;
constexpr u32 actor_kept = 0x2000000;  // flags E
constexpr s16 actor_colour_factor = 5120;
// The opening scene sets the scene pair of depth shift and fog range in scene_actor_setup, and
// scene_end_restore_player puts the normal pair back, whether the scene was skipped or not.
constexpr u32 scene_depth_shift = 1, normal_depth_shift = 2;
constexpr s32 scene_fog_near = 0x3000, scene_fog_far = 16380, normal_fog_near = 6144, normal_fog_far = 8190;
constexpr u16 settings_take_far = 0x6;  // take up +8 and +10
constexpr s16 end_projection = 380, end_far_distance = 8192;
// The eye rows end at frame 1079. After that the timetable acts on frame 1380 alone, and past 1560
// it returns before it reads the actor.
constexpr s32 last_timed_frame = 1560, slot_frame = 1380;
constexpr s32 late_skip_frame = 725;
constexpr s32 scene_object = 555;
constexpr u32 lookup_live = 4;

// A 16-byte placement or facing block in the callback's frame.
struct block_frame : guest_record {
    static constexpr u32 record_size = 16 + face_point_request::record_size;
    GUEST_SUBRECORD(face_point_request, block, 16);
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// The lookup's out word.
struct lookup_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_FIELD(u32, live, 16);
    using guest_record::guest_record;
};

// The scene camera's mode block and point.
struct camera_frame : guest_record {
    static constexpr u32 record_size = 16 + mode_block::record_size + short_vector::record_size;
    GUEST_SUBRECORD(mode_block, block, 16);
    GUEST_SUBRECORD(short_vector, point, 16 + mode_block::record_size);
    using guest_record::guest_record;
};

cutscene_record running(guest_context& ctx) { return cutscene_record(ctx, cutscene_current(ctx)); }
bool skipped(guest_context& ctx) { return running(ctx).has(cutscene_skipped); }
render_view level_view(guest_context& ctx) { return render_view(ctx, main_view(ctx)); }
u32 at(u32 offset) { return tovak1_image.address(offset); }

// Both arguments are offsets in the tovak1 image; callbacks of other images must form their own
// addresses.
void place_and_face(guest_context& ctx, u32 placement, u32 facing) {
    call<actor_slot_bind_zero>(ctx, 0, at(placement));
    call<object_face_point>(ctx, at(facing));
}

void slot_steps_and_pickup(guest_context& ctx) {
    for (u32 slot = 1; slot <= 3; ++slot) call<actor_slot_clear>(ctx, slot);
    call<pickup_apply>(ctx, 11);
}

void take_up_far_settings(guest_context& ctx) {
    const world_render_settings s = world_render_params(ctx).live();
    s.set_projection(end_projection);
    // The flags are read before the far distance and blend steps are set and written back last, so
    // the final word is the earlier flags plus the two bits.
    const u16 flags = s.flags();
    s.set_far_distance(end_far_distance);
    s.set_blend_steps(1);
    s.set_flags(flags | settings_take_far);
}

// The eye offset of a frame of the opening scene, or none.
struct eye_row {
    s32 last;  // the row covers the frames up to this one
    bool moves;
    s32 dx, dy, dz;
};
constexpr eye_row eye_rows[] = {
    {179, true, 4000, 2000, 4000},   {359, true, 2000, -4000, -2000}, {419, false, 0, 0, 0},
    {569, true, -3000, -4000, -3000}, {869, true, -3000, 500, -3000}, {1079, true, -3000, 500, 3000},
};

u32 camera_address(guest_context& ctx) { return view_camera_state(ctx).last_camera(); }

}  // namespace

// ---- The opening scene --------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak1, 0xedc, scene_actor_setup, () -> void) {
    charge(ctx, 40);
    call<object_spawn_to_slot>(ctx, 1, 41, 0, 23134, 2740, 534, 0);
    const cutscene_record r = running(ctx);
    // Slot 1 has been filled by the spawn above, so this read cannot move ahead of it.
    const game_object actor(ctx, r.actors(1));
    r.set_focus(actor.at);
    actor.set_flags_d(actor_flags_d);
    guest_frame_of<block_frame> frame(ctx);
    const face_point_request face = frame->block();
    face.set_point(0, -9867);
    face.set_point(1, 2740);
    face.set_point(2, 9924);
    // The id is reached through the focus, which was just set to the new actor, so the request
    // names that actor.
    face.set_object_id(entity_record(ctx, game_object(ctx, r.focus()).entity()).id());
    call<object_face_point>(ctx, face);
    call<view_set_depth_shift>(ctx, level_view(ctx), scene_depth_shift);
    call<view_set_fog_range>(ctx, level_view(ctx), scene_fog_near, scene_fog_far);
    const view_item colour(ctx, model_instance(ctx, actor.model_instance()).view_item());
    for (u32 i = 0; i < 3; ++i) colour.set_second_colour(i, actor_colour_factor);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0xfe4, scene_eye_timetable, () -> void) {
    charge(ctx, 20);
    const cutscene_record r = running(ctx);
    const s32 t = r.time();
    if (t > last_timed_frame) return;
    const game_object actor(ctx, r.actors(1));
    for (const eye_row& row : eye_rows) {
        if (t > row.last) continue;
        // Frames 360 to 419 end here, with the eye channel and its bit untouched.
        if (!row.moves) return;
        // The whole part keeps the low 16 bits of the sum.
        const cutscene_channel eye = r.channel(0);
        // The channel holds the whole part in the upper 16 bits: actor x 23134 plus 4000 gives
        // 27134 there, and a sum of -3000 gives 0xF448. Because the offset is added to the actor's
        // present position, the eye follows the actor on each such frame.
        eye.set_value(0, (s32)((u32)(row.dx + actor.position_x()) << 16));
        eye.set_value(1, (s32)((u32)(row.dy + actor.position_y()) << 16));
        r.set_bits(cutscene_eye_at_once);
        eye.set_value(2, (s32)((u32)(row.dz + actor.position_z()) << 16));
        return;
    }
    // The match is exact, so the placement below belongs to that one frame.
    if (t != slot_frame) return;
    charge(ctx, 30);
    guest_frame_of<block_frame> frame(ctx);
    const face_point_request b = frame->block();
    // Entries 2, 5 and 8 form one column of the rotation. An entry of 4096 shifts the point by
    // -512 in x or z but by +256 in y, where the sign is kept and the shift is one more.
    b.set_point(0, actor.position_x() + ((-(s32)actor.rotation(2)) >> 3));
    b.set_point(1, actor.position_y() + ((s32)actor.rotation(5) >> 4));
    b.set_point(2, actor.position_z() + ((-(s32)actor.rotation(8)) >> 3));
    b.set_object_id(scene_object);
    call<actor_slot_bind_zero>(ctx, 0, b.at);
    // The same block is reused for the facing, so its point is overwritten once the binding call
    // has returned. The new point is again relative to the actor.
    b.set_point(0, actor.position_x() - 12074);
    b.set_point(1, actor.position_y() + 4439);
    b.set_point(2, actor.position_z() + 9858);
    b.set_object_id(scene_object);
    call<object_face_point>(ctx, b);
}

// Ends the opening scene on both routes: the player is made visible, the view gets its normal
// settings back, and the actor is either kept after a full run or deleted after a skip.
GUEST_OVERLAY_FUNCTION(tovak1, 0x1224, scene_end_restore_player, () -> void) {
    charge(ctx, 40);
    guest_frame_of<block_frame> frame(ctx);
    // Copies the 16 bytes of the end position into the frame, where frame->point() reads them.
    for (u32 i = 0; i < 4; ++i) guest_write32(ctx, frame->block().at + 4 * i, guest_read32(ctx, at(tovak1_player_end_position) + 4 * i));
    const game_object player(ctx, player_object(ctx));
    const skeleton_record skeleton(ctx, model_instance(ctx, player.model_instance()).skeleton());
    // Clears the hidden bit alone; the skeleton's other flags stay.
    skeleton.set_flags(skeleton.flags() & ~skeleton_hidden);
    const u32 actor = running(ctx).actors(1);
    if (!skipped(ctx)) {
        call<object_set_position>(ctx, player, frame->point(), 1);
        // After a full run the actor remains, marked in its flags E. A slot without an actor is
        // passed over.
        if (actor != 0) game_object(ctx, actor).set_flags_e(game_object(ctx, actor).flags_e() | actor_kept);
    } else if (actor != 0) {
        // The carrier is cleared before the move, the settle and the deletion, so none of them
        // runs with the player still carried. If the scene was skipped with no actor in slot 1,
        // the player's position is left alone.
        mount_record(ctx, player.mount()).set_carrier(0);
        call<object_set_position>(ctx, player, frame->point(), 1);
        call<character_motion_settle>(ctx, player);
        call<object_post_delete>(ctx, actor, 1);
    }
    call<object_face_point>(ctx, at(tovak1_end_facing));
    call<view_set_depth_shift>(ctx, level_view(ctx), normal_depth_shift);
    call<view_set_fog_range>(ctx, level_view(ctx), normal_fog_near, normal_fog_far);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x1340, scene_end_object_states, () -> void) {
    charge(ctx, 20);
    // A full run needs none of these messages; they bring the objects to their end states after a
    // skip.
    if (skipped(ctx)) {
        call<object_send_message>(ctx, 1670, 4, 0);
        call<object_send_message>(ctx, 1554, 0, 0);
        // Each of these asks for its state 2, else takes the fallback.
        struct fallback {
            s32 id;
            u32 message;
        };
        for (const fallback f : {fallback{1614, 0}, fallback{1661, 0}, fallback{1664, 1}, fallback{1665, 1}}) {
            charge(ctx, 8);
            // An answer of 0 to message 2 leads to the fallback, which is 0 for 1614 and 1661 and
            // 1 for 1664 and 1665.
            if (call<object_send_message>(ctx, f.id, 2, 0) == 0) call<object_send_message>(ctx, f.id, f.message, 0);
        }
    }
    // Outside the skip test, so the held sound ends on both routes.
    held_sound_stop(ctx, held_sound(ctx, tovak1_kept_sound.address()));
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x145c, scene_focus_player_place_a, () -> void) {
    charge(ctx, 10);
    // The focus goes to the player before placement and facing are applied, as in the other two
    // callbacks of this shape.
    running(ctx).set_focus(player_object(ctx));
    place_and_face(ctx, tovak1_place_a, tovak1_face_a);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x14a4, scene_slot_steps_pickup_a, () -> void) {
    charge(ctx, 10);
    slot_steps_and_pickup(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x14dc, scene_focus_player_place_b, () -> void) {
    charge(ctx, 10);
    running(ctx).set_focus(player_object(ctx));
    place_and_face(ctx, tovak1_place_b, tovak1_face_b);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x1524, scene_slot_steps_pickup_b, () -> void) {
    charge(ctx, 10);
    slot_steps_and_pickup(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x155c, scene_slot0_place_face, () -> void) {
    charge(ctx, 8);
    place_and_face(ctx, tovak1_place_c, tovak1_face_c);
}

// After a skip it first repairs the objects and, for an early one, the player's position. The two
// messages, the music request and the view settings at the end apply on both routes.
GUEST_OVERLAY_FUNCTION(tovak1, 0x1590, scene_end_world_settings, () -> void) {
    charge(ctx, 40);
    if (skipped(ctx)) {
        // Message 2 follows only if message 5 is answered with 0.
        if (call<object_send_message>(ctx, 8889, 5, 0) == 0) call<object_send_message>(ctx, 8889, 2, 0);
        {
            guest_frame_of<lookup_frame> frame(ctx);
            call<object_lookup>(ctx, 8892, lookup_live, frame->live_address());
            // The lookup hands back its object through the frame word; 0 there means nothing to
            // delete. The inner braces end this frame before the next one is opened.
            if (frame->live() != 0) call<object_post_delete>(ctx, frame->live(), 1);
        }
        // A skip at frame 724 still moves the player to the fixed point; from frame 725 on the
        // position is left as it is.
        if (running(ctx).time() < late_skip_frame) {
            guest_frame_of<block_frame> frame(ctx);
            const long_vector p = frame->point();
            p.set_x(2390);
            p.set_y(1350);
            p.set_z(-1200);
            call<object_set_position>(ctx, player_object(ctx), p, 1);
            call<control_entry_set>(ctx, 1);
        }
    }
    call<object_send_message>(ctx, 9444, 1, 0);
    call<object_send_message>(ctx, 8774, 0, 0);
    game_flow(ctx).set_music_request(9);
    take_up_far_settings(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x16b8, scene_spawn_five_actors, () -> void) {
    charge(ctx, 40);
    call<entity_cond_prepare>(ctx, 8774);
    call<actor_slot_bind_zero>(ctx, 0, at(tovak1_place_five));
    // The first argument names the slot, so the call order is free to differ: slots 2 to 5 are
    // filled with kind 27 first and slot 1 with kind 29 last.
    call<object_spawn_to_slot>(ctx, 2, 27, 1, 1500, 1450, 2800, 2048);
    call<object_spawn_to_slot>(ctx, 3, 27, 1, 1800, 1450, 2300, 2048);
    call<object_spawn_to_slot>(ctx, 4, 27, 1, 700, 1450, 2150, 2048);
    call<object_spawn_to_slot>(ctx, 5, 27, 1, 1150, 1450, 1850, 2048);
    call<object_spawn_to_slot>(ctx, 1, 29, 1, -2450, 1400, -150, 1028);
    call<object_face_point>(ctx, at(tovak1_face_five));
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x17c4, scene_letterbox_call, () -> void) {
    charge(ctx, 4);
    call<letterbox_aux>(ctx, 1);
}

// ---- Later scenes ---------------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak1, 0x2a0c, scene_music_word_3, () -> u32) {
    charge(ctx, 4);
    game_flow(ctx).set_music_request(3);
    // The return value repeats the music word just requested.
    return 3;
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x2a1c, scene_pickup_16, () -> u32) {
    charge(ctx, 12);
    call<pickup_apply>(ctx, 16);
    call<stream_request>(ctx, 1, 1, 0);
    level_state_table.set(ctx, 4, 1);
    // Returns the same value that was stored in entry 4 of the state table.
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x2a54, scene_focus_player_place, () -> void) {
    charge(ctx, 10);
    running(ctx).set_focus(player_object(ctx));
    place_and_face(ctx, tovak1_place_player, tovak1_face_player);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x2a9c, scene_triple_explosion, () -> void) {
    charge(ctx, 12);
    constexpr s32 points[3][3] = {{7338, 949, 6971}, {7186, 584, 6582}, {7494, 421, 6285}};
    guest_frame_of<block_frame> frame(ctx);
    for (const auto& p : points) {
        charge(ctx, 10);
        // The three explosions use one frame point that is rewritten on each pass, so
        // explosion_spawn must be done with the address when it returns.
        for (u32 i = 0; i < 3; ++i) frame->point().set_v(i, p[i]);
        call<explosion_spawn>(ctx, at(tovak1_triple_explosion), frame->point().at);
    }
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x2b2c, scene_end_render_skip, () -> void) {
    charge(ctx, 30);
    if (skipped(ctx)) {
        const cutscene_record r = running(ctx);
        // An empty slot reads as 0 and is passed over, for slot 2 here and slot 1 below.
        if (const u32 a = r.actors(2)) {
            // Message 1 straight to the live object's own handler; a class
            // without one gets nothing.
            const game_object o(ctx, a);
            const u32 handler = class_descriptor(ctx, o.class_desc()).message_handler();
            // The handler is called by address, so a zero one has to be caught here; the case is
            // logged and the rest of the repair goes on.
            if (handler != 0)
                call_address(ctx, handler, o.entity(), o.at, 1, 0);
            else
                log_printf("tovak1: scene actor in slot 2 (class %08x) has no message handler\n", o.class_desc());
        }
        if (const u32 b = r.actors(1)) call<object_post_delete>(ctx, b, 1);
        call<object_send_message>(ctx, 2166, 0, 0);
        call<control_entry_set>(ctx, 0);
    }
    // Applies after a full run as well as a skip.
    take_up_far_settings(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x2bf4, scene_end_pickup_10, () -> void) {
    charge(ctx, 14);
    // A skip steps the two entities and clears slots 1 and 2; pickup 10 is applied on both routes.
    if (skipped(ctx)) {
        call<scene_entity_step>(ctx, 6972);
        call<scene_entity_step>(ctx, 6973);
        call<actor_slot_clear>(ctx, 1);
        call<actor_slot_clear>(ctx, 2);
    }
    call<pickup_apply>(ctx, 10);
}

// ---- The scene camera -----------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak1, 0x2e0c, point_behind_current_object, (short_vector destination) -> void) {
    charge(ctx, 14);
    const game_object o(ctx, current_object(ctx));
    // Half of the rotation column is taken off the position: an entry of 4096 moves the point by
    // 2048. y loses a further 400. The results are cut to 16 bits, so a position outside that
    // range would wrap.
    destination.set_x((s16)(o.position_x() - (o.rotation(2) >> 1)));
    destination.set_y((s16)(o.position_y() - (o.rotation(5) >> 1) - 400));
    destination.set_z((s16)(o.position_z() - (o.rotation(8) >> 1)));
}

// Puts the scene's mode block on the main camera's mode stack with the eye behind the current
// object. scene_camera_pop is its counterpart and has to take off what this leaves.
GUEST_OVERLAY_FUNCTION(tovak1, 0x2c58, scene_camera_push, () -> void) {
    charge(ctx, 30);
    guest_frame_of<camera_frame> frame(ctx);
    // Copies whole words, so the size of mode_block must be a multiple of 4 or its tail would be
    // missed.
    for (u32 i = 0; i < mode_block::record_size / 4; ++i)
        guest_write32(ctx, frame->block().at + 4 * i, guest_read32(ctx, at(tovak1_scene_mode_block) + 4 * i));
    const camera_state c(ctx, camera_address(ctx));
    // Read before the pop, which can change the mode number; the test at the end needs the earlier
    // answer.
    const bool aiming = c.mode_number() == aim_mode_number;
    // Aiming: the aim block comes off, the scene block goes on and aim mode
    // is entered again on top of it.
    if (aiming) call<camera_mode_pop>(ctx, c);
    call<point_behind_current_object>(ctx, frame->point());
    call<camera_mode_push>(ctx, c, frame->block().at, 0, frame->point().at);
    if (aiming) call<camera_aim_mode_enter>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x2d14, scene_camera_follow, () -> void) {
    charge(ctx, 16);
    const camera_state c(ctx, camera_address(ctx));
    // While aiming, the aim mode sits on top and the camera is left to it.
    if (c.mode_number() == aim_mode_number) return;
    // Bit 0 of the mode flags selects the eye that is written. The fixed eye also needs a move
    // request; the other branch writes the eye point and aims the look source at the player, cut
    // to 16 bits.
    if (c.mode_flags() & 1) {
        call<point_behind_current_object>(ctx, c.fixed_eye_address());
        c.set_flags(c.flags() | camera_flags::eye_move_request);
    } else {
        call<point_behind_current_object>(ctx, c.eye_point_address());
        const game_object player(ctx, player_object(ctx));
        for (u32 i = 0; i < 3; ++i) c.set_look_source(i, (s16)player.position(i));
    }
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x2db0, scene_camera_pop, () -> void) {
    charge(ctx, 12);
    const camera_state c(ctx, camera_address(ctx));
    if (c.mode_number() == aim_mode_number) {
        // While aiming, the first pop takes off the aim block and the second the scene block
        // beneath it; aim mode is then entered again over what remains. With a single pop the
        // scene block would stay on the stack.
        call<camera_mode_pop>(ctx, c);
        call<camera_mode_pop>(ctx, c);
        call<camera_aim_mode_enter>(ctx);
    } else {
        call<camera_mode_pop>(ctx, c);
    }
}

// ---- The same kind of callback in later images ------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak2a, 0x818, scene_place_three_actors, () -> void) {
    charge(ctx, 30);
    // The file's own `at` gives tovak1 addresses, so this image needs its own helper.
    auto at2a = [](u32 offset) { return tovak2a_image.address(offset); };
    call<actor_slot_bind_zero>(ctx, 0, at2a(tovak2a_place_three));
    // The three placements lie one stride apart in a single table, in slot order 0, 1, 2; the
    // facings below use the same stride.
    call<actor_slot_bind>(ctx, 1, 53, at2a(tovak2a_place_three + tovak2a_three_stride));
    call<actor_slot_bind>(ctx, 2, 54, at2a(tovak2a_place_three + 2 * tovak2a_three_stride));
    for (u32 i = 0; i < 3; ++i) {
        charge(ctx, 4);
        call<object_face_point>(ctx, at2a(tovak2a_face_three + i * tovak2a_three_stride));
    }
}

GUEST_OVERLAY_FUNCTION(tovak2a, 0xac4, scene_spawn_three_actors, () -> void) {
    charge(ctx, 40);
    call<entity_cond_prepare>(ctx, 53);
    call<entity_cond_prepare>(ctx, 54);
    call<actor_slot_bind_zero>(ctx, 0, tovak2a_image.address(tovak2a_place_spawn));
    // Slot 4 is bound with a placement address of 0, unlike the bindings in
    // scene_place_three_actors, which pass a table address.
    call<actor_slot_bind>(ctx, 4, 804, 0);
    call<object_spawn_to_slot>(ctx, 1, 27, 1, -13209, 6606, 2295, 512);
    call<object_spawn_to_slot>(ctx, 2, 27, 1, -13209, 6606, 2595, 1024);
    call<object_spawn_to_slot>(ctx, 3, 41, 0, -18007, 3606, 215, 2048);
    call<object_face_point>(ctx, tovak2a_image.address(tovak2a_face_spawn));
}

namespace {
// The body shared by the two callbacks below, which exist separately because each has its own
// place in its own image. It returns the value it stores in entry 127.
u32 game_flag_127_mark(guest_context& ctx) {
    level_state_table.set(ctx, 127, 2);
    return 2;
}
}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2c, 0x1a6c, game_flag_127_set, () -> u32) {
    charge(ctx, 4);
    return game_flag_127_mark(ctx);
}
GUEST_OVERLAY_FUNCTION(tovak2d, 0x760, game_flag_127_set_tovak2d, () -> u32) {
    charge(ctx, 4);
    return game_flag_127_mark(ctx);
}
