/*
 * Exercises the guest's doubly linked list of motion controllers: the pass that calls steps and
 * removes flagged nodes, and the clear that empties the list. The fixture sets up the maths tables
 * and the list head, lays nodes, descriptors and parameters out in guest memory, runs the list
 * routines and reads the results back from the same memory. The first tests give the descriptors
 * recorded addresses, to see the order of calls and the current node. The later ones plug in the
 * ease step, the matrix step and its restore, and drive them through the same pass.
 */
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/world/world.h"
#include "game/records/gte_matrix.h"
#include "game/records/motion_controller.h"
#include "game/records/short_vector.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 step_stand_in = 0x80170000, exit_stand_in = 0x80170100;

struct controller_world : game_machine {
    call_recorder rec;
    // Bump pointer for blocks in guest memory. Nothing is given back, so records stay readable
    // after their node has been removed and its free recorded.
    u32 next_block = 0x80150000;
    std::vector<u32> current_at_step, current_at_exit;

    controller_world() {
        seed_maths_tables(ctx);
        call<controller_list_init>(ctx);
        rec.watch(heap_free::address);
        rec.watch(step_stand_in, 0, [this](guest_context& c) { current_at_step.push_back(controller_current(c)); });
        rec.watch(exit_stand_in, 0, [this](guest_context& c) { current_at_exit.push_back(controller_current(c)); });
    }
    u32 block(u32 bytes) {
        const u32 at = next_block;
        // Sizes round up to a multiple of 16, so 40 bytes take 48 and the next block stays
        // aligned.
        next_block += (bytes + 15) & ~15u;
        return at;
    }
    controller_descriptor descriptor(u32 step, u32 exit) {
        const controller_descriptor d(ctx, block(controller_descriptor::record_size));
        d.set_step(step);
        d.set_exit(exit);
        return d;
    }
    // A node appended at the end of the list.
    motion_controller add(u32 flags, controller_descriptor d, u32 params = 0, u32 vertices = 0) {
        const motion_controller n(ctx, block(motion_controller::record_size));
        const u32 head = controller_list_head.address;
        // Word 0 of the head is the last node and word 1 the first. In an empty list the last node
        // is the head itself, so the set_next below writes the head's word 1 and the new node
        // becomes first as well as last.
        const u32 last = controller_list_head(ctx, 0);
        n.set_prev(last);
        n.set_next(head);
        n.set_flags(flags);
        n.set_descriptor(d.at);
        n.set_params(params);
        n.set_vertices(vertices);
        motion_controller(ctx, last).set_next(n.at);
        controller_list_head.set(ctx, 0, n.at);
        return n;
    }
    std::vector<u32> nodes() {
        std::vector<u32> out;
        // The cap of 16 ends the walk if a broken link never returns to the head, so a failure
        // shows as a wrong list and not as a hang.
        for (u32 at = controller_list_head(ctx, 1); at != controller_list_head.address && out.size() < 16;
             at = motion_controller(ctx, at).next())
            out.push_back(at);
        return out;
    }
    bool empty() {
        return controller_list_head(ctx, 0) == controller_list_head.address &&
               controller_list_head(ctx, 1) == controller_list_head.address;
    }
    // Lists the addresses freed since the fixture was built, in call order. The record is not
    // reset between passes, so later expectations include earlier frees.
    std::vector<u32> freed() {
        std::vector<u32> out;
        for (auto& c : rec.to(heap_free::address)) out.push_back(c.a0);
        return out;
    }
    void update() { call<controller_list_update>(ctx); }
};
}  // namespace

TEST(vertex_controllers, empty_list_passes_do_nothing_and_clear_leaves_the_head_on_itself) {
    controller_world w;
    w.update();
    call<controller_list_clear>(w.ctx);
    EXPECT_TRUE(w.empty());
    EXPECT_TRUE(w.rec.calls.empty());
}

TEST(vertex_controllers, pass_runs_active_steps_and_removes_flagged_nodes_with_their_exit) {
    controller_world w;
    const controller_descriptor both = w.descriptor(step_stand_in, exit_stand_in);
    const motion_controller running = w.add(motion_controller_bits::active, both);
    const motion_controller doomed = w.add(motion_controller_bits::remove, both);  // no bit 0: no step
    // Neither bit is set, so the pass neither steps nor removes the node, yet a clear still runs
    // its exit.
    const motion_controller idle = w.add(0, both);
    // Active but with null step and exit: the pass must skip the call and keep the node, and the
    // clear must free it without an exit call.
    const motion_controller no_step = w.add(motion_controller_bits::active, w.descriptor(0, 0));
    w.update();
    EXPECT_EQ(w.current_at_step, (std::vector<u32>{running.at}));
    EXPECT_EQ(w.current_at_exit, (std::vector<u32>{doomed.at}));
    EXPECT_EQ(w.freed(), (std::vector<u32>{doomed.at}));
    EXPECT_EQ(w.nodes(), (std::vector<u32>{running.at, idle.at, no_step.at}));
    EXPECT_EQ(running.next(), idle.at);
    EXPECT_EQ(idle.prev(), running.at);

    // Clearing runs every exit with its node current, frees every node and
    // leaves controller_current as it found it between the removals.
    w.current_at_exit.clear();
    call<controller_list_clear>(w.ctx);
    EXPECT_EQ(w.current_at_exit, (std::vector<u32>{running.at, idle.at}));
    EXPECT_EQ(w.freed(), (std::vector<u32>{doomed.at, running.at, idle.at, no_step.at}));
    EXPECT_TRUE(w.empty());
}

TEST(vertex_controllers, a_step_that_asks_for_removal_is_removed_in_the_same_pass) {
    controller_world w;
    const controller_descriptor d = w.descriptor(step_stand_in, exit_stand_in);
    const motion_controller a = w.add(motion_controller_bits::active, d);
    const motion_controller b = w.add(motion_controller_bits::active, d);
    // Replaces the fixture's handler for the step address, so it has to record the current node
    // itself. Setting the bit from inside the step tests that the pass looks at the flags after
    // the call, and that it still finds b once a is unlinked.
    w.rec.watch(step_stand_in, 0, [&](guest_context& c) {
        w.current_at_step.push_back(controller_current(c));
        if (controller_current(c) == a.at) a.set_flags(a.flags() | motion_controller_bits::remove);
    });
    w.update();
    EXPECT_EQ(w.current_at_step, (std::vector<u32>{a.at, b.at}));  // b still runs after a's removal
    EXPECT_EQ(w.current_at_exit, (std::vector<u32>{a.at}));
    EXPECT_EQ(w.nodes(), (std::vector<u32>{b.at}));
}

namespace {
struct ease_setup {
    ease_params p;
    controller_vertex_set set;
    motion_controller node;
};
// An eased translation of `count` vertices over n steps.
ease_setup ease_controller(controller_world& w, s32 mode, s32 n, s32 dx, s32 dy, s32 dz, u32 count) {
    const ease_params p(w.ctx, w.block(ease_params::record_size));
    p.set_distance(0, dx);
    p.set_distance(1, dy);
    p.set_distance(2, dz);
    p.set_steps(n);
    p.set_mode(mode);
    const controller_vertex_set set(w.ctx, w.block(controller_vertex_set::record_size + 32 * count));
    set.set_count((s32)count);
    for (u32 i = 0; i < count; ++i) {
        const ease_entry e(w.ctx, set.entry(i, ease_entry::record_size));
        const short_vector v(w.ctx, w.block(8));
        e.set_vertex(v.at);
        // Base positions are 16-bit: x is 100 for entry 0 and 200 for entry 1, y is -50 and z is
        // -16, written as 0xfff0. The vertex itself gets no start value, so the expected end can
        // come only from base plus distance.
        e.set_base(0, (u16)(100 * (i + 1)));
        e.set_base(1, (u16)-50);
        e.set_base(2, 0xfff0);
    }
    const motion_controller node =
        w.add(motion_controller_bits::active, w.descriptor(controller_ease_step::address, exit_stand_in), p.at, set.at);
    return {p, set, node};
}
short_vector ease_vertex(controller_world& w, const ease_setup& s, u32 i) {
    return short_vector(w.ctx, ease_entry(w.ctx, s.set.entry(i, ease_entry::record_size)).vertex());
}
}  // namespace

TEST(vertex_controllers, ease_moves_every_vertex_by_the_distance_and_ends_after_n_steps) {
    // frames_before_end is n - 1, because the pass that brings the step counter to n also removes
    // the node: with n = 4 three passes leave it listed and the fourth empties the list.
    struct {
        s32 mode, n;
        u32 frames_before_end;
    } cases[] = {{3, 1, 0}, {3, 4, 3}, {0, 5, 4}, {2, 3, 2}};
    for (auto c : cases) {
        controller_world w;
        const ease_setup s = ease_controller(w, c.mode, c.n, 300, -40, 20, 2);
        for (u32 f = 0; f < c.frames_before_end; ++f) {
            w.update();
            ASSERT_EQ(w.nodes().size(), 1u) << c.mode << " " << c.n << " frame " << f;
        }
        w.update();
        EXPECT_TRUE(w.empty()) << c.mode << " " << c.n;
        EXPECT_EQ(w.current_at_exit, (std::vector<u32>{s.node.at}));
        EXPECT_EQ(s.p.step(), c.n);
        for (u32 i = 0; i < 2; ++i) {
            const short_vector v = ease_vertex(w, s, i);
            // Linear steps are exact; the sine-shaped ones round each step.
            const s32 tolerance = c.mode == 3 ? 0 : 1;
            EXPECT_NEAR(v.x(), 100 * (s32)(i + 1) + 300, tolerance) << c.mode << " " << c.n;
            EXPECT_NEAR(v.y(), -50 - 40, tolerance);
            // 0xfff0 + 20 is 0x10004, which wraps to 4, the same as -16 + 20.
            EXPECT_NEAR(v.z(), (s16)(0xfff0 + 20), tolerance);  // sums wrap at 16 bits
        }
    }
}

TEST(vertex_controllers, ease_with_no_entries_still_counts_and_ends) {
    controller_world w;
    const ease_setup s = ease_controller(w, 3, 2, 300, 0, 0, 0);
    w.update();
    // With n = 2 the counter reads 1 after the first pass although there is no entry to move, so
    // it does not depend on the entries.
    EXPECT_EQ(s.p.step(), 1);
    EXPECT_EQ(w.nodes().size(), 1u);
    w.update();
    EXPECT_TRUE(w.empty());
}

// A zero step count must not reach a plain C++ integer division, which is undefined for a zero
// divisor. The counter still rises by one a pass, to 3 here, and the node stays listed.
TEST(vertex_controllers, ease_with_zero_steps_divides_as_the_console_and_never_ends) {
    controller_world w;
    const ease_setup s = ease_controller(w, 3, 0, 300, 0, 0, 1);
    for (int f = 0; f < 3; ++f) w.update();
    EXPECT_EQ(w.nodes().size(), 1u);
    EXPECT_EQ(s.p.step(), 3);
}

namespace {
struct matrix_setup {
    matrix_params p;
    controller_vertex_set set;
    gte_matrix m;
    gte_matrix r;  // the attached record's matrix (record + 4)
    u32 record;
};
// Two matrix entries and an attached record; M turns a quarter about y and
// moves by (0x10005, -3, 7).
matrix_setup matrix_controller(controller_world& w, u8 flags, u32 count = 2) {
    const gte_matrix m(w.ctx, w.block(gte_matrix::record_size));
    // set_rc takes row and column, and 4096 stands for 1: row 0 picks z, row 1 picks y and row 2
    // picks -x. Elements not written here must already read as zero.
    m.set_rc(0, 2, 4096);
    m.set_rc(1, 1, 4096);
    m.set_rc(2, 0, -4096);
    // The bit above the low halfword makes two sums differ: vertices are 16-bit and take 5, while
    // the attached record's 32-bit translation takes the full 0x10005.
    m.set_t(0, 0x10005);
    m.set_t(1, -3);
    m.set_t(2, 7);
    const u32 record = w.block(40);
    const matrix_params p(w.ctx, w.block(matrix_params::record_size));
    p.set_flags(flags);
    p.set_driver(m.at);
    p.set_attached(record);
    p.set_attached_word(0x1234);
    for (u32 i = 0; i < 9; ++i) p.set_saved_rotation(i, (s16)(i + 1));
    for (u32 i = 0; i < 3; ++i) p.set_saved_translation(i, 1000 * (s32)(i + 1));
    const gte_matrix local = p.local();
    local.set_rotation_identity();
    local.set_t(0, 100);
    local.set_t(1, 200);
    local.set_t(2, 300);
    const controller_vertex_set set(w.ctx, w.block(controller_vertex_set::record_size + 24 * count));
    set.set_count((s32)count);
    for (u32 i = 0; i < count; ++i) {
        const matrix_entry e(w.ctx, set.entry(i, matrix_entry::record_size));
        const u32 v = w.block(8);
        guest_write16(w.ctx, v + 6, 0x7777);
        e.set_vertex(v);
        // Packs x in the low half and y in the high half, so entry 1 saves 0x00040002: x 2 and y
        // 4.
        e.set_saved_xy(0x00020001 * (i + 1));
        e.set_saved_z((u16)(3 * (i + 1)));
        e.set_saved_w((u16)(0x40 + i));
        e.set_local(0, (s16)(10 * (i + 1)));
        e.set_local(1, 20);
        e.set_local(2, 30);
    }
    w.add(motion_controller_bits::active, w.descriptor(controller_matrix_step::address, controller_matrix_restore::address),
          p.at, set.at);
    return {p, set, m, gte_matrix(w.ctx, record + 4), record};
}
short_vector matrix_vertex(controller_world& w, const matrix_setup& s, u32 i) {
    return short_vector(w.ctx, matrix_entry(w.ctx, s.set.entry(i, matrix_entry::record_size)).vertex());
}
}  // namespace

TEST(vertex_controllers, matrix_step_transforms_vertices_and_drives_the_attached_record) {
    controller_world w;
    const matrix_setup s = matrix_controller(w, matrix_params_bits::drive_attached);
    // Two passes must give the same result as one, since the step starts from the local points; a
    // step that added to its last output would fail here.
    for (int f = 0; f < 2; ++f) w.update();  // never ends by itself
    ASSERT_EQ(w.nodes().size(), 1u);
    for (u32 i = 0; i < 2; ++i) {
        const short_vector v = matrix_vertex(w, s, i);
        // (x, y, z) -> (z, y, -x), then the low halfword of each translation.
        EXPECT_EQ(v.x(), 30 + 5) << i;
        EXPECT_EQ(v.y(), 20 - 3);
        EXPECT_EQ(v.z(), -10 * (s32)(i + 1) + 7);
        EXPECT_EQ(guest_read16(w.ctx, v.at + 6), 0x7777);  // the fourth halfword is left alone
    }
    EXPECT_EQ(s.r.at_rc(0, 2), 4096);
    EXPECT_EQ(s.r.at_rc(2, 0), -4096);
    EXPECT_EQ(s.r.spare(), 0x1234);
    // The local offset (100, 200, 300) turns into (300, 200, -100) before M's translation is
    // added, which gives 300 + 65541 = 65841 in x.
    EXPECT_EQ(s.r.t(0), 300 + 0x10005);
    EXPECT_EQ(s.r.t(1), 200 - 3);
    EXPECT_EQ(s.r.t(2), -100 + 7);
}

TEST(vertex_controllers, matrix_step_with_no_entries_still_drives_the_record) {
    controller_world w;
    const matrix_setup s = matrix_controller(w, matrix_params_bits::drive_attached, 0);
    w.update();
    EXPECT_EQ(s.r.t(0), 300 + 0x10005);
    EXPECT_EQ(s.r.spare(), 0x1234);
}

TEST(vertex_controllers, restore_puts_back_what_its_flags_name) {
    // The saved matrix returns only when both flags are set; drive_attached alone brings back just
    // the word, and restore_vertices alone just the vertices.
    struct {
        u8 flags;
        bool vertices, matrix, word;
    } cases[] = {
        {matrix_params_bits::restore_vertices | matrix_params_bits::drive_attached, true, true, true},
        {matrix_params_bits::restore_vertices, true, false, false},
        {matrix_params_bits::drive_attached, false, false, true},  // only R +22
        {0, false, false, false},
    };
    for (auto c : cases) {
        controller_world w;
        const matrix_setup s = matrix_controller(w, c.flags);
        w.update();
        // The step has already written 0x1234 here, so the word is changed first; otherwise a
        // restore that did nothing would look like a success.
        s.r.set_spare(0x5555);
        call<controller_list_clear>(w.ctx);  // the exit routine is the restore
        SCOPED_TRACE((int)c.flags);
        const short_vector v = matrix_vertex(w, s, 1);
        if (c.vertices) {
            EXPECT_EQ(guest_read32(w.ctx, v.at), 0x00040002u);
            EXPECT_EQ(v.z(), 6);
            EXPECT_EQ(guest_read16(w.ctx, v.at + 6), 0x41);
        } else {
            EXPECT_EQ(v.x(), 35);  // as the step left it
            EXPECT_EQ(guest_read16(w.ctx, v.at + 6), 0x7777);
        }
        if (c.matrix) {
            for (u32 i = 0; i < 9; ++i) EXPECT_EQ(s.r.m(i), (s16)(i + 1));
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(s.r.t(i), 1000 * (s32)(i + 1));
        } else if (c.flags & matrix_params_bits::drive_attached) {
            EXPECT_EQ(s.r.t(0), 300 + 0x10005);
        }
        EXPECT_EQ(s.r.spare(), c.word ? 0x1234 : 0x5555);
    }
}
