// Level 2d's start, shutdown and per-frame hooks.
#include "game/overlays/level_2d/tovak2d.h"

#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level_2c/level_2c_links.h"
#include "game/records/entity_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/zone.h"
#include "runtime/core/log.h"

using namespace tovak2d_start;

namespace {
constexpr const alarm_countdown_layout& l = alarm_countdown_in_tovak2d;
log_note unplaced_start_note;  // logged once a run
}  // namespace

// Finds the zone and the start entity, and moves the entity only when both exist. The alarm handle
// and the countdown are set up in either case, so the per-frame hook has valid values to start
// from.
GUEST_OVERLAY_FUNCTION(tovak2d, 0x24c, tovak2d_level_start, () -> void) {
    charge(ctx, 40);
    game_progress(ctx).set_start_area(checkpoint_group);
    game_progress(ctx).set_area(area);
    const u32 z = call<zone_find_by_id>(ctx, zone_id, zone_mode, zone_area);
    u32 start = 0;
    // Returning false ends the walk, so the first entity of the wanted type is taken.
    level_entities_each(ctx, [&](const entity_record& e) {
        if (e.type() != start_type) return true;
        start = e.at;
        return false;
    });
    if (z != 0 && start != 0) {
        const entity_record e(ctx, start);
        const zone zn(ctx, z);
        // Keeps the low 11 bits of the id and sets bit 11: 0x1234 becomes 0xa34.
        e.set_id((s32)(((u32)e.id() & id_keep) | id_area));
        for (u32 c = 0; c < 3; ++c) {
            e.set_home(c, (s16)zn.centre(c));
            e.set_position(c, (s16)zn.centre(c));
        }
        // Shifting by 4 brings the heading down to the entity's 8-bit angle: 1024 becomes 64.
        e.set_angle(1, (u8)(call<matrix_heading_angle>(ctx, gte_matrix(ctx, zn.rotation_address(0)), 1u) >> 4));
    } else {
        if (unplaced_start_note.first())
            log_printf("tovak2d start: %s; the start entity is not placed\n",
                       z == 0 ? "zone 1254 is not in the map" : "the level has no entity of class 0");
    }
    // Marks that no sound is held, so neither the frame hook nor the shutdown hook acts on a
    // leftover handle.
    l.alarm(ctx).set_handle(held_sound::none);
    level_countdown_store.set(ctx, game_progress(ctx).countdown_carry());
}

GUEST_OVERLAY_FUNCTION(tovak2d, 0x384, tovak2d_alarm_shutdown, () -> void) {
    charge(ctx, 8);
    held_sound_stop(ctx, l.alarm(ctx));
}

// The countdown is kept first, so the pulse, the alarm and the explosions that follow work after
// the store has been brought up to date for this frame.
GUEST_OVERLAY_FUNCTION(tovak2d, 0x3c4, tovak2d_countdown_frame, () -> void) {
    charge(ctx, 60);
    alarm_countdown_keep(ctx, l, call<hud_countdown_read>(ctx, 0u));
    alarm_pulse_draw(ctx);
    alarm_sound_keep(ctx, l);  // its pitch is never changed here
    alarm_end_explosions(ctx, l);
}
