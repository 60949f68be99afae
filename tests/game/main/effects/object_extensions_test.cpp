// Object extensions: the module's life cycle, block set-up, enabling and
// disabling with user counts and the model flag, the disable walk down the
// linked objects, and the per-object steps.
#include <gtest/gtest.h>

#include <array>
#include <vector>
#include <vector>

#include "game/kernel/heap.h"
#include "tests/game/main/effects/extension_fixture.h"

namespace {

using kind_call = extension_bench::kind_call;
using slot = extension_bench::slot;

TEST(object_extensions, module_makes_its_block_and_runs_the_global_steps) {
    extension_bench b;
    object_extension_kinds(b.ctx, 1).set_global_init(0);  // a kind without the function
    constexpr u32 state = 0x80176f00;
    b.log.watch(heap_alloc::address, state);
    b.log.watch(heap_free::address);
    call<object_extensions_module_init>(b.ctx);
    ASSERT_EQ(object_extensions_module(b.ctx), state);
    ASSERT_EQ(b.log.to(heap_alloc::address).size(), 1u);
    EXPECT_EQ(b.log.to(heap_alloc::address)[0].a0, 40u + 4 + 8 + 12);
    EXPECT_EQ(b.log.to(heap_alloc::address)[0].a1, object_extensions_heap_tag);
    const object_extensions_state st(b.ctx, state);
    EXPECT_EQ(st.active_kinds(), 7u);
    EXPECT_EQ(st.user_counts(), state + 16);
    EXPECT_EQ(st.global_table(), state + 28);
    // Global data areas back to back after the header, each its exact size.
    const u32 data[3] = {state + 40, state + 44, state + 52};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(st.global_data(k), data[k]) << k;
        EXPECT_EQ(st.user_count(k), 0u) << k;
    }
    EXPECT_EQ(b.kind_calls(), (std::vector<kind_call>{{0, slot::global_init, data[0], 0}, {2, slot::global_init, data[2], 0}}));

    // Users: kinds 0 and 1 on one object, kind 1 on another.
    const game_object one = b.object(7), two = b.object(7);
    call<object_extensions_enable>(b.ctx, one.extension(), 3u);
    call<object_extensions_enable>(b.ctx, two.extension(), 2u);
    EXPECT_EQ(st.user_count(0), 1u);
    EXPECT_EQ(st.user_count(1), 2u);
    EXPECT_EQ(st.user_count(2), 0u);
    b.log.calls.clear();
    call<object_extensions_module_update>(b.ctx);
    EXPECT_EQ(b.kind_calls(), (std::vector<kind_call>{{0, slot::global_frame, data[0], 0}, {1, slot::global_frame, data[1], 0}}));

    // Shutdown runs every kind's shutdown, users or not, and frees the block.
    b.log.calls.clear();
    call<object_extensions_module_shutdown>(b.ctx);
    EXPECT_EQ(b.kind_calls(), (std::vector<kind_call>{{0, slot::global_shutdown, data[0], 0},
                                                      {1, slot::global_shutdown, data[1], 0},
                                                      {2, slot::global_shutdown, data[2], 0}}));
    EXPECT_EQ(object_extensions_module(b.ctx), 0u);
    ASSERT_EQ(b.log.to(heap_free::address).size(), 1u);
    EXPECT_EQ(b.log.to(heap_free::address)[0].a0, state);
}

// The heap has no room: the module stays absent and its steps do nothing;
// objects still enable and disable their kinds.
TEST(object_extensions, module_without_its_block_stays_absent) {
    extension_bench b;
    object_extension_kinds(b.ctx, 2).set_global_size(0x100000);
    call<object_extensions_module_init>(b.ctx);
    EXPECT_EQ(object_extensions_module(b.ctx), 0u);
    const game_object o = b.object(1);
    call<object_extensions_enable>(b.ctx, o.extension(), 1u);
    call<object_extensions_module_update>(b.ctx);
    call<object_extensions_disable>(b.ctx, o.extension(), 1u);
    call<object_extensions_module_shutdown>(b.ctx);
    EXPECT_EQ(b.kind_calls(), (std::vector<kind_call>{{0, slot::enable, o.extension(), o.extension() + 52},
                                                      {0, slot::disable, o.extension(), o.extension() + 52}}));
    EXPECT_EQ(b.block(o).active(), 0u);
}

TEST(object_extensions, setup_lays_out_the_present_kinds) {
    struct row {
        u32 mask;
        u32 size;
        std::array<s8, 3> index;
        std::vector<u32> data;  // offsets from the block
    };
    // Per-object sizes 8, 12, 16.
    const row rows[] = {
        {0, 0, {-1, -1, -1}, {}},
        {5, 4 + 8 + 4 + 16, {0, -1, 1}, {56, 64}},
        {2, 4 + 12, {-1, 0, -1}, {52}},
        {7, 12 + 36, {0, 1, 2}, {60, 68, 80}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mask);
        extension_bench b;
        EXPECT_EQ(call<object_extensions_size>(b.ctx, r.mask), r.size);
        for (u32 i = 0; i < 0x100; i += 4) guest_write32(b.ctx, extension_bench::blocks_at + i, 0xffffffff);
        const game_object o = b.object(r.mask);
        const extension_block x = b.block(o);
        EXPECT_EQ(x.owner(), o.at);
        EXPECT_EQ(x.kinds_present(), r.mask);
        EXPECT_EQ(x.active(), 0u);
        EXPECT_EQ(x.data_table(), x.at + 48);
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(x.kind_index(k), r.index[k]) << k;
        u32 d = 0;
        for (u32 k = 0; k < 3; ++k) {
            const u32 want = r.index[k] < 0 ? 0 : x.at + r.data[(u32)r.index[k]];
            EXPECT_EQ(call<object_extension_data>(b.ctx, x.at, k), want) << k;
            if (want == 0) continue;
            EXPECT_EQ(guest_read32(b.ctx, x.at + 48 + 4 * d++), want) << k;
            const u32 size = object_extension_kinds(b.ctx, k).object_size();
            for (u32 i = 0; i < size; i += 4) EXPECT_EQ(guest_read32(b.ctx, want + i), 0u) << k << " +" << i;
        }
        EXPECT_EQ(call<object_extension_data>(b.ctx, x.at, 3u), 0u);  // no such kind
    }
}

TEST(object_extensions, enable_and_disable_change_each_kind_once) {
    extension_bench b;
    call<object_extensions_module_init>(b.ctx);
    const object_extensions_state st(b.ctx, object_extensions_module(b.ctx));
    const game_object o = b.object(3);  // kinds 0 and 1 present
    const extension_block x = b.block(o);
    // The enabled bit is set before the kind's function runs, cleared before its disable.
    std::vector<u32> seen;
    for (u32 s : {(u32)slot::enable, (u32)slot::disable})
        for (u32 k = 0; k < 2; ++k)
            b.log.watch(extension_bench::function(k, s), 0, [&, x](guest_context&) { seen.push_back(x.active()); });
    b.log.calls.clear();
    call<object_extensions_enable>(b.ctx, x.at, 7u);  // kind 2 is absent
    call<object_extensions_enable>(b.ctx, x.at, 1u);  // already on
    EXPECT_EQ(x.active(), 3u);
    EXPECT_EQ(b.kind_calls(), (std::vector<kind_call>{{0, slot::enable, x.at, x.at + 56}, {1, slot::enable, x.at, x.at + 64}}));
    EXPECT_EQ(seen, (std::vector<u32>{1, 3}));
    EXPECT_EQ(st.user_count(0), 1u);
    EXPECT_EQ(st.user_count(1), 1u);
    EXPECT_EQ(st.user_count(2), 0u);

    b.log.calls.clear();
    seen.clear();
    call<object_extensions_disable>(b.ctx, x.at, 2u);
    call<object_extensions_disable>(b.ctx, x.at, 2u);  // already off
    EXPECT_EQ(b.kind_calls(), (std::vector<kind_call>{{1, slot::disable, x.at, x.at + 64}}));
    EXPECT_EQ(seen, (std::vector<u32>{1}));
    EXPECT_EQ(x.active(), 1u);
    EXPECT_EQ(st.user_count(1), 0u);
    // A freed object keeps its count: nothing runs disable for it.
    EXPECT_EQ(st.user_count(0), 1u);
}

// The model flag (the hidden bit of the model's view item) is set while a
// kind of extension_model_flag_kinds is enabled; enabling other kinds leaves
// it, disabling clears it once no such kind remains.
TEST(object_extensions, model_flag_follows_the_flagged_kinds) {
    struct row {
        const char* what;
        std::vector<std::pair<bool, u32>> steps;  // enable?, mask
        bool hidden_before, hidden_after;
    };
    const row rows[] = {
        {"enable a flagged kind", {{true, 4}}, false, true},
        {"enable another kind leaves it clear", {{true, 1}}, false, false},
        {"enable another kind leaves it set", {{true, 1}}, true, true},
        {"disable the flagged kind", {{true, 5}, {false, 4}}, false, false},
        {"disable another kind keeps it", {{true, 5}, {false, 1}}, false, true},
        {"disable with nothing flagged clears it", {{false, 1}}, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        extension_bench b;
        extension_model_flag_kinds.set(b.ctx, 4);
        const game_object o = b.object(7);
        const extension_bench::model m = b.give_model(o, 1);
        m.item.set_flags(r.hidden_before ? view_item_hidden | 0x10u : 0x10u);
        for (const auto& [on, mask] : r.steps)
            on ? call<object_extensions_enable>(b.ctx, o.extension(), mask)
               : call<object_extensions_disable>(b.ctx, o.extension(), mask);
        EXPECT_EQ(m.item.flags(), r.hidden_after ? view_item_hidden | 0x10u : 0x10u);
    }
    // No model component: nothing to flag, and nothing read through it.
    extension_bench b;
    extension_model_flag_kinds.set(b.ctx, 4);
    const game_object o = b.object(4);
    call<object_extensions_enable>(b.ctx, o.extension(), 4u);
    call<object_extensions_disable>(b.ctx, o.extension(), 4u);
    EXPECT_EQ(b.block(o).active(), 0u);
}

// Disabling disables the same kinds on the objects linked along +84 first,
// the deepest first; the walk stops at an object without a block and at its
// limit when the links go round.
TEST(object_extensions, disable_walks_the_linked_objects_deepest_first) {
    struct row {
        const char* what;
        std::vector<bool> blocks;      // objects 0..n-1 linked in a chain; has a block?
        bool round;                    // the last links back to the first
        std::vector<u32> disabled;     // objects whose disable ran, in order
    };
    const row rows[] = {
        {"one object", {true}, false, {0}},
        {"a chain of three", {true, true, true}, false, {2, 1, 0}},
        {"the chain stops at an object without a block", {true, true, false, true}, false, {1, 0}},
        {"links that go round", {true, true}, true, {1, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        extension_bench b;
        std::vector<game_object> os;
        for (bool with : r.blocks) os.push_back(b.object(1, 1, {0, 0, 0}, with));
        for (size_t i = 0; i + 1 < os.size(); ++i) os[i].set_child_link(os[i + 1].at);
        if (r.round) os.back().set_child_link(os[0].at);
        for (const game_object& o : os)
            if (o.extension() != 0) call<object_extensions_enable>(b.ctx, o.extension(), 1u);
        b.log.calls.clear();
        call<object_extensions_disable>(b.ctx, os[0].extension(), 1u);
        std::vector<u32> order;
        for (const kind_call& c : b.kind_calls()) {
            EXPECT_EQ(c.slot, (u32)slot::disable);
            order.push_back((c.a0 - extension_bench::blocks_at) / 0x100);
        }
        EXPECT_EQ(order, r.disabled);
    }
}

TEST(object_extensions, per_object_steps_run_the_enabled_kinds) {
    extension_bench b;
    const game_object o = b.object(7);
    const extension_block x = b.block(o);
    object_extension_kinds(b.ctx, 0).set_update(0);
    call<object_extensions_enable>(b.ctx, x.at, 5u);
    current_object.set(b.ctx, o.at);
    b.log.calls.clear();
    call<object_extensions_update>(b.ctx);
    call<object_extensions_draw>(b.ctx);
    const u32 d0 = x.at + 60, d2 = x.at + 80;
    EXPECT_EQ(b.kind_calls(), (std::vector<kind_call>{{2, slot::update, x.at, d2}, {0, slot::draw, x.at, d0}, {2, slot::draw, x.at, d2}}));
    // The ordering-table window of the view being drawn (256 entries, shift 4).
    const prim_render_context p = render_context(b.ctx);
    EXPECT_EQ(p.ot_base(), mesh_bench::ot_at);
    EXPECT_EQ(p.ot_low(), mesh_bench::ot_at + 8);
    EXPECT_EQ(p.ot_high(), mesh_bench::ot_at + 4 * 256);
    EXPECT_EQ(p.depth_shift(), 4u);
}

}  // namespace
