// The weapon in the player's hands: a child object of the weapon's class,
// rebuilt with the player's animation list whenever the current weapon
// changes, and the two routines that pose such an object at a bone of
// another object and give its model the other model's light values.
#include "game/kernel/archive.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/player_pose.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/anim_list_entry.h"
#include "game/records/anim_record.h"
#include "game/records/character_record.h"
#include "game/records/colour_record.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/part_set.h"
#include "game/records/player_private_fields.h"
#include "game/records/skeleton.h"
#include "game/records/track_entry.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 skeleton_hidden = 0x1;

// Marks each animation of the list as a base animation (from bone 0) or an
// overlay of a bone subset, from the track it plays.
void anim_list_classify(guest_context& ctx, u32 list) {
    for (u32 n = 0;; ++n, list += anim_list_entry::record_size) {
        charge(ctx, 16);
        if (n == anim_list_limit) {
            log_printf("player_weapon_attach: animation list %08x has no end within %u entries\n", list, n);
            return;
        }
        const anim_list_entry entry(ctx, list);
        if (entry.id() == anim_list_end) return;
        const u32 at = entry.anim();
        if (at == 0) continue;
        const anim_record a(ctx, at);
        // The animation resource's track-set table.
        const u32 tracks = resource_table(ctx, call<archive_entry_address>(ctx, a.resource())).records();
        const track_set_record set = table_entry<track_set_record>(ctx, tracks, a.track_set());
        const track_entry t = table_entry<track_entry>(ctx, set.tracks(), a.kind());
        if (t.first_bone() != 0)
            a.set_flags((u16)(a.flags() | anim_bits::overlay));
        else if ((a.flags() & anim_bits::no_base) == 0)
            a.set_flags((u16)(a.flags() | anim_bits::base));
        if (a.bone_list() != 0) a.set_flags((u16)(a.flags() | anim_bits::overlay));
    }
}
}  // namespace

GUEST_FUNCTION(0x8001e608, player_weapon_attach, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    if (o.private_block() == 0 || o.character() == 0) {
        log_printf("player_weapon_attach: object %08x is not the player\n", o.at);
        return;
    }
    const player_private p(ctx, o.private_block());
    const u32 now = p.synced_weapon(), before = p.built_weapon();
    call<weapon_reset>(ctx, p.weapon_state().at);
    // The value the player's creation leaves (8) names no weapon, and the player has no child then.
    if (o.child_link() != 0 && before <= no_weapon) {
        const u32 held = call<object_find_child>(ctx, hero_object(ctx), weapon_table(ctx, before).held_type(), 0u);
        if (held != 0) call<object_delete>(ctx, held);
    }
    if (now > no_weapon) {
        log_printf("player_weapon_attach: weapon %u is not in the weapon table\n", now);
        return;
    }
    const weapon_definition def = weapon_table(ctx, now);
    if (now != no_weapon) {
        call<spawn_template_set>(ctx, (u32)def.held_type(), 0u, 0u, 0u, 0u, 0u);
        const u32 held = call<object_spawn_from_template>(ctx, o.at);
        if (held != 0 && (character_record(ctx, o.character()).state() & character_state::scope) != 0) {
            const game_object h(ctx, held);
            if (h.model_instance() != 0) {
                const skeleton_record s(ctx, model_instance(ctx, h.model_instance()).skeleton());
                s.set_flags(s.flags() | skeleton_hidden);  // taken in the scope view: not seen
            }
        }
    }
    const u32 list = def.animations();
    player_class(ctx).set_animations(list);
    if (o.part_set() != 0) part_set(ctx, o.part_set()).set_animations(list);
    anim_list_classify(ctx, list);
    call<object_set_aux_flags>(ctx, o.at);
    p.set_built_weapon(now);
}

GUEST_FUNCTION(0x8001e84c, object_attach_and_sync_model, (u32 target, u32 bone, u32 offset) -> void) {
    charge(ctx, 30);
    const game_object x(ctx, current_object(ctx));
    call<object_attach_to_bone>(ctx, x.rotation_address(0), offset, target, bone);
    if (x.model_instance() == 0) return;
    const skeleton_record s(ctx, model_instance(ctx, x.model_instance()).skeleton());
    const gte_matrix root = bone_record(ctx, s.bones()).world();
    for (u32 i = 0; i < 9; ++i) root.set_m(i, x.rotation(i));
    for (u32 i = 0; i < 3; ++i) root.set_t(i, x.position(i));
}

GUEST_FUNCTION(0x8001e90c, object_copy_link_offsets, (game_object a, game_object b) -> void) {
    charge(ctx, 16);
    if (b.colour() != 0 && colour_record(ctx, b.colour()).state() != 0) return;  // a scripted colour runs
    if (a.model_instance() == 0 || b.model_instance() == 0) {
        log_printf("object_copy_link_offsets: %08x or %08x has no model\n", a.at, b.at);
        return;
    }
    const view_item to(ctx, model_instance(ctx, a.model_instance()).view_item());
    const view_item from(ctx, model_instance(ctx, b.model_instance()).view_item());
    to.set_intensity_xy(from.intensity_xy());
    to.set_intensity(2, from.intensity(2));
    to.set_second_colour_xy(from.second_colour_xy());
    to.set_second_colour(2, from.second_colour(2));
}
