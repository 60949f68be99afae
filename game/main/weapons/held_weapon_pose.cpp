// The held weapon and the player: its pose in the hand or in front of the
// scope view, which weapon an object is, the end of the weapon's special
// mode, and the player's action countdown that every shot restarts.
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/entity_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/held_weapon_sway.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"

namespace {

// Places the weapon in the player's hand or before the scope camera, and keeps the few states tied
// to that. The pose update picks one of three ways: the scope pose, the aimed pose while the
// action countdown runs, or plain attachment to the hand bone. The pose is written to the current
// object, while the sway and the weapon index come from the player's child link, so the update
// must run with the weapon as the current object. Matrices and directions use 4096 as 1.0.
constexpr u32 hand_bone = 10;
constexpr u32 special_mode = 0x1;   // flags D of the weapon
constexpr u32 model_hidden = 0x1;   // skeleton record flags

// The offset of each weapon from the camera, in camera space, by weapon index.
GUEST_GLOBAL_ARRAY(short_vector, held_weapon_offsets, 0x800d8a08, 7);

// Temporaries in guest memory, since the matrix routines are given guest records rather than local
// values.
struct pose_frame : guest_record {
    static constexpr u32 record_size = 16 + 8 + 8 + 12 + 12 + 12 + 32;
    GUEST_SUBRECORD(short_vector, sway, 16);
    GUEST_SUBRECORD(short_vector, sway_turned, 24);
    GUEST_SUBRECORD(long_vector, turned, 32);
    GUEST_SUBRECORD(long_vector, target, 44);
    GUEST_SUBRECORD(long_vector, up, 56);
    GUEST_SUBRECORD(gte_matrix, angles_matrix, 68);
    using guest_record::guest_record;
};

struct angles_frame : guest_record {
    static constexpr u32 record_size = 16 + 8 + 32;
    GUEST_SUBRECORD(short_vector, angles, 16);
    GUEST_SUBRECORD(gte_matrix, rotation, 24);
    using guest_record::guest_record;
};

void copy_matrix(const gte_matrix& to, const gte_matrix& from) {
    for (u32 i = 0; i < 9; ++i) to.set_m(i, from.m(i));
    for (u32 i = 0; i < 3; ++i) to.set_t(i, from.t(i));
}

// The object's matrix into bone 0 of its model, which is drawn with it.
void sync_model(guest_context& ctx, const game_object& o) {
    // An object without a model has no bone to write, so its own matrix is all that changes.
    if (o.model_instance() == 0) return;
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    copy_matrix(bone_record(ctx, s.bones()).world(), o.placement());
}

// Scope view: the weapon hangs in front of the camera at its offset and points
// at the aim target, turned as if it stood at its swayed point.
void scope_pose(guest_context& ctx, const game_object& c, const game_object& held, u32 k, const game_object& hero) {
    // The camera matrix supplies both the turn from camera space to world space and, in its
    // translation, the camera's place.
    const gte_matrix m(ctx, render_view(ctx, main_view(ctx)).camera_matrix());
    guest_frame_of<pose_frame> frame(ctx);
    const u32 block = held.private_block();
    frame->sway().set_x(held_weapon_sway(ctx, block).x());
    frame->sway().set_y(held_weapon_sway(ctx, block).y());
    // Sway acts only across the view, not along it, and is then turned into world space like the
    // offset.
    frame->sway().set_z(0);
    call<matrix_apply_short>(ctx, m, frame->sway(), frame->sway_turned());

    call<matrix_apply_short_to_long>(ctx, m, held_weapon_offsets(ctx, k), frame->turned());
    // The weapon index k picks the offset and must be below 7, the length of the table.
    for (u32 i = 0; i < 3; ++i) c.set_position(i, m.t(i) + frame->turned().v(i));

    const short_vector aim(ctx, scope_state(ctx).aim_direction_address());
    call<matrix_apply_short_to_long>(ctx, m, aim, frame->turned());
    const s32 distance = target_lock(ctx).aim_distance();
    // Goes from the camera along the aim direction: a component of 4096 at distance 500 adds 500.
    // The weapon sits off to its offset, so pointing at this spot, not along the direction, is
    // what makes it meet the aim line.
    for (u32 i = 0; i < 3; ++i) frame->target().set_v(i, m.t(i) + ((frame->turned().v(i) * distance) >> 12));
    // The camera's second column is its vertical axis in the world, so the weapon rolls with the
    // view.
    for (u32 i = 0; i < 3; ++i) frame->up().set_v(i, m.m(3 * i + 1));

    // The shift lasts only for the look-at call and is taken back with the same vector, so sway
    // changes the direction and leaves the place as it was. The model is synced after that, or it
    // would be drawn at the shifted point.
    for (u32 i = 0; i < 3; ++i) c.set_position(i, c.position(i) + frame->sway_turned().v(i));
    call<matrix_look_at>(ctx, c.placement(), frame->target(), frame->up());
    for (u32 i = 0; i < 3; ++i) c.set_position(i, c.position(i) - frame->sway_turned().v(i));

    sync_model(ctx, c);
    call<object_copy_link_offsets>(ctx, c, hero);
}

// Just after a shot (any weapon but the blade): at the hand bone by the
// attachment offset, turned with the player and by the player's aim angles.
void aimed_hand_pose(guest_context& ctx, const game_object& c, u32 attachment, const game_object& hero) {
    const skeleton_record s(ctx, model_instance(ctx, hero.model_instance()).skeleton());
    const gte_matrix b = bone_record(ctx, s.bones() + bone_record::record_size * hand_bone).world();
    s32 offset[3];
    // The attachment's translation is cut to 16 bits, then turned by the bone's matrix and added
    // to the bone's place.
    for (u32 i = 0; i < 3; ++i) offset[i] = (s16)gte_matrix(ctx, attachment).t(i);
    for (u32 r = 0; r < 3; ++r) {
        s64 sum = 0;
        for (u32 k = 0; k < 3; ++k) sum += (s64)b.m(3 * r + k) * offset[k];
        c.set_position(r, b.t(r) + (s32)(sum >> 12));
    }
    // The hand bone gives the place only. The orientation starts from the player's own matrix, so
    // the hand's rotation does not swing the weapon while it is aimed.
    call<matrix_multiply_to>(ctx, hero.placement(), identity_matrix_b(ctx), c.placement());
    guest_frame_of<angles_frame> frame(ctx);
    const player_private p(ctx, hero.private_block());
    frame->angles().set_x((s16)p.aim_pitch());
    frame->angles().set_y((s16)p.aim_yaw());
    frame->angles().set_z((s16)p.aim_roll());
    call<rotation_from_angles>(ctx, frame->angles(), frame->rotation());
    // The aim angles are applied on top of the player's orientation, so this has to follow the
    // multiply above.
    call<matrix_multiply>(ctx, c.placement(), frame->rotation());
    sync_model(ctx, c);
}

}  // namespace

GUEST_FUNCTION(0x8006c724, weapon_index_for_object, (u32 object) -> u32) {
    charge(ctx, 8);
    if (object == 0) return weapon_index_none;
    const u16 type = entity_record(ctx, game_object(ctx, object).entity()).type();
    // The loop also reads the row at weapon_index_none, so the table must have one; a match there
    // gives the same result as no match. If two rows share a type, the lower index wins.
    for (u32 k = 0; k <= weapon_index_none; ++k) {
        charge(ctx, 5);
        if (weapon_table(ctx, k).held_type() == type) return k;
    }
    return weapon_index_none;
}

GUEST_FUNCTION(0x8006c674, weapon_mode_cancel, () -> void) {
    charge(ctx, 20);
    const u32 held_at = game_object(ctx, player_object(ctx)).child_link();
    // With nothing held there is no mode to end.
    if (held_at == 0) return;
    const game_object held(ctx, held_at);
    const u32 k = call<weapon_index_for_object>(ctx, held_at);
    held.set_flags_d(held.flags_d() & ~special_mode);
    const u32 cancel = weapon_table(ctx, k).mode_cancel();
    // The mode flag is already clear when the weapon's own routine runs, and a weapon without such
    // a routine has 0 in the table.
    if (cancel != 0) call_address(ctx, cancel, held_at);
    if (held.model_instance() != 0) {
        const skeleton_record s(ctx, model_instance(ctx, held.model_instance()).skeleton());
        // The hidden flag is cleared last, so the model shows again whatever the routine above did
        // to that flag.
        s.set_flags(s.flags() & ~model_hidden);
    }
}

GUEST_FUNCTION(0x8006be80, held_weapon_pose_update, (u32 attachment) -> void) {
    charge(ctx, 30);
    const u32 held_at = game_object(ctx, player_object(ctx)).child_link();
    // Both tests are needed: the inventory may name no weapon, or the player may have no object
    // linked.
    if (weapon_inventory(ctx).current_weapon() == (s32)weapon_index_none || held_at == 0) return;
    const game_object held(ctx, held_at);
    const u32 k = call<weapon_index_for_object>(ctx, held_at);
    const game_object c(ctx, current_object(ctx));
    const game_object hero(ctx, hero_object(ctx));
    const character_record character(ctx, hero.character());

    // The scope path returns before the copy at the end, so aim_matrix keeps the last pose from
    // the hand.
    if (character.state() & character_state::scope) {
        scope_pose(ctx, c, held, k, hero);
        return;
    }
    // Index 0 takes the plain attachment even while the countdown runs.
    if (k != 0 && character.action_countdown() != 0)
        aimed_hand_pose(ctx, c, attachment, hero);
    else
        call<object_attach_and_sync_model>(ctx, hero.at, hand_bone, attachment);
    call<object_copy_link_offsets>(ctx, c, hero);
    // Copied after the pose is final, so aim_matrix matches the weapon as placed in this update.
    copy_matrix(aim_matrix(ctx), c.placement());
}

// Any value other than 0 selects the aimed pose for weapons other than index 0. Only the low 16
// bits are kept, so 65536 would store 0.
GUEST_FUNCTION(0x8006e15c, player_action_timer_set, (u32 frames) -> void) {
    charge(ctx, 5);
    const game_object hero(ctx, hero_object(ctx));
    character_record(ctx, hero.character()).set_action_countdown((u16)frames);
}

// The next pose update goes back to the plain hand attachment, unless the scope is up.
GUEST_FUNCTION(0x8006e170, player_action_timer_clear, () -> void) {
    charge(ctx, 4);
    const game_object hero(ctx, hero_object(ctx));
    character_record(ctx, hero.character()).set_action_countdown(0);
}

// Builds the hand matrix from a rotation and a place. The translation is written last, so it holds
// whatever the conversion leaves in those fields.
void held_weapon_hand_set(guest_context& ctx, const gte_matrix& hand, u32 quaternion, const short_vector& translation) {
    call<quaternion_to_matrix>(ctx, quaternion, hand.at);
    for (u32 i = 0; i < 3; ++i) hand.set_t(i, translation.v(i));
}

// The weapon must have a model, because its instance is read without a test. The tint call gets
// the view item together with two vectors inside that same item.
void held_weapon_tint_apply(guest_context& ctx, const game_object& weapon) {
    const u32 colour = model_instance(ctx, weapon.model_instance()).view_item();
    const view_item item(ctx, colour);
    call<colour_apply_global_tint>(ctx, item, short_vector(ctx, item.intensity_address(0)),
                                   short_vector(ctx, item.second_colour_address(0)));
}
