// A fresh machine with the game heap, draw list 3 registered with the mesh
// instances' handlers, the primitive completion table, one render view
// (ordering table, camera at the origin, projection distance 1000) that is
// also the world view, a packet buffer and a colour table whose entry i is
// (i, 2i, 3i). Instances are made with mesh_instance_create from a descriptor
// built with its setters.
#pragma once
#include <vector>

#include "game/kernel/display.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/records/mesh_primitive.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

struct mesh_bench {
    fresh_machine m;
    guest_context& ctx = m.ctx;

    static constexpr u32 heap_base = 0x80120000, heap_size = 0x40000;
    static constexpr u32 view_at = 0x80170000;
    static constexpr u32 ot_at = 0x80171000;  // 256 entries
    static constexpr u32 camera_at = 0x80171800;
    static constexpr u32 descriptor_at = 0x80171900;
    static constexpr u32 colours_at = 0x80172000;  // 256 entries
    static constexpr u32 keys_at = 0x80172800;     // a colour-key list and its keys
    static constexpr u32 packets_at = 0x80180000, packets_end = 0x80190000;
    static constexpr u32 update_at = 0x80070100;  // an update-function stand-in's address
    static constexpr u32 case_addresses[][2] = {
        {3, 0x80086acc},  {4, 0x80086ae4},  {35, 0x80086afc}, {36, 0x80086b10}, {11, 0x80086b24}, {12, 0x80086b3c},
        {43, 0x80086b54}, {44, 0x80086b68}, {18, 0x80086ba0}, {19, 0x80086bb8}, {20, 0x80086bd0}, {26, 0x80086be8},
        {27, 0x80086c00}, {28, 0x80086c18}, {67, 0x80086c30}, {68, 0x80086c48}, {75, 0x80086c60}, {76, 0x80086c78},
    };

    mesh_bench(u32 ot_entries = 256, u32 depth_shift = 4) {
        ctx.sp() = 0x801ff000;
        call<heap_init>(ctx, heap_base, heap_size);
        call<draw_lists_init>(ctx);
        call<views_init>(ctx);
        const draw_list list = mesh_draw_list(ctx);
        list.set_id(mesh_list_id);
        list.handlers().set_item_create(mesh_view_item_create::address);
        list.handlers().set_per_frame(mesh_instance_tick::address);
        list.handlers().set_item_draw(mesh_view_item_draw::address);
        call<draw_list_register>(ctx, list);
        for (u32 t = 3; t <= 76; ++t) mesh_primitive_cases.set(ctx, t - 3, 0x80086c94);
        for (const auto& c : case_addresses) mesh_primitive_cases.set(ctx, c[0] - 3, c[1]);

        const render_view v = view();
        v.set_ot_count((u16)ot_entries);
        v.set_depth_shift((u16)depth_shift);
        v.set_depth_range(5000);
        v.set_ot_entry(ot_at);
        v.set_projection(1000);
        v.set_centre_x(0);
        v.set_centre_y(0);
        v.set_camera_matrix(camera_at);
        identity(gte_matrix(ctx, camera_at));
        identity(v.rotation());
        identity(gte_matrix(ctx, view_at + 132));
        // The view's layer ring holds the layer of list 3 alone.
        const view_layer layer = v.layer(mesh_list_id);
        v.set_first_layer(layer.at);
        v.set_last_layer(layer.at);
        layer.set_next(v.layer_sentinel());
        layer.set_prev(v.layer_sentinel());
        layer.set_list_id(mesh_list_id);
        layer.set_first_item(layer.item_sentinel());
        layer.set_last_item(layer.item_sentinel());
        for (u32 i = 0; i < ot_entries; ++i) poke32(ot_at + 4 * i, prim_tag_end);
        main_view.set(ctx, view_at);
        call<view_gte_setup>(ctx, v);
        packet_write_ptr.set(ctx, packets_at);
        packet_limit.set(ctx, packets_end);
        for (u32 i = 0; i < 256; ++i) poke32(colours_at + 4 * i, (i & 0xff) | (2 * i & 0xff) << 8 | (3 * i & 0xff) << 16);
        // A two-key list for descriptors that need one: frames 0 and 20.
        const colour_keys keys(ctx, keys_at);
        keys.set_keys(keys_at + 16);
        colour_key(ctx, keys_at + 16).set_frame(0);
        colour_key(ctx, keys_at + 24).set_frame(20);
        colour_key(ctx, keys_at + 32).set_frame(-1);
    }

    render_view view() const { return render_view(ctx, view_at); }
    static void identity(const gte_matrix& g) {
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) g.set_rc(r, c, r == c ? 4096 : 0);
        for (u32 i = 0; i < 3; ++i) g.set_t(i, 0);
    }

    mesh_descriptor descriptor(u16 vertices, u16 primitives, u32 flags = 0, s32 duration = -1) const {
        const mesh_descriptor d(ctx, descriptor_at);
        d.set_vertex_capacity(vertices);
        d.set_primitive_capacity(primitives);
        d.set_extra_bytes(0);
        d.set_colour_keys(keys_at);
        d.set_pre_draw(0);
        d.set_duration(duration);
        d.set_flags(flags);
        d.set_update(0);
        d.set_anim_descriptor(0);
        return d;
    }
    // An instance 1000 in front of the camera, with the test colour table.
    mesh_instance make(u16 vertices, u16 primitives, u32 flags = 0) const {
        const mesh_instance i(ctx, call<mesh_instance_create>(ctx, descriptor(vertices, primitives, flags), 0u));
        gte_matrix(ctx, i.instance_matrix()).set_t(2, 1000);
        i.set_colour_table(colours_at);
        return i;
    }
    mesh_instance attached(u16 vertices, u16 primitives, u32 flags = 0) const {
        const mesh_instance i = make(vertices, primitives, flags);
        call<mesh_instance_attach>(ctx, i, view(), 0);
        return i;
    }
    static void vertex(const mesh_instance& i, u32 k, s16 x, s16 y, s16 z, s16 fourth = 0) {
        const mesh_vertex v(*i.ctx, i.vertices() + 8 * k);
        v.set_v(0, x);
        v.set_v(1, y);
        v.set_v(2, z);
        v.set_colour_index((u16)fourth);
    }
    // Primitive k of the instance: type, flags, vertex indices and colour indices.
    static mesh_primitive primitive(const mesh_instance& i, u32 k, u8 type, u8 flags, std::vector<u16> index,
                                    std::vector<s16> colour = {}) {
        const mesh_primitive p = table_entry<mesh_primitive>(*i.ctx, i.primitives(), k);
        p.set_kind(type);
        p.set_prim_flags(flags);
        p.set_colour_lookup(0);
        p.set_page_byte(0);
        for (u32 j = 0; j < 4; ++j) {
            p.set_vertex_index(j, j < index.size() ? index[j] : 0);
            p.set_colour_index(j, j < colour.size() ? colour[j] : 0);
            p.set_uv(2 * j, 0);
            p.set_uv(2 * j + 1, 0);
        }
        return p;
    }

    // The packets linked at ordering-table entry `slot`, in drawing order:
    // each with its tag's length byte and its words.
    struct packet {
        u32 at;
        u32 words_after_tag;
        std::vector<u32> words;
    };
    std::vector<packet> packets(u32 slot) const {
        std::vector<packet> out;
        for (u32 link = peek32(ot_at + 4 * slot) & 0xffffff; link != prim_tag_end && out.size() < 64;) {
            const u32 at = 0x80000000 | link, tag = peek32(at);
            packet p{at, tag >> 24, {}};
            for (u32 k = 1; k <= 12; ++k) p.words.push_back(peek32(at + 4 * k));
            out.push_back(p);
            link = tag & 0xffffff;
        }
        return out;
    }
    // Slots holding packets.
    std::vector<u32> used_slots() const {
        std::vector<u32> out;
        for (u32 s = 0; s < view().ot_count(); ++s)
            if ((peek32(ot_at + 4 * s) & 0xffffff) != prim_tag_end) out.push_back(s);
        return out;
    }
    void draw(const mesh_instance& i) const { call<mesh_instance_draw>(ctx, i, view(), 0u); }
};
