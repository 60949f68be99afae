// Entity groups: one scan of the level's entity records of a group, counting
// its members by state and, by mode, picking one or cancelling the held-back.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_record.h"
#include "game/records/entity_table.h"
#include "game/records/game_object.h"
#include "game/records/map_data.h"
#include "game/records/spawn_private.h"

namespace {
constexpr u16 pickup_type = 2, controller_type = 9;
constexpr u32 not_member = 0x80;        // entity +40: controller records and records the group does not count
// Tested as a pair: a member is held back when spawned is set while created is still clear.
constexpr u32 held_mask = entity_bits::created | entity_bits::spawned;
namespace fate {                        // entity +44
constexpr u32 killed = 0x1, died = 0x400, cancelled = 0x800;
}
constexpr u32 live_objects_only = 2;

enum bucket : u32 { first, second, third };
}  // namespace

// The mode steers both the buckets and the selection: 0 picks the first held member, 1 cancels the
// held ones, 2 picks the first that is neither dead nor held, 3 picks the first cancelled or held,
// 4 only counts, and 5 finds the controller's source. With status 0 the result goes to the shared
// record, which the next such call overwrites.
GUEST_FUNCTION(0x80097624, entity_group_status, (u32 mode, u32 group, u32 status) -> u32) {
    const group_status out(ctx, status != 0 ? status : shared_group_status.address);
    out.set_controller(0);
    out.set_pickup(0);
    out.set_selected(0);
    out.set_members(0);
    for (u32 b = 0; b < 3; ++b) out.set_buckets(b, 0);
    // Only the low byte of the group counts, so 0x105 asks for group 5.
    const u8 wanted = (u8)group;

    const map_data level(ctx, level_data_pointer(ctx));
    const entity_table table(ctx, level.object_defs());
    const u32 count = table.count();
    for (u32 i = 0; i < count; ++i) {
        const entity_record e = table_entry<entity_record>(ctx, table.records(), i);
        if (e.group() != wanted) continue;
        if (e.type() == pickup_type) {
            // A later pickup record replaces an earlier one, whereas `candidate` keeps the first
            // match. Pickups are not counted as members.
            out.set_pickup(e.at);
            continue;
        }
        if (e.flags() & not_member) {
            if (e.type() == controller_type) out.set_controller(e.at);
            continue;
        }
        // Mode 5 needs only the controller, so members and buckets stay 0.
        if (mode == 5) continue;
        out.set_members((u16)(out.members() + 1));
        auto add = [&](bucket b) { out.set_buckets(b, (u16)(out.buckets(b) + 1)); };
        auto candidate = [&] {
            if (out.selected() == 0) out.set_selected(e.at);
        };
        const bool dead = (e.flags_b() & fate::died) != 0;
        const bool held = !dead && (e.flags() & held_mask) == entity_bits::spawned;
        if (dead) {
            const bool was_cancelled = (e.flags_b() & fate::cancelled) != 0;
            // Modes 0 to 2 put all dead members in the first bucket. Modes 3 and 4 put only
            // cancelled ones there, and the otherwise killed join the third.
            if (mode <= 2 || (mode == 3 && was_cancelled) || (mode == 4 && was_cancelled)) add(first);
            else add(third);
            if (mode == 3 && was_cancelled) candidate();
        } else if (held) {
            if (mode == 3) {
                add(first);
                candidate();
            } else {
                add(second);
                if (mode == 0) candidate();
                if (mode == 1) {
                    // The member still counts as held in this result. The died bit makes the next
                    // scan count it as dead.
                    e.set_flags(e.flags() | held_mask);
                    e.set_flags_b(e.flags_b() | fate::killed | fate::died | fate::cancelled);
                    // The table has 32 groups; a group byte past them names no entry.
                    if (e.group() < entity_groups_count) {
                        const entity_group g = entity_groups(ctx, e.group());
                        // The group watch compares this counter with the one it last saw, so
                        // without the step it would not rescan after a cancel.
                        g.set_change_counter((u16)(g.change_counter() + 1));
                    }
                }
            }
        } else {
            add(third);
            if (mode == 2) candidate();
        }
    }
    // Here `selected` receives the source value from the live controller's private block, not an
    // entity address; it stays 0 when no live controller is found.
    if (mode == 5 && out.controller() != 0) {
        const entity_record controller(ctx, out.controller());
        if (const u32 object = call<object_lookup>(ctx, (u32)controller.id(), live_objects_only, 0u))
            out.set_selected(spawn_controller_private(ctx, game_object(ctx, object).private_block()).source());
    }
    return out.at;
}
