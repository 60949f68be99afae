// The target info box: the acquired target's name and a description whose
// template carries its live health, distance and threat and colour codes
// rewritten every frame, in a framed and shaded box at the right edge.
#include <algorithm>

#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/main/hud/hud_internal.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/render_view.h"
#include "game/records/sound_definition.h"
#include "game/records/vram_rect.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Keeps the texts of the info box in step with the acquired target and draws the box around them.
// target_info_update chooses the strings and measures their height once per new target, then on
// each call rewrites the digits and colour codes in place. target_info_box_draw lays out both
// texts, eases the box toward the measured height and links its own packets into the display list.
// The two share the target lock record, and as target_hud_draw calls the drawing first, it shows
// what the update left behind in the frame before.
constexpr u32 profiled = 0x8;             // class object flags
constexpr u32 threat_grows_near = 0x400;  // flags E
constexpr s32 threat_range = 4000, threat_cap = 256;
constexpr u32 value_digits = 4, distance_unit = 200;
constexpr u32 info_body_end = 0x80043488;  // the routine after target_info_update

// The colour rules of the "#C" codes.
enum class colour_rule : u8 { health, range, fixed, threat, fixed_last };

// The case table names one of five labels of the game's switch for each code
// number; the labels, in the order they lie in the code, are the rules in the
// order above. A table with other words: -1.
s32 case_rule(guest_context& ctx, u32 n) {
    u32 labels[7];
    for (u32 i = 0; i < 7; ++i) labels[i] = info_colour_cases(ctx, i);
    // Sorted and without repeats, the seven entries shrink to the distinct labels in code order,
    // so a label's index is its colour_rule number.
    std::sort(labels, labels + 7);
    u32* last = std::unique(labels, labels + 7);
    if (last - labels != 5 || labels[0] <= target_info_update::address || labels[4] >= info_body_end) return -1;
    return (s32)(std::lower_bound(labels, last, info_colour_cases(ctx, n)) - labels);
}

// target_info_update's frame: the output cursor of the decimal writer.
struct cursor_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_FIELD(u32, cursor, 16);
    using guest_record::guest_record;
};

// The cursor is the address of a guest word that format_decimal moves past the digits, so the
// closing 0 lands right after them; the buffer at text must have room for both.
void decimal_text(guest_context& ctx, u32 cursor, u32 text, u32 value) {
    guest_write32(ctx, cursor, text);
    call<format_decimal>(ctx, cursor, value, value_digits);
    guest_write8(ctx, guest_read32(ctx, cursor), 0);
}

// The class's name text: its word +148, or by variant from the table it addresses.
u32 class_text(guest_context& ctx, const game_object& t) {
    const s32 word = (s32)class_descriptor(ctx, t.class_desc()).class_word_148();
    // A guest address such as 0x80043488 has its top bit set and is negative as a signed word,
    // which tells a table's address from a plain text number.
    if (word >= 0) return (u32)word;
    const u32 variant = entity_record(ctx, t.entity()).variant();
    return guest_read16(ctx, (u32)word + 2 * variant);
}

// 45 percent gives 16 and 19 percent gives 11; the results are colour numbers that the text box
// looks up in reticle_colours.
u32 health_colour(s32 p) { return p >= 60 ? 12 : p >= 20 ? 16 : 11; }

u32 range_colour(guest_context& ctx, u32 distance_squared) {
    const s32 weapon = weapon_inventory(ctx).current_weapon();
    if ((u32)weapon == target_no_weapon) return 12;
    return weapon_table(ctx, (u32)weapon).range_squared() >= distance_squared ? 11 : 12;
}

// Rewrites the two characters after every "#C" of the template with a colour
// number, up to the string's end.
void colour_codes(guest_context& ctx, u32 text, bool profiled_target, s32 percent, s32 threat, u32 distance_squared) {
    u32 v = target_colour;
    u32 n = 0;
    for (u32 at = text; guest_read8(ctx, at) != 0;) {
        charge(ctx, 6);
        // raw: characters of the text, at the cursor and after it
        if (guest_read8(ctx, at) != '#' || guest_read8(ctx, at + 1) != 'C') {
            ++at;
            continue;
        }
        bool last = false;
        if (profiled_target) {
            if (n < 7) {
                switch ((colour_rule)case_rule(ctx, n)) {
                case colour_rule::health: v = health_colour(percent); break;
                case colour_rule::range: v = range_colour(ctx, distance_squared); break;
                case colour_rule::fixed: v = target_colour; break;
                // Any threat from 1 to 256 shifts down to -1 and gives 11; no threat gives 12.
                case colour_rule::threat: v = threat != 0 ? (u32)(12 + ((-threat) >> 8)) : 12; break;
                case colour_rule::fixed_last: v = target_colour, last = true; break;
                }
            }
        } else {
            v = n == 1 ? range_colour(ctx, distance_squared) : target_colour;
            last = n >= 2;
        }
        // A code at the very end keeps the string's end. Raw: the code's two
        // digit characters in the text.
        if (guest_read8(ctx, at + 2) == 0) return;
        // Two characters are written for every number, so the string keeps its length and can be
        // rewritten in place again next frame.
        guest_write8(ctx, at + 2, (u8)('0' + v / 10));
        if (guest_read8(ctx, at + 3) == 0) return;
        guest_write8(ctx, at + 3, (u8)('0' + v % 10));
        if (last) return;
        at += 4;
        ++n;
    }
}
}  // namespace

GUEST_FUNCTION(0x80042ce4, target_info_update, () -> void) {
    // Asked before any state changes. The test covers the whole table, so once it passes,
    // colour_codes gets a rule from 0 to 4 for every n below 7.
    if (case_rule(ctx, 0) < 0) {
        // A case table that names other places: the game's own routine runs.
        interp_entry_record(target_info_update::address);
        interpret(ctx, target_info_update::address);
        return;
    }
    charge(ctx, 60);
    guest_frame_of<cursor_frame> f(ctx);
    const target_lock_record lock = target_lock(ctx);
    const hud_text name = lock.name_text(), info = lock.info_text();
    const u32 target = lock.target();
    if (target == 0) {
        // Runs once after a loss: the info text stops at once, while the box eases shut toward a
        // target height of 0.
        if (lock.described_target() != 0) {
            lock.set_described_target(0);
            info.set_text_start(0);
            call<hud_text_set>(ctx, name, text_table(ctx, target_text_none));
            lock.set_info_box_target(0);
        }
        return;
    }
    const game_object t(ctx, target);
    const class_descriptor cls(ctx, t.class_desc());
    const bool profiled_target = (cls.object_flags() & profiled) != 0;
    if (target != lock.described_target()) {
        lock.set_described_target(target);
        const u32 n = class_text(ctx, t);
        u32 name_string = text_table(ctx, n);
        if (name_string == 0) name_string = text_table(ctx, target_text_none);
        call<hud_text_set>(ctx, name, name_string);
        u32 description = text_table(ctx, n + 1);
        if (description == 0 || guest_read8(ctx, description) == 0) description = name_string;
        if (profiled_target) {
            // The template's insert codes consume the slots in order, so this order must match the
            // template: four for a profiled class, two for a plain one.
            lock.set_info_arguments(0, health_text);
            lock.set_info_arguments(1, distance_text);
            lock.set_info_arguments(2, threat_text);
            lock.set_info_arguments(3, description);
            call<hud_text_set>(ctx, info, text_table(ctx, target_text_profiled));
        } else {
            lock.set_info_arguments(0, distance_text);
            lock.set_info_arguments(1, description);
            call<hud_text_set>(ctx, info, text_table(ctx, target_text_plain));
        }
        // The familiar C library rand step on the game's shared seed; it keeps 15 bits, whose
        // remainder picks one of the chatter sounds.
        const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
        game_random_seed.set(ctx, seed);
        const u32 r = (seed >> 16) & 0x7fff;
        call<sound_play>(ctx, target_chatter_sounds + sound_definition::record_size * (r % target_chatter_count), 0u, 0u, 0u, 0);
        // Lays the whole text out without drawing it to learn its bottom, which becomes the box's
        // target height. The flag must come off again or the text would never be drawn.
        info.set_text_flags(info.text_flags() | hud_text_bits::measure_only);
        call<hud_text_draw>(ctx, 0u, info);
        info.set_text_flags(info.text_flags() & ~hud_text_bits::measure_only);
        lock.set_info_box_target(info.text_bottom());
    }

    const game_object player(ctx, hero_object(ctx));
    const s32 dx = t.position_x() - player.position_x(), dz = t.position_z() - player.position_z();
    const u32 distance_squared = (u32)dx * (u32)dx + (u32)dz * (u32)dz;
    lock.set_distance_squared(distance_squared);
    const u32 d = call<fixed_sqrt>(ctx, (s32)distance_squared);
    s32 percent = 0, threat = 0;
    if (profiled_target) {
        const s16 max = (s16)cls.health();  // signed here
        const s16 hp = t.health();
        // 45 of 60 gives 75; a class without positive health counts as 100, and negative health as
        // 0.
        percent = max > 0 ? (hp < 0 ? 0 : guest_sdiv(hp * 100, max).quot) : 100;
        decimal_text(ctx, f->cursor_address(), health_text, (u32)percent);
        if (t.flags_e() & threat_grows_near) {
            // At distance 1000 the nearness is 3000 * 256 / 4000 = 192; with a base threat of 32
            // that makes 224, printed as 22400 >> 8 = 87.
            const s32 near = d < (u32)threat_range ? guest_sdiv((threat_range - (s32)d) * 256, threat_range).quot : 0;
            threat = std::min(cls.base_threat() + near, threat_cap);
            decimal_text(ctx, f->cursor_address(), threat_text, (u32)((threat * 100) >> 8));
        } else {
            for (u32 i = 0; i < threat_text_default_bytes; ++i)
                guest_write8(ctx, threat_text + i, guest_read8(ctx, threat_text_default + i));
        }
    }
    colour_codes(ctx, info.text_start(), profiled_target, percent, threat, distance_squared);
    decimal_text(ctx, f->cursor_address(), distance_text, guest_udiv(d, distance_unit).quot);
}

namespace {
constexpr s16 box_left = 340, box_right = 487, box_top = 40;
// Two three-corner lines of 28 bytes, a four-corner line of 32 and the fill of 20 make 108, the
// most one call writes for the box.
constexpr u32 box_packet_bytes = 108;
constexpr u32 line_mode = 0xe1000220, fill_mode = 0xe1000200, line_end = 0x55555555;
constexpr u32 polyline_command = 0x4a000000, polyline4_command = 0x4e000000, fill_command = 0x62002000;

// target_info_box_draw's frame: the text window's rectangle.
struct window_frame : guest_record {
    static constexpr u32 record_size = 16 + vram_rect::record_size;
    GUEST_SUBRECORD(vram_rect, rect, 16);
    using guest_record::guest_record;
};

// A packet of `points` corners after a draw-mode and a colour word, ended.
u32 polyline(guest_context& ctx, u32 at, u32 colour, std::initializer_list<u32> points) {
    const gpu_packet p(ctx, at);
    u32 i = 0;
    p.set_command(i++, line_mode);
    p.set_command(i++, colour);
    for (u32 xy : points) p.set_command(i++, xy);
    p.set_command(i++, line_end);
    // The top byte counts the words after the tag, 6 for three corners; the link below it stays 0
    // until chain fills it in.
    p.set_tag(i << 24);
    return at + 4 + 4 * i;
}

void chain(guest_context& ctx, u32 from, u32 to) {
    const gpu_packet p(ctx, from);
    p.set_tag((p.tag() & 0xff000000) | (to & 0xffffff));
}
}  // namespace

GUEST_FUNCTION(0x80043488, target_info_box_draw, () -> void) {
    charge(ctx, 60);
    guest_frame_of<window_frame> f(ctx);
    const target_lock_record lock = target_lock(ctx);
    const hud_text name = lock.name_text(), info = lock.info_text();
    const render_view window(ctx, text_window(ctx));
    const vram_rect rect = f->rect();
    rect.set_x(344);
    rect.set_y(40);
    rect.set_w(148);
    rect.set_h(162);
    call<view_set_rect>(ctx, window, rect.at, 0u, 0u);
    const u32 window_entry = window.ot_entry() + 4 * hud_ot_index;
    call<hud_text_draw>(ctx, window_entry, name);
    // The name must be drawn first, since hud_text_draw works out text_bottom.
    const s16 h = (s16)(name.text_bottom() + 1);
    s32 c = lock.info_box_height();
    const s32 t = lock.info_box_target();
    // Moves a quarter of the way, rounded up so that it ends exactly on the target: from 0 to 40
    // the first steps are 10 and 8.
    if (c < t) c += (t - c + 3) >> 2;
    if (c > t) c -= (c - t + 3) >> 2;
    lock.set_info_box_height((u16)c);
    s16 s;
    if (info.text_start() != 0) {
        // Setting both places the info text under the name at once and undoes any scrolling begun
        // in the last frame.
        info.set_scroll(h);
        info.set_scroll_target(h);
        call<hud_text_draw>(ctx, window_entry, info);
        s = (s16)(c + h + 3);
    } else {
        s = (s16)(c + h + 1);
    }
    // Read after the texts are drawn, as they move the write pointer past their own glyphs.
    const u32 first = packet_write_ptr(ctx);
    if (first + box_packet_bytes >= packet_limit(ctx)) return;
    const u32 colour = guest_read32(ctx, hud_default_colour) & 0xffffff;
    const u32 b = polyline(ctx, first, colour | polyline_command,
                           {screen_xy(box_left, box_top), screen_xy(box_right, box_top), screen_xy(box_right, box_top + h)});
    u32 next = polyline(ctx, b, colour | polyline_command,
                        {screen_xy(box_left, box_top), screen_xy(box_left, box_top + h), screen_xy(box_right, box_top + h)});
    chain(ctx, first, b);
    u32 before_fill = b;
    // The description's frame is open at the top, where the name's box ends one pixel above it,
    // and is left out when the height is 0.
    if (c != 0) {
        const u32 lower = next;
        next = polyline(ctx, lower, colour | polyline4_command,
                        {screen_xy(box_left, h + 41), screen_xy(box_left, s + 40), screen_xy(box_right, s + 40),
                         screen_xy(box_right, h + 41)});
        chain(ctx, b, lower);
        before_fill = lower;
    }
    const gpu_packet fill(ctx, next);
    fill.set_tag(4u << 24);
    fill.set_command(0, fill_mode);
    fill.set_command(1, fill_command);
    // Starting at 341 and 146 wide, the fill covers columns 341 to 486, just inside the lines at
    // 340 and 487.
    fill.set_command(2, screen_xy(box_left + 1, box_top));
    fill.set_command(3, screen_xy(146, s));
    chain(ctx, before_fill, fill.at);
    lock.set_flags(lock.flags() & ~target_lock_bits::info_box_drawn);
    ot_link_chain(ctx, hud_ot_entry(ctx), first, fill.at);
    packet_write_ptr.set(ctx, fill.command_address(4));  // past its four command words
}
