// The push cart: pushed along one line through its home position, its two
// wheel bones turning with the distance travelled along its local z axis, a
// rolling sound whose pitch follows its speed while it is pushed, and an
// interaction point whose first use completes the level's cart objective.
#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_3a/level_3a.h"
#include "game/declarations/overlays/level_3a/level_3a_objects.h"
#include "game/records/character_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/item_definition.h"
#include "game/records/long_vector.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/pickup_entry.h"
#include "game/records/push_cart_block.h"
#include "game/records/skeleton.h"
#include "game/records/view_item.h"
#include "runtime/core/guest_arith.h"

using namespace level_3a;

namespace {

// Keeps a pushed cart on its line, rolls its wheels and looks after its sound and interaction
// point. Create fills the private block with the bone addresses, rest matrices and cleared state
// that the update builds on, so it must run first. Messages 2, 3 and 4 set the pushing and quiet
// marks in that block, and the update reads them to choose the sound. The constrain routine
// corrects the position separately, and release lets go of the attachment, the point and the
// sound.
constexpr u32 cart_model_entry = 380;
constexpr u32 cart_item = 162, cart_used = 126;   // objective item, saved_group_table byte
constexpr u32 point_item = 47;
constexpr u32 point_flags = 10, point_range = 800;
constexpr u32 marker_corners[4] = {7664, 7656, 7640, 7648};  // byte offsets into the vertex list
constexpr u32 wheel_bone_a = 2, wheel_bone_b = 4, point_bone = 0;
constexpr s32 turn_distance = 1320;                 // units along local z for one wheel turn
constexpr s32 rest_pitch = 7680, top_pitch = 8704;  // 8 x speed + rest, capped
constexpr u32 quiet_param = 25;
constexpr u32 idle_sounds[5] = {30, 31, 32, 33, 0};
constexpr u32 pushed_events = 0x80000 | 0x100000;   // the player's events of the frame that move the cart
constexpr u32 bone_driven = 0x8, skeleton_posed = 0x4, colour_kept = 0x80;
constexpr u32 prim_flags = 0x140, prim_mask = 0xc000c000;

u32 at(u32 offset) { return tovak3a_image.address(offset); }
u32 squared(s32 v) { return (u32)v * (u32)v; }  // wraps in 32 bits as on the guest

struct cart {
    game_object o;
    push_cart_block p;
};
cart current(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    return {o, push_cart_block(ctx, o.private_block())};
}

// The bone's rotation becomes its rest rotation times Rx(roll).
void wheel_turn(guest_context& ctx, u32 bone, u32 rest, s16 roll) {
    const gte_matrix local = bone_record(ctx, bone).local();
    // The roll matrix is written into the bone and then multiplied by the saved rest rotation, so
    // the pose is rebuilt from scratch each time and rounding errors do not build up over many
    // turns.
    call<rotation_about_x>(ctx, (u32)(s32)roll, local);
    gte_load_rotation_words(ctx, rest);
    gte_rotate_columns(ctx, local);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak3a, 0x12a8, push_cart_create, () -> void) {
    charge(ctx, 80);
    const auto [o, p] = current(ctx);
    const collision_body body(ctx, o.collision_body());
    for (u32 i = body.prim_count(); i-- > 0;) {
        charge(ctx, 6);
        const collision_prim prim = body_prim(body, i);
        prim.set_flags(prim_flags);
        body.set_summary(body.summary() | summary_stale);
        prim.set_surface_flags(prim_mask);
    }
    const model_instance model(ctx, o.model_instance());
    const view_item colour(ctx, model.view_item());
    colour.set_flags(colour.flags() | colour_kept);
    const skeleton_record skeleton(ctx, model.skeleton());
    call<model_resource_apply>(ctx, skeleton.at, resource_table(ctx, call<archive_entry_address>(ctx, cart_model_entry)).records(),
                               0u);
    skeleton.set_flags(skeleton.flags() | skeleton_posed);
    const bone_record a = skeleton_bone(skeleton, wheel_bone_a), b = skeleton_bone(skeleton, wheel_bone_b);
    p.set_wheel_a(a.at);
    p.set_wheel_b(b.at);
    // The rest rotations are saved after the model resource is applied and before any roll,
    // because the update overwrites the bones' own matrices.
    for (u32 i = 0; i < 9; ++i) {
        p.set_rest_a(i, (u16)a.local().m(i));
        p.set_rest_b(i, (u16)b.local().m(i));
    }
    a.set_flags(a.flags() | bone_driven);
    b.set_flags(b.flags() | bone_driven);
    p.set_roll(0);
    p.set_sound(-1);
    p.set_pushing(0);
    p.set_quiet(0);
    p.set_pitch(0);
    call<attachment_create>(ctx, p.attachment_address(0), o.rotation_address(0), at(tovak3a_data::cart_attachment[0]),
                            at(tovak3a_data::cart_attachment[1]));
    const interact_point point = p.point();
    call<interact_point_register>(ctx, point, point_flags, skeleton_bone(skeleton, point_bone).world().at, 0u,
                                  (s32)point_range);
    const u32 vertices = skeleton.model_header();
    call<face_effect_spawn>(ctx, point, vertices + marker_corners[0], vertices + marker_corners[1],
                            vertices + marker_corners[2], vertices + marker_corners[3]);
    // The prompt is the pickup's own name text when that is above 0, otherwise the entry of the
    // separate name table at the same index.
    const u32 k = item_definitions(ctx, point_item).pickup();
    const s16 own = pickup_table(ctx, k).name_text();
    point.set_prompt(own > 0 ? own : (s16)pickup_name_texts(ctx, k));
    point.set_item((s16)point_item);
    // An object created with the activated flag set starts with its point disabled, matching the
    // state the update leaves after a use.
    if (o.flags_a() & flags_a_bits::activated) point.set_flags(point.flags() | interact_bits::disabled);
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x1580, push_cart_update, () -> void) {
    charge(ctx, 120);
    const auto [o, p] = current(ctx);
    const interact_point point = p.point();
    // The use is recorded on both the object and the entity: create reads the object's flag, while
    // message 0 reports the entity's. State byte 126 and the removal of item 162 follow in the
    // same update.
    if (point.flags() & interact_bits::used) {
        o.set_flags_a(o.flags_a() | flags_a_bits::activated);
        const entity_record e(ctx, o.entity());
        e.set_flags(e.flags() | entity_bits::activated);
        point.set_flags(point.flags() | interact_bits::disabled);
        level_state_table.set(ctx, cart_used, 1);
        call<item_remove>(ctx, cart_item);
    }
    const motion_record m(ctx, o.motion());
    s16 d[3];
    // The fixed position carries 12 fraction bits, so it is shifted to whole units before the
    // difference is taken: 409600 >> 12 is 100, and against a whole position of 90 that gives 10.
    for (u32 i = 0; i < 3; ++i) d[i] = (s16)((m.fixed_position(i) >> 12) - m.whole_position(i));
    // The transposed rotation is the inverse of the cart's own, so it takes the world displacement
    // into local axes; travel backwards gives a negative dz and rolls the wheels back.
    call<gte_load_rotation_transposed>(ctx, o.placement());
    const s32 dz = gte_rotate_loaded(ctx, d[0], d[1], d[2]).v[2];
    // A full turn is 4096, so dz = 330 adds 1024, a quarter turn, and dz = 33 adds 102 with the
    // fraction dropped. The 16-bit roll may wrap without a visible jump, since 65536 is exactly 16
    // turns.
    p.set_roll((s16)(p.roll() + guest_sdiv(dz * 4096, turn_distance).quot));
    wheel_turn(ctx, p.wheel_a(), p.rest_a_address(0), p.roll());
    wheel_turn(ctx, p.wheel_b(), p.rest_b_address(0), p.roll());
    if (p.pushing() == 1) {
        // A quiet cart starts no rolling sound; one that falls quiet while sounding keeps its
        // sound and gets parameter 25 instead of a pitch from its speed.
        if (p.sound() == -1) {
            if (p.quiet() == 0)
                held_sound_start(ctx, p.sound(), at(tovak3a_data::rolling_sound));
        } else if (p.quiet() != 0) {
            call<sound_param_set>(ctx, p.sound().handle(), 1u, quiet_param);
        } else {
            u32 sum = 0;
            for (u32 i = 0; i < 3; ++i) sum += squared((s16)(o.position(i) - m.whole_position(i)));
            const s32 speed = (s32)call<fixed_sqrt>(ctx, (s32)sum);
            // A speed of 0 gives 7680, 50 gives 8080, and from 128 on the pitch stays at 8704.
            const s32 pitch = std::min(8 * speed + rest_pitch, top_pitch);
            p.set_pitch(pitch);
            call<sound_pitch_set>(ctx, (u32)p.sound(), 1u, pitch);
        }
    } else {
        call<variant_profile_apply>(ctx, idle_sounds[0], idle_sounds[1], idle_sounds[2], idle_sounds[3], idle_sounds[4]);
        held_sound_stop(ctx, p.sound());
    }
    call<variant_point_poll>(ctx, interact_point(ctx, p.attachment_address(0)));
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x1aac, push_cart_release, () -> void) {
    charge(ctx, 20);
    const auto [o, p] = current(ctx);
    (void)o;
    call<variant_point_close>(ctx, interact_point(ctx, p.attachment_address(0)));
    call<interact_point_unregister>(ctx, p.point());
    held_sound_stop(ctx, p.sound());
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x1b14, push_cart_message, (u32 entity, u32 object, u32 message) -> u32) {
    charge(ctx, 12);
    // Message 0 is a query answered from the entity alone, so it works without an object; the
    // answer is the masked flag bit, to be tested against zero.
    if (message == 0) return entity_record(ctx, entity).flags() & entity_bits::activated;
    if (message > 4) return 0;
    if (object == 0) return 1;
    const game_object o(ctx, object);
    const push_cart_block p(ctx, o.private_block());
    switch (message) {
        case 1: o.set_flags_e(o.flags_e() | flags_e_bits::message_0); break;
        case 2: p.set_pushing(1); break;
        case 3: p.set_pushing(0); break;
        default: p.set_quiet(1); break;
    }
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak3a, 0x1bb8, push_cart_constrain, () -> void) {
    charge(ctx, 60);
    // The position this leaves is the one projected below; it stands as it is unless the player
    // holds this cart and has one of the push events set.
    call<object_resolve_overlap>(ctx);
    const game_object o(ctx, current_object(ctx));
    const u32 player = player_object(ctx);
    if (player == 0) return;
    const character_record c(ctx, game_object(ctx, player).character());
    if ((c.events() & pushed_events) == 0 || c.held_object() != o.at) return;
    const entity_record e(ctx, o.entity());
    s32 off[3], axis[3];
    for (u32 i = 0; i < 3; ++i) {
        off[i] = (s16)(o.position(i) - e.home(i));
        // Elements 2, 5 and 8 form the third column of the rotation, the cart's local z axis in
        // world space with 4096 as 1.
        axis[i] = o.rotation(3 * i + 2);
    }
    // The dot product keeps the distance along the axis and drops the sideways part. With axis (0,
    // 0, 4096) and offset (30, 0, 200), t is 200 and the cart goes to home plus (0, 0, 200).
    const s32 t = (axis[0] * off[0] + axis[1] * off[1] + axis[2] * off[2]) >> 12;
    guest_frame_of<place_frame> frame(ctx);
    for (u32 i = 0; i < 3; ++i) frame->place().set_v(i, e.home(i) + ((axis[i] * t) >> 12));
    call<object_set_position>(ctx, o, frame->place(), 0u);
}
