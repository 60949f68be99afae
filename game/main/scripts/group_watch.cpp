// The group watch: marks the last member of its group still standing, and
// when every member is dead brings the group's pickup record to the place of
// the last death, tells its linked entities and deletes itself.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/group_objects.h"

namespace {
struct lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, kind, 16);
    using guest_record::guest_record;
};
constexpr u32 event_finished = 0;
}  // namespace

GUEST_FUNCTION(0x80098f90, group_watch_setup, () -> void) {
    group_watch_private(ctx, game_object(ctx, current_object(ctx)).private_block()).set_seen_counter(-1);
}

GUEST_FUNCTION(0x80098fa8, group_watch_update, () -> void) {
    const game_object w(ctx, current_object(ctx));
    const u8 group = entity_record(ctx, w.entity()).group();
    const group_watch_private p(ctx, w.private_block());
    // A group byte past the 32 entries reads past the table, as the game does.
    const entity_group g = table_entry<entity_group>(ctx, entity_groups.address, group);
    if ((s16)g.change_counter() == p.seen_counter()) return;
    p.set_seen_counter((s16)g.change_counter());
    const group_status s(ctx, call<entity_group_status>(ctx, 2u, (u32)group, 0u));
    if (s.pickup() != 0 && s.buckets(1) == 0 && s.buckets(2) == 1) {
        const entity_record last(ctx, s.selected());
        last.set_flags_b(last.flags_b() | last_member_bit);
        guest_frame_of<lookup_frame> frame(ctx);
        const u32 found = call<object_lookup>(ctx, (u32)last.id(), lookup_flags::dying_counts, frame->kind_address());
        if (found != 0 && frame->kind() == 1) {
            const game_object o(ctx, found);
            o.set_flags_b(o.flags_b() | last_member_bit);
        }
        return;
    }
    if (s.buckets(0) != s.members()) return;
    if (const u32 pickup = s.pickup()) {
        const entity_record r(ctx, pickup);
        r.set_flags(r.flags() & ~entity_bits::spawned);
        call<entity_cell_unlink>(ctx, r, 0u);
        for (u32 i = 0; i < 3; ++i) r.set_position(i, g.death_position(i));
        call<entity_cell_link>(ctx, r);
        object_manager_flags.set(ctx, object_manager_flags(ctx) | manager_bits::spawn_refresh);
    }
    call<event_broadcast>(ctx, event_finished, 0u);
    call<object_post_delete>(ctx, w, 1u);
}
