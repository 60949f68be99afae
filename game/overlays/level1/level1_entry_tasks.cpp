// The scripted characters' entry tasks: a character's actor names one as its
// task. It waits until the level wakes the character, walks it in along a
// short track and then continues as the behaviour task (task_exit). A
// character that has made its entry goes straight to its behaviour.
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/records/part_set.h"
#include "game/records/track_record.h"

using namespace scripted_character;
namespace bits = scripted_character_bits;

namespace {

// Set once the walk-in is over and tested first by the tasks that walk a character in, so a task
// started again for the same object does not repeat the entry.
constexpr u32 entry_made = 0x10;  // flags A
constexpr u32 wake_on_message = woken;
// Wider than the message mask: besides woken, the dying bit or one of the three hit marks also
// ends the wait.
constexpr u32 wake_on_disturbance = woken | dying | hit_mark_c | hit_mark_b | hit_mark_a;
constexpr u32 walk_arms = bits::abort_on_hit | bits::abort_on_target;
constexpr s32 linked_object = 7435;

// Looked up afresh at each use, because other code runs during the yields between uses.
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
scripted_character_block block(guest_context& ctx) {
    return scripted_character_block(ctx, current(ctx).private_block());
}
bool aborted(guest_context& ctx) { return (block(ctx).flags() & bits::abort) != 0; }
void yield(guest_context& ctx) { call<task_yield>(ctx); }

// Callers do nothing after this; the behaviour task receives the same actor record as its
// argument.
void exit_to_behaviour(guest_context& ctx, const actor_record& actor) {
    call<task_exit>(ctx, scripted_character_task_tovak1::address(), actor.at);
}

// Parts 1 and 2 start over.
void parts_reset(guest_context& ctx) {
    const u32 first = part_set(ctx, current(ctx).part_set()).first_part();
    // Starts at 1, so part 0 keeps its previous id.
    for (u32 i = 1; i <= 2; ++i) anim_part(ctx, first + anim_part::record_size * i).set_previous_id(0xffff);
}

// Returns without yielding when a bit of the mask is already set, and leaves the bits as they are.
void wait_woken(guest_context& ctx, u32 mask) {
    if (current(ctx).flags_e() & mask) return;
    do {
        yield(ctx);
    } while ((current(ctx).flags_e() & mask) == 0);
}

// Up to n frames; the abort bit ends it early, but not after the last one.
void delay(guest_context& ctx, u32 n) {
    // With n = 0 nothing is yielded. With n = 39 there are at most 39 yields, and the abort bit is
    // tested before the first and after yields 1 to 38. The bit is not cleared here, so walk still
    // sees it.
    if (aborted(ctx)) return;
    for (u32 i = 1; i <= n; ++i) {
        yield(ctx);
        if (i < n && aborted(ctx)) return;
    }
}

// The track is an offset in the image, turned into a guest address here; points is the number of
// track points to follow.
void track_start(guest_context& ctx, u32 track, u32 points) {
    call<object_track_start>(ctx, 0u, track_point(ctx, tovak1_image.address(track)), points);
}

void walk_start(guest_context& ctx, const actor_record& actor) {
    actor.set_track_flags(actor.track_flags() | actor_walk);
    scripted_character_request(ctx, current(ctx), anim_entry_walk);
}

// Until the walk's mark, or the abort bit; `arms` arm the aborts meanwhile.
void walk(guest_context& ctx, u32 arms) {
    const scripted_character_block b = block(ctx);
    b.set_flags(b.flags() | arms);
    const game_object o = current(ctx);
    // A mark left from an earlier animation would end the wait at once, so it is cleared before
    // the first test.
    o.set_flags_e(o.flags_e() & ~mark_a);
    if (!aborted(ctx)) {
        do {
            yield(ctx);
        } while ((current(ctx).flags_e() & mark_a) == 0 && !aborted(ctx));
    }
    // The abort bit goes together with the arms, so the behaviour task does not start with a stale
    // abort.
    const scripted_character_block after = block(ctx);
    after.set_flags(after.flags() & ~(arms | bits::abort));
}

void alerted(guest_context& ctx, const actor_record& actor) {
    actor.set_target_ref(player_reference);
    block(ctx).set_target_memory(alert_memory);
}

void entry_made_mark(guest_context& ctx) {
    const game_object o = current(ctx);
    o.set_flags_a(o.flags_a() | entry_made);
}

bool entry_done(guest_context& ctx) { return (current(ctx).flags_a() & entry_made) != 0; }

// The common form: wake-up, delay, track, walk, marks, hand-over.
void walk_in(guest_context& ctx, const actor_record& actor, u32 mask, u32 frames, u32 track, u32 points,
             bool alert) {
    // The made-entry test comes before anything that changes the character or its parts.
    if (entry_done(ctx)) return exit_to_behaviour(ctx, actor);
    parts_reset(ctx);
    wait_woken(ctx, mask);
    delay(ctx, frames);
    track_start(ctx, track, points);
    walk_start(ctx, actor);
    walk(ctx, walk_arms);
    if (alert) alerted(ctx, actor);
    // Marked after an aborted walk as well, since walk returns the same way in both cases.
    entry_made_mark(ctx);
    exit_to_behaviour(ctx, actor);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak1, 0x3da0, character_entry_walk, (actor_record actor) -> void) {
    charge(ctx, 30);
    walk_in(ctx, actor, wake_on_message, 39, tovak1_entry_track_walk, 2, false);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x3fb8, character_entry_walk_b, (actor_record actor) -> void) {
    charge(ctx, 30);
    walk_in(ctx, actor, wake_on_message, 39, tovak1_entry_track_walk_b, 2, false);
}

// No delay: the track starts in the same step in which the wake-up is seen.
GUEST_OVERLAY_FUNCTION(tovak1, 0x41d0, character_entry_alert, (actor_record actor) -> void) {
    charge(ctx, 30);
    walk_in(ctx, actor, wake_on_disturbance, 0, tovak1_entry_track_alert, 1, true);
}

// Shares the track of character_entry_alert, but holds the character for up to 45 frames first.
GUEST_OVERLAY_FUNCTION(tovak1, 0x43c0, character_entry_alert_delayed, (actor_record actor) -> void) {
    charge(ctx, 30);
    walk_in(ctx, actor, wake_on_disturbance, 45, tovak1_entry_track_alert, 1, true);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x45f4, character_entry_linked, (actor_record actor) -> void) {
    charge(ctx, 40);
    if (entry_done(ctx)) return exit_to_behaviour(ctx, actor);
    parts_reset(ctx);
    // An answer of 0 to message 0 means waiting for the wake-up, sending message 2 and pausing up
    // to 30 frames. With another answer the walk starts at once.
    if (call<object_send_message>(ctx, linked_object, 0u, 0u) == 0) {
        wait_woken(ctx, wake_on_message);
        call<object_send_message>(ctx, linked_object, 2u, 0u);
        delay(ctx, 30);
    }
    track_start(ctx, tovak1_entry_track_linked, 1);
    walk_start(ctx, actor);
    // Only a hit is armed to abort this walk, not a target.
    walk(ctx, bits::abort_on_hit);
    // The walk's end is the new home.
    const entity_record e(ctx, current(ctx).entity());
    // Home is taken from the track's point, not from where the character stands, so an aborted
    // walk gives the same home. The point's first word is copied whole, then coordinate 2
    // separately.
    const u32 point = tovak1_image.address(tovak1_entry_track_linked);
    e.set_home_words(0, guest_read32(ctx, point));
    e.set_home(2, track_point(ctx, point).pos(2));
    entry_made_mark(ctx);
    exit_to_behaviour(ctx, actor);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x4864, character_entry_turn, (actor_record actor) -> void) {
    charge(ctx, 30);
    if (entry_done(ctx)) return exit_to_behaviour(ctx, actor);
    parts_reset(ctx);
    wait_woken(ctx, wake_on_message);
    // The turn is requested before the track and the walk are set up, and there is no delay after
    // the wake-up.
    scripted_character_request(ctx, current(ctx), anim_entry_turn);
    track_start(ctx, tovak1_entry_track_turn, 1);
    walk_start(ctx, actor);
    walk(ctx, walk_arms);
    entry_made_mark(ctx);
    exit_to_behaviour(ctx, actor);
}

// Has no walk, so it neither tests nor sets the entry mark. Unlike alerted, it also stores the
// player's object as the target.
GUEST_OVERLAY_FUNCTION(tovak1, 0x4a80, character_entry_chase, (actor_record actor) -> void) {
    charge(ctx, 12);
    actor.set_target_ref(player_reference);
    actor.set_target(player_object(ctx));
    block(ctx).set_target_memory(alert_memory);
    exit_to_behaviour(ctx, actor);
}
