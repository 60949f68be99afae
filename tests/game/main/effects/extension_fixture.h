// particle_bench with the object extension module: a kind table whose
// functions are recording stand-ins (or given bodies), hand-made objects in
// the live list with their extension blocks, and models with parts, nodes,
// primitive-group sets and a view item.
#pragma once
#include <array>
#include "game/kernel/model_instances.h"
#include "game/kernel/render_start.h"
#include "game/main/effects/object_extensions.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_file.h"
#include "game/records/model_header.h"
#include "game/records/model_instance.h"
#include "game/records/model_part.h"
#include "game/records/skeleton.h"
#include "game/records/view_item.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/main/effects/particle_fixture.h"

struct extension_bench : particle_bench {
    call_recorder log;
    enum slot : u32 { global_init, global_frame, global_shutdown, enable, update, draw, disable };
    static constexpr u32 functions_at = 0x80070400;  // kind k, slot s at + 0x100 k + 0x10 s (a stand-in takes four words)
    static constexpr u32 objects_at = 0x80176000;    // 0x100 apart
    static constexpr u32 blocks_at = 0x80178000;     // 0x100 apart
    static constexpr u32 entities_at = 0x80179800;   // 0x40 apart
    static constexpr u32 models_at = 0x8017a000;     // 0x1000 apart
    u32 objects = 0;

    static u32 function(u32 k, u32 s) { return functions_at + 0x100 * k + 0x10 * s; }

    // Kind k with per-object size sizes[k] and global size 4 (k + 1); every
    // function a stand-in.
    explicit extension_bench(std::array<u32, 3> sizes = {8, 12, 16}) {
        const game_object list = object_list(ctx);
        list.set_prev(list.at);
        list.set_next(list.at);
        for (u32 k = 0; k < extension_kind_count; ++k) {
            const object_extension_kind row = object_extension_kinds(ctx, k);
            row.set_global_init(function(k, global_init));
            row.set_global_frame(function(k, global_frame));
            row.set_global_shutdown(function(k, global_shutdown));
            row.set_enable(function(k, enable));
            row.set_update(function(k, update));
            row.set_draw(function(k, draw));
            row.set_disable(function(k, disable));
            row.set_global_size(4 * (k + 1));
            row.set_object_size(sizes[k]);
            for (u32 s = 0; s <= disable; ++s) log.watch(function(k, s));
        }
        scratch_current_view.set(ctx, view_at);
        render_context(ctx).set_view(view_at);
        render_context(ctx).set_view_ot(ot_at);
    }
    // The calls made to kind functions, as (kind, slot, a0, a1).
    struct kind_call {
        u32 kind, slot, a0, a1;
        bool operator==(const kind_call&) const = default;
    };
    std::vector<kind_call> kind_calls() const {
        std::vector<kind_call> out;
        for (const auto& c : log.calls)
            if (c.address >= functions_at && c.address < functions_at + 0x300) {
                const u32 s = (c.address - functions_at) % 0x100 / 0x10;
                // The global functions take a0 only.
                out.push_back({(c.address - functions_at) / 0x100, s, c.a0, s >= enable ? c.a1 : 0});
            }
        return out;
    }
    // An object with an extension block set up for `mask`, appended to the
    // live list; entity type `type`, at `position`.
    game_object object(u32 mask, u16 type = 1, std::array<s32, 3> position = {0, 0, 0}, bool with_block = true) {
        const u32 n = objects++;
        const game_object o(ctx, objects_at + 0x100 * n);
        const entity_record e(ctx, entities_at + 0x40 * n);
        e.set_type(type);
        o.set_entity(e.at);
        mesh_bench::identity(o.placement());
        for (u32 k = 0; k < 3; ++k) o.set_position(k, position[k]);
        const u32 last = object_list(ctx).prev();
        o.set_prev(last);
        o.set_next(object_list.address);
        game_object(ctx, last).set_next(o.at);
        object_list(ctx).set_prev(o.at);
        if (with_block) {
            o.set_extension(blocks_at + 0x100 * n);
            call<object_extensions_setup>(ctx, o.at, mask);
        }
        return o;
    }
    extension_block block(const game_object& o) const { return extension_block(ctx, o.extension()); }

    // A model of `parts` parts on the object: part i is carried by node i + 1
    // (translation 100 (i + 1), 20, 1000, no turn) and draws set 1 of its two
    // sets, whose blocks are at `blocks` (0: none).
    struct model {
        skeleton_record skeleton;
        view_item item;
    };
    model give_model(const game_object& o, u32 parts, u32 blocks = 0, u16 block_count = 0) const {
        const u32 base = models_at + 0x1000 * ((o.at - objects_at) / 0x100);
        const skeleton_record s(ctx, base);
        const u32 states = base + 0x40, header_at = base + 0x100, records = base + 0x120, sets = base + 0x200,
                  bones = base + 0x400, item_at = base + 0xf00, component = base + 0xfc0;
        s.set_part_count((u16)parts);
        s.set_bone_count((u16)(parts + 1));
        s.set_parts(states);
        s.set_bones(bones);
        s.set_model_header(header_at);
        model_header(ctx, header_at).set_parts(records);
        for (u32 i = 0; i < parts; ++i) {
            const model_part_state st = s.part(i);
            st.set_draw_flags(0);
            st.set_frame(1);
            st.set_morph_factor((u16)(0x60 + i));
            st.set_vertex_source(0x80190000 + 0x100 * i);
            const model_part r = table_entry<model_part>(ctx, records, i);
            r.set_bone((u8)(i + 1));
            r.set_entries_a(3);
            r.set_entries_b((u16)(4 + i));
            r.set_meshes(sets + 2 * model_mesh::record_size * i);
            for (u32 k = 0; k < 2; ++k) {
                const model_mesh m = table_entry<model_mesh>(ctx, r.meshes(), k);
                m.set_vertices(0x80191000 + 0x100 * i + k);
                m.set_normals(0x80192000 + 0x100 * i + k);
                m.set_prim_blocks(k == 1 ? blocks : 0);
                m.set_prim_block_count(k == 1 ? block_count : 0);
            }
        }
        for (u32 b = 0; b <= parts; ++b) {
            const gte_matrix w = table_entry<bone_record>(ctx, bones, b).world();
            mesh_bench::identity(w);
            w.set_t(0, (s32)(100 * b));
            w.set_t(1, 20);
            w.set_t(2, 1000);
        }
        const model_instance mi(ctx, component);
        mi.set_skeleton(base);
        mi.set_view_item(item_at);
        o.set_model_instance(component);
        return {s, view_item(ctx, item_at)};
    }
    static gte_matrix node(const model& m, u32 part) {
        return table_entry<bone_record>(*m.skeleton.ctx, m.skeleton.bones(), part + 1).world();
    }
};
