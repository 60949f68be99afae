// The keyframe-track frame request: level code asks a track's owner object
// for its record (message 1) and requests a frame on it, with flag bits to
// set and to clear for the owner's playback.
#pragma once
#include "game/overlays/image_layout.h"
#include "game/records/keyframe_track_record.h"

// frame 0 requests no frame; the three values are taken as 16 bits.
GUEST_OVERLAY_DECLARE(tovak1, 0x1d4e8, track_frame_seek,
                      (keyframe_track_record track, u32 frame, u32 set, u32 clear) -> void);
