// Mesh instances: colour ramps, the instance block and its life cycle
// (create, tick, release, poll, shutdown), the view-item constructor, and
// attaching with the completion of the primitive array.
#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_primitive.h"
#include "game/records/texture_frame.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

namespace bits = mesh_instance_bits;

// Key lists and frame sequences are game data ended by a marker; a list
// without one is cut here rather than read on through memory.
constexpr u32 list_entry_limit = 0x10000;


// Index of the last key: the last one whose successor has a negative frame
// (the first key's own frame is not tested).
u32 last_key_index(guest_context& ctx, u32 keys) {
    // The test looks one key ahead, so frames 0, 10, 20, -1 give index 2, and a list whose second
    // key is already the end marker gives 0.
    u32 k = 0;
    while (colour_key(ctx, keys + colour_key::record_size * (k + 1)).frame() >= 0) {
        if (++k >= list_entry_limit) {
            log_printf("colour ramp %08x: no end key within %u keys\n", keys, list_entry_limit);
            break;
        }
    }
    return k;
}

// What a completion case writes: packet bytes, words after the tag, GPU code
// and whether the frame mapping runs.
struct primitive_case {
    // Matched against the entry that the primitive's type selects in the case table; it serves
    // only as a key and is not called.
    u32 address;
    // In each row size is 4 * (words + 1), because the tag is one more 32-bit word: 5 words make
    // 24 bytes. Keep the two in step when a row changes.
    u8 size, words, code;
    bool frame;
};
// Codes 0x24, 0x2c, 0x34 and 0x3c appear twice, once with the frame mapping and once without, so a
// row can be told apart by its address but not by its code.
constexpr primitive_case primitive_cases[] = {
    {0x80086acc, 24, 5, 0x20, false},  {0x80086ae4, 28, 6, 0x28, false},  {0x80086afc, 32, 7, 0x24, true},
    {0x80086b10, 40, 9, 0x2c, true},   {0x80086b24, 32, 7, 0x30, false},  {0x80086b3c, 40, 9, 0x38, false},
    {0x80086b54, 40, 9, 0x34, true},   {0x80086b68, 52, 12, 0x3c, true},  {0x80086ba0, 20, 4, 0x40, false},
    {0x80086bb8, 28, 6, 0x48, false},  {0x80086bd0, 32, 7, 0x4c, false},  {0x80086be8, 24, 5, 0x50, false},
    {0x80086c00, 36, 8, 0x58, false},  {0x80086c18, 44, 10, 0x5c, false}, {0x80086c30, 32, 7, 0x24, false},
    {0x80086c48, 40, 9, 0x2c, false},  {0x80086c60, 40, 9, 0x34, false},  {0x80086c78, 52, 12, 0x3c, false},
};
constexpr u32 no_change_case = 0x80086c94;

const primitive_case* case_of(guest_context& ctx, u8 type) {
    // Types 3 to 76 select entries 0 to 73. The range test has to come before the subtraction,
    // since a type below 3 would wrap to a huge unsigned index.
    if (type < 3 || type > 76) return nullptr;
    const u32 entry = mesh_primitive_cases(ctx, (u32)type - 3);
    for (const primitive_case& c : primitive_cases)
        if (c.address == entry) return &c;
    // An entry that names no known case is left as the no-change case.
    if (entry != no_change_case) log_printf("mesh attach: type %u names %08x, left unchanged\n", type, entry);
    return nullptr;
}

// The frame mapping of a texture-frame primitive: its colour table and page
// bits from the frame, its 0-255 coordinates into the frame's rectangle.
void map_to_frame(guest_context& ctx, const mesh_primitive& p) {
    // Until the mapping has run, the colour lookup field holds a frame number; further down it is
    // overwritten with the frame's colour table. A second run would take that value for a frame
    // number, so a primitive may be mapped only once.
    const u32 number = p.colour_lookup();
    if (number >= texture_frame_count) {
        log_printf("mesh attach: texture frame %u beyond the table\n", number);
        return;
    }
    const u32 at = texture_frame_table(ctx, number);
    // An empty slot leaves the lookup, page and coordinates as they were, though the caller has
    // already written the size, word count and code.
    if (at == 0) return;
    const texture_frame f(ctx, at);
    p.set_colour_lookup(f.clut());
    p.set_page_byte((u8)(p.page_byte() | (f.page() & 0xff)));
    // These primitives already carry their real texture coordinates; they still needed the colour
    // table and page bits set above.
    if (p.prim_flags() & mesh_primitive_flag::final_coordinates) return;
    // All four pairs are scaled, whatever the number of corners. With u0 64 and width 32, a u of 0
    // gives 64, 128 gives 64 + 4096 / 255 = 80, and 255 gives 96.
    for (u32 k = 0; k < 4; ++k) {
        const s32 u = p.uv(2 * k), v = p.uv(2 * k + 1);
        p.set_uv(2 * k, (u8)(f.u0() + guest_sdiv(u * f.width(), 255).quot));
        p.set_uv(2 * k + 1, (u8)(f.v0() + guest_sdiv(v * f.height(), 255).quot));
    }
}

// Writes the packet header values that the primitive's type calls for. A type without a case
// returns early and keeps its command byte, even when it is flagged semi-transparent.
void complete_primitive(guest_context& ctx, const mesh_primitive& p) {
    const primitive_case* c = case_of(ctx, p.kind());
    if (!c) return;
    p.set_packet_size(c->size);
    p.set_packet_words(c->words);
    p.set_command(c->code);
    if (c->frame) map_to_frame(ctx, p);
    // Has to follow set_command(c->code), which would erase the bit: 0x2c becomes 0x2e here.
    if (p.prim_flags() & mesh_primitive_flag::semi_transparent) p.set_command((u8)(p.command() | 0x2));
}

}  // namespace

// Expands a key list into a table with one colour per frame, interpolating between neighbouring
// keys. The table address is stored in the list itself, so instances that use the same list share
// one table and later calls return at once.
GUEST_FUNCTION(0x800860bc, colour_ramp_build, (colour_keys list) -> void) {
    charge(ctx, 20);
    if (list.table() != 0) return;
    const u32 keys = list.keys();
    const u32 last = last_key_index(ctx, keys);
    const colour_key last_key(ctx, keys + colour_key::record_size * last);
    // Frames count from 0, so a last key at frame 20 needs 21 entries.
    const u32 entries = (u32)last_key.frame() + 1;
    const u32 table = call<heap_alloc>(ctx, entries * 4, colour_table_heap_tag);
    if (table == 0) {
        // Left unbuilt: the next use tries again.
        log_printf("colour ramp %08x: no room for %u entries\n", list.at, entries);
        return;
    }
    list.set_table(table);
    // The old head must be saved in this list before the head is replaced below;
    // mesh_instances_shutdown follows these links to free the tables.
    list.set_next_built(colour_ramp_list(ctx));
    list.set_last_frame((u16)last_key.frame());
    colour_ramp_list.set(ctx, list.at);
    // Keys whose frames fall back would write past the table: those entries are dropped.
    u32 n = 0;
    bool full = false;
    // Appends one entry and guards the end of the table. Once full is set, the interpolation loop
    // stops as well, so the message is logged once.
    auto put = [&](u32 r, u32 g, u32 b) {
        if (n >= entries) {
            if (!full) log_printf("colour ramp %08x: keys out of order, entries past %u dropped\n", list.at, n);
            full = true;
            return;
        }
        const colour_entry e(ctx, table + 4 * n++);
        e.set_channel(0, (u8)r);
        e.set_channel(1, (u8)g);
        e.set_channel(2, (u8)b);
    };
    // Each pair of keys yields its first key's frame up to, but not including, the second's, so a
    // key shared by two pairs is not written twice. Two keys on the same frame give a span of 0,
    // which skips the inner loop and with it the division by span.
    for (u32 k = 0; k < last; ++k) {
        const colour_key a(ctx, keys + colour_key::record_size * k), b(ctx, a.at + colour_key::record_size);
        const s32 span = b.frame() - a.frame();
        for (s32 i = 0; i < span && !full; ++i) {
            charge(ctx, 12);
            s32 c[3];
            // The channels are widened to signed so that a falling colour works: 200 to 100 over 4
            // frames gives 200, 175, 150, 125.
            for (u32 ch = 0; ch < 3; ++ch)
                c[ch] = a.channel(ch) + guest_sdiv(i * ((s32)b.channel(ch) - (s32)a.channel(ch)), span).quot;
            put((u32)c[0], (u32)c[1], (u32)c[2]);
        }
    }
    // The loop above stops short of the last key, so its colour is added here.
    put(last_key.red(), last_key.green(), last_key.blue());
}

// Allocates one heap block for the instance and everything it owns, laid out after the fixed part
// as: own local matrix, instance matrix, vertices, primitives, animation block, extra bytes.
// Returns the block's address, or 0 when there is no room. The instance is not drawn until
// mesh_instance_attach adds it to the draw list.
GUEST_FUNCTION(0x800863ec, mesh_instance_create, (mesh_descriptor d, u32 local_matrix) -> u32) {
    charge(ctx, 60);
    const u32 flags = d.flags();
    const u32 vertices = d.vertex_capacity(), primitives = d.primitive_capacity();
    // This sum must match the steps by which next advances below, area by area. An area added in
    // one place only would make the last areas run past the block.
    u32 size = mesh_instance::areas_offset + d.extra_bytes() + gte_matrix::record_size;
    if (!(flags & bits::shared_vertices)) size += 8 * vertices;
    if (!(flags & bits::shared_primitives)) size += mesh_primitive::record_size * primitives;
    if (flags & bits::own_local_matrix) size += gte_matrix::record_size;
    if (d.anim_descriptor() != 0) size += mesh_anim_block::record_size;
    const u32 block = call<heap_alloc>(ctx, size, mesh_instance_heap_tag);
    if (block == 0) {
        log_printf("mesh instance: no room for %u bytes\n", size);
        return 0;
    }
    const mesh_instance m(ctx, block);
    m.set_view_item(0);
    m.set_flags(flags);
    m.set_fade(0);
    m.set_darkening_level(255);
    m.set_draw_mode(3);
    m.set_colour_offset(0);
    m.set_depth_bias(0);
    m.set_chain_next(0);
    m.set_pre_draw(d.pre_draw());
    u32 next = block + mesh_instance::areas_offset;
    // With an own matrix the caller's values are copied, or identity is used when none is given.
    // Otherwise only the address is kept, which may be 0, and later changes to the caller's matrix
    // show through it.
    if (flags & bits::own_local_matrix) {
        const gte_matrix own(ctx, next);
        if (local_matrix != 0) {
            const gte_matrix from(ctx, local_matrix);
            for (u32 i = 0; i < 9; ++i) own.set_m(i, from.m(i));
            for (u32 i = 0; i < 3; ++i) own.set_t(i, from.t(i));
        } else {
            own.set_identity();
        }
        m.set_placement(next);
        next += gte_matrix::record_size;
    } else {
        m.set_placement(local_matrix);
    }
    const gte_matrix own_matrix(ctx, next);
    own_matrix.set_identity();
    m.set_instance_matrix(next);
    next += gte_matrix::record_size;
    m.set_vertex_capacity((u16)vertices);
    m.set_vertex_count(0);
    // A shared array takes no room in the block: its address starts at 0 and its count starts
    // full. An own array starts empty with its address already set. The primitives below follow
    // the same rule.
    if (flags & bits::shared_vertices) {
        m.set_vertices(0);
        m.set_vertex_count((u16)vertices);
    } else {
        m.set_vertices(next);
        next += 8 * vertices;
    }
    // Stored in 16 bits and read back as signed by mesh_instance_attach, where 0x8000 or more
    // counts as negative and the completion is skipped.
    m.set_primitive_capacity((u16)primitives);
    m.set_primitive_count(0);
    if (flags & bits::shared_primitives) {
        m.set_primitives(0);
        m.set_primitive_count((u16)primitives);
    } else {
        m.set_primitives(next);
        next += mesh_primitive::record_size * primitives;
    }
    // The default is written into the descriptor itself, so every descriptor without keys ends up
    // on the same list and the same ramp table.
    if (d.colour_keys() == 0) d.set_colour_keys(default_colour_keys);
    const colour_keys list(ctx, d.colour_keys());
    call<colour_ramp_build>(ctx, list);
    // Borrowed from the list, not owned by the instance, and 0 if the ramp could not be built.
    m.set_colour_table(list.table());
    if (const u32 source = d.anim_descriptor()) {
        const mesh_anim_descriptor a(ctx, source);
        const mesh_anim_block b(ctx, next);
        next += mesh_anim_block::record_size;
        m.set_anim_block(b.at);
        // The descriptor's own update wins; mesh_instance_animate is the fallback for animated
        // instances only. Without an animation block the update may stay 0, and the tick then
        // skips the call.
        m.set_update(d.update() != 0 ? d.update() : mesh_instance_animate::address);
        const u32 mode = a.flags();
        b.set_flags(mode);
        for (u32 i = 0; i < 3; ++i) b.set_spin_angle(i, 0);
        b.set_spin_xy(a.spin_xy());
        b.set_spin_speed(2, a.spin_z());
        b.set_frame_sequence(a.frame_sequence());
        // Negative colour values count back from the list's last frame.
        const s32 last = list.last_frame();
        b.set_colour_step(a.colour_step());
        // With a last frame of 30, -1 becomes 29 and -30 becomes 0; the last frame itself has to
        // be given as 30.
        b.set_colour_first((s16)(a.colour_first() < 0 ? a.colour_first() + last : a.colour_first()));
        b.set_colour_second((s16)(a.colour_second() < 0 ? a.colour_second() + last : a.colour_second()));
        b.set_fog_step(a.fog_step());
        b.set_fog_first(a.fog_first());
        b.set_fog_second(a.fog_second());
        b.set_scale_step(a.scale_step());
        b.set_scale_first(a.scale_first());
        b.set_scale_second(a.scale_second());
        // Counts the entries before the -1 marker: 4, 5, 6, -1 gives 3. Without a sequence the
        // length stays 0.
        s32 length = 0;
        if (const u32 sequence = a.frame_sequence()) {
            while ((s16)guest_read16(ctx, sequence + 2 * (u32)length) != -1) {
                if (++length >= (s32)list_entry_limit) {
                    log_printf("mesh instance: frame sequence %08x without its end\n", sequence);
                    break;
                }
            }
        }
        b.set_sequence_length((s16)length);
        // One before the first entry, so not usable as an index until it has been advanced.
        b.set_sequence_position(-1);
        // When both scale bits are set, the second scale is the starting one. 4096 is 1.0 in the
        // GTE's fixed-point format.
        const s16 scale = (mode & mesh_anim_bits::scale_second) ? a.scale_second()
                          : (mode & mesh_anim_bits::scale_first) ? a.scale_first()
                                                                 : (s16)4096;
        b.set_scale(scale);
        b.set_progress(0);
        if (mode & mesh_anim_bits::fog_channel) m.set_fade(a.fog_first());
        // Only the diagonal changes; the other terms keep the values from set_identity above.
        for (u32 i = 0; i < 3; ++i) own_matrix.set_rc(i, i, scale);
    } else {
        m.set_anim_block(0);
        m.set_update(d.update());
    }
    // The extra bytes come last, so next now points at them. Without any it would point just past
    // the block, hence the 0.
    m.set_extra_area(d.extra_bytes() != 0 ? next : 0);
    const s32 duration = d.duration();
    // A negative duration means no timed end: the tick lowers only positive countdowns and acts
    // only on 0. The stored -2 keeps this true when a start delay runs out and the duration is
    // copied into the countdown.
    if (duration < 0) {
        m.set_countdown(-1);
        m.set_duration(-2);
    } else {
        // The tick counts down before it updates, so a duration of 5 starts at 6 and gives 6
        // updates, the last one at 0. After a start delay the countdown is loaded with 5 and the
        // update follows in that same tick, which also makes 6.
        m.set_countdown(duration + 1);
        m.set_duration(duration);
    }
    return block;
}

// Advances one instance by a tick: countdown, start delay, update, then the end of its life. The
// end may release the instance and its whole chain, so a caller must not use m afterwards without
// knowing it was kept.
GUEST_FUNCTION(0x80086308, mesh_instance_tick, (mesh_instance m) -> void) {
    charge(ctx, 20);
    if (m.flags() & bits::hidden) return;
    // During a hold the countdown stands still too, so the instance resumes with its remaining
    // time intact.
    if (game_flow(ctx).world_mode() != 0 && !(m.flags() & bits::ticks_in_hold)) return;
    if (m.countdown() > 0) m.set_countdown(m.countdown() - 1);
    // While the delay runs, the countdown measures the delay instead of the life time. With a
    // delay of 3, two ticks return here and the third goes on to the first update.
    if (m.flags() & bits::start_delay) {
        if (m.countdown() != 0) return;
        m.set_flags(m.flags() & ~bits::start_delay);
        m.set_countdown(m.duration());
    }
    if (const u32 update = m.update()) call_address(ctx, update, m.at);
    // Read again after the update, so a countdown changed by the update decides whether the
    // instance ends.
    if (m.countdown() != 0) return;
    // A hidden instance stays allocated, and mesh_instance_poll can then report its end and
    // release it.
    if (m.flags() & bits::hide_at_end)
        m.set_flags(m.flags() | bits::hidden);
    else
        call<mesh_instance_release_chain>(ctx, m.at);
}

GUEST_FUNCTION(0x80086e48, mesh_view_item_create, (u32 instance, render_view view, u32 argument) -> u32) {
    charge(ctx, 10);
    (void)instance;  // neither is read: view_item_create fills the head
    (void)argument;
    const u32 item = call<heap_alloc>(ctx, mesh_view_item::record_size, mesh_view_item_heap_tag);
    if (item == 0) {
        log_printf("mesh view item: no room\n");
        return 0;
    }
    // mesh_instance_release_chain reads the view back from here to destroy the item.
    mesh_view_item(ctx, item).set_view(view.at);
    return item;
}

// Releases an instance and all those linked behind it through chain_next. Passing 0 does nothing.
GUEST_FUNCTION(0x80086e7c, mesh_instance_release_chain, (u32 first) -> void) {
    charge(ctx, 10);
    guest_frame_of<handle_slot_frame> frame(ctx);
    // The destroy and free calls take a slot that holds the target's address, not the address
    // itself. One slot in the guest frame is filled anew before each call.
    const handle_slot handle = frame->slot();
    for (u32 at = first; at != 0;) {
        charge(ctx, 16);
        const mesh_instance m(ctx, at);
        // The successor has to be read before the instance is freed, and before the link is
        // cleared on the next line.
        const u32 next = m.chain_next();
        m.set_chain_next(0);
        if (!(m.flags() & bits::attached)) {
            // Never attached: its node links are not links. Only the block goes.
            log_printf("mesh instance %08x released without being attached\n", at);
            call<heap_free>(ctx, at);
            at = next;
            continue;
        }
        // The view item goes before the node, while the instance that holds its address can still
        // be read. It is 0 when attaching got no item.
        if (const u32 item = m.view_item()) {
            handle.set_target(item);
            call<view_item_destroy>(ctx, handle, mesh_view_item(ctx, item).view());
            m.set_view_item(0);
        }
        handle.set_target(at);
        call<draw_node_free>(ctx, handle, 1u);
        at = next;
    }
}

// Returns 1 while the instance is not hidden, and 0 when there is none or it is hidden. A nonzero
// release also frees a hidden instance with its chain, so the caller must drop its pointer after a
// 0.
GUEST_FUNCTION(0x80084f18, mesh_instance_poll, (u32 instance, u32 release) -> u32) {
    charge(ctx, 8);
    if (instance == 0) return 0;
    if (!(mesh_instance(ctx, instance).flags() & bits::hidden)) return 1;
    if (release != 0) call<mesh_instance_release_chain>(ctx, instance);
    return 0;
}

// Releases the instances first and the colour ramps second, because instances hold addresses of
// the ramp tables.
GUEST_FUNCTION(0x80086284, mesh_instances_shutdown, () -> void) {
    charge(ctx, 10);
    const draw_list list = mesh_draw_list(ctx);
    // Starts again from the head each time, since one release can remove several nodes of the list
    // through the chain and a saved successor might be gone.
    for (u32 first = list.first_node(); first != list.node_sentinel(); first = list.first_node()) {
        call<mesh_instance_release_chain>(ctx, first);
        // If the head did not change, the loop would go round forever on the same node.
        if (list.first_node() == first) {
            log_printf("mesh shutdown: instance %08x stays in the list\n", first);
            break;
        }
    }
    while (const u32 head = colour_ramp_list(ctx)) {
        charge(ctx, 10);
        const colour_keys keys(ctx, head);
        // The head moves on before the table is freed, so the list does not lead to a freed table.
        colour_ramp_list.set(ctx, keys.next_built());
        call<heap_free>(ctx, keys.table());
        // Clearing the address marks the key list as unbuilt, so colour_ramp_build makes a new
        // table at the next use. The key list itself is not freed.
        keys.set_table(0);
    }
}

// Completes the primitives, then puts the instance on the mesh draw list and gives it a view item.
// The primitives must be filled in beforehand, as the completion goes by their types.
GUEST_FUNCTION(0x80086a3c, mesh_instance_attach, (mesh_instance m, render_view view, s32 delay) -> void) {
    charge(ctx, 30);
    if (m.at == 0) {
        // A create that found no room handed back 0.
        log_printf("mesh attach: no instance\n");
        return;
    }
    const u32 array = m.primitives();
    const s32 capacity = (s16)m.primitive_capacity();
    if (array == 0 || capacity <= 0) {
        // Nothing to complete, and no primitive 0 to mark.
        log_printf("mesh attach %08x: no primitives (array %08x, capacity %d)\n", m.at, array, capacity);
    } else {
        const mesh_primitive first(ctx, array);
        // The flag on primitive 0 stands for the whole array. Instances that share an array thus
        // complete it once, which matters because the frame mapping cannot be repeated.
        if (!(first.prim_flags() & mesh_primitive_flag::completed)) {
            first.set_prim_flags((u8)(first.prim_flags() | mesh_primitive_flag::completed));
            // Runs over the capacity, not the current count, so each slot's type is looked at,
            // including slots not counted as used.
            for (s32 i = 0; i < capacity; ++i) {
                charge(ctx, 16);
                complete_primitive(ctx, table_entry<mesh_primitive>(ctx, array, (u32)i));
            }
        }
    }
    call<draw_list_add>(ctx, mesh_list_id, m.at, m.instance_matrix(), m.flags());
    m.set_view_item(call<view_item_create>(ctx, m.at, view, 0u));
    // mesh_instance_release_chain relies on this bit to tell whether the node links are real. It
    // is set after draw_list_add, which receives the flags without it.
    m.set_flags(m.flags() | bits::attached);
    // The delay replaces the countdown set at creation; the tick reloads it from the duration when
    // the delay ends. With 0 or less the life time starts at once.
    if (delay > 0) {
        m.set_flags(m.flags() | bits::start_delay);
        m.set_countdown(delay);
    }
}
