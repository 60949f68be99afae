// The head pose of the native batches: the head rotation the eye-view service
// hands over before a frame, taken by the next batch begun, and the turn of a
// captured picture by the head movement since it was captured.
#pragma once
#include "runtime/core/native_draw.h"

// The head rotation the next begun batch takes (then back to 0, 0, 0, 1).
void head_rotation_set(float x, float y, float z, float w);
// The pending rotation into `out`, and back to 0, 0, 0, 1.
void head_rotation_take(float out[4]);

// E = F Qh F inverse(S) R of a batch with head rotation h and camera c (F =
// diag(1, -1, -1), S its screen scale, R its rotation).
void head_eye_term(const float head[4], const native_camera& c, float e[9]);
// The rotation that shows a picture whose eye term is e through the newest
// batch's head (S F transpose(Qh) F e).
void head_turned_rotation(const float newest_head[4], const native_camera& newest, const float e[9], float out[9]);

// Machine reset: no rotation pending.
void native_head_pose_reset();
