// The rows of the images that carry the armed character: each calls the one
// body with its image's layout.
#include "game/overlays/armed_char/armed_char.h"

// Defines the entry points through which an image reaches the armed character's shared routines.
// Each row ties a guest signature and an offset from the image's layout to a small body that
// forwards to the one shared function, handing over the layout where that function takes one. Most
// states go to armed_char_state_run with their number; 2, 7 and 8 have functions of their own, so
// they are written out instead of using this macro. Offsets come from the same layout constant as
// the declarations in armed_char.h, and the row names must match those declarations too.
#define QEL_ARMED_CHAR_STATE_ROW(ov, n, name)                                                      \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.state[n], armed_char_state_##name##_##ov, () -> void) { \
        armed_char_state_run(ctx, armed_char_in_##ov, n);                                           \
    }
// Every line but the last has to end in a backslash, and a // comment inside would swallow the
// rest of the macro, because lines are joined before comments are removed. The literals 7 and 8
// must stay equal to fire_a and fire_b: armed_char_state_fire compares its argument with fire_a
// and treats any other value as the second firing state. The message row keeps four parameters to
// match the declared guest signature, although the shared body takes only the last three; the cast
// to void marks entity as deliberately unused.
#define QEL_ARMED_CHAR_ROW_BODIES(ov)                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.setup, armed_char_setup_##ov, () -> void) {                      \
        armed_char_setup(ctx, armed_char_in_##ov);                                                                   \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.dispatch, armed_char_dispatch_##ov, () -> void) {                \
        armed_char_dispatch(ctx, armed_char_in_##ov);                                                                \
    }                                                                                                                \
    QEL_ARMED_CHAR_STATE_ROW(ov, 0, start)                                                                           \
    QEL_ARMED_CHAR_STATE_ROW(ov, 1, hold)                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.state[2], armed_char_state_patrol_##ov, () -> void) {            \
        armed_char_state_patrol(ctx, armed_char_in_##ov);                                                            \
    }                                                                                                                \
    QEL_ARMED_CHAR_STATE_ROW(ov, 3, hold_3)                                                                          \
    QEL_ARMED_CHAR_STATE_ROW(ov, 4, hold_4)                                                                          \
    QEL_ARMED_CHAR_STATE_ROW(ov, 5, pause)                                                                           \
    QEL_ARMED_CHAR_STATE_ROW(ov, 6, engage)                                                                          \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.state[7], armed_char_state_fire_a_##ov, () -> void) {            \
        armed_char_state_fire(ctx, armed_char_in_##ov, 7);                                                           \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.state[8], armed_char_state_fire_b_##ov, () -> void) {            \
        armed_char_state_fire(ctx, armed_char_in_##ov, 8);                                                           \
    }                                                                                                                \
    QEL_ARMED_CHAR_STATE_ROW(ov, 9, alert)                                                                           \
    QEL_ARMED_CHAR_STATE_ROW(ov, 10, resume)                                                                         \
    QEL_ARMED_CHAR_STATE_ROW(ov, 11, react)                                                                          \
    QEL_ARMED_CHAR_STATE_ROW(ov, 12, die)                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.launch, armed_char_shot_launch_##ov, (s32 speed, s32 chance) -> void) { \
        armed_char_shot_launch(ctx, armed_char_in_##ov, speed, chance);                                              \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.shot_update, armed_char_shot_update_##ov,                         \
                           (mesh_instance shot) -> void) {                                                           \
        armed_char_shot_update(ctx, armed_char_in_##ov, shot);                                                       \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.anim_apply, armed_char_anim_apply_##ov, () -> void) {            \
        armed_char_anim_apply(ctx);                                                                                  \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.message, armed_char_message_##ov,                                 \
                           (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {                   \
        (void)entity;                                                                                                \
        return armed_char_message(ctx, object, message, argument);                                                   \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, armed_char_in_##ov.event, armed_char_event_##ov, (object_event event) -> void) {    \
        armed_char_event(ctx, event);                                                                                \
    }
// Pasting the image name selects everything: for state 2 it yields armed_char_state_patrol_tovak4a
// at armed_char_in_tovak4a.state[2], which is 0x92cc. Another image needs its own armed_char_in_
// layout with the fit assertion, a QEL_ARMED_CHAR_DECLARE line in the header, a line here and an
// IMAGE_ROWS line listing its rows. The line here has to stand above the #undefs, since both
// macros are gone after them.
QEL_ARMED_CHAR_ROW_BODIES(tovak4a)
#undef QEL_ARMED_CHAR_ROW_BODIES
#undef QEL_ARMED_CHAR_STATE_ROW
