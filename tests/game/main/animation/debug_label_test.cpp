#include <gtest/gtest.h>

#include <array>

#include "game/kernel/debug_text.h"
#include "game/kernel/render_start.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/entity_record.h"
#include "game/records/render_view.h"
#include "game/records/text_cursor.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"

namespace {

// Three lines above the projected position, in a colour of type and variant.
TEST(object_debug_label_draw, three_lines_at_the_projected_position) {
    game_machine m;
    constexpr u32 obj_at = 0x80180000, entity_at = 0x80180400, view_at = 0x80181000, world_at = 0x80182000;
    constexpr u32 cursor_at = 0x800cbbac;
    const game_object o(m.ctx, obj_at);
    o.set_entity(entity_at);
    o.set_position_x(140);
    o.set_position_y(80);
    o.set_position_z(1500);
    const entity_record e(m.ctx, entity_at);
    e.set_type(0x1234);
    e.set_variant(5);
    e.set_id(0x801);
    e.set_group(3);
    e.set_script(4);
    current_object.set(m.ctx, obj_at);
    main_view.set(m.ctx, world_at);
    scratch_current_view.set(m.ctx, view_at);
    const render_view view(m.ctx, view_at);
    for (u32 i = 0; i < 3; ++i) view.rotation().set_rc(i, i, 4096);
    view.rotation().set_t(0, 100);   // the camera's position
    view.rotation().set_t(1, 40);
    view.rotation().set_t(2, 500);
    // Controls 24 and 25 hold the screen centre in 16.16 fixed point, here 160 and 120, and 26 is
    // the projection distance H.
    gte_write_control(m.ctx, 24, 160u << 16);
    gte_write_control(m.ctx, 25, 120u << 16);
    gte_write_control(m.ctx, 26, 250);
    std::vector<std::array<u32, 4>> lines;
    // The cursor's position is copied at the moment of each call, since a cursor that moves
    // between lines would show only its last state afterwards.
    stub_at<text_printf>([&](guest_context& c) {
        const text_cursor t(c, c.a0());
        lines.push_back({c.a1(), (u32)(t.x() & 0xffff) | (u32)t.y() << 16, c.a2(), c.a3()});
    });
    call<object_debug_label_draw>(m.ctx);
    const text_cursor t(m.ctx, cursor_at);
    EXPECT_EQ(t.view(), world_at);
    // The low byte is the variant, 5, and the middle one is the low byte of the type, 0x34 of
    // 0x1234.
    EXPECT_EQ(t.colour(), 0x773405u);
    // (40, 40) at depth 1000 with H 250: 10 right and 10 down of the centre.
    const u32 at = 170, y = 130;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (std::array<u32, 4>{0x800efcb4, at | (y - 21) << 16, 0x1234, 5}));
    EXPECT_EQ(lines[1][0], 0x800efcbcu);
    EXPECT_EQ(lines[1][1], at | (y - 14) << 16);
    EXPECT_EQ(lines[1][2], 0x801u);
    EXPECT_EQ(lines[2], (std::array<u32, 4>{0x800efcc4, at | (y - 7) << 16, 3, 4}));
}

}  // namespace
