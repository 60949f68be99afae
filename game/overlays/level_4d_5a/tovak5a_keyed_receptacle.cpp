// Level 5a's keyed receptacle: a fixed model with an interaction point that
// accepts one item (78, 79 or 80 by variant). The point's owner calls the key
// check with the offered item; the right one plays the acceptance sound, sets
// the used flag (flags A 0x10), changes the pose and marks the point. Used,
// it hums every 64 frames.
#include "game/kernel/archive.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/overlays/level_4d_5a/tovak5a_objects.h"
#include "game/records/game_object.h"
#include "game/records/item_definition.h"
#include "game/records/keyed_receptacle_block.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/model_skeleton.h"
#include "game/records/pickup_entry.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 used = flags_a_bits::activated;
constexpr s32 first_item = 78;        // variant 0; 1 and 2 follow
constexpr u32 variants = 3;
constexpr u32 point_flags = interact_bits::opens_inventory | interact_bits::any_side;
constexpr s32 default_parameter = 600;
constexpr u32 model_entry = 745;      // archive entry whose word +12 the model takes
constexpr u32 accept_sound = 0x800d2e84;  // sound definition (executable data)
constexpr u32 hum_sound = 333;
constexpr u32 hum_period_mask = 0x3f, hum_phase = 1;
constexpr u32 pickup_count = 70;      // rows of the pickup tables

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
keyed_receptacle_block block_of(guest_context& ctx, const game_object& o) {
    return keyed_receptacle_block(ctx, o.private_block());
}
bool is_used(const game_object& o) { return o.has_flags_a(used); }

// The skeleton of the object's model, 0 when it has none.
u32 skeleton_of(guest_context& ctx, const game_object& o) {
    if (o.model_instance() == 0) return 0;
    return model_instance(ctx, o.model_instance()).skeleton();
}

// The text id the point shows for an item: its pickup's own name text when
// positive, else the pickup's entry of the name table; -1 for an item or
// pickup beyond the tables.
s32 item_text(guest_context& ctx, s32 item) {
    if ((u32)item >= item_count) return -1;
    const u32 p = item_definitions(ctx, (u32)item).pickup();
    if (p >= pickup_count) return -1;
    const s16 own = pickup_table(ctx, p).name_text();
    return own > 0 ? own : (s32)pickup_name_texts(ctx, p);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak5a, 0x18de8, keyed_receptacle_key_check, (interact_point point, s32 item) -> u32) {
    charge(ctx, 20);
    const game_object o = current(ctx);
    if (is_used(o) || block_of(ctx, o).item() != item) return 0;
    o.set_flags_a(o.flags_a() | used);
    call<sound_play>(ctx, accept_sound, 0u, 0u, 0u, 0);
    call<keyed_receptacle_pose_set>(ctx);
    point.set_flags(point.flags() | interact_bits::prompt_a);
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x18e70, keyed_receptacle_hum_update, () -> void) {
    charge(ctx, 10);
    const game_object o = current(ctx);
    if (is_used(o) && (game_frame_counter(ctx) & hum_period_mask) == hum_phase)
        call<sound_play>(ctx, hum_sound, 0u, o.position_x_address(), 0u, 0);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x18ecc, keyed_receptacle_setup, () -> void) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const keyed_receptacle_block p = block_of(ctx, o);
    const keyed_receptacle_entity e(ctx, o.entity());
    const s32 v = e.variant();
    if ((u32)v < variants) p.set_item(first_item + v);
    call<keyed_receptacle_pose_set>(ctx);
    const u32 skeleton = skeleton_of(ctx, o);
    const u32 entry = call<archive_entry_address>(ctx, model_entry);
    if (skeleton == 0 || entry == 0)
        log_printf("tovak5a keyed receptacle: no model or no archive entry %u; the model is not bound\n", model_entry);
    else
        call<model_resource_apply>(ctx, skeleton, resource_table(ctx, entry).records(), 0u);
    const interact_point point = p.point();
    const s32 parameter = e.parameter() > 0 ? e.parameter() : default_parameter;
    call<interact_point_register>(ctx, point, point_flags, o.placement().at, keyed_receptacle_key_check::address(),
                                  parameter);
    const s32 text = item_text(ctx, p.item());
    if (text < 0)
        log_printf("tovak5a keyed receptacle: item %d names no pickup text\n", p.item());
    else
        point.set_prompt((s16)text);
    if (is_used(o)) point.set_flags(point.flags() | interact_bits::prompt_a);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x19050, keyed_receptacle_cleanup, () -> void) {
    charge(ctx, 8);
    call<interact_point_unregister>(ctx, block_of(ctx, current(ctx)).point());
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x190a4, keyed_receptacle_pose_set, () -> void) {
    charge(ctx, 16);
    const game_object o = current(ctx);
    const u32 skeleton = skeleton_of(ctx, o);
    const u32 parts = skeleton != 0 ? skeleton_record(ctx, skeleton).parts() : 0;
    if (parts == 0) {
        log_printf("tovak5a keyed receptacle: no model parts to pose\n");
        return;
    }
    // Used: pose 0; else variant 0, 1, 2 show poses 3, 2, 1 and any other 0.
    const s32 v = keyed_receptacle_entity(ctx, o.entity()).variant();
    const u16 pose = is_used(o) || (u32)v >= variants ? 0 : (u16)(variants - (u32)v);
    const model_part_state state(ctx, parts);
    state.set_key_a(pose);
    state.set_blend(0);
}
