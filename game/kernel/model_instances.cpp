/*
 * Builds drawable model instances and prepares loaded model, skeleton and resource-table files for
 * use. An instance is one heap block holding the skeleton record, its part states, its bones and
 * the part buffers, with the record entered on the model draw list. Each fix-up checks the whole
 * file while its links are still offsets, then turns them into addresses in place, parents before
 * children, and sets a flag last. Instance creation follows those links as addresses, so a file
 * has to be fixed up before an instance is made from it.
 */
#include "game/kernel/model_instances.h"

#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/loaded_file.h"
#include "game/kernel/render_views.h"
#include "game/library/clib.h"
#include "game/library/gpu_lib.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {
// Bits of the model header that become bits of the skeleton's node flags.
struct header_flag_carry {
    u16 header;
    u32 node;
};
// Header bit 0x10 keeps its place while 0x08 and 0x20 move down, so header flags 0x28 add 0x0c to
// the node.
constexpr header_flag_carry header_flags_carried[] = {{0x08, 0x04}, {0x10, 0x10}, {0x20, 0x08}};

// Entries of a part's work buffer: the largest mesh entry count plus the part's two counts.
u32 part_buffer_entries(guest_context& ctx, const model_part& part) {
    // Only the largest mesh counts, not the sum. Meshes of 40, 70 and 25 entries with part counts
    // 10 and 6 give 70 + 10 + 6 = 86 entries, or 688 bytes at the 8 bytes per entry that
    // model_instance_create reserves.
    u32 largest = 0;
    for (u32 m = 0; m < part.mesh_count(); ++m) {
        u32 n = model_mesh(ctx, part.meshes() + model_mesh::record_size * m).entry_count();
        if (n > largest) largest = n;
    }
    return largest + part.entries_a() + part.entries_b();
}

// Takes parts() as an address, so it works only once model_file_fixup has relocated that field.
// The index is not compared with part_count; callers keep it below.
model_part part_of(guest_context& ctx, const model_header& h, u32 i) {
    return model_part(ctx, h.parts() + model_part::record_size * i);
}


// ---- load-time fix-up ----
//
// A loaded file is outside input: before a fix-up writes anything, every
// offset and count it will follow is checked against the heap block the file
// was loaded into. A file that does not fit is logged and left as loaded.

u32 relocated(const file_span& span, u32 word) { return word == 0 ? 0 : span.base + word; }

// Runs on the untouched file, so each link is still an offset and goes through f.at. An array is
// proved to lie inside the span before its records are read, which is why the checks go strictly
// from parent to child.
bool model_file_fits(guest_context& ctx, const file_span& f) {
    model_header h(ctx, f.base);
    if (!f.holds(h.at, model_header::record_size)) return false;
    if (!f.array_ok(h.parts(), h.part_count(), model_part::record_size)) return false;
    // The bound is optional. array_ok refuses offset 0 when the count is not 0, so a model without
    // a bound has to be let through first.
    if (h.bound() != 0 && !f.array_ok(h.bound(), 1, model_bound::record_size)) return false;
    for (u32 p = 0; p < h.part_count(); ++p) {
        model_part part(ctx, f.at(h.parts()) + model_part::record_size * p);
        if (!f.array_ok(part.meshes(), part.mesh_count(), model_mesh::record_size)) return false;
        for (u32 m = 0; m < part.mesh_count(); ++m) {
            model_mesh mesh(ctx, f.at(part.meshes()) + model_mesh::record_size * m);
            if (!f.offset_ok(mesh.vertices()) || !f.offset_ok(mesh.normals())) return false;
            if (!f.array_ok(mesh.bounds(), mesh.bounds_count(), model_submesh::record_size)) return false;
            for (u32 s = 0; s < mesh.bounds_count(); ++s) {
                model_submesh sub(ctx, f.at(mesh.bounds()) + model_submesh::record_size * s);
                if (!f.offset_ok(sub.data())) return false;
            }
            // Primitive blocks vary in length, so this is only a lower limit: room for the headers
            // alone. The walk below checks each block at its real place.
            if (!f.array_ok(mesh.prim_blocks(), mesh.prim_block_count(), prim_block::record_size)) return false;
            u32 at = f.at(mesh.prim_blocks());
            for (u32 k = 0; k < mesh.prim_block_count(); ++k) {
                prim_block block(ctx, at);
                // The header must lie inside the file before its length and type can be read,
                // because the previous block's length decided where this one starts.
                if (!f.holds(at, prim_block::record_size)) return false;
                // A length shorter than the header would place the next block inside this one, and
                // a length of 0 would visit the same block again.
                if (block.length() < prim_block::record_size || !f.holds(at, block.length())) return false;
                // The type later indexes prim_renderer_table in model_file_fixup, which does not
                // test it again.
                if (block.type() >= prim_renderer_table.count) return false;
                at += block.length();
            }
        }
    }
    return true;
}

bool skeleton_file_fits(guest_context& ctx, const file_span& f) {
    skeleton_file s(ctx, f.base);
    return f.holds(s.at, skeleton_file::record_size) &&
           f.array_ok(s.bones(), s.bone_count(), bone_offset_entry::record_size);
}

// Checks two levels, the records and then the sub-records of each. The data offsets may be 0 for
// none or point at the very end of the file.
bool resource_table_fits(guest_context& ctx, const file_span& f) {
    resource_table t(ctx, f.base);
    if (!f.holds(t.at, resource_table::record_size)) return false;
    if (!f.array_ok(t.records(), t.record_count(), resource_record::record_size)) return false;
    for (u32 i = 0; i < t.record_count(); ++i) {
        resource_record r(ctx, f.at(t.records()) + resource_record::record_size * i);
        if (!f.offset_ok(r.data_a()) || !f.offset_ok(r.data_b())) return false;
        if (!f.array_ok(r.subs(), r.sub_count(), resource_sub::record_size)) return false;
        for (u32 s = 0; s < r.sub_count(); ++s) {
            resource_sub sub(ctx, f.at(r.subs()) + resource_sub::record_size * s);
            if (!f.offset_ok(sub.data_a()) || !f.offset_ok(sub.data_b())) return false;
        }
    }
    return true;
}

// The span of the file at `data` when it passes `fits`; logs and answers false otherwise.
template <class Fits>
bool checked_file(guest_context& ctx, const char* kind, u32 data, Fits fits, file_span& span) {
    // The span is filled in first and the check runs only when a block was found, so `fits` can
    // rely on base and end. On success the caller goes on with the same span.
    if (loaded_span(ctx, data, span) && fits(ctx, span)) return true;
    log_printf("%s: file at %08x does not fit its loaded block; left as loaded\n", kind, data);
    return false;
}

// Highest of bits 15 to 1 of a sub-record's size bits, less 6, at least 0.
u16 size_level(u32 bits) {
    // The search runs downwards, so the first set bit found is the highest. 0x0100 has bit 8 on
    // top and gives 2, 0x8000 gives 9, and bits 6 and below give 0. Bits above 15 are ignored.
    for (u32 b = 15; b >= 1; --b)
        if (bits >> b & 1) return (u16)(b > 6 ? b - 6 : 0);
    return 0;
}
}  // namespace

// Returns the address of the new skeleton record, or 0 when the heap has no room. The skeleton
// file is read only when the header has flag_own_skeleton; without it there is one bone per part
// and `file` is not used.
GUEST_FUNCTION(0x800a4a14, model_instance_create, (model_header h, skeleton_file file, u32 user) -> u32) {
    charge(ctx, 40);
    bool own = (h.flags() & model_header::flag_own_skeleton) != 0;
    u32 parts = h.part_count();
    u32 bones = own ? file.bone_count() : parts;
    // The block is laid out as record, part states, bones, then the part buffers. The pointers set
    // further down follow the same order and the same sizes, so a change here has to be made there
    // too.
    u32 size = skeleton_record::record_size + model_part_state::record_size * parts + bone_record::record_size * bones;
    for (u32 p = 0; p < parts; ++p) {
        charge(ctx, 12);
        size += 8 * part_buffer_entries(ctx, part_of(ctx, h, p));
    }
    u32 address = call<heap_alloc>(ctx, size, untagged_heap_block);
    // Nothing has been linked or changed yet, so giving up here needs no undoing.
    if (address == 0) return 0;
    skeleton_record s(ctx, address);
    call<draw_list_add>(ctx, model_list_id, s.at, user, 0);
    s.set_model_header(h.at);
    s.set_part_count((u16)parts);
    s.set_bound(h.bound());
    draw_node node = s.node();
    if (own) {
        s.set_source(file.at);
        node.set_flags(node.flags() | skeleton_record::has_offset_table);
    } else {
        s.set_source(0);
    }
    s.set_bone_count((u16)bones);
    s.set_parts(s.at + skeleton_record::record_size);
    s.set_bones(s.parts() + model_part_state::record_size * parts);
    // The carried bits are added to the flags the node already has, including has_offset_table set
    // just above; assigning them instead would lose those.
    u32 flags = node.flags();
    for (const header_flag_carry& c : header_flags_carried)
        if (h.flags() & c.header) flags |= c.node;
    node.set_flags(flags);

    // The part buffers start right behind the last bone.
    u32 buffer = s.bones() + bone_record::record_size * bones;
    for (u32 p = 0; p < parts; ++p) {
        charge(ctx, 14);
        model_part_state state = s.part(p);
        // This must be the same count that the size loop added up, or the last buffers would run
        // past the end of the block.
        u32 entries = part_buffer_entries(ctx, part_of(ctx, h, p));
        for (u32 i = 0; i < model_part_state::words_count; ++i) state.set_words(i, 0);
        state.set_current(0xffff);
        state.set_buffer_entries((u16)entries);
        state.set_buffer(buffer);
        buffer += 8 * entries;
    }
    for (u32 b = 0; b < bones; ++b) {
        charge(ctx, 30);
        bone_record bone = table_entry<bone_record>(ctx, s.bones(), b);
        // With a skeleton file each bone takes its own flags from the entry of the same index;
        // otherwise all of them get the default.
        bone.set_flags(own ? table_entry<bone_offset_entry>(ctx, file.bones(), b).bone_flags() : bone_default_flags);
        bone.set_binding(0);
        bone.set_group(0);
        bone.set_reserved(0);
        bone.local().set_identity();
        bone.world().set_identity();
        for (u32 i = 0; i < bone_record::rotation_a_count; ++i) {
            // 4096 is 1.0 in the fixed-point format of the matrices, so both rotations start with
            // a first component of one and the others zero.
            bone.set_rotation_a(i, i == 0 ? 4096 : 0);
            bone.set_rotation_b(i, i == 0 ? 4096 : 0);
        }
    }
    return s.at;
}

// Takes the arguments view_item_create passes to an item constructor. The owner, the flags and the
// list links are left to that caller, and a result of 0 makes it stop before it links or counts
// anything.
GUEST_FUNCTION(0x800a4de0, model_item_create, (u32, u32, u32) -> u32) {
    charge(ctx, 14);
    u32 address = call<heap_alloc>(ctx, model_item::record_size, model_item_heap_tag);
    if (address == 0) return 0;
    model_item item(ctx, address);
    call<mem_fill>(ctx, item.at + model_item::lighting_offset, 0, model_item::lighting_bytes);
    // New items start with the shared renderer table, held by address, so later changes to its
    // entries reach them too.
    item.set_renderers(prim_renderer_table.address);
    item.set_sub_table_order(0);
    item.set_sub_table_shift(0);
    return item.at;
}

// Calls the draw routine stored in each item rather than the node's handler. view_item_create sets
// that routine to 0, so an item is passed over here until one has been stored. The next link is
// read after the call, so a routine must not free its own item.
GUEST_FUNCTION(0x800a4e3c, model_layer_draw, (view_layer layer, u32 view) -> void) {
    charge(ctx, 8);
    for (u32 it = layer.first_item(); it != layer.item_sentinel(); it = view_item(ctx, it).next()) {
        view_item item(ctx, it);
        charge(ctx, 8);
        // Cleared before the call, and also for items without a routine, so no mark from an
        // earlier pass survives.
        item.set_flags(item.flags() & ~view_item_drawn);
        if (u32 draw = item.draw_routine()) call_address(ctx, draw, item.at, view);
    }
}

// Accepts 0 because a model without a bound keeps 0 through relocation. Kinds other than 1 and 2
// are left as they are.
GUEST_FUNCTION(0x800a4eb8, model_bound_fixup, (model_bound bound) -> void) {
    charge(ctx, 8);
    if (bound.at == 0 || (bound.kind() != 1 && bound.kind() != 2)) return;
    bound.set_radius((u16)call<fixed_sqrt>(ctx, bound.radius_squared()));
}

// Returns 0 whether the file was accepted or refused, so the result does not tell them apart;
// flag_fixed_up is set only at the end of a completed fix-up.
GUEST_FUNCTION(0x800a4f04, model_file_fixup, (u32, u32 file, u32) -> u32) {
    charge(ctx, 20);
    file_span f;
    if (!checked_file(ctx, "model", file, model_file_fits, f)) return 0;
    model_header h(ctx, f.base);
    // part_of below needs the address, so this comes before the loop. With the file at 0x80120000,
    // offset 0x40 becomes 0x80120040, while 0 stays 0 and still means none.
    h.set_parts(relocated(f, h.parts()));
    h.set_bound(relocated(f, h.bound()));
    call<model_bound_fixup>(ctx, h.bound());
    for (u32 p = 0; p < h.part_count(); ++p) {
        charge(ctx, 10);
        model_part part = part_of(ctx, h, p);
        part.set_meshes(relocated(f, part.meshes()));
        for (u32 m = 0; m < part.mesh_count(); ++m) {
            charge(ctx, 20);
            model_mesh mesh(ctx, part.meshes() + model_mesh::record_size * m);
            mesh.set_vertices(relocated(f, mesh.vertices()));
            mesh.set_normals(relocated(f, mesh.normals()));
            mesh.set_prim_blocks(relocated(f, mesh.prim_blocks()));
            mesh.set_bounds(relocated(f, mesh.bounds()));
            for (u32 s = 0; s < mesh.bounds_count(); ++s) {
                charge(ctx, 10);
                model_submesh sub(ctx, mesh.bounds() + model_submesh::record_size * s);
                call<model_bound_fixup>(ctx, sub.at);  // a sub-mesh starts with its bound
                sub.set_data(relocated(f, sub.data()));
            }
            u32 at = mesh.prim_blocks();
            for (u32 k = 0; k < mesh.prim_block_count(); ++k) {
                charge(ctx, 12);
                prim_block block(ctx, at);
                u32 type = block.type();
                // The table has to be filled before a model is loaded, since load_fixup is read
                // through its entry.
                prim_renderer_record renderer(ctx, prim_renderer_table(ctx, type));
                // The type's own fix-up completes its records (texture words and the like).
                if (u32 fixup = renderer.load_fixup()) call_address(ctx, fixup, block.count(), block.data(), type);
                // The length is read after the type's fix-up has run, so that routine must leave
                // it unchanged.
                at += block.length();
            }
        }
    }
    h.set_flags(h.flags() | model_header::flag_fixed_up);
    return 0;
}

// Only the bone table link needs relocating; model_instance_create then reads the bone flags
// through it.
GUEST_FUNCTION(0x800a511c, skeleton_file_fixup, (u32, u32 file, u32) -> u32) {
    charge(ctx, 8);
    file_span f;
    if (!checked_file(ctx, "skeleton", file, skeleton_file_fits, f)) return 0;
    skeleton_file s(ctx, f.base);
    s.set_bones(relocated(f, s.bones()));
    s.set_flags(s.flags() | 1);
    return 0;
}

GUEST_FUNCTION(0x800a514c, resource_table_fixup, (u32, u32 file, u32) -> u32) {
    charge(ctx, 10);
    file_span f;
    if (!checked_file(ctx, "resource table", file, resource_table_fits, f)) return 0;
    resource_table t(ctx, f.base);
    t.set_records(relocated(f, t.records()));
    for (u32 i = 0; i < t.record_count(); ++i) {
        charge(ctx, 16);
        resource_record r(ctx, t.records() + resource_record::record_size * i);
        r.set_data_a(relocated(f, r.data_a()));
        r.set_data_b(relocated(f, r.data_b()));
        r.set_subs(relocated(f, r.subs()));
        r.set_cleared(0);
        for (u32 s = 0; s < r.sub_count(); ++s) {
            charge(ctx, 14);
            resource_sub sub(ctx, r.subs() + resource_sub::record_size * s);
            // The owner is the absolute address of the record, so the table cannot be moved in
            // memory after this.
            sub.set_owner(r.at);
            sub.set_data_a(relocated(f, sub.data_a()));
            sub.set_data_b(relocated(f, sub.data_b()));
            // The level is cleared before size_bits is read, and that order should stay. A highest
            // size bit of 9, as in 0x0200, gives level 3.
            sub.set_level(0);
            sub.set_level(size_level(sub.size_bits()));
        }
    }
    t.set_flags(t.flags() | 1);
    return 0;
}
