// The rows of the images that carry the clinger: each calls the one body
// with its image's layout.
#include "game/overlays/clinger/clinger.h"

// Places one thin guest function at each of an image's clinger offsets: the dispatcher, the seven
// states, the late update, the release hook, the message handler and the floor check. The wrappers
// pass the context, and the image's layout where the body needs it, to shared bodies, so images
// differ in addresses and not in behaviour. The dispatcher does not call the state rows directly;
// it reads the image's own state table and calls the address found there.
#define QEL_CLINGER_STATE_ROW(ov, n, name, body)                                                    \
    GUEST_OVERLAY_FUNCTION(ov, clinger_in_##ov.state[n], clinger_state_##name##_##ov, () -> void) { \
        body;                                                                                        \
    }
// Pasting ov selects the image, the layout object and the function suffix together, so an image
// needs a layout named clinger_in_ plus its tag. States 0, 5 and 6 share clinger_state_run, which
// picks its case from the number passed and not from the record, so that number must equal the
// row's index. The message row charges for itself because clinger_message receives no context.
#define QEL_CLINGER_ROW_BODIES(ov)                                                                                   \
    GUEST_OVERLAY_FUNCTION(ov, clinger_in_##ov.dispatch, clinger_dispatch_##ov, () -> void) {                      \
        clinger_dispatch(ctx, clinger_in_##ov);                                                                      \
    }                                                                                                                \
    QEL_CLINGER_STATE_ROW(ov, 0, drop, clinger_state_run(ctx, clinger_in_##ov, 0))                                   \
    QEL_CLINGER_STATE_ROW(ov, 1, patrol, clinger_state_patrol(ctx, clinger_in_##ov))                                 \
    QEL_CLINGER_STATE_ROW(ov, 2, face, clinger_state_face(ctx, clinger_in_##ov))                                     \
    QEL_CLINGER_STATE_ROW(ov, 3, leap, clinger_state_leap(ctx, clinger_in_##ov))                                     \
    QEL_CLINGER_STATE_ROW(ov, 4, cling, clinger_state_cling(ctx, clinger_in_##ov))                                   \
    QEL_CLINGER_STATE_ROW(ov, 5, release, clinger_state_run(ctx, clinger_in_##ov, 5))                                \
    QEL_CLINGER_STATE_ROW(ov, 6, dying, clinger_state_run(ctx, clinger_in_##ov, 6))                                  \
    GUEST_OVERLAY_FUNCTION(ov, clinger_in_##ov.late, clinger_late_update_##ov, () -> void) {                       \
        clinger_late_update(ctx);                                                                                    \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, clinger_in_##ov.release, clinger_release_##ov, () -> void) {                        \
        clinger_release(ctx, clinger_in_##ov);                                                                       \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, clinger_in_##ov.message, clinger_message_##ov,                                       \
                           (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {                   \
        (void)entity;                                                                                                \
        (void)argument;                                                                                              \
        charge(ctx, 6);                                                                                              \
        return clinger_message(object, message);                                                                     \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, clinger_in_##ov.floor_check, clinger_floor_check_##ov, () -> u32) {                 \
        return clinger_floor_check(ctx);                                                                             \
    }
// For tovak4a, the release row becomes clinger_state_release_tovak4a at
// clinger_in_tovak4a.state[5], with clinger_state_run(ctx, clinger_in_tovak4a, 5) as its body.
QEL_CLINGER_ROW_BODIES(tovak4a)
QEL_CLINGER_ROW_BODIES(tovak5a)
QEL_CLINGER_ROW_BODIES(tovak6b)
#undef QEL_CLINGER_ROW_BODIES
#undef QEL_CLINGER_STATE_ROW

GUEST_OVERLAY_FUNCTION(tovak4a, clinger_setup_offset, clinger_setup_tovak4a, () -> void) { clinger_setup(ctx); }
