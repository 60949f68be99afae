/*
 * Plays cutscenes from a stream of timed keys. cutscene_start leaves a request; cutscene_update
 * turns it into a running record through cutscene_create and cutscene_begin, then steps the event
 * channel and the motion channels until none is active, and closes with cutscene_end and
 * cutscene_free on separate updates. Channels 0 and 1 hold the camera's eye and look-at, 2 the
 * render settings, 3 and up the actor slots, with values in 16.16 fixed point. The functions share
 * cutscene_current, current_object and cutscene_point, and each coordinate conversion overwrites
 * the last of these.
 */
#include "game/declarations/main/game_flow/cutscene_decl.h"

#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/library/sound_lib.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/captions_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/behaviour_node.h"
#include "game/records/camera_state.h"
#include "game/records/character_record.h"
#include "game/records/curve_item.h"
#include "game/records/extension_block.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/scope_station_record.h"
#include "game/records/short_vector.h"
#include "game/records/stream_options.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
namespace bits = cutscene_bits;

cutscene_record running(guest_context& ctx) { return cutscene_record(ctx, cutscene_current(ctx)); }
character_record character_of(guest_context& ctx, const game_object& o) { return character_record(ctx, o.character()); }

bool stream_playing(guest_context& ctx) { return (music_state(ctx) & music_bits::playing) != 0; }

// The closing transition and the skip prompt wait for this, so that neither comes while the bars
// still move.
bool letterbox_settled(guest_context& ctx) { return letterbox(ctx).height() == letterbox(ctx).target(); }

// The record keeps a copy of the matrix, so later changes to the source do not reach the sequence.
void copy_matrix(guest_context& ctx, u32 to, u32 from) {
    gte_matrix dst(ctx, to), src(ctx, from);
    for (u32 i = 0; i < 9; ++i) dst.set_m(i, src.m(i));
    for (u32 i = 0; i < 3; ++i) dst.set_t(i, src.t(i));
    charge(ctx, 14);
}

// The motion types whose walkers take a cutscene target point.
bool walker_motion(guest_context& ctx, const game_object& o) {
    u8 type = class_descriptor(ctx, o.class_desc()).motion_type();
    return type == 2 || type == 3 || type == 5;
}

// A frame of one point of three s32.
struct long_point_frame : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// The object_lookup call's frame: the word the lookup writes.
struct lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, found, 16);
    using guest_record::guest_record;
};

// The behaviour node pushed on an actor, built on the stack.
struct actor_node_frame : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_SUBRECORD(behaviour_node, node, 16);
    using guest_record::guest_record;
};

// move_actor's frame: the position and a turn matrix.
struct move_frame : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_SUBRECORD(long_vector, position, 16);
    // Has two uses in move_actor: a rotation matrix for a turn, or two short vectors 8 bytes apart
    // when the actor follows a path.
    GUEST_SUBRECORD(gte_matrix, turn, 28);
    using guest_record::guest_record;
};

// A channel step's frame: the control points of its path segment.
struct channel_frame : guest_record {
    static constexpr u32 record_size = 48;
    // Three runs of four values: axis n starts at index 4 * n, so y of control point 2 is at index
    // 6.
    GUEST_SUBRECORD(curve_controls, controls, 16);
    using guest_record::guest_record;
};

// A point of the sequence in world space (cutscene_point).
void to_world_s32(guest_context& ctx, s32 x, s32 y, s32 z) {
    guest_frame_of<long_point_frame> frame(ctx);
    // cutscene_to_world takes the address of a point in guest memory, so the values go through a
    // stack frame first. The result lands in cutscene_point.
    const long_vector v = frame->point();
    v.set_x(x);
    v.set_y(y);
    v.set_z(z);
    call<cutscene_to_world>(ctx, v.at);
}

// Binds an object to an actor slot: the slot's channel starts at the object
// and the object is marked as a cutscene actor unless another slot marked it.
void bind_actor(guest_context& ctx, const cutscene_record& r, u32 slot, u32 object, s32 angle) {
    charge(ctx, 20);
    game_object o(ctx, object);
    // Slots come after the camera and render channels: slot 0 moves on channel 3. Value 3 is the
    // angle, which the caller has already shifted left by 16.
    cutscene_channel ch = r.channel(slot + 3);
    ch.set_value(3, angle);
    // The slot that sets the flag records it in marked_actors. An object that had the flag
    // beforehand, perhaps through another slot, keeps it when this slot is released.
    if (!o.has_flags_b(flags_b_bits::never_culled)) {
        o.set_flags_b(o.flags_b() | flags_b_bits::never_culled);
        r.set_marked_actors(r.marked_actors() | guest_sll(1, slot));
    }
    for (u32 i = 0; i < 3; ++i) ch.set_value(i, (s32)((u32)o.position(i) << 16));
    r.set_actors(slot, object);
}

// Lets go of an actor the cutscene marked; an actor killed meanwhile is deleted.
void unmark_actor(guest_context& ctx, const cutscene_record& r, u32 slot, const game_object& o) {
    u32 bit = guest_sll(1, slot);
    if (r.marked_actors() & bit) {
        o.set_flags_b(o.flags_b() & ~flags_b_bits::never_culled);
        r.set_marked_actors(r.marked_actors() & ~bit);
    }
    // This test stands outside the mark test, so a killed object is deleted even when this slot
    // had not marked it.
    if (o.has_flags_b(flags_b_bits::killed)) call<object_post_delete>(ctx, o.at, 1);
}

void music_volume_step(guest_context& ctx) {
    if (stream_playing(ctx)) return;
    // The level is a fraction of 4096: level 2048 with a volume of 100 sets 50.
    s32 level = stream_options(ctx, stream_options_pointer(ctx)).music_level();
    call<music_volume_set>(ctx, (u32)guest_sdiv(level * (s32)music_volume(ctx), 4096).quot);
}

u32 actor_data(guest_context& ctx, const cutscene_record& r, u32 slot) {
    // The result is 0 for an actor that does not carry the cutscene behaviour, so callers must
    // test it before using the data.
    u32 node = call<cutscene_actor_behaviour_find>(ctx, r.actors(slot));
    return node == 0 ? 0 : behaviour_node(ctx, node).data();
}

// One event of channel 15, by the handler its code selects in the game's table.
void run_event(guest_context& ctx, const cutscene_record& r, const cutscene_key& k) {
    charge(ctx, 12);
    // Arguments count from 1 here and from 0 in the key, so argument_address(1) is the address of
    // arg(2).
    auto arg = [&](u32 n) { return k.argument(n - 1); };
    // Read ahead of the switch for the handlers whose first argument is a slot. For the others,
    // such as the sounds, arg(1) means something else and actor must not be used.
    u32 slot = arg(1);
    game_object actor(ctx, r.actors(slot));
    switch (cutscene_event_table(ctx, k.code())) {
    case cutscene_event_handler::toggle_hold: r.set_flags(r.flags() ^ bits::hold_motion); break;
    case cutscene_event_handler::call_with_one: call_address(ctx, arg(1), arg(2)); break;
    case cutscene_event_handler::call_with_two: call_address(ctx, arg(1), arg(2), arg(3)); break;
    case cutscene_event_handler::channel_to_point: {
        call<cutscene_to_world>(ctx, k.argument_address(1));
        // Here the argument is a channel number, without the offset of 3 that bind_actor adds to a
        // slot. The shared cutscene_point is left in 16.16 form as well.
        cutscene_channel ch = r.channel(slot);
        for (u32 i = 0; i < 3; ++i) {
            s32 v = (s32)((u32)cutscene_point(ctx, i) << 16);
            cutscene_point.set(ctx, i, v);
            ch.set_value(i, v);
        }
        // Makes the next cutscene_camera_apply place the camera anew instead of only feeding it
        // new points.
        r.set_bits(bits::place_camera);
        break;
    }
    case cutscene_event_handler::channel_to_values:
        // These values are already in 16.16 form: they are neither shifted nor converted through
        // the cutscene's frame.
        for (u32 i = 0; i < 3; ++i) r.channel(slot).set_value(i, (s32)arg(2 + i));
        break;
    case cutscene_event_handler::spawn_actor: {
        call<cutscene_to_world>(ctx, k.argument_address(3));
        {
            // Arguments 4 to 6 are the position, converted just above, and 7 is the angle. The
            // coordinates are cut to 16 bits, x and y zero-extended but z sign-extended.
            call<spawn_template_set>(ctx, arg(2) & 0xffff, arg(3) & 0xff, (u32)cutscene_point(ctx, 0) & 0xffff,
                                     (u32)cutscene_point(ctx, 1) & 0xffff, (u32)(s32)(s16)cutscene_point(ctx, 2),
                                     arg(7) & 0xffff);
        }
        u32 o = call<object_spawn_from_template>(ctx, 0);
        // A failed spawn returns 0 and leaves the slot as it was.
        if (o != 0) bind_actor(ctx, r, slot, o, (s32)(arg(7) << 16));
        break;
    }
    case cutscene_event_handler::bind_player: {
        game_object player(ctx, player_object(ctx));
        bind_actor(ctx, r, slot, player.at, (s32)((u32)motion_record(ctx, player.motion()).angle(1) << 16));
        break;
    }
    case cutscene_event_handler::bind_found_object: {
        guest_frame_of<lookup_frame> frame(ctx);
        u32 o = call<object_lookup>(ctx, arg(2), 28, frame->found_address());
        if (o != 0) {
            entity_record e(ctx, game_object(ctx, o).entity());
            // The entity's angle is sixteen times coarser than the channel's: 64 here becomes 1024
            // in the whole part of the channel value.
            bind_actor(ctx, r, slot, o, (s32)((u32)e.angle(1) << 20));
        }
        break;
    }
    case cutscene_event_handler::release_actor:
        // cutscene_actor_release works on current_object, and the selection reads it from the
        // slot, so both calls must come before the slot is emptied.
        call<current_object_select_actor>(ctx, slot);
        call<cutscene_actor_release>(ctx);
        if (actor.at != 0) {
            r.set_actors(slot, 0);
            unmark_actor(ctx, r, slot, actor);
        }
        break;
    // -1 drops the focus, and the camera's look-at comes from channel 1 again.
    case cutscene_event_handler::set_focus: r.set_focus((s32)arg(1) == -1 ? 0 : actor.at); break;
    case cutscene_event_handler::push_actor_behaviour: {
        guest_frame_of<actor_node_frame> frame(ctx);
        // The node is filled in on the stack for the push. Its data is then reached through the
        // actor, where cutscene_actor_behaviour_find recognises the node by the update handler set
        // here.
        const behaviour_node t = frame->node();
        t.set_update_handler(cutscene_actor_behaviour::address);
        t.set_draw_handler(object_behaviour_draw_continue::address);
        t.set_exit_handler(0);
        t.set_timer(-1);
        t.set_data_size(cutscene_actor_data::record_size);
        t.set_tag(cutscene_actor_tag);
        call<object_behaviour_push>(ctx, actor.at, t.at);
        u32 data = actor_data(ctx, r, slot);
        if (data != 0) {
            cutscene_actor_data d(ctx, data);
            // 0xffff means that no animation is waiting; cutscene_actor_behaviour then makes no
            // request.
            d.set_animation(0xffff);
            d.set_event_bits(0);
        }
        break;
    }
    case cutscene_event_handler::actor_events:
    case cutscene_event_handler::actor_animation:
    case cutscene_event_handler::actor_events_and_animation: {
        u32 data = actor_data(ctx, r, slot);
        // An event for an actor without the cutscene behaviour is dropped.
        if (data == 0) break;
        cutscene_actor_data d(ctx, data);
        u32 handler = cutscene_event_table(ctx, k.code());
        if (handler == cutscene_event_handler::actor_events) d.set_event_bits(arg(2));
        if (handler == cutscene_event_handler::actor_animation) d.set_animation(arg(2));
        if (handler == cutscene_event_handler::actor_events_and_animation) {
            d.set_event_bits(arg(2));
            d.set_animation(arg(3));
        }
        break;
    }
    case cutscene_event_handler::walk_target:
        if (walker_motion(ctx, actor)) {
            // Arguments 2 to 4 hold the point. cutscene_actor_behaviour compares the actor's
            // position with this target to end the walk.
            call<cutscene_to_world>(ctx, k.argument_address(1));
            for (u32 i = 0; i < 3; ++i) motion_record(ctx, actor.motion()).set_walk_target(i, cutscene_point(ctx, i));
        }
        break;
    case cutscene_event_handler::walk_point:
        if (walker_motion(ctx, actor)) {
            call<cutscene_to_world>(ctx, k.argument_address(1));
            for (u32 i = 0; i < 3; ++i) motion_record(ctx, actor.motion()).set_walk_point(i, (s16)cutscene_point(ctx, i));
        }
        break;
    case cutscene_event_handler::set_angles:
        if (actor.motion() != 0)
            for (u32 i = 0; i < 3; ++i) motion_record(ctx, actor.motion()).set_angle(i, (s16)arg(2 + i));
        break;
    case cutscene_event_handler::send_message: call<object_send_message>(ctx, arg(1), arg(2), arg(3)); break;
    case cutscene_event_handler::class_message: {
        u32 handler = class_descriptor(ctx, actor.class_desc()).message_handler();
        // The class's handler is called directly with the entity, the object and the two message
        // arguments; a class without one ignores the event.
        if (handler != 0) call_address(ctx, handler, actor.entity(), actor.at, arg(2), arg(3));
        break;
    }
    case cutscene_event_handler::set_level_state: level_state_table.set(ctx, arg(1), (u8)arg(2)); break;
    case cutscene_event_handler::caption: call<caption_start>(ctx, arg(1)); break;
    case cutscene_event_handler::sound: {
        call<sound_play>(ctx, arg(1), 0, 0, 0, 0);
        break;
    }
    case cutscene_event_handler::sound_at_point: {
        call<cutscene_to_world>(ctx, k.argument_address(1));
        call<sound_play>(ctx, arg(1), 0, cutscene_point.address, 0, 0);
        break;
    }
    case cutscene_event_handler::start_held_sound:
        held_sound_start(ctx, r.sound(), arg(1));
        break;
    case cutscene_event_handler::stop_held_sound:
        held_sound_stop(ctx, r.sound());
        break;
    case cutscene_event_handler::wait_signal:
        // A signal that already has the wanted value causes no wait and keeps its value. Otherwise
        // the wait takes hold at the next update, because the other keys due now and the motion
        // channels still run in this one.
        if (cutscene_signal(ctx) != (s32)arg(1)) {
            r.set_bits(bits::wait_signal);
            r.set_signal((s32)arg(1));
        }
        break;
    case cutscene_event_handler::local_frame:
        // With -1, points count as world coordinates again. Otherwise the placement is copied as
        // it is now, so the frame does not follow the actor when it moves on.
        if ((s32)arg(1) == -1)
            cutscene_frame_source.set(ctx, 0);
        else
            copy_matrix(ctx, r.frame().at, actor.placement().at);
        break;
    case cutscene_event_handler::music_request: {
        // -1 stands for the last track. Bit 15 is set in the stored request, so track 5 becomes
        // 0x8005.
        s32 track = (s32)arg(1) == -1 ? game_flow(ctx).music_last() : (s16)arg(1);
        game_flow(ctx).set_music_request((s16)(track | 0x8000));
        music_volume_step(ctx);
        break;
    }
    case cutscene_event_handler::music_now: {
        s16 track = (s16)((s16)arg(1) == -1 ? game_flow(ctx).music_last() : (s16)arg(1));
        track = (s16)(track | 0x8000);
        game_flow(ctx).set_music_request(track);
        // Unlike music_request, this event also plays the track at once, passing the same value
        // with bit 15 set, sign-extended.
        call<music_track_play>(ctx, (u32)(s32)track, 1);
        music_volume_step(ctx);
        break;
    }
    case cutscene_event_handler::wait_stream:
        // Without this test a silent stream would still set the bit and cost the sequence a
        // pointless check at the next update.
        if (stream_playing(ctx)) r.set_bits(bits::wait_stream);
        break;
    case cutscene_event_handler::voice_clip:
        call<voice_clip_play>(ctx, arg(1), 0);
        // first_voice is 1 in a new record, so the command is posted for the first clip and not
        // for later ones.
        if (r.first_voice() == 1) {
            call<music_post_cmd15>(ctx);
            r.set_first_voice(0);
        }
        break;
    // Empties the slot without releasing the behaviour or clearing the mark, which release_actor
    // does.
    case cutscene_event_handler::clear_actor: r.set_actors(slot, 0); break;
    case cutscene_event_handler::nothing:
    default: break;
    }
}

// The event channel: runs every key due at the sequence time. A key whose
// time has already passed is never due: the channel stays on it, active.
bool step_events(guest_context& ctx, const cutscene_record& r) {
    cutscene_channel ch = r.channel(cutscene_event_channel);
    if (ch.key() == 0) return false;
    for (;;) {
        charge(ctx, 10);
        cutscene_key k(ctx, ch.key());
        // With keys at 30, 30 and 45, the call at time 30 runs two of them and stops at the third.
        // Returning true keeps the sequence going until that one has run.
        if (k.time() != r.time()) return true;
        if (k.code() < cutscene_event_count) run_event(ctx, r, k);
        // The key is passed even when its code lies outside the table. The move must come before
        // the search, which starts at the current key and would find the same one again.
        ch.set_key(k.at + (u32)(s32)k.size());
        if (call<cutscene_key_next>(ctx, ch.at) == 0) {
            ch.set_key(0);
            return false;
        }
    }
}

link_group area_curves(guest_context& ctx, u32 group) {
    level_group_table block(ctx, map_data(ctx, level_data_pointer(ctx)).link_groups());
    return table_entry<link_group>(ctx, block.groups(), group);
}

// A path item of the level's curve groups by its id, 0 when none has it.
u32 path_item_find(guest_context& ctx, s32 id) {
    // The bits from 11 up select the group: id 0x1003 lies in group 2. The comparison below still
    // uses the whole 16-bit id.
    link_group group = area_curves(ctx, (u32)(id >> 11));
    for (u32 i = 0; i < group.item_count(); ++i) {
        charge(ctx, 6);
        curve_item item = table_entry<curve_item>(ctx, group.items(), i);
        if (item.id() == (u16)id) return item.at;
    }
    return 0;
}

// The four control points of the path segment the channel is on, as three
// tables of four s16 values (x, y, z) in `out`.
void path_controls(guest_context& ctx, const cutscene_channel& ch, const curve_controls& out) {
    curve_item item(ctx, ch.path_item());
    // The item's links and the entry's control points are plain arrays of halfwords.
    u16 link = guest_read16(ctx, item.links() + 2 * (u32)(s32)ch.progress_segment());
    area_link entry(ctx, call<area_link_entry>(ctx, link));
    // The link's vertex numbers are looked up in the group of the game's current area.
    link_group group = area_curves(ctx, (u32)game_progress(ctx).area());
    for (u32 p = 0; p < 4; ++p) {
        short_vector v = table_entry<short_vector>(ctx, group.vertices(), guest_read16(ctx, entry.vertices() + 2 * p));
        const s16 axes[3] = {v.x(), v.y(), v.z()};
        for (u32 axis = 0; axis < 3; ++axis) out.set_value(4 * axis + p, axes[axis]);
    }
    charge(ctx, 40);
}

u32 curve_value(guest_context& ctx, const curve_controls& controls, u32 axis, u32 t, bool tangent) {
    u32 p[4];
    for (u32 i = 0; i < 4; ++i) p[i] = (u32)(s32)controls.value(4 * axis + i);
    return tangent ? call<bezier_tangent>(ctx, p[0], p[1], p[2], p[3], t) : call<bezier_cubic>(ctx, p[0], p[1], p[2], p[3], t);
}

// Moves an actor along its channel.
void move_actor(guest_context& ctx, const cutscene_record& r, const cutscene_channel& ch, u32 slot,
                const curve_controls& controls, u32 t) {
    u32 object = r.actors(slot);
    if (object == 0) return;
    current_object.set(ctx, object);
    game_object o(ctx, object);
    guest_frame_of<move_frame> frame(ctx);
    const long_vector pos = frame->position();
    const u32 scratch = frame->turn().at;
    auto place = [&] {
        pos.set_x(ch.integer(0));
        // The height stays the object's own: on this route the channel steers x and z only.
        pos.set_y(o.position_y());
        pos.set_z(ch.integer(2));
        call<object_set_position>(ctx, object, pos.at, 1);
    };
    if (!(ch.key_flags() & cutscene_key_path)) {
        // When the segment changes no coordinate, nothing is written, so the position the object
        // already has is not overridden.
        if (ch.change(0) != 0 || ch.change(1) != 0 || ch.change(2) != 0) {
            // An object without a motion record takes the channel's height too; one with a record
            // goes through object_set_position and keeps its height.
            if (o.motion() == 0)
                for (u32 i = 0; i < 3; ++i) o.set_position(i, ch.integer(i));
            else
                place();
        }
        // The rotation is touched only when the segment changes the angle, so an actor that merely
        // moves keeps its facing.
        if (ch.change(3) != 0) {
            gte_matrix m(ctx, scratch);
            m.set_rotation_identity();
            call<matrix_apply_rotation_y>(ctx, (u32)(s32)ch.integer(3), scratch);
            call<matrix_multiply>(ctx, o.placement().at, scratch);
        }
        return;
    }
    place();
    s32 d[3];
    // On a path the facing comes from the curve's tangent, not from the channel's angle. The
    // tangent's height part is dropped below so that the actor stays upright.
    for (u32 axis = 0; axis < 3; ++axis) d[axis] = (s32)curve_value(ctx, controls, axis, t, true);
    // A direction is only rotated into the world. Adding the frame's translation, as
    // cutscene_to_world does for points, would falsify it.
    if (cutscene_frame_source(ctx) != 0) {
        for (u32 i = 0; i < 3; ++i) pos.set_v(i, d[i]);
        call<matrix_apply_long>(ctx, r.frame().at, pos.at, pos.at);
        for (u32 i = 0; i < 3; ++i) d[i] = pos.v(i);
    }
    short_vector in(ctx, scratch), out(ctx, scratch + 8);
    in.set_x((s16)d[0]);
    in.set_y(0);
    in.set_z((s16)d[2]);
    call<vector_normalize_short_scaled>(ctx, in.at, out.at);
    s16 dx = out.x(), dz = out.z();
    // A rotation about y with 4096 as one: a direction of x 0 and z 4096 gives the identity, and x
    // 4096 with z 0 a quarter turn.
    const s16 rows[9] = {dz, 0, dx, 0, 4096, 0, (s16)-dx, 0, dz};
    for (u32 i = 0; i < 9; ++i) o.set_rotation(i, rows[i]);
}

// One frame of motion channel n; true while it moves.
bool step_motion(guest_context& ctx, const cutscene_record& r, u32 n) {
    cutscene_channel ch = r.channel(n);
    charge(ctx, 12);
    // Both counts are 0 in a new record, so the first call goes straight to the channel's first
    // key.
    if (ch.frames_done() == (u16)ch.duration()) {
        // Holding keeps new keys from being taken, while a segment already under way runs to its
        // end. A held channel counts as inactive.
        if (r.has(bits::hold_motion)) return false;
        // A key due at or before the present time has no frames to move in:
        // the next key of the channel is taken instead.
        for (;;) {
            // The search leaves the channel on the end of the stream, so later calls find nothing
            // either and the channel stays inactive.
            if (call<cutscene_key_next>(ctx, ch.at) == 0) return false;
            cutscene_key k(ctx, ch.key());
            // A key's time is the time of arrival: a key for time 90 taken at time 60 gives a
            // segment of 30 frames, stepped at times 60 to 89.
            s32 duration = (s32)k.time() - r.time();
            // The key is passed before the duration is tested; otherwise an overdue key would be
            // found again and the loop would not end.
            ch.set_key(k.at + (u32)(s32)k.size());
            if (duration <= 0) continue;
            if (k.flags() & cutscene_key_path) {
                ch.set_path_item(path_item_find(ctx, k.target(0)));
                for (u32 i = 1; i < 4; ++i) ch.set_change(i, 0);
            } else {
                call<cutscene_to_world_short>(ctx, k.target_address(0));
                // The change is measured in world coordinates from the whole part of the present
                // value. The angle is taken as it stands, without the frame's rotation.
                for (u32 i = 0; i < 3; ++i) ch.set_change(i, cutscene_point(ctx, i) - ch.integer(i));
                ch.set_change(3, (s32)k.target(3) - ch.integer(3));
            }
            ch.set_curve((s32)k.code());
            ch.set_frames_done(0);
            ch.set_duration((s16)duration);
            ch.set_key_flags(k.flags());
            break;
        }
    }

    guest_frame_of<channel_frame> frame(ctx);
    const curve_controls controls = frame->controls();
    u32 t = 0;
    if (!(ch.key_flags() & cutscene_key_path)) {
        // Each frame adds one step of the curve instead of computing the value from the segment's
        // start, so leaving out a call would leave the channel short of its target.
        for (u32 i = 0; i < 4; ++i)
            ch.set_value(i, ch.value(i) + (s32)call<ease_curve_step>(ctx, (u32)ch.curve(), (u32)ch.change(i),
                                                                       (u32)(s32)ch.duration(), ch.frames_done()));
    } else {
        u32 total = curve_item(ctx, ch.path_item()).total();
        ch.set_progress(ch.progress() + (s32)call<ease_curve_step>(ctx, (u32)ch.curve(), total,
                                                                   (u32)(s32)ch.duration(), ch.frames_done()));
        // The upper 12 of the 16 fraction bits give the place within the segment: progress 0x28000
        // gives 0x800, half of 4096.
        t = ((u32)ch.progress() >> 4) & 0xfff;
        path_controls(ctx, ch, controls);
        s32 p[3];
        for (u32 axis = 0; axis < 3; ++axis) p[axis] = (s32)curve_value(ctx, controls, axis, t, false);
        to_world_s32(ctx, p[0], p[1], p[2]);
        for (u32 i = 0; i < 3; ++i) ch.set_value(i, (s32)((u32)cutscene_point(ctx, i) << 16));
    }
    // Channels 0 to 2 need no more here: cutscene_camera_apply reads their values after the
    // channels have been stepped.
    if (n >= 3) move_actor(ctx, r, ch, n - 3, controls, t);
    ch.set_frames_done((u16)(ch.frames_done() + 1));
    return true;
}

// The end of the sequence: waits for a stream it started to stop, then opens
// the letterbox (or fades) and enters the ending transition.
void sequence_over(guest_context& ctx, const cutscene_record& r) {
    // A stream that was already playing when the record was made is left alone. For a newer one
    // the stop is posted once, and the calls of the following frames return here until it has
    // stopped and is no longer busy.
    if (r.stream_was_playing() == 0 && stream_playing(ctx)) {
        if (!(music_state(ctx) & music_bits::stop_asked)) {
            call<music_command_post>(ctx, music_stop_command, 0);
            // stopped is cleared along with the request, so that a stop from earlier is not taken
            // for the answer to this one.
            music_state.set(ctx, (music_state(ctx) | music_bits::stop_asked) & ~music_bits::stopped);
        }
        u32 ms = music_state(ctx);
        if (!(ms & music_bits::stopped) || (ms & music_bits::stream_busy)) return;
    }
    if (r.has(bits::fade_at_finish)) {
        call<screen_fade_start>(ctx, cutscene_fade_out);
    } else if (!r.has(bits::no_letterbox)) {
        // The bars open by moving from 136 to 240.
        letterbox(ctx).set_target(240);
        letterbox(ctx).set_height(136);
    }
    // transition_c makes cutscene_update choose cutscene_end. That call clears the bit, so the
    // update after it chooses cutscene_free.
    r.set_bits(bits::transition | bits::transition_c);
}

void finish(guest_context& ctx, const cutscene_record& r) {
    // The first call comes from the skip button and later ones from the finishing test in
    // cutscene_update. The bits set below keep the sound and the music restart from being repeated
    // while sequence_over waits.
    if (!r.has(bits::finishing)) {
        call<sound_play>(ctx, select_sound, 0, 0, 0, 0);
    }
    if (r.stream_was_playing() == 0 && !r.has(bits::finishing | bits::skipped) && stream_playing(ctx))
        call<music_restart>(ctx, 1);
    r.set_bits(bits::finishing | bits::skipped);
    // Time and camera go on, but the channels are no longer stepped: events still ahead in the
    // stream are not run.
    r.set_time(r.time() + 1);
    call<cutscene_camera_apply>(ctx);
    sequence_over(ctx, r);
}
}  // namespace

// Asks for a cutscene; it starts on the next frame's update. A scope view in
// use is left first.
GUEST_FUNCTION(0x800452d0, cutscene_start, (u32 definition, u32 frame) -> void) {
    charge(ctx, 20);
    game_object player(ctx, player_object(ctx));
    if (character_of(ctx, player).state() & character_state_bits::scope_view) {
        call<scope_view_set>(ctx, 0, 0);
        // The object list is circular with object_list as its head, so the walk ends on coming
        // back to that address.
        for (u32 o = object_list(ctx).next(); o != object_list.address; o = game_object(ctx, o).next()) {
            charge(ctx, 10);
            game_object obj(ctx, o);
            if (entity_record(ctx, obj.entity()).type() != scope_station_type) continue;
            scope_station station(ctx, obj.private_block());
            u32 v = station.state();
            // A station still marked as in use goes back to idle, because the scope view has just
            // been left.
            if (v & scope_station_bits::in_use)
                station.set_state((v & ~(scope_station_bits::active | scope_station_bits::in_use)) | scope_station_bits::idle);
        }
    }
    // There is room for one request, and a later one replaces it. A request made while a cutscene
    // plays stays here until cutscene_free has cleared cutscene_current.
    cutscene_request.set(ctx, definition);
    cutscene_request_frame.set(ctx, frame);
    game_progress(ctx).set_flags(game_progress(ctx).flags() | progress_bits::cutscene_pending);
    // cutscene_free lowers this count and clears the pending flag when it reaches 0.
    cutscene_request_count.set(ctx, cutscene_request_count(ctx) + 1);
}

GUEST_FUNCTION(0x800452bc, cutscene_init, () -> void) {
    charge(ctx, 5);
    cutscene_request.set(ctx, 0);
    cutscene_request_count.set(ctx, 0);
    cutscene_reverb.set(ctx, 0);
}

GUEST_FUNCTION(0x800454c4, cutscene_shutdown, () -> void) {
    charge(ctx, 4);
    // The order matters: cutscene_end still reads the record that cutscene_free gives back to the
    // heap. Both return at once when no cutscene is running.
    call<cutscene_end>(ctx);
    call<cutscene_free>(ctx);
}

GUEST_FUNCTION(0x800453e8, cutscene_to_world, (long_vector p) -> void) {
    charge(ctx, 16);
    // Without a frame the point is in world coordinates already. With one, a running record must
    // exist, since the matrix is read from it.
    if (cutscene_frame_source(ctx) == 0) {
        for (u32 i = 0; i < 3; ++i) cutscene_point.set(ctx, i, p.v(i));
        return;
    }
    cutscene_record r = running(ctx);
    call<matrix_apply_long>(ctx, r.frame().at, p.at, cutscene_point.address);
    // The matrix call supplies the rotated point, so the frame's translation is added afterwards.
    for (u32 i = 0; i < 3; ++i) cutscene_point.set(ctx, i, cutscene_point(ctx, i) + r.frame_translation(i));
}

GUEST_FUNCTION(0x8004548c, cutscene_to_world_short, (short_vector p) -> void) {
    charge(ctx, 10);
    s32 v[3];
    for (u32 i = 0; i < 3; ++i) v[i] = p.v(i);
    to_world_s32(ctx, v[0], v[1], v[2]);
}

GUEST_FUNCTION(0x80046f58, current_object_select_actor, (u32 slot) -> void) {
    charge(ctx, 5);
    current_object.set(ctx, running(ctx).actors(slot));
}

GUEST_FUNCTION(0x80047010, cutscene_key_next, (u32 channel) -> u32) {
    cutscene_channel ch(ctx, channel);
    // The channel's number is worked out from its address; the channel array starts 100 bytes into
    // the record.
    u32 index = guest_udiv(channel - cutscene_current(ctx) - 100, cutscene_channel::record_size).quot;
    u32 key = ch.key();
    charge(ctx, 6);
    for (;;) {
        charge(ctx, 6);
        cutscene_key k(ctx, key);
        // The channels share one stream, so keys of other channels are stepped over. The search
        // includes the current key, and callers must move past a key they have used.
        if (k.channel() == index) {
            ch.set_key(key);
            return 1;
        }
        // A key of no size would hold the walk in place: it ends the stream.
        if (k.channel() == cutscene_end_channel || k.size() <= 0) {
            // The channel is parked on the end, so another search stops here again.
            ch.set_key(key);
            return 0;
        }
        key += (u32)(s32)k.size();
    }
}

GUEST_FUNCTION(0x80047540, cutscene_actor_behaviour_find, (game_object o) -> u32) {
    charge(ctx, 6);
    u32 node = o.behaviour_top();
    u32 found = 0;
    // Both 0 and 0xffffffff end the list, and the guard bounds the walk to 256 nodes if the links
    // form a loop.
    for (u32 guard = 0; node != 0 && node != 0xffffffffu && guard < 256; ++guard) {
        charge(ctx, 5);
        behaviour_node b(ctx, node);
        if (b.update_handler() == cutscene_actor_behaviour::address) {
            found = node;
            break;
        }
        node = b.next();
    }
    return found;
}

GUEST_FUNCTION(0x80046f78, cutscene_actor_release, () -> void) {
    game_object o(ctx, current_object(ctx));
    charge(ctx, 10);
    u32 node = call<cutscene_actor_behaviour_find>(ctx, o.at);
    if (node == 0) return;
    behaviour_node b(ctx, node);
    cutscene_actor_data d(ctx, b.data());
    // The last animation is handed to the object before the behaviour is let go; a value of 1 is
    // not passed on.
    if (d.animation() != 1) {
        if (o.is_character())
            call<character_request_action>(ctx, o.at, d.animation());
        else
            o.set_anim_request(0, (u16)d.animation());
        d.set_animation(0xffff);
    }
    // The node is not removed here; its timer changes from the -1 given at the push to 1.
    b.set_timer(1);
}

// The update of a cutscene actor: passes the sequence's motion events and
// requested animation to the object.
GUEST_FUNCTION(0x800470a0, cutscene_actor_behaviour, () -> void) {
    game_object o(ctx, current_object(ctx));
    cutscene_actor_data d(ctx, behaviour_node(ctx, current_behaviour_node(ctx)).data());
    charge(ctx, 20);
    u32 motion = o.motion();
    if (motion != 0) {
        motion_record m(ctx, motion);
        // The bits are fed in again at each update, so those set by one key stay in force until a
        // later key or the arrival test below changes them.
        m.set_commands(m.commands() | d.event_bits());
        if ((m.commands() & 0x200) && walker_motion(ctx, o) &&
            call<point_passed_xz>(ctx, o.position_address(0), m.whole_position_address(0), m.walk_target_address(0)) == 1) {
            // Both copies must lose the bits, because whatever stays in event_bits would be put
            // back at the next update. Animation 0 is then requested further down in this same
            // update.
            m.set_commands(m.commands() & ~0x218u);
            d.set_event_bits(d.event_bits() & ~0x218u);
            d.set_animation(0);
        }
    }
    if (d.animation() != 0xffff) {
        if (!o.is_character()) {
            o.set_anim_request_flags((u8)(o.anim_request_flags() | 1));
            o.set_anim_request(0, (u16)d.animation());
            // An object that is not a character gets its request once. A character's stays stored
            // and is repeated at each update.
            d.set_animation(0xffff);
        } else {
            call<character_request_action>(ctx, o.at, d.animation());
            call<object_behaviour_continue>(ctx);
            if (motion != 0) {
                motion_record m(ctx, motion);
                if (m.commands() & 0x308) o.set_flags_d(o.flags_d() | 0x40000);
                if (m.commands() & 0x80) {
                    character_record c = character_of(ctx, o);
                    c.set_events(c.events() | 0x10);
                    // 10000 is about 2.4 times the 4096 set otherwise.
                    m.set_speed_scale(10000);
                } else {
                    m.set_speed_scale(4096);
                }
            }
        }
    }
    if (entity_record(ctx, o.entity()).type() == 0) call<player_weapon_sync>(ctx);
}

// Makes the running record from the request: objects held, the player held
// in place, captions reset.
GUEST_FUNCTION(0x80044ce8, cutscene_create, () -> void) {
    charge(ctx, 40);
    u32 definition = cutscene_request(ctx);
    // step_motion relies on the zeroed memory: equal frame counts of 0 make each motion channel
    // look for its first key.
    cutscene_record r(ctx, call<heap_alloc_zeroed>(ctx, cutscene_record::record_size, cutscene_heap_tag));
    cutscene_current.set(ctx, r.at);
    r.set_definition(definition);
    r.set_flags(cutscene_definition(ctx, definition).flags());
    cutscene_frame_source.set(ctx, cutscene_request_frame(ctx));
    // cutscene_free resumes the objects by testing the same bit in the definition, so the two must
    // agree.
    if (!r.has(bits::objects_run)) call<objects_suspend_all>(ctx);
    r.set_sound(-1);
    r.set_first_voice(1);
    r.set_marked_actors(0);
    // Remembered so that the closing steps can tell a stream started during the cutscene from one
    // that was there before.
    r.set_stream_was_playing(stream_playing(ctx) ? 1 : 0);
    if (cutscene_frame_source(ctx) != 0) copy_matrix(ctx, r.frame().at, cutscene_frame_source(ctx));
    u32 keys = cutscene_definition(ctx, definition).keys();
    // Every channel starts at the head of the shared stream and finds its own keys from there.
    for (u32 n = 0; n < cutscene_channel_count; ++n) r.channel(n).set_key(keys);

    call<state_counter_step>(ctx, 1);
    game_object player(ctx, player_object(ctx));
    if (player.at != 0) {
        character_record c = character_of(ctx, player);
        if (!(c.state() & character_state_bits::not_held)) {
            if (c.state() & character_state_bits::detached) {
                // The detach toggle is passed no object, so the player is made current first. The
                // toggle and the motion reset come before the character is held.
                current_object.set(ctx, player.at);
                call<character_detach_toggle>(ctx, 0);
                call<character_reset_motion>(ctx, player.at, 0);
            }
            call<character_hold>(ctx, player.at, 1);
            // cutscene_free clears this bit again.
            player.set_flags_c(player.flags_c() | 0x20);
        }
        if (player.at == hero_object(ctx) && !r.has(bits::no_player_action) &&
            !(c.state() & character_state_bits::not_held) && weapon_inventory(ctx).current_weapon() != (s32)no_weapon)
            call<character_request_action>(ctx, player.at, player_cutscene_action);
    }
    cutscene_signal.set(ctx, 0);
    if (player.at != 0 && r.has(bits::player_to_safe) &&
        !(character_of(ctx, player).state() & character_state_bits::not_held)) {
        guest_frame_of<long_point_frame> frame(ctx);
        const long_vector p = frame->point();
        character_record c = character_of(ctx, player);
        for (u32 i = 0; i < 3; ++i) p.set_v(i, c.held_position(i));
        call<object_set_position>(ctx, player.at, p.at, 1);
    }
    // caption_end does nothing unless this has enabled the captions.
    call<caption_init>(ctx);
    // The letterbox stays off until cutscene_begin. With a deferred begin, the game's picture
    // fades out first and cutscene_update waits for that.
    letterbox(ctx).set_active(0);
    if (r.has(bits::deferred_begin)) call<screen_fade_start>(ctx, cutscene_fade_out);
}

// Takes the camera: the cutscene camera, its start points, the letterbox,
// the sound listener and reverb.
GUEST_FUNCTION(0x80044f90, cutscene_begin, () -> void) {
    charge(ctx, 40);
    cutscene_record r = running(ctx);
    cutscene_definition def(ctx, r.definition());
    if (!r.has(bits::hud_visible)) hud_flags.set(ctx, hud_flags(ctx) | hud_cutscene);
    // In a deferred start, the cleared bit tells cutscene_update that the beginning has been
    // carried out.
    r.clear_bits(bits::transition_c);
    camera_state main(ctx, call<camera_find>(ctx, view_camera_state.address));
    call<camera_aim_mode_leave>(ctx);
    // Kept for cutscene_end, which snaps this camera back and takes the sound listener's
    // orientation from it.
    r.set_main_camera(main.at);
    // Mode 0 creates no camera. cutscene_camera_apply then returns at once, so channel 2 has no
    // effect on the renderer either.
    if (def.camera_mode() != 0) {
        r.set_camera(call<camera_create>(ctx, def.camera_mode(), view_camera_state.address, r.area_address(), 0,
                                         r.camera_area_address(), 1, 0));
    }
    // Eye (channel 0) and look-at (channel 1): the game camera's, or the definition's placed in the frame.
    bool from_game = r.has(bits::camera_from_game);
    for (u32 n = 0; n < 2; ++n) {
        cutscene_channel ch = r.channel(n);
        if (!from_game) call<cutscene_to_world_short>(ctx, n == 0 ? def.eye_address(0) : def.look_at_address(0));
        for (u32 i = 0; i < 3; ++i) {
            s32 v = !from_game ? cutscene_point(ctx, i) : n == 0 ? main.eye_point(i) : main.look_source(i);
            ch.set_value(i, (s32)((u32)v << 16));
        }
    }
    r.set_bits(bits::place_camera);
    r.channel(2).set_value(0, (s32)(def.render_a() << 16));
    r.channel(2).set_value(1, (s32)(def.render_b() << 16));
    // step_events compares the current key's time without searching first, so the channel must
    // already stand on its first event. A key of 0 marks a sequence without events.
    if (call<cutscene_key_next>(ctx, r.channel(cutscene_event_channel).at) == 0)
        r.channel(cutscene_event_channel).set_key(0);
    if (def.start_routine() != 0) call_address(ctx, def.start_routine());
    if (r.has(bits::music_command_6)) call<music_command_post>(ctx, 6, 0);
    if (r.has(bits::music_paused)) call<music_pause>(ctx);
    if (!r.has(bits::no_letterbox)) {
        letterbox(ctx).set_active(1);
        // The bars close by moving from 240 to 136.
        letterbox(ctx).set_height(240);
        letterbox(ctx).set_target(136);
    }
    cutscene_request.set(ctx, 0);
    // The listener is a point in the record, which cutscene_camera_apply moves along with the eye.
    call<sound_listener_set>(ctx, r.listener_address(0), main.orientation_address());
    call<spu_set_cd_reverb>(ctx, 1);
    // The depth drops to a quarter, rounded down: 50 becomes 12, and cutscene_end later sets four
    // times that, 48.
    cutscene_reverb.set(ctx, reverb_depth_level(ctx) >> 2);
    call<reverb_depth_set>(ctx, (u32)cutscene_reverb(ctx));
    if (r.has(bits::fade_at_begin)) {
        call<screen_fade_start>(ctx, cutscene_fade_in);
        letterbox(ctx).set_target(136);
        // One short of the target, so the picture fades in with the bars all but in place.
        letterbox(ctx).set_height(137);
    }
    call<cutscene_camera_apply>(ctx);
}

// Gives the camera, the actors and the sound back.
GUEST_FUNCTION(0x800454ec, cutscene_end, () -> void) {
    charge(ctx, 30);
    if (cutscene_current(ctx) == 0) return;
    cutscene_record r = running(ctx);
    // The record lives on until cutscene_free, and this bit keeps a second call, for example from
    // cutscene_shutdown, from giving everything back twice.
    if (r.has(bits::ended)) return;
    r.clear_bits(bits::transition_c);
    held_sound_stop(ctx, r.sound());
    if (r.has(bits::fade_at_finish)) {
        if (!r.has(bits::no_letterbox)) {
            letterbox(ctx).set_target(240);
            letterbox(ctx).set_height(136);
            call<letterbox_update>(ctx);
        }
        letterbox(ctx).set_active(0);
    }
    call<caption_end>(ctx);
    cutscene_definition def(ctx, r.definition());
    if (def.end_routine() != 0) call_address(ctx, def.end_routine());
    if (r.camera() != 0) {
        // The main camera is snapped back before the cutscene's own camera is destroyed.
        call<camera_snap>(ctx, r.main_camera(), 0);
        call<camera_destroy>(ctx, r.camera());
    }
    for (u32 slot = cutscene_actor_slots; slot-- > 0;) {
        charge(ctx, 6);
        if (r.actors(slot) == 0) continue;
        game_object o(ctx, r.actors(slot));
        // cutscene_actor_release takes its object from current_object, not from an argument.
        current_object.set(ctx, o.at);
        call<cutscene_actor_release>(ctx);
        unmark_actor(ctx, r, slot, o);
    }
    call<sound_listener_set>(ctx, game_object(ctx, player_object(ctx)).position_address(0),
                             camera_state(ctx, r.main_camera()).orientation_address());
    call<music_post_cmd16>(ctx);
    call<spu_set_cd_reverb>(ctx, 0);
    // The depth is restored only if it is still the one set in cutscene_begin; a depth changed
    // meanwhile is kept.
    if ((s32)reverb_depth_level(ctx) == cutscene_reverb(ctx)) call<reverb_depth_set>(ctx, (u32)(cutscene_reverb(ctx) * 4));
    if (r.stream_was_playing() == 0 && !(music_state(ctx) & music_blocked)) call<music_restart>(ctx, 0);
    if (r.has(bits::music_paused)) call<music_resume>(ctx);
    if (r.has(bits::fade_at_end)) call<screen_fade_start>(ctx, cutscene_fade_in);
    if (!r.has(bits::hud_visible)) hud_flags.set(ctx, hud_flags(ctx) & ~hud_cutscene);
    r.set_bits(bits::ended);
}

// Lets the player go, marks the definition as played and frees the record.
GUEST_FUNCTION(0x80045784, cutscene_free, () -> void) {
    charge(ctx, 30);
    if (cutscene_current(ctx) == 0) return;
    cutscene_record r = running(ctx);
    cutscene_definition def(ctx, r.definition());
    r.clear_bits(bits::transition | bits::skipped);
    // Written to the definition and not to the record, so the mark outlasts the record freed
    // below.
    def.set_flags(def.flags() | bits::played);
    game_object player(ctx, player_object(ctx));
    if (player.at != 0) {
        call<character_hold>(ctx, player.at, 0);
        player.set_flags_c(player.flags_c() & ~0x20u);
        u32 extension_flags = extension_block(ctx, player.extension()).active();
        view_item item(ctx, model_instance(ctx, player.model_instance()).view_item());
        if (!(extension_flags & 0x4) && (item.flags() & 0x2)) {
            call<object_colour_update>(ctx, player.at, 7, 0, 10);
            item.set_flags(item.flags() & ~0x2u);
        }
        if (!r.has(bits::keep_weapon) && !(character_of(ctx, player).state() & character_state_bits::not_held))
            call<player_apply_weapon_choice>(ctx, 1);
    }
    call<state_counter_step>(ctx, 0);
    if (!(def.flags() & bits::objects_run)) call<objects_resume_all>(ctx);
    // The record must not be used after this; the steps that follow work on globals.
    call<heap_free>(ctx, r.at);
    // From here on cutscene_update can take up a waiting request.
    cutscene_current.set(ctx, 0);
    cutscene_request_count.set(ctx, cutscene_request_count(ctx) - 1);
    // A request made during this cutscene keeps the count above 0, and the pending flag then stays
    // set for it.
    if (cutscene_request_count(ctx) == 0)
        game_progress(ctx).set_flags(game_progress(ctx).flags() & ~progress_bits::cutscene_pending);
    letterbox(ctx).set_active(0);
}

// Places the cutscene camera from channels 0 and 1 (or at the focus object)
// and hands channel 2 to the world renderer.
GUEST_FUNCTION(0x800472b4, cutscene_camera_apply, () -> void) {
    charge(ctx, 30);
    cutscene_record r = running(ctx);
    if (r.camera() == 0) return;
    camera_state c(ctx, r.camera());
    cutscene_channel eye = r.channel(0), look = r.channel(1);
    for (u32 i = 0; i < 3; ++i) {
        c.set_fixed_eye(i, eye.integer(i));
        r.set_listener(i, eye.integer(i));
    }
    if (r.focus() != 0) {
        game_object f(ctx, r.focus());
        // The camera aims three quarters of the class height away from the object's position: a
        // height of 800 takes 600 off y.
        s32 lift = guest_sdiv(3 * (s32)(u16)class_descriptor(ctx, f.class_desc()).height(), 4).quot;
        c.set_fixed_look_at(0, (s16)f.position_x());
        c.set_fixed_look_at(1, (s16)(f.position_y() - lift));
        c.set_fixed_look_at(2, (s16)f.position_z());
    } else {
        for (u32 i = 0; i < 3; ++i) c.set_fixed_look_at(i, look.integer(i));
    }
    // The placement is done once for each time it is asked for; on other frames the camera only
    // receives new points.
    if (r.has(bits::place_camera)) {
        call<camera_place>(ctx, c.at, c.fixed_look_at_address(0), c.fixed_eye_address(0), 1);
        r.clear_bits(bits::place_camera);
    }
    cutscene_channel render = r.channel(2);
    const world_render_settings w = world_render_params(ctx).live();
    // A channel value of 0 means no override: the flag is not raised and the renderer's setting is
    // left as it is. The same holds for the far distance below.
    if (render.value(0) != 0) {
        w.set_flags((u16)(w.flags() | render_setting_bits::projection));
        w.set_blend_steps(1);
        w.set_projection((s16)render.integer(0));
    }
    if (render.value(1) != 0) {
        w.set_flags((u16)(w.flags() | render_setting_bits::far_distance));
        w.set_blend_steps(1);
        w.set_far_distance((s16)render.integer(1));
    }
}

// The cutscene's frame: creation from a request, transitions, the skip, the
// waits and the sixteen channels.
GUEST_FUNCTION(0x80045918, cutscene_update, () -> void) {
    charge(ctx, 20);
    if (cutscene_current(ctx) == 0) {
        if (cutscene_request(ctx) == 0) return;
        // The request is kept and tried again at the next update while the player's life state is
        // below held.
        if (player_object(ctx) != 0 && game_object(ctx, player_object(ctx)).life_state() < life_state::held) return;
        call<cutscene_create>(ctx);
        if (!running(ctx).has(bits::deferred_begin)) {
            call<cutscene_begin>(ctx);
            // The first keys are stepped at the next update, with the sequence time still 0.
            return;
        }
        // The fade-out was started in cutscene_create. These bits lead this update and the
        // following ones into the transition branch below, which waits for the fade.
        running(ctx).set_bits(bits::transition | bits::transition_start | bits::transition_c);
    }
    cutscene_record r = running(ctx);
    if (!r.has(bits::no_letterbox)) call<letterbox_update>(ctx);

    if (r.has(bits::transition)) {
        if (screen_fade_record(ctx) != 0) return;
        if (r.has(bits::transition_start)) {
            // After the fade-out the first pass begins the scene, and cutscene_begin clears
            // transition_c. The next pass, once a fade-in is over if there is one, drops the
            // transition bits and goes on into the first ordinary frame.
            if (r.has(bits::transition_c)) {
                call<cutscene_begin>(ctx);
                return;
            }
            r.clear_bits(bits::transition | bits::transition_start);
            r.set_bits(bits::transition_c);
        } else {
            if (!r.has(bits::no_letterbox | bits::fade_at_finish) && !letterbox_settled(ctx)) return;
            if (r.has(bits::transition_c))
                call<cutscene_end>(ctx);
            else
                call<cutscene_free>(ctx);
            return;
        }
    }

    bool skippable = !r.has(bits::no_skip) && r.time() >= skip_after_frames;
    if (skippable && !r.has(bits::no_skip_prompt) && (r.has(bits::no_letterbox) || letterbox_settled(ctx)))
        call<status_text_draw>(ctx);
    // The bindings are a plain table of input_action addresses.
    input_action skip = bound_action(ctx, binding_skip);
    if ((skip.latch() == 0 || skip.latch() == skip_latch) && (skip.state() & input_action_held)) {
        // The press is claimed even when the scene cannot be skipped yet. Since the test above
        // accepts this latch value, a button kept down still skips once enough frames have passed.
        skip.set_latch(skip_latch);
        if (skippable) {
            finish(ctx, r);
            return;
        }
    }
    // sequence_over may need several frames until the stream has stopped, so finish is called
    // again until the transition bits are set.
    if (r.has(bits::finishing)) {
        finish(ctx, r);
        return;
    }
    if (r.has(bits::captions)) call<caption_update>(ctx);
    if (r.has(bits::wait_stream)) {
        // Returning here freezes the sequence time, the channels and the camera. The captions and
        // the skip button are handled above and go on working.
        if (stream_playing(ctx)) return;
        r.clear_bits(bits::wait_stream);
    }
    cutscene_definition def(ctx, r.definition());
    // Called ahead of the signal test, so the routine keeps running while the sequence waits for a
    // signal.
    if (def.frame_routine() != 0) call_address(ctx, def.frame_routine());
    if (r.has(bits::wait_signal)) {
        if (cutscene_signal(ctx) != r.signal()) return;
        // The signal is used up by the wait, so a later wait for the same value needs it to be set
        // anew.
        cutscene_signal.set(ctx, 0);
        r.clear_bits(bits::wait_signal);
    }

    // Events run before motion, so an actor bound by a key is already in its slot when the
    // channels are stepped in this frame.
    bool active = step_events(ctx, r);
    // step_motion must stand on the left of the ||: with active first, a true value would skip the
    // call and stop the remaining channels.
    for (u32 n = cutscene_event_channel; n-- > 0;) active = step_motion(ctx, r, n) || active;
    // The time is raised after the channels have been stepped, since they compare their keys with
    // the same value.
    r.set_time(r.time() + 1);
    call<cutscene_camera_apply>(ctx);
    // Reached again on following frames while a stream has to stop, because sequence_over sets the
    // transition bits only as its last step.
    if (!active) sequence_over(ctx, r);
}
