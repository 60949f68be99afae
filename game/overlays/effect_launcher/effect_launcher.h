// The effect launcher: a scripted level object with a model. At creation it
// starts one of two actor scripts of its image, chosen by its activation bit,
// and gives its model an archive entry chosen by its variant. Its actions
// switch it off and on (activation bits, the model's shown frame and the
// collision primitives' kinds from a per-variant table), blow it up (a fade
// and an explosion at its position) and launch an object of type 40 from a
// point of its model; a command routine sets and tests the state word its
// script shares; message 1 marks it. Eight level images carry the class, two
// more its message handler alone.
#pragma once
#include "game/overlays/effect_launcher/effect_launcher_actor.h"
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"

namespace effect_launcher {
// Distances of the routines from the create.
constexpr u32 command_at = 0x158, switch_off_at = 0x258, explode_at = 0x388, switch_on_at = 0x3d0,
              spawn_at = 0x4fc, message_at = 0x624;
// The switches of the create (by variant - 1) and of the command (by operation).
constexpr u32 case_count = 5;
constexpr u32 model_entries[case_count] = {0xb5, 0x292, 0x295, 0x1dd, 0x1e0};  // in code order
constexpr u32 whole_on_screen = 0x80;         // second model record flags
// The per-variant table: off and on values of 4-byte rows.
constexpr u16 no_change = 0xffff;
constexpr u16 kind_shown = 8, kind_other = 12;
// The launch.
constexpr u16 launched_type = 40;
constexpr u16 launched_yaw = 0x600;
constexpr u32 launch_point = 0x18f4;          // byte offset into the model's point data
// Messages and commands.
constexpr u32 entity_marked = 0x1;            // entity flags +40 and +44
constexpr u32 object_marked = 0x4000000;      // flags E
constexpr s32 command_off = 1, command_act = 2, command_on = 4;
constexpr s32 state_off = 0, state_on = 2;
}  // namespace effect_launcher

// One image's copy. Data offsets and case labels of 0 are not known for the
// image; a switch entry that matches no known label runs the image's code.
struct effect_launcher_layout {
    image_ref image;
    u32 create;
    u32 off_script, on_script, variant_table, fade, explosion;
    u32 model_switch, command_switch;  // jump tables of the create and the command
    u32 model_cases[effect_launcher::case_count];
    u32 command_cases[effect_launcher::case_count];
    constexpr u32 at(u32 distance) const { return create + distance; }
};

constexpr bool effect_launcher_layout_fits(const effect_launcher_layout& l) {
    const u32 words[] = {l.off_script, l.on_script, l.fade, l.explosion};
    for (u32 w : words)
        if (w != 0 && !image_fits<u32>(l.image, w)) return false;
    if (l.variant_table != 0 && !image_fits<u16>(l.image, l.variant_table, 2)) return false;
    if (l.model_switch != 0 && !image_fits<u32>(l.image, l.model_switch, effect_launcher::case_count)) return false;
    if (l.command_switch != 0 && !image_fits<u32>(l.image, l.command_switch, effect_launcher::case_count)) return false;
    for (u32 k = 0; k < effect_launcher::case_count; ++k)
        if (l.model_cases[k] % 4 != 0 || l.model_cases[k] >= l.image.size || l.command_cases[k] % 4 != 0 ||
            l.command_cases[k] >= l.image.size)
            return false;
    return l.create % 4 == 0 && l.create + effect_launcher::message_at < l.image.size;
}

// The copy in tovak1: the base row of the images whose data the class reads.
inline constexpr effect_launcher_layout effect_launcher_base{
    .image = tovak1_image,
    .create = 0x1ae70,
    .off_script = 0x2f10c, .on_script = 0x2f18c, .variant_table = 0x2f02c, .fade = 0x2f008, .explosion = 0x2f01c,
    .model_switch = 0xd0c, .command_switch = 0xd24,
    .model_cases = {}, .command_cases = {}};

// An image's row: the base row moved. The jump tables lie ahead of the code.
constexpr effect_launcher_layout effect_launcher_moved(const image_ref& image, const image_shift& s) {
    const effect_launcher_layout& b = effect_launcher_base;
    return {.image = image,
            .create = s.code_at(b.create),
            .off_script = s.data_at(b.off_script),
            .on_script = s.data_at(b.on_script),
            .variant_table = s.data_at(b.variant_table),
            .fade = s.data_at(b.fade),
            .explosion = s.data_at(b.explosion),
            .model_switch = s.early_data_at(b.model_switch),
            .command_switch = s.early_data_at(b.command_switch),
            .model_cases = {},
            .command_cases = {}};
}

// Images whose data the class reads: their shifts from tovak1.
#define QEL_EFFECT_LAUNCHER_DATA_IMAGES(X) \
    X(tovak1)                              \
    X(tovak3a, .code = -0x10bb8, .data = -0x1d7ec, .early_data = -0x798)
// Images whose data offsets are not known: image, create.
#define QEL_EFFECT_LAUNCHER_OTHER_IMAGES(X) \
    X(tovak3b, 0x9960)                      \
    X(tovak3d, 0x12838)                     \
    X(tovak3f, 0x9a8c)                      \
    X(tovak4d, 0xce0c)                      \
    X(ti, 0x2898c)
// tovak3e has no message handler of the class (another routine stands there).
#define QEL_EFFECT_LAUNCHER_WITHOUT_MESSAGE(X) X(tovak3e, 0xff1c)
// The message handler linked on its own: image, offset.
#define QEL_EFFECT_LAUNCHER_MESSAGE_COPIES(X) \
    X(tovak2b, 0xe1a8)                        \
    X(tovak2c, 0x118d4)

#define QEL_EFFECT_LAUNCHER_SPAWN_DECLARE(ov, first)                                                           \
    GUEST_OVERLAY_DECLARE(ov, first + effect_launcher::spawn_at, effect_launcher_spawn_##ov, () -> void);
#define QEL_EFFECT_LAUNCHER_MESSAGE_DECLARE(ov, first)                                                         \
    GUEST_OVERLAY_DECLARE(ov, first + effect_launcher::message_at, effect_launcher_message_##ov,               \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
#define QEL_EFFECT_LAUNCHER_DATA_DECLARE(ov, ...)                                                                    \
    inline constexpr effect_launcher_layout effect_launcher_in_##ov =                                                \
        effect_launcher_moved(ov##_image, {__VA_ARGS__});                                                            \
    static_assert(effect_launcher_layout_fits(effect_launcher_in_##ov));                                             \
    GUEST_OVERLAY_DECLARE(ov, effect_launcher_in_##ov.at(effect_launcher::switch_off_at),                            \
                          effect_launcher_switch_off_##ov, () -> u32);                                               \
    GUEST_OVERLAY_DECLARE(ov, effect_launcher_in_##ov.at(effect_launcher::explode_at), effect_launcher_explode_##ov, \
                          () -> u32);                                                                                \
    GUEST_OVERLAY_DECLARE(ov, effect_launcher_in_##ov.at(effect_launcher::switch_on_at),                             \
                          effect_launcher_switch_on_##ov, () -> u32);                                                \
    QEL_EFFECT_LAUNCHER_SPAWN_DECLARE(ov, effect_launcher_in_##ov.create)                                            \
    QEL_EFFECT_LAUNCHER_MESSAGE_DECLARE(ov, effect_launcher_in_##ov.create)
#define QEL_EFFECT_LAUNCHER_OTHER_DECLARE(ov, first)                                           \
    inline constexpr effect_launcher_layout effect_launcher_in_##ov{ov##_image, first, 0, 0, 0, 0, 0, 0, 0, {}, {}}; \
    static_assert(effect_launcher_layout_fits(effect_launcher_in_##ov));                       \
    QEL_EFFECT_LAUNCHER_SPAWN_DECLARE(ov, first)                                               \
    QEL_EFFECT_LAUNCHER_MESSAGE_DECLARE(ov, first)
#define QEL_EFFECT_LAUNCHER_WITHOUT_MESSAGE_DECLARE(ov, first)                                 \
    inline constexpr effect_launcher_layout effect_launcher_in_##ov{ov##_image, first, 0, 0, 0, 0, 0, 0, 0, {}, {}}; \
    static_assert(effect_launcher_layout_fits(effect_launcher_in_##ov));                       \
    QEL_EFFECT_LAUNCHER_SPAWN_DECLARE(ov, first)
#define QEL_EFFECT_LAUNCHER_COPY_DECLARE(ov, off)                                  \
    GUEST_OVERLAY_DECLARE(ov, off, effect_launcher_message_##ov,                   \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
QEL_EFFECT_LAUNCHER_DATA_IMAGES(QEL_EFFECT_LAUNCHER_DATA_DECLARE)
QEL_EFFECT_LAUNCHER_OTHER_IMAGES(QEL_EFFECT_LAUNCHER_OTHER_DECLARE)
QEL_EFFECT_LAUNCHER_WITHOUT_MESSAGE(QEL_EFFECT_LAUNCHER_WITHOUT_MESSAGE_DECLARE)
QEL_EFFECT_LAUNCHER_MESSAGE_COPIES(QEL_EFFECT_LAUNCHER_COPY_DECLARE)
#undef QEL_EFFECT_LAUNCHER_DATA_DECLARE
#undef QEL_EFFECT_LAUNCHER_OTHER_DECLARE
#undef QEL_EFFECT_LAUNCHER_WITHOUT_MESSAGE_DECLARE
#undef QEL_EFFECT_LAUNCHER_COPY_DECLARE
#undef QEL_EFFECT_LAUNCHER_SPAWN_DECLARE
#undef QEL_EFFECT_LAUNCHER_MESSAGE_DECLARE

// An image's rows. The create and the command keep the image's code: the
// case labels of their switches are not known.
#define QEL_EFFECT_LAUNCHER_DATA_ROWS(ov)                                                                   \
    effect_launcher_switch_off_##ov::offset, effect_launcher_explode_##ov::offset,                          \
        effect_launcher_switch_on_##ov::offset, effect_launcher_spawn_##ov::offset,                         \
        effect_launcher_message_##ov::offset
#define QEL_EFFECT_LAUNCHER_ROWS(ov) effect_launcher_spawn_##ov::offset, effect_launcher_message_##ov::offset
#define QEL_EFFECT_LAUNCHER_SPAWN_ROW(ov) effect_launcher_spawn_##ov::offset
#define QEL_EFFECT_LAUNCHER_MESSAGE_ROW(ov) effect_launcher_message_##ov::offset

// The one body of each routine, over an image's layout.
void effect_launcher_create(guest_context& ctx, const effect_launcher_layout& l);
u32 effect_launcher_command(guest_context& ctx, const effect_launcher_layout& l, const entity_record& entity,
                            u32 object, u32 operation, u32 argument);
u32 effect_launcher_switch(guest_context& ctx, const effect_launcher_layout& l, bool on);
u32 effect_launcher_explode(guest_context& ctx, const effect_launcher_layout& l);
void effect_launcher_spawn(guest_context& ctx);
u32 effect_launcher_message(guest_context& ctx, const entity_record& entity, u32 object, s32 message);
