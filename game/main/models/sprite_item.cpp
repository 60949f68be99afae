// Drawing a sprite item of a render view: one textured four-point polygon per
// sprite node, either a point sprite of fixed screen size at the projected
// centre or a quad in one of the node's coordinate planes (optionally turned
// to face the screen), lit or unlit, one- or two-sided, depth-sorted or at a
// fixed ordering-table entry.
#include <algorithm>

#include "game/kernel/texture_sets.h"
#include "game/library/geometry.h"
#include "game/declarations/main/models/models.h"
#include "game/records/textured_quad_packet.h"
#include "game/records/world_material.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/memory.h"


namespace {
// Ten words: the tag and the nine that packet_words reports in it.
constexpr u32 packet_bytes = 40;
constexpr u32 packet_words = 9;
// The two codes differ in bit 25 alone, which selects semi-transparency.
constexpr u32 command_opaque = 0x2C000000, command_semi = 0x2E000000;

// The casts keep a negative low half from spilling into the high one: pack(-1, 2) is 0x0002ffff.
u32 pack(s32 lo, s32 hi) { return (u32)(u16)lo | (u32)(u16)hi << 16; }

// Nine s16 elements packed in five words. The translation is not touched, so it has to be set
// separately.
void load_rotation(guest_context& ctx, u32 words_at) {
    for (int w = 0; w < 5; ++w) gte_write_control(ctx, gte_r11r12 + w, guest_read32(ctx, words_at + 4 * (u32)w));
}
}  // namespace

// Builds the packet at the cursor but claims it only after the polygon is linked into the ordering
// table. Giving up earlier leaves just scratch data beyond the cursor, which the next packet
// overwrites.
GUEST_FUNCTION(0x800a75f4, sprite_item_draw, (view_item item, render_view view) -> void) {
    charge(ctx, 30);
    const prim_render_context p = render_context(ctx);
    const u32 q = p.packet_cursor();
    const textured_quad_packet packet(ctx, q);
    // The comparison is strict, so a packet ending exactly at the limit is refused too.
    if (!(q + packet_bytes < p.packet_end())) return;
    const sprite_node node(ctx, item.owner());
    const s32 slot = node.texture_slot();
    if (slot < 0) return;
    const world_material tex(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * (u32)slot));
    // Half the texture width times a scale of 4096 = 1.0: width 32 at scale 4096 gives 16. The
    // mask keeps the result a non-negative s16.
    const s32 hw = ((s32)tex.width() * node.scale() >> 13) & 0x7fff;
    const s32 hh = ((s32)tex.height() * node.scale() >> 13) & 0x7fff;
    const u32 node_flags = node.node().flags();
    const u32 item_flags = item.flags();
    const gte_matrix place(ctx, node.node().user());

    // Lighting: the item's light matrix turned into node space.
    u32 light = 0;
    if (!(item_flags & sprite_item_flags::unlit)) {
        light = call<item_lighting_setup>(ctx, place, item_lighting(ctx, item.at + model_item::lighting_offset));
        call<matrix_multiply>(ctx, gte_matrix(ctx, p.light_matrix_address()), place);
        for (int w = 0; w < 5; ++w) gte_write_control(ctx, gte_l11l12 + w, p.light_matrix_words((u32)w));
    }
    // Nodes that face the screen need no rotation of their own; they take the view's scale words
    // further down.
    if (!(node_flags & sprite_node::face_screen)) call<matrix_multiply_to>(ctx, view.rotation(), place, p.to_view());

    // The node's position in view space, through the camera-relative vector
    // (kept in the work vector +84: lit point sprites light with it).
    const gte_matrix camera(ctx, view.camera_matrix());
    // The subtraction comes before the rotation because the coprocessor's vectors hold only 16
    // bits, which the difference has to fit.
    for (u32 k = 0; k < 3; ++k) p.set_background(k, (s16)(place.t(k) - camera.t(k)));
    // Loaded just to turn this offset; the matrix for the corners replaces it once the translation
    // has been read back.
    load_rotation(ctx, view.rotation().at);
    gte_write_data(ctx, gte_vxy0, p.background_rg());
    gte_write_data(ctx, gte_vz0, p.background_b());
    gte_command(ctx, gte_mvmva_rt_v0);
    for (u32 k = 0; k < 3; ++k) p.to_view().set_t(k, (s32)gte_read_data(ctx, gte_mac1 + (int)k));

    // Corners are offsets in node space, so both cases still share the translation computed above.
    load_rotation(ctx, (node_flags & sprite_node::face_screen) ? view.scale_words_address() : p.to_view().at);
    gte_set_translation(ctx, p.to_view());

    const s32 cx = node.centre(0), cy = node.centre(1), cz = node.centre(2);
    s32 depth = 0;
    bool draw = true;
    // Only the centre is projected. The half sizes are then added in screen pixels, so distance
    // does not shrink the sprite.
    if (node_flags & sprite_node::point_sprite) {
        charge(ctx, 40);
        gte_write_data(ctx, gte_vxy0, pack(cx, cy));
        gte_write_data(ctx, gte_vz0, (u32)cz);
        gte_command(ctx, gte_rtps);
        packet.set_uv0_clut(tex.corner0_clut());
        packet.set_uv1_page(tex.corner1_page());
        packet.set_uv2(tex.corner2_uv());
        packet.set_uv3(tex.corner3_uv());
        const u32 sxy = gte_read_data(ctx, gte_sxy2);
        const s32 sx = (s16)(sxy & 0xffff), sy = (s16)(sxy >> 16);
        packet.set_xy0(pack(sx - hw, sy - hh));
        packet.set_xy1(pack(sx + hw, sy - hh));
        packet.set_xy2(pack(sx - hw, sy + hh));
        packet.set_xy3(pack(sx + hw, sy + hh));
        // With one projected point there is nothing to average, and its own depth is used.
        depth = (s32)gte_read_data(ctx, gte_sz3);
    } else {
        charge(ctx, 70);
        s32 c[4][3];
        s32 normal[3];
        // The yz plane is tested first, then xz, with xy as the default, so a node with both bits
        // set lies in yz.
        if (node_flags & sprite_node::plane_yz) {
            const s32 v[4][3] = {{cx, cy - hh, cz - hw}, {cx, cy - hh, cz + hw}, {cx, cy + hh, cz - hw}, {cx, cy + hh, cz + hw}};
            std::copy(&v[0][0], &v[0][0] + 12, &c[0][0]);
            normal[0] = -4096, normal[1] = 0, normal[2] = 0;
        } else if (node_flags & sprite_node::plane_xz) {
            const s32 v[4][3] = {{cx - hw, cy, cz + hh}, {cx + hw, cy, cz + hh}, {cx - hw, cy, cz - hh}, {cx + hw, cy, cz - hh}};
            std::copy(&v[0][0], &v[0][0] + 12, &c[0][0]);
            normal[0] = 0, normal[1] = 4096, normal[2] = 0;
        } else {
            const s32 v[4][3] = {{cx - hw, cy - hh, cz}, {cx + hw, cy - hh, cz}, {cx - hw, cy + hh, cz}, {cx + hw, cy + hh, cz}};
            std::copy(&v[0][0], &v[0][0] + 12, &c[0][0]);
            normal[0] = 0, normal[1] = 0, normal[2] = 4096;
        }
        // Overwrites the camera-relative vector, which has already been used; from here on these
        // words hold the normal for the lighting.
        for (u32 k = 0; k < 3; ++k) p.set_background(k, (s16)normal[k]);
        const int xy[3] = {gte_vxy0, gte_vxy1, gte_vxy2}, z[3] = {gte_vz0, gte_vz1, gte_vz2};
        for (u32 i = 0; i < 3; ++i) {
            gte_write_data(ctx, xy[i], pack(c[i][0], c[i][1]));
            gte_write_data(ctx, z[i], (u32)(u16)c[i][2]);
        }
        gte_command(ctx, gte_rtpt);
        packet.set_uv0_clut(tex.corner0_clut());
        packet.set_uv1_page(tex.corner1_page());
        gte_command(ctx, gte_nclip);
        // Here an edge-on quad counts as turned away. A two-sided item is kept with its normal
        // reversed, so the visible side is the one lit.
        if ((s32)gte_read_data(ctx, gte_mac0) <= 0) {
            if (item_flags & sprite_item_flags::two_sided) {
                for (u32 k = 0; k < 3; ++k) p.set_background(k, (s16)-p.background(k));
            } else {
                draw = false;
            }
        }
        if (draw) {
            // These must be read before the fourth corner is projected, which shifts the screen
            // queue by one.
            packet.set_xy0(gte_read_data(ctx, gte_sxy0));
            packet.set_xy1(gte_read_data(ctx, gte_sxy1));
            packet.set_xy2(gte_read_data(ctx, gte_sxy2));
            gte_write_data(ctx, gte_vxy0, pack(c[3][0], c[3][1]));
            gte_write_data(ctx, gte_vz0, (u32)(u16)c[3][2]);
            gte_command(ctx, gte_rtps);
            packet.set_uv2(tex.corner2_uv());
            packet.set_uv3(tex.corner3_uv());
            packet.set_xy3(gte_read_data(ctx, gte_sxy2));
            // The three corners and then the fourth have filled all four depth registers that this
            // average reads.
            gte_command(ctx, gte_avsz4);
            depth = (s32)gte_read_data(ctx, gte_otz);
        }
    }

    if (draw) {
        // A fixed index ignores depth. Otherwise a depth of 800 with a shift of 2 and a bias of -3
        // gives 197.
        const s32 index = (node_flags & sprite_node::fixed_index)
                              ? node.sort_bias()
                              : guest_sra(depth, p.view_depth_shift()) + node.sort_bias();
        const u32 colour = node.colour() | ((item_flags & sprite_item_flags::semi_transparent) ? command_semi : command_opaque);
        // Entries 0 to 3 are refused as well as those past the table; such a sprite is dropped,
        // not clamped.
        if (index >= 4 && index < (s32)p.view_ot_count()) {
            u32 word = colour;
            if (!(item_flags & sprite_item_flags::unlit)) {
                // The command byte travels in the top of the colour and comes back in RGB2, so the
                // lit word is still a full command.
                gte_write_data(ctx, gte_rgbc, colour);
                gte_write_data(ctx, gte_vxy0, p.background_rg());
                gte_write_data(ctx, gte_vz0, p.background_b());
                // The cued form blends by IR0, which the last projection has set.
                gte_command(ctx, (item_flags & sprite_item_flags::no_depth_cue) ? gte_nccs : gte_ncds);
                word = gte_read_data(ctx, gte_rgb2);
            }
            packet.set_command(word);
            const u32 entry = view.ot_entry() + 4 * (u32)index;
            guest_write32(ctx, q, guest_read32(ctx, entry) | packet_words << 24);
            guest_write32(ctx, entry, q & 0x00ffffff);
            // Set only for a sprite that was really linked; nothing here clears it.
            item.set_flags(item.flags() | sprite_item_flags::inserted);
            p.set_packet_cursor(q + packet_bytes);
        }
    }

    // The view's background and light colours, as the view set them.
    if (light & 1)
        for (u32 k = 0; k < 3; ++k) gte_write_control(ctx, gte_rbk + (int)k, (u32)(s32)view.back_colour(k));
    // Reloaded for unlit items too. The early returns above come before any coprocessor register
    // is changed.
    for (int w = 0; w < 5; ++w) gte_write_control(ctx, gte_lr1lr2 + w, view.light_colour_words((u32)w));
}
