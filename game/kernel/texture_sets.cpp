/*
 * Uploads the images and blocks of a texture set file to VRAM and publishes image records through
 * the slot table, whose cells hold record addresses. A listed set is one heap block holding a
 * node, its zero-terminated cell list and its records, and is found by key in a list whose head
 * doubles as the end marker. A later set may take over a slot, so trimming and releasing a set
 * change only the cells that still point into it.
 */
#include "game/kernel/texture_sets.h"

#include "game/kernel/archive.h"
#include "game/kernel/heap.h"
#include "game/library/clib.h"
#include "game/library/gpu_lib.h"
#include "runtime/core/events.h"

namespace {
texture_image_entry image(guest_context& ctx, const texture_set_file& f, u32 i) {
    return table_entry<texture_image_entry>(ctx, f.at + f.image_table(), i);
}

// The cell of a slot, or 0 for a slot beyond the table (data from the disc
// is not trusted to stay inside it).
u32 slot_cell(guest_context& ctx, u32 slot) {
    if (slot >= texture_slot_count(ctx)) return 0;
    return texture_slot_table(ctx) + 4 * slot;
}

bool has_own_record(const texture_image_entry& e) { return !(e.flags() & texture_image_entry::no_own_record); }

// A stored size of 0 means 256. With u 16, width 64 and right_inclusive set, the record gets width
// 63 and right edge 79; without the flag it gets 64 and 80. Sums keep only their low 8 bits. The
// corners run top left, top right, bottom left, bottom right.
void write_slot_record(const texture_slot_record& r, const texture_image_entry& e) {
    const u16 flags = e.flags();
    const u32 w = e.width() == 0 ? 256 : e.width(), h = e.height() == 0 ? 256 : e.height();
    const u8 wr = (u8)((flags & texture_image_entry::right_inclusive) ? w - 1 : w);
    const u8 hr = (u8)((flags & texture_image_entry::bottom_inclusive) ? h - 1 : h);
    const u8 u = e.u(), v = e.v();
    r.set_flags(flags);
    r.set_width(wr);
    r.set_height(hr);
    r.set_u0(u);
    r.set_v0(v);
    r.set_palette(e.palette());
    r.set_u1((u8)(u + wr));
    r.set_v1(v);
    r.set_texture_page(e.texture_page());
    r.set_u2(u);
    r.set_v2((u8)(v + hr));
    r.set_u3((u8)(u + wr));
    r.set_v3((u8)(v + hr));
}

// The listed node of a key, or 0.
u32 find(guest_context& ctx, u32 key) {
    // The walk stops only on coming back to the head, so the head's links must be set up first;
    // callers check or set texture_set_list_ready before calling.
    const texture_set_list_head head = texture_set_list(ctx);
    for (u32 at = head.next(); at != head.at; at = texture_set_node(ctx, at).next()) {
        charge(ctx, 6);
        if (texture_set_node(ctx, at).key() == key) return at;
    }
    return 0;
}

// The head is not a node, so a neighbour equal to head.at is updated through the head's own
// fields.
void unlink(guest_context& ctx, const texture_set_node& n) {
    const texture_set_list_head head = texture_set_list(ctx);
    if (n.prev() == head.at)
        head.set_next(n.next());
    else
        texture_set_node(ctx, n.prev()).set_next(n.next());
    if (n.next() == head.at)
        head.set_prev(n.prev());
    else
        texture_set_node(ctx, n.next()).set_prev(n.prev());
}

void append(guest_context& ctx, const texture_set_node& n) {
    const texture_set_list_head head = texture_set_list(ctx);
    const u32 last = head.prev();
    n.set_next(head.at);
    n.set_prev(last);
    if (last == head.at)
        head.set_next(n.at);
    else
        texture_set_node(ctx, last).set_next(n.at);
    head.set_prev(n.at);
}

u32 cell_count(const texture_set_node& n) {
    u32 count = 0;
    while (n.cell(count) != 0) ++count;
    return count;
}

// True when a cell still points at one of the node's n records; a later set
// with the same slot numbers may have taken it over.
bool points_into(guest_context& ctx, u32 cell, const texture_set_node& n, u32 count) {
    const u32 record = guest_read32(ctx, cell);  // a cell of the slot table: a plain word
    return record >= n.records() && record < n.records() + texture_slot_record::record_size * count;
}

void upload(guest_context& ctx, u32 rect, u32 pixels) {
    call<gpu_sync>(ctx, 0);
    call<vram_upload>(ctx, rect, pixels);
}
}  // namespace

// While the count is 0, slot_cell returns 0 for every slot, and texture_set_load then uploads
// images without listing a set.
GUEST_FUNCTION(0x800a3f08, texture_slot_table_set, (u32 table, u32 cell_count) -> void) {
    charge(ctx, 4);
    texture_slot_table.set(ctx, table);
    texture_slot_count.set(ctx, cell_count);
}

GUEST_FUNCTION(0x800a3f18, texture_set_load, (u32 key, texture_set_file file, u32) -> u32) {
    charge(ctx, 30);
    if (file.magic() != texture_set_file::magic_value) return texture_set_not_a_set;
    const u32 images = file.image_count();
    u32 n = 0;
    for (u32 i = 0; i < images; ++i) {
        const texture_image_entry e = image(ctx, file, i);
        // This must be the same test as in the filling loop below, because the block is sized for
        // n records.
        if (has_own_record(e) && slot_cell(ctx, e.slot()) != 0) ++n;
        charge(ctx, 6);
    }
    if (n > 0) {
        const texture_set_list_head head = texture_set_list(ctx);
        if (texture_set_list_ready(ctx) == 0) {
            head.set_next(head.at);
            head.set_prev(head.at);
            texture_set_list_ready.set(ctx, 1);
        }
        // This return and the one for a failed allocation come before any upload or slot change,
        // so the table and VRAM stay as they were.
        if (find(ctx, key) != 0) return texture_set_already_listed;
        const u32 at = call<heap_alloc>(ctx, texture_set_node::size_for(n), texture_set_heap_tag);
        if (at == 0) return texture_set_no_memory;
        const texture_set_node node(ctx, at);
        append(ctx, node);
        node.set_key(key);
        node.set_cells(node.own_cells());
        node.set_records(node.own_records(n));
        u32 k = 0;
        for (u32 i = 0; i < images; ++i) {
            const texture_image_entry e = image(ctx, file, i);
            const u32 cell = slot_cell(ctx, e.slot());
            if (!has_own_record(e) || cell == 0) continue;
            node.set_cell(k, cell);
            // Replaces whatever record the slot had, even another set's. Releasing this set later
            // writes 0 here and does not bring the earlier record back.
            guest_write32(ctx, cell, node.records() + texture_slot_record::record_size * k);  // the slot table's cell
            ++k;
            charge(ctx, 10);
        }
        node.set_cell(k, 0);
    }
    // Runs after the cells are published, since each record is found through its slot's cell. The
    // uploads happen even when n is 0 and no node was made.
    for (u32 i = 0; i < images; ++i) {
        const texture_image_entry e = image(ctx, file, i);
        upload(ctx, e.rect().at, file.at + e.data());
        // An entry without a record of its own fills the one its slot points at, if any.
        const u32 cell = slot_cell(ctx, e.slot());
        const u32 record = cell != 0 ? guest_read32(ctx, cell) : 0;  // the slot table's cell
        if (record != 0) write_slot_record(texture_slot_record(ctx, record), e);
        call<gpu_sync>(ctx, 0);
        charge(ctx, 30);
    }
    for (u32 i = 0; i < file.block_count(); ++i) {
        const texture_block_entry b = table_entry<texture_block_entry>(ctx, file.at + file.block_table(), i);
        upload(ctx, b.rect().at, file.at + b.data());
        call<gpu_sync>(ctx, 0);
    }
    return texture_set_loaded;
}

GUEST_FUNCTION(0x800a4270, texture_set_release, (u32 key) -> u32) {
    charge(ctx, 12);
    const u32 at = texture_set_list_ready(ctx) != 0 ? find(ctx, key) : 0;
    if (at == 0) return 1;
    const texture_set_node node(ctx, at);
    unlink(ctx, node);
    const u32 count = cell_count(node);
    for (u32 i = 0; i < count; ++i) {
        const u32 cell = node.cell(i);
        if (points_into(ctx, cell, node, count)) guest_write32(ctx, cell, 0);  // the slot table's cell
        charge(ctx, 5);
    }
    call<heap_free>(ctx, at);
    return 0;
}

GUEST_FUNCTION(0x800a4328, texture_set_trim, (u32 key) -> u32) {
    charge(ctx, 20);
    const u32 at = texture_set_list_ready(ctx) != 0 ? find(ctx, key) : 0;
    if (at == 0) return 1;
    const texture_set_node old(ctx, at);
    const u32 n = cell_count(old);
    const u32 size = call<archive_entry_size>(ctx, key);
    // Rounds the entry's size up to a multiple of 2048, so 5000 becomes 6144; the block is then
    // cut down to what n records need.
    const u32 block = call<heap_alloc>(ctx, (size + 2047) & ~2047u, texture_set_heap_tag);
    // Without a new block the set stays where it is, every slot still valid.
    if (block == 0) return 0;
    call<heap_shrink>(ctx, block, texture_set_node::size_for(n));
    unlink(ctx, old);
    const texture_set_node node(ctx, block);
    append(ctx, node);
    node.set_key(key);
    node.set_cells(node.own_cells());
    node.set_records(node.own_records(n));
    // Each cell and the terminator take 4 bytes and each record 16, so 3 records copy 64 bytes.
    // The node's own pointers are set above rather than copied, as they must address the new
    // block.
    call<mem_copy>(ctx, node.own_cells(), old.own_cells(), 20 * n + 4);  // the cell list and the records
    for (u32 i = 0; i < n; ++i) {
        const u32 cell = node.cell(i);
        // The old block must stay allocated until this loop ends, because points_into reads its
        // records pointer to tell which cells still belong to the set.
        if (points_into(ctx, cell, old, n))
            guest_write32(ctx, cell, node.records() + texture_slot_record::record_size * i);  // the slot table's cell
        charge(ctx, 6);
    }
    call<heap_free>(ctx, at);
    return 0;
}
