// The spawn controller: brings the held-back members of its entity group into
// play one after another, through a linked spawn source (a spawn door or a
// source of a level overlay) or by re-arming the member's record for the
// spawn pass, and ends itself when the group is used up or it is switched on.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/spawn_private.h"

namespace {
constexpr u32 killed = 0x1;             // entity +44
constexpr u32 revived_mask = 0xfffffbbe;  // entity +44: clears killed, 0x40 and died
constexpr u32 member_bits = 0x404000;   // entity +40 of a member handed over
constexpr u32 live_objects_only = 2;
// Both are bits of the parameter word's low byte. With paced set, the delay comes before the
// selection instead of after a release. With finish_rule set, an unpaced controller ends once
// bucket 1 is empty, even if bucket 2 is not.
constexpr u8 paced = 0x2, finish_rule = 0x4;

bool is_source(u16 type) {
    return type == spawn_types::source_a || type == spawn_types::source_b || type == spawn_types::source_c ||
           type == spawn_types::door;
}

// The linked records of the current object's entity. The default array holds
// ten; no more are read.
u32 collect_linked(guest_context& ctx) {
    const u32 n = call<level_ref_collect>(ctx, 2u, 0u, 0u, 0u);
    return n < level_ref_default_array.count ? n : level_ref_default_array.count;
}

void wait_frames(guest_context& ctx, s32 frames) {
    for (s32 i = 0; i < frames; ++i) call<task_yield>(ctx);
}
}  // namespace

GUEST_FUNCTION(0x80097470, spawn_controller_setup, () -> u32) {
    const spawn_controller_private p(ctx, game_object(ctx, current_object(ctx)).private_block());
    p.set_acknowledge(-1);
    p.set_refresh(1);
    p.set_source(0);
    return 1;
}

// A source holds one member at a time. A filled member slot refuses the claim with 0 and leaves
// the earlier controller in place; on 1 the caller starts waiting for its done bit.
GUEST_FUNCTION(0x80097490, spawn_source_claim_a, (u32 controller, u32 source, u32 member) -> u32) {
    const spawn_source_a_private s(ctx, game_object(ctx, source).private_block());
    if (s.member() != 0) return 0;
    s.set_member(member);
    s.set_controller(controller);
    return 1;
}

GUEST_FUNCTION(0x800974bc, spawn_source_claim_b, (u32 controller, u32 source, u32 member) -> u32) {
    const spawn_source_b_private s(ctx, game_object(ctx, source).private_block());
    if (s.member() != 0) return 0;
    s.set_member(member);
    s.set_controller(controller);
    return 1;
}

// Besides a held member, an object already let out blocks the claim: the door task empties its
// member slot on creation but still owes that release's controller a signal until it has closed.
// The never-culled flag goes on because the controller will wait for the door to finish.
GUEST_FUNCTION(0x800984ec, spawn_door_claim, (u32 controller, u32 source, u32 member) -> u32) {
    const game_object door(ctx, source);
    const spawn_door_private s(ctx, door.private_block());
    if (s.member() != 0 || s.created() != 0) return 0;
    s.set_member(member);
    s.set_controller(controller);
    door.set_flags_b(door.flags_b() | flags_b_bits::never_culled);
    return 1;
}

GUEST_FUNCTION(0x80097878, objects_activate_class9, () -> void) {
    const u32 sentinel = object_list.address;
    for (u32 at = object_list(ctx).next(); at != sentinel && at != 0;) {
        const game_object o(ctx, at);
        const u32 next = o.next();
        if (o.entity() != 0 && entity_record(ctx, o.entity()).type() == spawn_types::controller)
            call<spawn_controller_message>(ctx, o.entity(), at, 1u, 0u);
        at = next;
    }
}

GUEST_FUNCTION(0x800978f4, spawn_controller_task, () -> void) {
    const game_object o(ctx, current_object(ctx));
    const entity_record e(ctx, o.entity());
    const spawn_controller_entity params(ctx, e.at);
    const spawn_controller_private p(ctx, o.private_block());
    if (o.flags_a() & activation_bits::on) return;
    const u8 mode = (u8)params.params();
    const u8 group = e.group();
    // The table has 32 groups; a larger group byte reads past it (as the game
    // does) but the acknowledgement is not written there.
    const entity_group g = table_entry<entity_group>(ctx, entity_groups.address, group);
    const bool group_in_table = group < entity_groups_count;

    // With one source, last is the one used throughout. With two or more it starts as the final
    // one in list order, and the door scan below may replace it; the replacement is kept for later
    // passes.
    u32 sources = 0, last = 0;
    for (u32 i = 0, n = collect_linked(ctx); i < n; ++i) {
        const entity_record r(ctx, level_ref_default_array(ctx, i));
        if (!is_source(r.type())) continue;
        ++sources;
        last = r.at;
    }
    // Refresh forces the first pass through. Without it a change counter of 0xffff reads as -1,
    // equals the acknowledgement and leaves the controller idling.
    p.set_acknowledge(-1);
    p.set_refresh(1);

    for (;;) {
        if (o.flags_a() & activation_bits::disabled) {
            while (o.flags_a() & activation_bits::disabled) call<task_yield>(ctx);
            p.set_refresh(1);
        }
        if (p.refresh() == 0 && (s16)g.change_counter() == p.acknowledge()) {
            call<task_yield>(ctx);
            continue;
        }
        u32 candidate = 0;
        p.set_refresh(0);
        // The on flag is looked at here, past the idle test, so code that sets it must also set
        // refresh or move the change counter to be noticed.
        bool finish = (o.flags_a() & activation_bits::on) != 0;
        if (mode & paced) {
            if ((s16)g.change_counter() != p.acknowledge()) wait_frames(ctx, params.delay());
            if (o.flags_a() & activation_bits::disabled) {
                call<task_yield>(ctx);
                continue;
            }
            const group_status s(ctx, call<entity_group_status>(ctx, 3u, (u32)group, 0u));
            if (s.buckets(0) > 0) {
                candidate = s.selected();
                // One member goes per pass. With three in bucket 0, refresh brings on the next
                // pass although the counter has not moved; with one, the controller waits for a
                // change.
                if (s.buckets(0) >= 2) p.set_refresh(1);
            }
        } else {
            const group_status s(ctx, call<entity_group_status>(ctx, 0u, (u32)group, 0u));
            if (s.buckets(1) != 0) {
                // The cap: with most_active 2 and bucket 2 at 2 no candidate is taken, and the
                // loop idles until the group changes.
                if ((u32)s.buckets(2) < params.most_active()) candidate = s.selected();
            } else {
                finish = (mode & finish_rule) != 0 || s.buckets(2) == 0;
            }
        }
        u32 source_object = 0;
        if (sources > 0 && !finish) {
            if (sources >= 2 && candidate != 0) {
                const entity_record c(ctx, candidate);
                // Picks the door nearest to the member's home on axes 0 and 2, by squared
                // distance: offsets of 30 and 40 give 2500. A tie keeps the earlier door, and if
                // no door is linked, last stays as it was.
                s32 best = 0x7fffffff;
                for (u32 i = 0, n = collect_linked(ctx); i < n; ++i) {
                    const entity_record r(ctx, level_ref_default_array(ctx, i));
                    if (r.type() != spawn_types::door) continue;
                    const s32 dx = (s32)c.home(0) - r.home(0), dz = (s32)c.home(2) - r.home(2);
                    const s32 d = dx * dx + dz * dz;
                    if (d < best) {
                        best = d;
                        last = r.at;
                    }
                }
            }
            if (last != 0) {
                const entity_record r(ctx, last);
                if (r.flags_b() & killed) finish = true;
                else source_object = call<object_lookup>(ctx, (u32)r.id(), live_objects_only, 0u);
            }
        }
        // Storing the acknowledgement makes the idle test hold until the counter changes again. It
        // is done before the release, whose waits yield, so a change made during them still starts
        // a new pass.
        if (group_in_table) g.set_change_counter((u16)p.acknowledge());
        if (finish) break;
        if (candidate != 0) {
            const entity_record c(ctx, candidate);
            // Cleared before the claim: a bit left over from the previous release would end the
            // wait below at once.
            o.set_flags_e(o.flags_e() & ~source_done_bit);
            // The cell links go by position, so the member is unlinked first, moved back to its
            // home and linked again there.
            call<entity_cell_unlink>(ctx, c, 0u);
            c.set_position_xy(c.home_words(0));
            c.set_position(2, c.home(2));
            call<entity_cell_link>(ctx, c);
            if (sources > 0) {
                if (source_object != 0) {
                    const game_object s(ctx, source_object);
                    const u16 type = entity_record(ctx, s.entity()).type();
                    u32 claimed = 0;
                    if (type == spawn_types::door) claimed = call<spawn_door_claim>(ctx, o.at, source_object, candidate);
                    else if (type == spawn_types::source_a)
                        claimed = call<spawn_source_claim_a>(ctx, o.at, source_object, candidate);
                    else if (type == spawn_types::source_b || type == spawn_types::source_c)
                        claimed = call<spawn_source_claim_b>(ctx, o.at, source_object, candidate);
                    // Only an accepted claim revives the member. The spawned bit is left alone
                    // here; a door clears it when it creates the object.
                    if (claimed) {
                        c.set_flags_b(c.flags_b() & revived_mask);
                        c.set_flags(c.flags() | member_bits);
                        // The source's entity is on record for as long as the wait lasts. The wait
                        // looks at the done bit alone, so disabling the controller or switching it
                        // on does not interrupt it.
                        p.set_source(s.entity());
                        while (!(o.flags_e() & source_done_bit)) call<task_yield>(ctx);
                        p.set_source(0);
                        if (!(mode & paced)) wait_frames(ctx, params.delay());
                    }
                }
            } else {
                c.set_flags_b(c.flags_b() & revived_mask);
                // With no source linked, clearing spawned and asking for a spawn refresh hands the
                // member to the spawn pass.
                c.set_flags((c.flags() | member_bits) & ~entity_bits::spawned);
                object_manager_flags.set(ctx, object_manager_flags(ctx) | manager_bits::spawn_refresh);
                if (!(mode & paced)) wait_frames(ctx, params.delay());
            }
        }
        call<task_yield>(ctx);
    }

    call<entity_group_status>(ctx, 1u, (u32)group, 0u);
    o.set_flags_a(o.flags_a() | activation_bits::on);
    e.set_flags(e.flags() | activation_bits::on);
    if (mode & finish_rule) {
        p.set_refresh(1);
        // Stays alive after switching on until bucket 2 of query 4 is down to zero, and only then
        // deletes itself.
        for (;;) {
            call<task_yield>(ctx);
            const group_status s(ctx, call<entity_group_status>(ctx, 4u, (u32)group, 0u));
            if ((s16)s.buckets(2) <= 0) break;
        }
    }
    call<object_post_delete>(ctx, o, 1u);
}
