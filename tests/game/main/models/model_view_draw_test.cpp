// A whole model drawn by view_draw: model_item_draw, model_draw (through the
// game's hook, which falls back to it while native drawing is off), the vertex
// stage and a renderer, down to the packet in the view's ordering table.
#include <gtest/gtest.h>

#include "game/kernel/model_instances.h"
#include "game/main/hooks/game_hooks.h"
#include "game/records/model_header.h"
#include "game/records/model_mesh.h"
#include "game/records/model_part.h"
#include "game/records/skeleton.h"
#include "tests/game/kernel/render_fixture.h"
#include "tests/game/main/models/model_fixture.h"

using namespace model_fixture;

namespace {
// Builds a one-triangle model, its renderer slots and a view by hand in guest memory, runs
// view_draw once and checks the packet word by word. Control passes through the draw handler set
// on list 2 and model_draw to the two blocks of the mesh: the first projects the corners into the
// screen vertex table, the second picks them up by index. Handlers, slots, instance, view and item
// must all be in place before the draw.
constexpr u32 header_at = 0x80190000, part_at = 0x80190010, mesh_at = 0x80190040, blocks_at = 0x80190080;
constexpr u32 vertices_at = 0x80190100, slots_at = 0x80191000, object_at = 0x80192000, rect_at = 0x80193000;
constexpr u32 packets = 0x801a0000;
// Packet size by type: 4 bytes of tag plus 4 for each word after it, so type 1 with one colour and
// three positions takes 4 * 5 = 20. Type 0 is the vertex stage, which writes no packet.
constexpr u32 packet_bytes[13] = {0, 20, 24, 32, 40, 28, 36, 40, 52, 28, 36, 40, 52};
}  // namespace

TEST(model_view_draw, a_model_item_becomes_a_linked_packet) {
    render_bench b;
    guest_context& ctx = b.ctx;
    b.register_lists({0, 0, 0});
    b.list(2).handlers().set_item_create(model_item_create::address);
    b.list(2).handlers().set_item_draw(model_item_draw::address);
    for (u32 t = 0; t < 13; ++t) {
        // The id has to be set before the slot is registered, because the table is indexed by it.
        prim_renderer_record slot(ctx, slots_at + 16 * t);
        slot.set_id(t);
        slot.set_renderer(block_routines[t]);
        slot.set_packet_bytes((s16)packet_bytes[t]);
        call<table_register_by_id>(ctx, prim_renderer_table.address, slot.at);
    }
    install_game_hooks();
    EXPECT_EQ(model_draw::hook, &model_draw_hook);

    // One part with one mesh: a vertex group projecting three vertices, then a
    // flat triangle on them.
    model_header h(ctx, header_at);
    h.set_tag(model_header::tag_st03);
    h.set_part_count(1);
    h.set_parts(part_at);
    model_part part(ctx, part_at);
    part.set_mesh_count(1);
    part.set_meshes(mesh_at);
    model_mesh mesh(ctx, mesh_at);
    mesh.set_vertices(vertices_at);
    mesh.set_prim_blocks(blocks_at);
    mesh.set_prim_block_count(2);
    const s16 corners[3][2] = {{0, 0}, {100, 0}, {0, 100}};
    // Only x and y are set here; the depth comes from the bone. This winding gives a positive
    // facing value (100 * 100), so the triangle counts as front-facing.
    for (u32 k = 0; k < 3; ++k) {
        short_vector(ctx, vertices_at + 8 * k).set_x(corners[k][0]);
        short_vector(ctx, vertices_at + 8 * k).set_y(corners[k][1]);
    }
    prim_block stage(ctx, blocks_at);
    stage.set_type(0);
    stage.set_count(1);
    // The length is the step in bytes to the next block, which is why the second one sits at
    // blocks_at + 16.
    stage.set_length(16);
    vertex_group group(ctx, stage.data());
    group.set_kind(vertex_group::mesh);
    group.set_count(3);
    prim_block flat(ctx, blocks_at + 16);
    flat.set_type(1);
    flat.set_count(1);
    flat.set_length(20);
    prim_record triangle(ctx, flat.data());
    triangle.set_vertices(0, 1, 2);
    triangle.set_colour(1, 0, 0x20000000 | rgb(1, 2, 3));

    skeleton_record node(ctx, call<model_instance_create>(ctx, h.at, 0, object_at));
    ASSERT_NE(node.at, 0u);
    const gte_matrix bone = table_entry<bone_record>(ctx, node.bones(), 0).world();
    // Puts the corners at z = 1000, equal to the projection distance, so a model unit is one
    // pixel: x = 100 lands at 160 + 100 * 1000 / 1000 = 260.
    bone.set_t(2, 1000);

    vram_rect rect(ctx, rect_at);
    rect.set_w(320);
    rect.set_h(240);
    render_view view(ctx, call<view_create>(ctx, rect.at, 4, 0));
    ASSERT_NE(view.at, 0u);
    view.set_centre_x(160);
    view.set_centre_y(120);
    view.set_projection(1000);
    view.set_depth_shift(6);
    for (u32 i = 0; i < 9; ++i) view.rotation().set_m(i, identity[i]);
    for (u32 k = 0; k < 3; ++k) view.rotation().set_t(k, 0);
    view.set_ot_entry(view.ot0());
    call<ot_clear_reverse>(ctx, view.ot0(), 16);
    view_item item(ctx, call<view_item_create>(ctx, node.at, view.at, 0x20));  // unlit: gains of 1.0
    ASSERT_NE(item.at, 0u);
    // 1365 is just under 4096 / 3, so three depths of 1000 average to 3000 * 1365 >> 12 = 999.
    gte_write_control(ctx, gte_zsf3, 1365);
    gte_write_control(ctx, gte_zsf4, 1024);
    packet_write_ptr.set(ctx, packets);
    packet_limit.set(ctx, packets + 0x1000);
    // Read before the draw, since linking the packet overwrites this entry. The old link must
    // reappear in the packet's tag, under a count of 4 words.
    const u32 old = peek32(view.ot0() + 4 * 15);

    call<view_draw>(ctx, view.at);

    // Depth 1000 everywhere: average 999, entry 999 >> 6 = 15.
    EXPECT_EQ(peek32(view.ot0() + 4 * 15), packets & 0xffffff);
    EXPECT_EQ(peek32(packets), old | 4u << 24);
    EXPECT_EQ(peek32(packets + 4), 0x20000000 | rgb(1, 2, 3));
    EXPECT_EQ(peek32(packets + 8), 160u | 120u << 16);
    EXPECT_EQ(peek32(packets + 12), 260u | 120u << 16);
    EXPECT_EQ(peek32(packets + 16), 160u | 220u << 16);
    EXPECT_EQ(packet_write_ptr(ctx), packets + 20);
    EXPECT_NE(item.flags() & view_item_drawn, 0u);
    EXPECT_EQ(current_draw_item(ctx), item.at);
}
