// The extension kinds: part particles, the model pass with its part walk,
// the mirror reflection and the drawing of a part's primitive blocks.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/gte.h"
#include "tests/game/main/effects/extension_fixture.h"

namespace {

// Bit of a particle group's flags that keeps its bursts back. Enabling the part particles leaves
// it set, part_particles_emit(1) clears it and emit(0) sets it again.
constexpr u32 hold_bursts = 0x200000;

// Kind 1 is the part particles, kind 2 the model pass; the template of the
// part particles names the stand-in particle type.
struct kinds_bench : extension_bench {
    // The base bench has already filled each slot of the kind table with a recording stub, so just
    // the slots set here run real code; the update slot of both kinds and the draw slot of kind 1
    // stay recorded. The template is copied word for word because the enable function takes no
    // template argument: it reads part_particle_template. The 0x400 passed to make_template is
    // what the tests later find in the group's flags.
    kinds_bench() {
        const object_extension_kind particles = object_extension_kinds(ctx, part_particles_kind);
        particles.set_enable(part_particles_enable::address);
        particles.set_disable(part_particles_disable::address);
        const object_extension_kind pass = object_extension_kinds(ctx, 2);
        pass.set_enable(model_pass_enable::address);
        pass.set_draw(model_pass_draw::address);
        make_template(4, 0, 0xffff, 0x400);
        for (u32 w = 0; w < particle_template::record_size; w += 4)
            guest_write32(ctx, part_particle_template.address + w, guest_read32(ctx, template_at + w));
    }
    // The kind's data lies inside the object's extension block, so the object must have been made
    // with a block whose mask holds bit 1 (mask 2).
    extension_anchor anchor(const game_object& o) const {
        return extension_anchor(ctx, call<object_extension_data>(ctx, o.extension(), part_particles_kind));
    }
};

// Enabling twice must still leave one group, since a second one would overwrite the anchor's group
// and the first could no longer be stopped through it.
TEST(part_particles, enabling_makes_one_held_group_on_the_part_node) {
    kinds_bench b;
    const game_object o = b.object(2);
    const extension_bench::model m = b.give_model(o, 3);
    const extension_anchor a = b.anchor(o);
    // Part and offsets go in before enabling, because the group gets its node and its local
    // translation at that moment and nothing here refreshes them later.
    a.set_part(1);
    a.set_offset(0, 12);
    a.set_offset(2, 16);
    call<object_extensions_enable>(b.ctx, o.extension(), 2u);
    call<object_extensions_enable>(b.ctx, o.extension(), 2u);
    EXPECT_EQ(b.groups(), 1u);
    ASSERT_NE(a.group(), 0u);
    const particle_group g(b.ctx, a.group());
    // The group holds the address of the node's matrix itself, not a copy, so it follows the part
    // as the node moves. give_model puts part i on node i + 1, hence node 2 for part 1.
    EXPECT_EQ(g.placement(), extension_bench::node(m, 1).at);  // part 1 is carried by node 2
    EXPECT_EQ(g.flags(), 0x400u | hold_bursts);
    // Its local translation is the anchor's offset.
    EXPECT_EQ(gte_matrix(b.ctx, g.local_matrix()).t(0), 12);
    EXPECT_EQ(gte_matrix(b.ctx, g.local_matrix()).t(2), 16);

    // Disabling stops the group once (not started yet: destroyed at once).
    call<object_extensions_disable>(b.ctx, o.extension(), 2u);
    // The second disable meets a kind that is already off and an anchor whose group is 0, and must
    // leave both alone.
    call<object_extensions_disable>(b.ctx, o.extension(), 2u);
    EXPECT_EQ(a.group(), 0u);
    EXPECT_EQ(b.groups(), 0u);
}

// Emitting needs three things in turn: a block on the current object, the kind marked as enabled
// in it, and a group in the anchor. The rows take away the block or the mark and look at whether
// the hold bit moved.
TEST(part_particles, emit_switches_the_bursts_of_the_current_object) {
    struct row {
        const char* what;
        bool block, enabled, group;
        // The hold bit is gone when the emit was accepted and still there when it was refused; the
        // value is unused in the row without a group.
        u32 flags_after_1;  // group flags after emit(1)
    };
    const row rows[] = {
        {"enabled with a group", true, true, true, 0x400},
        {"kind not enabled", true, false, true, 0x400 | hold_bursts},
        {"no block", false, false, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kinds_bench b;
        const game_object o = b.object(2, 1, {0, 0, 0}, r.block);
        b.give_model(o, 2);
        // part_particles_emit gets no object argument and works on current_object, so this must be
        // set before the call.
        current_object.set(b.ctx, o.at);
        if (r.block) {
            if (r.enabled) {
                call<object_extensions_enable>(b.ctx, o.extension(), 2u);
            } else {
                // Calling the kind's function directly goes round object_extensions_enable, which
                // is what marks the kind in the block. That gives the otherwise unusual state of a
                // live group under a kind that counts as off.
                call<part_particles_enable>(b.ctx, b.block(o), b.anchor(o));  // a group, kind not marked
            }
        }
        call<part_particles_emit>(b.ctx, 1u);
        // Without a block there is no anchor to look up, so that row ends here: it has shown that
        // the emit returns without touching anything.
        if (!r.group) continue;
        const particle_group g(b.ctx, b.anchor(o).group());
        EXPECT_EQ(g.flags(), r.flags_after_1);
        call<part_particles_emit>(b.ctx, 0u);
        // Switching off gives the same flags in both remaining rows: the hold bit comes back in
        // the first and was never cleared in the second.
        EXPECT_EQ(g.flags(), 0x400u | hold_bursts);
    }
}

// No group could be made (no heap room) or there is no model: nothing is
// stored and the other paths see no group.
TEST(part_particles, without_a_group_the_kind_still_switches) {
    // Both runs end with an anchor that holds no group, and then send emit and disable through it
    // to see that each copes with 0.
    for (const bool model : {true, false}) {
        SCOPED_TRACE(model);
        kinds_bench b;
        // An element of 1 MB is more than the bench's heap can give, so making the group fails
        // even with a model present.
        particle_type(b.ctx, particle_bench::type_at).set_element_size(0x100000);
        const game_object o = b.object(2);
        if (model) b.give_model(o, 2);
        current_object.set(b.ctx, o.at);
        call<object_extensions_enable>(b.ctx, o.extension(), 2u);
        EXPECT_EQ(b.anchor(o).group(), 0u);
        call<part_particles_emit>(b.ctx, 1u);
        call<object_extensions_disable>(b.ctx, o.extension(), 2u);
        // The kind's active bit follows the switch and not the group, so it is cleared although
        // there was nothing to stop.
        EXPECT_EQ(b.block(o).active(), 0u);
        EXPECT_EQ(b.groups(), 0u);
    }
}

// --- the model pass and its part walk ---

struct walk_call {
    // What one call of the part routine saw. The first four fields are its arguments a0 to a3; the
    // others are copied out of the shared vertex source state and the GTE while the call runs,
    // because the walk overwrites them for the next part.
    u32 set, node, view, user;
    u32 work, second, first;
    u16 work_offset, morph;
    s32 translation_x;
};

struct walk_bench : kinds_bench {
    std::vector<walk_call> walks;
    // Puts a recorder at the address of the real part routine, so the walk is tested without
    // drawing. The lambda keeps a pointer to this bench, so the bench must not be copied or moved
    // after construction.
    walk_bench() {
        stub_at(model_pass_part_routine, [this](guest_context& c) {
            // GTE control register 5 is the X translation of the transform loaded at this moment.
            const vertex_source_state s = vertex_sources(c);
            walks.push_back({c.a0(), c.a1(), c.a2(), c.a3(), s.work(), s.second(), s.first(), s.work_offset(),
                             s.morph_factor(), (s32)gte_read_control(c, 5)});
        });
    }
};

TEST(model_pass, parts_are_handed_over_with_their_sources_and_transform) {
    // A model with no parts must give no call at all; two parts show that the sources and the
    // transform change from one part to the next.
    for (const u32 parts : {0u, 2u}) {
        SCOPED_TRACE(parts);
        walk_bench b;
        const game_object o = b.object(4);
        const extension_bench::model m = b.give_model(o, parts);
        // The walk leaves the hidden bit to others. The mirror draw further down does skip such a
        // part.
        if (parts != 0) m.skeleton.part(0).set_draw_flags(model_part_draw_bits::hidden);  // still handed over
        b.view().rotation().set_t(0, 30);  // the camera 30 to the right
        call<object_extensions_enable>(b.ctx, o.extension(), 4u);
        // The data is read after enabling, as it is the enable function that fills in the colour
        // and both settings checked here.
        const model_pass_data d(b.ctx, call<object_extension_data>(b.ctx, o.extension(), 2u));
        EXPECT_EQ(d.colour(), 0xa0a0a0u);
        EXPECT_EQ(d.setting_a(), 16);
        EXPECT_EQ(d.setting_b(), 0);
        // The draw entry takes no object either and goes by current_object.
        current_object.set(b.ctx, o.at);
        call<object_extensions_draw>(b.ctx);
        ASSERT_EQ(b.walks.size(), parts);
        for (u32 i = 0; i < parts; ++i) {
            const walk_call& w = b.walks[i];
            // The expected set is found again from the model's own tables: the part record gives
            // its meshes, and entry 1 is the set chosen by the frame number 1 that give_model
            // stores in the part state.
            const model_part r = table_entry<model_part>(b.ctx, model_header(b.ctx, m.skeleton.model_header()).parts(), i);
            const model_mesh set = table_entry<model_mesh>(b.ctx, r.meshes(), 1);
            EXPECT_EQ(w.set, set.at) << i;
            EXPECT_EQ(w.node, extension_bench::node(m, i).at) << i;
            EXPECT_EQ(w.view, mesh_bench::view_at) << i;
            EXPECT_EQ(w.user, d.at) << i;
            // The work buffer comes from the part's state, while the two other sources are the
            // normals and vertices of the chosen set.
            EXPECT_EQ(w.work, 0x80190000 + 0x100 * i) << i;
            EXPECT_EQ(w.second, set.normals()) << i;
            EXPECT_EQ(w.first, set.vertices()) << i;
            // The offset is the sum of the part's two entry counts, 3 and 4 + i: 7 for part 0 and
            // 8 for part 1.
            EXPECT_EQ(w.work_offset, 3 + 4 + i) << i;
            EXPECT_EQ(w.morph, 0x60 + i) << i;
            // The node's position less the camera's: 100 - 30 = 70 for part 0 and 200 - 30 = 170
            // for part 1. This shows that the node was combined with the view before the routine
            // was called.
            EXPECT_EQ(w.translation_x, (s32)(100 * (i + 1)) - 30) << i;
        }
    }
    // The colour keys the pass draws with are built on enable.
    walk_bench b;
    const colour_keys keys = model_pass_colour_keys(b.ctx);
    // The keys need a place in guest memory before enabling, because the table is built from them
    // there.
    keys.set_keys(mesh_bench::keys_at + 16);
    const game_object o = b.object(4);
    call<object_extensions_enable>(b.ctx, o.extension(), 4u);
    EXPECT_NE(keys.table(), 0u);
}

// The walk is called directly on an object whose block exists but which was given no model
// instance, so it has to stop before reading a skeleton.
TEST(model_pass, an_object_without_a_model_hands_nothing_over) {
    walk_bench b;
    const game_object o = b.object(4);
    call<model_parts_for_each>(b.ctx, b.block(o), b.view(), 0u, model_pass_part_routine);
    EXPECT_TRUE(b.walks.empty());
}

// --- the mirror reflection ---

constexpr u32 renderer_records = 0x8017f000;  // 16 bytes per type
// This lies above the kind functions, whose range ends at 0x80070700, so kind_calls never counts a
// renderer call as a call to a kind.
constexpr u32 renderer_at = 0x80070800;        // a stand-in renderer per type: + 0x10 type

// Kind 0 runs the real mirror update and draw, while the primitive renderers below them are stubs
// that note their arguments and the transform in force. The reflection can thus be checked from
// what a renderer would see, without looking at packets.
struct mirror_bench : extension_bench {
    struct drawn {
        u32 type, count, records, packets, flags;
        s32 x, z;   // translation of the part's view transform while drawn
        s16 zz;     // its rotation element 2, 2
    };
    std::vector<drawn> draws;

    // Other slots of kind 0, such as enable, stay recording stubs, so enabling it just marks the
    // block.
    mirror_bench() {
        object_extension_kinds(ctx, 0).set_update(mirror_reflection_update::address);
        object_extension_kinds(ctx, 0).set_draw(mirror_reflection_draw::address);
        // Types 1 to 3 write 12, 20 and 0 bytes a primitive.
        const s16 bytes[] = {0, 12, 20, 0};
        // Type 0 gets no renderer here, and the tests use no block of that type.
        for (u32 t = 1; t <= 3; ++t) {
            const prim_renderer_record r(ctx, renderer_records + 16 * t);
            r.set_renderer(renderer_at + 0x10 * t);
            r.set_packet_bytes(bytes[t]);
            prim_renderer_table.set(ctx, t, r.at);
            // The transform is read inside the call, since the reflected node is in place just
            // while its part is drawn. Control registers 5 and 7 are the X and Z translation of
            // the GTE.
            stub_at(renderer_at + 0x10 * t, [this, t, bytes](guest_context& c) {
                const gte_matrix v = composed_view_matrix(c);
                draws.push_back({t, c.a0(), c.a1(), c.a2(), c.a3(), (s32)gte_read_control(c, 5),
                                 (s32)gte_read_control(c, 7), v.at_rc(2, 2)});
                // A renderer returns the write pointer past its packets, and the caller stores it:
                // 2 primitives of type 1 move it on by 2 * 12 = 24 bytes. Type 3 returns the
                // pointer it was given.
                c.v0() = c.a2() + c.a0() * (u32)bytes[t];
            });
        }
        gte_matrix(ctx, identity_matrix_b.address).set_identity();
    }
    // Kind 0 keeps one matrix as its per-object data: the update writes it and the draw reads it.
    gte_matrix reflection(const game_object& o) const {
        return gte_matrix(ctx, call<object_extension_data>(ctx, o.extension(), 0u));
    }
};

// The update walks the live list, compares squared distances and keeps the smallest; a later
// mirror must be strictly nearer to replace an earlier one.
TEST(mirror_reflection, update_takes_the_nearest_mirror) {
    struct row {
        const char* what;
        u16 self_type;
        std::vector<std::array<s32, 3>> mirrors;  // positions, in list order after the object
        s32 chosen;                               // index into mirrors, -1 the object itself, -2 none
    };
    // The reach is set by the largest signed 32-bit square: 46340 squared is 2147395600 and fits,
    // 46341 squared is 2147488281 and does not. In the row far on every axis the low 32 bits of
    // each square are 0, so a sum cut to 32 bits would pass for distance 0. An object of type 53
    // counts as its own mirror at distance 0, which beats the one at 10.
    const row rows[] = {
        {"the nearer of two", 1, {{0, 0, 500}, {0, 0, 300}}, 1},
        {"equal distances: the first in the list", 1, {{0, 400, 0}, {0, 0, -400}}, 0},
        {"the object itself is a mirror", 53, {{0, 0, 10}}, -1},
        {"just within reach", 1, {{46340, 0, 0}}, 0},
        {"out of reach", 1, {{46341, 0, 0}}, -2},
        {"far on every axis", 1, {{0x40000000, 0x40000000, 0x40000000}}, -2},
        {"no mirror", 1, {}, -2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mirror_bench b;
        const game_object self = b.object(1, r.self_type);
        std::vector<game_object> mirrors;
        // Mirrors need no extension block: the search looks at entity type and position.
        for (const auto& p : r.mirrors) mirrors.push_back(b.object(0, mirror_entity_type, p, false));
        const gte_matrix m = b.reflection(self);
        // Leftovers are planted so that the rows without a mirror prove the matrix is cleared, and
        // not simply left as it was.
        m.set_t(0, 77);
        m.set_rc(0, 0, 5);
        call<mirror_reflection_update>(b.ctx, b.block(self), m);
        // An all-zero matrix is how the update says that no mirror was found; the draw then shows
        // nothing.
        if (r.chosen == -2) {
            for (u32 i = 0; i < 9; ++i) EXPECT_EQ(m.m(i), 0) << i;
            EXPECT_EQ(m.t(0), 0);
            continue;
        }
        const game_object mirror = r.chosen == -1 ? self : mirrors[(u32)r.chosen];
        // The translation is the mirror's position, a point on the plane, and the rotation part
        // holds the reflection alone.
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(m.t(k), mirror.position(k)) << k;
        // An unturned mirror reflects in z.
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j) EXPECT_EQ(m.at_rc(i, j), i != j ? 0 : i == 2 ? -4096 : 4096) << i << j;
    }
}

// With n as the mirror's third row, the matrix is the identity less twice n times n. For n = (1,
// 0, 0) element 0, 0 becomes 4096 - 2 * 4096 = -4096, where 4096 stands for 1, and the other
// diagonal elements stay 4096.
TEST(mirror_reflection, a_turned_mirror_reflects_across_its_third_row) {
    mirror_bench b;
    const game_object self = b.object(1);
    const game_object mirror = b.object(0, mirror_entity_type, {10, 0, 0}, false);
    // Third row (1, 0, 0): the plane x = 10.
    const gte_matrix turn = mirror.placement();
    // The object starts with an identity placement, so its ones must go before the quarter turn
    // about y is written.
    for (u32 i = 0; i < 9; ++i) turn.set_m(i, 0);
    turn.set_rc(0, 2, -4096);
    turn.set_rc(1, 1, 4096);
    turn.set_rc(2, 0, 4096);
    const gte_matrix m = b.reflection(self);
    call<mirror_reflection_update>(b.ctx, b.block(self), m);
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) EXPECT_EQ(m.at_rc(i, j), i != j ? 0 : i == 0 ? -4096 : 4096) << i << j;
    EXPECT_EQ(m.t(0), 10);
}

// The visible parts are drawn with their nodes reflected about the plane
// z = 500 and no facing test; every node holds its own matrix afterwards.
TEST(mirror_reflection, draw_reflects_each_visible_part_and_restores_its_node) {
    // Three parts are given and part 1 is hidden, so two draws are expected whenever the model
    // itself is visible and a mirror exists.
    struct row {
        const char* what;
        bool hidden_model, mirror;
        size_t drawn;
    };
    const row rows[] = {
        {"drawn", false, true, 2},
        {"the model flag hides it", true, true, 0},
        {"no mirror found", false, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mirror_bench b;
        constexpr u32 blocks = 0x8017e000;
        const prim_block block(b.ctx, blocks);
        block.set_type(1);
        block.set_count(2);
        block.set_flags(0x10);
        // The length covers the 8-byte header and two records of 12 bytes, which is why the
        // renderer is later handed blocks + 8.
        block.set_length(8 + 2 * 12);
        const game_object self = b.object(1);
        const extension_bench::model m = b.give_model(self, 3, blocks, 1);
        m.skeleton.part(1).set_draw_flags(model_part_draw_bits::hidden);
        if (r.hidden_model) m.item.set_flags(view_item_hidden);
        if (r.mirror) b.object(0, mirror_entity_type, {0, 0, 500}, false);
        // Eight words cover a whole node matrix of 32 bytes: the rotation with its padding, then
        // the three translation words.
        std::vector<u32> before;
        for (u32 i = 0; i < 3; ++i)
            for (u32 w = 0; w < 8; ++w) before.push_back(guest_read32(b.ctx, extension_bench::node(m, i).at + 4 * w));
        // The order matters: the kind must be enabled for update and draw to reach it, and the
        // update must have stored the reflection before the draw uses it.
        call<object_extensions_enable>(b.ctx, self.extension(), 1u);
        current_object.set(b.ctx, self.at);
        call<object_extensions_update>(b.ctx);
        call<object_extensions_draw>(b.ctx);
        ASSERT_EQ(b.draws.size(), r.drawn);
        for (size_t i = 0; i < b.draws.size(); ++i) {
            EXPECT_EQ(b.draws[i].count, 2u);
            EXPECT_EQ(b.draws[i].records, blocks + 8);
            // The block's own flags, 0x10, are passed on with bit 0x8 added by the draw.
            EXPECT_EQ(b.draws[i].flags, 0x10u | 0x8u);
            // Parts 0 and 2 (nodes at x 100 and 300, z 1000) seen from the camera at the origin.
            EXPECT_EQ(b.draws[i].x, i == 0 ? 100 : 300);
            // A node at z 1000 reflected about z 500 lands at 2 * 500 - 1000 = 0, while x stays as
            // it was. The third axis is turned round as well, hence -4096 below.
            EXPECT_EQ(b.draws[i].z, 0);
            EXPECT_EQ(b.draws[i].zz, -4096);
        }
        std::vector<u32> after;
        for (u32 i = 0; i < 3; ++i)
            for (u32 w = 0; w < 8; ++w) after.push_back(guest_read32(b.ctx, extension_bench::node(m, i).at + 4 * w));
        // The draw writes the reflected matrices into the model's own nodes, so a node left
        // unrestored would show mirrored wherever else the model is drawn.
        EXPECT_EQ(after, before);
    }
}

// Blocks that do not fit are skipped and later ones still tried; a renderer
// that writes no packets is called with the buffer full but leaves the write
// pointer; types past the table and empty blocks are not drawn.
TEST(mirror_reflection, part_blocks_draw_within_the_packet_room) {
    struct blk {
        u16 type, count;
    };
    struct row {
        const char* what;
        std::vector<blk> blocks;
        u32 room;
        std::vector<std::pair<u16, bool>> drawn;  // type, given a write pointer
        u32 used;
    };
    // Room is needed for count times the type's packet bytes, and the end must stay below the
    // limit: 2 * 12 = 24 fits in 100 but not in 24. Ten primitives of type 2 need 200 and are
    // passed over, after which 24 bytes still fit. A type that writes 0 bytes is called even with
    // no room, but then gets 0 for a write pointer.
    const row rows[] = {
        {"a block that fits", {{1, 2}}, 100, {{1, true}}, 24},
        {"exactly full does not fit", {{1, 2}}, 24, {}, 0},
        {"a big block skipped, a small one after it drawn", {{2, 10}, {1, 2}}, 100, {{1, true}}, 24},
        {"type past the table, empty block", {{13, 1}, {1, 0}, {2, 1}}, 100, {{2, true}}, 20},
        {"no packets, room left", {{3, 5}}, 100, {{3, true}}, 0},
        {"no packets, buffer full", {{3, 5}}, 0, {{3, false}}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mirror_bench b;
        constexpr u32 blocks = 0x8017e000;
        u32 at = blocks;
        // The blocks lie one behind another and are found by adding each length, so a block that
        // is skipped still needs a correct length to reach the next one.
        for (const blk& k : r.blocks) {
            const prim_block block(b.ctx, at);
            block.set_type(k.type);
            block.set_count(k.count);
            block.set_flags(0);
            block.set_length((u16)(8 + 12 * k.count));
            at += block.length();
        }
        const model_mesh set(b.ctx, 0x8017e800);
        set.set_prim_blocks(blocks);
        set.set_prim_block_count((u16)r.blocks.size());
        // Writing starts at packets_at, so the limit placed here is the room in bytes.
        packet_limit.set(b.ctx, mesh_bench::packets_at + r.room);
        call<model_part_draw_blocks>(b.ctx, set, 0u, 0u, 0u);
        ASSERT_EQ(b.draws.size(), r.drawn.size());
        for (size_t i = 0; i < r.drawn.size(); ++i) {
            EXPECT_EQ(b.draws[i].type, r.drawn[i].first) << i;
            EXPECT_EQ(b.draws[i].packets, r.drawn[i].second ? mesh_bench::packets_at : 0u) << i;
            EXPECT_EQ(b.draws[i].flags, 0x8u) << i;
        }
        // The pointer moves by the bytes of the drawn blocks alone; skipped ones must leave no
        // gap.
        EXPECT_EQ(packet_write_ptr(b.ctx), mesh_bench::packets_at + r.used);
    }
}

}  // namespace
