// A machine for the overlay and inventory tests: the HUD machine with the
// overlay list set up, the handler and size tables filled with the labels the
// runner knows, a sine table, a script builder and recorded text draws.
#pragma once
#include <cmath>
#include <vector>

#include "game/library/geometry.h"
#include "game/library/vblank.h"
#include "game/main/hud/inventory.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/main/hud/hud_fixture.h"

// Builds overlay scripts in guest memory, runs the overlay code on them and reads back what it
// drew. script() turns each script_command into a command record, with skip becoming the skip bit,
// and start() makes a list node from the script's address. A run or draw then leaves packets that
// world_packets() and world_words() read from the world layer, while text draws land in texts.
// start() raises live_blocks, and free_node() and clear_overlays() bring it down again as nodes
// go.
struct script_command {
    u8 opcode;
    u16 a = 0, b = 0, c = 0, d = 0;
    bool skip = false;
};

struct overlay_machine : hud_machine {
    static constexpr u32 scripts = 0x80168000;
    // Opcode n's handler label in table order, as the game's tables hold them.
    static constexpr u32 opcode_labels[16] = {
        overlay_label::panel,        overlay_label::box_a,         overlay_label::box_b,
        overlay_label::frame_a,      overlay_label::frame_b,       overlay_label::rule_a,
        overlay_label::rule_b,       overlay_label::double_rule_a, overlay_label::double_rule_b,
        overlay_label::arrow_left,   overlay_label::box_a,         overlay_label::none,
        overlay_label::arrow_right,  overlay_label::arrow_up,      overlay_label::arrow_down,
        overlay_label::none};
    static constexpr u8 opcode_bytes[16] = {60, 20, 20, 120, 120, 20, 20, 40, 40, 32, 20, 0, 32, 32, 32, 0};

    // The first four fields come from a0 to a3, the rest from the stack at sp + 16 upwards, above
    // the 16 bytes the MIPS calling convention keeps for the register arguments.
    struct text_call {
        u32 font, string, fade, view, ot_index, mesh, arguments;
    };
    std::vector<text_call> texts;
    u32 next_script = scripts;

    overlay_machine() {
        for (u32 a = 0; a < 4096; ++a) {
            const double r = a * 2 * M_PI / 4096;
            const s16 s = (s16)std::lround(4096 * std::sin(r)), c = (s16)std::lround(4096 * std::cos(r));
            // Sine goes in the low half and cosine in the high half. The u16 cast keeps a negative
            // sine out of the cosine: entry 3072 is 0x0000f000.
            sine_cosine_table.set(ctx, a, (u32)(u16)s | (u32)(u16)c << 16);
        }
        for (u32 op = 0; op < 16; ++op) {
            overlay_handler_table.set(ctx, op, opcode_labels[op]);
            overlay_command_sizes.set(ctx, op, opcode_bytes[op]);
        }
        // Each colour differs from the others, so a packet's colour word tells which one its
        // handler read.
        guest_write32(ctx, overlay_colour_panel, 0x00102030);
        guest_write32(ctx, overlay_colour_panel_top, 0x00405060);
        guest_write32(ctx, overlay_colour_box_a, 0x00a0b0c0);
        guest_write32(ctx, overlay_colour_box_b, 0x00a1b1c1);
        guest_write32(ctx, overlay_colour_line_a, 0x00112233);
        guest_write32(ctx, overlay_colour_line_b, 0x00445566);
        guest_write32(ctx, overlay_colour_arrow, 0x00778899);
        render_view v(ctx, world_layer);
        v.rect().set_x(0);
        v.rect().set_y(8);
        v.rect().set_w(512);
        v.rect().set_h(224);
        stub_at<font_text_draw>([this](guest_context& c) {
            const u32 sp = c.sp();
            texts.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, sp + 16), guest_read32(c, sp + 20),
                             guest_read32(c, sp + 24)});
        });
        call<overlay_scripts_init>(ctx);
    }

    // A script of the commands and its end marker; its address.
    u32 script(const std::vector<script_command>& commands, bool end = true) {
        const u32 at = next_script;
        u32 k = 0;
        for (const auto& s : commands) {
            const overlay_command c(ctx, at + overlay_command::record_size * k++);
            c.set_word(s.opcode | (s.skip ? overlay_command::skip_bit : 0));
            c.set_a(s.a);
            c.set_b(s.b);
            c.set_c(s.c);
            c.set_d(s.d);
        }
        if (end) overlay_command(ctx, at + overlay_command::record_size * k++).set_word(overlay_command::end_opcode);
        // The gap of 0x40 bytes keeps the next script clear of this one's records.
        next_script = at + overlay_command::record_size * k + 0x40;
        return at;
    }
    overlay_command command(u32 script, u32 k) {
        return overlay_command(ctx, script + overlay_command::record_size * k);
    }
    u32 start(u32 script) {
        const u32 n = call<overlay_script_start>(ctx, script, world_layer, 1u);
        // A failed start returns 0 and has no block to count.
        if (n) ++live_blocks;
        return n;
    }
    void free_node(u32 node) {
        call<list_node_unlink_free>(ctx, node);
        --live_blocks;
    }
    void clear_overlays() {
        call<overlay_scripts_clear>(ctx);
        live_blocks = 0;
    }
    // Entry 1 of the view's ordering table, four bytes in, matches the index 1 that start()
    // passes.
    std::vector<u32> world_packets() const { return walk(render_view(ctx, world_layer).ot_entry() + 4); }
    // Each packet's command words, in drawing order.
    std::vector<std::vector<u32>> world_words() const {
        std::vector<std::vector<u32>> out;
        for (u32 p : world_packets()) out.push_back(words(p));
        return out;
    }
    std::vector<u32> list_nodes() const {
        std::vector<u32> out;
        // The list is a ring through its head, so the walk ends on returning there; the cap of 64
        // stops it if a broken link never does.
        for (u32 at = overlay_list(ctx).next(); at != overlay_list.address && out.size() < 64;)
            out.push_back(at), at = list_link(ctx, at).next();
        return out;
    }
};

// Packs a GPU vertex or size word, y above x. The u16 casts keep a negative x out of y: (-1, 2)
// gives 0x0002ffff.
constexpr u32 xy_word(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }
