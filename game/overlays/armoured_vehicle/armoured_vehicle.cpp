// The armoured vehicle's handlers and its shell launcher.
#include "game/overlays/armoured_vehicle/armoured_vehicle.h"

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/vehicle_body/vehicle_body_decl.h"
#include "game/records/actor_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/declarations/overlays/vehicle_body/vehicle_body_block.h"

using namespace armoured_vehicle;

namespace {

game_object vehicle(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
bool in_music_level(guest_context& ctx) { return game_progress(ctx).level() == music_level; }

// The squares and their sum wrap in 32 bits as the guest's do.
u32 wrapped_square(s32 v) { return (u32)v * (u32)v; }

void sounds_at(guest_context& ctx, const game_object& o, std::initializer_list<u32> sounds) {
    for (u32 s : sounds) call<sound_play>(ctx, s, 0u, o.position_address(0), 0u, 0);
}

// Range fire: a chance that falls with the player's distance from where the
// vehicle will be eight frames on; none at 6000 or more.
bool range_fire_chance(guest_context& ctx, const game_object& v) {
    // The distance runs from an earlier position of the player to a later one of the vehicle, so
    // neither end is where the object stands now.
    const u32 player = player_object(ctx);
    if (player == 0) return false;
    const short_vector p(ctx, call<object_past_position>(ctx, game_object(ctx, player), past_delay));
    const vehicle_body_block b(ctx, v.private_block());
    // Velocity is taken as units per frame: at x = 1000 with velocity 50 the led x is 1000 + 8 *
    // 50 = 1400. Height is left out of the distance.
    const s32 ax = v.position_x() + lead_frames * b.velocity(0), az = v.position_z() + lead_frames * b.velocity(2);
    const u32 d = call<fixed_sqrt>(ctx, (s32)(wrapped_square(p.x() - ax) + wrapped_square(p.z() - az)));
    // This also protects the subtraction below: d stays under 6000, so chance_top - d cannot drop
    // below zero and wrap. No random number is drawn when the range test fails.
    if (d >= range_limit) return false;
    const u32 r = (game_random_next(ctx) & chance_bits);
    // r lies in 0 to 8191. At distance 0 the bound is 8191 >> 3 = 1023, about one chance in eight;
    // at 4095 it is 4096 >> 3 = 512, one in sixteen; at 5999 it is 274, about one in thirty.
    return r < ((chance_top - d) >> chance_shift);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3a, 0x4548, hud_vehicle_create, () -> void) {
    charge(ctx, 30);
    const game_object o = vehicle(ctx);
    // The gauge is given the address of the health, not its value, so later damage shows without
    // another write here. Both gauge words are set before the element is opened.
    vehicle_gauge_value.set(ctx, o.health_address());
    vehicle_gauge_full.set(ctx, (s16)class_descriptor(ctx, o.class_desc()).health());
    call<hud_element_open>(ctx, gauge_element);
    call<vehicle_body_setup_alt>(ctx);
    if (in_music_level(ctx)) game_flow(ctx).set_music_request(level_music);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x45b8, hud_vehicle_update, () -> void) {
    charge(ctx, 6);
    // The body is driven first, so the launch works from the position and velocity the drive
    // leaves behind.
    call<vehicle_body_drive_tovak3a>(ctx);
    call<vehicle_shot_spawn>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x45e0, hud_vehicle_release, () -> void) {
    charge(ctx, 12);
    call<hud_element_close>(ctx, gauge_element);
    call<vehicle_body_release_tovak3a>(ctx);
    if (in_music_level(ctx)) call<stream_request>(ctx, cue_arguments[0], cue_arguments[1], cue_arguments[2]);
}

// Message 0 spawns the entity again and is accepted only while it has no object; message 1 marks
// the live object and needs one. Other combinations return 0 and change nothing.
GUEST_OVERLAY_FUNCTION(tovak3a, 0x4628, hud_vehicle_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 14);
    (void)argument;
    if (message == 0) {
        if (object != 0) return 0;
        // Cleared before the call so that entity_spawn meets an entity that does not count as
        // spawned; the reply tells whether an object came of it.
        entity.set_flags(entity.flags() & ~entity_bits::spawned);
        return call<entity_spawn>(ctx, entity, 0u) != 0 ? 1u : 0u;
    }
    if (message != 1 || object == 0) return 0;
    const game_object o(ctx, object);
    o.set_flags_e(o.flags_e() | object_marked);
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x469c, hud_vehicle_destroyed, () -> void) {
    charge(ctx, 40);
    const game_object o = vehicle(ctx);
    o.set_flags_b(o.flags_b() | flags_b_bits::killed);
    // The kill is recorded on the entity as well as the object, since a vehicle may exist without
    // an entity.
    if (o.entity() != 0) {
        const entity_record e(ctx, o.entity());
        e.set_flags_b(e.flags_b() | flags_b_bits::killed);
    }
    const vehicle_body_block b(ctx, o.private_block());
    // The two owner words hold different things: word 0 an entity, whose held bit is dropped, and
    // word 1 an object, which gets marked. Each is zeroed after use so that it cannot be released
    // a second time.
    if (b.owner_word(0) != 0) {
        const entity_record held(ctx, b.owner_word(0));
        held.set_flags(held.flags() & ~entity_held);
        b.set_owner_word(0, 0);
    }
    if (b.owner_word(1) != 0) {
        const game_object marked(ctx, b.owner_word(1));
        marked.set_flags_e(marked.flags_e() | object_marked);
        b.set_owner_word(1, 0);
    }
    call<objects_activate_class9>(ctx);
    sounds_at(ctx, o, {destroyed_sounds[0], destroyed_sounds[1]});
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x5cdc, vehicle_shot_spawn, () -> void) { vehicle_shot_launch(ctx); }

// Ground fire spawns a shell in every frame it holds: the guest's rule.
void vehicle_shot_launch(guest_context& ctx) {
    charge(ctx, 60);
    const game_object v = vehicle(ctx);
    const u32 control = (u32)actor_record(ctx, v.actor()).reg(control_register);
    // The tests run from cheap to costly, so the floor search is made only when the control bit
    // and the frame allow it. Frame counts 1, 2 and 3 pass the mask and 4 does not: three frames
    // in four.
    const bool ground = (control & ground_fire) != 0 && (game_progress(ctx).session_frames() & ground_fire_frames) != 0 &&
                        call<floor_under_point_find>(ctx, v.at, 0u) != 0;
    // Ground fire skips both the range limit and the chance; range fire is tried only when ground
    // fire does not hold.
    if (!ground) {
        if ((control & range_fire) == 0 || !range_fire_chance(ctx, v)) return;
    }
    // The returned number is dropped on purpose: the call steps the seed, and bit 16 of the
    // stepped seed then chooses the muzzle.
    game_random_next(ctx);
    const u32 seed = game_random_seed(ctx);
    const skeleton_record s(ctx, model_instance(ctx, v.model_instance()).skeleton());
    const short_vector muzzle(ctx, s.model_header() + muzzle_points[(seed & muzzle_choice) != 0 ? 1 : 0]);
    // Only the rotation of bone 0 is loaded. The muzzle point is turned by it and then added to
    // the object's position, so the bone's own translation plays no part.
    gte_load_rotation_words(ctx, skeleton_bone(s, 0).world().at);
    const gte_point_result r = gte_rotate_loaded(ctx, muzzle.x(), muzzle.y(), muzzle.z());
    // The shared template has to be filled before the spawn call reads it. Coordinates are cut to
    // 16 bits to fit its fields.
    call<spawn_template_set>(ctx, shell_type, (u8)0, (s16)(v.position_x() + r.v[0]), (s16)(v.position_y() + r.v[1]),
                             (s16)(v.position_z() + r.v[2]), (u16)0);
    call<object_spawn_from_template>(ctx, v.at);
}
