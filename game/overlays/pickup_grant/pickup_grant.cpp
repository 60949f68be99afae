// The pickup grant: one call of the pickup service.
#include "game/overlays/pickup_grant/pickup_grant.h"

#include "game/declarations/main/scripts/scripts.h"

// Stamps out the same one-line routine for each image in the list, differing only in image and
// offset. Each one hands table entry 21 to the pickup service.
#define QEL_PICKUP_GRANT_ROW_BODIES(ov, grant)                                   \
    GUEST_OVERLAY_FUNCTION(ov, grant, pickup_21_grant_##ov, () -> void) {        \
        charge(ctx, 6);                                                          \
        call<pickup_apply>(ctx, pickup_grant::granted_pickup);                   \
    }
QEL_PICKUP_GRANT_IMAGES(QEL_PICKUP_GRANT_ROW_BODIES)
#undef QEL_PICKUP_GRANT_ROW_BODIES
