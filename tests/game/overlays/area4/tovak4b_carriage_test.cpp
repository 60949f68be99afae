// Level 4b's carriage routines on carriages built from their records.
#include <gtest/gtest.h>

#include "game/kernel/texture_sets.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/records/mesh_instance.h"
#include "game/records/render_view.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "game/records/world_material.h"
#include "tests/game/overlays/area4/tovak4b_fixture.h"

using namespace area4_test;

namespace {

// The first three are what the creation stubs hand back; a test uses 0 in their place for a
// creation that failed.
constexpr u32 skeleton_at = 0x801a0000, item_at = 0x801a0100, sign_at = 0x801a0200, prims_at = 0x801a0300;
// With this bit set the load also fetches the second archive entry and passes its address to model
// creation; without it that argument is 0.
constexpr u32 second_part = 0x4;  // model header u16 +4

}  // namespace

// The bits mean hidden: hiding sets 0x9 in flags C, 0x39 in flags D, 0x21 in the skeleton and
// 0x40001 in the sign, and showing clears the same masks. Starting from all ones and from zero
// shows that the other bits stay: 0xffffffff without 0x39 is 0xffffffc6.
TEST(carriage, show_and_hide_switch_the_bits_of_object_model_and_sign) {
    struct show_case {
        u32 show, before;  // flags C/D, skeleton and sign words before
        bool with_parts;
        u32 c, d, skeleton, sign;
    };
    const std::vector<show_case> cases = {
        {1, 0xffffffff, true, 0xfffffff6, 0xffffffc6, 0xffffffde, 0xfffbfffe},
        {0, 0, true, 0x9, 0x39, 0x21, 0x40001},
        {1, 0, true, 0, 0, 0, 0},  // already shown: unchanged
        {0, 0x100, false, 0x109, 0x139, 0, 0},
    };
    for (const show_case& c : cases) {
        tovak4b_machine m;
        const carriage k = carriage_at(m.ctx, 0);
        k.o.set_flags_c(c.before), k.o.set_flags_d(c.before);
        const skeleton_record s(m.ctx, skeleton_at);
        const mesh_instance sign(m.ctx, sign_at);
        s.set_flags(c.before), sign.set_flags(c.before);
        // The carriage reaches its skeleton through the model component and its sign through the
        // first private word. When they are not linked, both records must keep the value they had
        // before.
        if (c.with_parts) {
            k.model.set_skeleton(skeleton_at);
            guest_write32(m.ctx, k.private_at, sign_at);
        }
        guest_write32(m.ctx, 12, 0x5a5a5a5a);
        call<carriage_show>(m.ctx, k.o, c.show);
        EXPECT_EQ(k.o.flags_c(), c.c) << c.show << " " << c.before;
        EXPECT_EQ(k.o.flags_d(), c.d);
        EXPECT_EQ(s.flags(), c.with_parts ? c.skeleton : c.before);
        EXPECT_EQ(sign.flags(), c.with_parts ? c.sign : c.before);
        EXPECT_EQ(guest_read32(m.ctx, 12), 0x5a5a5a5au);  // nothing written through a zero word
    }
}

TEST(carriage, model_load_with_and_without_flagged_faces) {
    // The faces, skeleton and item are the stubs' answers; the last three fields are what the load
    // must leave behind. With both faces and a skeleton a body is built, the primitive count
    // equals the face count and bit 0x20 is cleared. If either is missing the count is 1 and bit
    // 0x20 stays.
    struct load_case {
        u16 header_flags;
        u32 faces, skeleton, item;
        u32 prim_count, flags_c;
        std::vector<timed_call> calls;
    };
    // The stubbed archive places an entry by the low byte of its number: 571 & 0xff = 59 = 0x3b,
    // which gives 0x80193b00.
    const u32 h571 = 0x80190000 + 0x100 * (571 & 0xff), h9 = 0x80190000 + 0x100 * 9;
    const u32 body = carriages_at + 0x160, obj = carriages_at;
    const std::vector<load_case> cases = {
        {second_part, 3, skeleton_at, item_at, 3, 0x1,
         {{archive_entry_address::address, 571, 0, 0, 0},
          {archive_entry_address::address, 9, 0, 0, 0},
          {model_instance_create::address, h571, h9, obj + 20, 0},
          {view_item_create::address, skeleton_at, view_at, 0, 0},
          {model_count_flagged_faces::address, 571, 0, 0, 0},
          {collision_body_from_model::address, skeleton_at, 0, body, 0}}},
        {0, 0, skeleton_at, item_at, 1, 0x21,
         {{archive_entry_address::address, 571, 0, 0, 0},
          {model_instance_create::address, h571, 0, obj + 20, 0},
          {view_item_create::address, skeleton_at, view_at, 0, 0},
          {model_count_flagged_faces::address, 571, 0, 0, 0}}},
        // No model: the component stays empty and no body is built from it.
        {0, 3, 0, item_at, 1, 0x21,
         {{archive_entry_address::address, 571, 0, 0, 0},
          {model_instance_create::address, h571, 0, obj + 20, 0},
          {model_count_flagged_faces::address, 571, 0, 0, 0}}},
    };
    for (const load_case& c : cases) {
        tovak4b_machine m;
        const carriage k = carriage_at(m.ctx, 0);
        k.o.set_flags_c(0x21);  // a later model with faces clears bit 0x20 again
        // Must be written before the load, which reads these flags from the entry's header to
        // decide on the second part.
        guest_write16(m.ctx, h571 + 4, c.header_flags);
        m.faces = c.faces, m.skeleton = c.skeleton, m.item = c.item;
        call<carriage_model_load>(m.ctx, k.o, 571u, 9u);
        EXPECT_EQ(m.calls, c.calls) << c.faces << " " << c.skeleton;
        EXPECT_EQ(k.model.skeleton(), c.skeleton);
        // The item stub would answer even when there is no skeleton, so a 0 here shows that the
        // load did not ask it.
        EXPECT_EQ(k.model.view_item(), c.skeleton != 0 ? c.item : 0u);
        EXPECT_EQ(k.body.prim_count(), c.prim_count);
        EXPECT_EQ(k.o.flags_c(), c.flags_c);
        if (c.skeleton == 0) { EXPECT_NE(m.read_file("qel.log").find("could not be made"), std::string::npos); }
    }
}

TEST(carriage, a_carriage_without_a_collision_body_builds_none_and_writes_no_low_memory) {
    tovak4b_machine m;
    const carriage k = carriage_at(m.ctx, 0);
    // Faces, a skeleton and the second part are all given below, so the missing body is the one
    // reason not to build.
    k.o.set_collision_body(0);
    const u32 h571 = 0x80190000 + 0x100 * (571 & 0xff);
    guest_write16(m.ctx, h571 + 4, second_part);
    m.faces = 3, m.skeleton = skeleton_at, m.item = item_at;
    // Fields of a body at address 0 would lie in these first 0x100 bytes, so they are compared one
    // by one with their values before the load.
    std::vector<u8> low(0x100);
    for (u32 i = 0; i < low.size(); ++i) low[i] = guest_read8(m.ctx, i);
    call<carriage_model_load>(m.ctx, k.o, 571u, 9u);
    for (const timed_call& c : m.calls) EXPECT_NE(c.address, collision_body_from_model::address);
    for (u32 i = 0; i < low.size(); ++i) EXPECT_EQ(guest_read8(m.ctx, i), low[i]) << i;
}

TEST(carriage, replace_destroys_first_then_lights_the_new_item_and_marks) {
    // In the second round the stubs answer 0: the old model is still destroyed, but there is no
    // new item to light.
    for (bool made : {true, false}) {
        tovak4b_machine m;
        const carriage k = carriage_at(m.ctx, 0);
        k.model.set_skeleton(0x801b0000), k.model.set_view_item(0x801b0100);
        m.skeleton = made ? skeleton_at : 0, m.item = made ? item_at : 0, m.faces = 0;
        // Each colour part has its own value, so a swapped or misplaced one shows.
        global_colour.set(m.ctx, 0x11112222);
        global_colour_b.set(m.ctx, 0x3333);
        const render_view v(m.ctx, view_at);
        v.set_back_colour(0, 0x44), v.set_back_colour(1, 0x55), v.set_back_colour(2, 0x66);
        // Colours written through a zero view item would land in low memory; these four words must
        // stay zero in both rounds.
        for (u32 a = 60; a < 76; a += 4) guest_write32(m.ctx, a, 0);
        call<carriage_activate>(m.ctx, k.o);
        EXPECT_EQ(k.o.flags_a() & 0x10, 0x10u);
        // The new model is stored in the same two words as the old one, so the old one has to go
        // before the load begins; destroyed later, the new one would be hit.
        const std::vector<timed_call> first = {{view_item_destroy::address, k.model.at + 4, view_at, 0, 0},
                                               {draw_node_free::address, k.model.at, 1, 0, 0},
                                               {archive_entry_address::address, 571, 0, 0, 0}};
        EXPECT_EQ(std::vector<timed_call>(m.calls.begin(), m.calls.begin() + 3), first);
        const view_item item(m.ctx, item_at);
        // The first two parts share one word with the second in the upper half: 0x44 and 0x55
        // become 0x00550044.
        if (made) {
            EXPECT_EQ(item.intensity_xy(), 0x11112222u);
            EXPECT_EQ((u16)item.intensity(2), 0x3333);
            EXPECT_EQ(item.second_colour_xy(), 0x00550044u);
            EXPECT_EQ(item.second_colour(2), 0x66);
        }
        for (u32 a = 60; a < 76; a += 4) EXPECT_EQ(guest_read32(m.ctx, a), 0u) << a;
        // The mark runs last, over the count the load left (1).
        EXPECT_EQ(collision_prim(m.ctx, k.body.prims()).surface_flags(), 0x80000000u);
        m.calls.clear();
        // With both words empty, deactivation has nothing to destroy and goes straight to loading
        // entry 572.
        k.model.set_skeleton(0), k.model.set_view_item(0);
        call<carriage_deactivate>(m.ctx, k.o);
        EXPECT_EQ(k.o.flags_a() & 0x10, 0u);
        EXPECT_EQ(m.to({archive_entry_address::address}),
                  (std::vector<timed_call>{{archive_entry_address::address, 572, 0, 0, 0}}));
        EXPECT_TRUE(m.to({view_item_destroy::address, draw_node_free::address}).empty());
    }
}

// The mark sets the top bit in the first prim_count primitives, which lie 124 bytes apart. A count
// of 0 touches none, and the third primitive lies past the largest count tried.
TEST(carriage, collision_mark_covers_the_count) {
    for (u8 count : {0, 1, 2}) {
        tovak4b_machine m;
        const carriage k = carriage_at(m.ctx, 0);
        k.body.set_prim_count(count);
        const collision_prim p0(m.ctx, k.body.prims()), p1(m.ctx, k.body.prims() + 124),
            p2(m.ctx, k.body.prims() + 248);
        // Different low bits show that the mark is added to the flags and does not replace them.
        p0.set_surface_flags(0x5), p1.set_surface_flags(0x6), p2.set_surface_flags(0x7);
        call<carriage_collision_mark>(m.ctx, k.o);
        EXPECT_EQ(p0.surface_flags(), count > 0 ? 0x80000005u : 0x5u);
        EXPECT_EQ(p1.surface_flags(), count > 1 ? 0x80000006u : 0x6u);
        EXPECT_EQ(p2.surface_flags(), 0x7u);
    }
}

TEST(carriage, reskin_paints_the_sign_with_the_route_skin) {
    // The route indexes a table of four words that holds the texture slot, and both steps are
    // range checked. Routes 4 and -1 fall outside the table; slot 8 equals the slot count and -1
    // is below it, so in these four cases the sign keeps its old skin.
    struct skin_case {
        s32 route, entry;
        bool painted;
    };
    for (const skin_case& c : std::vector<skin_case>{{2, 5, true}, {0, 1, true}, {4, 1, false}, {-1, 1, false},
                                                     {1, 8, false}, {1, -1, false}}) {
        tovak4b_machine m;
        const carriage k = carriage_at(m.ctx, 0);
        guest_write32(m.ctx, k.private_at, sign_at);
        mesh_instance(m.ctx, sign_at).set_primitives(prims_at);
        for (u32 r = 0; r < 4; ++r) guest_write32(m.ctx, at(0x18660 + 4 * r), 0);
        // The test's own guard: a route outside 0 to 3 must not make the test write beside the
        // table.
        if (c.route >= 0 && c.route < 4) guest_write32(m.ctx, at(0x18660 + 4 * (u32)c.route), (u32)c.entry);
        constexpr u32 table = 0x801a1000, material = 0x801a1100;
        texture_slot_table.set(m.ctx, table);
        texture_slot_count.set(m.ctx, 8);
        // All eight slots share one material, so the two painted cases expect the same values.
        for (u32 e = 0; e < 8; ++e) guest_write32(m.ctx, table + 4 * e, material);
        // Of these words +4, +8, +12 and +14 are the texture pairs, +6 is the colour lookup and
        // +10 the page.
        const u16 words[8] = {0, 0, 0x0201, 0x0abc, 0x0403, 0x00ff, 0x0605, 0x0807};  // u16 +0..+14
        for (u32 w = 0; w < 8; ++w) guest_write16(m.ctx, material + 2 * w, words[w]);
        const mesh_primitive p(m.ctx, prims_at);
        // Painting keeps bits 0x60 of the old page byte and takes the rest from the material: 0x61
        // & 0x60 = 0x60, and 0xff & 0x9f = 0x9f, together 0xff.
        p.set_page_byte(0x61);
        call<carriage_reskin>(m.ctx, k.o, c.route);
        EXPECT_EQ(p.colour_lookup(), c.painted ? 0x0abc : 0) << c.route << " " << c.entry;
        EXPECT_EQ(p.page_byte(), c.painted ? 0x60 | 0x9f : 0x61);
        const u16 uv[4] = {0x0201, 0x0403, 0x0605, 0x0807};
        for (u32 k2 = 0; k2 < 4; ++k2) EXPECT_EQ(p.texture_pair(k2), c.painted ? uv[k2] : 0);
    }
}

TEST(carriage, creation_by_variant) {
    struct init_case {
        u8 variant;
        u32 sign;
        u32 flags_c, flags_d, private0;
        u16 summary, prim_flags;
        bool asset;
    };
    // Variant 0 alone asks for a sign and gets the summary and primitive flags. The flags C and D
    // listed here are the bits that creation adds.
    const std::vector<init_case> cases = {
        {0, sign_at, 0x30, 0x2000, sign_at, 0x8000, 0x800, true},
        {0, 0, 0x30, 0x2000, 0, 0x8000, 0x800, true},  // no sign made: not attached
        {1, sign_at, 0x30, 0x2000, 0, 0, 0, false},
        {2, sign_at, 0x10, 0x2000, 0, 0, 0, false},
    };
    for (const init_case& c : cases) {
        tovak4b_machine m;
        const carriage k = carriage_at(m.ctx, 0, c.variant);
        // A leftover value, so the expected 0 proves that creation clears the word when no sign is
        // stored.
        guest_write32(m.ctx, k.private_at, 0xdead);
        k.model.set_skeleton(skeleton_at);
        // These are the hidden bits that carriage_show switches. Variants 0 and 1 keep them, while
        // variant 2 comes out of creation without them.
        k.o.set_flags_c(0x9), k.o.set_flags_d(0x39);
        // Creation takes no argument and finds its carriage through current_object.
        current_object.set(m.ctx, k.o.at);
        m.sign = c.sign;
        call<carriage_init>(m.ctx);
        EXPECT_EQ(k.o.flags_c(), c.flags_c | (c.variant == 2 ? 0 : 0x9)) << (int)c.variant;
        EXPECT_EQ(k.o.flags_d(), c.flags_d | (c.variant == 2 ? 0 : 0x39));
        EXPECT_EQ(guest_read32(m.ctx, k.private_at), c.private0);
        EXPECT_EQ(k.body.summary(), c.summary);
        EXPECT_EQ(collision_prim(m.ctx, k.body.prims()).flags(), c.prim_flags);
        std::vector<timed_call> mesh_calls;
        if (c.asset) mesh_calls.push_back({mesh_instance_from_asset::address, at(0x18630), k.o.at + 20, 0, 0});
        // Attaching depends on the sign having been made; a 0 from the asset call ends there.
        if (c.asset && c.sign != 0) mesh_calls.push_back({mesh_instance_attach::address, c.sign, view_at, 0, 0});
        EXPECT_EQ(m.to({mesh_instance_from_asset::address, mesh_instance_attach::address}), mesh_calls);
        // Both primitives are marked (twice for a placed carriage: the same bit).
        EXPECT_EQ(collision_prim(m.ctx, k.body.prims() + 124).surface_flags(), 0x80000000u);
    }
}
