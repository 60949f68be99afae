// The track ride control's set-up, messages and script callbacks.
#include "game/overlays/track_ride/track_ride_control.h"

#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/track_ride/area3_services.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/curve_item.h"
#include "game/records/game_object.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_header.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/mount_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "runtime/core/log.h"

using namespace track_ride_control;

namespace {

// The longest object list the mount query walks before it gives up.
constexpr u32 object_list_walk_limit = 0x10000;

// A position in guest memory, for routines that take a long vector by address. place and
// track_ride_explode both use it.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

game_object ride(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
// The private block is looked up again on each call; the callbacks share state only through it,
// chiefly the item and the ride sound handle.
track_ride_control_block block_of(guest_context& ctx, const game_object& o) {
    return track_ride_control_block(ctx, o.private_block());
}

// Moves the object through object_set_position instead of writing its fields. The vector lives in
// a frame that ends with this function.
void place(guest_context& ctx, const game_object& o, s32 x, s32 y, s32 z) {
    guest_frame_of<point_frame> f(ctx);
    const long_vector p = f->point();
    p.set_x(x), p.set_y(y), p.set_z(z);
    call<object_set_position>(ctx, o, p, 1u);
}

// The item's first link entry in the current area's type-2 group: its first
// and fourth vertex become the two stored track points.
void take_track_points(guest_context& ctx, const game_object& o, const track_ride_control_block& b, u32 item) {
    // A chain of lookups: the item's first halfword is a link number, the current area picks the
    // group, the link's entry there gives a list of vertex numbers, and those index the group's
    // vertex array. The numbers mean nothing outside that area's group, so the area must be
    // current when this runs.
    const u32 e = guest_read16(ctx, curve_item(ctx, item).links());
    const map_data level(ctx, level_data_pointer(ctx));
    const s32 area = map_header(ctx, map_data(ctx, map_data_pointer(ctx)).header()).area();
    const link_group g = table_entry<link_group>(ctx, level_group_table(ctx, level.link_groups()).groups(), (u32)area);
    const u32 list = area_link(ctx, g.entries() + area_link_size * e).vertices();
    // The link's vertex numbers are a plain array of halfwords: the first and the last.
    const auto vertex_number = [&](u32 k) { return guest_read16(ctx, list + 2 * k); };
    const short_vector v1 = table_entry<short_vector>(ctx, g.vertices(), vertex_number(0));
    const short_vector v2 = table_entry<short_vector>(ctx, g.vertices(), vertex_number(3));
    // x and y are copied as one word and z separately, as the stored points are laid out.
    b.set_first_xy(v1.xy_word()), b.set_first_z((u16)v1.z());
    b.set_second_xy(v2.xy_word()), b.set_second_z((u16)v2.z());
    // Puts the object on the first track point, replacing the position it was created with.
    place(ctx, o, v1.x(), v1.y(), v1.z());
}

}  // namespace

void track_ride_control_setup(guest_context& ctx, const track_ride_control_layout& l) {
    charge(ctx, 60);
    const game_object o = ride(ctx);
    const track_ride_control_block b = block_of(ctx, o);
    // Both track points stay at zero when no item is found below.
    for (u32 k = 0; k < 3; ++k) b.set_first(k, 0), b.set_second(k, 0), b.set_cleared(k, 0);
    b.set_cleared_word(0);
    const collision_body body(ctx, o.collision_body());
    // The class decides the surface value for the whole body: one class descriptor in the image
    // gets the special value, and other classes get the ordinary one.
    const u32 surface = o.class_desc() == l.image.address(l.special_class) ? prim_surface_special : prim_surface;
    // Counts down from the last primitive; the test comes before the decrement takes effect, so a
    // body with no primitives skips the loop even though i is unsigned. The surface flags are
    // replaced outright, while the other flags keep their remaining bits.
    for (u32 i = body.prim_count(); i-- > 0;) {
        charge(ctx, 6);
        const collision_prim p(ctx, body.prims() + collision_prim::record_size * i);
        p.set_surface_flags(surface);
        p.set_flags((u16)((p.flags() | prim_set) & ~prim_cleared));
    }
    body.set_summary((u16)(body.summary() | body_summary));
    // Zero means the level has no such item. The object then stays where it was created.
    const u32 item = call<level_ref_find>(ctx, item_type, -1, 0u);
    if (item != 0) {
        b.set_item(item);
        take_track_points(ctx, o, b, item);
    }
    // Must follow take_track_points, which sets the position outright and would discard an earlier
    // offset. y is reduced by raise from the first track point or, without an item, from the
    // original position.
    place(ctx, o, o.position_x(), o.position_y() - raise, o.position_z());
    const entity_record entity(ctx, o.entity());
    // An entity that names its own script gets neither of these two.
    if (entity.script() == 0) {
        if (entity.flags() & entity_bits::activated) {
            // The bit is how message_mark reaches an entity that has no object yet. It is cleared
            // as it is used, so the activated script is chosen once and a later set-up starts the
            // ordinary one unless marked again.
            entity.set_flags(entity.flags() & ~entity_bits::activated);
            call<actor_script_start>(ctx, o.at, l.image.address(l.script_activated));
        } else {
            call<actor_script_start>(ctx, o.at, l.image.address(l.script_start));
        }
    }
    // message_mark sets both bits on a live object; this restores the flags E mark when only the
    // flags A bit is present at set-up.
    if (o.has_flags_a(flags_a_bits::activated)) o.set_flags_e(o.flags_e() | flags_e_marked);
    const model_instance model(ctx, o.model_instance());
    const view_item second(ctx, model.view_item());
    const skeleton_record skeleton(ctx, model.skeleton());
    // These writes only add bits, so flags already set on the view item and the skeleton are kept.
    second.set_flags(second.flags() | second_flags_a);
    skeleton.set_flags(skeleton.flags() | skeleton_flags);
    second.set_flags(second.flags() | second_flags_b);
    // -1 is the no-sound value that track_ride_sound_start and track_ride_sound_update compare
    // against. Zero would pass for a held sound and stop the start from doing anything.
    b.set_ride_sound(-1);
}

u32 track_ride_control_message(guest_context& ctx, const track_ride_control_layout& l, const entity_record& entity,
                               u32 object, s32 message, u32) {
    charge(ctx, 12);
    // Built even when object is 0, so each case tests object before reading through it.
    const game_object o(ctx, object);
    switch (message) {
        case message_mark:
            if (object != 0) {
                // With an object the mark takes effect now; without one it is left on the entity
                // for the set-up to find. Either way the answer is 1.
                o.set_flags_e(o.flags_e() | flags_e_marked);
                o.set_flags_a(o.flags_a() | flags_a_bits::activated);
            } else {
                entity.set_flags(entity.flags() | entity_bits::activated);
            }
            return 1;
        // Any non-zero script answer is reduced to 1, and a missing object answers 0.
        case message_query_b: return object != 0 && actor_record(ctx, o.actor()).script_answer_b() != 0 ? 1 : 0;
        case message_restart:
            // A restart needs a live object to run the script on. Unlike the mark, it is not kept
            // for later, and the answer 0 says so.
            if (object == 0) return 0;
            call<actor_script_start>(ctx, object, l.image.address(l.script_restart));
            return 1;
        case message_query_a: return object != 0 && actor_record(ctx, o.actor()).script_answer_a() != 0 ? 1 : 0;
        default: return 0;
    }
}

void track_ride_sound_start(guest_context& ctx) {
    charge(ctx, 10);
    const track_ride_control_block b = block_of(ctx, ride(ctx));
    // Lets a script call this repeatedly: while a handle is held, no second sound is started over
    // it.
    if (b.ride_sound() != -1) return;
    held_sound_start(ctx, b.ride_sound(), ride_sound);
}

void track_ride_sound_stop(guest_context& ctx) {
    charge(ctx, 10);
    const track_ride_control_block b = block_of(ctx, ride(ctx));
    held_sound_stop(ctx, b.ride_sound());
}

// The distance the vehicle moved since the motion step, with a random extra
// sound; 0 while no ride sound is held (the game's code leaves its result
// undefined then).
u32 track_ride_sound_update(guest_context& ctx) {
    charge(ctx, 30);
    const game_object o = ride(ctx);
    // Returns before the generator is stepped, so a silent ride does not use up random numbers.
    if (block_of(ctx, o).ride_sound() == -1) return 0;
    game_random_next(ctx);
    // The new seed itself is tested, not the value the generator returns. The extra sound plays
    // only when the bits under the mask are all zero.
    if ((game_random_seed(ctx) & extra_sound_mask) == 0) call<sound_play>(ctx, extra_sound, 0u, 0u, 0u, 0);
    const motion_record m(ctx, o.motion());
    u32 sum = 0;
    for (u32 k = 0; k < 3; ++k) {
        // The difference is cut to 16 bits, so a coordinate that has wrapped still gives the short
        // distance: 65541 becomes 5. Moves of 3, 4 and 12 add up to 9 + 16 + 144 = 169, which goes
        // to the square root.
        const s32 d = (s16)(o.position(k) - m.whole_position(k));
        sum += (u32)(d * d);
    }
    return call<fixed_sqrt>(ctx, (s32)sum);
}

u32 track_ride_mounted(guest_context& ctx) {
    charge(ctx, 20);
    const u32 self = current_object(ctx);
    const u32 sentinel = object_list.address;
    u32 answer = 0;
    // The list is circular and closes on its head, which is not an object; an empty list points
    // straight back to it and answers 0.
    u32 at = game_object(ctx, sentinel).next();
    for (u32 steps = 0; at != sentinel; ++steps) {
        // Guards against a broken list, which would otherwise read through address 0 or loop
        // forever. The walk stops with a log line and returns whatever it has found so far.
        if (at == 0 || steps >= object_list_walk_limit) {
            log_printf("track ride: object list %s after %u objects\n", at == 0 ? "ends in a null link" : "does not close",
                       steps);
            break;
        }
        charge(ctx, 8);
        const game_object o(ctx, at);
        // An object without a mount is passed over before its record is read. A match does not end
        // the walk, so the cost charged depends on the length of the list and not on where the
        // rider stands in it.
        if (o.mount() != 0 && mount_record(ctx, o.mount()).carrier() == self) answer = 1;
        at = o.next();
    }
    return answer;
}

void track_ride_item_signal(guest_context& ctx) {
    charge(ctx, 8);
    // Acts on the item that the set-up stored in the block.
    call<track_item_trigger>(ctx, block_of(ctx, ride(ctx)).item(), 0u, 0u, item_mode);
}

void track_ride_player_move(guest_context& ctx) {
    charge(ctx, 4);
    call<player_track_move>(ctx, player_move_arg);
}

void track_ride_explode(guest_context& ctx, const track_ride_control_layout& l) {
    charge(ctx, 12);
    const game_object o = ride(ctx);
    guest_frame_of<point_frame> f(ctx);
    const long_vector p = f->point();
    // The explosion is placed at the object's centre, copied into the frame because the spawn
    // takes a long vector by address.
    p.set_x(o.centre(0)), p.set_y(o.centre(1)), p.set_z(o.centre(2));
    call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.explosion)), p.at);
}

// ---- Rows ------------------------------------------------------------------------

#define QEL_TRACK_RIDE_CONTROL_CALLBACK_BODIES(ov)                                                            \
    GUEST_OVERLAY_FUNCTION(ov, track_ride_control_in_##ov.sound_stop, track_ride_sound_stop_##ov, () -> void) { \
        track_ride_sound_stop(ctx);                                                                          \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, track_ride_control_in_##ov.sound_update, track_ride_sound_update_##ov,          \
                           () -> u32) {                                                                      \
        return track_ride_sound_update(ctx);                                                                 \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, track_ride_control_in_##ov.mounted_a, track_ride_mounted_a_##ov, () -> u32) {   \
        return track_ride_mounted(ctx);                                                                      \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, track_ride_control_in_##ov.mounted_b, track_ride_mounted_b_##ov, () -> u32) {   \
        return track_ride_mounted(ctx);                                                                      \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, track_ride_control_in_##ov.item_signal, track_ride_item_signal_##ov,            \
                           () -> void) {                                                                     \
        track_ride_item_signal(ctx);                                                                         \
    }                                                                                                        \
    GUEST_OVERLAY_FUNCTION(ov, track_ride_control_in_##ov.player_move, track_ride_player_move_##ov,            \
                           () -> void) {                                                                     \
        track_ride_player_move(ctx);                                                                         \
    }
// The callback addresses come from each image's layout. The two mounted rows run the same body at
// separate addresses.
QEL_TRACK_RIDE_CONTROL_CALLBACK_BODIES(tovak1)
QEL_TRACK_RIDE_CONTROL_CALLBACK_BODIES(tovak4b)
#undef QEL_TRACK_RIDE_CONTROL_CALLBACK_BODIES

GUEST_OVERLAY_FUNCTION(tovak1, 0x57c8, track_ride_message_tovak1,
                       (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {
    // These remaining rows exist for this image alone and give their addresses directly.
    return track_ride_control_message(ctx, track_ride_control_in_tovak1, entity, object, message, argument);
}
GUEST_OVERLAY_FUNCTION(tovak1, 0x58bc, track_ride_control_setup_tovak1, () -> void) {
    track_ride_control_setup(ctx, track_ride_control_in_tovak1);
}
GUEST_OVERLAY_FUNCTION(tovak1, 0x5c50, track_ride_sound_start_tovak1, () -> void) { track_ride_sound_start(ctx); }
// Shares its body with the sound_stop callback: both end the held ride sound.
GUEST_OVERLAY_FUNCTION(tovak1, 0x5dac, track_ride_sound_end_tovak1, () -> void) { track_ride_sound_stop(ctx); }
GUEST_OVERLAY_FUNCTION(tovak1, 0x5f24, track_ride_explode_tovak1, () -> void) {
    track_ride_explode(ctx, track_ride_control_in_tovak1);
}
