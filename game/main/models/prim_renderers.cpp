// The twelve primitive renderers of model blocks (one algorithm: facing test,
// depth sort into the ordering-table window, colours lit from normals or
// scaled by the colour gain with depth cueing, one GPU polygon packet each)
// and the registration of the renderer slots.
#include "game/declarations/main/models/models.h"
#include "game/records/prim_record.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/memory.h"

namespace {

// Where a packet of each GPU polygon code keeps its words.
struct packet_layout {
    // Whole packet size, tag word included. The tag gets bytes / 4 - 1 as its word count, so the
    // 20 bytes of packet_f3 give 4.
    u8 bytes;
    u8 colour[4];  // 0 after the first: one colour
    u8 xy[4];
    // Zero where the packet has no such field; the renderer writes them for textured layouts, and
    // uv3 for four corners only.
    u8 texture0, texture1, uv2, uv3;
};
// All offsets count bytes from the start of the packet, whose word 0 is the ordering-table tag.
constexpr packet_layout packet_f3 = {20, {4}, {8, 12, 16}, 0, 0, 0, 0};
constexpr packet_layout packet_f4 = {24, {4}, {8, 12, 16, 20}, 0, 0, 0, 0};
constexpr packet_layout packet_ft3 = {32, {4}, {8, 16, 24}, 12, 20, 28, 0};
constexpr packet_layout packet_ft4 = {40, {4}, {8, 16, 24, 32}, 12, 20, 28, 36};
constexpr packet_layout packet_g3 = {28, {4, 12, 20}, {8, 16, 24}, 0, 0, 0, 0};
constexpr packet_layout packet_g4 = {36, {4, 12, 20, 28}, {8, 16, 24, 32}, 0, 0, 0, 0};
constexpr packet_layout packet_gt3 = {40, {4, 16, 28}, {8, 20, 32}, 12, 24, 36, 0};
constexpr packet_layout packet_gt4 = {52, {4, 16, 28, 40}, {8, 20, 32, 44}, 12, 24, 36, 48};
// Indexed by the renderer type. Type 0 has no layout and must not reach render_block, which
// dereferences the entry unchecked. Types 9 to 12 share the packets of 5 to 8, so they differ in
// the record they read and not in what they write.
constexpr const packet_layout* packet_of[13] = {nullptr,    &packet_f3,  &packet_f4,  &packet_ft3, &packet_ft4,
                                                &packet_g3, &packet_g4,  &packet_gt3, &packet_gt4, &packet_g3,
                                                &packet_g4, &packet_gt3, &packet_gt4};

// Bit 25 of the first colour word lies in its GPU command byte: a code of 0x24 becomes 0x26.
constexpr u32 semi_transparent_code = 0x02000000;

// Checks no range itself; the caller compares the index with screen_vertex_count before it reads
// through the address.
u32 entry_of(u32 index) { return screen_vertex_table + screen_vertex::record_size * index; }

// Table entries are 8 bytes apart. Each coprocessor input vector takes two data registers, so pair
// 2 lands four registers after the first.
void load_normal(guest_context& ctx, u32 table, u16 index, int pair) {
    const u32 n = table + 8u * index;
    gte_write_data(ctx, gte_vxy0 + 2 * pair, short_vector(ctx, n).xy_word());
    gte_write_data(ctx, gte_vz0 + 2 * pair, short_vector(ctx, n).z_word());
}

// The facing test on the projected corners: true when the polygon is drawn.
bool facing(guest_context& ctx, const u32* e, u32 corners) {
    // A triangle is judged once by the sign of MAC0; an edge-on one, with 0, still counts as
    // facing.
    if (corners == 3) {
        for (int k = 0; k < 3; ++k) gte_write_data(ctx, gte_sxy0 + k, guest_read32(ctx, e[k]));
        gte_command(ctx, gte_nclip);
        return (s32)gte_read_data(ctx, gte_mac0) >= 0;
    }
    // The order 1, 2, 0 is a rotation of 0, 1, 2 and keeps its sign. With the shared edge in the
    // first two registers, only SXY2 has to change for the second half.
    gte_write_data(ctx, gte_sxy0, guest_read32(ctx, e[1]));
    gte_write_data(ctx, gte_sxy1, guest_read32(ctx, e[2]));
    gte_write_data(ctx, gte_sxy2, guest_read32(ctx, e[0]));
    gte_command(ctx, gte_nclip);
    if ((s32)gte_read_data(ctx, gte_mac0) >= 0) return true;
    // Vertices 1, 2, 0 wind the wrong way: the quad may still face by its other half.
    gte_write_data(ctx, gte_sxy2, guest_read32(ctx, e[3]));
    // In a strip, 1, 2, 3 winds opposite to 1, 2, 0, hence the reversed comparison.
    gte_command(ctx, gte_nclip);
    return (s32)gte_read_data(ctx, gte_mac0) < 0;
}

// DPCL of one colour scaled by the gain (in IR1-IR3 from the work words).
u32 unlit_colour(guest_context& ctx, const prim_render_context& p, u32 colour, s16 factor) {
    // Loaded again for each colour because the command leaves its own results in IR1 to IR3.
    for (int i = 0; i < 3; ++i) gte_write_data(ctx, gte_ir1 + i, (u32)p.gain_work((u32)i));
    gte_write_data(ctx, gte_ir0, (u32)(s32)factor);
    gte_write_data(ctx, gte_rgbc, colour);
    gte_command(ctx, gte_dpcl);
    // RGB2 is the newest entry of the colour queue. Its top byte is copied from RGBC, so the GPU
    // command in the first colour survives the blend.
    return gte_read_data(ctx, gte_rgb2);
}

// Returns the address after the last packet written, where the next block can go on. No end of the
// buffer is tested here, so the caller must have room for count times the packet size. Skipped
// records take no space.
u32 render_block(guest_context& ctx, u32 type, u32 count, u32 records, u32 packets, u32 flags) {
    charge(ctx, 24);
    const prim_layout& layout = prim_layouts[type];
    const packet_layout& packet = *packet_of[type];
    const u32 corners = layout.vertices;
    // Word count in the top byte: 52 bytes give 12, so the tag is 0x0c000000.
    const u32 tag = (u32)(packet.bytes / 4 - 1) << 24;
    prim_render_context p = render_context(ctx);
    for (u32 i = 0; i < 8; ++i) p.set_register_save(i, ctx.r[reg_s0 + i]);
    p.set_register_save(8, ctx.r[reg_fp]);
    const u32 base = p.ot_base(), low = p.ot_low(), high = p.ot_high(), shift = p.depth_shift();
    const u32 normals = p.normal_table();
    const bool unlit = (flags & block_flags::unlit) != 0;
    // unlit_colour takes the gain from these work words, so they have to be filled before the
    // first record.
    if (unlit)
        for (u32 i = 0; i < 3; ++i) p.set_gain_work(i, p.gain(i));
    // Count 0 is not valid data; the game's loop would run 2^32 times. None is drawn.
    for (u32 n = 0; n < count; ++n, records += layout.record_bytes) {
        charge(ctx, 40);
        const prim_record rec(ctx, records);
        u32 e[4];
        bool in_table = true;
        for (u32 k = 0; k < corners; ++k) {
            const u32 index = rec.vertex(k);
            in_table = in_table && index < screen_vertex_count;
            e[k] = entry_of(index);
        }
        // An index past the table would read beyond the scratchpad: the record is skipped.
        if (!in_table) continue;
        // Two-sided blocks skip the test. A rejected record leaves the packet address where it
        // was, and the next one uses the same space.
        if (!(flags & block_flags::both_sides) && !facing(ctx, e, corners)) continue;

        // Three corners go to SZ1 to SZ3 and four to SZ0 to SZ3, the inputs of the matching
        // average command.
        for (u32 k = 0; k < corners; ++k) gte_write_data(ctx, gte_sz0 + (int)(4 - corners + k), screen_vertex(ctx, e[k]).depth_word());
        gte_command(ctx, corners == 3 ? gte_avsz3 : gte_avsz4);
        // One word per entry: an average of 0x200 with a shift of 2 selects entry 0x80, at base +
        // 0x200.
        const u32 entry = base + 4 * guest_srl(gte_read_data(ctx, gte_otz), shift);
        // Depths outside the window drop the polygon instead of being clamped to its ends; low is
        // inside, high is not.
        if (entry < low || entry >= high) continue;

        u32 colour[4];
        for (u32 k = 0; k < layout.colours; ++k) colour[k] = rec.colour(type, k);
        if (flags & block_flags::semi_transparent) colour[0] |= semi_transparent_code;
        // Polygons with a single colour take their depth cue from the last corner alone.
        const s16 last_factor = screen_vertex(ctx, e[corners - 1]).depth_cue();
        u32 out[4];
        if (layout.colours > 1) {
            // Each vertex its own colour, normal and depth cue.
            for (u32 k = 0; k < corners; ++k) {
                const s16 factor = screen_vertex(ctx, e[k]).depth_cue();
                if (unlit) {
                    out[k] = unlit_colour(ctx, p, colour[k], factor);
                } else {
                    gte_write_data(ctx, gte_rgbc, colour[k]);
                    gte_write_data(ctx, gte_ir0, (u32)(s32)factor);
                    load_normal(ctx, normals, rec.normal(type, k), 0);
                    gte_command(ctx, gte_ncds);
                    out[k] = gte_read_data(ctx, gte_rgb2);
                }
            }
        } else if (unlit) {
            out[0] = out[1] = out[2] = out[3] = unlit_colour(ctx, p, colour[0], last_factor);
        } else {
            gte_write_data(ctx, gte_rgbc, colour[0]);
            gte_write_data(ctx, gte_ir0, (u32)(s32)last_factor);
            if (layout.normals == 1) {
                load_normal(ctx, normals, rec.normal(type, 0), 0);
                gte_command(ctx, gte_ncds);
                out[0] = gte_read_data(ctx, gte_rgb2);
            } else {
                // Several normals over one colour. The triple command lights three vectors, so a
                // quad has its first corner lit alone, and that result is read before three more
                // colours push it out of the queue.
                u32 first = 0;
                if (corners == 4) {
                    load_normal(ctx, normals, rec.normal(type, 0), 0);
                    gte_command(ctx, gte_ncds);
                    out[0] = gte_read_data(ctx, gte_rgb2);
                    first = 1;
                }
                for (int k = 0; k < 3; ++k) load_normal(ctx, normals, rec.normal(type, first + (u32)k), k);
                gte_command(ctx, gte_ncdt);
                // The three results lie in the queue in corner order, oldest first.
                for (int k = 0; k < 3; ++k) out[first + (u32)k] = gte_read_data(ctx, gte_rgb0 + k);
            }
        }

        for (u32 k = 0; k < corners; ++k) {
            // A zero offset marks a corner without its own colour; writing there would overwrite
            // the tag.
            if (k == 0 || packet.colour[k]) guest_write32(ctx, packets + packet.colour[k], out[k]);
            guest_write32(ctx, packets + packet.xy[k], guest_read32(ctx, e[k]));
        }
        if (layout.textured) {
            guest_write32(ctx, packets + packet.texture0, rec.texture0(type));
            guest_write32(ctx, packets + packet.texture1, rec.texture1(type));
            guest_write16(ctx, packets + packet.uv2, rec.uv2(type));
            if (corners == 4) guest_write16(ctx, packets + packet.uv3, rec.uv3(type));
        }
        // The packet goes to the head of its entry's list: it takes over the old link and the
        // entry then points to it. Within one entry, later polygons therefore come first in the
        // chain.
        const u32 old = guest_read32(ctx, entry);
        guest_write32(ctx, entry, packets & 0xffffff);
        guest_write32(ctx, packets, old | tag);
        packets += packet.bytes;
    }
    return packets;  // s0-s7 and fp come back from the save area unchanged
}
}  // namespace

// The type is the only thing that differs between the slots; it picks the record layout and the
// packet layout together.
#define QEL_RENDERER(addr, name, type)                                                          \
    GUEST_FUNCTION(addr, name, (u32 count, u32 records, u32 packets, u32 flags) -> u32) {      \
        return render_block(ctx, type, count, records, packets, flags);                         \
    }
QEL_RENDERER(0x800aa914, prim_render_f3, 1)
QEL_RENDERER(0x800aad30, prim_render_f4, 2)
QEL_RENDERER(0x800a9528, prim_render_ft3, 3)
QEL_RENDERER(0x800a9974, prim_render_ft4, 4)
QEL_RENDERER(0x800aab04, prim_render_g3, 5)
QEL_RENDERER(0x800aaf58, prim_render_g4, 6)
QEL_RENDERER(0x800a9730, prim_render_gt3, 7)
QEL_RENDERER(0x800a9bbc, prim_render_gt4, 8)
QEL_RENDERER(0x800aa304, prim_render_g3c, 9)
QEL_RENDERER(0x800aa5c0, prim_render_g4c, 10)
QEL_RENDERER(0x800a8eec, prim_render_gt3c, 11)
QEL_RENDERER(0x800a91c0, prim_render_gt4c, 12)
#undef QEL_RENDERER

GUEST_FUNCTION(0x800aa2ec, table_register_by_id, (u32 table, u32 record) -> u32) {
    // The id is the first word of the record, so id 3 fills the word at table + 12. A later record
    // with the same id replaces the earlier one.
    charge(ctx, 5);
    // The game checks no bound: the slot records of its data hold ids 0 to 12.
    const u32 entry = table + 4 * guest_read32(ctx, record);
    guest_write32(ctx, entry, record);
    return entry;
}
