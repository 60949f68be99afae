// A frame request on a keyframe track. A frame other than the current one
// opens a slot: the key entries from the current frame down to the requested
// one move up by one, and the current frame grows by one.
#include "game/declarations/overlays/keyframe_track/keyframe_track_decl.h"

#include "runtime/core/log.h"

void track_frame_seek(guest_context& ctx, const keyframe_track_record& track, u32 frame, u32 set, u32 clear) {
    charge(ctx, 16);
    const u16 want = (u16)frame;
    // A failed message reply hands 0: the game would write through it.
    if (track.at == 0) {
        log_printf("track_frame_seek: no keyframe track (0); frame %u not requested\n", want);
        return;
    }
    const s16 current = track.current_frame();
    // Past the next frame the tables hold no entries, and the game's move
    // count would be negative: the request is refused, nothing changes.
    if (want != 0 && (s32)want > (s32)current + 1) {
        log_printf("track_frame_seek: frame %u lies past frame %d + 1; refused\n", want, current);
        return;
    }
    if (want == 0) {
        track.set_flags(track.flags() & ~keyframe_track_bits::cleared_by_none);
    } else if ((s32)want == (s32)current) {
        track.set_flags(track.flags() & ~keyframe_track_bits::cleared_by_same);
    } else {
        track.set_requested_frame(want);
        track.set_flags(track.flags() | keyframe_track_bits::frame_requested);
        // From the current frame down to the requested one (none for the next).
        for (s32 k = current; k >= (s32)want; --k) {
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
        track.set_current_frame((s16)(current + 1));
    }
    track.set_flags((u16)((track.flags() & ~(u16)clear) | (u16)set));
}

#define QEL_KEYFRAME_TRACK_ROW_BODIES(ov, seek)                                                       \
    GUEST_OVERLAY_FUNCTION(ov, seek, track_frame_seek_##ov,                                           \
                           (keyframe_track_record track, u32 frame, u32 set, u32 clear) -> void) {    \
        track_frame_seek(ctx, track, frame, set, clear);                                              \
    }
QEL_KEYFRAME_TRACK_IMAGES(QEL_KEYFRAME_TRACK_ROW_BODIES)
#undef QEL_KEYFRAME_TRACK_ROW_BODIES
