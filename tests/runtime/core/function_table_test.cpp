#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/function_table.h"
#include "runtime/core/guest_function.h"
#include "runtime/core/memory.h"
#include "tests/support/fresh_machine.h"
#include "game/declarations/overlays/overlay_list_decl.h"

// Test functions live at the top of the main window, beyond the game's code.
GUEST_DECLARE(0x800e0000, table_test_leaf, (u32 a, u32 b, u32 c, u32 d, u32 e) -> u32);
GUEST_DECLARE(0x800e0010, table_test_caller, (u32 a) -> u32);
GUEST_DECLARE(0x800e0020, table_test_recurse, (u32 depth) -> u32);

GUEST_FUNCTION(0x800e0000, table_test_leaf, (u32 a, u32 b, u32, u32, u32 e) -> u32) { return a + b + e; }
GUEST_FUNCTION(0x800e0010, table_test_caller, (u32 a) -> u32) {
    u32 depth_inside = shadow_depth;
    return call<table_test_leaf>(ctx, a, 1, 0, 0, 100) * 1000 + depth_inside;
}
// The innermost call returns the depth; the others pass it on.
GUEST_FUNCTION(0x800e0020, table_test_recurse, (u32 depth) -> u32) {
    if (depth == 0) return shadow_depth;
    return call<table_test_recurse>(ctx, depth - 1);
}

// Calls itself with 4 KB of native locals per call, without end.
GUEST_DECLARE(0x800e0024, table_test_heavy_recurse, (u32 n) -> u32);
GUEST_FUNCTION(0x800e0024, table_test_heavy_recurse, (u32 n) -> u32) {
    volatile u8 locals[4096];
    locals[n & 4095] = (u8)n;
    return call<table_test_heavy_recurse>(ctx, n + 1) + locals[0];
}

// A small overlay of the tests' own: two functions at offsets 0 and 8.
u32 overlay_base_test_overlay;
GUEST_OVERLAY_DECLARE(test_overlay, 0x0, test_overlay_first, () -> u32);
GUEST_OVERLAY_DECLARE(test_overlay, 0x8, test_overlay_second, () -> u32);
GUEST_OVERLAY_FUNCTION(test_overlay, 0x0, test_overlay_first, () -> u32) { return shadow_ring[(shadow_depth - 1) & 0xfff]; }
GUEST_OVERLAY_FUNCTION(test_overlay, 0x8, test_overlay_second, () -> u32) { return 2; }

namespace {
constexpr u32 overlay_size = 0x40;

u32 seed_overlay_image(u32 start) {
    u32 sum = 0;
    for (u32 i = 0; i < overlay_size / 4; ++i) {
        u32 w = 0x01000000u * i + 0x1234;
        guest_write32(guest_cpu, start + 4 * i, w);
        sum += w;
    }
    return sum;
}

void counting_hook(guest_context& ctx, guest_body body) {
    body(ctx);
    ctx.v0() += 1;
}
}  // namespace

TEST(function_tables, lookup_by_any_view_and_alignment) {
    fresh_machine m;
    struct lookup_case {
        u32 address;
        guest_entry want;
    };
    const lookup_case cases[] = {
        {0x800e0000, &table_test_leaf::entry}, {0x000e0000, &table_test_leaf::entry},
        {0x800e0002, nullptr},                 {0xa00e0000, nullptr},
        {0x800e0004, nullptr},                 {0x800e0010, &table_test_caller::entry},
        {0x80010004, nullptr},
    };
    for (auto c : cases) EXPECT_EQ(host_function_for(c.address), c.want) << std::hex << c.address;
}

TEST(function_tables, typed_call_passes_stack_arguments_and_keeps_the_shadow_stack) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    EXPECT_EQ(call<table_test_caller>(m.ctx, 5), (5u + 1 + 100) * 1000 + 1);
    EXPECT_EQ(shadow_depth, 0u);
    EXPECT_EQ(shadow_main_ring[0], 0x800e0010u);
    EXPECT_EQ(shadow_main_ring[1], 0x800e0000u);
}

TEST(function_tables, hooks_wrap_the_body_and_can_be_removed) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    EXPECT_TRUE(hook_set(0x800e0000, counting_hook));
    EXPECT_EQ(call<table_test_leaf>(m.ctx, 2, 3, 0, 0, 0), 6u);
    EXPECT_TRUE(hook_set(0x800e0000, nullptr));
    EXPECT_EQ(call<table_test_leaf>(m.ctx, 2, 3, 0, 0, 0), 5u);
    EXPECT_FALSE(hook_set(0x800e0004, counting_hook));
    EXPECT_NE(m.read_file("qel.log").find("hook_set: 800e0004 is not a recompiled function\n"), std::string::npos);
}

TEST(function_tables, nesting_up_to_the_depth_limit_returns_through_every_level) {
    fresh_machine m;
    EXPECT_EQ(call<table_test_recurse>(m.ctx, guest_call_depth_limit - 1), guest_call_depth_limit);
    EXPECT_EQ(shadow_depth, 0u);
    u32 newest[3];
    shadow_depth = guest_call_depth_limit;  // look at the ring as the innermost call saw it
    ASSERT_EQ(shadow_newest(newest, 3), 3);
    EXPECT_EQ(newest[0], 0x800e0020u);
    shadow_depth = 0;
}

// The game's overlay list reaches the runtime through its registration
// section: the first descriptors, in the list's order, bound to the list's
// base variables.
TEST(function_tables, the_games_overlay_list_is_registered_in_order) {
    fresh_machine m;
    const auto& d = overlay_descriptors();
    ASSERT_EQ(d.size(), 24u);
    EXPECT_EQ(registered_overlay_count(), 24);
    EXPECT_EQ(game_overlay_count, 24);
    EXPECT_STREQ(d[0].name, "gt");
    EXPECT_EQ(d[1].image_size, 0x34384u);
    EXPECT_EQ(d[1].base, &overlay_base_tovak1);
    EXPECT_EQ(d[23].word_sum, 3448878122u);
    EXPECT_EQ(*d[23].base, 0u);
}

// Descriptors added by hand are dropped again and the list's bases cleared.
TEST(function_tables, init_restores_the_registered_overlays) {
    fresh_machine m;
    overlay_base_tovak1 = 0x80100000;
    overlay_descriptor_add("test_overlay", overlay_size, 0, &overlay_base_test_overlay);
    ASSERT_EQ(overlay_descriptors().size(), 25u);
    function_tables_init();
    EXPECT_EQ(overlay_descriptors().size(), 24u);
    EXPECT_EQ(registered_overlay_count(), 24);
    EXPECT_EQ(overlay_base_tovak1, 0u);
    EXPECT_STREQ(overlay_descriptors()[23].name, "ti");
}

TEST(function_tables, overlay_registration_binds_recognised_images) {
    fresh_machine m;
    u32 sum = seed_overlay_image(0x80100000);
    overlay_descriptor_add("test_overlay", overlay_size, sum, &overlay_base_test_overlay);

    overlay_register(0x00100000, 0x00100000 + overlay_size);  // a non-KSEG0 pointer
    ASSERT_EQ(loaded_overlays().size(), 1u);
    EXPECT_EQ(overlay_base_test_overlay, 0x80100000u);
    EXPECT_EQ(host_function_for(0x80100008), &test_overlay_second::entry);
    EXPECT_EQ(host_function_for(0x00100000), &test_overlay_first::entry);
    EXPECT_EQ(host_function_for(0x80100004), nullptr);
    EXPECT_EQ(host_function_for(0x80100002), nullptr);
    // the wrapper reports base + offset on the shadow stack
    EXPECT_EQ(call<test_overlay_first>(m.ctx), 0x80100000u);
    EXPECT_NE(m.read_file("qel.log").find("overlay test_overlay: 2 native functions at 00100000\n"),
              std::string::npos);

    // the same image at the same base again leaves one entry
    overlay_register(0x80100000, 0x80100000 + overlay_size);
    EXPECT_EQ(loaded_overlays().size(), 1u);

    // an unknown image over part of it removes the old entry (raw start normalised)
    overlay_register(0x00100020, 0x00100020 + 0x100);
    EXPECT_TRUE(loaded_overlays().empty());
    EXPECT_EQ(host_function_for(0x80100008), nullptr);
    EXPECT_NE(m.read_file("qel.log").find("overlay at 00100020 (size 100) is not a known image - interpreting it\n"),
              std::string::npos);
}

TEST(function_tables, modified_or_disabled_overlays_are_interpreted) {
    fresh_machine m;
    u32 sum = seed_overlay_image(0x80100000);
    overlay_descriptor_add("test_overlay", overlay_size, sum, &overlay_base_test_overlay);
    guest_write32(m.ctx, 0x80100010, 0xffffffff);
    overlay_register(0x80100000, 0x80100000 + overlay_size);
    EXPECT_TRUE(loaded_overlays().empty());
    EXPECT_NE(m.read_file("qel.log").find("overlay test_overlay: image differs from the recompiled one (modded?)"),
              std::string::npos);

    seed_overlay_image(0x80100000);
    overlay_register(0x80100000, 0x80100000 + overlay_size);
    ASSERT_EQ(loaded_overlays().size(), 1u);
    overlays_native = 0;
    overlay_register(0x80100000, 0x80100000 + overlay_size);
    overlays_native = 1;
    EXPECT_TRUE(loaded_overlays().empty()) << "overlapping entries are still removed";
}

TEST(function_tables, overlay_list_restore_rebuilds_entries) {
    fresh_machine m;
    u32 sum = seed_overlay_image(0x80100000);
    int index = overlay_descriptor_add("test_overlay", overlay_size, sum, &overlay_base_test_overlay);
    loaded_overlays_restore({{index, 0x80120000}});
    EXPECT_EQ(host_function_for(0x80120008), &test_overlay_second::entry);
}

namespace {
coroutine host_side;
coroutine task_side;
void heavy_task(void*) { call<table_test_heavy_recurse>(guest_cpu, 0); }
}  // namespace

// Native bodies that recurse without end: the depth limit stops the plain
// ones, the native stack's reserve those with large frames, both in the fatal
// report with exit code 3 before any guard page is reached.
TEST(function_tables_death, endless_native_recursion_ends_in_the_fatal_report) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            fresh_machine m;
            call<table_test_recurse>(m.ctx, 100000);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3),
        "FATAL: guest stack overflow: 1024 nested calls(.|\n)*guest call stack \\(innermost first\\):( 800e0020){24}\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            fresh_machine m;
            coroutine_stacks_init();
            coroutine_create(task_side, 1, heavy_task, nullptr);
            coroutine_switch(host_side, task_side);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3),
        "FATAL: guest stack overflow: native stack used up after [0-9]+ nested calls(.|\n)*"
        "guest call stack \\(innermost first\\):( 800e0024){24}\n");
}

// The records of code without a native body: one per import however many
// files include its header, with its reason and where it is declared.
TEST(function_tables, code_without_a_body_is_recorded_once_with_its_reason) {
    std::map<std::string, int> seen;
    const guest_interpreted_record* door = nullptr;
    const guest_interpreted_record* gun_event = nullptr;
    for (const guest_interpreted_record* r : guest_interpreted_records()) {
        ++seen[std::string(r->overlay ? r->overlay : "main") + " " + r->name];
        if (std::strcmp(r->name, "spawn_door_task_alt") == 0) door = r;
        if (std::strcmp(r->name, "aiming_gun_event_tovak1") == 0) gun_event = r;
    }
    for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
    // An import of a header that many files include.
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->address, 0x80098a78u);
    EXPECT_EQ(door->overlay, nullptr);
    EXPECT_EQ(door->reason, no_body_reason::disc_code);
    EXPECT_NE(std::strstr(door->file, "game/declarations/main/scripts/group_classes.h"), nullptr);
    // A routine an image keeps as its own code: tovak1's aiming gun event handler.
    ASSERT_NE(gun_event, nullptr);
    EXPECT_STREQ(gun_event->overlay, "tovak1");
    EXPECT_EQ(gun_event->address, 0xc448u);
    EXPECT_EQ(gun_event->reason, no_body_reason::image_data);
    EXPECT_GT(std::strlen(gun_event->note), 0u);
}
