// Scripted 2-D overlays: panels of boxes, frames, rules, swaying arrows and
// texts described by 12-byte command scripts in guest data. Every running
// overlay is a node of one circular list; each frame its texts are laid out
// and its packets are written in one run and put in front of one ordering
// table entry of its view.
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/library/vblank.h"
#include "game/main/hud/inventory.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/gpu_packet.h"
#include "game/records/gte_matrix.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

namespace {
// Keeps a ring of running command scripts and turns the visible ones into GPU packets.
// overlay_scripts_init must close the ring before anything else touches it; overlay_script_start
// then appends a node holding the script, its view, a font state and a packet budget.
// overlay_scripts_draw walks the ring and hands each visible node to overlay_script_run, which
// goes over the script twice: texts through the node's font, then shapes through run_handler. The
// shape pass shares one packet_run, so its packets form a linked run that is spliced into the
// ordering table only at the end.
constexpr u32 draw_mode_half = 0xe1000200, draw_mode_additive = 0xe1000220;
constexpr u8 rect_command = 0x62, line_command = 0x42, triangle_command = 0x32;
constexpr u32 text_fade = 1024;
constexpr s16 arrow_scale = 3584;

constexpr u32 xy(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

struct label_info {
    u32 label;
    u32 bytes;
};
constexpr label_info labels[] = {
    {overlay_label::panel, 60},        {overlay_label::box_a, 20},          {overlay_label::box_b, 20},
    {overlay_label::frame_a, 120},     {overlay_label::frame_b, 120},       {overlay_label::rule_a, 20},
    {overlay_label::rule_b, 20},       {overlay_label::double_rule_a, 40},  {overlay_label::double_rule_b, 40},
    {overlay_label::arrow_left, 32},   {overlay_label::arrow_right, 32},    {overlay_label::arrow_up, 32},
    {overlay_label::arrow_down, 32},   {overlay_label::none, 0},
};

// The packet pass's cursor: the packet written last and the next free byte.
struct packet_run {
    u32 cursor;
    u32 last = 0;
    // Starts a packet of `bytes` with `words` command words; the previous one links to it.
    u32 begin(guest_context& ctx, u32 words, u32 bytes) {
        const u32 p = cursor;
        // The link is written ahead to where the next packet will start, so bytes must be the
        // packet's full size. On the final packet it points at free memory until
        // overlay_script_run redirects it.
        guest_write32(ctx, p, words << 24 | ((p + bytes) & 0xffffff));
        last = p;
        cursor = p + bytes;
        return p;
    }
};

void rect(guest_context& ctx, packet_run& run, const overlay_command& c, u32 colour_word, u32 mode) {
    const gpu_mode_rectangle_packet p(ctx, run.begin(ctx, 4, gpu_mode_rectangle_packet::record_size));
    p.set_mode(draw_mode_half);
    p.set_colour((guest_read32(ctx, colour_word) & 0xffffff) | (u32)rect_command << 24);
    p.set_xy(xy((s16)c.a(), (s16)c.b()));
    // Both corners belong to the box, hence the + 1: a = 10 and c = 19 give a width of 10.
    p.set_size(xy((s16)(c.c() - c.a() + 1), (s16)(c.d() - c.b() + 1)));
    p.set_mode(mode);
}

void line(guest_context& ctx, packet_run& run, s32 x1, s32 y1, s32 x2, s32 y2, u32 colour_word) {
    const gpu_mode_line_packet p(ctx, run.begin(ctx, 4, gpu_mode_line_packet::record_size));
    p.set_mode(draw_mode_half);
    p.set_colour((guest_read32(ctx, colour_word) & 0xffffff) | (u32)line_command << 24);
    p.set_xy(0, xy(x1, y1));
    p.set_xy(1, xy(x2, y2));
    p.set_mode(draw_mode_additive);
}

// The upright sides are two lines each, the second one pixel further in, while top and bottom are
// single lines.
void frame(guest_context& ctx, packet_run& run, const overlay_command& c, u32 colour) {
    const s32 a = (s16)c.a(), b = (s16)c.b(), cc = (s16)c.c(), d = (s16)c.d();
    line(ctx, run, a, b, cc, b, colour);
    line(ctx, run, cc, b, cc, d, colour);
    line(ctx, run, cc - 1, b, cc - 1, d, colour);
    line(ctx, run, a, d, cc, d, colour);
    line(ctx, run, a, b, a, d, colour);
    line(ctx, run, a + 1, b, a + 1, d, colour);
}

// The sway of the arrows: a sine over 64 vertical blanks.
s32 sway(guest_context& ctx) { return table_sine(ctx, (u32)(frame_tick_count(ctx) & 63) * 64); }

struct cursor_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_FIELD(u32, cursor, 16);
    using guest_record::guest_record;
};
struct arrow_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_SUBRECORD(short_vector, in, 16);
    GUEST_SUBRECORD(short_vector, out, 24);
    using guest_record::guest_record;
};

void arrow(guest_context& ctx, packet_run& run, s32 x, s32 y, s32 size, s32 angle) {
    // overlay_arrow_draw advances a cursor word in guest memory: a frame word.
    guest_frame_of<cursor_frame> f(ctx);
    f->set_cursor(run.cursor);
    call<overlay_arrow_draw>(ctx, f->cursor_address(), (s16)x, (s16)y, (s16)size, angle, arrow_scale,
                             guest_read32(ctx, overlay_colour_arrow));
    // The arrow's packet starts at the old cursor, so last has to be taken before the cursor is
    // replaced by the advanced one. Otherwise the closing link would be patched into an earlier
    // packet.
    run.last = run.cursor;
    run.cursor = f->cursor();
}

// Runs one command's handler; false when the label is none of ours and the
// game's own code has finished the call.
bool run_handler(guest_context& ctx, packet_run& run, const overlay_command& c, u32 label) {
    using namespace overlay_label;
    const s32 a = (s16)c.a(), b = (s16)c.b();
    switch (label) {
    case panel:
        // Two half blends in a row leave a quarter of the picture behind the panel, before the
        // third rectangle adds its colour on top.
        rect(ctx, run, c, overlay_colour_panel, draw_mode_half);
        rect(ctx, run, c, overlay_colour_panel, draw_mode_half);
        rect(ctx, run, c, overlay_colour_panel_top, draw_mode_additive);
        return true;
    case box_a: rect(ctx, run, c, overlay_colour_box_a, draw_mode_additive); return true;
    case box_b: rect(ctx, run, c, overlay_colour_box_b, draw_mode_additive); return true;
    case frame_a: frame(ctx, run, c, overlay_colour_line_a); return true;
    case frame_b: frame(ctx, run, c, overlay_colour_line_b); return true;
    // For a rule, a and b are the x ends and c the height; for the double rules below, a is x and
    // b and c are the y ends.
    case rule_a: line(ctx, run, a, (s16)c.c(), b, (s16)c.c(), overlay_colour_line_a); return true;
    case rule_b: line(ctx, run, a, (s16)c.c(), b, (s16)c.c(), overlay_colour_line_b); return true;
    case double_rule_a:
    case double_rule_b: {
        const u32 colour = label == double_rule_a ? overlay_colour_line_a : overlay_colour_line_b;
        line(ctx, run, a, b, a, (s16)c.c(), colour);
        line(ctx, run, a + 1, b, a + 1, (s16)c.c(), colour);
        return true;
    }
    // A nonzero c turns the sway on. Opposite arrows add and subtract the same sine, so a pair
    // moves in mirror image; a sine of 4096 shifts the side arrows by 4 pixels (>> 10) and the
    // upright ones by 2 (>> 11).
    case arrow_left: arrow(ctx, run, c.c() ? a + (sway(ctx) >> 10) : a, b, 18, 3072); return true;
    case arrow_right: arrow(ctx, run, c.c() ? a - (sway(ctx) >> 10) : a, b, 18, 1024); return true;
    case arrow_up: arrow(ctx, run, a, c.c() ? b + (sway(ctx) >> 11) : b, 12, 0); return true;
    case arrow_down: arrow(ctx, run, a, c.c() ? b - (sway(ctx) >> 11) : b, 12, 2048); return true;
    case none: return true;
    default:
        // An unknown label is run as guest code at that address. The false result makes
        // overlay_script_run return at once, without linking the run itself.
        ctx.pc = label;
        call_guest_at_pc(ctx);
        return false;
    }
}

overlay_command command_at(guest_context& ctx, u32 script, u32 k) {
    return overlay_command(ctx, script + overlay_command::record_size * k);
}

// Commands before the end marker, at most overlay_script_limit.
u32 script_length(guest_context& ctx, u32 script) {
    // The bound stops the scan of a script that lacks an end marker; such a script is treated as
    // overlay_script_limit commands long.
    for (u32 k = 0; k < overlay_script_limit; ++k)
        if (command_at(ctx, script, k).opcode() == overlay_command::end_opcode) return k;
    log_printf("overlay: script %08x has no end within %u commands\n", script, overlay_script_limit);
    return overlay_script_limit;
}
}  // namespace

s32 overlay_label_bytes(u32 label) {
    for (const auto& l : labels)
        if (l.label == label) return (s32)l.bytes;
    return -1;
}

GUEST_FUNCTION(0x8003a2b8, overlay_scripts_init, () -> void) {
    charge(ctx, 5);
    overlay_list(ctx).set_next(overlay_list.address);
    overlay_list(ctx).set_prev(overlay_list.address);
}

GUEST_FUNCTION(0x8003a2cc, overlay_scripts_clear, () -> void) {
    charge(ctx, 6);
    const list_link head = overlay_list(ctx);
    // Each call relinks the head, so its next link is read afresh until the head points at itself.
    while (head.next() != head.at) {
        charge(ctx, 6);
        call<list_node_unlink_free>(ctx, head.next());
    }
}

GUEST_FUNCTION(0x8003b5f8, list_node_unlink_free, (u32 node) -> void) {
    charge(ctx, 12);
    const list_link n(ctx, node);
    list_link(ctx, n.prev()).set_next(n.next());
    list_link(ctx, n.next()).set_prev(n.prev());
    // Freed last, because the neighbours are rewired from links stored in the node itself.
    call<heap_free>(ctx, node);
}

GUEST_FUNCTION(0x8003a324, overlay_script_start, (u32 script, u32 view, u32 ot_entry) -> u32) {
    charge(ctx, 40);
    const u32 at = call<heap_alloc>(ctx, overlay_node::record_size, overlay_node_tag);
    if (at == 0) return 0;
    const overlay_node n(ctx, at);
    const list_link head = overlay_list(ctx);
    // The head's prev link is the tail, so nodes run in the order they were started. In an empty
    // ring last is the head itself, and the same writes still close the ring.
    const u32 last = head.prev();
    list_link(ctx, last).set_next(at);
    head.set_prev(at);
    n.set_next(head.at);
    n.set_prev(last);
    n.set_flags(0);
    n.set_script(script);
    n.set_view(view);
    n.set_ot_index(ot_entry);
    const overlay_font f = n.font();
    const render_view v(ctx, view);
    f.set_flags(0x44);
    f.set_glyph_set(overlay_font_glyphs);
    f.set_box_x(v.rect().x());
    f.set_box_y(v.rect().y());
    f.set_box_width(v.rect().w());
    f.set_box_height(v.rect().h());
    f.set_margin(0);
    f.set_first_line(0);
    f.set_letter_spacing(0);
    f.set_line_spacing(1);
    f.set_output_mode(0);
    f.set_scale(16);
    f.set_alignment(19);
    f.set_blend(1);
    f.set_colour_keys(0);
    f.set_colour(42);
    f.set_capacity(512);
    // The room a frame may need: per command the larger of the disc's size
    // byte and what its handler writes, so a short size byte cannot let the
    // packets run past the buffer's end.
    u32 bytes = 0;
    const u32 length = script_length(ctx, script);
    for (u32 k = 0; k < length; ++k) {
        charge(ctx, 8);
        const u8 op = command_at(ctx, script, k).opcode();
        if (op >= overlay_command::end_opcode) continue;
        const s32 handler = overlay_label_bytes(overlay_handler_table(ctx, op));
        const u32 table = overlay_command_sizes(ctx, op);
        // A panel with a table size of 20 counts as 60. An unknown label gives -1, and the signed
        // comparison then takes the table's size. Skipped commands are counted too, since the skip
        // test is made only when the script runs.
        bytes += handler > (s32)table ? (u32)handler : table;
    }
    n.set_packet_bytes(bytes);
    return at;
}

GUEST_FUNCTION(0x8003a478, overlay_scripts_draw, () -> void) {
    charge(ctx, 8);
    const u32 head = overlay_list.address;
    for (u32 at = overlay_list(ctx).next(); at != head;) {
        charge(ctx, 8);
        const overlay_node n(ctx, at);
        if (!(n.flags() & overlay_node::hidden)) call<overlay_script_run>(ctx, at);
        at = n.next();
    }
}

GUEST_FUNCTION(0x8003a4dc, overlay_script_run, (u32 node) -> void) {
    charge(ctx, 20);
    const overlay_node n(ctx, node);
    const u32 script = n.script();
    const u32 length = script_length(ctx, script);
    const overlay_font f = n.font();
    // Texts first, whatever the packet room.
    for (u32 k = 0; k < length; ++k) {
        charge(ctx, 10);
        const overlay_command c = command_at(ctx, script, k);
        if (c.skipped()) continue;
        // The box is kept in the node's font, so it holds for later texts, also in later frames,
        // until another opcode 10 replaces it.
        if (c.opcode() == 10) {
            f.set_box_x((s16)c.a());
            f.set_box_y((s16)c.b());
            f.set_box_width((s16)(c.c() - c.a() + 1));
            f.set_box_height((s16)(c.d() - c.b() + 1));
        } else if (c.opcode() == 11) {
            f.set_alignment((u8)c.b());
            f.set_colour(c.d());
            if (c.c()) {
                f.set_line_spacing(1);
                f.set_flags(f.flags() | overlay_font::flag_line_spacing);
            } else {
                f.set_line_spacing(0);
                f.set_flags(f.flags() & ~overlay_font::flag_line_spacing);
            }
            const u32 string = guest_read32(ctx, text_table.address + 4 * (u32)(s32)(s16)c.a());
            call<font_text_draw>(ctx, f.at, string, text_fade, n.view(), n.ot_index(), 0u, n.text_args_address(0));
        }
    }
    // Read only after the text pass, so that the run starts past whatever the font code may have
    // put in the packet buffer.
    const u32 start = packet_write_ptr(ctx);
    if (!(start + n.packet_bytes() < packet_limit(ctx))) return;
    packet_run run{start};
    for (u32 k = 0; k < length; ++k) {
        charge(ctx, 10);
        const overlay_command c = command_at(ctx, script, k);
        if (c.skipped() || c.opcode() >= overlay_command::end_opcode) continue;
        if (!run_handler(ctx, run, c, overlay_handler_table(ctx, c.opcode()))) return;
    }
    // With no packet written run.last is still 0, and the patch below would go to address 0.
    if (run.cursor == start) return;
    const u32 entry = render_view(ctx, n.view()).ot_entry() + 4 * n.ot_index();
    const u32 old = guest_read32(ctx, entry);
    // The last packet takes over the entry's old link and the entry then points at start; both
    // words keep their top byte. What already hung on the entry is therefore drawn after this run,
    // on top of it.
    guest_write32(ctx, run.last, (guest_read32(ctx, run.last) & 0xff000000) | (old & 0xffffff));
    guest_write32(ctx, entry, (old & 0xff000000) | (start & 0xffffff));
    packet_write_ptr.set(ctx, run.cursor);
}

GUEST_FUNCTION(0x8003b630, overlay_arrow_draw,
               (u32 cursor, s16 x, s16 y, s16 size, s32 angle, s16 scale, u32 colour) -> void) {
    charge(ctx, 60);
    const u32 at = guest_read32(ctx, cursor);
    const gpu_mode_triangle_packet p(ctx, at);
    p.set_colour(colour);
    // Only corner 0, the tip, has a colour. The other two are black, which adds nothing in
    // additive mode, so the arrow fades out toward its base.
    p.set_colour1(0);
    p.set_colour2(0);
    p.set_length(7);
    p.set_mode(draw_mode_half);
    p.set_command(triangle_command);
    p.set_mode(draw_mode_additive);
    const gte_matrix m(ctx, overlay_arrow_matrix);
    for (u32 i = 0; i < 9; ++i) m.set_m(i, 0);
    m.set_spare(0);
    for (u32 i = 0; i < 3; ++i) m.set_t(i, 0);
    m.set_rc(0, 0, scale);
    m.set_rc(1, 1, scale);
    m.set_rc(2, 2, 4096);
    call<matrix_apply_rotation_z>(ctx, angle, m);
    // Done after the rotation, the doubling widens only the upright arrows: at angle 0 the element
    // goes from 3584 to 7168, while at 1024 and 3072 the cosine is zero and it has no effect. The
    // side arrows are given size 18 instead of 12.
    m.set_rc(0, 0, 2 * m.at_rc(0, 0));
    guest_frame_of<arrow_frame> f(ctx);
    const s32 s = size;
    // The tip points up at angle 0 and the origin lies inside the triangle: size 12 gives (0, -9),
    // (-6, 3) and (6, 3).
    const s32 corners[3][2] = {{0, (s >> 2) - s}, {-(s >> 1), s >> 2}, {s >> 1, s >> 2}};
    for (u32 i = 0; i < 3; ++i) {
        f->in().set_x((s16)corners[i][0]);
        f->in().set_y((s16)corners[i][1]);
        f->in().set_z(0);
        call<matrix_apply_short>(ctx, m, f->in(), f->out());
        const s16 vx = (s16)(x + f->out().x()), vy = (s16)(y + f->out().y());
        if (i == 0) p.set_x0(vx), p.set_y0(vy);
        if (i == 1) p.set_x1(vx), p.set_y1(vy);
        if (i == 2) p.set_x2(vx), p.set_y2(vy);
    }
    p.set_tag((p.tag() & 0xff000000) | ((at + 32) & 0xffffff));
    guest_write32(ctx, cursor, at + 32);
}
