// The keyframe-track frame request: level code asks a track's owner object
// for its record (message 1) and requests a frame on it, with flag bits to
// set and to clear for the owner's playback. Two level images carry the same
// routine.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/keyframe_track_record.h"

// image, the routine's offset.
#define QEL_KEYFRAME_TRACK_IMAGES(X) \
    X(tovak1, 0x1d4e8)               \
    X(tovak4e, 0x11570)

// frame 0 requests no frame; the three values are taken as 16 bits.
#define QEL_KEYFRAME_TRACK_DECLARE(ov, seek)              \
    GUEST_OVERLAY_DECLARE(ov, seek, track_frame_seek_##ov, \
                          (keyframe_track_record track, u32 frame, u32 set, u32 clear) -> void);
QEL_KEYFRAME_TRACK_IMAGES(QEL_KEYFRAME_TRACK_DECLARE)
#undef QEL_KEYFRAME_TRACK_DECLARE

// The one body.
void track_frame_seek(guest_context& ctx, const keyframe_track_record& track, u32 frame, u32 set, u32 clear);
