// The clinging creature of area 4 against stand-in services: the set-up,
// the dispatcher and its slot accounting, the falling states, the patrol
// and the engagement, in each image that carries it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/kernel/draw_lists.h"
#include "game/overlays/clinger/clinger.h"
#include "game/records/collision_body.h"
#include "game/records/collision_grid.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/draw_list.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/level_group.h"
#include "game/records/long_vector.h"
#include "game/library/maths.h"
#include "game/records/map_data.h"
#include "game/records/map_header.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/object_event.h"
#include "game/records/part_set.h"
#include "game/records/path_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/overlays/area4/area4_fixture.h"
#include "tests/support/general_turn.h"

using area4_test::at;

namespace {

constexpr u32 obj = 0x80160000, motion_at = 0x80162000, model_at = 0x80163000, skeleton_at = 0x80163100,
              parts_at = 0x80164000, first_part_at = 0x80164100, cell_at = 0x80165000, path_at = 0x80166000,
              nodes_at = 0x80166100, links_at = 0x80166800, player = 0x80168000, player_motion = 0x80169000,
              player_body = 0x8016a000, player_prim = 0x8016a100, player_shape = 0x8016a200,
              player_matrix = 0x8016a300, shape_class_at = 0x8016a400, fit_at = 0x80170400, ground_at = 0x8016b000;
// The clinger's own record is the object's private block. The raw offsets in the set-up test count
// from here, and the embedded collision body sits at +240.
constexpr u32 rec = obj + 196;

// Names an image and its layout, the addresses of the counter, state table and handlers there. The
// layout is held by reference, so it has to outlive the machine.
struct image_case {
    const char* name;
    u32 spare;
    const clinger_layout& l;
};
const image_case image_4a{"tovak4a", area4_test::spare_4a, clinger_in_tovak4a};

struct clinger_machine : area4_test::area4_machine {
    call_recorder rc;
    const clinger_layout& l;
    u32 cell = 0, floor = 1, query_hit = 0, fit_result = 1, contacts = 0;
    u16 nearest = 0;
    explicit clinger_machine(const image_case& k = image_4a) : area4_machine(k.name, k.spare), l(k.l) {
        // Fills the state table for states 0 to 6. The dispatcher jumps through these words, so a
        // test can redirect a state by rewriting its word.
        for (u32 n = 0; n < 7; ++n) guest_write32(ctx, at(l.table + 4 * n), at(l.state[n]));
        const game_object o(ctx, obj);
        o.set_private_block(rec);
        o.set_motion(motion_at);
        o.set_model_instance(model_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        o.set_part_set(parts_at);
        part_set(ctx, parts_at).set_first_part(first_part_at);
        o.set_ground(ground_at);
        current_object.set(ctx, obj);
        const game_object p(ctx, player);
        p.set_motion(player_motion);
        p.set_collision_body(player_body);
        // Start of the chain a landing follows: body, primitive, face, the face's class number,
        // the class table entry for it and at last the routine at fit_at. The leap tests break it
        // one link at a time.
        collision_body(ctx, player_body).set_prims(player_prim);
        collision_prim(ctx, player_prim).set_face(player_shape);
        collision_prim(ctx, player_prim).set_transform(player_matrix);
        model_face(ctx, player_shape).set_face_class(1);
        draw_class_table.set(ctx, 1, shape_class_at);
        draw_class(ctx, shape_class_at).set_segment_test(fit_at);
        player_object.set(ctx, player);
        // No held sound is -1. A zero-filled record would not say that, so it has to be written
        // before any state or the release hook looks at it.
        r().set_held_sound(-1);
        rc.watch(map_cell_lookup::address, 0, [this](guest_context& c) { c.v0() = cell; });
        rc.watch(path_nearest_node::address, 0, [this](guest_context& c) { c.v0() = nearest; });
        rc.watch(floor_under_point_find::address, 0, [this](guest_context& c) { c.v0() = floor; });
        rc.watch(world_query::address, 0, [this](guest_context& c) { c.v0() = query_hit; });
        rc.watch(ground_contacts_collect::address, 0, [this](guest_context& c) { c.v0() = contacts; });
        rc.watch(fit_at, 0, [this](guest_context& c) {
            const u32 q = guest_read32(c, c.sp() + 16);  // the fifth argument
            // A recognisable x coordinate. The landing test looks for 1234 in the motion target to
            // prove that the fitted point was used.
            guest_write16(c, q, 1234);
            c.v0() = fit_result;
        });
        // The node's walking point: its position.
        rc.watch(path_node_walk_point::address, 0, [](guest_context& c) {
            for (u32 i = 0; i < 3; ++i) guest_write16(c, c.a0() + 2 * i, guest_read16(c, c.a1() + 8 + 2 * i));
        });
        rc.watch_all({object_event_post::address, object_post_hit::address, sound_stop::address,
                      object_anim_apply_request::address, rotation_from_angles::address, matrix_premultiply::address});
        // The handle 77 comes back from each sound start, so the cling test can tell that the
        // handle was stored.
        rc.watch(sound_play::address, 77);
        // The executable's tables are not loaded: exact stand-ins for the root
        // and the normalisation (to length 4096, the squared length answered).
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        stub_at<vector_normalize_short_scaled>([](guest_context& c) {
            const short_vector in(c, c.a0()), out(c, c.a1());
            const double v[3] = {(double)in.x(), (double)in.y(), (double)in.z()};
            const double sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2], len = std::sqrt(sq);
            // A zero vector stays zero instead of dividing by its length.
            for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)(len > 0 ? v[i] * 4096 / len : 0));
            c.v0() = (u32)sq;
        });
    }
    game_object o() { return game_object(ctx, obj); }
    game_object p() { return game_object(ctx, player); }
    clinger_record r() { return clinger_record(ctx, rec); }
    motion_record m() { return motion_record(ctx, motion_at); }
    s32 count() { return (s32)guest_read32(ctx, at(l.count)); }
    void set_count(s32 n) { guest_write32(ctx, at(l.count), (u32)n); }
    // Puts the record in a state without running anything. Entry means that the state's
    // first-frame work is still pending. Holding the slot sets the flag and does not touch the
    // shared counter, so a test that needs both also calls set_count.
    void in_state(s32 s, bool entry = true, bool holds = false) {
        r().set_state(s);
        r().set_flags((entry ? 1u : 0u) | (holds ? clinger_flags::holds_slot : 0u));
    }
    // Goes through the image's dispatcher, with its culling, timers, death check and table jump.
    // run_state enters a handler directly and skips all of that.
    void dispatch() { call_address(ctx, at(l.dispatch)); }
    void run_state(s32 s) { call_address(ctx, at(l.state[s])); }
    // The player at (dx, dy, dz) from the clinger, in both positions.
    void player_at(s32 dx, s32 dy, s32 dz) {
        // The offset is taken from where the clinger stands now, so place has to come first.
        // Positions are full words and centres are 16 bits wide, so a large offset such as -100000
        // is cut short in the centre.
        const s32 d[3] = {dx, dy, dz};
        for (u32 i = 0; i < 3; ++i) {
            p().set_position(i, o().position(i) + d[i]);
            p().set_centre(i, (s16)(o().centre(i) + d[i]));
        }
    }
    void place(s32 x, s32 y, s32 z) {
        const s32 v[3] = {x, y, z};
        for (u32 i = 0; i < 3; ++i) {
            o().set_position(i, v[i]);
            o().set_centre(i, (s16)v[i]);
        }
    }
};

// Read by raw offset and not through an accessor, so the set-up test checks the layout itself and
// not merely that reader and writer agree.
u32 rd(clinger_machine& m, u32 offset) { return guest_read32(m.ctx, rec + offset); }
u16 rh(clinger_machine& m, u32 offset) { return guest_read16(m.ctx, rec + offset); }

// ---- Set-up -----------------------------------------------------------------

struct setup_machine : clinger_machine {
    // The answer of the level reference lookup. Left at 0 it makes the set-up search the area's
    // paths for the nearest one.
    u32 linked = 0;
    setup_machine() {
        rc.watch(archive_entry_address::address, 0x80171000);
        // Two pointer steps lead from the archive entry to the model at 0x80172000: the entry's
        // +12, then +20 of what that names. The bind call is expected to get an address 48 bytes
        // into the model.
        guest_write32(ctx, 0x80171000 + 12, 0x80171100);
        guest_write32(ctx, 0x80171100 + 20, 0x80172000);
        rc.watch_all({model_parts_bind::address, model_animate_parts::address});
        rc.watch(level_ref_find::address, 0, [this](guest_context& c) { c.v0() = linked; });
        // Area 1 of a level with two path groups.
        map_data_pointer.set(ctx, 0x80173000);
        map_data(ctx, 0x80173000).set_header(0x80173100);
        map_header(ctx, 0x80173100).set_area(1);
        level_data_pointer.set(ctx, 0x80174000);
        map_data(ctx, 0x80174000).set_header(0x80174100);
        map_header(ctx, 0x80174100).set_area(-2);
        map_data(ctx, 0x80174000).set_paths(0x80174200);
        level_group_table(ctx, 0x80174200).set_groups(0x80174300);
        // The second of the 8-byte group entries, the one the set-up reads with this map and
        // level. Its item count stays 0 until a test sets it.
        level_group(ctx, 0x80174300 + 8).set_items(0x80175000);
    }
    // Path records lie 28 bytes apart in the group's item array. The centre is what the
    // nearest-path search measures to.
    void item(u32 i, s16 x, s16 y, s16 z) {
        const path_record it(ctx, 0x80175000 + 28 * i);
        it.set_centre(0, x);
        it.set_centre(1, y);
        it.set_centre(2, z);
    }
};

TEST(clinger, setup_fills_the_record_and_the_embedded_body) {
    setup_machine m;
    m.linked = 0x80176000;
    // The bit 0x4 is there beforehand so that the result 0x5 shows a request bit being added and
    // not written over the rest.
    m.o().set_anim_request_flags(0x4);
    // The part's byte must move: the 9 turns up in the record's halfword at +98, and the part's
    // own byte is 0 afterwards.
    guest_write8(m.ctx, first_part_at + 116, 9);
    call<clinger_setup_tovak4a>(m.ctx);
    EXPECT_EQ(m.rc.to(archive_entry_address::address)[0].a0, 534u);
    EXPECT_EQ(m.rc.to(model_parts_bind::address)[0].a1, 0x80172000u + 48);
    EXPECT_EQ(m.rc.to(level_ref_find::address)[0].a0, 8u);
    // The pointers among these make the embedded body usable: +308 names the primitive at +116,
    // whose first two words name the shape at +88 and the object's rotation at obj + 20. They are
    // absolute addresses into this very object, so they hold only while it stays where it is.
    struct word { u32 offset, value; };
    for (const word& w : {word{0, 1}, word{4, 0}, word{8, 0x80176000}, word{12, 0xffffffff}, word{72, 0}, word{84, 0},
                          word{88, 1}, word{100, 2500}, word{112, 0}, word{116, rec + 88}, word{120, obj + 20},
                          word{224, 0}, word{228, 0}, word{232, 0}, word{236, 0}, word{256, 0}, word{308, rec + 116},
                          word{316, 0xffffffff}})
        EXPECT_EQ(rd(m, w.offset), w.value) << w.offset;
    // The same check for the 16-bit fields, kept apart because a word read would mix two
    // neighbours.
    struct half { u32 offset; u16 value; };
    for (const half& h : {half{92, 2}, half{94, 0}, half{96, 0}, half{98, 9}, half{104, 0}, half{106, 0},
                          half{108, 0}, half{174, 64}, half{314, 64}})
        EXPECT_EQ(rh(m, h.offset), h.value) << h.offset;
    EXPECT_EQ(guest_read8(m.ctx, rec + 172), 0);
    EXPECT_EQ(guest_read8(m.ctx, rec + 173), 0);
    EXPECT_EQ(guest_read8(m.ctx, rec + 312), 1);
    EXPECT_EQ(m.o().collision_body(), rec + 240);
    EXPECT_EQ(guest_read8(m.ctx, first_part_at + 116), 0);
    EXPECT_EQ(m.o().anim_request(0), 0);
    EXPECT_EQ(m.o().anim_request_flags(), 0x5);
}

TEST(clinger, setup_falls_back_to_the_nearest_path_of_the_area) {
    struct case_ {
        u16 count;
        s32 x;         // the clinger's x
        s32 expected;  // item index, -1 none
    };
    // Items 1 and 2 lie 100 away (a tie: the first wins). From x = 66536 the
    // difference to item 0 is -65536, whose square wraps to 0 in 32 bits.
    for (const case_& k : {case_{3, 1000, 1}, case_{0, 1000, -1}, case_{3, 66536, 0}}) {
        setup_machine m;
        m.place(k.x, 0, 0);
        // For a clinger at x 1000 this item is 300 away in height, against 100 for the next two.
        // From x 66536 its x term wraps to 0, leaving 90000, while the items at 32767 give 33769
        // squared, about 1.14 thousand million, so item 0 wins.
        m.item(0, 1000, 300, 0);
        // Item coordinates are 16 bits wide, so x + 100 cannot be stored for the far clinger and
        // the largest value stands in for it.
        m.item(1, (s16)(k.x < 32768 ? k.x + 100 : 32767), 0, 0);
        m.item(2, (s16)(k.x < 32768 ? k.x - 100 : 32767), 0, 0);
        // With a count of 0 the items are still in memory, so a search that ignored the count
        // would find one where none is expected.
        level_group(m.ctx, 0x80174300 + 8).set_count(k.count);
        call<clinger_setup_tovak4a>(m.ctx);
        EXPECT_EQ(m.r().path(), k.expected < 0 ? 0u : 0x80175000u + 28 * (u32)k.expected) << k.count << " " << k.x;
    }
}

// ---- Dispatcher ---------------------------------------------------------------

TEST(clinger, dispatcher_first_frame_culling_timers_and_table) {
    // A cell of 0, meaning none was found, counts as visible, and so does a cell with flag 1. A
    // found cell with flags 0 hides the clinger.
    struct cell_case {
        u32 cell;
        u8 flags;
        bool hidden;
    };
    for (const cell_case& k : {cell_case{0, 0, false}, cell_case{cell_at, 1, false}, cell_case{cell_at, 0, true}}) {
        clinger_machine m;
        m.cell = k.cell;
        grid_cell(m.ctx, cell_at).set_flags(k.flags);
        // The skeleton and flags D start opposite to what each case expects, so the dispatcher has
        // to change the bits in both directions.
        skeleton_record(m.ctx, skeleton_at).set_flags(k.hidden ? 0 : 0x21);
        m.o().set_flags_d(k.hidden ? 0 : 0x10001);
        // State 7 is past the table and has no handler, so everything checked below is the
        // dispatcher's own work.
        m.in_state(7, false);
        m.r().set_timer(3);
        m.r().set_delay(k.hidden ? 0 : 1);  // at 0 it stays 0
        m.dispatch();
        EXPECT_EQ(m.o().map_cell(), k.cell);
        EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags(), k.hidden ? 0x21u : 0u);
        EXPECT_EQ(m.o().flags_d(), k.hidden ? 0x10001u : 0u);
        EXPECT_EQ(m.o().flags_c(), k.hidden ? 0x20u : 0u);
        EXPECT_EQ(m.r().timer(), 2);
        EXPECT_EQ(m.r().delay(), 0);
        EXPECT_EQ(m.r().flags(), 0u);  // state 7 runs nothing
    }
    {
        clinger_machine m;
        // With flags A 0x400 the whole frame is skipped, before the cell lookup and before the
        // timer counts down.
        m.o().set_flags_a(0x400);
        m.r().set_timer(3);
        m.dispatch();
        EXPECT_TRUE(m.rc.calls.empty());
        EXPECT_EQ(m.r().timer(), 3);
    }
    // A table word that names no handler runs as the image's code.
    clinger_machine w;
    guest_write32(w.ctx, at(w.l.table + 4 * 6), 0x80170500);
    w.rc.watch(0x80170500);
    w.in_state(6);
    w.dispatch();
    EXPECT_EQ(w.rc.to(0x80170500).size(), 1u);
    EXPECT_EQ(w.r().flags(), 1u);
}

TEST(clinger, dying_gives_the_slot_back_once_in_every_state) {
    // The counter is shared by the clingers of an image, so each may subtract only what it added.
    // The flag, not the state number, says whether it holds a slot, which is why state 2 appears
    // both ways.
    struct case_ {
        s32 state;
        bool holds;
        s32 count_after;
    };
    // States 2 to 4 hold the slot after state 2's entry; state 2 before it does not.
    for (const case_& k : {case_{0, false, 1}, case_{1, false, 1}, case_{2, false, 1}, case_{2, true, 0},
                           case_{3, true, 0}, case_{4, true, 0}, case_{5, false, 1}}) {
        clinger_machine m;
        m.set_count(1);
        m.in_state(k.state, false, k.holds);
        // Life state -2 makes the dispatcher move the clinger to state 6. The checks below show
        // that the same frame already runs that state's entry.
        m.o().set_life_state(-2);
        m.dispatch();
        EXPECT_EQ(m.r().state(), 6) << k.state;
        EXPECT_EQ(m.count(), k.count_after) << k.state;
        EXPECT_EQ(m.o().flags_c() & 0x80e, 0x80eu);  // state 6's entry ran
        EXPECT_EQ(m.o().anim_request(0), 34);
        // A second frame and then the release hook must leave the counter alone, because the slot
        // was given back on the first frame.
        m.dispatch();
        call_address(m.ctx, at(m.l.release));
        EXPECT_EQ(m.count(), k.count_after) << k.state;
    }
}

TEST(clinger, release_hook_gives_the_slot_back_and_stops_the_sound) {
    // The row with a count of 0 shows the lower limit: a clinger that holds a slot still does not
    // push the counter below zero.
    struct case_ {
        s32 state;
        bool holds;
        s32 count_before, count_after;
    };
    for (const case_& k : {case_{2, true, 1, 0}, case_{3, true, 1, 0}, case_{4, true, 2, 1}, case_{2, false, 1, 1},
                           case_{4, true, 0, 0}, case_{1, false, 1, 1}}) {
        clinger_machine m;
        m.set_count(k.count_before);
        m.in_state(k.state, false, k.holds);
        m.o().set_collision_body(rec + 240);
        // Only the state 4 rows hold a sound, so the stop call must appear there and be absent for
        // -1.
        m.r().set_held_sound(k.state == 4 ? 5 : -1);
        call_address(m.ctx, at(m.l.release));
        EXPECT_EQ(m.count(), k.count_after) << k.state;
        // The body lives inside the object's private block, so the object must stop naming it once
        // the clinger is released.
        EXPECT_EQ(m.o().collision_body(), 0u);
        EXPECT_EQ(m.r().held_sound(), -1);
        EXPECT_EQ(m.rc.to(sound_stop::address).size(), k.state == 4 ? 1u : 0u);
        if (k.state == 4) { EXPECT_EQ(m.rc.to(sound_stop::address)[0].a1, 1u); }
    }
}

TEST(clinger, messages_answer_only_with_a_live_object) {
    clinger_machine m;
    // The entity is address 0 throughout, so the answer depends on the object and the message
    // alone. Messages 0 and 1 answer 1 for an object, and message 2 answers 0 even with one.
    struct case_ {
        u32 object, message, answer;
    };
    for (const case_& k : {case_{obj, 0, 1}, case_{obj, 1, 1}, case_{0, 0, 0}, case_{0, 1, 0}, case_{obj, 2, 0}})
        EXPECT_EQ(call<clinger_message_tovak4a>(m.ctx, entity_record(m.ctx, 0), k.object, k.message, 0u), k.answer);
}

// ---- States 0, 5 and 6 ---------------------------------------------------------

TEST(clinger, falling_states_wait_for_the_floor) {
    // Flags C 0x800 means that the clinger is still in the air. While it is set a missing floor
    // posts a kill and the state stays. Once it is clear, state 0 goes on to state 1.
    struct case_ {
        s32 state;
        u32 floor;
        u32 flags_c;
        s32 state_after;
        size_t kills;
    };
    for (const case_& k : {case_{0, 1, 0x800, 0, 0}, case_{0, 0, 0x800, 0, 1}, case_{0, 1, 0, 1, 0},
                           case_{5, 1, 0x800, 5, 0}, case_{5, 0, 0x800, 5, 1}}) {
        clinger_machine m;
        m.floor = k.floor;
        m.in_state(k.state, false);
        m.o().set_flags_c(k.flags_c | 0x2);
        m.run_state(k.state);
        EXPECT_EQ(m.r().state(), k.state_after);
        EXPECT_EQ(m.rc.to(object_event_post::address).size(), k.kills);
        if (k.kills) {
            EXPECT_EQ(event_scratch(m.ctx).type(), 2);
            EXPECT_EQ(event_scratch(m.ctx).source(), obj);
            EXPECT_EQ(m.rc.to(object_event_post::address)[0].a1, obj);
            // The event pool may lose the post: the check runs again next frame.
            m.run_state(k.state);
            EXPECT_EQ(m.rc.to(floor_under_point_find::address).size(), 2u);
        }
        // Finding a floor clears the bits 0xe, of which 0x2 was set above.
        if (k.flags_c == 0x800 && k.floor) { EXPECT_EQ(m.o().flags_c() & 0xe, 0u); }
        // State 5 also asks for its scale to be applied again, through flag 0x10, but only while
        // there is floor below. The late update acts on that flag.
        const bool rescaled = k.state == 5 && k.floor == 1;
        EXPECT_EQ((m.r().flags() & 0x10) != 0, rescaled);
    }
    {  // Entry, and a culled clinger only marks its flags.
        clinger_machine m;
        m.in_state(0);
        // The entry replaces 0x10 in flags C with 0x80e. The culling bit 0x10000 then ends the
        // frame before the floor check, and the entry flag is used up all the same.
        m.o().set_flags_c(0x10);
        m.o().set_flags_d(0x10000);
        m.run_state(0);
        EXPECT_EQ(m.o().flags_c(), 0x80eu);
        EXPECT_EQ(m.o().anim_request_flags(), 1);
        EXPECT_TRUE(m.rc.to(floor_under_point_find::address).empty());
        EXPECT_EQ(m.r().flags(), 0u);
    }
    {  // Dying stays visible in a culled cell.
        clinger_machine m;
        m.in_state(6, false);
        // 0x21 and 0x10001 are the bits that culling sets. The extra 0x100 and 0x8 must survive,
        // so state 6 has to clear just those bits and not the whole words.
        skeleton_record(m.ctx, skeleton_at).set_flags(0x21 | 0x100);
        m.o().set_flags_d(0x10001 | 0x8);
        m.run_state(6);
        EXPECT_EQ(skeleton_record(m.ctx, skeleton_at).flags(), 0x100u);
        EXPECT_EQ(m.o().flags_d(), 0x8u);
    }
}

TEST(clinger, late_update_scales_the_diagonal_and_starts_the_animation) {
    // 0x10000 in flags D marks a culled clinger. The matrix work is the same for both, but the
    // animation request is applied only when it is clear.
    for (u32 d : {0u, 0x10000u}) {
        clinger_machine m;
        m.r().set_flags(0x10);
        // Three different scales, so a swapped axis would show. They belong in elements 0, 4 and
        // 8, the diagonal of the 3 by 3 matrix.
        for (u32 i = 0; i < 3; ++i) m.r().set_scale(i, (s16)(5000 + i));
        m.o().set_flags_d(d);
        gte_matrix(m.ctx, 0x801030b0).set_m(1, 0);
        call_address(m.ctx, at(m.l.late));
        EXPECT_EQ(m.rc.to(rotation_from_angles::address)[0].a0, motion_at + 24);
        EXPECT_EQ(m.rc.to(rotation_from_angles::address)[0].a1, obj + 20);
        EXPECT_EQ(m.rc.to(matrix_premultiply::address)[0].a0, 0x801030b0u);
        EXPECT_EQ(m.rc.to(matrix_premultiply::address)[0].a1, obj + 20);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(gte_matrix(m.ctx, 0x801030b0).m(4 * i), (s16)(5000 + i));
        EXPECT_EQ(gte_matrix(m.ctx, 0x801030b0).m(1), 0);
        // The rescale flag is used up, so a state that wants scaling again has to set it again.
        EXPECT_EQ(m.r().flags(), 0u);
        EXPECT_EQ(m.rc.to(object_anim_apply_request::address).size(), d == 0 ? 1u : 0u);
    }
}

// ---- Patrol ---------------------------------------------------------------------

struct patrol_machine : clinger_machine {
    // A path of three nodes, all at the origin until node_at moves them. The player stands 5000
    // away, out of reach of the bite and the sight test, so patrol runs undisturbed unless a test
    // moves him.
    explicit patrol_machine(const image_case& k = image_4a) : clinger_machine(k) {
        path_record(ctx, path_at).set_node_count(3);
        path_record(ctx, path_at).set_nodes(nodes_at);
        r().set_path(path_at);
        player_at(5000, 0, 0);
    }
    path_node node(u32 i) { return path_node(ctx, nodes_at + 28 * i); }
    void node_at(u32 i, s16 x, s16 y, s16 z) {
        node(i).set_position(0, x);
        node(i).set_position(1, y);
        node(i).set_position(2, z);
    }
};

TEST(clinger, patrol_walks_or_hops_by_the_rise) {
    // y grows downwards, so a rise of up to 100 and a drop of up to 300 are walked. One unit more
    // either way makes it a hop with another animation.
    struct case_ {
        s16 dy;
        bool hop;
        s16 anim;
    };
    for (const case_& k : {case_{-100, false, 3}, case_{-101, true, 20}, case_{300, false, 3}, case_{301, true, 20},
                           case_{10, false, 3}}) {
        patrol_machine m;
        m.node_at(0, 400, k.dy, 0);
        m.in_state(1);
        m.run_state(1);
        EXPECT_EQ((m.r().flags() & 0x4) != 0, k.hop) << k.dy;
        EXPECT_EQ(m.r().flags() & 0x3, 0u);
        EXPECT_EQ(m.o().anim_request(0), k.anim) << k.dy;
        EXPECT_EQ(m.o().flags_c() & 0x1e, 0x1eu);
        EXPECT_EQ((m.o().flags_d() & 0x40) != 0, k.dy == 10);
        const s32 length = (s32)std::sqrt(400.0 * 400 + (double)k.dy * k.dy);
        // The walk covers about 26 units a frame, and 157/4096 is close to 1/26. For a rise of 100
        // the length is 412, and 412 * 157 >> 12 gives 15 steps.
        const s32 steps = (length * 157) >> 12;
        // One step fewer, because the frame that plans the segment also walks its first step. The
        // tolerance of 1 allows for rounding in the root.
        EXPECT_NEAR(m.r().steps_left(), steps - 1, 1) << k.dy;
        const s32 vx = m.r().velocity(0);
        EXPECT_NEAR(vx, 26 * 4096 * 400 / length, 26 * 8);
        // A hop adds an upward start to the walking speed. 6144 is half of the 0x3000 gained per
        // frame, so over all the steps the climb and the fall cancel out and the hop ends at the
        // node. steps_left + 1 restores the step count from before this frame, and the 0x3000 at
        // the end is this frame's own fall.
        if (k.hop) {
            const s32 vy_walk = 26 * 4096 * k.dy / length;
            EXPECT_NEAR(m.r().velocity_y(), vy_walk - (m.r().steps_left() + 1) * 6144 + 0x3000, 26 * 8);
        }
        EXPECT_EQ(m.m().commands(), 0x201u);
        // Velocities carry 12 fraction bits, and the clinger starts at 0, so the target is simply
        // the first whole step.
        EXPECT_EQ(m.m().target(0), (s16)(m.r().velocity(0) >> 12));
        EXPECT_EQ(m.m().aim(0), 400);
    }
}

TEST(clinger, patrol_zero_segment_arrives_at_once_and_hop_falls) {
    {
        patrol_machine m;  // node 0 at the clinger's own place, no links
        m.in_state(1);
        m.run_state(1);
        // No distance gives no steps, and the frame's countdown takes 0 to -1, which counts as
        // having arrived.
        EXPECT_EQ(m.r().steps_left(), -1);
        EXPECT_EQ(m.r().velocity(0), 0);
        EXPECT_EQ(m.r().flags() & 0x2, 0x2u);      // set up again next frame
        EXPECT_EQ(m.r().node(), nodes_at);        // no links: the node is kept
        EXPECT_EQ(m.m().commands(), 0x1u);
        EXPECT_EQ(m.rc.to(ground_contacts_collect::address).size(), 1u);
    }
    {
        patrol_machine m;
        m.node_at(0, 100, 400, 0);  // a hop down
        m.in_state(1);
        int frames = 0;
        // Runs until the vertical speed turns positive, which is downwards. The limit of 50 keeps
        // a hop that never falls from hanging the test.
        while (m.r().velocity_y() <= 0 && frames < 50) {
            m.run_state(1);
            ++frames;
        }
        ASSERT_LT(frames, 50);
        // Clears the request, so the 16 below must have been written by this one frame.
        m.o().set_anim_request(0, 0);
        m.run_state(1);
        EXPECT_EQ(m.o().anim_request(0), 16);  // again on every falling frame
    }
}

TEST(clinger, patrol_without_a_usable_start_node_stands_but_bites) {
    // 0xffff and 3 are both unusable: the path has three nodes, so valid indices run from 0 to 2.
    for (u16 nearest : {(u16)0xffff, (u16)3}) {
        patrol_machine m;
        m.nearest = nearest;
        m.in_state(1);
        m.player_at(50, 0, 0);
        m.run_state(1);
        EXPECT_EQ(m.r().node(), 0u);
        EXPECT_TRUE(m.rc.to(path_node_walk_point::address).empty());
        EXPECT_EQ(m.m().commands(), 0u);
        EXPECT_EQ(m.rc.to(object_post_hit::address).size(), 1u);
    }
    patrol_machine none;
    // Without a path the state returns at once: no bite although the player is within reach, and
    // the entry flag stays set.
    none.r().set_path(0);
    none.player_at(50, 0, 0);
    none.in_state(1);
    none.run_state(1);
    EXPECT_TRUE(none.rc.calls.empty());
    EXPECT_EQ(none.r().flags(), 1u);
}

TEST(clinger, patrol_link_choice_ties_bad_links_and_the_floor) {
    // A link of 7 or -1 names no node of this three-node path, so the clinger is expected to stay
    // on node 0.
    struct case_ {
        std::vector<s16> links;
        s32 chosen;
    };
    // Nodes 1 and 2 lie in the same direction: with the seed's draws equal the
    // first link listed wins; a link outside the path keeps the node.
    for (const case_& k : {case_{{1, 2}, 1}, case_{{2, 1}, 2}, case_{{7}, 0}, case_{{-1}, 0}}) {
        patrol_machine m;
        m.node_at(0, 0, 10, 0);
        m.node_at(1, 0, 0, 500);
        m.node_at(2, 0, 0, 500);
        m.node(0).set_link_count((u16)k.links.size());
        m.node(0).set_links(links_at);
        for (u32 i = 0; i < k.links.size(); ++i) guest_write16(m.ctx, links_at + 2 * i, (u16)k.links[i]);
        // Two draws whose 11 random bits match: seeds 0 and 0x10000 x n give the same next bits? Use equal draws:
        // the score differs only by the random term, so pick a seed after which both draws give r & 0x7ff equal.
        u32 seed = 0;
        // Searches for a seed whose next two draws agree in bits 16 to 26. The step is repeated
        // here exactly as the game's generator does it, so a change there would break the tie this
        // test depends on.
        for (;; ++seed) {
            u32 s1 = seed * 0x41c64e6du + 12345u, s2 = s1 * 0x41c64e6du + 12345u;
            if (((s1 >> 16) & 0x7ff) == ((s2 >> 16) & 0x7ff)) break;
        }
        game_random_seed.set(m.ctx, seed);
        m.in_state(1);
        // Flags 0 and no steps left describe a clinger in the middle of its patrol that reaches
        // node 0 in this frame, so the run goes straight to choosing a link.
        m.r().set_flags(0);
        m.r().set_node(nodes_at);
        m.r().set_node_index(0);
        m.r().set_steps_left(0);
        m.r().set_target(1, 10);  // the reached point, the new start's height
        m.contacts = 4;
        // Four contact results of 48 bytes, measured from the reached height 10. The first is at
        // 10 but is skipped for its flag. The others are at -40, 40 and -20, which is 50, 30 and
        // 30 away, so the third result wins over the equally near fourth.
        const u32 c0 = 0x800f2eb8, c1 = c0 + 48, c2 = c0 + 96, c3 = c0 + 144;
        for (u32 i = 0; i < 4; ++i) ground_contact_order.set(m.ctx, i, c0 + 48 * i);
        collision_result(m.ctx, c0).set_point(1, 10);
        collision_result(m.ctx, c0).set_flags(0x40000);  // skipped though nearest
        collision_result(m.ctx, c1).set_point(1, -40);
        collision_result(m.ctx, c2).set_point(1, 40);
        collision_result(m.ctx, c3).set_point(1, -20);  // as near: the earlier stays
        collision_result(m.ctx, c2).set_normal(0, 77);
        m.run_state(1);
        EXPECT_EQ(m.r().node_index(), k.chosen);
        EXPECT_EQ(m.r().node(), nodes_at + 28 * (u32)k.chosen);
        EXPECT_EQ(m.r().flags() & 0x2, 0x2u);
        // The winning contact is copied to the object's ground record: its normal's x at +16 and
        // its point's y at +2.
        EXPECT_EQ(guest_read16(m.ctx, ground_at + 16), 77);
        EXPECT_EQ((s16)guest_read16(m.ctx, ground_at + 2), 40);
    }
}

TEST(clinger, patrol_bites_without_a_lower_bound) {
    // Both limits are strict: 99 across bites and 100 does not, 199 below bites and 200 does not.
    // Above the clinger there is no limit, as the row at -100000 shows.
    struct case_ {
        s32 dx, dy;
        bool bite;
    };
    for (const case_& k : {case_{99, -150, true}, case_{100, 0, false}, case_{0, 199, true}, case_{0, 200, false},
                           case_{0, -100000, true}}) {
        patrol_machine m;
        m.r().set_path(path_at);
        m.in_state(1, false);
        m.r().set_node(0);
        m.place(10, 20, 30);
        // Another clinger holds the slot, so patrol makes no sight test that could change the
        // state.
        m.set_count(1);  // no sight test
        m.player_at(k.dx, k.dy, 0);
        m.run_state(1);
        ASSERT_EQ(m.rc.to(object_post_hit::address).size(), k.bite ? 1u : 0u) << k.dx << " " << k.dy;
        if (!k.bite) continue;
        const recorded_call c = m.rc.to(object_post_hit::address)[0];
        EXPECT_EQ(c.a0, obj);
        EXPECT_EQ(c.a1, player);
        // The recorder keeps the argument, which is just an address, so the message is read from
        // guest memory after the frame.
        const damage_message d(m.ctx, c.a2);
        EXPECT_EQ(d.flags(), 3u);
        // The impact point is the clinger's own position, 10, 20, 30.
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(d.impact(i), (s16)(10 * (i + 1)));
        EXPECT_EQ(d.info(), 6);
        EXPECT_EQ(d.damage(), 0x400f);
        EXPECT_EQ(d.knock_back(), 1);
        EXPECT_EQ(d.knock_back_strength(), 768);
    }
}

TEST(clinger, patrol_sight_gating) {
    // Sight needs a free slot, no delay, the player near enough and in front, and a clear line.
    // While the timer runs, the last result is used again instead of a new query: with 0x8 set the
    // clinger stays on patrol, and without it it engages although no query was made.
    struct case_ {
        s32 count, delay, timer;
        s32 dx, dy, dz;
        u32 hit;
        bool blocked_before;
        s32 state;
        size_t queries;
    };
    // Identity rotation: the front quarter is z >= |x|.
    for (const case_& k : {case_{0, 0, 0, 0, 0, 500, 0, false, 2, 1}, case_{1, 0, 0, 0, 0, 500, 0, false, 1, 0},
                           case_{0, 5, 0, 0, 0, 500, 0, false, 1, 0}, case_{0, 0, 0, 0, 0, 600, 0, false, 1, 0},
                           case_{0, 0, 0, 0, 200, 300, 0, false, 1, 0}, case_{0, 0, 0, 300, 0, 299, 0, false, 1, 0},
                           case_{0, 0, 0, 300, 0, 300, 0, false, 2, 1}, case_{0, 0, 0, 0, 0, 500, 1, false, 1, 1},
                           case_{0, 0, 4, 0, 0, 500, 0, true, 1, 0}, case_{0, 0, 4, 0, 0, 500, 0, false, 2, 0}}) {
        patrol_machine m;
        // 4096 is 1.0 with 12 fraction bits, so this is the identity and the player's offset is
        // already in the clinger's own axes.
        for (u32 i = 0; i < 3; ++i) m.o().set_rotation(4 * i, 4096);
        m.in_state(1, false);
        m.r().set_node(0);
        m.r().set_flags(k.blocked_before ? 0x8 : 0);
        m.set_count(k.count);
        m.r().set_delay(k.delay);
        m.r().set_timer(k.timer);
        m.query_hit = k.hit;
        m.player_at(k.dx, k.dy, k.dz);
        m.run_state(1);
        EXPECT_EQ(m.r().state(), k.state) << k.dx << " " << k.dy << " " << k.dz;
        EXPECT_EQ(m.rc.to(world_query::address).size(), k.queries);
        // A query sets the timer to 8, so its result serves the following frames and the costly
        // test is not made each time.
        if (k.queries) { EXPECT_EQ(m.r().timer(), 8); }
    }
}

TEST(clinger, patrol_sight_takes_the_front_quarter_in_a_turned_clingers_own_frame) {
    // Turned about all three axes, the offset turned back by the transpose:
    // (300, 0, 300) becomes (158, 80, 385), inside the front quarter;
    // (-300, 0, 300) becomes (-356, 207, 103), outside it.
    const auto turn = turned_degrees(30, 20, 25);
    // Both offsets are equally far away and level, so distance cannot decide and only the turned
    // direction separates them.
    for (const s32 dx : {300, -300}) {
        patrol_machine m;
        for (u32 k = 0; k < 9; ++k) m.o().set_rotation(k, turn[k]);
        m.in_state(1, false);
        m.r().set_node(0);
        m.set_count(0);
        m.player_at(dx, 0, 300);
        m.run_state(1);
        EXPECT_EQ(m.r().state(), dx > 0 ? 2 : 1) << dx;
    }
}

// ---- Engagement -----------------------------------------------------------------

TEST(clinger, face_takes_the_slot_and_gives_up_by_range_and_time) {
    // Up to 400 the clinger leaps whatever the timer says. From there to 1000 it keeps facing the
    // player until the timer is 0, and beyond 1000 it gives up at once. Giving up returns the
    // slot, so the count falls from 1 to 0, while the leap keeps it.
    struct case_ {
        s32 dz, timer;
        s32 state;
        s32 count;
    };
    for (const case_& k : {case_{400, 0, 3, 1}, case_{401, 5, 2, 1}, case_{401, 0, 1, 0}, case_{1000, 5, 2, 1},
                           case_{1001, 5, 1, 0}}) {
        clinger_machine m;
        m.in_state(2, false, true);
        m.set_count(1);
        m.r().set_timer(k.timer);
        m.player_at(0, 0, k.dz);
        m.run_state(2);
        EXPECT_EQ(m.r().state(), k.state) << k.dz;
        EXPECT_EQ(m.count(), k.count) << k.dz;
        EXPECT_EQ(m.m().commands(), 0xcu);
    }
    {  // Entry waits for the floor, then takes the slot.
        clinger_machine m;
        m.in_state(2);
        m.set_count(0);
        m.o().set_flags_c(0x2 | 0x10);
        // Without a floor the entry stays pending and nothing is taken. If the slot were counted
        // already here, each waiting frame would add another one.
        m.floor = 0;
        m.player_at(0, 0, 600);
        m.run_state(2);
        EXPECT_EQ(m.count(), 0);
        EXPECT_EQ(m.r().flags(), 1u);
        EXPECT_EQ(m.m().commands(), 0u);
        m.floor = 1;
        m.run_state(2);
        EXPECT_EQ(m.count(), 1);
        EXPECT_EQ(m.r().timer(), 30);
        // The entry flag is gone and the holding flag has come in the same frame as the count, so
        // a later release knows that it has one to give back.
        EXPECT_EQ(m.r().flags(), clinger_flags::holds_slot);
        EXPECT_EQ(m.o().flags_c() & 0x10, 0u);
    }
}

TEST(clinger, face_turns_at_most_227) {
    for (s32 offset : {0, -100, 1000, -1000, 227, -228}) {
        clinger_machine m;
        m.in_state(2, false, true);
        m.player_at(600, 0, 300);
        // Asks the game's own routine for the heading to the player, so the test compares turning
        // alone and does not depend on a second angle formula.
        call<angles_toward_point>(m.ctx, long_vector(m.ctx, obj + 40), long_vector(m.ctx, player + 40),
                                  short_vector(m.ctx, 0x80177000), 0u);
        const s32 h = short_vector(m.ctx, 0x80177000).y();
        m.m().set_yaw((s16)(h + offset));
        m.r().set_timer(5);
        m.run_state(2);
        // The turn per frame is limited to 227. From 1000 past the heading the yaw ends 773 past
        // it, and from -228 it ends at -1.
        const s32 turn = offset > 227 ? 227 : offset < -227 ? -227 : offset;
        EXPECT_EQ(m.m().yaw(), (s16)(h + offset - turn)) << offset;
    }
}

// A clinger past its leap entry that holds the one counted slot. The player is 5000 away, so it
// cannot land unless a test moves him closer.
struct leap_machine : clinger_machine {
    leap_machine() {
        place(1000, 0, 2000);
        in_state(3, false, true);
        set_count(1);
        player_at(0, 0, 5000);
    }
};

TEST(clinger, leap_entry_velocity_and_flight) {
    leap_machine m;
    // Elements 2 and 8 are the x and z of the rotation's third column, the direction of the leap.
    // Times 26 they give the speeds 2600 and 104000.
    m.o().set_rotation(2, 100);
    m.o().set_rotation(8, 4000);
    m.r().set_flags(1 | clinger_flags::holds_slot);
    game_random_seed.set(m.ctx, 0);
    // The draw's upper bits are 0 here, because 12345 is below 65536. The random part of the
    // upward speed vanishes and leaves -32 * 4096.
    const u32 seed = 12345u;  // the draw from 0
    m.run_state(3);
    EXPECT_EQ(m.r().velocity(0), 2600);
    EXPECT_EQ(m.r().velocity(2), 104000);
    const s32 vy = (-(s32)((seed >> 16) & 0xf) - 32) * 4096;
    // The distance travelled takes the speed from before gravity is added, so the stored velocity
    // is already 0x3000 further down than the one used for this frame.
    EXPECT_EQ(m.r().velocity_y(), vy + 0x3000);
    EXPECT_EQ(m.r().travelled_y(), vy);
    // 104000 >> 12 is 25, so z becomes 2025. The x speed of 2600 is less than one whole unit, so x
    // stays at 1000.
    EXPECT_EQ(m.m().target(2), (s16)(2000 + (104000 >> 12)));
    EXPECT_EQ(m.m().target(0), 1000);
    EXPECT_EQ(m.r().start(0), 1000);
    EXPECT_EQ(m.r().travelled(0), 2600);
    EXPECT_EQ(m.o().anim_request(0), 20);
    const recorded_call q = m.rc.to(world_query::address)[0];
    // The probe starts 100 above the clinger and reaches two frames ahead: 104000 >> 11 is 50, so
    // its far end is at z 2050.
    EXPECT_EQ((s16)guest_read16(m.ctx, q.a0 + 2), -100);
    EXPECT_EQ((s16)guest_read16(m.ctx, q.a1 + 4), (s16)(2000 + (104000 >> 11)));
    // The state must leave the guest stack pointer where it found it, because the probe's points
    // are passed by address.
    EXPECT_EQ(m.ctx.sp(), game_machine::stack_top);
}

TEST(clinger, leap_probe_landing_and_start_height_subtract_once) {
    // With this speed and distance the player's height must lie 104 to 309 below for a landing. A
    // probe hit ends the leap, and so does falling back to the starting height. The row with both
    // reasons together must still return a single slot.
    struct case_ {
        s32 dy;       // player below the clinger by
        u32 hit;
        s32 vy;       // velocity y before the frame
        s32 travelled;
        s32 state;
        s32 count;
    };
    for (const case_& k : {case_{103, 0, -40000, -100000, 3, 2}, case_{104, 0, -40000, -100000, 4, 2},
                           case_{309, 0, -40000, -100000, 4, 2}, case_{310, 0, -40000, -100000, 3, 2},
                           case_{200, 1, -40000, -100000, 0, 1}, case_{500, 1, 0, 0, 0, 1},
                           case_{500, 0, 0, 0, 0, 1}, case_{200, 0, 0, 0, 4, 2}}) {
        leap_machine m;
        // The count starts at 2, so a slot returned twice would show as 0 and not be hidden by the
        // counter's lower limit.
        m.set_count(2);
        m.r().set_velocity_y(k.vy);
        m.r().set_travelled(1, k.travelled);
        m.query_hit = k.hit;
        m.player_at(0, k.dy, 0);
        m.run_state(3);
        EXPECT_EQ(m.r().state(), k.state) << k.dy << " " << k.hit;
        EXPECT_EQ(m.count(), k.count) << k.dy << " " << k.hit;
        if (k.state == 4) {
            EXPECT_EQ(m.m().target(0), 1234);  // the point the fit left
            EXPECT_EQ(m.m().commands() & 0x5, 0x5u);
            const recorded_call f = m.rc.to(fit_at)[0];
            EXPECT_EQ(f.a0, player_shape);
            EXPECT_EQ(f.a1, player_matrix);
            // The routine is handed a point inside the clinger's motion record, 60 bytes in, along
            // with the player's shape and its matrix.
            EXPECT_EQ(f.a2, motion_at + 60);
        }
    }
}

TEST(clinger, leap_without_a_fitting_shape_does_not_land) {
    // Each row breaks one link on the way to the landing routine: no body, no primitive, another
    // face class, no routine. In the last row the routine does run, but its answer of 4 is not
    // accepted as a fit.
    struct case_ {
        u32 body, prim, shape_class, routine, fit;
    };
    for (const case_& k : {case_{0, player_prim, 1, fit_at, 1}, case_{player_body, 0, 1, fit_at, 1},
                           case_{player_body, player_prim, 3, fit_at, 1}, case_{player_body, player_prim, 1, 0, 1},
                           case_{player_body, player_prim, 1, fit_at, 4}}) {
        leap_machine m;
        m.r().set_velocity_y(-40000);
        m.r().set_travelled(1, -100000);
        m.p().set_collision_body(k.body);
        collision_body(m.ctx, player_body).set_prims(k.prim);
        model_face(m.ctx, player_shape).set_face_class(k.shape_class);
        draw_class(m.ctx, shape_class_at).set_segment_test(k.routine);
        m.fit_result = k.fit;
        // The same speed, distance and height that land in the test above, so the broken link is
        // the only thing that can prevent it here.
        m.player_at(0, 200, 0);
        m.run_state(3);
        EXPECT_EQ(m.r().state(), 3);
        EXPECT_EQ(m.rc.to(fit_at).size(), k.fit == 4 ? 1u : 0u);
    }
}

TEST(clinger, cling_rides_bites_swells_and_lets_go) {
    // The swell is 4096 plus 7/16 of a cosine that grows as the timer runs down: at 60 it adds 0,
    // at 30 it adds 2896 * 7 >> 4 = 1267, and at 0 it adds 1792, giving 5888. At 0 the clinger
    // also lets go.
    struct case_ {
        s32 timer;
        s16 scale;
        s32 state;
    };
    for (const case_& k : {case_{60, 4096, 4}, case_{30, (s16)(((2896 * 7) >> 4) + 4096), 4}, case_{0, 5888, 5}}) {
        clinger_machine m;
        // The tables are not loaded, so the three entries used are filled in by hand, with the
        // cosine in the upper half. Timers 60, 30 and 0 read entries 1024, 512 and 0, where the
        // cosine is 0, 2896 and 4096.
        sine_cosine_table.set(m.ctx, 512, (u32)2896 << 16);
        sine_cosine_table.set(m.ctx, 0, (u32)4096 << 16);
        sine_cosine_table.set(m.ctx, 1024, 0);
        m.place(110, 220, 330);
        const gte_matrix mx(m.ctx, player_matrix);
        for (u32 i = 0; i < 3; ++i) {
            mx.set_m(4 * i, 4096);
            // With an identity rotation and the primitive at 10, 20, 30, the clinger's stored
            // offset is simply 100, 200, 300.
            mx.set_t(i, 10 * (s32)(i + 1));
        }
        // The player's yaw of 500 and the clinger's 700 differ by 200. While the player does not
        // turn, the clinger's yaw has to remain at 700.
        motion_record(m.ctx, player_motion).set_angle(1, 500);
        m.m().set_angle(1, 700);
        m.in_state(4, true, true);
        m.set_count(1);
        m.run_state(4);
        // Entry overwrote the timer; the swell case runs a second frame at k.timer.
        EXPECT_EQ(m.r().timer(), 60);
        EXPECT_EQ(m.r().start(0), 100);
        EXPECT_EQ(m.r().start(2), 300);
        EXPECT_EQ(m.r().target(1), 200);
        EXPECT_EQ(m.o().anim_request(0), 26);
        EXPECT_EQ(m.m().target(1), 220);
        EXPECT_EQ(m.m().angle(1), 700);
        EXPECT_EQ(m.m().commands() & 0x5, 0x5u);
        m.r().set_timer(k.timer);
        m.run_state(4);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.r().scale(i), k.scale) << k.timer;
        EXPECT_EQ(m.r().flags() & 0x10, 0x10u);
        EXPECT_EQ(m.r().state(), k.state);
        // Letting go returns the slot in the same frame and sets a delay of 60, which keeps patrol
        // from engaging again at once.
        EXPECT_EQ(m.count(), k.state == 5 ? 0 : 1);
        EXPECT_EQ(m.r().delay(), k.state == 5 ? 60 : 0);
    }
}

TEST(clinger, cling_keeps_its_place_on_a_turned_player) {
    // The primitive turned about all three axes and moved by (10, 20, 30);
    // the clinger 100, 200, 300 from it.
    clinger_machine m;
    m.place(110, 220, 330);
    const auto turn = turned_degrees(30, 20, 25);
    const gte_matrix mx(m.ctx, player_matrix);
    for (u32 k = 0; k < 9; ++k) mx.set_m(k, turn[k]);
    for (u32 i = 0; i < 3; ++i) mx.set_t(i, 10 * (s32)(i + 1));
    m.in_state(4, true, true);
    m.set_count(1);
    m.run_state(4);
    // The offset turned back into the primitive's own axes (by the
    // transpose: column i against the offset), 12 fraction bits dropped.
    const s32 offset[3] = {100, 200, 300};
    s32 start[3];
    for (u32 i = 0; i < 3; ++i) {
        s64 sum = 0;
        for (u32 k = 0; k < 3; ++k) sum += (s64)turn[3 * k + i] * offset[k];
        start[i] = (s32)(sum >> 12);
        EXPECT_EQ(m.r().start(i), start[i]) << i;
    }
    // Riding: turned forward again and moved, within the dropped fractions
    // of where the clinger was.
    for (u32 i = 0; i < 3; ++i) {
        s64 sum = 0;
        for (u32 k = 0; k < 3; ++k) sum += (s64)turn[3 * i + k] * start[k];
        // The expected target repeats the forward turn from the truncated start, so it matches
        // exactly. The looser check after it compares with the place the clinger really had.
        EXPECT_EQ(m.m().target(i), (s16)(10 * (s32)(i + 1) + (s32)(sum >> 12))) << i;
        EXPECT_NEAR(m.m().target(i), 110 * (s32)(i + 1), 3) << i;
    }
}

TEST(clinger, cling_bites_on_a_quarter_and_keeps_one_sound) {
    clinger_machine m;
    m.in_state(4, false, true);
    // The timer is put back to 40 after each frame too, so the clinger never lets go during the
    // 200 frames.
    m.r().set_timer(40);
    int bites = 0;
    for (int f = 0; f < 200; ++f) {
        const u32 before = game_random_seed(m.ctx);
        // Replays the generator's next step to predict the frame's first draw. A bite happens when
        // its two low bits are 0, one time in four. This works only while the bite takes the first
        // draw of the frame.
        const u32 s1 = before * 0x41c64e6du + 12345u;
        const bool bite = ((s1 >> 16) & 3) == 0;
        m.run_state(4);
        bites += bite;
        m.r().set_timer(40);
    }
    EXPECT_EQ((int)m.rc.to(object_post_hit::address).size(), bites);
    // About 50 bites are likely in 200 frames. The lower limit makes sure that the equality above
    // was not met by two zeros.
    EXPECT_GT(bites, 20);
    EXPECT_EQ(m.rc.to(sound_play::address).size(), 1u);  // held after the first
    EXPECT_EQ(m.r().held_sound(), 77);
    // Either of two sounds may be chosen, so the test accepts both numbers.
    const u32 s = m.rc.to(sound_play::address)[0].a0;
    EXPECT_TRUE(s == 262 || s == 263);
    const damage_message d(m.ctx, m.rc.to(object_post_hit::address)[0].a2);
    EXPECT_EQ(d.flags(), 0u);
    EXPECT_EQ(d.knock_back_strength(), 0);
}

// ---- One body, three images --------------------------------------------------------

TEST(clinger, one_body_in_each_image) {
    // The layouts give the addresses of the same handlers in each image. The loop calls through
    // them alone, so a wrong address in one layout fails under that image's name.
    const image_case images[] = {image_4a, {"tovak5a", 0x2cad0, clinger_in_tovak5a},
                                 {"tovak6b", 0x23c74, clinger_in_tovak6b}};
    for (const image_case& k : images) {
        clinger_machine m(k);
        m.set_count(1);
        m.in_state(3, false, true);
        m.o().set_life_state(-2);
        m.dispatch();
        EXPECT_EQ(m.r().state(), 6) << k.name;
        EXPECT_EQ(m.o().anim_request(0), 34) << k.name;
        EXPECT_EQ(m.count(), 0) << k.name;
        // A second scene on the same machine: facing without a slot, with the player at 2000. That
        // is past the 1000 limit, so the clinger returns to patrol.
        m.in_state(2, false);
        m.o().set_life_state(0);
        m.player_at(0, 0, 2000);
        m.dispatch();
        EXPECT_EQ(m.r().state(), 1) << k.name;
    }
}

}  // namespace

// A rise of less than 20 either way counts as level ground; 20 does not.
TEST(clinger, patrol_level_band_at_and_past_20_on_both_signs) {
    struct case_ { s16 dy; bool level; };
    for (const case_& k : {case_{19, true}, case_{20, false}, case_{-19, true}, case_{-20, false}}) {
        patrol_machine m;
        m.node_at(0, 400, k.dy, 0);
        m.in_state(1);
        m.run_state(1);
        EXPECT_EQ((m.o().flags_d() & 0x40) != 0, k.level) << k.dy;
    }
}

// The landing window is strictly within 100 on the ground plane: 99 lands,
// 100 does not, on either axis and sign.
TEST(clinger, leap_lands_only_within_100_on_the_ground) {
    // The diagonal rows show that the distance is measured round and not per axis: 60 and 80 give
    // 3600 + 6400 = 10000, exactly 100 squared, and miss, while 60 and 79 give 9841 and land.
    struct case_ { s32 dx, dz, state; };
    for (const case_& k : {case_{99, 0, 4}, case_{100, 0, 3}, case_{0, -99, 4}, case_{0, -100, 3}, case_{-60, 80, 3},
                           case_{-60, 79, 4}}) {
        leap_machine m;
        m.set_count(2);
        m.r().set_velocity_y(-40000);
        m.r().set_travelled(1, -100000);
        // A height of 200 is well inside the landing range for this speed and distance, so the
        // ground distance alone decides.
        m.player_at(k.dx, 200, k.dz);
        m.run_state(3);
        EXPECT_EQ(m.r().state(), k.state) << k.dx << " " << k.dz;
    }
}

// One past each range bound by a single unit across: 160001 faces instead of
// leaping, 1000001 gives up even before the facing time runs out.
TEST(clinger, face_range_bounds_one_past_each) {
    struct case_ { s32 dx, dz, timer, state; };
    // The timer is 5 in each row, so running out of time cannot be the reason for a change. Both
    // limits are included: 400 squared is 160000 and still leaps, 1000 squared is 1000000 and
    // still faces.
    for (const case_& k : {case_{0, 400, 5, 3}, case_{1, 400, 5, 2}, case_{0, 1000, 5, 2}, case_{1, 1000, 5, 1}}) {
        clinger_machine m;
        m.in_state(2, false, true);
        m.set_count(1);
        m.r().set_timer(k.timer);
        m.player_at(k.dx, 0, k.dz);
        m.run_state(2);
        EXPECT_EQ(m.r().state(), k.state) << k.dx << " " << k.dz;
    }
}
