// Gives the player pickup 21 as if it had been collected. Level code of two
// images reaches it through pointers in their data.
#pragma once
#include "game/declarations/overlays/image_layout.h"

namespace pickup_grant {
constexpr u32 granted_pickup = 21;  // an entry of the pickup table (disc data)
}  // namespace pickup_grant

// image, the routine's offset.
#define QEL_PICKUP_GRANT_IMAGES(X) \
    X(tovak2b, 0x1403c)            \
    X(tovak2d, 0x2928)

#define QEL_PICKUP_GRANT_DECLARE(ov, grant) GUEST_OVERLAY_DECLARE(ov, grant, pickup_21_grant_##ov, () -> void);
QEL_PICKUP_GRANT_IMAGES(QEL_PICKUP_GRANT_DECLARE)
#undef QEL_PICKUP_GRANT_DECLARE
