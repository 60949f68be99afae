// Colour ramps, mesh instance creation, ticks, release, polling, shutdown
// and attaching.
#include <gtest/gtest.h>

#include <vector>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/texture_frame.h"
#include "tests/game/main/effects/mesh_fixture.h"

namespace {

namespace bits = mesh_instance_bits;

// One key of a colour list as the tests spell it out. The closing key with frame -1 isn't written
// as a row, since key_list adds it.
struct key_row {
    s32 frame;
    u8 r, g, b;
};

// A colour-key list at `at` with its keys right behind the head.
colour_keys key_list(guest_context& ctx, u32 at, const std::vector<key_row>& rows) {
    // The head goes at `at` and the keys follow it, so the caller must leave room for the head
    // plus one more key than it has rows.
    const colour_keys list(ctx, at);
    list.set_keys(at + colour_keys::record_size);
    // A table of 0 is how an unbuilt list looks; the shutdown test expects the same value once the
    // table has been freed.
    list.set_table(0);
    // Runs one step past the rows on purpose: the extra step writes the end key. An empty `rows`
    // therefore still gives a terminated list.
    for (u32 i = 0; i <= rows.size(); ++i) {
        const colour_key k(ctx, list.keys() + colour_key::record_size * i);
        if (i == rows.size()) {
            k.set_frame(-1);
            break;
        }
        k.set_frame(rows[i].frame);
        k.set_red(rows[i].r);
        k.set_green(rows[i].g);
        k.set_blue(rows[i].b);
    }
    return list;
}

// The top byte of a table word is masked off, so the tests compare colour only and say nothing
// about that byte.
u32 entry_rgb(const colour_keys& l, u32 i) { return peek32(l.table() + 4 * i) & 0xffffff; }
// Red sits in the low byte, matching the order the keys' red, green and blue take in a table word.
u32 rgb(u32 r, u32 g, u32 b) { return r | g << 8 | b << 16; }

// Colours between two keys are interpolated and cut down to whole numbers: halfway from 0 to 255
// over 10 frames is 127.5, and entry 5 must hold 127. The entry of the last key's frame holds that
// key's exact colour, and of two keys on one frame the later one wins.
TEST(colour_ramps, keys_expand_into_one_colour_a_frame) {
    struct row {
        const char* what;
        std::vector<key_row> keys;
        u16 last_frame;
        std::vector<std::pair<u32, u32>> entries;  // index, colour
    };
    const row rows[] = {
        {"two keys", {{0, 0, 0, 0}, {10, 255, 100, 50}}, 10, {{5, rgb(127, 50, 25)}, {10, rgb(255, 100, 50)}}},
        {"one key", {{0, 20, 30, 40}}, 0, {{0, rgb(20, 30, 40)}}},
        {"falling red", {{0, 200, 0, 0}, {4, 0, 0, 0}}, 4,
         {{0, rgb(200, 0, 0)}, {1, rgb(150, 0, 0)}, {2, rgb(100, 0, 0)}, {3, rgb(50, 0, 0)}, {4, 0}}},
        {"same frame twice", {{0, 255, 0, 0}, {0, 0, 0, 255}, {8, 0, 255, 0}}, 8, {{0, rgb(0, 0, 255)}, {8, rgb(0, 255, 0)}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new machine for each row, so the chain of built lists starts empty and its head can be
        // compared with this row's list alone.
        mesh_bench b;
        const colour_keys list = key_list(b.ctx, 0x80173000, r.keys);
        call<colour_ramp_build>(b.ctx, list);
        ASSERT_NE(list.table(), 0u);
        EXPECT_EQ(list.last_frame(), r.last_frame);
        EXPECT_EQ(colour_ramp_list(b.ctx), list.at);
        for (const auto& [i, c] : r.entries) EXPECT_EQ(entry_rgb(list, i), c) << "entry " << i;
    }
}

// Follows two lists through build, repeated build, shutdown and rebuild. The built lists form a
// chain headed by colour_ramp_list, which is what lets the shutdown find each table and reset its
// list.
TEST(colour_ramps, built_once_until_the_shutdown_frees_them) {
    mesh_bench b;
    const colour_keys first = key_list(b.ctx, 0x80173000, {{0, 1, 2, 3}, {3, 4, 5, 6}});
    const colour_keys second = key_list(b.ctx, 0x80173100, {{0, 9, 9, 9}});
    // The address handed out is derived from the requested size, so a freed address tells which
    // table it was. Four entries ask for 16 bytes and get 0x80151000; one entry asks for 4 and
    // gets 0x80150400.
    auto& alloc = stub_at<heap_alloc>([](guest_context& c) { c.v0() = 0x80150000 + 0x100 * (u32)(c.a0() & 0xff); });
    call<colour_ramp_build>(b.ctx, first);
    call<colour_ramp_build>(b.ctx, second);
    const u32 table = first.table();
    call<colour_ramp_build>(b.ctx, first);
    EXPECT_EQ(alloc.calls.size(), 2u);  // the second build of `first` allocates nothing
    // Keys at frames 0 and 3 need entries 0 to 3, which is four words.
    EXPECT_EQ(alloc.calls[0].a[0], 16u);
    EXPECT_EQ(alloc.calls[0].a[1], colour_table_heap_tag);
    EXPECT_EQ(first.table(), table);
    // Most recently built first.
    EXPECT_EQ(colour_ramp_list(b.ctx), second.at);
    EXPECT_EQ(second.next_built(), first.at);

    auto& freed = stub_at<heap_free>();
    call<mesh_instances_shutdown>(b.ctx);
    ASSERT_EQ(freed.calls.size(), 2u);
    // The tables are freed in chain order, most recently built first, so the one-entry table of
    // `second` comes before that of `first`.
    EXPECT_EQ(freed.calls[0].a[0], 0x80150400u);
    EXPECT_EQ(freed.calls[1].a[0], 0x80151000u);
    EXPECT_EQ(first.table(), 0u);
    EXPECT_EQ(second.table(), 0u);
    EXPECT_EQ(colour_ramp_list(b.ctx), 0u);
    // With its table back at 0 the list counts as unbuilt, so this call allocates again. The chain
    // must then hold `first` alone, with no link left over from before the shutdown.
    call<colour_ramp_build>(b.ctx, first);
    EXPECT_EQ(alloc.calls.size(), 3u);
    EXPECT_EQ(colour_ramp_list(b.ctx), first.at);
    EXPECT_EQ(first.next_built(), 0u);
}

TEST(colour_ramps, without_room_the_list_stays_unbuilt_and_unlinked) {
    mesh_bench b;
    const colour_keys list = key_list(b.ctx, 0x80173000, {{0, 1, 2, 3}, {3, 4, 5, 6}});
    // The heap answers 0. Linking the list anyway would leave the chain holding a list that has no
    // table.
    stub_at<heap_alloc>(0);
    call<colour_ramp_build>(b.ctx, list);
    EXPECT_EQ(list.table(), 0u);
    EXPECT_EQ(colour_ramp_list(b.ctx), 0u);
}

TEST(colour_ramps, keys_falling_back_write_nothing_past_the_table) {
    mesh_bench b;
    // Frames 0, 10, 5, 8: a table of 9 entries, but 10 + 3 + 1 would be written.
    const colour_keys list = key_list(b.ctx, 0x80173000, {{0, 1, 1, 1}, {10, 2, 2, 2}, {5, 3, 3, 3}, {8, 4, 4, 4}});
    stub_at<heap_alloc>(0x80150000);
    // Nine entries take 36 bytes, so this is the first word behind the table, and any write past
    // the end changes the marker.
    poke32(0x80150000 + 36, 0xdeadface);
    call<colour_ramp_build>(b.ctx, list);
    EXPECT_EQ(peek32(0x80150000 + 36), 0xdeadfaceu);
    // The last frame comes from the last key in the list, 8, and not from the highest frame, 10.
    EXPECT_EQ(list.last_frame(), 8);
}

// ---- Create ----

TEST(mesh_instances, create_lays_out_the_block_by_the_descriptor) {
    struct row {
        const char* what;
        u32 flags;
        bool local;       // a local matrix is given
        u16 extra;
        bool animation;
        u32 size;         // bytes asked of the heap
    };
    // 2 vertices, 3 primitives: 16 and 96 bytes.
    const row rows[] = {
        {"plain", 0, false, 0, false, 92 + 32 + 16 + 96},
        {"own local matrix, given", bits::own_local_matrix, true, 0, false, 92 + 64 + 16 + 96},
        {"own local matrix, identity", bits::own_local_matrix, false, 0, false, 92 + 64 + 16 + 96},
        {"borrowed local matrix", 0, true, 0, false, 92 + 32 + 16 + 96},
        {"shared arrays", bits::shared_vertices | bits::shared_primitives, false, 0, false, 92 + 32},
        {"animation and extra bytes", 0, false, 12, true, 92 + 32 + 16 + 96 + 52 + 12},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mesh_bench b;
        const u32 local = 0x80173400;
        const gte_matrix given(b.ctx, local);
        // Elements count up from 1 and the translation is 100, 200, 300, so a copied matrix can be
        // told from an identity: element 1 is 2 against 0, element 4 is 5 against 4096.
        for (u32 i = 0; i < 9; ++i) given.set_m(i, (s16)(i + 1));
        for (u32 i = 0; i < 3; ++i) given.set_t(i, 100 * (s32)(i + 1));
        const mesh_descriptor d = b.descriptor(2, 3, r.flags, 7);
        d.set_extra_bytes(r.extra);
        d.set_pre_draw(0x80173500);
        if (r.animation) d.set_anim_descriptor(0x80173600);
        // The instance first, then its colour table.
        auto& alloc = stub_at<heap_alloc>([n = 0](guest_context& c) mutable { c.v0() = 0x80150000 + 0x8000 * n++; });
        const mesh_instance m(b.ctx, call<mesh_instance_create>(b.ctx, d, r.local ? local : 0u));
        ASSERT_EQ(m.at, 0x80150000u);
        EXPECT_EQ(alloc.calls[0].a[0], r.size);
        EXPECT_EQ(alloc.calls[0].a[1], mesh_instance_heap_tag);
        // `next` walks the expected layout from behind the head and advances only over parts this
        // row has, so each pointer is checked against the sizes of all the parts before it.
        u32 next = m.at + 92;
        if (r.flags & bits::own_local_matrix) {
            // An instance with its own local matrix points into its own block. The given matrix is
            // copied there, or an identity is written if none was given.
            EXPECT_EQ(m.placement(), next);
            const gte_matrix own(b.ctx, next);
            EXPECT_EQ(own.m(1), r.local ? 2 : 0);
            EXPECT_EQ(own.m(4), r.local ? 5 : 4096);
            EXPECT_EQ(own.t(2), r.local ? 300 : 0);
            next += 32;
        } else {
            // Without the flag nothing is copied: the instance keeps the caller's address, so that
            // matrix has to outlive the instance.
            EXPECT_EQ(m.placement(), r.local ? local : 0u);
        }
        EXPECT_EQ(m.instance_matrix(), next);
        const gte_matrix inst(b.ctx, next);
        EXPECT_EQ(inst.m(0), 4096);
        EXPECT_EQ(inst.m(1), 0);
        EXPECT_EQ(inst.t(0), 0);
        next += 32;
        // One flag stands for both arrays here because the only row with shared arrays sets both
        // bits.
        const bool shared = r.flags & bits::shared_vertices;
        EXPECT_EQ(m.vertices(), shared ? 0u : next);
        // Arrays of its own start with a count of 0, to be filled up to the capacity. Shared
        // arrays take the descriptor's capacity as their count at once, while their pointers stay
        // 0 until someone sets them.
        EXPECT_EQ(m.vertex_count(), shared ? 2 : 0);
        next += shared ? 0 : 16;
        EXPECT_EQ(m.primitives(), shared ? 0u : next);
        EXPECT_EQ(m.primitive_count(), shared ? 3 : 0);
        next += shared ? 0 : 96;
        EXPECT_EQ(m.anim_block(), r.animation ? next : 0u);
        next += r.animation ? 52 : 0;
        EXPECT_EQ(m.extra_area(), r.extra ? next : 0u);
        EXPECT_EQ(m.vertex_capacity(), 2);
        EXPECT_EQ(m.primitive_capacity(), 3);
        EXPECT_EQ(m.view_item(), 0u);
        EXPECT_EQ(m.flags(), r.flags);
        EXPECT_EQ(m.draw_mode(), 3);
        EXPECT_EQ(m.darkening_level(), 255);
        EXPECT_EQ(m.depth_bias(), 0);
        EXPECT_EQ(m.chain_next(), 0u);
        EXPECT_EQ(m.pre_draw(), 0x80173500u);
        // The countdown starts one above the duration, 8 for 7, because a tick lowers it before
        // the update sees it.
        EXPECT_EQ(m.countdown(), 8);
        EXPECT_EQ(m.duration(), 7);
        // The bench's descriptor names no update function, so an instance with an animation gets
        // the standard one and a plain instance gets none.
        EXPECT_EQ(m.update(), r.animation ? mesh_instance_animate::address : 0u);
    }
}

// A descriptor without colour keys is itself changed to point at the default list, which is then
// built. Any negative duration means endless and is stored as -2, so the usual plus one gives a
// countdown of -1.
TEST(mesh_instances, create_takes_the_default_colour_list_and_counts_endless_durations) {
    mesh_bench b;
    const colour_keys fallback = key_list(b.ctx, default_colour_keys, {{0, 5, 5, 5}, {2, 7, 7, 7}});
    const mesh_descriptor d = b.descriptor(1, 1, 0, -5);
    d.set_colour_keys(0);
    const mesh_instance m(b.ctx, call<mesh_instance_create>(b.ctx, d, 0u));
    EXPECT_EQ(d.colour_keys(), default_colour_keys);
    EXPECT_NE(fallback.table(), 0u);
    EXPECT_EQ(m.colour_table(), fallback.table());
    EXPECT_EQ(m.duration(), -2);
    EXPECT_EQ(m.countdown(), -1);
}

TEST(mesh_instances, create_fills_the_animation_block) {
    mesh_bench b;  // the bench's colour list ends at frame 20
    const mesh_anim_descriptor a(b.ctx, 0x80173600);
    a.set_flags(0x40 | 0x10 | 0x100);
    // Two speeds are packed in one word: the low half, 3, is axis 0 and the high half, 5, is axis
    // 1.
    a.set_spin_xy(0x00050003);
    a.set_spin_z(-7);
    a.set_frame_sequence(0x80173700);
    a.set_colour_step(2);
    // A negative colour frame counts back from the last frame of the colour list: 20 - 1 gives 19.
    // The 6 below is not negative and is kept.
    a.set_colour_first(-1);
    a.set_colour_second(6);
    a.set_fog_first(1500);
    a.set_scale_first(2048);
    a.set_scale_second(8192);
    // Each word holds two 16-bit entries, low half first. The third word begins with -1, which
    // ends the sequence and isn't counted, so the length is 4.
    for (u32 i = 0; i < 3; ++i) poke32(0x80173700 + 4 * i, i < 2 ? 0x00020001u : 0x0000ffffu);  // 1, 2, 1, 2, -1
    const mesh_descriptor d = b.descriptor(1, 1, 0, 10);
    d.set_anim_descriptor(a.at);
    // An update function named by the descriptor is kept even though there is an animation, which
    // would otherwise bring in mesh_instance_animate.
    d.set_update(b.update_at);
    const mesh_instance m(b.ctx, call<mesh_instance_create>(b.ctx, d, 0u));
    const mesh_anim_block k(b.ctx, m.anim_block());
    EXPECT_EQ(m.update(), b.update_at);
    EXPECT_EQ(k.flags(), 0x150u);
    EXPECT_EQ(k.spin_speed(0), 3);
    EXPECT_EQ(k.spin_speed(1), 5);
    EXPECT_EQ(k.spin_speed(2), -7);
    EXPECT_EQ(k.spin_angle(1), 0);
    EXPECT_EQ(k.colour_first(), 19);  // counted back from frame 20
    EXPECT_EQ(k.colour_second(), 6);
    EXPECT_EQ(k.sequence_length(), 4);
    EXPECT_EQ(k.sequence_position(), -1);
    EXPECT_EQ(k.scale(), 8192);  // 0x40 wins over 0x10
    EXPECT_EQ(m.fade(), 1500);   // the fog channel is in use
    const gte_matrix inst(b.ctx, m.instance_matrix());
    // The starting scale is written to the matrix diagonal at creation, so the first frame already
    // has the right size. 4096 is 1.0, so 8192 is double size.
    EXPECT_EQ(inst.m(0), 8192);
    EXPECT_EQ(inst.m(4), 8192);
    EXPECT_EQ(inst.m(8), 8192);
}

TEST(mesh_instances, create_without_room_returns_0) {
    mesh_bench b;
    stub_at<heap_alloc>(0);
    EXPECT_EQ(call<mesh_instance_create>(b.ctx, b.descriptor(4, 4), 0u), 0u);
    // The view item has its own allocation, so its creation has to cope with a full heap as well.
    stub_at<heap_alloc>([](guest_context& c) { c.v0() = 0; });
    EXPECT_EQ(call<mesh_view_item_create>(b.ctx, 0u, b.view(), 0u), 0u);
    // Attaching the 0 that create gave back does nothing.
    call<mesh_instance_attach>(b.ctx, 0u, b.view(), 0);
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 0u);
}

// ---- Ticks ----

struct tick_bench : mesh_bench {
    std::vector<std::pair<u32, s32>> updates;  // instance, countdown seen
    tick_bench() {
        // The stub notes the countdown as it stands when the update runs, after the tick has
        // changed it. It captures `this`, so the bench must not be copied or moved while the stub
        // is in use.
        stub_at(update_at, [this](guest_context& c) { updates.push_back({c.a0(), mesh_instance(c, c.a0()).countdown()}); });
    }
    // Creates and attaches an instance that reports to `updates`. Each call rewrites the same
    // descriptor in guest memory; earlier instances keep the duration and flags that create put in
    // their own blocks.
    mesh_instance ticking(s32 duration, s32 delay, u32 flags = 0) {
        const mesh_descriptor d = descriptor(1, 1, flags, duration);
        d.set_update(update_at);
        const mesh_instance i(ctx, call<mesh_instance_create>(ctx, d, 0u));
        call<mesh_instance_attach>(ctx, i, view(), delay);
        return i;
    }
    bool listed(u32 instance) const {
        const draw_list l = mesh_draw_list(ctx);
        // An instance's address is also its node's address, so the list can be searched for it
        // directly. The ring ends at the sentinel, not at 0.
        for (u32 n = l.first_node(); n != l.node_sentinel(); n = draw_node(ctx, n).next())
            if (n == instance) return true;
        return false;
    }
    std::vector<s32> seen(u32 instance) const {
        std::vector<s32> out;
        for (const auto& [i, c] : updates)
            if (i == instance) out.push_back(c);
        return out;
    }
};

// A tick lowers the countdown, runs the update and then ends the instance if the countdown is 0.
// Duration 3 starts at 4, so updates see 3, 2, 1, 0 and it ends in frame 4. A delay of 3 silences
// frames 1 and 2; frame 3 loads the duration itself and already updates, so duration 10 ends in
// frame 13. An endless instance leaving its delay shows the stored -2 instead of -1.
TEST(mesh_instance_tick, countdowns_delays_and_ends) {
    struct row {
        const char* what;
        s32 duration, delay;
        u32 flags;
        std::vector<s32> seen;  // countdowns the update saw, in order, over 20 frames
        s32 ended;              // frame (1-based) in which it ended, 0 = never
    };
    const row rows[] = {
        {"duration 0", 0, 0, 0, {0}, 1},
        {"duration 3", 3, 0, 0, {3, 2, 1, 0}, 4},
        {"endless", -5, 0, 0, std::vector<s32>(20, -1), 0},
        {"endless after a delay", -5, 2, 0, std::vector<s32>(19, -2), 0},
        {"delay 3 on 10 frames", 10, 3, 0, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 13},
        {"delay 1", 2, 1, 0, {2, 1, 0}, 3},
        {"hidden at the end", 1, 0, bits::hide_at_end, {1, 0}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        tick_bench b;
        const mesh_instance i = b.ticking(r.duration, r.delay, r.flags);
        s32 ended = 0;
        for (s32 frame = 1; frame <= 20; ++frame) {
            call<draw_lists_run>(b.ctx);
            // An instance ends either by leaving the list or by being hidden. The list is asked
            // first, so the flags of a released block are not read.
            const bool done = !b.listed(i.at) || (i.flags() & bits::hidden);
            if (done && !ended) ended = frame;
            // Drawn only once the delay is over.
            if (frame < r.delay && !done) {
                EXPECT_TRUE(i.flags() & bits::start_delay) << frame;
            }
        }
        EXPECT_EQ(b.seen(i.at), r.seen);
        EXPECT_EQ(ended, r.ended);
        if (r.flags & bits::hide_at_end) {
            EXPECT_TRUE(b.listed(i.at));  // kept, no longer ticked
            // A hidden instance counts as finished for the poll although it is still in the list.
            EXPECT_EQ(call<mesh_instance_poll>(b.ctx, i.at, 0u), 0u);
        }
    }
}

TEST(mesh_instance_tick, the_hold_word_stops_all_but_instances_that_tick_in_it) {
    tick_bench b;
    const mesh_instance held = b.ticking(5, 0), runs = b.ticking(5, 0, bits::ticks_in_hold);
    // A world mode other than 0 holds the ticks. The held instance keeps its starting countdown of
    // 5 + 1 through both runs, while the one with ticks_in_hold goes on to 5 and 4.
    game_flow(b.ctx).set_world_mode(1);
    call<draw_lists_run>(b.ctx);
    call<draw_lists_run>(b.ctx);
    EXPECT_EQ(held.countdown(), 6);
    EXPECT_TRUE(b.seen(held.at).empty());
    EXPECT_EQ(b.seen(runs.at), (std::vector<s32>{5, 4}));
}

TEST(mesh_instance_tick, a_tick_may_release_the_next_node_of_the_pass) {
    tick_bench b;
    const mesh_instance first = b.ticking(-1, 0), second = b.ticking(-1, 0), third = b.ticking(-1, 0);
    // Replaces the bench's stub. The first instance releases the second while the list is being
    // walked, so a pass that had fetched its next node before the tick would step into the
    // released one. The third must still get its tick.
    stub_at(b.update_at, [&](guest_context& c) {
        b.updates.push_back({c.a0(), 0});
        if (c.a0() == first.at) call<mesh_instance_release_chain>(c, second.at);
    });
    call<draw_lists_run>(b.ctx);
    EXPECT_TRUE(b.seen(second.at).empty());
    EXPECT_EQ(b.seen(third.at).size(), 1u);
    EXPECT_FALSE(b.listed(second.at));
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 2u);
}

// ---- Release, poll, shutdown ----

TEST(mesh_instances, releasing_a_chain_ends_every_instance_in_it) {
    tick_bench b;
    const mesh_instance a = b.ticking(-1, 0), c = b.ticking(-1, 0), d = b.ticking(-1, 0);
    a.set_chain_next(c.at);
    c.set_chain_next(d.at);
    const view_layer layer = b.view().layer(mesh_list_id);
    // Shows that the layer holds items beforehand; otherwise the check for an empty layer at the
    // end would prove nothing.
    EXPECT_NE(layer.first_item(), layer.item_sentinel());
    // The stub only records the calls, so the blocks keep their contents and their chain links can
    // still be read after the release.
    auto& freed = stub_at<heap_free>();
    call<mesh_instance_release_chain>(b.ctx, 0u);
    EXPECT_TRUE(freed.calls.empty());
    call<mesh_instance_release_chain>(b.ctx, a.at);
    EXPECT_EQ(freed.calls.size(), 6u);  // three items, three blocks
    // Each link is cleared as the chain is taken apart, so no instance is left pointing at a
    // released one.
    EXPECT_EQ(a.chain_next(), 0u);
    EXPECT_EQ(c.chain_next(), 0u);
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 0u);
    EXPECT_EQ(layer.first_item(), layer.item_sentinel());
}

TEST(mesh_instances, releasing_an_unattached_instance_frees_only_its_block) {
    tick_bench b;
    const mesh_instance listed = b.ticking(-1, 0);
    const mesh_instance loose(b.ctx, call<mesh_instance_create>(b.ctx, b.descriptor(1, 1), 0u));
    // Its node words are whatever the block held: they point at the listed instance.
    loose.set_node_next(listed.at);
    loose.set_node_prev(listed.at);
    auto& freed = stub_at<heap_free>();
    // An instance that was never attached must not be unlinked: following those stale node words
    // would rewrite the links of the listed instance. It has no view item either, hence the single
    // free.
    call<mesh_instance_release_chain>(b.ctx, loose.at);
    ASSERT_EQ(freed.calls.size(), 1u);
    EXPECT_EQ(freed.calls[0].a[0], loose.at);
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 1u);
    EXPECT_EQ(listed.node_next(), mesh_draw_list(b.ctx).node_sentinel());
}

TEST(mesh_instance_poll, answers_running_and_releases_finished_instances_on_request) {
    struct row {
        bool none, finished;
        u32 release;
        u32 answer;
        bool released;
    };
    // Asking for a release has an effect only on a finished instance; a running one answers 1 and
    // stays. Instance 0 answers 0, just like a finished one.
    const row rows[] = {{true, false, 1, 0, false},
                        {false, false, 1, 1, false},
                        {false, true, 0, 0, false},
                        {false, true, 1, 0, true}};
    for (const row& r : rows) {
        tick_bench b;
        const mesh_instance i = b.ticking(-1, 0);
        // Sets the bit by hand that hide_at_end leaves behind, so no frames need to run.
        if (r.finished) i.set_flags(i.flags() | bits::hidden);
        EXPECT_EQ(call<mesh_instance_poll>(b.ctx, r.none ? 0u : i.at, r.release), r.answer);
        EXPECT_EQ(b.listed(i.at), !r.released);
    }
}

TEST(mesh_instances, shutdown_ends_every_attached_instance) {
    tick_bench b;
    const mesh_instance a = b.ticking(-1, 0), c = b.ticking(5, 0);
    // `c` can now be reached through the chain of `a` as well as through the list, so the shutdown
    // has to cope with nodes that vanish along with an earlier one.
    a.set_chain_next(c.at);
    b.ticking(-1, 3);
    call<mesh_instances_shutdown>(b.ctx);
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 0u);
    // Creating the instances built the bench's colour list, so the shutdown has to free that table
    // too.
    EXPECT_EQ(colour_keys(b.ctx, b.keys_at).table(), 0u);
    EXPECT_EQ(colour_ramp_list(b.ctx), 0u);
}

// ---- Attach ----

TEST(mesh_instance_attach, completes_each_kind_of_primitive) {
    struct row {
        u8 type, flags;
        u8 size, words, code;
    };
    const row rows[] = {
        {3, 0, 24, 5, 0x20},  {4, 1, 28, 6, 0x2a},  {11, 0, 32, 7, 0x30}, {12, 0, 40, 9, 0x38},
        {18, 0, 20, 4, 0x40}, {19, 1, 28, 6, 0x4a}, {20, 0, 32, 7, 0x4c}, {26, 0, 24, 5, 0x50},
        {27, 0, 36, 8, 0x58}, {28, 0, 44, 10, 0x5c}, {67, 0, 32, 7, 0x24}, {68, 1, 40, 9, 0x2e},
        {75, 0, 40, 9, 0x34}, {76, 0, 52, 12, 0x3c}, {35, 0, 32, 7, 0x24}, {36, 0, 40, 9, 0x2c},
        {43, 0, 40, 9, 0x34}, {44, 1, 52, 12, 0x3e},
        {2, 1, 0x11, 0x22, 0x33}, {80, 0, 0x11, 0x22, 0x33}, {50, 1, 0x11, 0x22, 0x33},  // no case: unchanged
    };
    mesh_bench b;
    const u16 n = (u16)(sizeof rows / sizeof rows[0]);
    const mesh_instance m = b.make(1, n);
    for (u32 k = 0; k < n; ++k) {
        const mesh_primitive p = b.primitive(m, k, rows[k].type, rows[k].flags, {});
        // Different marker values in each field, so an untouched primitive is recognised and a
        // swapped field shows.
        p.set_packet_size(0x11);
        p.set_packet_words(0x22);
        p.set_command(0x33);
        p.set_page_byte(0x44);
    }
    call<mesh_instance_attach>(b.ctx, m, b.view(), 0);
    for (u32 k = 0; k < n; ++k) {
        // Fetched through the table, because the bench's primitive() would reset the fields being
        // checked.
        const mesh_primitive p = table_entry<mesh_primitive>(b.ctx, m.primitives(), k);
        SCOPED_TRACE(rows[k].type);
        EXPECT_EQ(p.packet_size(), rows[k].size);
        EXPECT_EQ(p.packet_words(), rows[k].words);
        EXPECT_EQ(p.command(), rows[k].code);
        EXPECT_EQ(p.page_byte(), 0x44);  // frame 0 of the table is empty: no page bits
    }
}

// Coordinates from 0 to 255 are scaled to the frame's width and height and moved to its corner,
// rounding down. The lookup field, holding the frame number until then, receives the frame's clut,
// and the page's low bits join the page byte: 0x17 with 0x20 gives 0x37.
TEST(mesh_instance_attach, maps_frame_coordinates_once) {
    mesh_bench b;
    const u32 frame_at = 0x80173800;
    const texture_frame f(b.ctx, frame_at);
    f.set_width(64);
    f.set_height(32);
    f.set_u0(32);
    f.set_v0(100);
    f.set_clut(0x7f02);
    f.set_page(0x0117);
    texture_frame_table.set(b.ctx, 9, frame_at);
    const mesh_descriptor d = b.descriptor(1, 3, bits::shared_primitives);
    const mesh_instance one(b.ctx, call<mesh_instance_create>(b.ctx, d, 0u)),
        two(b.ctx, call<mesh_instance_create>(b.ctx, d, 0u));
    const u32 shared = 0x80173900;
    // With shared primitives create leaves the pointer at 0, so it has to be set before attaching.
    // Both instances get the same array, which makes the second attach meet finished data.
    one.set_primitives(shared);
    two.set_primitives(shared);
    struct row {
        u8 flags;
        u16 frame;
        u8 u, v;
        u8 mapped_u, mapped_v;
        u16 clut;
        u8 page;
    };
    const row rows[] = {
        {0, 9, 255, 128, 96, 116, 0x7f02, 0x37},   // 32 + 64, 100 + 16
        {0, 9, 128, 0, 64, 100, 0x7f02, 0x37},     // 32 + 8192 / 255
        {0x8, 9, 200, 7, 200, 7, 0x7f02, 0x37},    // final coordinates stay
    };
    for (u32 k = 0; k < 3; ++k) {
        const mesh_primitive p = b.primitive(one, k, 36, rows[k].flags, {});
        // After the first attach this field holds 0x7f02 in place of 9. A second pass would take
        // that clut for a frame number, which is why an array may be completed only once.
        p.set_colour_lookup(rows[k].frame);
        p.set_page_byte(0x20);
        p.set_uv(0, rows[k].u);
        p.set_uv(1, rows[k].v);
        // The first value of the fourth pair; its partner stays 0. It shows that the mapping
        // reaches the last pair.
        p.set_uv(6, rows[k].u);
    }
    call<mesh_instance_attach>(b.ctx, one, b.view(), 0);
    call<mesh_instance_attach>(b.ctx, two, b.view(), 0);  // finds the array completed
    for (u32 k = 0; k < 3; ++k) {
        const mesh_primitive p = table_entry<mesh_primitive>(b.ctx, shared, k);
        SCOPED_TRACE(k);
        EXPECT_EQ(p.uv(0), rows[k].mapped_u);
        EXPECT_EQ(p.uv(1), rows[k].mapped_v);
        EXPECT_EQ(p.uv(6), rows[k].mapped_u);  // all four pairs
        EXPECT_EQ(p.colour_lookup(), rows[k].clut);
        EXPECT_EQ(p.page_byte(), rows[k].page);
    }
    // A frame number past the table's cells is left as it is.
    const mesh_instance far = b.make(1, 1);
    const mesh_primitive p = b.primitive(far, 0, 36, 0, {});
    p.set_colour_lookup(2471);
    p.set_uv(0, 200);
    call<mesh_instance_attach>(b.ctx, far, b.view(), 0);
    EXPECT_EQ(p.colour_lookup(), 2471);
    EXPECT_EQ(p.uv(0), 200);
}

// Without a delay, or with a negative one, the countdown stays at duration plus one, 6. A positive
// delay adds flag 0x100 and replaces the countdown with the delay itself, 5; the duration is
// loaded when the delay runs out.
TEST(mesh_instance_attach, joins_the_list_and_the_view_with_its_delay) {
    struct row {
        s32 delay;
        u32 flags;
        s32 countdown;
    };
    for (const row& r : {row{0, 0x200, 6}, row{-3, 0x200, 6}, row{5, 0x300, 5}}) {
        mesh_bench b;
        const mesh_instance m(b.ctx, call<mesh_instance_create>(b.ctx, b.descriptor(1, 1, 0, 5), 0u));
        // Read before attaching, since joining the list fills in node words that lie in the
        // instance's own head.
        const u32 matrix = m.instance_matrix();
        call<mesh_instance_attach>(b.ctx, m, b.view(), r.delay);
        EXPECT_EQ(m.flags(), r.flags);
        EXPECT_EQ(m.countdown(), r.countdown);
        EXPECT_EQ(m.instance_matrix(), matrix);  // the node's user word is the instance's own
        EXPECT_EQ(m.list_id(), mesh_list_id);
        EXPECT_EQ(m.item_count(), 1u);
        EXPECT_EQ(m.handlers(), mesh_draw_list(b.ctx).handlers().at);
        const mesh_view_item item(b.ctx, m.view_item());
        // Stops here if no item was made, because the checks below would otherwise read from
        // address 0.
        ASSERT_NE(item.at, 0u);
        EXPECT_EQ(item.instance(), m.at);
        EXPECT_EQ(item.view(), b.view_at);
        EXPECT_EQ(item.argument(), 0u);
        EXPECT_EQ(b.view().layer(mesh_list_id).first_item(), item.at);
    }
}

TEST(mesh_instance_attach, without_primitives_nothing_is_marked) {
    mesh_bench b;
    // Capacity 0: primitive 0's flags stay as they are.
    const mesh_instance none = b.make(1, 0);
    // With no primitives this address is already past the array, so a mark written to primitive 0
    // would land in memory the array doesn't own.
    const u32 beyond = none.primitives();
    const u32 before = guest_read8(b.ctx, beyond + 1);
    call<mesh_instance_attach>(b.ctx, none, b.view(), 0);
    EXPECT_EQ(guest_read8(b.ctx, beyond + 1), before);
    // Shared primitives never set: nothing is written at address 0.
    const mesh_instance unset(b.ctx, call<mesh_instance_create>(b.ctx, b.descriptor(1, 2, bits::shared_primitives), 0u));
    // The flags byte is at offset 1 of a primitive, so with a pointer of 0 a stray mark would hit
    // address 1. The count is 2 here, so testing the count alone would not prevent it.
    guest_write8(b.ctx, 1, 0);
    call<mesh_instance_attach>(b.ctx, unset, b.view(), 0);
    EXPECT_EQ(guest_read8(b.ctx, 1), 0u);
    // Having no primitives to complete doesn't stop the attach itself.
    EXPECT_TRUE(unset.flags() & bits::attached);
}

}  // namespace
