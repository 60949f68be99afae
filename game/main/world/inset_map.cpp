// The HUD inset view: a small render view in which the inventory screen shows
// the line map of the region of the current area that the player is in,
// centred on the player and turned with the player's facing.
#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "runtime/core/events.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/inset_map_record.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "game/records/vram_rect.h"
#include "game/records/render_view.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"

#include <cstdlib>

namespace {
// Draws the part of a line map around the player into its own render view, with an arrow for the
// facing. hud_model_load makes a map block current, and hud_model_view_create makes the view,
// hidden until hud_model_view_show. hud_model_view_draw then asks inset_map_locate which region
// box holds the player and where that is on the map, and links line packets for that region into
// the view's ordering table. The coprocessor's matrix and translation registers are shared state:
// transform uses whatever was loaded last, so the order of the load calls matters.
constexpr u32 line_bytes = gpu_line_packet::record_size, arrow_bytes = gpu_polyline4_packet::record_size;
// The GPU reads polyline vertices until it meets this word, so it has to follow the last one.
constexpr u32 polyline_end = 0x55555555;
constexpr u32 break_half_extent_zero = 0x80052840;

struct triple { s32 x, y, z; };

// The nine 16-bit matrix elements come packed two to a word, with the last one alone in the fifth.
void load_rotation(guest_context& ctx, u32 words0, u32 w1, u32 w2, u32 w3, u32 w4) {
    const u32 w[5] = {words0, w1, w2, w3, w4};
    for (int i = 0; i < 5; ++i) gte_write_control(ctx, gte_r11r12 + i, w[i]);
}
void load_translation(guest_context& ctx, triple t) {
    gte_write_control(ctx, gte_trx, (u32)t.x);
    gte_write_control(ctx, gte_trx + 1, (u32)t.y);
    gte_write_control(ctx, gte_trx + 2, (u32)t.z);
}
// Runs `command` on V0 = v; returns MAC1..3 and the flag word.
triple transform(guest_context& ctx, triple v, u32 command, u32* flag = nullptr) {
    // The inputs are cut to 16 bits, so a coordinate outside the signed 16-bit range wraps.
    gte_write_data(ctx, gte_vxy0, (u32)(u16)v.x | (u32)(u16)v.y << 16);
    gte_write_data(ctx, gte_vz0, (u32)(u16)v.z);
    const u32 f = gte_command(ctx, command);
    if (flag) *flag = f;
    return {(s32)gte_read_data(ctx, gte_mac1), (s32)gte_read_data(ctx, gte_mac1 + 1),
            (s32)gte_read_data(ctx, gte_mac1 + 2)};
}
// Packs a point as a GPU vertex, x in the low half and y in the high half; larger values wrap.
u32 xy(triple p) { return (u32)(u16)p.x | (u32)(u16)p.y << 16; }

// Links a packet (its tag word at `tag_at`) at the head of entry 0 of the
// view's current table; each keeps its own top byte. An ordering-table entry
// is a plain tag word.
void link_entry0(guest_context& ctx, render_view view, u32 tag_at) {
    // Only the low 24 bits are addresses. An entry of 0x00123456 and a packet tag of 0x03000000
    // give the tag 0x03123456, and the entry then points at the packet. The packet linked last is
    // therefore drawn first.
    const u32 entry = view.ot_entry();
    const u32 old = guest_read32(ctx, entry);
    guest_write32(ctx, tag_at, (guest_read32(ctx, tag_at) & 0xff000000) | (old & 0xffffff));
    guest_write32(ctx, entry, (old & 0xff000000) | (tag_at & 0xffffff));
}

// hud_model_view_create's and hud_model_view_set_rect's frame: the rectangle
// for the view calls.
struct rect_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_SUBRECORD(vram_rect, rect, 16);
    using guest_record::guest_record;
};

// hud_model_view_draw's frame: the player's place on the map and the facing.
struct draw_frame : guest_record {
    static constexpr u32 record_size = 40;
    GUEST_SUBRECORD(short_vector, marker, 16);
    GUEST_SUBRECORD(short_vector, facing, 24);
    using guest_record::guest_record;
};
}  // namespace

// Turns the block's stored offsets into addresses by adding the block's own address: offset 0x40
// in a block at 0x80100000 becomes 0x80100040. It must run once per loaded block, as a second run
// would add the base again.
GUEST_FUNCTION(0x80051f28, hud_model_load, (u32, inset_map block) -> u32) {
    charge(ctx, 16);
    for (u32 i = 0; i < inset_map::pointers_count; ++i) block.set_pointers(i, block.pointers(i) + block.at);
    inset_map_current.set(ctx, block.at);
    return 0;
}

// Starts the view at 512 by 240 with flag bit 0 set, which keeps hud_model_view_draw from drawing
// until the view is shown.
GUEST_FUNCTION(0x80051f70, hud_model_view_create, () -> void) {
    charge(ctx, 12);
    guest_frame_of<rect_frame> f(ctx);
    const vram_rect r = f->rect();
    r.set_x(0), r.set_y(0), r.set_w(512), r.set_h(240);
    const u32 view = call<view_create>(ctx, r.at, 0u, 1u);
    hud_inset_view.set(ctx, view);
    render_view v(ctx, view);
    v.set_flags(v.flags() | 1);
}

// Hands over the address of the variable that holds the view, not the view itself. Clearing the
// current map makes a later draw return before it reads the view's flags.
GUEST_FUNCTION(0x80051fbc, hud_model_view_destroy, () -> void) {
    charge(ctx, 8);
    call<view_destroy>(ctx, hud_inset_view.address);
    inset_map_current.set(ctx, 0);
}

// Clears the hidden bit; the view must exist, since its address is used unchecked here and in the
// hide and rectangle calls.
GUEST_FUNCTION(0x80051fe0, hud_model_view_show, () -> void) {
    charge(ctx, 5);
    render_view v(ctx, hud_inset_view(ctx));
    v.set_flags(v.flags() & ~1u);
}

GUEST_FUNCTION(0x80051ffc, hud_model_view_hide, () -> void) {
    charge(ctx, 5);
    render_view v(ctx, hud_inset_view(ctx));
    v.set_flags(v.flags() | 1);
}

// The rectangle, and a scale of 0.9 across and 0.5625 down for the map.
GUEST_FUNCTION(0x80052018, hud_model_view_set_rect, (s16 x, s16 y, s16 w, s16 h) -> void) {
    charge(ctx, 14);
    guest_frame_of<rect_frame> f(ctx);
    const vram_rect r = f->rect();
    r.set_x(x), r.set_y(y), r.set_w(w), r.set_h(h);
    const u32 view = hud_inset_view(ctx);
    call<view_set_rect>(ctx, view, r.at, 0u, 1u);
    render_view v(ctx, view);
    // Elements 0 and 4 are the x and y factors on the matrix diagonal, with 4096 as 1.0. The draw
    // loads this matrix for the lines and the arrow alike.
    v.set_scale(0, 3686);
    v.set_scale(4, 2304);
}

// The first box of the area's run that holds the point; the point's place
// on the map goes to `out`.
GUEST_FUNCTION(0x800527a0, inset_map_locate, (long_vector point, inset_map_area area, short_vector out)
                                                  -> inset_map_region) {
    // On a miss the returned region has address 0 and `out` is left unwritten, so callers must
    // test the address first.
    charge(ctx, 20);
    inset_map map(ctx, inset_map_current(ctx));
    const triple p{point.x(), point.y(), point.z()};
    const u32 count = area.count(), first = area.first();
    // Where boxes overlap, the earlier one in the table wins.
    for (u32 i = 0; i < count; ++i) {
        charge(ctx, 30);
        inset_map_region box = table_entry<inset_map_region>(ctx, map.regions(), first + i);
        load_rotation(ctx, box.to_box_words(0), box.to_box_words(1), box.to_box_words(2), box.to_box_words(3),
                      box.to_box_words(4));
        load_translation(ctx, {box.to_box_move(0), box.to_box_move(1), box.to_box_move(2)});
        const triple l = transform(ctx, p, gte_mvmva_rt_v0_tr);
        const s32 local[3] = {l.x, l.y, l.z};
        bool inside = true;
        // The point is now relative to the box's centre and axes, so one comparison per axis is
        // enough; a point exactly on a face counts as inside.
        for (u32 k = 0; k < 3; ++k) inside = inside && std::abs(local[k]) <= box.half_extent(k);
        if (!inside) continue;
        s32 n[3];
        for (u32 k = 0; k < 3; ++k) {
            const s32 h = box.half_extent(k);
            // A box with no thickness on an axis can still hold a point lying exactly in its
            // plane, and the division below would then be by zero.
            if (h == 0) guest_break(ctx, break_half_extent_zero);
            // Expresses the place as a fraction of the half extent, 4096 being the face, then
            // stretches it to the map's size. A local 500 in a half extent of 1000 gives 2048, and
            // a scale of 300 makes that 150.
            n[k] = guest_sdiv(local[k] << 12, h).quot;
            n[k] = (n[k] * box.scale(k)) >> 12;
        }
        // Replaces the world-to-box transform, which is finished with for this box.
        load_rotation(ctx, box.to_map_words(0), box.to_map_words(1), box.to_map_words(2), box.to_map_words(3),
                      box.to_map_words(4));
        load_translation(ctx, {box.to_map_move(0), box.to_map_move(1), box.to_map_move(2)});
        const triple m = transform(ctx, {n[0], n[1], n[2]}, gte_mvmva_rt_v0_tr);
        out.set_x((s16)m.x);
        out.set_y((s16)m.y);
        out.set_z((s16)m.z);
        return box;
    }
    return inset_map_region(ctx, 0);
}

// Leaves the view empty when no map is loaded, the view is hidden, there is no player, or the
// player is in none of the area's boxes.
GUEST_FUNCTION(0x80052064, hud_model_view_draw, () -> void) {
    charge(ctx, 30);
    const u32 map_at = inset_map_current(ctx);
    render_view view(ctx, hud_inset_view(ctx));
    if (map_at == 0 || (view.flags() & 1) != 0) return;
    // Without a player object there is no marker to centre on.
    const u32 player_at = player_object(ctx);
    if (player_at == 0) return;
    inset_map map(ctx, map_at);
    game_object player(ctx, player_at);
    guest_frame_of<draw_frame> f(ctx);
    const short_vector marker = f->marker(), facing = f->facing();
    const inset_map_region box =
        call<inset_map_locate>(ctx, player.position_address(0),
                               table_entry<inset_map_area>(ctx, map.area_table(), (u32)game_progress(ctx).area()),
                               marker);
    if (box.at == 0) return;
    // The map lies in the x and z plane, so the marker's height is not used.
    const s32 mx = marker.x(), mz = marker.z();

    // Facing: the rotation's third column through both box rotations, normalised.
    load_rotation(ctx, box.to_box_words(0), box.to_box_words(1), box.to_box_words(2), box.to_box_words(3),
                  box.to_box_words(4));
    // A direction has no position, so both turns use the command without translation.
    triple d = transform(ctx, {player.rotation(2), player.rotation(5), player.rotation(8)}, gte_mvmva_rt_v0);
    load_rotation(ctx, box.to_map_words(0), box.to_map_words(1), box.to_map_words(2), box.to_map_words(3),
                  box.to_map_words(4));
    d = transform(ctx, d, gte_mvmva_rt_v0);
    facing.set_x((s16)d.x);
    facing.set_y((s16)d.y);
    facing.set_z((s16)d.z);
    // The two matrix steps may change the length; the arrow needs 4096 as 1 to keep a constant
    // size.
    call<vector_normalize_short>(ctx, facing, facing);
    const s32 dx = facing.x(), dz = facing.z();

    // Screen transform: the view's scale matrix, centred in its rectangle.
    load_rotation(ctx, view.scale_words(0), view.scale_words(1), view.scale_words(2), view.scale_words(3),
                  (u16)view.scale(8));
    load_translation(ctx, {0, 0, 0});
    // The centre offset goes through the scale with a zero translation, and the result becomes
    // part of the final translation. A rectangle 100 wide with a scaled offset of 5 puts the
    // marker at x 55. This setup then serves every line and the arrow, so nothing below may reload
    // it.
    const triple c = transform(ctx, {(s16)inset_map_centre(ctx, 0), (s16)inset_map_centre(ctx, 1),
                                     (s16)inset_map_centre(ctx, 2)}, gte_mvmva_rt_v0_tr);
    load_translation(ctx, {(view.rect().w() >> 1) + c.x, (view.rect().h() >> 1) + c.y, c.z});

    const u32 region = box.region();
    for (u32 i = 0; i < map.part_count(); ++i) {
        charge(ctx, 12);
        inset_map_part part = table_entry<inset_map_part>(ctx, map.parts(), i);
        if (part.region() != region) continue;
        const u32 colour = part.mode() == 1 ? inset_colour_mode_1 : inset_colour_other;
        const u32 n = part.count();
        // A part is a connected run: 4 indices make 3 lines, and 0 or 1 make none. Comparing k + 1
        // with n avoids the wrap that n - 1 would have at zero.
        for (u32 k = 0; k + 1 < n; ++k) {
            charge(ctx, 40);
            triple ends[2];
            u32 flags = 0;
            for (u32 e = 0; e < 2; ++e) {
                // The index list is a plain array of halfwords.
                const u32 idx = guest_read16(ctx, map.indices() + 2 * (part.first() + k + e));
                const inset_map_vertex v = table_entry<inset_map_vertex>(ctx, map.vertices(), idx);
                const s32 x = v.x(), z = v.z();
                u32 flag = 0;
                // Places the vertex relative to the marker at 1/64 size, with x mirrored and z as
                // the vertical axis: offsets of 640 and 320 become -10 and 5. The facing does not
                // enter here; it turns just the arrow.
                ends[e] = transform(ctx, {-((x - mx) >> 6), (z - mz) >> 6, 0}, gte_mvmva_rt_v0_tr, &flag);
                flags |= flag;
            }
            // An end too far out does not fit the 16-bit coordinates and would wrap across the
            // view, so the whole line is dropped.
            if (flags & gte_flag_ir_saturated) continue;
            const gpu_line_packet p(ctx, packet_write_ptr(ctx));
            // Without room the line is left out and the write pointer stays put, so no packet runs
            // past the limit.
            if (!(p.at + line_bytes < packet_limit(ctx))) continue;
            // The top byte is the packet's length in words after the tag: the colour word and two
            // vertices.
            p.set_tag(3u << 24);
            // The command byte shares the word with the colour, whose own top byte has to be zero.
            p.set_colour(colour | 0x40u << 24);
            p.set_xy(0, xy(ends[0]));
            p.set_xy(1, xy(ends[1]));
            link_entry0(ctx, view, p.tag_address());
            packet_write_ptr.set(ctx, p.at + line_bytes);
        }
    }

    // The arrow at the marker, pointing along the facing.
    const triple tip = transform(ctx, {(-10 * dx) >> 12, (10 * dz) >> 12, 0}, gte_mvmva_rt_v0_tr);
    const triple left = transform(ctx, {(10 * dx - 6 * dz) >> 12, (-6 * dx - 10 * dz) >> 12, 0}, gte_mvmva_rt_v0_tr);
    const triple right = transform(ctx, {(10 * dx + 6 * dz) >> 12, (6 * dx - 10 * dz) >> 12, 0}, gte_mvmva_rt_v0_tr);
    const gpu_polyline4_packet p(ctx, packet_write_ptr(ctx));
    if (!(p.at + arrow_bytes < packet_limit(ctx))) return;
    // Six words follow the tag: the colour, four vertices and the end marker.
    p.set_tag(6u << 24);
    p.set_colour(inset_arrow_colour | 0x4cu << 24);
    p.set_xy(0, xy(tip));
    p.set_xy(1, xy(left));
    p.set_xy(2, xy(right));
    // Repeating the tip closes the outline.
    p.set_xy(3, xy(tip));
    p.set_end(polyline_end);
    // Linked after the lines, the arrow comes before them in the list, so lines that cross it are
    // drawn over it.
    link_entry0(ctx, view, p.tag_address());
    packet_write_ptr.set(ctx, p.at + arrow_bytes);
}
