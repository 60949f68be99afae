// The player class: its creation, per-frame, draw-time and release handlers
// and the small routines the game data reaches by address.
#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/anim_record.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/extension_block.h"
#include "game/records/collision_body.h"
#include "game/records/colour_record.h"
#include "game/records/ground_record.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/shadow_record.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 player_model_entry = 9;
// The model entry is an animation resource: its first track set's tracks are
// the part groups; the player's parts start 1080 bytes into them.
constexpr u32 player_part_group = 1080;
constexpr u32 hud_element_player = 10;
constexpr u32 cutscene_pending = 0x100;  // game_progress flags
constexpr u32 extension_kind_1 = 1, extension_kind_4 = 4, extension_kind_1_bit = 0x2;
constexpr u32 give_extension_4 = 0x20;  // play_modifier_flags

constexpr u32 prim_0_climb_mark = 0x400, body_player = 0x8000;
constexpr u32 flags_a_push_bits = 0x30000, flags_a_contact_pairs = 0x200000;
constexpr u32 flags_c_dark = 0x8000, flags_c_moved = 0x4000, flags_c_skip_dark = 0x10000;
constexpr u32 prim_standing_mark = 0x800;
// The limit applies to the sum of the three colour_a components, not to each one: 1600 + 1700 +
// 1600 = 4900 counts as dark, while a sum of exactly 5000 does not.
constexpr s32 darkness_limit = 5000;

class_descriptor player_class_record(guest_context& ctx) { return player_class(ctx); }

}  // namespace

// Fills the private block, then the camera, model, weapon, collision and effect records. The
// private block, character and motion record are required, and without them it returns before any
// field is written. The model instance, shadow, extension and collision body are optional and
// tested where they are used.
GUEST_FUNCTION(0x8001cf90, player_create, () -> void) {
    const game_object o(ctx, current_object(ctx));
    charge(ctx, 160);
    if (o.private_block() == 0 || o.character() == 0 || o.motion() == 0) {
        log_printf("player: object %08x lacks its private block, character or motion record\n", o.at);
        return;
    }
    const player_private p(ctx, o.private_block());
    const character_record c(ctx, o.character());
    const class_descriptor cls(ctx, o.class_desc());
    const class_descriptor pc = player_class_record(ctx);
    const weapon_inventory_record inv = weapon_inventory(ctx);

    // The division comes first and drops its remainder, so the order matters: a height of 1700
    // gives 242, then -1452, where multiplying first would give -1457. This must stay ahead of the
    // loop that copies the rest look points into the look targets.
    p.set_rest_look_point(1, (s16)(-6 * guest_sdiv(cls.height(), 7).quot));
    hero_object.set(ctx, o.at);
    player_camera.set(ctx, call<camera_create>(ctx, 0, view_camera_state.address, o.rotation_address(), c.look_target_address(),
                                               motion_record(ctx, o.motion()).angle_address(), 1, 0));
    for (u32 k = 0; k < 3; ++k) c.set_look_target(k, p.rest_look_point(k));
    // This writes to the class descriptor and not to the object, so the table outlives this
    // object; player_release sets the same default again.
    pc.set_animations(player_default_animations);
    p.set_built_weapon(weapon_not_built);
    p.set_synced_weapon((u32)inv.current_weapon());
    call<status_flags_clear_all>(ctx, 0);

    if (o.model_instance() != 0) {
        const u32 skeleton = model_instance(ctx, o.model_instance()).skeleton();
        const u32 d = call<archive_entry_address>(ctx, player_model_entry);
        const u32 groups = track_set_record(ctx, resource_table(ctx, d).records()).tracks();
        // The parts are bound to the skeleton before model_animate_parts runs on it, and both
        // steps are skipped when there is no model instance.
        call<model_parts_bind>(ctx, skeleton, groups + player_part_group, 0, d,
                               0, 0);
        call<model_animate_parts>(ctx, skeleton);
    }
    call<aim_pose_reset>(ctx);
    call<weapon_init>(ctx, p.weapon_state(), o.at);

    if (o.shadow() != 0) shadow_record(ctx, o.shadow()).set_word_4(0);
    p.set_effect_mesh(0);
    p.set_effect_object(0);
    // Sound handles use -1 for none, while mesh and object links use 0. player_update counts the
    // pain cooldown down only while the pain handle is -1, and player_release passes all three
    // handles to held_sound_stop, so they need a defined value from the start.
    p.set_effect_sound(-1);
    p.set_effect_sound_b(-1);
    p.set_pain_sound(-1);
    p.set_pain_cooldown(0);

    // The kind-1 extension anchors to part 5, 12 / 0 / 16 from its origin.
    if (o.extension() != 0 && (extension_block(ctx, o.extension()).kinds_present() & extension_kind_1_bit)) {
        const u32 data = call<object_extension_data>(ctx, o.extension(), extension_kind_1);
        if (data != 0) {
            const extension_anchor anchor(ctx, data);
            anchor.set_part(5);
            anchor.set_offset(0, 12);
            anchor.set_offset(1, 0);
            anchor.set_offset(2, 16);
        }
    }
    if (o.collision_body() != 0) {
        const collision_body b(ctx, o.collision_body());
        if (b.prims() != 0) {
            const collision_prim prim0(ctx, b.prims());
            prim0.set_flags((u16)(prim0.flags() | prim_0_climb_mark));
        }
        // The body mark goes into the summary even when the body has no primitives; only the climb
        // mark needs a first primitive to carry it.
        b.set_summary((u16)(b.summary() | body_player));
    }
    p.set_shot_effect_state(-1);
    p.set_heading_mark_yaw(-1);
    call<hud_element_open>(ctx, hud_element_player);
    o.set_flags_a(o.flags_a() & ~flags_a_push_bits);

    // The asset bank decides three things together: a nonzero bank gives damage column 2 and
    // argument 0 for beams and flares, a zero bank gives column 1 and argument 1. A change to one
    // branch usually needs its counterpart in the other.
    if (inv.asset_bank() != 0) {
        pc.set_damage_column(2);
        call<laser_beams_create>(ctx, 0);
        call<laser_flares_create>(ctx, 0);
    } else {
        call<laser_beams_create>(ctx, 1);
        call<laser_flares_create>(ctx, 1);
        pc.set_damage_column(1);
    }
    p.set_laser_dot(call<mesh_instance_from_asset>(ctx, laser_dot_asset, 0));
    call<mesh_instance_attach>(ctx, p.laser_dot(), main_view(ctx), 0);

    const game_progress_record gp = game_progress(ctx);
    // The flag is only added here, never cleared: level 16 area 1 and level 19 area 4 set it,
    // while level 16 area 2 leaves the bit as it was.
    if ((gp.level() == 16 && (gp.area() == 0 || gp.area() == 1)) || (gp.level() == 19 && gp.area() == 4))
        o.set_flags_a(o.flags_a() | flags_a_contact_pairs);

    const u32 mesh = call<mesh_instance_from_asset>(ctx, player_effect_asset,
                                                    game_object(ctx, player_object(ctx)).rotation_address());
    p.set_effect_mesh(mesh);
    call<mesh_instance_attach>(ctx, mesh, main_view(ctx), 0);
    if (mesh != 0) {
        const mesh_instance effect(ctx, mesh);
        if (effect.local_matrix() != 0) {
            const gte_matrix local(ctx, effect.local_matrix());
            // Elements 0 and 8 are the first and last diagonal entries of the 3x3 matrix. Element
            // 4, the middle one, keeps its value, so the mesh is scaled differently along that
            // axis.
            local.set_m(0, 50);
            local.set_m(8, 50);
        }
        effect.set_fade(4096);
        // The mesh is created once with the player and starts hidden, so showing it later means
        // clearing this bit rather than building a new instance.
        effect.set_flags(effect.flags() | mesh_instance_bits::hidden);
        const u32 extra = effect.extra_area();  // its first word is cleared
        if (extra != 0) guest_write32(ctx, extra, 0);
    } else {
        log_printf("player: no effect mesh instance\n");
    }
    if (play_modifier_flags(ctx) & give_extension_4) call<object_extensions_enable>(ctx, o.extension(), extension_kind_4);
}

GUEST_FUNCTION(0x8001d354, player_update, () -> void) {
    const game_object o(ctx, current_object(ctx));
    charge(ctx, 90);
    if (o.private_block() == 0 || o.character() == 0) return;
    const player_private p(ctx, o.private_block());
    const character_record c(ctx, o.character());

    // The count drops only on odd game frames, so a value of 10 takes about 20 frames to reach
    // zero. The signed test leaves zero and values from 0x8000 up untouched, which keeps the
    // decrement from wrapping.
    if ((s16)o.damage_recent() > 0 && (game_progress(ctx).game_frames() & 1))
        o.set_damage_recent((u16)(o.damage_recent() - 1));
    call<player_weapon_sync>(ctx);

    // The flags are worked out in a local copy and written back once below. Code placed in between
    // that changes flags_c on the object would have its change overwritten, which is why the
    // weapon sync runs before this read.
    u32 fc = o.flags_c() & ~(flags_c_moved | flags_c_dark);
    if (fc & flags_c_skip_dark) {
        // The skip bit works for one update and is then dropped. It suppresses only the colour
        // test; the floor test that follows can still set the dark flag.
        fc &= ~flags_c_skip_dark;
    } else if (o.colour() != 0) {
        const colour_record col(ctx, o.colour());
        if (col.colour_a(0) + col.colour_a(1) + col.colour_a(2) < darkness_limit) fc |= flags_c_dark;
    }
    if (o.ground() != 0 && !(fc & flags_c_bits::airborne)) {
        const ground_record g(ctx, o.ground());
        // A floor_ref of -1 together with a floor object means the player stands on another
        // object. floor_prim then indexes that object's primitives, and a marked primitive counts
        // as dark whatever the colour sum says.
        if ((s32)g.floor_ref() == -1 && g.floor_object() != 0) {
            const game_object under(ctx, g.floor_object());
            if (under.collision_body() != 0) {
                const collision_body b(ctx, under.collision_body());
                if (b.prims() != 0 &&
                    (table_entry<collision_prim>(ctx, b.prims(), g.floor_prim()).flags() & prim_standing_mark))
                    fc |= flags_c_dark;
            }
        }
    }
    if (o.motion() != 0 && motion_record(ctx, o.motion()).previous_commands() != 0) fc |= flags_c_moved;
    o.set_flags_c(fc);
    c.set_copied_word(c.copy_source_word());
    if (p.climb_cooldown() != 0) p.set_climb_cooldown((u16)(p.climb_cooldown() - 1));
    look_target_interpolation_step(ctx, o.at);
    // The cooldown waits while a pain sound handle is held, so its full length runs after the
    // handle has gone back to -1.
    if (p.pain_sound() == -1 && p.pain_cooldown() != 0) p.set_pain_cooldown(p.pain_cooldown() - 1);
}

GUEST_FUNCTION(0x8001ddc4, player_late_update, () -> void) {
    const game_object o(ctx, current_object(ctx));
    charge(ctx, 10);
    if (game_progress(ctx).flags() & cutscene_pending) return;
    if (o.private_block() == 0) return;
    const player_private p(ctx, o.private_block());
    // The weapon is updated before the reticle is drawn, so the reticle uses this frame's weapon
    // state. A pending cutscene skips both.
    call<weapon_update>(ctx, p.weapon_state());
    call<weapon_reticle_draw>(ctx, p.weapon_state());
}

GUEST_FUNCTION(0x8001de0c, player_release, () -> void) {
    const game_object o(ctx, current_object(ctx));
    charge(ctx, 30);
    if (o.private_block() == 0) return;
    const player_private p(ctx, o.private_block());
    call<weapon_stub>(ctx, p.weapon_state());
    held_sound_stop(ctx, p.effect_sound());
    held_sound_stop(ctx, p.effect_sound_b());
    held_sound_stop(ctx, p.pain_sound());
    player_class_record(ctx).set_animations(player_default_animations);
    hero_object.set(ctx, 0);
    if (p.effect_mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, p.effect_mesh());
        // Clearing the link after the release keeps a second call from releasing the same mesh
        // chain again.
        p.set_effect_mesh(0);
    }
}

GUEST_FUNCTION(0x8001e5e8, player_laser_step, () -> void) {
    charge(ctx, 4);
    call<laser_sight_update>(ctx);
}

// Loads the character's turn target as the motion's aim; 1 once the body faces it.
GUEST_FUNCTION(0x8001eb78, player_turn_target_apply, () -> u32) {
    const game_object o(ctx, current_object(ctx));
    charge(ctx, 14);
    if (o.character() == 0 || o.motion() == 0) return 0;
    const character_record c(ctx, o.character());
    const motion_record m(ctx, o.motion());
    // The aim is loaded on each call, but the result compares only component 1 with the yaw, and
    // exactly: a yaw one unit off still returns 0. Missing records also return 0, so a caller that
    // waits for 1 keeps waiting.
    for (u32 k = 0; k < 3; ++k) m.set_aim(k, c.turn_target(k));
    return c.turn_target(1) == m.yaw() ? 1 : 0;
}

GUEST_FUNCTION(0x8001ee58, player_weapon_change_finish, () -> void) {
    charge(ctx, 6);
    // The weapon choice is applied first, and the character state bit is cleared only after that
    // call has returned.
    call<player_apply_weapon_choice>(ctx, 0);
    call<character_state_bit_clear>(ctx, 29);
}
