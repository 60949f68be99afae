// The level event tasks: each area's event scripts run as tasks, one pass a
// frame, are reset when the area shuts down, and keep their progress in the
// "FEVT" block of a saved game.
#include "game/library/clib.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/records/level_event_slot.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

level_entry current_level(guest_context& ctx) { return level_table(ctx, (u32)game_progress(ctx).level()); }

area_entry level_area(guest_context& ctx, level_entry level, u32 area) {
    return table_entry<area_entry>(ctx, level.areas(), area);
}

// The first slot of an area, or 0 when the area has no events.
u32 area_slots(guest_context& ctx, area_entry area) {
    const u32 list = area.event_slots();
    if (list == 0 || level_event_slot(ctx, list).entry() == 0) return 0;
    return list;
}

u32 current_area_slots(guest_context& ctx) {
    return area_slots(ctx, level_area(ctx, current_level(ctx), (u32)game_progress(ctx).area()));
}

// Calls `visit(slot, k)` for every slot of every area of the current level,
// k counting them across the areas. A level with more slots than the saved
// block holds stops at the block's end.
template <class Visit>
void for_each_level_slot(guest_context& ctx, const char* who, Visit visit) {
    const level_entry level = current_level(ctx);
    u16 k = 0;
    for (u32 a = 0; a < level.area_count(); ++a) {
        u32 list = area_slots(ctx, level_area(ctx, level, a));
        if (list == 0) continue;
        for (level_event_slot s(ctx, list); s.entry() != 0; s = level_event_slot(ctx, s.at + level_event_slot::record_size)) {
            charge(ctx, 10);
            if (k == level_events_block::slot_capacity) {
                log_printf("%s: the level has more than %u event slots, the rest are not kept\n", who,
                           level_events_block::slot_capacity);
                return;
            }
            visit(s, k);
            ++k;
        }
    }
}

}  // namespace

GUEST_FUNCTION(0x8001bf18, level_events_update, () -> void) {
    charge(ctx, 14);
    u32 list = current_area_slots(ctx);
    if (list == 0) return;
    for (level_event_slot s(ctx, list); s.entry() != 0; s = level_event_slot(ctx, s.at + level_event_slot::record_size)) {
        charge(ctx, 12);
        const u32 f = s.flags();
        const bool start = (f & (event_slot_bits::armed | task_active | task_ended)) == event_slot_bits::armed ||
                           (f & event_slot_bits::restart) != 0;
        if (!start)
            call<task_resume>(ctx, s.at);
        else if ((f & (event_slot_bits::once | task_idle)) == (event_slot_bits::once | task_idle))
            s.set_flags((u16)(f | task_ended));  // retired
        else
            call<task_create>(ctx, s.at, s.entry(), s.at);
    }
}

GUEST_FUNCTION(0x8001c018, level_events_shutdown, () -> void) {
    charge(ctx, 14);
    u32 list = current_area_slots(ctx);
    if (list == 0) return;
    for (level_event_slot s(ctx, list); s.entry() != 0; s = level_event_slot(ctx, s.at + level_event_slot::record_size)) {
        charge(ctx, 6);
        call<task_reset>(ctx, s.at, 0);
    }
}

GUEST_FUNCTION(0x8001c470, level_events_save, (level_events_block block) -> u32) {
    charge(ctx, 20);
    call<mem_fill>(ctx, block.at, 0, level_events_block::record_size);
    for_each_level_slot(ctx, "level_events_save", [&](level_event_slot s, u32 k) {
        level_event_saved out = block.slot(k);
        out.set_flags(s.flags());
        out.set_state(s.state());
        out.set_value(s.value());
    });
    block.set_tag(level_events_block::tag_word);
    block.set_version(level_events_block::current_version);
    block.set_size(level_events_block::record_size);
    return level_events_block::record_size;
}

GUEST_FUNCTION(0x8001c5d4, level_events_restore, (level_events_block block) -> void) {
    charge(ctx, 20);
    for_each_level_slot(ctx, "level_events_restore", [&](level_event_slot s, u32 k) {
        level_event_saved in = block.slot(k);
        s.set_flags((u16)(in.flags() & ~task_active));
        s.set_state(in.state());
        s.set_value(in.value());
    });
}
