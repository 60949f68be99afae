// Deferred object events: a pool of 50 records, each posted event linked at
// the head of its target's pending list and handed to the target's class
// during the target's own update.
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/motion_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// The caller passes in the next link it read earlier. The event may no longer be the head by now,
// because a handler can post to the same object and new events go in front; then the list is
// walked to the predecessor. An event that is not found leaves the list unchanged.
void unlink_event(guest_context& ctx, const game_object& o, u32 event, u32 next) {
    if (o.pending_events() == event) {
        o.set_pending_events(next);
        return;
    }
    for (u32 e = o.pending_events(); e != 0; e = object_event(ctx, e).next()) {
        charge(ctx, 5);
        if (object_event(ctx, e).next() == event) {
            object_event(ctx, e).set_next(next);
            return;
        }
    }
}
}  // namespace

// An exhausted pool, or a zero slot on the free stack, loses the event.
GUEST_FUNCTION(0x80031f0c, object_event_post, (object_event from, game_object target) -> void) {
    charge(ctx, 12);
    // The top points just past the last free slot, so the pool is empty once it has come down to
    // the base.
    if (event_free_base(ctx) >= event_free_top(ctx)) return;
    const u32 top = event_free_top(ctx) - 4;
    event_free_top.set(ctx, top);
    const u32 record = guest_read32(ctx, top);  // the free stack: plain words
    if (record == 0) return;
    charge(ctx, 24);
    // The event is copied field by field because the source is often the shared scratch event,
    // which the next post overwrites.
    object_event e(ctx, record);
    e.set_type(from.type());
    e.set_info(from.info());
    e.set_source(from.source());
    e.set_value(from.value());
    e.set_first_xy(from.first_xy());
    e.set_first_z_word(from.first_z_word());
    e.set_hit_flags(from.hit_flags());
    e.set_second_xy(from.second_xy());
    e.set_second_z(from.second_z());
    e.set_knock_back(from.knock_back());
    e.set_knock_back_strength(from.knock_back_strength());
    // The old head must be stored in the new record before the head is replaced, or the rest of
    // the list would be lost.
    e.set_next(target.pending_events());
    target.set_pending_events(record);
}

GUEST_FUNCTION(0x80031fd4, object_post_hit, (u32 source, game_object target, damage_message m) -> void) {
    charge(ctx, 14);
    // The hit is dropped at once if the target is already dying or released, or if the world mode
    // is not 0.
    if (target.life_state() < 0 || game_flow(ctx).world_mode() != 0) return;
    charge(ctx, 24);
    object_event e = event_scratch(ctx);
    e.set_type(event_type::hit);
    e.set_source(source);
    const u32 w = m.damage();
    // An explicit damage class wins; otherwise the top bits of the damage word serve. A damage of
    // 0x3064 without a class gives class 3 and a value of 0x33064, which object_event_default
    // splits again into its low and high halves.
    const u32 c = m.damage_class() != 0 ? m.damage_class() : w >> 12;
    e.set_value(c << 16 | w);
    e.set_info(m.info());
    e.set_first_xy(m.impact_xy());
    e.set_first_z(m.impact_z());
    e.set_second_xy(m.origin_xy());
    e.set_second_z(m.origin_z());
    e.set_hit_flags(m.flags());
    // Without this flag the scratch event keeps knock-back values from an earlier hit. The
    // receiver tests the same flag before it reads them.
    if (m.flags() & damage_bits::knock_back_valid) {
        e.set_knock_back(m.knock_back());
        e.set_knock_back_strength(m.knock_back_strength());
    }
    call<object_event_post>(ctx, e.at, target);
}

// Deletion is deferred: the object posts a remove event to itself and goes when its events are
// next processed. A nonzero mark also records it as killed first.
GUEST_FUNCTION(0x800320c8, object_post_delete, (game_object o, u32 mark) -> void) {
    charge(ctx, 10);
    if (mark != 0) {
        o.set_health(-1);
        o.set_flags_b(o.flags_b() | flags_b_bits::killed | flags_b_bits::killed_b);
        o.set_flags_a(o.flags_a() | flags_a_bits::spawned);
    }
    object_event e = event_scratch(ctx);
    e.set_type(event_type::remove);
    e.set_source(o.at);
    call<object_event_post>(ctx, e.at, o.at);
}

// Newest first. A dying or released object only gets its delete events; a
// delete event stops the walk and stays pending: the release returns it.
GUEST_FUNCTION(0x80031d60, objects_process_events, (game_object o) -> u32) {
    charge(ctx, 8);
    u32 e = o.pending_events();
    while (e != 0) {
        charge(ctx, 14);
        object_event ev(ctx, e);
        const u32 type = ev.type();
        // Read before the handler runs. Events that the handler posts to this object go in at the
        // head, behind the walk, and so wait for the next call.
        const u32 next = ev.next();
        if (o.life_state() >= 0 || type == event_type::remove) {
            u32 handler = class_descriptor(ctx, o.class_desc()).event_handler();
            // The handler receives only the event. object_event_default finds its object through
            // current_object, so o has to be the current object during this walk.
            if (handler != 0) call_address(ctx, handler, e);
        }
        // Returns before o is touched again, since the handler may just have deleted it. The older
        // events behind this one stay pending too.
        if (type == event_type::remove) return 1;
        unlink_event(ctx, o, e, next);
        call<object_event_free>(ctx, e);
        e = next;
    }
    return 0;
}

// Pushes the record back on the free stack without touching any pending list, so the caller has to
// unlink it or reset the list.
GUEST_FUNCTION(0x80031e44, object_event_free, (object_event event) -> void) {
    charge(ctx, 4);
    const u32 top = event_free_top(ctx);
    guest_write32(ctx, top, event.at);  // the free stack: plain words
    event_free_top.set(ctx, top + 4);
}

// Mode 1 drops the hit events only; any other mode every event.
GUEST_FUNCTION(0x80031e60, object_events_discard, (game_object o, u32 mode) -> void) {
    charge(ctx, 8);
    if (mode == 1) {
        // The address of the word that points to the current event, so the head needs no special
        // case. With hit A, contact B, hit C, dropping A sets the head to B, keeping B moves the
        // link to B's next, and dropping C sets that to 0.
        u32 link = o.pending_events_address();
        for (u32 e = o.pending_events(); e != 0;) {
            charge(ctx, 8);
            object_event ev(ctx, e);
            const u32 next = ev.next();
            if (ev.type() == event_type::hit) {
                call<object_event_free>(ctx, e);
                guest_write32(ctx, link, next);  // the list head or the previous event's next
            } else {
                link = ev.next_address();
            }
            e = next;
        }
        return;
    }
    for (u32 e = o.pending_events(); e != 0;) {
        charge(ctx, 6);
        const u32 next = object_event(ctx, e).next();
        call<object_event_free>(ctx, e);
        e = next;
    }
    o.set_pending_events(0);
}

// The fallback handling of an event: the posted data is turned back into a direct action on the
// current object.
GUEST_FUNCTION(0x800334f0, object_event_default, (object_event e) -> void) {
    charge(ctx, 8);
    game_object o(ctx, current_object(ctx));
    switch (e.type()) {
    case event_type::hit: {
        charge(ctx, 24);
        // Reverses the packing done by object_post_hit, so object_hit_react gets its usual message
        // although the hit arrived earlier.
        damage_message m = hit_damage_message(ctx);
        m.set_impact_xy(e.first_xy());
        m.set_impact_z(e.first_z());
        m.set_origin_xy(e.second_xy());
        m.set_origin_z(e.second_z());
        m.set_flags(e.hit_flags());
        m.set_damage(e.value_low());
        m.set_damage_class((u8)e.value_high());
        m.set_info(e.info());
        if (e.hit_flags() & damage_bits::knock_back_valid) {
            m.set_knock_back(e.knock_back());
            m.set_knock_back_strength(e.knock_back_strength());
        }
        call<object_hit_react>(ctx, o.at, e.source(), m.at);
        break;
    }
    case event_type::kill: call<object_tree_mark_dying>(ctx, o.at, 0); break;
    case event_type::remove: call<object_delete>(ctx, o.at); break;
    case event_type::damage: {
        charge(ctx, 20);
        const u32 v = e.value();
        const u32 row = (v >> 12) & 15;
        const u32 column = class_descriptor(ctx, o.class_desc()).damage_column();
        const s32 factor = damage_factor_table(ctx, damage_factor_columns * row + column);
        const s32 amount = (s32)(v & 0xfff);
        // A factor of 0 or less is itself the result: 0 means no damage, and a negative one lowers
        // the total. A positive factor counts in sixteenths: a value of 0x3064 has row 3 and
        // amount 100, and factor 8 gives 800 >> 4 = 50.
        s32 d = factor;
        if (factor > 0) {
            d = (amount * factor) >> 4;
            if (d < 1) d = 1;
        }
        // Only the running total and a flag change here; health is left alone.
        o.set_damage_total((u16)(o.damage_total() + d));
        o.set_flags_e(o.flags_e() | flags_e_bits::damaged);
        break;
    }
    case event_type::contact: {
        charge(ctx, 20);
        if (o.motion() == 0) break;
        motion_record m(ctx, o.motion());
        if ((m.commands() & 1) == 0) break;
        game_object source(ctx, e.source());
        const s32 ox = (s16)o.position(0), oz = (s16)o.position(2);
        const s32 dx1 = (s16)(m.contact_x() - ox), dz1 = (s16)(m.contact_z() - oz);
        const s32 dx2 = (s16)((s16)source.position(0) - ox), dz2 = (s16)((s16)source.position(2) - oz);
        // The dot product is positive when the contact point and the source lie on the same side
        // of the object in the horizontal plane, and only then is command bit 0 cleared. A contact
        // at (10, 0) and a source at (5, 5) give 50 and clear it; a source at (-5, 5) gives -50
        // and leaves it.
        if (dx1 * dx2 + dz1 * dz2 > 0) m.set_commands(m.commands() & ~1u);
        break;
    }
    default: break;
    }
}
