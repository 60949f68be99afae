/*
 * Drives the per-frame passes over the live object list (update, move, draw and model draw), then
 * the reaper, session start and end, and the current object stack. Objects are linked by hand, and
 * the functions and handlers a pass calls are replaced by watches that note the address called,
 * the current object and the first argument. Comparing that log with an expected list pins down
 * both which steps run for an object and their order. State that a step would normally leave
 * behind has to be written by the test or by the function given to the watch.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/behaviour_node.h"
#include "game/records/camera_state.h"
#include "game/records/collision_body.h"
#include "game/records/extension_block.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "tests/game/main/objects/object_fixture.h"

namespace {
constexpr u32 handler_base = 0x80176000;  // class handlers: one stand-in per handler kind

// Objects built by hand and linked in the given order, with what each pass
// step saw as the current object.
struct pass_fixture : object_fixture {
    call_recorder log;
    // One noted call. The defaulted comparison lets whole logs be compared as vectors, so a
    // missing, extra or swapped call fails the test.
    struct seen_call {
        u32 address, current, a0;
        bool operator==(const seen_call&) const = default;
    };
    // Calls in the order they happened, across all watched addresses. It grows over the whole
    // test, so entries from an earlier pass stay in front.
    std::vector<seen_call> seen;

    // Notes the call before running the extra function, so the entry shows the state at the moment
    // of the call even if that function changes it.
    void watch(u32 address, u32 result = 0, std::function<void(guest_context&)> also = {}) {
        log.watch(address, result, [this, address, also](guest_context& ctx) {
            seen.push_back({address, current_object(ctx), ctx.a0()});
            if (also) also(ctx);
        });
    }
    // An object of its own class, appended to the live list.
    game_object add(u32 type) {
        // Unlike add_object in the base fixture, this sets no entity and leaves object_count
        // alone. The class is written by type number, so two objects that need different handlers
        // need different types.
        game_object o(m.ctx, make_raw_object(0));
        o.set_class_desc(make_class(type, 0).at);
        // In an empty list this is the sentinel itself, which has the same link fields, so the
        // first object needs no special case.
        u32 last = object_list(m.ctx).prev();
        o.set_prev(last);
        o.set_next(object_list.address);
        game_object(m.ctx, last).set_next(o.at);
        object_list(m.ctx).set_prev(o.at);
        return o;
    }
    class_descriptor class_of(const game_object& o) { return class_descriptor(m.ctx, o.class_desc()); }
    std::vector<seen_call> calls_to(u32 address) const {
        std::vector<seen_call> out;
        for (auto& s : seen)
            if (s.address == address) out.push_back(s);
        return out;
    }
};
using seen_call = pass_fixture::seen_call;
}  // namespace

TEST(object_passes, an_empty_list_leaves_the_sentinel_current) {
    pass_fixture f;
    // These three are called by the update pass even without objects, so they are watched here
    // too.
    for (u32 a : {camera_find::address, spawn_update::address, interact_points_update::address}) f.watch(a);
    call<objects_update>(f.m.ctx);
    // The sentinel stays current because the pass makes each list node current before it tests for
    // the end.
    EXPECT_EQ(current_object(f.m.ctx), object_list.address);
    call<objects_move>(f.m.ctx);
    call<objects_draw>(f.m.ctx);
    call<objects_draw_models>(f.m.ctx);
    EXPECT_EQ(current_object(f.m.ctx), object_list.address);
    EXPECT_EQ(pass_next_object(f.m.ctx), object_list.address);
}

TEST(object_passes, update_pass_runs_each_objects_steps_in_list_order) {
    pass_fixture f;
    // The two handlers at +0x10 and +0x20 tell node handlers from class handlers. The one at +0x20
    // is watched so that a wrong run would appear in the log.
    for (u32 a : {camera_find::address, spawn_update::address, interact_points_update::address,
                  character_update::address, collision_body_update::address, motion_save_previous::address,
                  actor_update::address, object_debug_label_draw::address, handler_base, handler_base + 0x10,
                  handler_base + 0x20})
        f.watch(a);
    // Pops the top node: the node below becomes the top.
    f.watch(object_behaviour_pop::address, 0, [](guest_context& ctx) {
        // The real effect is needed here, because the pass goes on with the object after the pop.
        // A next of 0xffffffff means nothing lies below, and the top becomes 0.
        game_object o(ctx, ctx.a0());
        u32 below = behaviour_node(ctx, o.behaviour_top()).next();
        o.set_behaviour_top(below == 0xffffffff ? 0 : below);
    });
    // The result 1 tells the pass that the object is gone, so it must not touch the object again.
    f.watch(objects_process_events::address, 1);  // a delete event ended the object

    game_object a = f.add(1);  // a character with a body, motion and a class handler
    a.set_object_flags(object_flags::character);
    a.set_collision_body(0x80178000);
    // A body is refreshed only if its primitive pointer is set. Here it points 76 bytes in, right
    // behind the fixed part.
    collision_body(f.m.ctx, 0x80178000).set_prims(0x8017804c);
    a.set_motion(0x80178100);
    f.class_of(a).set_update_handler(handler_base);
    game_object disabled = f.add(2);
    disabled.set_object_flags(object_flags::character);
    // Disabled wins over everything: this object must leave no entry at all, not even a debug
    // label.
    disabled.set_flags_c(flags_c_bits::disabled);
    f.class_of(disabled).set_update_handler(handler_base);
    game_object deleted = f.add(3);  // its events delete it: nothing after them
    deleted.set_pending_events(0x80178200);
    // Motion is set so that a step wrongly run after the delete would show up as a
    // motion_save_previous entry.
    deleted.set_motion(0x80178100);
    game_object actor = f.add(4);
    actor.set_actor(0x80178300);
    actor.set_collision_body(0x80178400);  // a body without primitives is not refreshed
    f.class_of(actor).set_update_handler(handler_base);
    // Behaviour nodes: timer 0 becomes "none", timer 1 pops on this frame, timer 5 counts down.
    const u32 nodes = 0x80179000;
    game_object timers[3] = {f.add(5), f.add(6), f.add(7)};
    // Timer 0 turns into -1 and the handler runs. Timer 1 runs out, so the node is popped and no
    // handler runs this frame. Timer 5 becomes 4 and the handler runs.
    const s32 timer_values[3] = {0, 1, 5};
    for (u32 i = 0; i < 3; ++i) {
        behaviour_node n(f.m.ctx, nodes + 0x40 * i);
        n.set_next(0xffffffff);
        n.set_timer(timer_values[i]);
        n.set_update_handler(handler_base + 0x10);
        timers[i].set_behaviour_top(n.at);
        f.class_of(timers[i]).set_update_handler(handler_base + 0x20);  // never run: the node's runs
    }
    // Turns on the debug labels. They close each surviving object's steps and so show where one
    // object ends and the next begins.
    game_progress(f.m.ctx).set_debug_flags(1);

    call<objects_update>(f.m.ctx);

    const std::vector<seen_call> want = {
        {camera_find::address, 0, view_camera_state.address},
        {spawn_update::address, 0, 0},
        {interact_points_update::address, 0, 0},
        {character_update::address, a.at, a.at},
        {collision_body_update::address, a.at, 0x80178000},
        {motion_save_previous::address, a.at, a.at},
        {handler_base, a.at, 0},
        {object_debug_label_draw::address, a.at, 0},
        {objects_process_events::address, deleted.at, deleted.at},
        {actor_update::address, actor.at, 0},
        {object_debug_label_draw::address, actor.at, 0},
        {handler_base + 0x10, timers[0].at, 0},
        {object_debug_label_draw::address, timers[0].at, 0},
        {object_behaviour_pop::address, timers[1].at, timers[1].at},
        {object_debug_label_draw::address, timers[1].at, 0},
        {handler_base + 0x10, timers[2].at, 0},
        {object_debug_label_draw::address, timers[2].at, 0},
    };
    // Handlers take no arguments: only the current object counts for them.
    std::vector<seen_call> got = f.seen;
    // The first argument of these calls is whatever the register last held, so it is cleared
    // before the comparison. The others take the object or its body and keep their value.
    for (auto& s : got)
        if (s.address == handler_base || s.address == handler_base + 0x10 || s.address == object_debug_label_draw::address ||
            s.address == actor_update::address || s.address == spawn_update::address ||
            s.address == interact_points_update::address)
            s.a0 = 0;
    // The first three calls come before the walk over the list, when the current object is a
    // leftover. Indexing them relies on at least three calls having been noted.
    got[0].current = 0;
    got[1].current = 0;
    got[2].current = 0;
    EXPECT_EQ(got, want);
    EXPECT_EQ(behaviour_node(f.m.ctx, nodes).timer(), -1);
    // The third node, at 2 * 0x40 = 0x80, has counted from 5 to 4.
    EXPECT_EQ(behaviour_node(f.m.ctx, nodes + 0x80).timer(), 4);
    EXPECT_EQ(timers[1].behaviour_top(), 0u);
    EXPECT_EQ(current_object(f.m.ctx), object_list.address);
    // The current node is not cleared after the walk; it still names the node of the last object
    // that had one run.
    EXPECT_EQ(current_behaviour_node(f.m.ctx), nodes + 0x80);
}

TEST(object_passes, update_runs_hooks_reaps_and_moves_the_spawn_focus) {
    // Runs the same frame twice, as the spawn focus comes from a different source when scope mode
    // is on.
    for (bool scope : {false, true}) {
        pass_fixture f;
        const u32 areas = 0x8017a000, view = 0x8017b000, matrix = 0x8017b200, camera = 0x8017c000;
        level_table(f.m.ctx, 0).set_areas(areas);
        level_table(f.m.ctx, 0).set_frame_hook(handler_base + 0x30);
        // Area entry 0 is the one in use, because the zeroed machine has area 0 selected.
        table_entry<area_entry>(f.m.ctx, areas, 0).set_frame_hook(handler_base + 0x40);
        for (u32 a : {spawn_update::address, interact_points_update::address, handler_base + 0x30,
                      handler_base + 0x40, objects_reap_dead::address})
            f.watch(a);
        // A real address is returned here, since the pass reads the look source from the camera it
        // gets back.
        f.watch(camera_find::address, camera);
        camera_state cam(f.m.ctx, camera);
        cam.set_look_source(0, -5);
        cam.set_look_source(1, 6);
        cam.set_look_source(2, 7);
        main_view.set(f.m.ctx, view);
        render_view(f.m.ctx, view).set_camera_matrix(matrix);
        // A value beyond 16 bits, so a focus taken through a 16-bit field would be cut and fail.
        gte_matrix(f.m.ctx, matrix).set_t(0, 100000);
        scope_state(f.m.ctx).set_mode(scope ? 1 : 0);
        // One released object waits on the dying list.
        game_object gone(f.m.ctx, f.make_raw_object(0));
        // The dying list has to hold something for the reaper call expected below. The reaper is
        // only noted here, so the object stays linked.
        gone.set_prev(dying_list.address);
        gone.set_next(dying_list.address);
        dying_list(f.m.ctx).set_prev(gone.at);
        dying_list(f.m.ctx).set_next(gone.at);

        call<objects_update>(f.m.ctx);
        std::vector<u32> order;
        for (auto& s : f.seen) order.push_back(s.address);
        // The level hook runs before the area hook, and the reaper follows both. The camera must
        // be found before spawning, which depends on the focus taken from it.
        EXPECT_EQ(order, (std::vector<u32>{handler_base + 0x30, handler_base + 0x40, objects_reap_dead::address,
                                           camera_find::address, spawn_update::address,
                                           interact_points_update::address}));
        // With scope mode off, the focus is the camera's look source (-5 and 7). With it on, it is
        // the translation of the view's matrix, whose third part was never set and so reads 0.
        EXPECT_EQ(spawn_focus(f.m.ctx, 0), scope ? 100000 : -5);
        EXPECT_EQ(spawn_focus(f.m.ctx, 2), scope ? 0 : 7);
    }
}

TEST(object_passes, move_pass_steps_motion_and_gates_move_handlers_on_the_drawn_model) {
    pass_fixture f;
    for (u32 a : {motion_round_position::address, motion_step::address, handler_base}) f.watch(a);
    const u32 models = 0x8017a000;
    // Sets up a model whose skeleton flag is the opposite of what the pass should leave: bit 0x20
    // is set on drawn models and clear on hidden ones. An update that is skipped therefore shows.
    // Bit 0x1 has to survive either way.
    auto with_model = [&](game_object o, u32 n, bool drawn) {
        model_instance mi(f.m.ctx, models + 0x100 * n);
        mi.set_skeleton(models + 0x100 * n + 0x10);
        mi.set_view_item(models + 0x100 * n + 0x40);
        view_item(f.m.ctx, mi.view_item()).set_flags(drawn ? 0x104 : 0x100);
        skeleton_record(f.m.ctx, mi.skeleton()).set_flags(drawn ? 0x21 : 0x1);
        o.set_model_instance(mi.at);
        // The move handler also depends on the part set, so each modelled object gets a non-zero
        // one.
        o.set_part_set(0x8017f000);
        f.class_of(o).set_move_handler(handler_base);
    };
    game_object moving = f.add(1);
    moving.set_motion(0x8017e000);
    with_model(moving, 0, true);
    game_object hidden = f.add(2);  // moves only while drawn, and it is not
    with_model(hidden, 1, false);
    hidden.set_flags_a(flags_a_bits::move_while_drawn | flags_a_bits::skeleton_idle_when_hidden);
    game_object shown = f.add(3);
    with_model(shown, 2, true);
    shown.set_flags_a(flags_a_bits::move_while_drawn | flags_a_bits::skeleton_idle_when_hidden);
    // Has a move handler in its class but neither model nor part set, so the handler must not run.
    game_object no_parts = f.add(4);
    f.class_of(no_parts).set_move_handler(handler_base);
    game_object disabled = f.add(5);
    with_model(disabled, 3, false);
    disabled.set_flags_a(flags_a_bits::skeleton_idle_when_hidden);
    // Suspension must stop the move handler but not the skeleton flag, which the last check below
    // shows.
    disabled.set_flags_c(flags_c_bits::suspended);

    call<objects_move>(f.m.ctx);
    // The handlers' first argument is copied from the log itself, so it is not checked. Reading
    // entries 2 and 3 needs at least four noted calls.
    EXPECT_EQ(f.seen, (std::vector<seen_call>{{motion_round_position::address, moving.at, moving.at},
                                              {motion_step::address, moving.at, moving.at},
                                              {handler_base, moving.at, f.seen[2].a0},
                                              {handler_base, shown.at, f.seen[3].a0}}));
    auto skeleton_flags = [&](u32 n) { return skeleton_record(f.m.ctx, models + 0x100 * n + 0x10).flags(); };
    EXPECT_EQ(skeleton_flags(0), 0x1u);   // drawn, no idle flag: cleared
    EXPECT_EQ(skeleton_flags(1), 0x21u);  // hidden: idle
    EXPECT_EQ(skeleton_flags(2), 0x1u);
    EXPECT_EQ(skeleton_flags(3), 0x21u);  // a suspended object is still kept up to date
}

TEST(object_passes, draw_pass_steps_in_order_and_characters_always_store_their_place) {
    pass_fixture f;
    for (u32 a : {object_mount_update::address, object_centre_update::address, handler_base,
                  motion_post_step::address, object_colour_step::address, shadow_fade_step::address,
                  handler_base + 0x10, object_aim_point_update::address, object_extensions_update::address,
                  character_store_safe_position::address})
        f.watch(a);
    u32 lag_x = 0;
    // Reads the position through the pointer in the second argument while the call is running.
    // Positions are passed as 16-bit values, so 0x12345 arrives as 0x2345.
    f.watch(object_display_lag_step::address, 0, [&](guest_context& ctx) { lag_x = guest_read16(ctx, ctx.a1()); });
    game_object o = f.add(1);
    o.set_position_x(0x12345);
    o.set_collision_body(0x8017a000);
    collision_body body(f.m.ctx, 0x8017a000);
    // Non-zero corrections, so that their clearing by the end of the pass can be seen.
    body.set_correction_xy(0x00050006);
    body.set_correction(2, 9);
    o.set_mount(0x8017a100);
    o.set_motion(0x8017a200);
    o.set_model_instance(0x8017a300);
    o.set_colour(0x8017a400);
    o.set_flags_d(0x80);
    o.set_extension(0x8017a500);
    // The extension is given an active block, so that its update step has something to run for.
    extension_block(f.m.ctx, 0x8017a500).set_active(1);
    behaviour_node node(f.m.ctx, 0x8017a600);
    node.set_draw_handler(handler_base + 0x10);
    o.set_behaviour_top(node.at);
    o.set_object_flags(object_flags::character);
    f.class_of(o).set_late_handler(handler_base);
    game_object mounted = f.add(2);  // mounted objects that are pinned get no mount update
    mounted.set_mount(0x8017a700);
    mounted.set_flags_c(0x4);
    // A disabled character contributes a single call, the storing of its safe position. The normal
    // draw steps are all skipped.
    game_object off = f.add(3);
    off.set_object_flags(object_flags::character);
    off.set_flags_c(flags_c_bits::disabled);

    call<objects_draw>(f.m.ctx);
    std::vector<u32> order;
    for (auto& s : f.seen) order.push_back(s.address);
    // The first twelve calls belong to the full object, the next three to the pinned one and the
    // last to the disabled one. The centre is updated twice per drawn object: early, and again
    // after its draw handler, before the aim point that follows it.
    EXPECT_EQ(order, (std::vector<u32>{object_mount_update::address, object_centre_update::address, handler_base,
                                       motion_post_step::address, object_display_lag_step::address,
                                       object_colour_step::address, shadow_fade_step::address, handler_base + 0x10,
                                       object_centre_update::address, object_aim_point_update::address,
                                       object_extensions_update::address, character_store_safe_position::address,
                                       object_centre_update::address, object_centre_update::address,
                                       object_aim_point_update::address, character_store_safe_position::address}));
    EXPECT_EQ(lag_x, 0x2345u);
    EXPECT_EQ(body.correction_xy(), 0u);
    EXPECT_EQ(body.correction(2), 0);
    // The current object must be set even for a skipped character, or its place would be stored
    // while another object is current.
    EXPECT_EQ(f.calls_to(character_store_safe_position::address).back().current, off.at);
}

TEST(object_passes, model_pass_draws_visible_objects_and_clears_the_new_flag) {
    pass_fixture f;
    for (u32 a : {object_shadow_draw::address, object_extensions_draw::address, handler_base}) f.watch(a);
    game_object a = f.add(1);
    a.set_flags_d(0x40);
    // The extra bit 0x1 checks that only the new flag is removed and the rest of the word is kept.
    a.set_flags_a(flags_a_bits::is_new | 0x1);
    a.set_extension(0x8017a000);
    extension_block(f.m.ctx, 0x8017a000).set_active(1);
    f.class_of(a).set_model_draw(handler_base);
    game_object hidden = f.add(2);
    // Carries the same 0x40 as the drawn object, so the not_drawn bit alone must hold back shadow
    // and model.
    hidden.set_flags_d(flags_d_bits::not_drawn | 0x40);
    hidden.set_flags_a(flags_a_bits::is_new);
    f.class_of(hidden).set_model_draw(handler_base);
    game_object disabled = f.add(3);
    disabled.set_flags_c(flags_c_bits::disabled);
    disabled.set_flags_a(flags_a_bits::is_new);
    f.class_of(disabled).set_model_draw(handler_base);

    call<objects_draw_models>(f.m.ctx);
    // The first arguments are taken from the log and so not compared; what counts is the order
    // shadow, extensions, model handler.
    EXPECT_EQ(f.seen, (std::vector<seen_call>{{object_shadow_draw::address, a.at, f.seen[0].a0},
                                              {object_extensions_draw::address, a.at, f.seen[1].a0},
                                              {handler_base, a.at, f.seen[2].a0}}));
    EXPECT_EQ(a.flags_a(), 0x1u);
    // The new flag goes even when nothing was drawn. Otherwise an object that is hidden in its
    // first frame would still count as new later.
    EXPECT_EQ(hidden.flags_a(), 0u);
    EXPECT_EQ(disabled.flags_a(), 0u);
}

// Released objects enter the dying list at -3 and are freed at -5: two
// reaper runs later, oldest first.
TEST(object_passes, reaper_frees_released_objects_after_two_runs) {
    pass_fixture f;
    // Frees are recorded in place of the real heap_free, so the records, which lie outside the
    // heap, can be named by address and read afterwards.
    auto& freed = stub_at<heap_free>();
    game_object older(f.m.ctx, f.make_raw_object(0)), newer(f.m.ctx, f.make_raw_object(0));
    // Oldest at dying_list +0, linked along +0 to the newer one.
    dying_list(f.m.ctx).set_prev(older.at);
    // The reaper's walk follows prev: sentinel, older, newer, sentinel. The next links are set the
    // other way round, so that unlinking can repair both directions.
    older.set_prev(newer.at);
    newer.set_prev(dying_list.address);
    dying_list(f.m.ctx).set_next(newer.at);
    newer.set_next(older.at);
    older.set_next(dying_list.address);
    older.set_life_state(life_state::released);
    newer.set_life_state(life_state::released);

    call<objects_reap_dead>(f.m.ctx);
    // The first run takes -3 to -4, which is not yet the freeing state.
    EXPECT_EQ(older.life_state(), -4);
    EXPECT_EQ(freed.calls.size(), 0u);
    EXPECT_EQ(current_object(f.m.ctx), dying_list.address);
    // The first run had moved this one to -4 as well. Setting it back to -3 puts it one run behind
    // the older object.
    newer.set_life_state(life_state::released);  // released a frame later
    call<objects_reap_dead>(f.m.ctx);
    ASSERT_EQ(freed.calls.size(), 1u);
    EXPECT_EQ(freed.calls[0].a[0], older.at);
    // The magic is changed on freeing, so a stale address can be told from a live object.
    EXPECT_EQ(older.magic(), object_magic_freed);
    EXPECT_EQ(newer.magic(), object_magic_live);
    // After the removal, the remaining object must be linked to the sentinel on both sides, or the
    // next run would walk into freed memory.
    EXPECT_EQ(dying_list(f.m.ctx).prev(), newer.at);
    EXPECT_EQ(newer.prev(), dying_list.address);
    EXPECT_EQ(newer.next(), dying_list.address);
    call<objects_reap_dead>(f.m.ctx);
    ASSERT_EQ(freed.calls.size(), 2u);
    EXPECT_EQ(dying_list(f.m.ctx).prev(), dying_list.address);
    EXPECT_EQ(dying_list(f.m.ctx).next(), dying_list.address);
}

TEST(object_passes, session_start_and_end_set_up_and_free_the_lists_and_pool) {
    pass_fixture f;
    const u32 areas = 0x8017a000;
    level_table(f.m.ctx, 0).set_areas(areas);
    area_entry area = table_entry<area_entry>(f.m.ctx, areas, 0);
    area.set_buffer_size(100);
    area.set_init_hook(handler_base);
    area.set_shutdown_hook(handler_base + 0x10);
    for (u32 a : {entities_place::address, handler_base, objects_delete_all::address, handler_base + 0x10}) f.watch(a);
    // Leftovers from an earlier session. The start has to reset them rather than rely on zeroed
    // memory.
    object_list(f.m.ctx).set_update_order(9);
    current_object_depth.set(f.m.ctx, 3);
    player_object.set(f.m.ctx, 5);

    call<objects_init>(f.m.ctx);
    const u32 pool = event_pool(f.m.ctx), buffer = area_object_buffer(f.m.ctx);
    ASSERT_NE(pool, 0u);
    ASSERT_NE(buffer, 0u);
    // Fifty records of 40 bytes fill the first 2000 bytes; the stack of free addresses takes 50 *
    // 4 = 200 more and ends at 2200.
    EXPECT_EQ(event_free_base(f.m.ctx), pool + 2000);
    EXPECT_EQ(event_free_top(f.m.ctx), pool + 2200);
    // The top points one past the last word, so the first pop reads +2196 and gets record 49, at
    // pool + 1960.
    EXPECT_EQ(guest_read32(f.m.ctx, pool + 2196), pool + 40 * 49);  // popped first
    EXPECT_EQ(guest_read32(f.m.ctx, pool + 2000), pool);
    EXPECT_EQ(object_list(f.m.ctx).next(), object_list.address);
    EXPECT_EQ(object_list(f.m.ctx).update_order(), 0u);
    // An empty broadcast list is one whose two links name the list itself.
    EXPECT_EQ(broadcast_list(f.m.ctx, 0), broadcast_list.address);
    EXPECT_EQ(broadcast_list(f.m.ctx, 1), broadcast_list.address);
    EXPECT_EQ(next_dynamic_id(f.m.ctx), -1);
    EXPECT_EQ(current_object_depth(f.m.ctx), 0u);
    EXPECT_EQ(player_object(f.m.ctx), 0u);
    EXPECT_EQ(object_manager_flags(f.m.ctx), manager_bits::spawn_refresh);
    std::vector<u32> order;
    for (auto& s : f.seen) order.push_back(s.address);
    // Entities are placed before the area's init hook runs, so the hook can already rely on them.
    EXPECT_EQ(order, (std::vector<u32>{entities_place::address, handler_base}));

    auto& freed = stub_at<heap_free>();
    call<objects_shutdown>(f.m.ctx);
    // Shutdown adds its bit to the flags and does not replace them.
    EXPECT_EQ(object_manager_flags(f.m.ctx), manager_bits::spawn_refresh | manager_bits::shutting_down);
    ASSERT_EQ(freed.calls.size(), 2u);
    EXPECT_EQ(freed.calls[0].a[0], pool);
    EXPECT_EQ(freed.calls[1].a[0], buffer);
    EXPECT_EQ(area_object_buffer(f.m.ctx), buffer);  // the variable keeps its old value
    // Entries 0 and 1 are from the session start. Deleting all objects comes before the area's
    // shutdown hook.
    EXPECT_EQ(f.seen[2].address, objects_delete_all::address);
    EXPECT_EQ(f.seen[3].address, handler_base + 0x10);
}

TEST(current_object_stack, saves_and_gives_back_the_current_object) {
    object_fixture f;
    current_object.set(f.m.ctx, 0x100);
    // Each push saves the old current object and makes its argument current. Four pushes use all
    // four entries, from 0x101 up to 0x104.
    for (u32 i = 1; i <= 4; ++i) call<current_object_push>(f.m.ctx, 0x100 + i);
    EXPECT_EQ(current_object(f.m.ctx), 0x104u);
    for (u32 i = 4; i >= 1; --i) {
        call<current_object_pop>(f.m.ctx);
        // Each pop gives back the value from before the matching push, so the last one ends at the
        // 0x100 set at the start.
        EXPECT_EQ(current_object(f.m.ctx), 0x100 + i - 1);
    }
    EXPECT_EQ(current_object_depth(f.m.ctx), 0u);
}

// A fifth push would overwrite the object list's sentinel, which lies right
// after the four entries.
TEST(current_object_stack, a_fifth_push_stops_instead_of_corrupting_the_list) {
    // The statement runs in a child process, so exit code 3 does not end the test run. The message
    // is matched against standard error, which is why standard output is redirected there first;
    // the fixture is also built inside the child.
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the report goes to standard output
            object_fixture f;
            for (u32 i = 0; i < 5; ++i) call<current_object_push>(f.m.ctx, 0x100 + i);
        },
        testing::ExitedWithCode(3), "current object stack full");
    // The opposite limit: a pop without a push must also stop with a report, as there is no saved
    // entry below depth 0 to read.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            object_fixture f;
            call<current_object_pop>(f.m.ctx);
        },
        testing::ExitedWithCode(3), "current object stack popped at depth 0");
}
