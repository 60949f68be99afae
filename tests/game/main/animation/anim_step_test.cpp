#include <gtest/gtest.h>

#include "tests/game/main/animation/anim_fixture.h"

namespace {
anim_part frame_part(anim_fixture& f, u32 index, u32 flags, s32 position, s32 rate, u32 frames, u32 track = 0) {
    f.track(track, 0, 8, frames);
    anim_part p = f.part(index);
    p.set_flags(part_bits::playing | flags);
    p.set_track(f.track_at(track));
    p.set_position(position);
    p.set_rate(rate);
    p.set_length((s32)(frames << 12));
    p.set_end((s32)((frames - 1) << 12));
    return p;
}
}  // namespace

// Frame-driven playback at its ends: looping wraps, once-and-clear clears
// request slot 0, once-and-hold holds and frees the slot of its request,
// backwards never wraps.
TEST(anim_step, frame_driven_ends) {
    struct case_ {
        u32 flags; s32 position, rate; u32 frames; s32 end;
        s32 want_position; u32 want_bits; u32 want_slot0;
    };
    const case_ cases[] = {
        {0, (39 << 12) + 2048, 4096, 40, 40 << 12, 2048, part_bits::passed_end, 7},
        {0, (38 << 12), 4096, 40, 39 << 12, 39 << 12, part_bits::passed_end, 7},
        {0, 4096, -8192, 40, 39 << 12, -4096, 0, 7},
        {0x2, 38 << 12, 8192, 40, 39 << 12, 38 << 12, 0x30000, 0},
        {0x3, 38 << 12, 8192, 40, 39 << 12, 38 << 12, 0x30000, 0xff},
        {0x1, 30 << 12, 4096, 40, 39 << 12, 31 << 12, 0, 7},
    };
    for (const case_& c : cases) {
        anim_fixture f;
        anim_part p = frame_part(f, 0, c.flags, c.position, c.rate, c.frames);
        p.set_end(c.end);
        p.set_request_id(7);
        f.o.set_anim_request(0, 7);
        f.step();
        EXPECT_EQ(p.position(), c.want_position) << c.flags << " " << c.position;
        EXPECT_EQ(p.flags() & 0x30000, c.want_bits) << c.flags << " " << c.position;
        EXPECT_EQ(f.o.anim_request(0), c.want_slot0) << c.flags << " " << c.position;
    }
}

// A once-and-hold secondary part gives its bones back to part 0's track.
TEST(anim_step, once_and_hold_hands_bones_back) {
    anim_fixture f;
    anim_part p0 = frame_part(f, 0, 0, 0, 0, 10, 0);
    anim_part p1 = frame_part(f, 1, 0x1, 8 << 12, 4096, 10, 1);
    f.track(1, 2, 2, 10);
    for (u32 b : {2u, 3u}) {
        f.bone(b).set_group(f.track_at(1));
        f.bone(b).set_binding(p1.position_address());
    }
    p1.set_request_id(12);
    f.o.set_anim_request(1, 12);
    f.step();
    EXPECT_EQ(p1.position(), 8 << 12);
    EXPECT_EQ(p1.track(), f.track_at(0));
    EXPECT_EQ(f.bone(2).group(), f.track_at(0));
    EXPECT_EQ(f.bone(3).binding(), p0.position_address());
    EXPECT_EQ(f.o.anim_request(1), 0xffu);
    EXPECT_TRUE(p1.is_stopped());
}

// The deferred start fires when the master's next step crosses its last frame.
TEST(anim_step, deferred_start_fires_before_the_master_wraps) {
    anim_fixture f;
    anim_part master = frame_part(f, 0, 0, 0, 4096, 40, 0);
    f.track(1, 4, 2, 5);
    f.anim(9, 1, anim_bits::overlay, 1, 2048);
    transition_entry(f.ctx, 0x80104800).set_flags(transition_bits::deferred);
    anim_part p = f.part(1);
    p.set_flags(part_bits::pending);
    p.set_pending_transition(0x80104800);
    p.set_pending_master(master.at);
    p.set_pending_id(9);
    p.set_pending_track(f.track_at(1));
    for (s32 pos : {155648, 163839 - 4096 - 1}) {
        master.set_position(pos - 4096);
        f.step();
        EXPECT_EQ(p.flags(), part_bits::pending) << pos;
    }
    // The master is stepped first (part 0) and reaches 159744: the start
    // fires in the same call.
    master.set_position(159744 - 4096);
    f.step();
    EXPECT_EQ(p.anim_id(), 9u);
    EXPECT_TRUE(p.plays());
    EXPECT_EQ(p.position(), 2048);  // started at 0 and stepped once at the default rate
}

// Signals live for one frame; a frozen set only clears the global; motion
// events reach the motion record while frames are left; the key blend of a
// class without an animation resource.
TEST(anim_step, signals_motion_events_and_key_blend) {
    anim_fixture f;
    anim_part p0 = frame_part(f, 0, 0, (2 << 12) + 1024, 0, 4, 0);
    f.o.set_flags_d(0x1e0001);
    anim_signal_bits.set(f.ctx, 0x40000);
    f.set.set_flags(part_set_frozen);
    f.step();
    EXPECT_EQ(anim_signal_bits(f.ctx), 0u);
    EXPECT_EQ(f.o.flags_d(), 0x1e0001u);
    f.set.set_flags(0);

    p0.set_motion_frames(2);
    p0.set_motion_bits(0x300);
    motion_record(f.ctx, anim_fixture::motion_at).set_commands(0x1);
    // Keys: frame words of key index << 12 | blend.
    track_entry t(f.ctx, f.track_at(0));
    t.set_key_count(3);
    const u32 frame_words[] = {0x0000, 0x0800, 0x1800, 0x2400};
    for (u32 i = 0; i < 4; ++i) guest_write32(f.ctx, t.frames() + 4 * i, frame_words[i]);
    for (u32 i = 0; i < 3; ++i) guest_write16(f.ctx, t.key_ids() + 2 * i, (u16)(100 + i));
    f.bone(0).set_binding(p0.position_address());
    f.cls.set_anim_resource(0);
    model_part_state keys(f.ctx, anim_fixture::keys_at);
    keys.set_blend(77);
    f.step();
    EXPECT_EQ(f.o.flags_d(), 0x1u);
    EXPECT_EQ(motion_record(f.ctx, anim_fixture::motion_at).commands(), 0x301u);
    EXPECT_EQ(p0.motion_frames(), 1u);
    // frame 2, f = 1024: (3072 x 0x1800 + 1024 x 0x2400) >> 12 = 0x1b00.
    EXPECT_EQ(keys.key_a(), 101u);
    EXPECT_EQ(keys.key_b(), 102u);
    EXPECT_EQ(keys.blend(), 0xb00u);
    EXPECT_EQ(keys.previous_blend(), 77u);
    // The last frame blends towards frame 0 plus the key count.
    p0.set_position((3 << 12) + 2048);
    f.step();
    EXPECT_EQ(p0.motion_frames(), 0u);
    EXPECT_EQ(p0.motion_bits(), 0u);
    // (2048 x 0x2400 + 2048 x 0x3000) >> 12 = 0x2a00: key 2, then key 0.
    EXPECT_EQ(keys.key_a(), 102u);
    EXPECT_EQ(keys.key_b(), 100u);
    EXPECT_EQ(keys.blend(), 0xa00u);
}
