// Level 4b's hooks, scene callbacks, activators, event task and two object
// callbacks. The level keeps two one-time marks in the saved group table:
// the opening seen (byte 124) and the task's mark (byte 125, after byte 14).
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/records/actor_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/motion_record.h"
#include "game/records/mounted_gun_block.h"
#include "game/records/zone.h"
#include "runtime/core/log.h"

namespace {

using namespace tovak4b_data;

constexpr u32 opening_seen = 124, task_mark = 125, task_gate = 14;
constexpr u32 given_item = 184;
constexpr s32 cast_id = 286;
constexpr s32 opening_actor = 9;
constexpr u32 opening_script = 0x800dfb1c;  // the called script object 9 waits in
constexpr s32 opening_zone = 273;
constexpr u16 opening_zone_bit = 0x200;
constexpr s16 begin_music = 29;
constexpr u32 activate_message = 1;

u32 at(u32 offset) { return tovak4b_image.address(offset); }
u32 activate(guest_context& ctx, s32 id) { return call<object_send_message>(ctx, id, activate_message, 0u); }

}  // namespace

// Without a running cutscene record the focus is not written (the game
// would write into low memory).
GUEST_OVERLAY_FUNCTION(tovak4b, 0x6bc, tovak4b_scene_cast_286, () -> void) {
    charge(ctx, 14);
    call<actor_slot_bind>(ctx, 0u, cast_id, 0u);
    call<object_face_point>(ctx, at(face_point));
    call<actor_slot_bind_zero>(ctx, 1u, at(slot_block));
    const u32 record = cutscene_current(ctx);
    if (record == 0) {
        log_printf("tovak4b scene cast: no cutscene record; focus not set\n");
        return;
    }
    cutscene_record(ctx, record).set_focus(player_object(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x710, tovak4b_opening_done, () -> void) {
    charge(ctx, 16);
    const u32 o = call<object_lookup>(ctx, (u32)opening_actor, 0u, 0u);
    if (o != 0) {
        const u32 actor = game_object(ctx, o).actor();
        if (actor != 0 && actor_record(ctx, actor).script() == opening_script) call<actor_script_return>(ctx, o);
    }
    call<item_state_routine>(ctx, given_item);
    level_state_table.set(ctx, opening_seen, 1);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x76c, tovak4b_activate_65, () -> u32) { return activate(ctx, 65); }
GUEST_OVERLAY_FUNCTION(tovak4b, 0x794, tovak4b_activate_79, () -> u32) { return activate(ctx, 79); }
GUEST_OVERLAY_FUNCTION(tovak4b, 0x7bc, tovak4b_activate_58, () -> u32) { return activate(ctx, 58); }
GUEST_OVERLAY_FUNCTION(tovak4b, 0x7e4, tovak4b_activate_47, () -> u32) { return activate(ctx, 47); }

// A zone 273 the level does not hold gets no bit (logged); the opening
// cutscene is requested all the same.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x80c, tovak4b_level_begin, () -> void) {
    charge(ctx, 20);
    call<item_acquire>(ctx, given_item);
    if (level_state_table(ctx, opening_seen) != 1) {
        const u32 z = call<zone_find_by_id>(ctx, (u32)opening_zone, 3u, (u32)-1);
        if (z != 0) {
            const zone found(ctx, z);
            found.set_flags((u16)(found.flags() | opening_zone_bit));
        } else {
            log_printf("tovak4b level begin: zone %d is not in the level\n", opening_zone);
        }
        call<cutscene_request_start>(ctx, at(opening_scene));
    }
    call<carriage_traffic_setup>(ctx);
    game_flow(ctx).set_music_request(begin_music);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x894, tovak4b_level_end, () -> u32) {
    charge(ctx, 6);
    call<hud_load_tovak4b>(ctx);
    call<stream_stop>(ctx, 0u);
    return ctx.r[reg_v0];
}

// No time-out: the task waits for byte 14 as long as the level runs.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x99c, tovak4b_flag_14_task, () -> void) {
    charge(ctx, 8);
    if (level_state_table(ctx, task_mark) == 0)
        while (level_state_table(ctx, task_gate) == 0) call<task_yield>(ctx);
    level_state_table.set(ctx, task_mark, 1);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0xa10, motion_events_clear, () -> void) {
    charge(ctx, 4);
    const u32 motion = game_object(ctx, current_object(ctx)).motion();
    if (motion != 0) motion_record(ctx, motion).set_commands(0);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x3410, tovak4b_private_bit_set, () -> void) {
    charge(ctx, 4);
    const mounted_gun_block p(ctx, game_object(ctx, current_object(ctx)).private_block());
    p.set_release_flags(p.release_flags() | 1u);
}
