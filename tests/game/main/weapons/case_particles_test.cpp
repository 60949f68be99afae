/*
 * Checks the life of ejected cases kept in a particle group: starting the group, emitting on
 * request, moving each case and drawing it as a fading quad. Update takes the next element of a
 * ring, starts it at the emitter with a random velocity turned by the group's frame, and steps the
 * live cases, storing their place relative to the view. Draw reads that stored place, so a case
 * has to be updated before its depth means anything; the drawing tests write the depth directly
 * instead. Group, elements, state, parameters and view are separate guest records joined by the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/display.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/records/case_particle.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/general_turn.h"

namespace {

constexpr u32 group_at = 0x80160000, elements_at = 0x80160400, state_at = 0x80160800, params_at = 0x80160900,
              frame_at = 0x80160a00, view_at = 0x80161000, packets_at = 0x80170000, ot_at = 0x80178000;
constexpr u32 ot_entries = 256;

// A group of `capacity` cases framed by a matrix turned a quarter about y
// at (1000, 2000, 3000), the emitter at (10, 0, 0) in it; the view at the
// origin looking along +z, its ordering table and packet buffer in the
// scratchpad draw state.
struct case_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    particle_group g{ctx, group_at};
    case_particle_state k{ctx, state_at};
    case_particle_params d{ctx, params_at};
    render_view view{ctx, view_at};

    explicit case_fixture(u8 capacity) {
        g.set_capacity(capacity);
        g.set_elements(elements_at);
        g.set_state(state_at);
        g.set_params(params_at);
        g.set_placement(frame_at);
        // Row x is (0, 0, 1) and row z is (-1, 0, 0), so a vector (x, y, z) turns to (z, y, -x)
        // before the position is added.
        const gte_matrix f(ctx, frame_at);
        f.set_rc(0, 2, 4096), f.set_rc(1, 1, 4096), f.set_rc(2, 0, -4096);
        f.set_t(0, 1000), f.set_t(1, 2000), f.set_t(2, 3000);
        gte_matrix(ctx, group_at + particle_group::local_matrix_offset).set_t(0, 10);
        k.set_count(capacity);
        d.set_gravity(2);
        view.rotation().set_identity();
        view.set_depth_range(0x7fff);
        scratch_current_view.set(ctx, view_at);
        // With a shift of 0 a case's depth is directly its index in the ordering table, which
        // keeps the expected entries readable.
        scratch_depth_shift.set(ctx, 0);
        scratch_ot_count.set(ctx, (u16)ot_entries);
        scratch_ot_current.set(ctx, ot_at);
        packet_write_ptr.set(ctx, packets_at);
        // Room for many packets by default; the tests about running out of room lower this limit.
        packet_limit.set(ctx, packets_at + 0x1000);
    }
    case_particle element(u32 i) const { return table_entry<case_particle>(ctx, elements_at, i); }
    void update(bool emit) {
        // Overwrites all the group's flags, so a request to emit holds for this one call.
        g.set_flags(emit ? case_particle_bits::emit : 0);
        call<case_particles_update>(ctx, group_at);
    }
};

TEST(case_particles_init, counts_and_turns_the_shape_and_starts_every_case_unseen) {
    case_fixture f(3);
    // The fields start with values that init has to replace or merge: count 0 becomes the capacity
    // 3, cursor 2 becomes 0, and flags 0x1 joined with 0x40 give 0x41.
    f.k.set_count(0), f.k.set_cursor(2);
    f.d.set_scale(2048);
    f.d.set_group_flags(0x40);
    f.g.set_flags(0x1);
    // Fills the whole turn of 4096 steps with 4096 as 1.0, cosine in the high half and sine in the
    // low half. The mask keeps a negative sine from spilling into the cosine: entry 0 is
    // 0x10000000 and entry 1024 is 0x00001000.
    for (u32 a = 0; a < 4096; ++a) {
        const double r = a * 6.283185307179586 / 4096;
        const s32 sn = (s32)std::lround(std::sin(r) * 4096), cs = (s32)std::lround(std::cos(r) * 4096);
        sine_cosine_table.set(f.ctx, a, (u32)cs << 16 | ((u32)sn & 0xffff));
    }
    short_vector(f.ctx, case_corner_points).set_x(100);
    short_vector(f.ctx, case_last_corner).set_y(-200);
    for (u32 i = 0; i < 3; ++i) f.element(i).set_frames_left(9);
    call<case_particles_init>(f.ctx, group_at);
    EXPECT_EQ(f.k.count(), 3u);
    EXPECT_EQ(f.k.cursor(), 0);
    EXPECT_EQ(f.g.flags(), 0x41u);
    for (u32 i = 0; i < 3; ++i) {
        const case_particle e = f.element(i);
        EXPECT_EQ(e.frames_left(), 0u) << i;
        // Turned at random and scaled by a half: the lengths are 50 and 100, less the truncations.
        const auto length_squared = [](const short_vector& v) {
            return v.x() * v.x() + v.y() * v.y() + v.z() * v.z();
        };
        // A turn keeps lengths, so they can be checked although the angles are random: 100 * 2048
        // / 4096 = 50, squared 2500, and 200 gives 100, squared 10000. The margins absorb the
        // rounding of several products.
        EXPECT_NEAR(length_squared(e.corner(0)), 2500, 150) << i;
        EXPECT_NEAR(length_squared(e.corner(3)), 10000, 400) << i;
        EXPECT_EQ(length_squared(e.corner(1)), 0) << i;
    }
    // Equal corners here would mean that both elements were given the same turn.
    EXPECT_NE(f.element(0).corner(0).xy_word(), f.element(1).corner(0).xy_word());
}

TEST(case_particles_update, emits_only_on_request_into_a_ring_of_its_elements) {
    {
        case_fixture f(4);
        for (int n = 0; n < 30; ++n) f.update(false);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(f.element(i).frames_left(), 0u) << i;
    }
    {
        // No elements: a request writes nothing.
        case_fixture f(0);
        // The address is valid memory even for a group of capacity 0, so a stray write to the
        // first element would be seen.
        f.element(0).set_frames_left(0);
        f.update(true);
        EXPECT_EQ(f.element(0).frames_left(), 0u);
        EXPECT_EQ(f.k.cursor(), 0);
    }
    case_fixture f(2);
    // The cursor names the next element to fill and wraps at the count: after element 0 it is 1,
    // after element 1 it is 0 again.
    const std::vector<s16> cursors{1, 0, 1};
    for (size_t n = 0; n < cursors.size(); ++n) {
        f.update(true);
        EXPECT_EQ(f.k.cursor(), cursors[n]) << n;
    }
    // Element 0 was emitted again in the third frame: fresh, 19 left after its own first step.
    EXPECT_EQ(f.element(0).frames_left(), 19u);
    // Element 1 was emitted in the second frame and has made two steps, 20 - 2 = 18.
    EXPECT_EQ(f.element(1).frames_left(), 18u);
}

TEST(case_particles_update, a_case_leaves_from_the_emitter_and_falls_for_20_frames) {
    case_fixture f(1);
    game_random_seed.set(f.ctx, 0);
    f.update(true);
    const case_particle e = f.element(0);
    // The frame turns the emitter (10, 0, 0) to (0, 0, -10) and the first step
    // already moved the case by its velocity.
    const u32 seed = 12345u;
    const s32 v = (s32)((seed >> 16) & 0x7fff);
    const s32 out[3] = {12 + (v & 3), -4 - ((v >> 2) & 3), -8 - ((v >> 4) & 3)};
    // Velocities and positions have 16 fraction bits. The frame turns (12, -4, -8) to (-8, -4,
    // -12), so after one step x is 992 and z is 2990 - 12 = 2978.
    EXPECT_EQ(e.velocity(0), out[2] << 16);
    EXPECT_EQ(e.velocity(2), -out[0] << 16);
    // A gravity of 2 adds 2 * 4096 to the downward speed per step, an eighth of a unit. The step
    // itself used the speed from before this was added.
    EXPECT_EQ(e.velocity(1), (out[1] << 16) + 2 * 4096);
    EXPECT_EQ(e.position(0), (1000 << 16) + (out[2] << 16));
    EXPECT_EQ(e.position(2), ((3000 - 10) << 16) + (-out[0] << 16));
    EXPECT_EQ(e.in_view(1), 2000 + out[1]);
    EXPECT_EQ(e.frames_left(), 19u);
    // The emitting frame took the first of the 20 steps, so 19 more use up the rest.
    for (int n = 0; n < 19; ++n) f.update(false);
    EXPECT_EQ(e.frames_left(), 0u);
    const s32 y = e.position(1);
    f.update(false);
    EXPECT_EQ(e.position(1), y);  // a case out of frames stays where it is
}

// The frame and the view both turned about more than one axis, so that no
// row of theirs equals the column of the same number: the emitter and the
// velocity are turned by the frame's rows, the view offset by the view's rows
// (each sum of products shifted down 12, as the coprocessor does).
TEST(case_particles_update, a_turned_frame_and_view_turn_the_case_by_their_rows) {
    case_fixture f(1);
    const general_turn frame = turned(0x155, 0xe3, 0x80), eye = turned(0x2aa, -0x100);
    frame.store(gte_matrix(f.ctx, frame_at), &gte_matrix::set_m);
    eye.store(f.view.rotation(), &gte_matrix::set_m);
    const s32 eye_at[3] = {100, 200, 300}, frame_t[3] = {1000, 2000, 3000}, emitter[3] = {10, -20, 30};
    for (u32 i = 0; i < 3; ++i) {
        // The translation of the view's matrix is the eye's position in the world; it is
        // subtracted before the rotation is applied.
        f.view.rotation().set_t(i, eye_at[i]);
        gte_matrix(f.ctx, group_at + particle_group::local_matrix_offset).set_t(i, emitter[i]);
    }
    game_random_seed.set(f.ctx, 0);
    f.update(true);
    const s32 v = (s32)((12345u >> 16) & 0x7fff);
    const s32 out[3] = {12 + (v & 3), -4 - ((v >> 2) & 3), -8 - ((v >> 4) & 3)};
    // The three products are summed before the single shift, which rounds down also for negative
    // sums. Shifting each product on its own could differ by a unit or two.
    const auto turn = [](const general_turn& t, u32 r, const s32 w[3]) {
        return (s32)(((s64)t.rc(r, 0) * w[0] + (s64)t.rc(r, 1) * w[1] + (s64)t.rc(r, 2) * w[2]) >> 12);
    };
    const case_particle e = f.element(0);
    s32 offset[3];
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const s32 speed = turn(frame, i, out);
        EXPECT_EQ(e.velocity(i), (speed << 16) + (i == 1 ? 2 * 4096 : 0));
        // Emitter and velocity are turned and rounded separately and only then added; turning
        // their sum could give another last digit.
        const s32 at = turn(frame, i, emitter) + frame_t[i] + speed;  // one step made
        EXPECT_EQ(e.position(i), at << 16);
        offset[i] = at - eye_at[i];
    }
    for (u32 j = 0; j < 3; ++j) EXPECT_EQ(e.in_view(j), turn(eye, j, offset)) << j;
}

// One case in view at depth `depth` with `frames` left, drawn.
struct drawn_case {
    case_fixture f{1};
    drawn_case(u16 frames, s32 depth, u32 room = 0x1000) {
        const case_particle e = f.element(0);
        e.set_frames_left(frames);
        e.corner(0).set_x(-4), e.corner(1).set_x(4), e.corner(2).set_y(4), e.corner(3).set_y(-4);
        e.set_in_view(2, depth);
        packet_limit.set(f.ctx, packets_at + room);
        // Each entry starts out linked to the one after it, as in an empty table, so an inserted
        // packet can be told from the old link.
        for (u32 i = 0; i < ot_entries; ++i) guest_write32(f.ctx, ot_at + 4 * i, 0x04000000u | (ot_at + 4 * i + 4));
        call<case_particles_draw>(f.ctx, group_at, view_at);
    }
    // Links hold the low 24 bits of an address, so both sides are masked before they are compared.
    bool linked_at(u32 index) const { return (guest_read32(f.ctx, ot_at + 4 * index) & 0xffffff) == (packets_at & 0xffffff); }
};

TEST(case_particles_draw, a_darkening_quad_whose_grey_fades_with_age) {
    struct row {
        u16 frames;
        u32 grey;
    };
    // The grey is 128 * frames / 20 rounded down: 10 frames give 64, and 1 frame gives 6.4, so 6.
    // Multiplying by 0x10101 copies it into the three colour bytes, 64 becoming 0x404040.
    for (const row& r : {row{20, 128}, row{10, 64}, row{1, 6}}) {
        drawn_case c(r.frames, 100);
        const case_packet p(c.f.ctx, packets_at);
        EXPECT_EQ(p.colour(), (0x2au << 24) | r.grey * 0x10101) << r.frames;
        EXPECT_EQ(p.draw_mode(), 0xe1000240u);
        EXPECT_EQ(p.length(), 7u);
        EXPECT_EQ(p.polygon_tag(), 0u);
        EXPECT_TRUE(c.linked_at(100));
        EXPECT_EQ(p.tag() & 0xffffff, (ot_at + 4 * 100 + 4) & 0xffffff);  // the entry's old head follows
        // The length of 7 leaves out the tag word, so the packet takes 8 words or 32 bytes of the
        // buffer.
        EXPECT_EQ(packet_write_ptr(c.f.ctx), packets_at + 32);
    }
}

TEST(case_particles_draw, cases_too_near_too_far_or_without_room_are_left_out) {
    struct row {
        const char* name;
        s32 depth;
        u32 room;
        bool drawn;
        u32 entry;
    };
    // Each pair straddles a limit: entry 2 is the nearest one used, a depth over 0x7fff is
    // dropped, and a depth past the table but within range goes to entry 255. A packet has to end
    // below the buffer limit, so exactly 32 bytes are too few.
    const row rows[] = {
        {"entry 1", 1, 0x1000, false, 1},
        {"entry 2", 2, 0x1000, true, 2},
        {"past the far limit", 0x7fff + 1, 0x1000, false, 0},
        {"clamped to the last entry", 1000, 0x1000, true, ot_entries - 1},
        {"32 bytes left", 100, 32, false, 100},
        {"33 bytes left", 100, 33, true, 100},
    };
    for (const row& r : rows) {
        drawn_case c(20, r.depth, r.room);
        EXPECT_EQ(packet_write_ptr(c.f.ctx), r.drawn ? packets_at + 32 : packets_at) << r.name;
        // An entry of 0 marks the row for which no table entry is looked at; there the unmoved
        // packet pointer is the whole check.
        if (r.entry) { EXPECT_EQ(c.linked_at(r.entry), r.drawn) << r.name; }
    }
    drawn_case none(0, 100);
    EXPECT_EQ(packet_write_ptr(none.f.ctx), packets_at);
}

}  // namespace
