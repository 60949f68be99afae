/*
 * Checks the HUD element driver: per-frame drawing with its fades, countdowns and suppression,
 * then open, close, init and shutdown. An element is a table record pointing to a fade record and
 * to optional handlers; the tests fill these in guest memory and watch the handler addresses, so
 * h.log holds the calls in order. One hud_draw call counts as one frame. The init and shutdown
 * tests also replace the view, node and model routines with recorders that hand back fixed
 * addresses.
 */
#include <gtest/gtest.h>

#include "game/kernel/draw_lists.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/effects/effects.h"
#include "tests/game/main/hud/hud_fixture.h"

namespace {
using R = element_setup;

// Element n with its own fade record and recorders at the handler slots
// given (the others 0).
hud_element element_with(hud_machine& h, u32 n, u32 flags, std::initializer_list<u32> roles = {}) {
    const hud_element e = hud_elements(h.ctx, n);
    e.set_flags(flags);
    // A separate fade record for each element keeps one element's level and countdown from
    // affecting another's.
    e.set_data(R::fades + hud_fade::record_size * n);
    // -1 means that no countdown is running. Any value from 1 up would end the element in time.
    e.fade().set_countdown(-1);
    // The order must match the role numbers in R, since a role is used directly as an index here.
    const u32 slots[] = {e.init_address(), e.update_address(), e.shutdown_address(),
                         e.open_address(), e.close_address(), e.finish_address()};
    for (u32 r : roles) {
        guest_write32(h.ctx, slots[r], R::handler(n, r));
        h.log.watch(R::handler(n, r));
    }
    return e;
}

void frames(hud_machine& h, int n) {
    for (int i = 0; i < n; ++i) call<hud_draw>(h.ctx);
}
}  // namespace

TEST(hud_elements, fade_of_fifteen_steps_ends_on_its_target) {
    hud_machine h;
    const hud_element e = element_with(h, 3, hud_element_bits::active);
    // The word after the table is no element.
    const hud_element past(h.ctx, hud_elements.address + hud_element::record_size * hud_element_count);
    // Active with a zero timer, this record would age if the loop ran one too far. It has no fade
    // record of its own, hence no_fade.
    past.set_flags(hud_element_bits::active | hud_element_bits::no_fade);
    past.set_timer(0);
    e.fade().set_target(128);
    e.fade().set_steps(15);
    std::vector<s16> levels;
    for (int i = 0; i < 16; ++i) {
        frames(h, 1);
        levels.push_back(e.fade().level());
    }
    // Each frame adds the remaining distance divided by the remaining steps, rounded down: 128 /
    // 15 gives 8. After seven steps the level is 56, and 72 / 8 gives 9 from there on. The last
    // step divides by 1 and so lands exactly on 128; the sixteenth frame changes nothing.
    const std::vector<s16> want = {8, 16, 24, 32, 40, 48, 56, 65, 74, 83, 92, 101, 110, 119, 128, 128};
    EXPECT_EQ(levels, want);
    EXPECT_EQ(e.fade().grey(), 0x80808080u);
    EXPECT_EQ(e.timer(), 16u);
    EXPECT_EQ(past.timer(), 0u);
    // The current element is cleared once the frame is over.
    EXPECT_EQ(current_hud_element(h.ctx), 0u);
}

TEST(hud_elements, grey_word_of_a_negative_level_keeps_its_sign_bits) {
    hud_machine h;
    const hud_element e = element_with(h, 2, hud_element_bits::active);
    e.fade().set_target(-3);
    e.fade().set_steps(1);
    frames(h, 1);
    // With c = -3 only the second term is masked, so the sign bits of the last term already fill
    // the upper bytes and the result equals c itself. A positive level such as 128 gives four
    // equal bytes instead.
    EXPECT_EQ(e.fade().grey(), 0xfffffffdu);  // (c << 24) | (c & 0xffff) << 16 | c << 8 | c
}

TEST(hud_elements, suppression_by_mask_and_view_bits) {
    // An element is suppressed when its flags share a bit with the mask, and then its update
    // handler does not run. With 0x40 it still fades and ages, provided that the view bits 0x200
    // and 0x400 it carries are all in the mask and that 0x80 is not shared.
    struct suppression_case {
        u32 flags, mask;
        bool updated, ages;
    } cases[] = {
        {0x001, 0x200, true, true},    // no shared class
        {0x201, 0x000, true, true},
        {0x201, 0x200, false, false},  // suppressed, no 0x40: stands still
        {0x241, 0x200, false, true},   // its own view bit only: fades and ages
        {0x2c1, 0x280, false, false},  // 0x80 shared too
        {0x641, 0x200, false, false},  // its 0x400 bit is not in the mask
        {0x641, 0x600, false, true},
        {0x0c1, 0x080, false, false},  // no view bit at all
        {0x240, 0x000, false, false},  // inactive
    };
    for (const auto& c : cases) {
        hud_machine h;
        const hud_element e = element_with(h, 5, c.flags, {R::update});
        e.fade().set_target(64);
        // Two steps to 64 put the level at 32 after one frame, so the level tells whether the fade
        // moved.
        e.fade().set_steps(2);
        hud_flags.set(h.ctx, c.mask);
        frames(h, 1);
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " under " << c.mask);
        EXPECT_EQ(h.log.calls.size(), c.updated ? 1u : 0u);
        EXPECT_EQ(e.timer(), c.ages ? 1u : 0u);
        EXPECT_EQ(e.fade().level(), c.ages ? 32 : 0);
    }
}

TEST(hud_elements, countdown_ends_with_a_fade_out_then_the_finish) {
    for (bool has_finish : {true, false}) {
        hud_machine h;
        const u32 flags = hud_element_bits::active | hud_element_bits::self_ending;
        const hud_element e = element_with(h, 7, flags, has_finish ? std::initializer_list<u32>{R::finish}
                                                                   : std::initializer_list<u32>{});
        e.fade().set_level(60);
        e.fade().set_countdown(60);
        // 59 frames bring the countdown from 60 to 1, with no fade started yet.
        frames(h, 59);
        EXPECT_EQ(e.fade().steps(), 0);
        frames(h, 1);  // the countdown reaches 0: a 15-step fade to 0 starts
        EXPECT_EQ(e.fade().steps(), 15);
        EXPECT_EQ(e.fade().target(), 0);
        // The fade takes its first step on the frame after it was set up. It drops 60 / 15 = 4 per
        // frame, so 14 frames leave 4 and the finish must not have run yet.
        frames(h, 14);
        EXPECT_EQ(e.fade().level(), 4);
        EXPECT_TRUE(h.log.calls.empty());
        frames(h, 1);
        EXPECT_EQ(e.fade().level(), 0);
        // Reaching 0 calls the finish handler if there is one and leaves the active bit to it.
        // Without a handler the driver clears the bit itself.
        if (has_finish) {
            ASSERT_EQ(h.log.calls.size(), 1u);
            EXPECT_EQ(h.log.calls[0].address, R::handler(7, R::finish));
            EXPECT_TRUE(e.flags() & hud_element_bits::active);  // the handler decides
        } else {
            EXPECT_FALSE(e.flags() & hud_element_bits::active);
        }
        // 60 countdown frames plus 15 fade frames; the timer runs through both, including the
        // final one.
        EXPECT_EQ(e.timer(), 75u);
    }
}

TEST(hud_elements, countdown_special_values) {
    hud_machine h;
    // Countdown 0 is consumed without effect; a plain element finishes at 1.
    const hud_element zero = element_with(h, 1, hud_element_bits::active);
    zero.fade().set_countdown(0);
    const hud_element one = element_with(h, 2, hud_element_bits::active);
    // Without self_ending there is no closing fade, so the step from 1 to 0 ends the element on
    // that same frame.
    one.fade().set_countdown(1);
    // Preset -2 skips the update on the first frame only.
    const hud_element late = element_with(h, 4, hud_element_bits::active, {R::update});
    // The first frame only raises the preset to -1, so three frames give two updates.
    late.set_countdown_preset(-2);
    frames(h, 1);
    EXPECT_EQ(zero.fade().countdown(), -1);
    EXPECT_TRUE(zero.flags() & hud_element_bits::active);
    EXPECT_FALSE(one.flags() & hud_element_bits::active);
    EXPECT_EQ(late.countdown_preset(), -1);
    EXPECT_TRUE(h.log.calls.empty());
    frames(h, 2);
    EXPECT_EQ(h.log.to(R::handler(4, R::update)).size(), 2u);
}

TEST(hud_elements, countdown_during_a_fade_only_with_its_bit) {
    for (u32 extra : {0u, (u32)hud_element_bits::count_while_fading}) {
        hud_machine h;
        const hud_element e = element_with(h, 6, hud_element_bits::active | extra);
        e.fade().set_countdown(10);
        e.fade().set_target(100);
        e.fade().set_steps(5);
        frames(h, 5);
        // Five frames bring 10 down to 5 with the bit set. Without it the countdown holds at 10
        // throughout, as even the frame that completes the fade does not count.
        EXPECT_EQ(e.fade().countdown(), extra ? 5 : 10);
    }
}

TEST(hud_elements, lock_word_stops_fades_and_countdowns_but_not_updates_or_timers) {
    hud_machine h;
    const hud_element e = element_with(h, 8, hud_element_bits::active, {R::update});
    e.fade().set_countdown(1);
    e.fade().set_target(100);
    e.fade().set_steps(4);
    // World mode 1 is the lock. The level would have reached 75 after three unlocked frames; here
    // it must still be 0 while the handler and the timer carry on.
    game_flow(h.ctx).set_world_mode(1);
    frames(h, 3);
    EXPECT_EQ(e.fade().level(), 0);
    EXPECT_EQ(e.fade().countdown(), 1);
    EXPECT_EQ(e.timer(), 3u);
    EXPECT_EQ(h.log.calls.size(), 3u);
}

TEST(hud_elements, open_and_close) {
    hud_machine h;
    const hud_element e = element_with(h, 9, 0, {R::open, R::close, R::finish, R::update});
    // A leftover timer value shows that opening restarts it from 0.
    e.set_timer(40);
    call<hud_element_open>(h.ctx, 9);
    EXPECT_EQ(e.flags(), hud_element_bits::active);
    EXPECT_EQ(e.timer(), 0u);
    ASSERT_EQ(h.log.calls.size(), 1u);
    EXPECT_EQ(h.log.calls[0].address, R::handler(9, R::open));

    // A plain close ends it at once, without the finish handler.
    call<hud_element_close>(h.ctx, 9);
    EXPECT_EQ(e.flags(), 0u);
    EXPECT_EQ(h.log.order(), (std::vector<u32>{R::handler(9, R::open), R::handler(9, R::close)}));

    // With 0x20 but without 0x08 it fades to 0 and stays active, updating;
    // the close turns a fade toward another level round to 0 over 15 steps.
    e.set_flags(hud_element_bits::active | hud_element_bits::close_fades);
    e.fade().set_level(30);
    e.fade().set_target(4096);
    e.fade().set_steps(3);
    call<hud_element_close>(h.ctx, 9);
    EXPECT_EQ(e.fade().target(), 0);
    EXPECT_EQ(e.fade().steps(), 15);
    // More frames than the 15 fade steps, to show that the element outlives its fade and keeps
    // updating. Only self_ending would lead on to the finish handler.
    frames(h, 20);
    EXPECT_TRUE(e.flags() & hud_element_bits::active);
    EXPECT_EQ(e.fade().level(), 0);
    EXPECT_EQ(h.log.to(R::handler(9, R::update)).size(), 20u);
    EXPECT_TRUE(h.log.to(R::handler(9, R::finish)).empty());
}

TEST(hud_elements, open_handler_may_name_another_element) {
    hud_machine h;
    const hud_element other = element_with(h, 12, 0);
    other.set_timer(9);
    const hud_element e = element_with(h, 13, 0);
    e.set_open(R::handler(13, R::open));
    // Open reads the current element again after its handler returns, so the active bit and the
    // timer reset go to element 12, and element 13 stays closed.
    h.log.watch(R::handler(13, R::open), 0, [&](guest_context& c) { current_hud_element.set(c, other.at); });
    call<hud_element_open>(h.ctx, 13);
    EXPECT_EQ(e.flags(), 0u);
    EXPECT_EQ(other.flags(), hud_element_bits::active);
    EXPECT_EQ(other.timer(), 0u);
}

namespace {
constexpr u32 model_view = hud_machine::hud_layer, window_view = 0x80160800;
// Nodes and items come in pairs: the stubs below return node_a and item_a for the first light
// direction, node_b and item_b for the second.
constexpr u32 node_a = 0x80165000, node_b = 0x80165100, item_a = 0x80165200, item_b = 0x80165300;

// A machine on which the HUD can be set up and torn down without real views or models. The
// creation stubs return fixed addresses, the release stubs only log, and elements 2, 11 and 14 get
// handlers so that the order of init and shutdown calls can be compared.
struct lifecycle : hud_machine {
    std::vector<u32> init_current;  // current_hud_element at each init handler
    std::vector<u32> freed_nodes;   // the node in draw_node_free's variable at each call
    lifecycle() {
        log.watch(hud_model_create::address, model_view);
        log.watch(view_create::address, window_view);
        // The direction address in a1 is what tells the two creations apart; both have the same
        // type in a0.
        log.watch(direction_node_create::address, 0, [](guest_context& c) {
            c.v0() = c.a1() == hud_light_directions ? node_a : node_b;
        });
        log.watch(view_item_create::address, 0,
                  [](guest_context& c) { c.v0() = c.a0() == node_a ? item_a : item_b; });
        log.watch_all({colour_ramp_build::address, view_item_destroy::address, view_destroy::address,
                       hud_model_destroy::address});
        // The routine receives the address of a variable holding the node, so its content has to
        // be read during the call. Afterwards the variable may hold the next node.
        log.watch(draw_node_free::address, 0, [this](guest_context& c) { freed_nodes.push_back(guest_read32(c, c.a0())); });
        for (u32 n : {2u, 11u, 14u}) {
            const hud_element e = element_with(*this, n, 0, {R::open, R::shutdown});
            // Init is left out of the role list because its watch needs a callback that captures
            // the current element.
            e.set_init(R::handler(n, R::init));
            log.watch(R::handler(n, R::init), 0, [this](guest_context& c) { init_current.push_back(current_hud_element(c)); });
        }
        // Shutdown gets each node back through its item's owner. The stubbed creation does not
        // fill that field, so it is set here.
        view_item(ctx, item_a).set_owner(node_a);
        view_item(ctx, item_b).set_owner(node_b);
    }
};
}  // namespace

TEST(hud_elements, init_builds_the_layer_and_opens_elements_0_and_14) {
    for (u32 mode : {0u, 1u}) {
        lifecycle h;
        // Nonzero beforehand, so that the check for 0 proves init clears the suppression mask.
        hud_flags.set(h.ctx, 0x300);
        game_mode_word.set(h.ctx, mode);
        call<hud_init>(h.ctx);
        EXPECT_EQ(hud_flags(h.ctx), 0u);
        EXPECT_EQ(hud_view(h.ctx), model_view);
        EXPECT_EQ(text_window(h.ctx), window_view);
        EXPECT_TRUE(render_view(h.ctx, window_view).flags() & 1);  // hidden
        const auto create = h.log.to(view_create::address).at(0);
        EXPECT_EQ(guest_read32(h.ctx, create.a0), 0u);
        // Two halfwords in one word: 148 in the lower half and 160 in the upper.
        EXPECT_EQ(guest_read32(h.ctx, create.a0 + 4), 148u | 160u << 16);
        EXPECT_EQ(create.a1, 1u);
        EXPECT_EQ(create.a2, 0u);
        EXPECT_EQ(h.log.to(hud_model_create::address).at(0).a0, hud_layer_descriptor);
        EXPECT_EQ(h.log.to(hud_model_create::address).at(0).a1, hud_layer_light.address);
        // Init handlers run in ascending table order, each with its own element as the current
        // one.
        EXPECT_EQ(h.init_current, (std::vector<u32>{hud_elements(h.ctx, 2).at, hud_elements(h.ctx, 11).at,
                                                    hud_elements(h.ctx, 14).at}));
        // Element 11 is active without its open handler; 14 opens only in a game mode.
        EXPECT_TRUE(h.log.to(R::handler(11, R::open)).empty());
        EXPECT_TRUE(hud_elements(h.ctx, 11).flags() & hud_element_bits::active);
        // The mode is 0 or 1, so it doubles as the expected number of open calls.
        EXPECT_EQ(h.log.to(R::handler(14, R::open)).size(), mode);
        EXPECT_EQ((hud_elements(h.ctx, 14).flags() & 1) != 0, mode != 0);
        EXPECT_TRUE(hud_elements(h.ctx, 0).flags() & hud_element_bits::active);
        const auto nodes = h.log.to(direction_node_create::address);
        ASSERT_EQ(nodes.size(), 2u);
        EXPECT_EQ(nodes[0].a0, 0u);  // type 0
        EXPECT_EQ(nodes[1].a0, 0u);
        EXPECT_EQ(nodes[0].a1, hud_light_directions);
        // The second light uses the entry 8 bytes further on in both the direction and the vector
        // table.
        EXPECT_EQ(nodes[1].a1, hud_light_directions + 8);
        EXPECT_EQ(nodes[1].a2, hud_light_vectors + 8);
        EXPECT_EQ(hud_direction_items(h.ctx, 0), item_a);
        EXPECT_EQ(hud_direction_items(h.ctx, 1), item_b);
        EXPECT_EQ(h.log.to(view_item_create::address).at(1).a1, model_view);
        EXPECT_EQ(h.log.to(colour_ramp_build::address).at(0).a0, hud_colour_ramp);
    }
}

TEST(hud_elements, shutdown_ends_every_element_and_releases_the_layer) {
    lifecycle h;
    call<hud_init>(h.ctx);
    // Dropping the calls made by init leaves only the shutdown sequence to compare.
    h.log.calls.clear();
    call<hud_shutdown>(h.ctx);
    for (u32 n = 0; n < hud_element_count; ++n) EXPECT_FALSE(hud_elements(h.ctx, n).flags() & 1) << n;
    // Elements go first in table order, while the layer still exists. Then each light's item goes
    // before its node, and the window view and the model come last.
    EXPECT_EQ(h.log.order(),
              (std::vector<u32>{R::handler(2, R::shutdown), R::handler(11, R::shutdown), R::handler(14, R::shutdown),
                                view_item_destroy::address, draw_node_free::address, view_item_destroy::address,
                                draw_node_free::address, view_destroy::address, hud_model_destroy::address}));
    const auto destroyed = h.log.to(view_item_destroy::address);
    // The argument is the address of the item variable, not the item; the second one lies 4 bytes
    // after the first.
    EXPECT_EQ(destroyed[1].a0, hud_direction_items.address + 4);
    EXPECT_EQ(destroyed[1].a1, model_view);
    const auto freed = h.log.to(draw_node_free::address);
    // The owner is reachable only through the item, so the node must be fetched before the item is
    // destroyed.
    EXPECT_EQ(h.freed_nodes, (std::vector<u32>{node_a, node_b}));  // each kept before its item went
    EXPECT_EQ(freed[0].a1, 1u);
    EXPECT_EQ(h.log.to(view_destroy::address).at(0).a0, text_window.address);
    EXPECT_EQ(h.log.to(hud_model_destroy::address).at(0).a1, hud_layer_light.address);
}
