// The zone barrier's set-up over a stand-in map, its per-frame fade, scroll
// and collision switch, its messages and its release, run through the rows
// of tovak1 and tovak4b.
#include "tests/game/overlays/zone_barrier/zone_barrier_fixture.h"

using namespace zone_barrier_test;

namespace {

// Opening sets the first group and clears the second, closing does the reverse; the 0x800 bit
// stays set in both states once set-up has taken the polygon.
constexpr u32 open_bits = 0x2000 | 0x4000000, closed_bits = 0x4000 | 0x8000 | 0x40000000, hidden = 0x800;

// Both tests look at every bit, so a half-switched polygon is neither open nor closed, and a
// failed is_closed does not prove is_open.
bool is_open(u32 f) { return (f & open_bits) == open_bits && (f & closed_bits) == 0 && (f & hidden) != 0; }
bool is_closed(u32 f) { return (f & open_bits) == 0 && (f & closed_bits) == closed_bits && (f & hidden) != 0; }

}  // namespace

// Follows set-up from the zone lookup through the gathering, the three allocations and the mesh to
// the freed scratch buffers, once for each image.
TEST(zone_barrier_setup, builds_its_mesh_from_the_zone_polygons) {
    for (const barrier_image* image : {&tovak1_barrier, &tovak4b_barrier}) {
        barrier_machine h(*image);
        h.standard_map();
        image->setup(h.ctx);
        const zone_barrier_layout& l = *image->layout;
        const zone_barrier_block b = h.block();
        EXPECT_EQ(b.zone_item(), zone_at) << image->name;
        ASSERT_EQ(h.rec.to(level_ref_find::address).size(), 1u);
        const recorded_call find = h.rec.to(level_ref_find::address)[0];
        EXPECT_EQ(find.a0, 0x10u);
        EXPECT_EQ(find.a1, 0x100u);
        EXPECT_EQ(find.a2, 0u);
        // In the order of the gathered rows: options, zone id, flag mask, capacity, output and the
        // ORed rest. The output is the first allocation.
        const std::array<u32, 6> gather{0x122, zone_id, 0x2000000, 20, heap_at, 0};
        ASSERT_EQ(h.gathered.size(), 1u);
        EXPECT_EQ(h.gathered[0], gather);
        // 80 bytes are 20 polygon addresses, 12 are the 3 addresses actually found, and 24 have
        // room for four 16-bit corners of each of the 3 polygons.
        const std::vector<std::array<u32, 2>> allocs{
            {80, h.image_address(l.tag_gather)}, {12, h.image_address(l.tag_list)}, {24, h.image_address(l.tag_vertices)}};
        EXPECT_EQ(h.allocated, allocs);
        // The list is the second allocation and holds the gathered addresses in their order. It
        // outlives set-up, unlike the gather buffer.
        EXPECT_EQ(b.polygons(), heap_at + 0x200);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(guest_read32(h.ctx, heap_at + 0x200 + 4 * i), polygon(i));
        // Bit 0 of the state is set while the polygons are closed.
        EXPECT_EQ(b.state() & 1, 1u);
        EXPECT_EQ(b.sound(), -1);
        // Taken from the world renderer and closed.
        EXPECT_EQ(h.flags(0), 0x4200c801u);
        // Polygon 0 started as 0x6000001: 0x4000000 went, 0x40000000 and 0xc800 came, and the quad
        // bit stayed. Polygon 1 had no 0x4000000 to lose.
        EXPECT_EQ(h.flags(1), 0x4200c800u);

        // Each map vertex once: quad 3, 2, 1, 0; triangle adds 4; the third adds 8, 7, 6, 5.
        const std::array<u32, 10> descriptor{9, 3, 0, h.image_address(l.colour_keys), 0, 0xffffffff, 64, 0, 0, 0};
        // Nine vertices come from 4 + 3 + 4 = 11 corners, as the quad and the triangle share map
        // vertices 2 and 3. The duration is -1 and the flags are 64.
        ASSERT_EQ(h.descriptors.size(), 1u);
        EXPECT_EQ(h.descriptors[0], descriptor);
        // Map vertex numbers in mesh order: each polygon's corners are taken from last to first,
        // and one already in the list is skipped.
        const u16 order[9] = {3, 2, 1, 0, 4, 8, 7, 6, 5};
        const mesh_instance m = h.instance();
        ASSERT_EQ(m.vertex_count(), 9);
        for (u32 k = 0; k < 9; ++k) {
            const mesh_vertex v(h.ctx, m.vertices() + 8 * k);
            EXPECT_EQ(v.v(0), 100 * order[k]) << k;
            EXPECT_EQ(v.v(1), -order[k]) << k;
            EXPECT_EQ(v.v(2), 7 * order[k] + 3) << k;
            EXPECT_EQ(v.colour_index(), 1) << k;
        }

        // Primitives: type, flags, material, page byte, corners, texture coordinates.
        ASSERT_EQ(m.primitive_count(), 3);
        // The corners are indices into the mesh's own vertices, in the map polygon's corner order.
        // The triangle's map corners 2, 3 and 4 were stored at 1, 0 and 4, which gives {1, 0, 4}
        // with an unused 0 behind. Flag 0x08 is there for the scrolling materials only: 9 against
        // 1.
        struct want {
            u8 kind, flags;
            u16 material;
            u16 corner[4];
            u16 uv[4];
        } prims[] = {
            {44, 9, material_a, {3, 2, 1, 0}, {0xc008, 0xc009, 0xc00a, 0xc00b}},
            {43, 9, material_b, {1, 0, 4, 0}, {0x0610, 0x0620, 0x0630, 0x0640}},
            {44, 1, still, {8, 7, 6, 5}, {0x8700, 0x8750, 0x8760, 0x8770}},
        };
        for (u32 i = 0; i < 3; ++i) {
            const mesh_primitive p = h.prim(i);
            EXPECT_EQ(p.kind(), prims[i].kind) << i;
            EXPECT_EQ(p.prim_flags(), prims[i].flags) << i;
            EXPECT_EQ(p.colour_lookup(), prims[i].material) << i;
            EXPECT_EQ(p.page_byte(), 32) << i;
            for (u32 j = 0; j < 4; ++j) {
                EXPECT_EQ(p.vertex_index(j), prims[i].corner[j]) << i << j;
                EXPECT_EQ(p.colour_key(j), 0) << i << j;
                EXPECT_EQ(p.texture_pair(j), prims[i].uv[j]) << i << j;
            }
        }
        EXPECT_EQ(b.scroll_period(), 32);
        EXPECT_EQ(b.scroll_phase(), 0);
        const auto attached = h.rec.to(mesh_instance_attach::address);
        ASSERT_EQ(attached.size(), 1u);
        EXPECT_EQ(attached[0].a0, instance_at);
        EXPECT_EQ(attached[0].a1, view_at);
        EXPECT_EQ(attached[0].a2, 0u);
        EXPECT_EQ(m.depth_bias(), -5);
        // Not activated, so the mesh starts fully faded out even though the polygons are closed;
        // the first update will open them.
        EXPECT_EQ(m.fade(), 4096);
        const auto freed = h.rec.to(heap_free::address);
        // The vertex list goes first, then the gather buffer. The polygon list at heap_at + 0x200
        // must survive, since the later frames switch the polygons through it.
        ASSERT_EQ(freed.size(), 2u);
        EXPECT_EQ(freed[0].a0, heap_at + 0x400);
        EXPECT_EQ(freed[1].a0, heap_at);
    }
}

// The fade counts the wrong way round for its name: 0 is fully shown and 4096 is gone.
TEST(zone_barrier_setup, an_activated_barrier_starts_fully_faded_in) {
    barrier_machine h;
    h.set_up(true);
    EXPECT_EQ(h.instance().fade(), 0);
}

TEST(zone_barrier_setup, takes_at_most_twenty_polygons) {
    barrier_machine h;
    for (u32 n = 0; n < 25; ++n) {
        // Triangle n uses corners n, n + 1 and n + 2, so each triangle after the first brings one
        // new vertex and 20 of them need 3 + 19 = 22.
        h.set_polygon(n, {(u16)n, (u16)(n + 1), (u16)(n + 2)}, material_a, 0, 0x2000000);
        h.in_zone.push_back(polygon(n));
    }
    h.image.setup(h.ctx);
    EXPECT_EQ(h.instance().primitive_capacity(), 20);
    EXPECT_EQ(h.instance().primitive_count(), 20);
    EXPECT_EQ(h.instance().vertex_count(), 22);  // corners 0 to 21, each once
    // Polygon 19 is the last one taken and closed; polygon 20 keeps the flags it was given.
    EXPECT_EQ(h.flags(19), 0x4200c800u);
    EXPECT_EQ(h.flags(20), 0x2000000u);
}

TEST(zone_barrier_setup, without_polygons_it_builds_an_empty_mesh_that_never_scrolls) {
    struct row {
        const char* what;
        u32 zone;
        // The index follows the order of set-up's allocations: 0 the gather buffer, 1 the polygon
        // list, 2 the vertex list.
        s32 fail_alloc;
        // Without a zone or a buffer the collection must not be called at all; the other two
        // allocations come after it.
        bool gathers;
    } rows[] = {{"no polygon in the zone", zone_at, -1, true},
                {"no zone", 0, -1, false},
                {"no gather buffer", zone_at, 0, false},
                {"no polygon list", zone_at, 1, true},
                {"no vertex list", zone_at, 2, true}};
    for (const row& r : rows) {
        barrier_machine h;
        h.standard_map();
        // The other rows keep three polygons in the zone, so their empty mesh comes from the
        // failure alone.
        if (std::string(r.what) == "no polygon in the zone") h.in_zone.clear();
        h.zone_found = r.zone;
        h.fail_alloc = r.fail_alloc;
        // What an unfilled gather buffer would hold: a polygon of a scrolling material.
        guest_write32(h.ctx, heap_at, polygon(0));
        h.image.setup(h.ctx);
        EXPECT_EQ(h.gathered.size(), r.gathers ? 1u : 0u) << r.what;
        EXPECT_EQ(h.instance().primitive_count(), 0) << r.what;
        EXPECT_EQ(h.instance().vertex_count(), 0) << r.what;
        EXPECT_EQ(h.block().scroll_period(), 0) << r.what;
        // The flags are exactly those of standard_map: a barrier that cannot draw a polygon must
        // not hide it either.
        EXPECT_EQ(h.flags(0), 0x6000001u) << r.what;  // left to the world
        // Frames run without scrolling or touching polygons.
        h.object().set_flags_a(flags_a_bits::activated);
        // With a period of 32 this frame would give a phase of 5 x 16 mod 32 = 16, so a scroll
        // that should not happen would show.
        h.set_frame(5);
        for (u32 f = 0; f < 3; ++f) h.image.update(h.ctx);
        EXPECT_EQ(h.block().scroll_phase(), 0) << r.what;
        EXPECT_EQ(h.flags(0), 0x6000001u) << r.what;
        // Release has to cope with whatever set-up could not allocate.
        h.image.release(h.ctx);
    }
}

// A mesh instance that cannot be made: the barrier draws nothing, its
// handlers pass over the missing mesh and nothing is written through the 0.
TEST(zone_barrier_setup, without_a_mesh_instance_nothing_is_drawn_or_written_through_it) {
    barrier_machine h;
    h.standard_map();
    stub_at(mesh_instance_create::address, [](guest_context& c) { c.v0() = 0; });
    h.image.setup(h.ctx);
    EXPECT_EQ(h.block().mesh(), 0u);
    EXPECT_TRUE(h.rec.to(mesh_instance_attach::address).empty());
    h.object().set_flags_a(flags_a_bits::activated);
    for (u32 f = 0; f < 3; ++f) h.image.update(h.ctx);
    // The message is answered as usual: the activation does not depend on the mesh.
    EXPECT_EQ(h.image.message(h.ctx, entity_at, object_at, 2), 1u);
    h.image.update(h.ctx);
    h.image.release(h.ctx);
    EXPECT_TRUE(h.rec.to(mesh_instance_release_chain::address).empty());
    // On MIPS 0x80000000 is a window onto physical address 0, so a write through a null mesh with
    // a small field offset would leave a mark in these 64 words.
    for (u32 a = 0x80000000; a < 0x80000100; a += 4) EXPECT_EQ(guest_read32(h.ctx, a), 0u) << a;
}

TEST(zone_barrier_update, fade_moves_by_68_toward_the_activation) {
    struct row {
        bool activated;
        // Both ends clamp: 40 - 68 stops at 0 and 4090 + 68 at 4096. The rows with 68 and 4028
        // land on the end exactly.
        s16 before, after;
    } rows[] = {{true, 40, 0}, {true, 68, 0}, {true, 100, 32}, {true, 0, 0}, {true, 4096, 4028},
                {false, 4090, 4096}, {false, 4096, 4096}, {false, 0, 68}, {false, 4028, 4096}};
    for (const row& r : rows) {
        barrier_machine h;
        h.set_up(r.activated);
        // Set after set-up, which would otherwise overwrite it with its own starting fade.
        h.instance().set_fade(r.before);
        h.image.update(h.ctx);
        EXPECT_EQ(h.instance().fade(), r.after) << r.activated << " " << r.before;
    }
}

TEST(zone_barrier_update, opens_in_the_frame_the_fade_reaches_4096) {
    barrier_machine h;
    h.set_up(true);
    // Stands for a loop already running, so that the update has a voice to stop.
    h.block().set_sound(voice);
    // Clearing the flag turns the fade round; from 4090 one step is enough to reach the end.
    h.object().set_flags_a(0);
    h.instance().set_fade(4090);
    h.image.update(h.ctx);
    EXPECT_EQ(h.instance().fade(), 4096);
    EXPECT_EQ(h.block().state() & 1, 0u);
    for (u32 n = 0; n < 3; ++n) EXPECT_TRUE(is_open(h.flags(n))) << std::hex << h.flags(n);
    // Opening leaves the bits it does not own: the quad bit and 0x2000000, the mask set-up gathers
    // by.
    EXPECT_EQ(h.flags(0) & 0x2000001, 0x2000001u);
    EXPECT_EQ(h.block().sound(), -1);
    ASSERT_EQ(h.rec.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(h.rec.to(sound_stop::address)[0].a0, (u32)voice);
    EXPECT_EQ(h.rec.to(sound_stop::address)[0].a1, 1u);
    // The loop is stopped and not started again in the frame that opens the barrier.
    EXPECT_TRUE(h.played.empty());
    // Open and faded out: nothing more happens.
    const u32 before = h.flags(1);
    h.image.update(h.ctx);
    EXPECT_EQ(h.flags(1), before);
    EXPECT_EQ(h.block().state() & 1, 0u);
}

TEST(zone_barrier_update, the_fade_out_restarts_the_loop_every_frame) {
    barrier_machine h;
    h.set_up(true);
    h.instance().set_fade(2000);
    h.block().set_sound(voice);
    h.object().set_flags_a(0);
    for (u32 f = 0; f < 3; ++f) h.image.update(h.ctx);
    // 2000 + 204 = 2204 is well short of 4096, so the barrier stays closed and its loop goes on
    // through all three frames.
    EXPECT_EQ(h.instance().fade(), 2000 + 3 * 68);
    EXPECT_EQ(h.rec.to(sound_stop::address).size(), 3u);
    ASSERT_EQ(h.played.size(), 3u);
    // Sound 116, the object's address plus 40 and the block's plus 20. The message sounds pass 0
    // in place of the last address.
    const std::array<u32, 5> loop{116, 0, object_at + 40, private_at + 20, 0};
    for (const auto& p : h.played) EXPECT_EQ(p, loop);
    EXPECT_EQ(h.block().sound(), voice);
    EXPECT_EQ(h.block().state() & 1, 1u);
}

TEST(zone_barrier_update, scrolls_the_v_coordinates_while_closed) {
    barrier_machine h;
    // Period 56 sixteenths: the frame counter's wrap breaks the step once.
    guest_write8(h.ctx, material_at(material_a) + 5, 1);
    guest_write8(h.ctx, material_at(material_a) + 15, 8);
    // The material bytes must be in place before set-up, which works out the period from them
    // once: (8 - 1) x 8 = 56.
    h.set_up(true);
    EXPECT_EQ(h.block().scroll_period(), 56);
    // Byte 1 is the v of the first corner. From 0xff the first row forward wraps to 0, so the test
    // also covers the byte's overflow.
    h.prim(0).set_uv(1, 0xff);
    // What follows the last primitive is not the barrier's: never scrolled.
    const mesh_primitive after = h.prim(3);
    // Flag 0x08 would make this record scroll if the loop ran past the primitive count.
    after.set_prim_flags(0x08), after.set_uv(1, 0x40);
    // The phase is the low 16 bits of the counter times 16, modulo 56: 0xffff gives 1048560 mod 56
    // = 16, while 0x10000 counts as 0. The coordinates move by the phase's change over 16, so the
    // step from 16 back to 0 takes one row away, and 16 to 48 adds two.
    struct frame {
        u32 counter;
        u16 phase;
        u8 v0;  // prim 0's first v
    } frames[] = {{0xfffe, 0, 0xff}, {0xffff, 16, 0x00}, {0x10000, 0, 0xff}, {0x10001, 16, 0x00}, {0x10003, 48, 0x02}};
    const u8 v_b = h.prim(1).uv(3), v_still = h.prim(2).uv(1);
    // The scroll stops at the fourth corner: the next record's head is never bumped.
    const u8 kind_next = h.prim(2).kind(), flags_next = h.prim(2).prim_flags();
    for (const frame& f : frames) {
        h.set_frame(f.counter);
        h.image.update(h.ctx);
        EXPECT_EQ(h.block().scroll_phase(), f.phase) << f.counter;
        EXPECT_EQ(h.prim(0).uv(1), f.v0) << f.counter;
        EXPECT_EQ(h.prim(0).uv(0), 0x08) << f.counter;  // u stays
        // Primitive 0 began at 0xff, so v0 + 1 modulo 256 is the number of rows moved so far;
        // primitive 1, of the other scrolling material, has to move by the same amount.
        EXPECT_EQ(h.prim(1).uv(3), (u8)(v_b + (f.v0 + 1) % 256)) << f.counter;
        EXPECT_EQ(h.prim(2).uv(1), v_still) << f.counter;
        EXPECT_EQ(after.uv(1), 0x40) << f.counter;
        EXPECT_EQ(h.prim(2).kind(), kind_next) << f.counter;
        EXPECT_EQ(h.prim(2).prim_flags(), flags_next) << f.counter;
        EXPECT_EQ(after.prim_flags(), 0x08) << f.counter;
    }
    // The loop runs while closed.
    ASSERT_EQ(h.played.size(), 1u);
    EXPECT_EQ(h.played[0][0], 116u);
}

// Message 0 only reports the activation, 1 switches it on and 2 off, and others answer 0. The
// sounds, 117 for on and 118 for off, come only when the state really changes.
TEST(zone_barrier_messages, switch_the_activation_with_a_sound) {
    struct row {
        s32 message;
        // Bit 0 of the entity's state_a, which swaps the meanings of messages 1 and 2.
        u32 reversed;
        bool active_before;
        u32 answer;
        bool active_after;
        u32 sound;  // 0 none
    } rows[] = {
        {0, 0, true, 0x10, true, 0},    {0, 0, false, 0, false, 0},     {1, 0, false, 1, true, 117},
        {1, 0, true, 1, true, 0},       {2, 0, true, 1, false, 118},    {2, 0, false, 1, false, 0},
        {1, 1, true, 1, false, 118},    {1, 1, false, 1, false, 0},     {2, 1, false, 1, true, 117},
        {2, 1, true, 1, true, 0},       {3, 0, false, 0, false, 0},     {-1, 0, true, 0, true, 0},
    };
    // With no live object the activation is kept in the entity's flags instead, under the same bit
    // 0x10.
    for (const bool live : {true, false}) {
        for (const row& r : rows) {
            barrier_machine h;
            // The 0x100 is a neighbour bit that must not be taken for the reversal; 0x400 and 0x1
            // below do the same duty for the flags, which have to keep them.
            entity_record(h.ctx, entity_at).set_state_a(r.reversed | 0x100);
            const u32 bit = r.active_before ? 0x10u : 0u;
            h.object().set_flags_a(live ? 0x400 | bit : 0x400);
            entity_record(h.ctx, entity_at).set_flags(live ? 0x1 : 0x1 | bit);
            const u32 answer = h.image.message(h.ctx, entity_at, live ? object_at : 0, r.message);
            EXPECT_EQ(answer, r.answer) << r.message << " R " << r.reversed << " live " << live;
            const u32 after = r.active_after ? 0x10u : 0u;
            EXPECT_EQ(h.object().flags_a(), live ? 0x400 | after : 0x400u);
            EXPECT_EQ(entity_record(h.ctx, entity_at).flags(), live ? 0x1 : 0x1 | after);
            if (r.sound == 0) {
                EXPECT_TRUE(h.played.empty()) << r.message;
            } else {
                ASSERT_EQ(h.played.size(), 1u) << r.message;
                // Without an object there is no position to give, so the address is 0 and not 40.
                const std::array<u32, 5> want{r.sound, 0, live ? object_at + 40 : 0u, 0, 0};
                EXPECT_EQ(h.played[0], want) << r.message << " live " << live;
            }
        }
    }
}

TEST(zone_barrier_release, frees_its_list_mesh_and_sound_and_leaves_the_polygons) {
    barrier_machine h;
    h.set_up(true);
    // One update while activated starts the loop, so release finds a voice to stop.
    h.image.update(h.ctx);
    const u32 f0 = h.flags(0), f1 = h.flags(1);
    h.rec.calls.clear();
    h.image.release(h.ctx);
    ASSERT_EQ(h.rec.to(heap_free::address).size(), 1u);
    // Only the polygon list is left to free; set-up already gave back its two scratch buffers.
    EXPECT_EQ(h.rec.to(heap_free::address)[0].a0, heap_at + 0x200);
    ASSERT_EQ(h.rec.to(mesh_instance_release_chain::address).size(), 1u);
    EXPECT_EQ(h.rec.to(mesh_instance_release_chain::address)[0].a0, instance_at);
    ASSERT_EQ(h.rec.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(h.rec.to(sound_stop::address)[0].a0, (u32)voice);
    // The fields go back to their empty values, so nothing in the block still names freed memory
    // or a stopped voice.
    EXPECT_EQ(h.block().polygons(), 0u);
    EXPECT_EQ(h.block().mesh(), 0u);
    EXPECT_EQ(h.block().sound(), -1);
    // The polygons stay closed, exactly as the last update left them.
    EXPECT_EQ(h.flags(0), f0);
    EXPECT_EQ(h.flags(1), f1);
}

// A whole cycle driven only by messages and frames, with the fade and the polygon bits checked at
// each turn.
TEST(zone_barrier, closes_scrolls_fades_and_opens_by_messages) {
    for (const barrier_image* image : {&tovak1_barrier, &tovak4b_barrier}) {
        barrier_machine h(*image);
        h.set_up();
        u32 frame = 101;  // odd: the first scrolling frame moves a row
        const auto step = [&] {
            h.set_frame(frame++);
            image->update(h.ctx);
        };
        step();  // not activated: opens at once
        EXPECT_TRUE(is_open(h.flags(0))) << image->name;
        EXPECT_EQ(image->message(h.ctx, entity_at, object_at, 1), 1u);
        step();  // closes in the frame the fade leaves 4096
        EXPECT_TRUE(is_closed(h.flags(0)));
        EXPECT_TRUE(is_closed(h.flags(1)));
        EXPECT_EQ(h.instance().fade(), 4028);
        // Read after frame 102, whose phase is 0. Frame 103 has 103 x 16 mod 32 = 16, one row
        // further.
        const u8 v = h.prim(0).uv(1);
        step();
        EXPECT_EQ(h.prim(0).uv(1), (u8)(v + 1));  // one texel row a frame with period 32
        // Two activated updates have already run. 4096 / 68 is a little over 60, so the last,
        // shortened step is the 61st; the limit of 200 keeps a stuck fade from hanging the test.
        u32 frames = 2;
        while (h.instance().fade() > 0 && frames < 200) step(), ++frames;
        EXPECT_EQ(frames, 61u);
        EXPECT_EQ(image->message(h.ctx, entity_at, object_at, 0), 0x10u);
        EXPECT_EQ(image->message(h.ctx, entity_at, object_at, 2), 1u);
        frames = 0;
        while (is_closed(h.flags(0)) && frames < 200) step(), ++frames;
        // The way back takes as many steps, and the polygons open in the very frame the fade
        // arrives.
        EXPECT_EQ(frames, 61u);
        EXPECT_EQ(h.instance().fade(), 4096);
        // Polygon 2 never scrolls but is switched like the others.
        EXPECT_TRUE(is_open(h.flags(2)));
        EXPECT_EQ(h.block().sound(), -1);
    }
}
