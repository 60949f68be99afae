// Model drawing: the part walk (part-to-view and local light matrices, mesh
// screen tests, block dispatch through the renderer table), the vertex stage
// of block type 0, and the screen tests of the box and sphere bounds.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/main/models/model_draw_shared.h"
#include "game/declarations/main/models/models.h"
#include "game/records/model_file.h"
#include "game/records/prim_record.h"
#include "game/records/model_header.h"
#include "game/records/model_mesh.h"
#include "game/records/model_part.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/memory.h"


// Draws a model part by part through the geometry coprocessor. For each valid part model_draw
// loads a part-to-view matrix, may ask bounds_screen_test about the mesh, publishes the vertex
// arrays and hands the mesh's blocks to routines from the item's table. model_vertex_stage reads
// those arrays and fills the table of projected vertices. Data passes between them through the
// render context, the vertex source record and the coprocessor registers, so the matrix has to be
// loaded before anything projects, the box and sphere tests included.
u32 bounds_screen_test(guest_context& ctx, u32 bounds, bool with_second_argument) {
    const u32 id = guest_read32(ctx, bounds);
    // The game indexes its three classes without a check; an id past them or an
    // empty slot has no test, and the model or part is drawn.
    if (id >= draw_class_table.count) return 1;
    const u32 cls = draw_class_table(ctx, id);
    if (cls == 0) return 1;
    const u32 test = draw_class(ctx, cls).function();
    if (test == 0) return 1;
    return with_second_argument ? call_address(ctx, test, bounds, bounds) : call_address(ctx, test, bounds);
}

namespace {

// out = (loaded rotation x column j of `m`) for every column, row by row.
void rotate_columns(guest_context& ctx, const gte_matrix& m, u32 out) {
    // The caller loads the rotation first. Entry (r, j) goes to byte 2 * (j + 3 * r), so row 2 of
    // column 1 lands at byte 14. The results come from the IR registers, which saturate to 16
    // bits.
    for (u32 j = 0; j < 3; ++j) {
        for (u32 r = 0; r < 3; ++r) gte_write_data(ctx, gte_ir1 + (int)r, (u32)(s32)m.at_rc(r, j));
        gte_command(ctx, gte_mvmva_rt_ir);
        for (u32 r = 0; r < 3; ++r) guest_write16(ctx, out + 2 * (j + 3 * r), (u16)gte_read_data(ctx, gte_ir1 + (int)r));
    }
}

// The far edges are exclusive: with w = 320, x = 319 is inside and x = 320 is not.
bool on_screen(s32 x, s32 y, s32 w, s32 h) { return x >= 0 && x < w && y >= 0 && y < h; }

// Both halves are cut to 16 bits so that a negative x cannot spill into y: (-1, 2) packs to
// 0x0002ffff.
u32 pack(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

}  // namespace

// Expects the view's rotation, the light matrix and the packet cursor to be set up already. It
// changes the coprocessor matrices and moves the shared cursor on, so the blocks of later parts
// continue where earlier ones stopped.
GUEST_FUNCTION(0x800b9468, model_draw, (skeleton_record node, model_item item, render_view view, u32 visibility) -> void) {
    charge(ctx, 16);
    const u32 parts = node.part_count();
    if (parts == 0) return;
    const model_header header(ctx, node.model_header());
    const prim_render_context p = render_context(ctx);
    for (u32 i = 0; i < parts; ++i) {
        charge(ctx, 70);
        const model_part_state state = node.part(i);
        const model_part part = table_entry<model_part>(ctx, header.parts(), i);
        // Bone and mesh indices past their arrays are not valid data: the part is skipped.
        if (part.bone() >= node.bone_count() || state.frame() >= part.mesh_count()) continue;
        const gte_matrix bone = table_entry<bone_record>(ctx, node.bones(), part.bone()).world();
        p.set_bone_matrix(bone.at);
        const model_mesh mesh = table_entry<model_mesh>(ctx, part.meshes(), state.frame());

        // Part to view: Rview x Rpart, Rview x (Tpart - Tview) with the differences
        // taken to 16 bits (a part beyond 32767 units wraps).
        const gte_matrix to_view = p.to_view();
        gte_set_rotation(ctx, view.rotation());
        rotate_columns(ctx, bone, to_view.at);
        for (u32 k = 0; k < 3; ++k)
            gte_write_data(ctx, gte_ir1 + (int)k, (u32)(s32)(s16)(bone.t(k) - view.rotation().t(k)));
        gte_command(ctx, gte_mvmva_rt_ir);
        // Translation is read from MAC, not IR, because IR would saturate a rotated distance to 16
        // bits.
        for (u32 k = 0; k < 3; ++k) to_view.set_t(k, (s32)gte_read_data(ctx, gte_mac1 + (int)k));
        // Both the mesh screen test and the block renderers project with this matrix, so it stays
        // loaded for the rest of the part.
        gte_set_rotation(ctx, to_view);
        gte_set_translation(ctx, to_view);

        // v is 0 for a hidden part. The mesh's own bounds are tested only when the whole model was
        // partly on screen (visibility 1); any other visibility leaves v at 1.
        u32 v = (state.draw_flags() & model_part_draw_bits::hidden) ? 0 : 1;
        if (mesh.bounds() != 0 && visibility == 1 && v == 1 &&
            (model_face(ctx, mesh.bounds()).flags() & model_face::flag_screen_test))
            v = bounds_screen_test(ctx, mesh.bounds(), false);
        // A part with v = 0 still goes on if its mesh has blocks meant for the hidden state; the
        // block loop then runs just those.
        if (v == 0 && !(mesh.mesh_flags() & model_mesh::flag_hidden_blocks)) continue;
        u32 f = item.head().flags() | state.draw_flags();

        if (v != 0 && !(f & block_flags::unlit) && !(header.flags() & model_header::flag_unlit) &&
            (mesh.mesh_flags() & model_mesh::flag_lit)) {
            // The rotation registers are borrowed to multiply the light matrix by the bone's
            // rotation, which gives light directions in part space. The to_view rotation has to be
            // put back afterwards, or the vertices would be turned by the light matrix.
            for (u32 w = 0; w < 5; ++w) gte_write_control(ctx, gte_r11r12 + (int)w, p.light_matrix_words(w));
            rotate_columns(ctx, bone, p.local_light_address());
            for (u32 w = 0; w < 5; ++w) gte_write_control(ctx, gte_l11l12 + (int)w, p.local_light_words(w));
            gte_set_rotation(ctx, to_view);
        }

        const vertex_source_state sources = vertex_sources(ctx);
        sources.set_work(state.buffer());
        sources.set_second(mesh.normals());
        sources.set_first(mesh.vertices());
        sources.set_work_offset((u16)(part.entries_a() + part.entries_b()));
        sources.set_morph_factor(state.morph_factor());
        // Nodes with this flag are passed over by morph_part in the deform pass, so the blend is
        // left to the vertex stage. Without the flag the morph bit is not added here and the
        // target is not set.
        if ((node.flags() & skeleton_record::morph_at_draw) && (part.flags() & model_part::part_can_morph) &&
            state.morph_factor() != 0) {
            sources.set_morph_target(table_entry<model_mesh>(ctx, part.meshes(), state.morph_target()).vertices());
            f |= block_flags::morph;
        }

        u32 at = mesh.prim_blocks();
        for (u32 b = 0; b < mesh.prim_block_count(); ++b) {
            charge(ctx, 24);
            const prim_block block(ctx, at);
            // Stepping on before the checks lets every skipped block still lead to the next one.
            at += block.length();
            const u32 type = block.type(), count = block.count();
            // Types past the table and empty blocks (whose renderer would loop 2^32
            // times) are not valid data: skipped.
            if (type >= prim_type_count || count == 0) continue;
            const u32 slot = guest_read32(ctx, item.renderers() + 4 * type);
            if (slot == 0) continue;  // an empty table slot names no routine
            if (v == 0 && !(block.flags() & block_flags::when_hidden)) continue;
            const prim_renderer_record renderer(ctx, slot);
            const s32 size = renderer.packet_bytes();
            const u32 need = (u32)((s32)count * size);
            const u32 cursor = p.packet_cursor();
            // The comparison is strict: a block that would end exactly at packet_end does not fit.
            // For example, three 32-byte packets are refused when 96 bytes remain. Blocks without
            // room are skipped, but a renderer with packet size 0 is called regardless.
            const u32 packets = cursor + need < p.packet_end() ? cursor : 0;
            if (size != 0 && packets == 0) continue;
            // The renderer returns the next free packet address, which becomes the new cursor. A
            // renderer that writes no packets has to return the address it was given, as
            // model_vertex_stage does.
            p.set_packet_cursor(call_address(ctx, renderer.renderer(), count, block.data(), packets, block.flags() | f));
        }
        // Set for each part that gets this far, even if all its blocks were skipped. The item's
        // flags are read again for every part, so later parts pass this bit on to their renderers.
        item.head().set_flags(item.head().flags() | view_item_drawn);
    }
}

// Works through a list of vertex groups, each either projecting a run of vertices into the screen
// table, choosing the table of normals, or both.
GUEST_FUNCTION(0x800b9ad4, model_vertex_stage, (u32 count, u32 records, u32 packets, u32 flags) -> u32) {
    charge(ctx, 20);
    const vertex_source_state sources = vertex_sources(ctx);
    const u32 work = sources.work(), second = sources.second(), first = sources.first();
    const u32 offset = 8u * sources.work_offset();
    const s16 factor = (s16)sources.morph_factor();
    const bool morphing = factor != 0 && (flags & block_flags::morph);
    // The triple projection leaves a depth cue for its last vertex only, so three at a time is
    // possible only when no cue is wanted.
    const bool threes = (flags & block_flags::no_depth_cue) != 0;
    const prim_render_context p = render_context(ctx);
    u32 source = 0, target = 0;
    bool projected = false;  // a projecting record of this call has set `source`
    for (u32 n = 0; n < count; ++n) {
        charge(ctx, 16);
        const vertex_group g(ctx, records + vertex_group::record_size * n);
        const u32 index = 8u * g.first();
        bool blend = false;
        switch (g.kind()) {
        case vertex_group::work: source = work + index; break;
        case vertex_group::work_past: source = work + offset + index; break;
        case vertex_group::second: source = second + index; break;
        // This and the next two kinds only choose normals; they project nothing and leave the
        // running source where it was.
        case vertex_group::normals_mesh: p.set_normal_table(factor == 0 ? first : work); continue;
        case vertex_group::normals_work: p.set_normal_table(work); continue;
        case vertex_group::normals_second: p.set_normal_table(second); continue;
        case vertex_group::normals_work_past:
            p.set_normal_table(work + offset);
            // The game continues from the previous projecting record; with none
            // before it in this call, the work buffer from the record's index.
            if (!projected) source = work + index;
            break;
        default:
            // The only kind that can blend: target uses the same index as source, so both walk
            // matching vertices.
            source = first + index;
            target = sources.morph_target() + index;
            blend = morphing;
            break;
        }
        projected = true;
        // Slots past the table's 100 entries lie beyond the scratchpad: not written.
        const u32 slot = g.slot(), total = g.count();
        // Subtracting from the table size avoids overflow in slot + total. Slot 98 with 5 vertices
        // keeps 2.
        const u32 kept = slot >= screen_vertex_count ? 0 : total < screen_vertex_count - slot ? total : screen_vertex_count - slot;
        // Loads vertex k into coprocessor vector `pair` (0 to 2). When blending, each axis moves
        // from source to target by factor / 4096: 100 toward 300 at 1024 gives 150. This
        // overwrites IR0 and the far colour registers.
        auto load_vertex = [&](u32 k, int pair) {
            const u32 at = source + 8 * k;
            if (blend) {
                const u32 to = target + 8 * k;
                for (int c = 0; c < 3; ++c) {
                    gte_write_control(ctx, gte_rfc + c, (u32)(s32)(s16)guest_read16(ctx, to + 2 * (u32)c));
                    gte_write_data(ctx, gte_ir1 + c, (u32)(s32)(s16)guest_read16(ctx, at + 2 * (u32)c));
                }
                gte_write_data(ctx, gte_ir0, (u32)(s32)factor);
                gte_command(ctx, gte_intpl);
                gte_write_data(ctx, gte_vxy0 + 2 * pair, pack((s32)gte_read_data(ctx, gte_ir1), (s32)gte_read_data(ctx, gte_ir2)));
                gte_write_data(ctx, gte_vz0 + 2 * pair, gte_read_data(ctx, gte_ir3));
            } else {
                gte_write_data(ctx, gte_vxy0 + 2 * pair, short_vector(ctx, at).xy_word());
                gte_write_data(ctx, gte_vz0 + 2 * pair, short_vector(ctx, at).z_word());
            }
        };
        u32 k = 0;
        if (threes) {
            // Eight vertices go as two triples, and the loop below projects the remaining two
            // singly.
            for (; k + 3 <= kept; k += 3) {
                charge(ctx, 30);
                for (int j = 0; j < 3; ++j) load_vertex(k + (u32)j, j);
                gte_command(ctx, gte_rtpt);
                for (u32 j = 0; j < 3; ++j) {
                    const screen_vertex out(ctx, screen_vertex_table + screen_vertex::record_size * (slot + k + j));
                    out.set_xy(gte_read_data(ctx, gte_sxy0 + (int)j));
                    out.set_depth_word(gte_read_data(ctx, gte_sz1 + (int)j));
                }
            }
        }
        for (; k < kept; ++k) {
            charge(ctx, 14);
            load_vertex(k, 0);
            gte_command(ctx, gte_rtps);
            const screen_vertex out(ctx, screen_vertex_table + screen_vertex::record_size * (slot + k));
            out.set_xy(gte_read_data(ctx, gte_sxy2));
            // The projection itself writes IR0, replacing any blend factor left there, so it is
            // read after the command. The cue fills the upper half and the 16-bit depth the lower;
            // without cueing the upper half is 0, as in the triples.
            const u32 cue = threes ? 0 : gte_read_data(ctx, gte_ir0) << 16;
            out.set_depth_word(cue | gte_read_data(ctx, gte_sz3));
        }
        // Advances by the full count, not the kept one, so a group that continues from here starts
        // after the vertices that were cut off.
        source += 8 * total;
        target += 8 * total;
    }
    return packets;
}

// Projects nine points with the loaded matrix, three per command. All inside gives 2, all outside
// gives 0, and the first disagreement ends the test with 1.
GUEST_FUNCTION(0x800a9e78, bounds_box_screen_test, (model_face bounds) -> u32) {
    charge(ctx, 60);
    const render_view view(ctx, render_context(ctx).view());
    const s32 w = view.rect().w(), h = view.rect().h();
    const s32 x = bounds.centre(0), y = bounds.centre(1), z = bounds.centre(2);
    const s32 ex = bounds.size(0), ey = bounds.size(1), ez = bounds.size(2);
    const s32 hx = ex >> 1, hy = ey >> 1, hz = ez >> 1;
    // The centre and the eight corners, in the game's order.
    const s32 px = x + hx, nx = x + hx - ex, py = y + hy, ny = y + hy - ey, pz = z + hz, nz = z + hz - ez;
    const s32 points[9][3] = {{x, y, z},    {px, py, pz}, {px, py, nz}, {nx, py, nz}, {nx, py, pz},
                              {nx, ny, pz}, {nx, ny, nz}, {px, ny, nz}, {px, ny, pz}};
    bool first = true, previous = false;
    for (u32 t = 0; t < 3; ++t) {
        for (int j = 0; j < 3; ++j) {
            const s32* q = points[3 * t + (u32)j];
            gte_write_data(ctx, gte_vxy0 + 2 * j, pack(q[0], q[1]));
            gte_write_data(ctx, gte_vz0 + 2 * j, (u32)(s32)(s16)q[2]);
        }
        gte_command(ctx, gte_rtpt);
        for (int j = 0; j < 3; ++j) {
            const u32 xy = gte_read_data(ctx, gte_sxy0 + j);
            const bool in = on_screen((s16)xy, (s16)(xy >> 16), w, h);
            if (!first && in != previous) return 1;
            first = false;
            previous = in;
        }
    }
    return previous ? 2 : 0;
}

// Projects the centre and compares it with the screen edges, moved in or out by the projected
// radius.
GUEST_FUNCTION(0x800aa130, bounds_sphere_screen_test, (model_face bounds) -> u32) {
    charge(ctx, 40);
    const render_view view(ctx, render_context(ctx).view());
    const s32 w = view.rect().w(), h = view.rect().h();
    gte_write_data(ctx, gte_vxy0, bounds.centre_xy());
    gte_write_data(ctx, gte_vz0, bounds.centre_z_word());
    gte_command(ctx, gte_rtps);
    const u32 xy = gte_read_data(ctx, gte_sxy2), sz = gte_read_data(ctx, gte_sz3), flags = gte_read_control(ctx, gte_flag);
    // Depth saturates at 0 for a centre at or behind the eye. Returning here also keeps the
    // division below from dividing by zero.
    if (sz == 0) return 0;
    // These flags mean a screen coordinate was clamped and no longer gives the centre's true
    // position.
    if (flags & (gte_flag_sx2 | gte_flag_sy2)) return 0;
    s32 r = (s32)call<fixed_sqrt>(ctx, (s32)bounds.radius_squared());
    // Perspective shrinks the radius: projection 320, radius 100 and depth 800 give 40. When the
    // coprocessor's own divide overflowed, the radius stays unscaled.
    if (!(flags & gte_flag_divide)) r = guest_sdiv((s32)view.projection() * r, (s32)sz).quot;
    const s32 rx = (r * view.scale(0)) >> 12, ry = (r * view.scale(4)) >> 12;
    const s32 sx = (s16)xy, sy = (s16)(xy >> 16);
    // With rx = 40 and w = 320, a centre at sx = 30 fails this test but passes the next, so the
    // sphere counts as partly visible.
    if (rx <= sx && sx < w - rx && ry <= sy && sy < h - ry) return 2;
    if (-rx <= sx && sx < w + rx && -ry <= sy && sy < h + ry) return 1;
    return 0;
}
