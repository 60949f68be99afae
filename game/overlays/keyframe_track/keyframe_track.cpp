// A frame request on a keyframe track. A frame other than the current one
// opens a slot: the key entries from the current frame down to the requested
// one move up by one, and the current frame grows by one.
#include "game/overlays/keyframe_track/keyframe_track.h"

#include "runtime/core/log.h"

GUEST_OVERLAY_FUNCTION(tovak1, 0x1d4e8, track_frame_seek,
                       (keyframe_track_record track, u32 frame, u32 set, u32 clear) -> void) {
    charge(ctx, 16);
    const u16 want = (u16)frame;
    const s16 current = track.current_frame();
    if (want == 0) {
        track.set_flags(track.flags() & ~keyframe_track_bits::cleared_by_none);
    } else if ((s32)want == (s32)current) {
        track.set_flags(track.flags() & ~keyframe_track_bits::cleared_by_same);
    } else {
        track.set_requested_frame(want);
        track.set_flags(track.flags() | keyframe_track_bits::frame_requested);
        const s16 distance = (s16)(current - (s16)want);
        if (distance >= 0) {
            for (s32 k = current; k >= (s32)current - distance; --k) {
                charge(ctx, 14);
                const keyframe_key_a a(ctx, track.keys_a() + keyframe_key_a::record_size * (u32)k);
                const keyframe_key_a a_up(ctx, a.at + keyframe_key_a::record_size);
                a_up.set_word(a.word());
                a_up.set_half(a.half());
                const keyframe_key_b b(ctx, track.keys_b() + keyframe_key_b::record_size * (u32)k);
                const keyframe_key_b b_up(ctx, b.at + keyframe_key_b::record_size);
                for (u32 i = 0; i < keyframe_key_b::word_count; ++i) b_up.set_word(i, b.word(i));
                if (track.pair() != 0) {
                    const keyframe_pair pair(ctx, track.pair());
                    pair.set_half(1, pair.half(0));
                }
            }
        } else if (distance != -1) {
            // Past the next frame the tables hold no entries: nothing moves,
            // as for the next frame.
            log_printf("track_frame_seek: frame %u lies past frame %d + 1; no key entries moved\n", want, current);
        }
        track.set_current_frame((s16)(current + 1));
    }
    track.set_flags((u16)((track.flags() & ~(u16)clear) | (u16)set));
}
