// The segmented body's object routines and chain creation: the set-up from
// the level's list, the messages that add and find chains, the per-frame
// choice of near and far chains with their step and draw, the event handler
// and the release.
#include "game/overlays/segmented_body/segmented_body.h"

#include "game/kernel/heap.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/area_entry.h"
#include "game/records/game_object.h"
#include "game/records/level_entry.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace segmented_body;

namespace {

// Keeps a linked list of chains in guest memory, headed in the object's private block. The set-up
// appends a chain for each usable level entry, message 0 puts one at the front, and the update
// refreshes the far flag before it steps the active chains; the draw relies on the flags the
// update left. Creation, step and draw are called by guest address, so each image runs the code
// that belongs there. The release frees a chain's arrays before the chain itself.
segmented_body_block block_of(guest_context& ctx, u32 object) {
    return segmented_body_block(ctx, game_object(ctx, object).private_block());
}

level_entry current_level(guest_context& ctx) { return level_table(ctx, (u32)game_progress(ctx).level()); }

// An entry a chain can be built from: one segment at least (the rest length
// and the spacing divide by the count).
bool entry_usable(const segment_chain_entry& e) {
    if (e.segments() >= 1) return true;
    log_printf("segmented body: chain entry %08x has %d segments; no chain is built\n", e.at, e.segments());
    return false;
}

// The image's chain creation: native where the image has its heap tags, else
// the image's own code.
u32 chain_create(guest_context& ctx, const segmented_body_layout& l, const segment_chain_entry& e) {
    return call_address(ctx, l.image.address(l.at(chain_create_at)), e.at);
}

bool chain_active(const segment_chain& c) { return (c.flags() & segment_chain_bits::idle) == 0; }

// Accepts 0 because weights are optional and a failed creation can reach its clean-up with blocks
// it never got.
void block_free(guest_context& ctx, u32 block) {
    if (block != 0) call<heap_free>(ctx, block);
}

}  // namespace

void segmented_body_setup(guest_context& ctx, const segmented_body_layout& l) {
    charge(ctx, 20);
    const segmented_body_block b = block_of(ctx, current_object(ctx));
    const u32 list = current_level(ctx).segment_chains();
    // The guest address of the pointer to fill next: first the block's head, then the next field
    // of the chain just added. Chains so keep the order of the level's list, and a skipped entry
    // leaves no gap.
    u32 link = b.first_chain_address();
    u32 i = 0;
    for (;; ++i) {
        const segment_chain_entry e(ctx, list + segment_chain_entry::record_size * i);
        if (e.segments() == segment_chain_entry::list_end) break;
        // Tested after the end marker, so 256 entries followed by the marker pass in full.
        if (i == list_limit) {
            log_printf("segmented body: the level's chain list has no end within %u entries; the rest is left out\n",
                       list_limit);
            break;
        }
        charge(ctx, 12);
        // Only -1 ends the list; a count of 0 or another negative is logged and passed over.
        if (!entry_usable(e)) continue;
        const u32 chain = chain_create(ctx, l, e);
        if (chain == 0) continue;  // logged by the creation
        guest_write32(ctx, link, chain);
        link = segment_chain(ctx, chain).next_address();
    }
}

void segmented_body_release(guest_context& ctx, const segmented_body_layout&) {
    charge(ctx, 10);
    const segmented_body_block b = block_of(ctx, current_object(ctx));
    for (u32 at = b.first_chain(); at != 0;) {
        charge(ctx, 14);
        const segment_chain c(ctx, at);
        // Read before the chain is freed, as the link lies in the chain's own record.
        const u32 next = c.next();
        block_free(ctx, c.weights());
        block_free(ctx, c.points());
        block_free(ctx, c.velocities());
        call<heap_free>(ctx, at);
        at = next;
    }
}

// Message 0 takes the guest address of an entry and returns 0 whether or not a chain was added.
// Message 1 takes an id and returns the address of the matching chain, or 0 if there is none.
u32 segmented_body_message(guest_context& ctx, const segmented_body_layout& l, u32 object, s32 message,
                           u32 argument) {
    charge(ctx, 10);
    // Without a live object there is no list to add to or search.
    if (object == 0) return 0;
    const segmented_body_block b = block_of(ctx, object);
    if (message == 0) {
        const segment_chain_entry e(ctx, argument);
        if (!entry_usable(e)) return 0;
        const u32 chain = chain_create(ctx, l, e);
        if (chain == 0) return 0;
        // The old head must go into the new chain before the head is overwritten, or the rest of
        // the list is lost. A search then meets the new chain before an older one with the same
        // id.
        segment_chain(ctx, chain).set_next(b.first_chain());
        b.set_first_chain(chain);
        return 0;
    }
    if (message == 1) {
        for (u32 at = b.first_chain(); at != 0;) {
            charge(ctx, 8);
            const segment_chain c(ctx, at);
            // The id is read through the chain's entry address, so the entry must stay in memory
            // as long as the chain does.
            if ((u32)segment_chain_entry(ctx, c.entry()).id() == argument) return at;
            at = c.next();
        }
    }
    return 0;
}

void segmented_body_update(guest_context& ctx, const segmented_body_layout& l) {
    charge(ctx, 20);
    const game_progress_record p = game_progress(ctx);
    const area_entry area(ctx, current_level(ctx).areas() + area_entry::record_size * (u32)p.area());
    const u32 near = (u32)area.near_squared(), far = (u32)area.far_squared();
    const segmented_body_block b = block_of(ctx, current_object(ctx));
    for (u32 at = b.first_chain(); at != 0;) {
        charge(ctx, 24);
        const segment_chain c(ctx, at);
        // One point stands for the whole chain: 5 segments give point 2.
        const segment_point middle = c.point((u32)(c.segments() >> 1));
        u32 d = 0;
        for (u32 k = 0; k < 3; ++k) {
            const u32 dk = (u32)((s32)middle.v(k) - spawn_focus(ctx, k));
            d += dk * dk;
        }
        // Between the two limits the flag stays as it was, which keeps a chain near a border from
        // switching back and forth. With limits of 1000 and 2000 squared, a distance of 2100 sets
        // it, 1500 keeps it and 900 clears it.
        if (far < d)
            c.set_flags(c.flags() | segment_chain_bits::far);
        else if (d < near)
            c.set_flags(c.flags() & ~segment_chain_bits::far);
        if (chain_active(c)) call_address(ctx, l.image.address(l.at(chain_step_at)), at);
        at = c.next();
    }
}

void segmented_body_draw(guest_context& ctx, const segmented_body_layout& l) {
    charge(ctx, 10);
    const segmented_body_block b = block_of(ctx, current_object(ctx));
    for (u32 at = b.first_chain(); at != 0;) {
        charge(ctx, 8);
        const segment_chain c(ctx, at);
        if (chain_active(c)) call_address(ctx, l.image.address(l.at(chain_draw_at)), at);
        at = c.next();
    }
}

void segmented_body_event(guest_context& ctx, const object_event& event) {
    charge(ctx, 4);
    call<object_event_default>(ctx, event);
}

// Builds a chain laid out evenly between its two ends and returns its guest address, or 0 with
// nothing left allocated. Linking it into the list is the caller's work. Points, velocities and
// optional weights are separate heap arrays with the same index.
u32 segment_chain_create(guest_context& ctx, const segmented_body_layout& l, const segment_chain_entry& e) {
    charge(ctx, 60);
    // Repeated here because segment_chain_create_tovak1 leads straight to this routine, past the
    // checks of the set-up and the message; a count of 0 would become a divisor below.
    if (!entry_usable(e)) return 0;
    const s32 n = e.segments();
    const u32 at = call<heap_alloc>(ctx, segment_chain::record_size, l.image.address(l.tag_chain));
    if (at == 0) {
        log_printf("segmented body: no memory for a chain of entry %08x; it is left out\n", e.at);
        return 0;
    }
    const segment_chain c(ctx, at);
    s32 d[3];
    u32 sum = 0;
    for (u32 k = 0; k < 3; ++k) {
        d[k] = (s32)e.second_end(k) - (s32)e.first_end(k);
        sum += (u32)(d[k] * d[k]);
    }
    const u32 length = call<fixed_sqrt>(ctx, (s32)sum);
    c.set_segments((s16)n);
    // The slack scales the even spacing in 4096ths: length 400 over 8 segments gives 50 with slack
    // 4096 and 62 with 5120.
    c.set_rest_length((s16)(guest_udiv((u32)e.slack() * length, (u32)n).quot >> 12));
    c.set_entry(e.at);
    c.set_gust_timer(0);
    c.set_flags(e.flags());

    const bool extra = (c.flags() & segment_chain_bits::extra_point) != 0;
    const u32 count = (u32)n + (extra ? 2 : 1);
    // With the extra point the second end is stored at n + 1, beyond the points the step moves.
    const u32 second = extra ? (u32)n + 1 : (u32)n;
    u32 weights = 0;
    bool failed = false;
    if (c.flags() & segment_chain_bits::weighted) {
        // Two bytes a point, rounded up to whole words: 5 points need 10 bytes and get 12.
        weights = call<heap_alloc_zeroed>(ctx, ((count + 1) >> 1) << 2, l.image.address(l.tag_weights));
        failed = weights == 0;
    }
    c.set_weights(weights);
    // Not zeroed, since the coordinates and flags of all count points are written below. After a
    // failure the later allocations are skipped and their addresses stored as 0.
    const u32 points = failed ? 0 : call<heap_alloc>(ctx, count * segment_point::record_size, l.image.address(l.tag_points));
    c.set_points(points);
    failed = failed || points == 0;
    // Zeroed, so that the chain starts without movement.
    const u32 velocities =
        failed ? 0 : call<heap_alloc_zeroed>(ctx, count * segment_velocity::record_size, l.image.address(l.tag_velocities));
    c.set_velocities(velocities);
    if (failed || velocities == 0) {
        log_printf("segmented body: no memory for the %u points of entry %08x; the chain is left out\n", count, e.at);
        block_free(ctx, velocities);
        block_free(ctx, points);
        block_free(ctx, weights);
        call<heap_free>(ctx, at);
        return 0;
    }

    const segment_point first = c.point(0), last = c.point(second);
    for (u32 k = 0; k < 3; ++k) {
        first.set_v(k, e.first_end(k));
        last.set_v(k, e.second_end(k));
    }
    first.set_flags(0);
    last.set_flags(0);
    s32 step[3], running[3];
    for (u32 k = 0; k < 3; ++k) {
        // Twelve fraction bits keep rounding from piling up along the chain: a distance of 100
        // over 8 segments advances 12.5 each time and gives 12, 25, 37, 50.
        step[k] = guest_sdiv(d[k] << 12, n).quot;
        running[k] = (s32)e.first_end(k) << 12;
    }
    // Runs through n, so without the extra point it writes the last point again from the running
    // sum.
    for (u32 i = 1; i <= (u32)n; ++i) {
        charge(ctx, 12);
        const segment_point p = c.point(i);
        for (u32 k = 0; k < 3; ++k) {
            running[k] += step[k];
            p.set_v(k, (s16)(running[k] >> 12));
        }
        p.set_flags(0);
    }
    // Ends the list when the set-up appends this chain; message 0 replaces it with the old head.
    c.set_next(0);
    return at;
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_SEGMENTED_BODY_ROW_BODIES(ov, first, ...)                                                       \
    GUEST_OVERLAY_FUNCTION(ov, first, segmented_body_setup_##ov, () -> void) {                              \
        segmented_body_setup(ctx, segmented_body_in_##ov);                                                  \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, segmented_body_release_##ov, () -> void) {               \
        segmented_body_release(ctx, segmented_body_in_##ov);                                                \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, segmented_body_message_##ov,                             \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {          \
        (void)entity;                                                                                       \
        return segmented_body_message(ctx, segmented_body_in_##ov, object, message, argument);              \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, first + update_at, segmented_body_update_##ov, () -> void) {                 \
        segmented_body_update(ctx, segmented_body_in_##ov);                                                 \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, first + draw_at, segmented_body_draw_##ov, () -> void) {                     \
        segmented_body_draw(ctx, segmented_body_in_##ov);                                                   \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, first + event_at, segmented_body_event_##ov, (object_event event) -> void) { \
        segmented_body_event(ctx, event);                                                                   \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, first + chain_draw_at, segment_chain_draw_##ov, (segment_chain chain) -> void) { \
        segment_chain_draw(ctx, chain);                                                                     \
    }
// Gives each listed image seven entry points, at its own set-up address plus the fixed distances,
// all sharing the bodies above. Creation and step are defined apart because they use the heap
// tags, which only the tovak1 row fills in.
QEL_SEGMENTED_BODY_IMAGES(QEL_SEGMENTED_BODY_ROW_BODIES)
#undef QEL_SEGMENTED_BODY_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak1, segmented_body_in_tovak1.at(chain_create_at), segment_chain_create_tovak1,
                       (segment_chain_entry entry) -> u32) {
    return segment_chain_create(ctx, segmented_body_in_tovak1, entry);
}
// In tovak1 the update's call by address lands at this routine's offset, so both must use
// chain_step_at.
GUEST_OVERLAY_FUNCTION(tovak1, segmented_body_in_tovak1.at(chain_step_at), segment_chain_step_tovak1,
                       (segment_chain chain) -> void) {
    segment_chain_step(ctx, segmented_body_in_tovak1, chain);
}
