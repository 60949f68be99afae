#include <gtest/gtest.h>

#include "tests/game/main/animation/anim_fixture.h"

namespace {
// The first part (part 0) playing `id` on a 10-frame track 0 at `position`.
void playing(anim_fixture& f, u32 index, u32 id, u32 track, s32 position) {
    anim_part p = f.part(index);
    p.set_flags(part_bits::playing);
    p.set_anim_id((u16)id);
    p.set_track(f.track_at(track));
    p.set_kind((u8)track);
    p.set_position(position);
    p.set_length((s32)(track_entry(f.ctx, f.track_at(track)).frame_count() << 12));
}
}  // namespace

// A first start on part 0 binds every bone of the track, fills the part and
// resets its command state.
TEST(anim_start, first_start_on_part_0) {
    anim_fixture f;
    f.track(0, 0, 8, 10);
    auto r = f.anim(40, 0, 0x4 | anim_bits::base, 3, 2048, 0x80109400);
    auto& matrices = stub_at<hierarchy_update_matrices>(0);
    anim_part p = f.part(0);
    p.set_wait_kind(2);
    p.set_variable(7, 9);
    f.start(40, 0);
    EXPECT_EQ(p.flags(), part_bits::playing | 0x4 | anim_bits::base);
    EXPECT_EQ(p.track(), f.track_at(0));
    EXPECT_EQ(p.record(), r.at);
    EXPECT_EQ(p.previous_id(), 0u);  // was 0xffff
    EXPECT_EQ(p.anim_id(), 40u);
    EXPECT_EQ(p.priority(), 3u);
    EXPECT_EQ(p.rate(), 2048);
    EXPECT_EQ(p.base_rate(), 2048);
    EXPECT_EQ(p.length(), 10 << 12);
    EXPECT_EQ(p.end(), 9 << 12);
    EXPECT_EQ(p.stream(), 0x80109400u);
    EXPECT_EQ(p.command(), 0x80109400u);
    EXPECT_EQ(p.wait_kind(), 0u);
    EXPECT_EQ(p.variable(7), 0);
    for (u32 b = 0; b < 8; ++b) {
        EXPECT_EQ(f.bone(b).group(), f.track_at(0));
        EXPECT_EQ(f.bone(b).binding(), p.position_address());
    }
    EXPECT_EQ(matrices.calls.size(), 1u);
}

// Transitions by their flags: start frame, phase of the part or of part 0,
// deferred starts and the refusal by a pending start of higher priority.
TEST(anim_start, transitions) {
    struct case_ { u16 flags; u8 frame; u32 part; s32 want_start; };
    const case_ cases[] = {
        {0x20, 7, 0, 7 << 12},
        {0x80, 0, 1, 40960},  // the part at frame 5 of 10: 2048 x 20
        {0x100, 0, 1, 32760},  // part 0 at frame 4 of 10: 1638 x 20
        {0x2, 0, 1, 0},
    };
    for (const case_& c : cases) {
        anim_fixture f;
        f.track(0, 0, 8, 10);
        f.track(1, 0, 8, 20);
        f.anim(1, 0, anim_bits::base, 1);
        auto r = f.anim(2, 1, anim_bits::base, 2);
        const u32 list = 0x80104800;
        r.set_transitions(list);
        transition_entry(f.ctx, list).set_flags(0x4);
        transition_entry(f.ctx, list).set_kind(5);  // matches no part
        transition_entry(f.ctx, list + 8).set_flags(c.flags);
        transition_entry(f.ctx, list + 8).set_kind(-1);
        transition_entry(f.ctx, list + 8).set_frame(c.frame);
        playing(f, 0, 1, 0, 4 << 12);
        playing(f, 1, 1, 0, 5 << 12);
        f.start(2, c.part);
        EXPECT_EQ(f.part(c.part).position(), c.want_start) << c.flags;
        EXPECT_EQ(f.part(c.part).anim_id(), 2u) << c.flags;
    }

    anim_fixture f;
    f.track(0, 0, 8, 10);
    f.anim(1, 0, anim_bits::base, 1);
    auto r = f.anim(2, 0, anim_bits::base, 2);
    r.set_transitions(0x80104800);
    transition_entry(f.ctx, 0x80104800).set_flags(transition_bits::deferred);
    transition_entry(f.ctx, 0x80104800).set_kind(0);
    playing(f, 0, 1, 0, 3 << 12);
    f.part(1).set_position(1234);
    f.start(2, 1);
    anim_part p1 = f.part(1);
    EXPECT_EQ(p1.flags(), part_bits::pending);
    EXPECT_EQ(p1.pending_transition(), 0x80104800u);
    EXPECT_EQ(p1.pending_id(), 2u);
    EXPECT_EQ(p1.pending_track(), f.track_at(0));
    EXPECT_EQ(p1.pending_master(), f.part(0).at);
    EXPECT_EQ(p1.position(), 1234);
    EXPECT_EQ(p1.track(), 0u);

    // A playing part with a pending start of priority 2 refuses priority 2.
    f.part(2).set_flags(part_bits::playing | part_bits::pending);
    f.part(2).set_priority(2);
    f.start(2, 0);
    EXPECT_EQ(f.part(0).anim_id(), 1u);
    // A higher priority cancels that pending start.
    f.anim(3, 0, anim_bits::base, 3);
    f.start(3, 0);
    EXPECT_EQ(f.part(0).anim_id(), 3u);
    EXPECT_EQ(f.part(2).flags(), part_bits::playing);
}

// A secondary part takes over the bones of the track named, by its bone
// list; part 0's next start gives them back unless the part still plays.
TEST(anim_start, secondary_part_takes_bones_and_keeps_them) {
    anim_fixture f;
    f.track(0, 0, 8, 10);
    f.track(1, 2, 3, 10);
    f.track(2, 0, 8, 12);
    f.anim(1, 0, anim_bits::base, 1);
    auto arm = f.anim(2, 1, anim_bits::overlay, 1);
    f.anim(3, 2, anim_bits::base, 1);
    const s16 bones[] = {2, 3, -1};
    for (u32 i = 0; i < 3; ++i) guest_write16(f.ctx, 0x80104900 + 2 * i, (u16)bones[i]);
    arm.set_bone_list(0x80104900);
    f.start(1, 0);
    f.start(2, 1);
    EXPECT_EQ(f.bone(2).group(), f.track_at(1));
    EXPECT_EQ(f.bone(3).binding(), f.part(1).position_address());
    EXPECT_EQ(f.bone(4).group(), f.track_at(0));
    f.start(3, 0);
    EXPECT_EQ(f.bone(2).group(), f.track_at(1));  // re-claimed by part 1
    EXPECT_EQ(f.bone(4).group(), f.track_at(2));
    EXPECT_EQ(f.part(0).previous_track(), f.track_at(0));
    EXPECT_EQ(f.part(0).previous_id(), 1u);
    // A callback of the part runs before a new start, and is cleared.
    auto& cb = stub_at(0x80170000, 0);
    f.part(1).set_callback(0x80170000);
    f.part(1).set_callback_argument(55);
    f.start(2, 1);
    ASSERT_EQ(cb.calls.size(), 1u);
    EXPECT_EQ(cb.calls[0].a[0], 55u);
    EXPECT_EQ(f.part(1).callback(), 0u);
}
