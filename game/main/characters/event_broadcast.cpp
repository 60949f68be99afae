// Events of an object told to the objects the level data links to it: every
// entity record on the object's ring of level references gets the message
// that its class's row gives for the event.
#include <iterator>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_record.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 collect_entities = 2;
// The row selectors of the class table, by the row they select; any other
// selector (the game's own is 0x80013130) selects none.
constexpr u32 row_selectors[] = {
    0x80013040, 0x80013034, 0x800130e8, 0x8001304c, 0x80013058, 0x80013064, 0x80013070,
    0x8001307c, 0x80013088, 0x80013094, 0x800130a0, 0x800130ac, 0x800130b8, 0x800130c4,
    0x800130d0, 0x800130dc, 0x800130f4, 0x80013100, 0x8001310c, 0x80013118,
};
constexpr s32 no_row = -1;

s32 row_of(u32 selector) {
    for (u32 row = 0; row < std::size(row_selectors); ++row)
        if (row_selectors[row] == selector) return (s32)row;
    return no_row;
}
}  // namespace

GUEST_FUNCTION(0x80012fb8, event_broadcast, (u32 event, u32 start) -> void) {
    charge(ctx, 20);
    u32 n = call<level_ref_collect>(ctx, collect_entities, 0u, 0u, start);
    if (n > level_ref_default_array.count) {
        // The default array holds 10 records; what a longer count names lies past it.
        log_printf("event_broadcast: %u linked records, only the first %u are told\n", n,
                   level_ref_default_array.count);
        n = level_ref_default_array.count;
    }
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 24);
        const entity_record record(ctx, level_ref_default_array(ctx, i));
        const u32 class_id = record.type();
        if (class_id < event_first_class || class_id > event_last_class) continue;
        const s32 row = row_of(event_row_table(ctx, class_id - event_first_class));
        if (row == no_row) continue;
        const s8 message = event_message_rows(ctx, (u32)row * event_row_width + event);
        if (message >= 0) call<object_send_message>(ctx, (u32)record.id(), (u32)(s32)message, 0u);
    }
}
