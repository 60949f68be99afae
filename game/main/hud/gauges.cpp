// HUD gauges: a framed horizontal bar split into segments laid out by weight
// when the element opens; each frame the segments slide their fills towards
// their values, with an optional pitch sound. The frame with its label, the
// bars with their backing and gradients, the element handlers and the two
// placing handlers.
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/records/font_descriptor.h"
#include "game/records/hud_gauge.h"
#include "game/records/render_view.h"
#include "game/records/text_layout_record.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 line_mode = 0xe1000220, quad_mode_average = 0xe1000200, quad_mode_additive = 0xe1000220;
constexpr u32 line_command = 0x42, quad_command = 0x3a;
// Worst cases in bytes: seven line packets of 20 bytes for the frame, and three quad packets of 40
// bytes for one bar part. More lines or spans need these raised, as the packet space is checked
// only against them.
constexpr u32 frame_room = 140, bar_room = 120;
constexpr u32 font_measuring = 0x10;
constexpr s16 slide_steps = 16;
// The pitch rises by the whole quotient of 1280 and the weight for each unit: weight 100 gives 12,
// so 50 units give 7680 + 600 = 8280. A weight above 1280 gives 0 and leaves the base pitch.
constexpr s32 pitch_base = 7680, pitch_span = 1280;
// Options of gauge_bar_draw.
namespace bar {
constexpr u16 backing = 0x01, shaded = 0x02, to_second = 0x04, to_black = 0x08, backing_only = 0x10,
              fill_only = 0x20;
}
// The segment array's heap block starts with one record more, whose last word
// keeps the count laid out at open, so a later count cannot run past it.
constexpr u32 segment_header = 1;

hud_element current(guest_context& ctx) { return hud_element(ctx, current_hud_element(ctx)); }
hud_gauge current_gauge(guest_context& ctx) { return hud_gauge(ctx, current(ctx).data()); }

// Level 4096 is full strength: a channel of 200 at level 2048 gives 200 * 2048 >> 12 = 100. The
// result lies in the low byte, whatever the shift.
u32 scaled(u32 entry, s32 level, u32 shift) {
    return (u32)(((s32)((entry >> shift) & 0xff) * level) >> 12) & 0xff;
}
// The top byte of the result stays clear, so the callers can put the GPU command there with an OR.
u32 table_colour(guest_context& ctx, s16 index, s32 level) {
    const u32 e = reticle_colours(ctx, (u32)(s32)index);
    return scaled(e, level, 0) | scaled(e, level, 8) << 8 | scaled(e, level, 16) << 16;
}

u32 ot_entry_of(guest_context& ctx, u32 index) {
    return render_view(ctx, hud_view(ctx)).ot_entry() + 4 * index;
}

s32 gauge_value(guest_context& ctx, const hud_gauge& g, u32 i) {
    return (g.flags() & gauge_flags::short_values) ? (s16)guest_read16(ctx, g.values() + 2 * i)
                                                   : (s32)guest_read32(ctx, g.values() + 4 * i);
}
// Without a weight table all segments share the one weight in the record. Both tables hold 16-bit
// or 32-bit entries by their own flag, and the short ones are sign-extended.
s32 gauge_weight(guest_context& ctx, const hud_gauge& g, u32 i) {
    if (g.weights() == 0) return g.weight();
    return (g.flags() & gauge_flags::short_weights) ? (s16)guest_read16(ctx, g.weights() + 2 * i)
                                                    : (s32)guest_read32(ctx, g.weights() + 4 * i);
}

// (a x b x 4096) / c in the processor's 32-bit arithmetic.
s32 scaled_ratio(s32 a, s32 b, s32 c) { return guest_sdiv((s32)((u32)a * (u32)b * 4096u), c).quot; }

// The count laid out at open: 0 without an array.
u32 laid_out_count(guest_context& ctx, const hud_gauge& g) {
    if (g.segments() == 0) return 0;
    // segments() points past the header record, so the count is found one record before it.
    return gauge_segment(ctx, g.segments() - segment_header * gauge_segment::record_size).laid_out_count();
}

// One bar part [x0, x1] of a rectangle, cut under the label gap.
struct bar_part {
    s32 x, y, height;  // the rectangle
    s32 x0, x1;
    bool is_backing;
    u16 options;
    u32 ot_index;
};

// The channel at x runs from colour a at x0 to colour b at x1 with to_second, and otherwise down
// to 0 at x1. Halfway, with a = 200 and b = 40, the first gives 120 and the second 100. The
// to_black bit itself is not tested.
u32 channel_at(u32 a, u32 b, s32 x, const bar_part& part, u32 shift) {
    const s32 ca = (s32)((a >> shift) & 0xff), cb = (s32)((b >> shift) & 0xff);
    const s32 span = part.x1 - part.x0;
    s32 v;
    if (part.options & bar::to_second) {
        const s32 t = guest_sdiv((x - part.x0) * 4096, span).quot;
        v = ca + (((cb - ca) * t) >> 12);
    } else {
        const s32 t = guest_sdiv((part.x1 - x) * 4096, span).quot;
        v = (ca * t) >> 12;
    }
    return (u32)v & 0xff;
}

void draw_part(guest_context& ctx, const bar_part& part, u32 colour_a, u32 colour_b, u32 gap) {
    const u32 p = packet_write_ptr(ctx);
    // Room for the three-quad worst case is checked before anything is written; without it the
    // part is left out for this frame.
    if (p + bar_room >= packet_limit(ctx)) return;
    u32 colour = colour_a, mode = quad_mode_additive;
    if (part.is_backing) {
        const hud_gauge g = current_gauge(ctx);
        // The backing appears only while the gauge's level equals the element's preset, so it is
        // absent while the gauge fades in.
        if (g.level() != current(ctx).level_preset()) return;
        // Halves the three channels at once. The mask drops the bit that each channel shifts into
        // its lower neighbour: 0x0101ff becomes 0x0080ff, then 0x00007f.
        colour = (colour_a >> 1) & 0x7f7f7f;
        mode = quad_mode_average;
    }
    struct span {
        s32 x0, x1;
        bool shortened;
    } spans[3];
    u32 n = 0;
    // Cuts the part where the label interrupts the frame's bottom line; the piece under the label
    // is one pixel shorter. A part from 10 to 60 with a gap at 30 of length 12 gives 10-30, 30-42
    // (shortened) and 42-60. A gap that misses the part leaves one whole span.
    if (gap != 0) {
        const gauge_gap gp(ctx, gap);
        const s32 gs = gp.start(), ge = gs + gp.length();
        if (gs < part.x0 && part.x0 < ge) {
            spans[n++] = {part.x0, ge < part.x1 ? ge : part.x1, true};
            if (ge < part.x1) spans[n++] = {ge, part.x1, false};
        } else if (part.x0 <= gs && gs <= part.x1) {
            spans[n++] = {part.x0, gs, false};
            spans[n++] = {gs, ge < part.x1 ? ge : part.x1, true};
            if (ge < part.x1) spans[n++] = {ge, part.x1, false};
        }
    }
    if (n == 0) spans[n++] = {part.x0, part.x1, false};
    const u32 entry = ot_entry_of(ctx, part.ot_index);
    for (u32 i = 0; i < n; ++i) {
        const gpu_mode_quad_packet q(ctx, p + i * gpu_mode_quad_packet::record_size);
        const s32 bottom = part.y + part.height - (spans[i].shortened ? 1 : 0);
        const s32 xs[4] = {spans[i].x0, spans[i].x1, spans[i].x0, spans[i].x1};
        const s32 ys[4] = {part.y, part.y, bottom, bottom};
        // The tag's top byte counts the nine words after it and the rest points to the next quad.
        // The last quad gets no link here, as ot_link_chain joins the finished chain to the
        // ordering table.
        q.set_tag(i + 1 < n ? (9u << 24) | ((q.at + gpu_mode_quad_packet::record_size) & 0xffffff) : 9u << 24);
        q.set_mode(mode);
        for (u32 v = 0; v < gpu_mode_quad_packet::vertex_count; ++v) {
            // The gradient is computed over the whole part, not over the single span, so the
            // colours run on without a jump across a label cut.
            u32 c = colour;
            if (part.options & bar::shaded)
                c = channel_at(colour_a, colour_b, xs[v], part, 0) | channel_at(colour_a, colour_b, xs[v], part, 8) << 8 |
                    channel_at(colour_a, colour_b, xs[v], part, 16) << 16;
            q.vertex(v).set_colour(v == 0 ? c | quad_command << 24 : c);
            q.vertex(v).set_xy(screen_xy(xs[v], ys[v]));
        }
    }
    ot_link_chain(ctx, entry, p, p + (n - 1) * gpu_mode_quad_packet::record_size);
    // Only the packets really written are claimed, not the whole room checked above.
    packet_write_ptr.set(ctx, p + n * gpu_mode_quad_packet::record_size);
}

// The rectangles lie in a guest stack frame because the drawing functions take guest addresses.
// The fields start at 16, after the area that the MIPS calling convention keeps for the four
// argument registers.
struct draw_frame : guest_record {
    static constexpr u32 record_size = 16 + 32;
    GUEST_SUBRECORD(gauge_rect, outer, 16);
    GUEST_SUBRECORD(gauge_gap, gap, 24);
    GUEST_SUBRECORD(gauge_rect, inner, 32);
    GUEST_SUBRECORD(gauge_rect, segment, 40);
    using guest_record::guest_record;
};

struct label_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_FIELD(u32, argument, 16);
    using guest_record::guest_record;
};
}  // namespace

// Draws the frame and, with a label, leaves its bottom line open under the text and reports that
// gap to the caller. The label is laid out twice: first to learn its width, then at the pen
// position which depends on that width.
GUEST_FUNCTION(0x8003f184, gauge_frame_draw, (u32 rectangle, u32 gap) -> void) {
    charge(ctx, 80);
    const hud_gauge g = current_gauge(ctx);
    const gauge_rect r(ctx, rectangle);
    const s32 x = r.x(), y = r.y(), x1 = x + r.width() - 1, y1 = y + r.height() - 1;
    const bool label = g.label_text() != -1 || (g.flags() & gauge_flags::label_value);
    s32 gap_start = 0, gap_length = 0;
    if (label) {
        guest_frame_of<label_frame> frame(ctx);
        const bool value = (g.flags() & gauge_flags::label_value) != 0;
        frame->set_argument(value ? (u32)gauge_value(ctx, g, 0) : 0);
        const u32 args = frame->argument_address();
        auto lay_out = [&] {
            if (value)
                call<text_layout_string>(ctx, hint_layout_state, gauge_value_format, args);
            else
                call<text_layout_string_id>(ctx, hint_layout_state, (u32)(s32)g.label_text(), args);
        };
        const font_descriptor label_font(ctx, gauge_label_font);
        label_font.set_flags(label_font.flags() | font_measuring);
        label_font.set_colour((u16)g.label_value_field());
        // The text takes the level inverted: a full level of 4096 passes 0.
        call<text_layout_begin>(ctx, hint_layout_state, gauge_label_font, (u32)(4096 - g.level()));
        lay_out();
        const u32 laid = call<font_text_mesh_build>(ctx, hint_layout_state);
        // If the build returns 0 the width counts as 0, and the frame still gets a gap of three
        // pixels.
        const s32 w = laid ? guest_read16(ctx, laid) : 0;
        const s32 lx = (g.flags() & gauge_flags::label_right) ? x1 - w - 6 : x + 6;
        text_layout(ctx, hint_layout_state).set_pen_x((s16)lx);
        text_layout(ctx, hint_layout_state).set_base_y((s16)(y1 - 1));
        // The gap starts two pixels before the text and ends one after it. With x = 20 and a text
        // 30 wide at the left, the text starts at 26 and the gap covers 24 to 57.
        gap_start = lx - 2;
        gap_length = w + 3;
        lay_out();
        call<font_text_mesh_place>(ctx, hint_layout_state, hud_view(ctx), hud_ot_index);
        call<font_text_mesh_free>(ctx, laid);
        // The font is shared guest state, so the bit set for this label must not stay behind for
        // other text.
        guest_write32(ctx, gauge_label_font, guest_read32(ctx, gauge_label_font) & ~font_measuring);
    }
    const u32 colour = table_colour(ctx, g.frame_colour(), g.level());
    const u32 p = packet_write_ptr(ctx);
    if (p + frame_room < packet_limit(ctx)) {
        // Two vertical lines at each side make the sides two pixels thick. The horizontal lines
        // keep clear of them (x + 2 to x1 - 2), since pixels drawn twice with additive blending
        // would come out brighter.
        struct line {
            s32 xa, ya, xb, yb;
        } lines[7] = {{x, y, x, y1}, {x + 1, y, x + 1, y1}, {x1, y, x1, y1}, {x1 - 1, y, x1 - 1, y1},
                      {x + 2, y, x1 - 2, y}};
        u32 n = 5;
        if (!label) {
            lines[n++] = {x + 2, y1, x1 - 2, y1};
        } else {
            lines[n++] = {x + 2, y1, gap_start - 1, y1};
            const s32 gap_end = gap_start + gap_length;
            // The piece right of the label is drawn only if the gap ends before the right edge.
            if (gap_end < x1) lines[n++] = {gap_end, y1, x1 - 2, y1};
        }
        for (u32 i = 0; i < n; ++i) {
            const gpu_mode_line_packet l(ctx, p + i * gpu_mode_line_packet::record_size);
            l.set_tag(i + 1 < n ? (4u << 24) | ((l.at + gpu_mode_line_packet::record_size) & 0xffffff) : 4u << 24);
            l.set_mode(line_mode);
            l.set_colour(colour | line_command << 24);
            l.set_xy(0, screen_xy(lines[i].xa, lines[i].ya));
            l.set_xy(1, screen_xy(lines[i].xb, lines[i].yb));
        }
        ot_link_chain(ctx, hud_ot_entry(ctx), p, p + (n - 1) * gpu_mode_line_packet::record_size);
        packet_write_ptr.set(ctx, p + n * gpu_mode_line_packet::record_size);
    }
    // The gap is reported even when the packet buffer had no room for the lines. Without a label
    // it is not written, so the caller must preset it to recognise that case.
    if (label && gap != 0) {
        const gauge_gap gp(ctx, gap);
        gp.set_start((s16)gap_start);
        gp.set_length((s16)gap_length);
    }
}

// Draws a solid bar up to the smaller of fill and target, then a gradient over the difference. At
// x = 10, fill 30 and target 50 give solid 10-40 and 40-60 blending to the second colour; fill 50
// and target 30 give the same spans, but fading to black.
GUEST_FUNCTION(0x8003f710, gauge_bar_draw, (u32 rectangle, s16 fill, s16 target, u32 gap, u16 options) -> void) {
    charge(ctx, 80);
    const hud_gauge g = current_gauge(ctx);
    const u32 a = table_colour(ctx, g.bar_colour(), g.level());
    const u32 b = table_colour(ctx, g.second_colour(), g.level());
    const gauge_rect r(ctx, rectangle);
    bar_part part{r.x(), r.y(), r.height(), 0, 0, false, options, 2};
    if (options & (bar::backing | bar::backing_only)) {
        part.x0 = r.x();
        part.x1 = r.x() + r.width();
        part.is_backing = true;
        draw_part(ctx, part, a, b, gap);
        if (options & bar::backing_only) return;
    }
    part.ot_index = 1;
    part.is_backing = false;
    part.options = options = (u16)(options & ~bar::backing);
    part.x0 = r.x();
    part.x1 = (fill < target || (options & bar::fill_only)) ? r.x() + fill : r.x() + target;
    draw_part(ctx, part, a, b, gap);
    // No gradient follows when the bar has settled, when the caller had the solid part shaded
    // already, or when only the fill is wanted.
    if (fill == target || (options & (bar::shaded | bar::fill_only))) return;
    part.x0 = part.x1;
    if (target < fill) {
        options |= bar::to_black;
        part.x1 = r.x() + fill;
    } else {
        options |= bar::to_second;
        part.x1 = r.x() + target;
    }
    part.options = (u16)(options | bar::shaded);
    draw_part(ctx, part, a, b, gap);
}

GUEST_FUNCTION(0x8003e7e4, gauge_setup, () -> void) {
    charge(ctx, 6);
    current_gauge(ctx).set_sound(-1);
}

GUEST_FUNCTION(0x8003e7fc, gauge_release, () -> void) {
    charge(ctx, 16);
    const hud_gauge g = current_gauge(ctx);
    held_sound_stop(ctx, g.sound());
    if (g.segments() != 0) {
        // The heap block starts at the header record, so its address must be worked out from the
        // array pointer. Clearing the pointer afterwards prevents a second free and makes
        // laid_out_count return 0.
        call<heap_free>(ctx, g.segments() - segment_header * gauge_segment::record_size);
        g.set_segments(0);
    }
}

// Lays out the segments and starts the fade-in. Changing the segment count or the weights later
// does not resize the segments until the gauge is opened again.
GUEST_FUNCTION(0x8003e8d0, gauge_open, () -> void) {
    charge(ctx, 60);
    const hud_element e = current(ctx);
    const hud_gauge g(ctx, e.data());
    const s32 n = g.segment_count();
    const bool cumulative = (g.flags() & gauge_flags::cumulative) != 0;
    s32 total = 0;
    if (g.weights() == 0) {
        total = (s32)((u32)n * (u32)g.weight());
    } else {
        for (s32 i = 0; i < n; ++i) total += gauge_weight(ctx, g, (u32)i);
    }
    // A gauge opened again without a release still owns its former array, which is freed before
    // the new one is allocated.
    if (g.segments() != 0) {
        call<heap_free>(ctx, g.segments() - segment_header * gauge_segment::record_size);
        g.set_segments(0);
    }
    if (n > 0) {
        const u32 block = call<heap_alloc>(ctx, ((u32)n + segment_header) * gauge_segment::record_size, gauge_segments_tag);
        if (block == 0) {
            // Without memory the array pointer stays 0, and gauge_draw then shows the frame and
            // backing without segments.
            log_printf("hud: no heap room for the %d segments of gauge %08x\n", n, g.at);
        } else {
            // The count lies in the record before the array.
            gauge_segment(ctx, block).set_laid_out_count((u32)n);
            const u32 segments = block + segment_header * gauge_segment::record_size;
            g.set_segments(segments);
            const s32 w0 = gauge_weight(ctx, g, 0);
            s32 remaining = gauge_value(ctx, g, 0);
            for (s32 i = 0; i < n; ++i) {
                charge(ctx, 12);
                const gauge_segment s = table_entry<gauge_segment>(ctx, segments, (u32)i);
                const s32 w = cumulative ? w0 : gauge_weight(ctx, g, (u32)i);
                // Shares out the width inside the frame by weight: width 104 with weights 1 and 3
                // gives 25 and 75 pixels. The inner width times the weight must stay below 524288,
                // or the 32-bit product overflows.
                s.set_width((s16)(scaled_ratio(g.width() - 4, w, total) >> 12));
                s.set_steps(0);
                if (cumulative) {
                    // A cumulative gauge spreads its single value over equal segments from the
                    // left: 250 with a weight of 100 and three segments gives 100, 100 and 50.
                    s.set_value(w < remaining ? w : remaining);
                    remaining = remaining - w < 0 ? 0 : remaining - w;
                } else {
                    s.set_value(gauge_value(ctx, g, (u32)i));
                }
            }
        }
    }
    // The level starts at 0 and moves to the element's preset within hud_fade_steps.
    g.set_countdown(-1);
    g.set_level(0);
    g.set_steps(hud_fade_steps);
    g.set_sound(-1);
    g.set_target(e.level_preset());
}

// Only the sound ends here; the segment array stays allocated until gauge_release or the next
// open.
GUEST_FUNCTION(0x8003ec5c, gauge_close, () -> void) {
    charge(ctx, 10);
    held_sound_stop(ctx, current_gauge(ctx).sound());
}

GUEST_FUNCTION(0x8003e864, gauge_element_draw, () -> void) {
    charge(ctx, 12);
    const hud_element e = current(ctx);
    const u32 mask = hud_flags(ctx);
    // An element opts in to being hidden: it is skipped only when the same bit is set both in its
    // own flags and in the HUD's.
    if ((e.flags() & 0x400) && (mask & 0x400)) return;
    if ((e.flags() & 0x200) && (mask & 0x200)) return;
    call<gauge_draw>(ctx, hud_gauge(ctx, e.data()));
}

// g must be the current element's gauge, because the frame and bar functions called here fetch the
// current gauge themselves instead of receiving it.
GUEST_FUNCTION(0x8003eca8, gauge_draw, (hud_gauge g) -> void) {
    charge(ctx, 60);
    guest_frame_of<draw_frame> frame(ctx);
    const gauge_rect outer = frame->outer(), inner = frame->inner(), seg_rect = frame->segment();
    const gauge_gap gap = frame->gap();
    outer.set_x(g.x());
    outer.set_y(g.y());
    outer.set_height(g.height());
    outer.set_width(g.width());
    // The preset tells afterwards whether gauge_frame_draw reported a label gap; if not, the bars
    // get address 0 and are not cut.
    gap.set_start(gauge_gap::none);
    call<gauge_frame_draw>(ctx, outer.at, gap.at);
    const u32 gap_address = gap.start() == gauge_gap::none ? 0 : gap.at;
    inner.set_x((s16)(g.x() + 2));
    inner.set_y((s16)(g.y() + 1));
    inner.set_height((s16)(g.height() - 2));
    inner.set_width((s16)(g.width() - 4));
    // One backing is drawn for the whole inner width, so the segments below are drawn without
    // their own.
    call<gauge_bar_draw>(ctx, inner.at, 0, 0, gap_address, bar::backing_only);
    // Never more segments than were laid out at open (none without an array).
    const s32 count = g.segment_count();
    const u32 laid_out = laid_out_count(ctx, g);
    const u32 n = count <= 0 ? 0 : ((u32)count < laid_out ? (u32)count : laid_out);
    const bool cumulative = (g.flags() & gauge_flags::cumulative) != 0;
    s32 running_x = g.x() + 2;
    s32 remaining = gauge_value(ctx, g, 0);
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 40);
        const gauge_segment s = table_entry<gauge_segment>(ctx, g.segments(), i);
        s32 v, w;
        if (cumulative) {
            w = gauge_weight(ctx, g, 0);
            v = remaining;
        } else {
            w = gauge_weight(ctx, g, i);
            v = gauge_value(ctx, g, i);
        }
        const s32 compared = cumulative ? v - (s32)((u32)w * (n - 1 - i)) : v;
        if (s.value() != compared) {
            if (g.flags() & gauge_flags::jump) {
                const s32 jump = scaled_ratio(s.width(), v, w);
                s.set_target(jump);
                s.set_shown(jump);
            } else {
                // A changed value restarts the 16-step slide from wherever the fill stands now,
                // even in the middle of an earlier slide.
                s.set_steps(slide_steps);
            }
        }
        if (cumulative && w < v) {
            s.set_target((s32)((u32)s.width() * 4096u));
            s.set_value(w);
        } else {
            // Fill lengths are pixels times 4096: width 25, value 50 and weight 100 give 51200,
            // which is 12.5 pixels.
            s.set_target(scaled_ratio(s.width(), v, w));
            s.set_value(v);
        }
        if (cumulative) {
            v = v - w < 0 ? 0 : v - w;
            remaining = v;
        }
        if (s.steps() == 0) {
            s.set_shown(s.target());
            held_sound_stop(ctx, g.sound());
        } else {
            // Dividing the remaining distance by the remaining steps gives an even slide that
            // lands exactly on the target: 1600 over 16 steps moves 100, then 1500 over 15 moves
            // 100 again. The last step divides by 1.
            s.set_shown(s.shown() + guest_sdiv(s.target() - s.shown(), s.steps()).quot);
            s.set_steps((s16)(s.steps() - 1));
            if (g.flags() & gauge_flags::pitch_sound)
                call<sound_pitch_set>(ctx, (u32)g.sound(), 1, pitch_base + v * guest_sdiv(pitch_span, w).quot);
        }
        const s32 shown_px = s.shown() >> 12, target_px = s.target() >> 12;
        // A positive v shows at least one pixel, even where the fraction rounds down to nothing.
        const s32 fill = v > 0 ? (shown_px < 1 ? 1 : shown_px) : 0;
        const s32 target_len = target_px < 0 ? 0 : target_px;
        seg_rect.set_x((s16)running_x);
        seg_rect.set_y((s16)(g.y() + 1));
        seg_rect.set_height((s16)(g.height() - 2));
        seg_rect.set_width(s.width());
        call<gauge_bar_draw>(ctx, seg_rect.at, (s16)fill, (s16)target_len, gap_address,
                             (g.flags() & gauge_flags::fill_only) ? bar::fill_only : 0);
        // The next segment starts where this one's drawn bar ends, not at its full width, so
        // partly filled segments close up without a hole.
        running_x += fill > target_len ? fill : target_len;
        // Each segment uses the next entry of the colour table. The index is advanced in the gauge
        // record because gauge_bar_draw reads it there, and the subtraction after the loop
        // restores it.
        g.set_bar_colour((s16)(g.bar_colour() + 1));
    }
    g.set_bar_colour((s16)(g.bar_colour() - (s16)n));
}

namespace {
void place_and_draw(guest_context& ctx, u32 gauge, s16 y) {
    hud_gauge(ctx, gauge).set_y(y);
    call<gauge_element_draw>(ctx);
}
bool scope_view(guest_context& ctx) { return scope_state(ctx).mode() == 1; }

struct boxes_frame : guest_record {
    static constexpr u32 record_size = 16 + 16;
    GUEST_SUBRECORD(gauge_rect, box, 16);
    GUEST_SUBRECORD(gauge_rect, inner, 24);
    using guest_record::guest_record;
};
constexpr s16 box_bar_colour = 45;
constexpr s32 box_limit = 4;
}  // namespace

GUEST_FUNCTION(0x80040088, gauge_top_draw, () -> void) {
    charge(ctx, 10);
    // In scope mode 1 the gauge sits 18 pixels lower; the gauge with item boxes moves by the same
    // amount.
    place_and_draw(ctx, gauge_top, scope_view(ctx) ? 42 : 24);
}

GUEST_FUNCTION(0x800400cc, gauge_with_item_boxes_draw, () -> void) {
    charge(ctx, 30);
    place_and_draw(ctx, gauge_with_boxes, scope_view(ctx) ? 54 : 36);
    const s32 count = item_states(ctx, gauge_box_item).count();
    if (count <= 0) return;
    const hud_gauge g = current_gauge(ctx);
    // The boxes borrow the gauge's own record for their drawing, so its label and bar colour are
    // saved here, replaced for the loop and put back after it.
    const s16 label = g.label_text(), bar_colour = g.bar_colour();
    g.set_label_text(-1);
    g.set_bar_colour(box_bar_colour);
    guest_frame_of<boxes_frame> frame(ctx);
    const gauge_rect box = frame->box(), inner = frame->inner();
    s32 x = g.x() + 60;
    // At most four boxes are drawn, however high the count. Each is 11 wide with 2 between, so
    // they start 60, 73, 86 and 99 pixels right of the gauge.
    for (s32 i = 0; i < (count < box_limit ? count : box_limit); ++i) {
        charge(ctx, 20);
        box.set_x((s16)x);
        box.set_y((s16)(g.y() + 5));
        box.set_height(4);
        box.set_width(11);
        call<gauge_frame_draw>(ctx, box.at, 0);
        inner.set_x((s16)(x + 2));
        inner.set_y((s16)(g.y() + 6));
        inner.set_height(2);
        inner.set_width(7);
        // Equal fill and target give a plain bar without a gradient.
        call<gauge_bar_draw>(ctx, inner.at, 9, 9, 0, bar::backing);
        x = x + 2 + 11;
    }
    g.set_label_text(label);
    g.set_bar_colour(bar_colour);
}

GUEST_FUNCTION(0x80040258, gauge_update_alt1, () -> void) {
    charge(ctx, 4);
    call<gauge_element_draw>(ctx);
}

GUEST_FUNCTION(0x80040278, gauge_update_alt2, () -> void) {
    charge(ctx, 4);
    call<gauge_element_draw>(ctx);
}

GUEST_FUNCTION(0x80040298, hud_handler_none, () -> void) { charge(ctx, 2); }

GUEST_FUNCTION(0x800402a0, hud_element_self_close, () -> void) {
    charge(ctx, 6);
    const hud_element e = current(ctx);
    // Clears only bit 0 of the flags; the element's data and its other flags stay as they are.
    e.set_flags(e.flags() & ~1u);
}
