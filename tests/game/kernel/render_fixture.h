// A fresh machine with the game heap, a 320 x 240 display, the graphics
// library's routines replaced (ordering tables are cleared as the library
// does) and draw lists whose handler functions are recording stand-ins.
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/kernel/draw_lists.h"
#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/gpu_lib.h"
#include "game/records/display_buffers.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

struct render_bench {
    fresh_machine m;
    guest_context& ctx = m.ctx;

    static constexpr u32 heap_base = 0x80120000;
    static constexpr u32 heap_size = 0x40000;
    static constexpr u32 display = 0x80102df4;
    static constexpr u32 lists = 0x80180000;  // list i at lists + 0x80 i
    // Stand-in functions named by the list records.
    static constexpr u32 item_create = 0x80070000, item_destroy = 0x80070010, item_draw = 0x80070020;
    static constexpr u32 item_pre = 0x80070030, item_post = 0x80070040;
    static constexpr u32 layer_pre = 0x80070050, layer_post = 0x80070060;

    std::vector<std::pair<u32, u32>> ot_clears;  // table, entries
    std::function<void()> on_clear;
    std::vector<std::string> trace;
    std::vector<u32> items;      // made by the item constructor, in order
    std::vector<u32> destroyed;  // items handed to the item destructor
    std::vector<u32> item_views;  // view argument of every item function
    bool fail_items = false;

    render_bench() {
        ctx.sp() = 0x801ff000;
        call<heap_init>(ctx, heap_base, heap_size);
        display_buffers d(ctx, display);
        const s16 b0[4] = {0, 0, 320, 240}, b1[4] = {0, 256, 320, 240};
        for (u32 i = 0; i < 4; ++i) {
            guest_write16(ctx, d.rect(0).at + 2 * i, (u16)b0[i]);
            guest_write16(ctx, d.rect(1).at + 2 * i, (u16)b1[i]);
        }
        display_buffers_ptr.set(ctx, display);
        stub_at<ot_clear_reverse>([this](guest_context& c) {
            u32 table = c.a0(), n = c.a1();
            ot_clears.push_back({table, n});
            for (u32 i = 0; i < n; ++i) poke32(table + 4 * i, i == 0 ? prim_tag_end : (table + 4 * (i - 1)) & 0xffffff);
            if (on_clear) on_clear();
        });
        stub_at<gpu_sync>();
        stub_at<gte_set_fog_range>();
        stub_at<matrix_multiply_to>();
        stub_at(item_create, [this](guest_context& c) {
            u32 item = fail_items ? 0 : call<heap_alloc>(c, 32, 0);
            if (item) items.push_back(item);
            c.v0() = item;
        });
        stub_at(item_destroy, [this](guest_context& c) { destroyed.push_back(c.a0()); });
        auto item_trace = [this](const char* what) {
            return [this, what](guest_context& c) {
                trace.push_back(std::string(what) + " " + std::to_string(index_of(c.a0())));
                item_views.push_back(c.a1());
            };
        };
        stub_at(item_draw, item_trace("draw"));
        stub_at(item_pre, item_trace("item pre"));
        stub_at(item_post, item_trace("item post"));
        auto layer_trace = [this](const char* what) {
            return [this, what](guest_context& c) {
                trace.push_back(std::string(what) + " " + std::to_string(view_layer(c, c.a0()).list_id()));
            };
        };
        stub_at(layer_pre, layer_trace("pre"));
        stub_at(layer_post, layer_trace("post"));
        call<draw_lists_init>(ctx);
        call<views_init>(ctx);
    }

    u32 index_of(u32 item) const {
        return (u32)(std::find(items.begin(), items.end(), item) - items.begin());
    }
    draw_list list(u32 id) const { return draw_list(ctx, lists + 0x80 * id); }

    // Registers list i with layer priority p[i] (negative: not registered).
    void register_lists(const std::vector<int>& p) {
        for (u32 i = 0; i < p.size(); ++i) {
            if (p[i] < 0) continue;
            draw_list l = list(i);
            l.set_id(i);
            l.set_layer_priority((s16)p[i]);
            l.handlers().set_item_create(item_create);
            l.handlers().set_item_destroy(item_destroy);
            l.handlers().set_item_draw(item_draw);
            call<draw_list_register>(ctx, l.at);
        }
    }
    void trace_layers() {
        for (u32 i = 0; i < render_view::layer_count; ++i) {
            list(i).set_layer_pre(layer_pre);
            list(i).set_layer_post(layer_post);
        }
    }
    // A node of list `id` with room for a kind of its own behind the header.
    u32 node(u32 id, u32 flags, u32 bytes = 64) {
        u32 n = call<heap_alloc>(ctx, bytes, 0);
        call<draw_list_add>(ctx, id, n, 0, flags);
        return n;
    }
};
