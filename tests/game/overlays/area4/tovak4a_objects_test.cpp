// Level 4a's twin lock, charge gauge, junction signal and junction lamp on a
// tovak4a image of the listed size and word sum, with the object, entity and
// private block built from the records' setters and recording stand-ins.
#include <gtest/gtest.h>

#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/records/charge_gauge_record.h"
#include "game/records/entity_record.h"
#include "game/records/item_definition.h"
#include "game/records/pickup_entry.h"
#include "game/records/single_mesh_block.h"
#include "game/records/twin_lock_record.h"
#include "tests/game/overlays/area4/area4_fixture.h"
#include "tests/game/overlays/level_2b/panel_fixture.h"

using namespace panel_test;

namespace {

// old_mesh has an address of its own, so a mesh that was kept can be told from the one at mesh_at
// that the asset call returns.
constexpr u32 view_at = 0x80170000, old_mesh = 0x80162000;
// Short names for routine addresses, which serve as keys when recorded calls are compared.
constexpr u32 from_asset = mesh_instance_from_asset::address, attach = mesh_instance_attach::address,
              release = mesh_instance_release_chain::address, unregister = interact_point_unregister::address,
              point_attach = interact_point_attach::address, reg = interact_point_register::address,
              face_marker = mesh_face_effect_spawn::address, corner_marker = face_effect_spawn::address,
              broadcast = event_broadcast::address;
u32 at(u32 offset) { return image + offset; }

// The shared panel machine set up with the tovak4a image. The main view is filled in because
// meshes are expected to be attached to it, and four more routines are watched so that their calls
// are recorded too.
struct tovak4a_objects : panel_machine {
    tovak4a_objects() : panel_machine("tovak4a", area4_test::spare_4a) {
        main_view.set(ctx, view_at);
        watch<interact_point_register, mesh_face_effect_spawn, face_effect_spawn, event_broadcast>();
    }
    // Writes the level's whole state byte: bit 0x10 enables the machinery and the low bits are the
    // switches.
    void state(u8 v) { level_state_table.set(ctx, tovak4a_state::state_byte, v); }
};

// ---- Junction signal and lamp ----

TEST(junction_signal, asset_by_enable_bit_switch_and_direction_the_old_mesh_released_first) {
    struct signal_case {
        u8 state;
        u32 bit, direction;
        u32 asset;  // 0: the present mesh kept, nothing called
    };
    // The enable bit is tested first, then the switch, then the direction. In the third row 0x1d
    // has every switch but bit 2 thrown, so the signal on bit 2 gets the unthrown asset even with
    // direction 1.
    const signal_case cases[] = {
        {0x02, 2, 0, 0xffbc},  // enable bit clear: whatever the switch
        {0x10, 2, 0, 0xff40},  // switch not thrown
        {0x1d, 2, 1, 0xff40},
        {0x12, 2, 0, 0xfe48},  // thrown, direction 0
        {0x18, 8, 1, 0xfec4},  // thrown, direction 1
        {0x14, 4, 2, 0},       // thrown, direction 2: kept
    };
    for (const signal_case& c : cases) {
        tovak4a_objects m;
        m.state(c.state);
        m.entity.set_state_a(c.bit), m.entity.set_state_b(c.direction);
        single_mesh_block(m.ctx, block_at).set_mesh(old_mesh);
        // The answer is 1 in all rows, including the one where the mesh is kept, so it does not
        // tell whether anything was rebuilt.
        EXPECT_EQ(call<junction_signal_message>(m.ctx, entity_at, object_at, 0u), 1u) << c.asset;
        if (c.asset == 0) {
            // A thrown switch with direction 2 has no asset. The old mesh must not be released
            // either, or the block would hold a pointer to a freed mesh.
            EXPECT_TRUE(m.calls.empty());
            EXPECT_EQ(single_mesh_block(m.ctx, block_at).mesh(), old_mesh);
            continue;
        }
        // The old mesh goes before the new one is made, and the new one is attached last. The
        // block must then hold the new address.
        const std::vector<call5> want = {{release, old_mesh, 0, 0, 0},
                                         {from_asset, at(c.asset), object_at + 20, 0, 0},
                                         {attach, mesh_at, view_at, 0, 0}};
        EXPECT_EQ(m.to({release, from_asset, attach}), want) << std::hex << c.asset;
        EXPECT_EQ(single_mesh_block(m.ctx, block_at).mesh(), mesh_at);
    }
}

TEST(junction_signal, created_without_a_mesh_releases_nothing_and_direction_2_stays_bare) {
    for (u32 direction : {1u, 2u}) {
        tovak4a_objects m;
        // 0x11 is the enable bit with switch 0 thrown, so the direction alone decides whether a
        // mesh is made.
        m.state(0x11);
        m.entity.set_state_a(1), m.entity.set_state_b(direction);
        single_mesh_block(m.ctx, block_at).set_mesh(old_mesh);  // what the zeroed block would not hold
        call<junction_signal_create>(m.ctx);
        // Creation must clear the mesh field before it chooses an asset. Otherwise it would
        // release the stale pointer left there, and direction 2 would keep it in place of 0.
        EXPECT_EQ(m.count(release), 0u);
        EXPECT_EQ(single_mesh_block(m.ctx, block_at).mesh(), direction == 1 ? mesh_at : 0u) << direction;
    }
}

TEST(junction_lamp, colour_word_by_enable_bit_mode_and_switch) {
    // Four distinct words, so the mesh shows which of the image's colour words was copied. The
    // last one is already in the mesh and remains when no word is chosen.
    constexpr u32 disabled = 0xd15ab1ed, a = 0xaaaa0001, b = 0xbbbb0002, before = 0x5a5a5a5a;
    struct lamp_case {
        u8 state;
        u32 mode;
        u32 colour;
    };
    // A clear enable bit wins over the mode. After that mode 0 gives a, mode 1 gives a when thrown
    // and b when not, and mode 2 is the reverse of mode 1. Mode 3 leaves the mesh's colour as it
    // was.
    const lamp_case cases[] = {
        {0x01, 0, disabled}, {0x00, 2, disabled}, {0x10, 0, a}, {0x11, 0, a}, {0x11, 1, a}, {0x10, 1, b},
        {0x11, 2, b},        {0x10, 2, a},        {0x11, 3, before},
    };
    for (const lamp_case& c : cases) {
        tovak4a_objects m;
        // The words are written into the image itself, so the test also fixes the offsets from
        // which the lamp reads them.
        guest_write32(m.ctx, at(0x10024), disabled);
        guest_write32(m.ctx, at(0xfff4), a);
        guest_write32(m.ctx, at(0x1000c), b);
        mesh_instance(m.ctx, mesh_at).set_colour_table(before);
        m.state(c.state);
        m.entity.set_state_a(1), m.entity.set_state_b(c.mode);
        call<junction_lamp_create>(m.ctx);
        const std::vector<call5> want = {{from_asset, at(0x10034), object_at + 20, 0, 0},
                                         {attach, mesh_at, view_at, 0, 0}};
        EXPECT_EQ(m.to({from_asset, attach}), want);
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).depth_bias(), -1);
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).colour_table(), c.colour) << (u32)c.state << " " << c.mode;
    }
}

TEST(junction_objects, message_0_rebuilds_a_live_object_only) {
    using handler = u32 (*)(guest_context&, u32, u32, u32);
    // call takes its routine as a template argument, so each is wrapped in a lambda to let one
    // loop run both. The lambdas capture nothing and therefore convert to the plain function
    // pointer type.
    const handler handlers[] = {
        [](guest_context& c, u32 e, u32 o, u32 n) { return call<junction_signal_message>(c, e, o, n); },
        [](guest_context& c, u32 e, u32 o, u32 n) { return call<junction_lamp_message>(c, e, o, n); },
    };
    struct message_case {
        u32 object, message, answer;
    };
    // One row asks for a rebuild of a live object. The others lack the object, the message number
    // or both, and must answer 0.
    const message_case cases[] = {{object_at, 0, 1}, {0, 0, 0}, {object_at, 1, 0}, {0, 5, 0}};
    for (handler h : handlers)
        for (const message_case& c : cases) {
            tovak4a_objects m;
            m.state(0x10);
            single_mesh_block(m.ctx, block_at).set_mesh(mesh_at);
            mesh_instance(m.ctx, mesh_at).set_colour_table(7);
            EXPECT_EQ(h(m.ctx, entity_at, c.object, c.message), c.answer) << c.object << " " << c.message;
            const bool rebuilt = c.answer == 1;
            // A rebuild shows either as a recorded call or as a changed colour word, and one of
            // the two is enough here. When the answer is 0, neither may have happened.
            EXPECT_EQ(m.calls.empty() && mesh_instance(m.ctx, mesh_at).colour_table() == 7, !rebuilt);
        }
}

// ---- Twin lock ----

TEST(twin_lock, created_in_each_state_with_its_points_prompts_and_markers) {
    struct state_case {
        u32 flags_a;
        u32 a_flags, b_flags;
    };
    // The lock's progress lives in the object's flags, and creation has to restore the points from
    // it: 0x10 means the first item is in, 0x30 means both. A fresh lock has B disabled, a
    // half-done one has A disabled, and a finished one has B showing its other prompt.
    const state_case cases[] = {
        {0x00, 0, interact_bits::disabled},
        {0x10, interact_bits::disabled, 0},
        {0x30, interact_bits::disabled, interact_bits::prompt_a},
    };
    for (const state_case& c : cases) {
        tovak4a_objects m;
        m.o.set_flags_a(c.flags_a);
        // Item 59's pickup has no text of its own (its name is used), 58's has.
        item_definitions(m.ctx, 59).set_pickup(12);
        item_definitions(m.ctx, 58).set_pickup(13);
        pickup_table(m.ctx, 12).set_name_text(0);
        // This text is used because pickup 12 has a name text of 0. Pickup 13 has its own 613,
        // which goes to point B directly.
        pickup_name_texts.set(m.ctx, 12, 4012);
        pickup_table(m.ctx, 13).set_name_text(613);
        call<twin_lock_create>(m.ctx);
        const twin_lock_record p(m.ctx, block_at);
        // The points are 48 bytes long and follow the mesh pointer, which puts them at offsets 4
        // and 52.
        const u32 a = block_at + 4, b = block_at + 52;
        // The order is part of the check. The mesh has to exist before the marker of point A,
        // which is placed on it, and each point is registered before it gets its marker.
        const std::vector<call5> want = {
            {from_asset, at(0xf9dc), object_at + 20, 0, 0},
            {attach, mesh_at, view_at, 0, 0},
            {reg, a, 2, object_at + 20, 400},
            {face_marker, a, mesh_at, 0, 0},
            {reg, b, 2, object_at + 20, 400},
            {corner_marker, b, at(0xfa0c), at(0xfa14), at(0xfa24)},
        };
        EXPECT_EQ(m.calls, want);
        EXPECT_EQ(p.mesh(), mesh_at);
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).depth_bias(), -1);
        EXPECT_EQ(p.point_a().prompt(), 4012);
        EXPECT_EQ(p.point_b().prompt(), 613);
        EXPECT_EQ(p.point_a().flags(), c.a_flags) << c.flags_a;
        EXPECT_EQ(p.point_b().flags(), c.b_flags) << c.flags_a;
    }
}

TEST(twin_lock, offers_are_taken_in_order_once) {
    // Local names for the two points, so that a case can say where the item is offered.
    enum which { a, b };
    struct offer_case {
        u32 flags_a;
        which point;
        s32 item;
        u32 taken, flags_after;
    };
    // Both progress and item must fit: 59 is taken at A with flags 0, and 58 at B with flags 0x10.
    // An item of -1, a wrong item or a step already done is refused, and the flags stay the same.
    const offer_case cases[] = {
        {0x00, a, 59, 1, 0x10},  // item 59 at A
        {0x10, b, 58, 1, 0x30},  // then 58 at B: done
        {0x00, a, -1, 0, 0x00},  // the action button
        {0x10, b, -1, 0, 0x10},
        {0x00, a, 58, 0, 0x00},  // wrong order: 58 at A
        {0x10, a, 59, 0, 0x10},  // A already served
        {0x30, a, 59, 0, 0x30},  // done: everything refused
        {0x30, b, 58, 0, 0x30},
    };
    for (const offer_case& c : cases) {
        tovak4a_objects m;
        m.o.set_flags_a(c.flags_a);
        const twin_lock_record p(m.ctx, block_at);
        // The points start as on a fresh lock, with B disabled by 0x800. Bit 0x1 is set on both so
        // that the checks below show it survives the changes.
        p.point_a().set_flags(0x1);
        p.point_b().set_flags(0x801);
        const interact_point point = c.point == a ? p.point_a() : p.point_b();
        const u32 taken = c.point == a ? call<twin_lock_first_use>(m.ctx, point, c.item)
                                       : call<twin_lock_second_use>(m.ctx, point, c.item);
        EXPECT_EQ(taken, c.taken) << c.flags_a << " " << c.point << " " << c.item;
        EXPECT_EQ(m.o.flags_a(), c.flags_after);
        const bool first = c.taken && c.point == a, second = c.taken && c.point == b;
        EXPECT_EQ(p.point_a().flags(), first ? 0x801u : 0x1u);
        // Taking the first item moves 0x800 from B to A: A goes from 0x1 to 0x801 and B from 0x801
        // to 0x1. Taking the second adds 0x40 to B and leaves A alone.
        EXPECT_EQ(p.point_b().flags(), first ? 0x1u : second ? 0x841u : 0x801u);
        const std::vector<call5> raised = {{broadcast, 0, 0, 0, 0}};
        // The event is raised by the second item alone. The first item and the refused offers must
        // stay silent.
        EXPECT_EQ(m.to({broadcast}), second ? raised : std::vector<call5>{});
    }
}

TEST(twin_lock, message_0_answers_1_only_for_a_live_lock_that_is_done) {
    struct message_case {
        u32 flags_a, object, message, answer;
    };
    // Progress, a live object and message number 0 are all needed; each later row takes one of
    // them away. A lock with just the first item, 0x10, counts as not done.
    const message_case cases[] = {{0x30, object_at, 0, 1}, {0x10, object_at, 0, 0}, {0x30, 0, 0, 0},
                                  {0x30, object_at, 1, 0}, {0x30, object_at, 2, 0}};
    for (const message_case& c : cases) {
        tovak4a_objects m;
        m.o.set_flags_a(c.flags_a);
        EXPECT_EQ(call<twin_lock_message>(m.ctx, entity_at, c.object, c.message), c.answer) << c.message;
    }
}

// ---- Charge gauge ----

// Bar geometry in the image: base A (100, 200, 300), axis A (4096, -4096,
// 2048), base B (-100, 7, 50), axis B (2048, 0, -4096).
void bar_geometry(guest_context& ctx) {
    const s16 words[][2] = {{0x94, 100},  {0x96, 200},   {0x98, 300}, {0xa4, 4096}, {0xa6, -4096}, {0xa8, 2048},
                            {0x9c, -100}, {0x9e, 7},     {0xa0, 50},  {0xac, 2048}, {0xae, 0},     {0xb0, -4096}};
    for (const auto& w : words) guest_write16(ctx, at((u32)w[0]), (u16)w[1]);
    // All eight vertices are filled with 0x7777, four halfwords each, so that a vertex the gauge
    // did not write can be recognised.
    for (u32 k = 0; k < 8 * 4; ++k) guest_write16(ctx, at(0xd458 + 2 * k), 0x7777);
}
// The defaulted comparison lets EXPECT_EQ compare whole vertices at once.
struct vertex3 {
    s16 x, y, z;
    bool operator==(const vertex3&) const = default;
};
// A vertex takes 8 bytes, but just its first three halfwords are coordinates; the fourth is not
// compared.
vertex3 bar_vertex(guest_context& ctx, u32 k) {
    const u32 v = at(0xd458 + 8 * k);
    return {(s16)guest_read16(ctx, v), (s16)guest_read16(ctx, v + 2), (s16)guest_read16(ctx, v + 4)};
}

TEST(charge_gauge, value_moves_the_bar_ends_and_shows_the_upper_faces) {
    constexpr s16 untouched = 0x7777;
    struct show_case {
        s32 value;
        s32 set[4];      // the value each vertex pair (6-7, 4-5, 0-3, 1-2) was set to, -1 not set
        bool shown[3];   // faces 5, 6, 7
    };
    // The bar has four segments of 1024. Full segments stay at their upper end and the current one
    // follows the value, while pairs above it are not written. For 2048, pair 6-7 is at 1024, pair
    // 4-5 at 2048, and face 5 is shown. A boundary belongs to the lower segment, so face 5 first
    // appears at 1025.
    const show_case cases[] = {
        {0, {0, -1, -1, -1}, {false, false, false}},
        {1024, {1024, -1, -1, -1}, {false, false, false}},
        {1025, {1024, 1025, -1, -1}, {true, false, false}},
        {2048, {1024, 2048, -1, -1}, {true, false, false}},
        {3072, {1024, 2048, 3072, -1}, {true, true, false}},
        {4096, {1024, 2048, 3072, 4096}, {true, true, true}},
    };
    const u32 pairs[4][2] = {{6, 7}, {4, 5}, {0, 3}, {1, 2}};
    for (const show_case& c : cases) {
        tovak4a_objects m;
        bar_geometry(m.ctx);
        mesh_make(m.ctx, mesh_at, 8, 4);
        // Bit 0x40 hides a face. Faces 5 and 7 start shown and face 6 hidden, so the gauge has to
        // both set and clear the bit to pass all rows.
        for (u32 k = 0; k < 8; ++k) face(m.ctx, mesh_at, k).set_prim_flags(k == 6 ? 0x41 : 0x01);
        charge_gauge_record(m.ctx, block_at).set_mesh(mesh_at);
        call<charge_gauge_show>(m.ctx, c.value);
        for (u32 s = 0; s < 4; ++s) {
            const s32 v = c.set[s];
            // A coordinate is base + axis * value / 4096. At 2048 the first vertex is (2148,
            // -1848, 1324) and the second (924, 7, -1998).
            const vertex3 first = v < 0 ? vertex3{untouched, untouched, untouched}
                                        : vertex3{(s16)(100 + v), (s16)(200 - v), (s16)(300 + v / 2)};
            const vertex3 second = v < 0 ? vertex3{untouched, untouched, untouched}
                                         : vertex3{(s16)(-100 + v / 2), 7, (s16)(50 - v)};
            EXPECT_EQ(bar_vertex(m.ctx, pairs[s][0]), first) << c.value << " pair " << s;
            EXPECT_EQ(bar_vertex(m.ctx, pairs[s][1]), second) << c.value << " pair " << s;
        }
        for (u32 f = 0; f < 3; ++f)
            EXPECT_EQ(face(m.ctx, mesh_at, 5 + f).prim_flags(), c.shown[f] ? 0x01 : 0x41) << c.value << " face " << f;
        // Faces 0 to 4 are not part of the changing bar, so their flags must be the same after
        // every value.
        for (u32 f = 0; f < 5; ++f) EXPECT_EQ(face(m.ctx, mesh_at, f).prim_flags(), 0x01);
    }
}

TEST(charge_gauge, a_bar_vertex_past_the_eighth_and_faces_the_mesh_lacks_are_not_written) {
    tovak4a_objects m;
    bar_geometry(m.ctx);
    // Eight vertices of 8 bytes end at offset 64, so this halfword is the first one past the table
    // and would show a write to vertex 8.
    guest_write16(m.ctx, at(0xd458 + 64), 0x7777);
    call<charge_gauge_bar_set>(m.ctx, 8u, 1u, 4096);
    EXPECT_EQ(guest_read16(m.ctx, at(0xd458 + 64)), 0x7777);
    // Vertex 1 is a valid index but stays untouched too, because the bad index 8 drops the call as
    // a whole.
    EXPECT_EQ(bar_vertex(m.ctx, 1), (vertex3{0x7777, 0x7777, 0x7777}));
    mesh_make(m.ctx, mesh_at, 5, 4);  // no faces 5 to 7
    charge_gauge_record(m.ctx, block_at).set_mesh(mesh_at);
    // This word lies where face 5 would be in a mesh that has faces 0 to 4. Hiding or showing a
    // missing face would change it.
    guest_write32(m.ctx, mesh_at + 0x100 + 32 * 5, 0x12345678);
    call<charge_gauge_show>(m.ctx, 4096);
    EXPECT_EQ(guest_read32(m.ctx, mesh_at + 0x100 + 32 * 5), 0x12345678u);
    // The missing faces do not stop the bar itself: at the full value vertex 1 still reaches
    // (4196, -3896, 2348).
    EXPECT_EQ(bar_vertex(m.ctx, 1), (vertex3{100 + 4096, 200 - 4096, 300 + 2048}));
}

TEST(charge_gauge, created_enabled_it_hums_at_7680_plus_900_and_disabled_it_stays_quiet) {
    for (bool enabled : {true, false}) {
        tovak4a_objects m;
        bar_geometry(m.ctx);
        mesh_make(m.ctx, mesh_at, 8, 4);
        // Both states have switches 0 and 1 thrown and differ in the enable bit alone. With it the
        // gauge starts at value 3600 and level 15, without it at 0 for both.
        m.state(enabled ? 0x13 : 0x03);
        call<charge_gauge_create>(m.ctx);
        const charge_gauge_record p(m.ctx, block_at);
        const std::vector<call5> made = {{from_asset, at(0xfc10), object_at + 20, 0, 0},
                                         {attach, mesh_at, view_at, 0, 0},
                                         {point_attach, block_at + 4, mesh_at, 0, 0},
                                         {point_attach, block_at + 52, mesh_at, 1, 0},
                                         {point_attach, block_at + 100, mesh_at, 2, 0},
                                         {point_attach, block_at + 148, mesh_at, 3, 0}};
        // The mesh is made and attached first, since the four points are attached to it. They lie
        // 48 bytes apart from offset 4 and take the indices 0 to 3.
        EXPECT_EQ(m.calls, made);
        EXPECT_EQ(mesh_instance(m.ctx, mesh_at).depth_bias(), -1);
        EXPECT_EQ(p.value(), enabled ? 3600 : 0);
        EXPECT_EQ(p.level(), enabled ? 15 : 0);
        EXPECT_EQ(p.hum(), -1);
        EXPECT_EQ(p.driving(), 0);
        EXPECT_EQ(face(m.ctx, mesh_at, 7).prim_flags() & 0x40, enabled ? 0 : 0x40);
        // 3600 lies above 3072, in the last segment, so vertex 1 is set to x 3700. At 0 just the
        // first pair is written, and vertex 1 keeps its fill value.
        EXPECT_EQ(bar_vertex(m.ctx, 1).x, enabled ? 100 + 3600 : 0x7777);
        m.calls.clear();
        // Two calls must give one play and one pitch change, as the stored handle keeps the second
        // call from starting another sound. The pitch is 7680 plus a quarter of the value: 3600 >>
        // 2 is 900, or 8580 in all.
        call<charge_gauge_hum>(m.ctx);
        call<charge_gauge_hum>(m.ctx);
        const std::vector<call5> hum = {{play, at(0xe8c4), 0, object_at + 40, 0},
                                        {pitch, (u32)first_handle, 1, 7680 + 900, 0}};
        EXPECT_EQ(m.calls, enabled ? hum : std::vector<call5>{}) << enabled;
        EXPECT_EQ(p.hum(), enabled ? first_handle : -1);
    }
}

TEST(charge_gauge, hum_follows_the_driving_value_and_stops_at_0) {
    struct hum_case {
        s32 value, driving, hum;
        std::vector<call5> calls;
        s32 hum_after;
    };
    // A driving value other than 0 replaces the gauge's own: 400 >> 2 gives 100, not 900. What
    // counts as silence is the shifted value, so 3 already stops a running hum. With no hum held
    // there is nothing to stop and no call is made.
    const std::vector<hum_case> cases = {
        {3600, 400, 0x22, {{pitch, 0x22, 1, 7680 + 100, 0}}, 0x22},  // the driving value wins
        {3, 0, 0x22, {{stop, 0x22, 1, 0, 0}}, -1},                   // 3 >> 2 = 0: stopped
        {0, 0, -1, {}, -1},
    };
    for (const hum_case& c : cases) {
        tovak4a_objects m;
        const charge_gauge_record p(m.ctx, block_at);
        p.set_value(c.value), p.set_driving(c.driving), p.set_hum(c.hum);
        call<charge_gauge_hum>(m.ctx);
        EXPECT_EQ(m.calls, c.calls) << c.value;
        EXPECT_EQ(p.hum(), c.hum_after);
    }
}

TEST(charge_gauge, messages_0_1_and_others) {
    struct message_case {
        u8 state;
        u32 object, message, answer;
        bool activated;
    };
    // Message 0 activates the gauge and answers 1 even without a live object. Message 1 is a query
    // that changes nothing: it answers 16 for state 0x13 and 0 when the enable bit is clear.
    // Message 2 is not handled.
    const message_case cases[] = {
        {0x10, object_at, 0, 1, true}, {0x10, 0, 0, 1, true},  {0x13, object_at, 1, 16, false},
        {0x03, object_at, 1, 0, false}, {0x10, object_at, 2, 0, false},
    };
    for (const message_case& c : cases) {
        tovak4a_objects m;
        m.state(c.state);
        EXPECT_EQ(call<charge_gauge_message>(m.ctx, entity_at, c.object, c.message), c.answer) << c.message;
        // The activation is kept in the entity, so it is recorded even when no object is live.
        EXPECT_EQ(m.entity.flags(), c.activated ? 0x10u : 0u);
        // The object gets the same 0x10 only when one was passed; with an object of 0 its flags
        // must stay 0.
        EXPECT_EQ(m.o.flags_a(), c.activated && c.object != 0 ? 0x10u : 0u);
    }
}

TEST(charge_gauge, release_frees_the_mesh_then_the_hum_then_the_four_points) {
    tovak4a_objects m;
    const charge_gauge_record p(m.ctx, block_at);
    p.set_mesh(mesh_at);
    // A held handle is needed for the stop call to appear in the expected list.
    p.set_hum(0x44);
    call<charge_gauge_release>(m.ctx);
    // The hum is stopped between the mesh and the points, and the points go in the order of their
    // offsets. The handle must then read -1, the mark for no sound held.
    const std::vector<call5> want = {{release, mesh_at, 0, 0, 0},          {stop, 0x44, 1, 0, 0},
                                     {unregister, block_at + 4, 0, 0, 0},   {unregister, block_at + 52, 0, 0, 0},
                                     {unregister, block_at + 100, 0, 0, 0}, {unregister, block_at + 148, 0, 0, 0}};
    EXPECT_EQ(m.calls, want);
    EXPECT_EQ(p.hum(), -1);
}

}  // namespace
