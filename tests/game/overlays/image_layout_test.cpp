#include <gtest/gtest.h>

#include "game/declarations/overlays/image_layout.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

// A module linked into two images: one body, a layout record per image and a
// thin row per image.
u32 overlay_base_layout_test_a;
u32 overlay_base_layout_test_b;

namespace {

struct counter_layout {
    image_ref image;
    u32 bump;     // function offset
    u32 counter;  // data offsets
    u32 step;
};
constexpr counter_layout counter_in_a{{&overlay_base_layout_test_a, 0x100}, 0x10, 0x80, 0x84};
constexpr counter_layout counter_in_b{{&overlay_base_layout_test_b, 0x200}, 0x40, 0x1f0, 0x20};
static_assert(image_fits<u32>(counter_in_a.image, counter_in_a.counter) && image_fits<u32>(counter_in_a.image, counter_in_a.step));
static_assert(image_fits<u32>(counter_in_b.image, counter_in_b.counter) && image_fits<u32>(counter_in_b.image, counter_in_b.step));

// The one body: adds the image's step to the image's counter; returns the new count.
u32 counter_bump(guest_context& ctx, const counter_layout& l) {
    const image_variable<u32> counter{l.image, l.counter}, step{l.image, l.step};
    counter.set(ctx, counter(ctx) + step(ctx));
    return counter(ctx);
}

constexpr image_ref fits_test{nullptr, 0x100};
static_assert(image_fits<u32>(fits_test, 0xfc) && !image_fits<u32>(fits_test, 0x100) && !image_fits<u32>(fits_test, 0x82));
static_assert(image_fits<u16>(fits_test, 0xfe) && !image_fits<u32>(fits_test, 0xf8, 3));
constexpr u32 ordered[] = {0x10, 0x40, 0x80}, repeated[] = {0x10, 0x40, 0x40}, unsorted[] = {0x40, 0x10},
              outside[] = {0x10, 0x100}, unaligned[] = {0x12};
static_assert(image_rows_ordered(fits_test, ordered) && !image_rows_ordered(fits_test, repeated) &&
              !image_rows_ordered(fits_test, unsorted) && !image_rows_ordered(fits_test, outside) &&
              !image_rows_ordered(fits_test, unaligned));

}  // namespace

GUEST_OVERLAY_DECLARE(layout_test_a, 0x10, counter_bump_in_a, () -> u32);
GUEST_OVERLAY_DECLARE(layout_test_b, 0x40, counter_bump_in_b, () -> u32);
GUEST_OVERLAY_FUNCTION(layout_test_a, 0x10, counter_bump_in_a, () -> u32) { return counter_bump(ctx, counter_in_a); }
GUEST_OVERLAY_FUNCTION(layout_test_b, 0x40, counter_bump_in_b, () -> u32) { return counter_bump(ctx, counter_in_b); }
static_assert(counter_bump_in_a::offset == counter_in_a.bump && counter_bump_in_b::offset == counter_in_b.bump);

// Each image's row works on that image's own data, wherever the image lies.
TEST(image_layout, one_body_works_on_each_images_own_data) {
    fresh_machine m;
    synthetic_overlay_load("layout_test_a", &overlay_base_layout_test_a, 0x80120000, 0x100);
    synthetic_overlay_load("layout_test_b", &overlay_base_layout_test_b, 0x80130400, 0x200);
    guest_write32(m.ctx, 0x80120080, 10), guest_write32(m.ctx, 0x80120084, 1);
    guest_write32(m.ctx, 0x801305f0, 500), guest_write32(m.ctx, 0x80130420, 7);
    EXPECT_EQ(call_address(m.ctx, 0x80120010), 11u);
    EXPECT_EQ(call_address(m.ctx, 0x80130440), 507u);
    EXPECT_EQ(call<counter_bump_in_a>(m.ctx), 12u);
    EXPECT_EQ(guest_read32(m.ctx, 0x801305f0), 507u);
    EXPECT_EQ(guest_read32(m.ctx, 0x80120080), 12u);
}

// An import of an image without a native body reaches the image's code.
constexpr image_ref layout_test_a_image{&overlay_base_layout_test_a, 0x100};
GUEST_OVERLAY_IMPORT(layout_test_a, 0x20, layout_test_import, (u32 value) -> u32, image_data, "a test import");
TEST(image_layout, an_import_runs_the_images_code) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    synthetic_overlay_load("layout_test_a", &overlay_base_layout_test_a, 0x80120000, 0x100);
    place_words(0x80120020, {0x03e00008, 0x24820003});  // jr ra; addiu v0, a0, 3
    EXPECT_EQ(call<layout_test_import>(m.ctx, 4u), 7u);
}
