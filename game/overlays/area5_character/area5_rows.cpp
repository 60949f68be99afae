// The rows of the four images that carry the area-5 character: each calls
// the one body with its image's layout.
#include "game/declarations/overlays/area5_character/area5_character.h"
#include "game/declarations/overlays/image_rows_decl.h"

// Binds the shared character, jet and charge routines to guest function addresses, once for each
// image. Every wrapper takes its address from the image's layout object, either from a field of
// its own or through `at` with a common offset. A call arriving at that address goes straight to
// the shared body; bodies that need image data also receive the layout, while the others get only
// the context and their own arguments. The wrappers hold no state, and pasting the image name into
// each identifier keeps the sets apart.
#define QEL_AREA5_CHAR_ROW_BODIES(ov, ...)                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.task, task_character_run_##ov, (u32 argument) -> void) {        \
        (void)argument;                                                                                          \
        area5_task_character_run(ctx, area5_char_in_##ov);                                                       \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::init_at), task_character_init_##ov, () -> void) {     \
        area5_task_character_init(ctx, area5_char_in_##ov);                                                      \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::cleanup_at), task_character_cleanup_##ov, () -> void) { \
        area5_task_character_cleanup(ctx, area5_char_in_##ov);                                                   \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::update_at), area5_char_update_##ov, () -> void) {     \
        area5_char_update(ctx, area5_char_in_##ov);                                                              \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::carry_update_at), area5_char_carry_update_##ov,       \
                           () -> void) {                                                                         \
        area5_char_carry_update(ctx);                                                                            \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::event_at), area5_char_event_##ov,                     \
                           (object_event event) -> void) {                                                       \
        area5_char_event(ctx, event);                                                                            \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.wander, area5_char_wander_##ov, () -> void) {                   \
        area5_char_wander(ctx);                                                                                  \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.parts_set, area5_char_parts_set_##ov,                           \
                           (u32 part_1, u32 part_2, u32 part_3) -> void) {                                       \
        area5_char_parts_set(ctx, part_1, part_2, part_3);                                                       \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.seek_charge, area5_char_seek_charge_##ov, () -> s32) {          \
        return area5_char_seek_charge(ctx);                                                                      \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::pick_up_at), area5_char_pick_up_##ov, () -> void) {   \
        area5_char_pick_up(ctx);                                                                                 \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::drop_at), area5_char_drop_##ov, () -> void) {         \
        area5_char_drop(ctx);                                                                                    \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::throw_at), area5_char_throw_##ov, () -> void) {       \
        area5_char_throw(ctx);                                                                                   \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::wave_start_at), area5_char_wave_start_##ov,           \
                           () -> void) {                                                                         \
        area5_char_wave_start(ctx, area5_char_in_##ov);                                                          \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::jet_create_at), area5_jet_create_##ov, () -> void) {  \
        area5_jet_create(ctx, area5_char_in_##ov);                                                               \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::jet_on_at), area5_jet_on_##ov, () -> void) {          \
        area5_jet_on(ctx);                                                                                       \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::jet_off_at), area5_jet_off_##ov, () -> void) {        \
        area5_jet_off(ctx);                                                                                      \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::jet_update_at), area5_jet_update_##ov,                \
                           (mesh_instance jet) -> void) {                                                        \
        area5_jet_update(ctx, jet);                                                                              \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.ground_push, area5_char_ground_push_##ov, () -> void) {         \
        area5_char_ground_push(ctx, area5_char_in_##ov);                                                         \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::absent_reset_at), object_class_absent_reset_##ov,     \
                           () -> void) {                                                                         \
        area5_object_class_absent_reset(ctx, area5_char_in_##ov);                                                \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::guard_start_at), area5_char_guard_start_##ov,         \
                           () -> void) {                                                                         \
        area5_char_guard_start(ctx);                                                                             \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::guard_tick_at), area5_char_guard_tick_##ov, () -> u32) { \
        return area5_char_guard_tick(ctx);                                                                       \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::charge_init_at), area5_charge_init_##ov, () -> void) { \
        area5_charge_init(ctx);                                                                                  \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::charge_message_at), area5_charge_message_##ov,        \
                           (entity_record entity, u32 object, u32 message) -> u32) {                             \
        return area5_charge_message(ctx, entity, object, message);                                               \
    }                                                                                                            \
    GUEST_OVERLAY_FUNCTION(ov, area5_char_in_##ov.at(area5::charge_update_at), area5_charge_update_##ov,          \
                           () -> void) {                                                                         \
        area5_charge_update(ctx, area5_char_in_##ov);                                                            \
    }
// Expands the whole set for each entry in the image list, so an image added there also needs an
// area5_char_in_ object under the same name. The extra macro arguments are accepted and ignored.
// The task calls wander, parts_set, seek_charge and ground_push by the addresses in their layout
// fields, so those fields must match between the wrappers here and the calls in the task. A
// wrapper's signature must likewise agree with how its address is called: parts_set takes three
// words, and seek_charge returns the signed value that fetch_charge compares.
QEL_AREA5_CHAR_IMAGES(QEL_AREA5_CHAR_ROW_BODIES)
#undef QEL_AREA5_CHAR_ROW_BODIES
