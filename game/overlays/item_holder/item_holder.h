// The item holder: a place where the player puts an inventory item and takes
// it back, each holder with one required item. Its mesh carries a marker of
// the required item; an empty holder's point opens the inventory screen, a
// full one gives the item back. Putting the required item in and taking it
// out raise game events 0 and 1; level code asks and locks holders through
// eight messages. The held item lives in the entity record. tovak4b carries
// the class; tovak4c's copy (another module of the same shape) stays the
// image's code.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/interact_point.h"
#include "game/records/item_holder_block.h"

namespace item_holder {
constexpr u32 message_count = 8, case_count = 7, item_kinds = 6;
constexpr s16 first_shown_item = 65;  // 65..70 are shown and marked
constexpr s16 empty = -1;
constexpr s16 empty_prompt = 854, holding_prompt = 855;
constexpr u32 point_flags = interact_bits::prompt_b;
constexpr s32 point_range = 300;
constexpr u32 locked = 0x10;  // flags A of the object, or the entity's flags
constexpr u32 marker_primitive = 1;
constexpr u32 required_in_sound = 0x800d2ed8, other_in_sound = 0x800d2ef4, taken_sound = 0x800d2f10;
constexpr u32 shared_record_pointer = 0x800dbfd4;  // word 2 of the executable's record at 0x800dbfcc
constexpr u32 colour_record_size = 76;
}  // namespace item_holder

// One image's copy: its routines, the message handler's case entries in
// their order in the image (the first five with rows of their own) and its
// data.
struct item_holder_layout {
    image_ref image;
    u32 create, release, use, message;
    u32 cases[item_holder::case_count];
    u32 show, show_end;
    u32 asset, colours[item_holder::item_kinds];
    u32 marker_table, message_table, variant_table;
};

constexpr bool item_holder_layout_fits(const item_holder_layout& l) {
    const u32 rows[] = {l.create, l.release,  l.use,      l.message,  l.cases[0], l.cases[1],
                        l.cases[2], l.cases[3], l.cases[5], l.show,     l.show_end};
    bool ok = image_rows_ordered(l.image, rows) && l.cases[3] < l.cases[4] && l.cases[4] < l.cases[5] &&
              l.cases[5] < l.cases[6] && l.cases[6] < l.show && image_fits<u32>(l.image, l.asset) &&
              image_fits<u32>(l.image, l.marker_table, item_holder::item_kinds) &&
              image_fits<u32>(l.image, l.message_table, item_holder::message_count) &&
              image_fits<u32>(l.image, l.variant_table, item_holder::item_kinds);
    for (u32 c : l.colours) ok = ok && image_fits<u32>(l.image, c, item_holder::colour_record_size / 4);
    return ok;
}

inline constexpr item_holder_layout item_holder_in_tovak4b{
    tovak4b_image, 0x112c8, 0x114cc, 0x11538, 0x116c8,
    {0x11708, 0x11720, 0x1172c, 0x11744, 0x11750, 0x1175c, 0x11768},
    0x11780, 0x11818, 0x18fc4, {0x18ff4, 0x19040, 0x1908c, 0x190d8, 0x19124, 0x19170},
    0x65c, 0x674, 0x694};
static_assert(item_holder_layout_fits(item_holder_in_tovak4b));

#define QEL_ITEM_HOLDER_DECLARE(ov)                                                                          \
    GUEST_OVERLAY_DECLARE(ov, item_holder_in_##ov.create, item_holder_create_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, item_holder_in_##ov.release, item_holder_release_##ov, () -> void);           \
    GUEST_OVERLAY_DECLARE(ov, item_holder_in_##ov.use, item_holder_use_##ov,                               \
                          (interact_point point, s32 item) -> u32);                                         \
    GUEST_OVERLAY_DECLARE(ov, item_holder_in_##ov.message, item_holder_message_##ov,                       \
                          (entity_record entity, u32 object, u32 message) -> u32);                          \
    GUEST_OVERLAY_DECLARE(ov, item_holder_in_##ov.cases[0], item_holder_case_matches_##ov,                 \
                          (entity_record entity, u32 object, u32 message) -> u32);                          \
    GUEST_OVERLAY_DECLARE(ov, item_holder_in_##ov.cases[1], item_holder_case_held_##ov,                    \
                          (entity_record entity, u32 object, u32 message) -> u32);                          \
    GUEST_OVERLAY_DECLARE(ov, item_holder_in_##ov.cases[2], item_holder_case_unlocked_##ov,                \
                          (entity_record entity, u32 object, u32 message) -> u32);                          \
    GUEST_OVERLAY_DECLARE(ov, item_holder_in_##ov.cases[3], item_holder_case_lock_##ov,                    \
                          (entity_record entity, u32 object, u32 message) -> u32);                          \
    GUEST_OVERLAY_DECLARE(ov, item_holder_in_##ov.cases[5], item_holder_case_lock_b_##ov,                  \
                          (entity_record entity, u32 object, u32 message) -> u32);                          \
    GUEST_OVERLAY_DECLARE(ov, item_holder_in_##ov.show, item_holder_show_item_##ov, () -> void);
QEL_ITEM_HOLDER_DECLARE(tovak4b)
#undef QEL_ITEM_HOLDER_DECLARE

#define QEL_ITEM_HOLDER_ROWS(ov)                                                                              \
    item_holder_create_##ov::offset, item_holder_release_##ov::offset, item_holder_use_##ov::offset,          \
        item_holder_message_##ov::offset, item_holder_case_matches_##ov::offset,                               \
        item_holder_case_held_##ov::offset, item_holder_case_unlocked_##ov::offset,                            \
        item_holder_case_lock_##ov::offset, item_holder_case_lock_b_##ov::offset,                              \
        item_holder_show_item_##ov::offset

// The one body of each routine over an image's layout; all but the message
// handler and its cases work on current_object.
void item_holder_create(guest_context& ctx, const item_holder_layout& l);
void item_holder_release(guest_context& ctx);
u32 item_holder_use(guest_context& ctx, const item_holder_layout& l, const interact_point& point, s32 item);
u32 item_holder_message(guest_context& ctx, const item_holder_layout& l, const entity_record& entity, u32 object,
                        u32 message);
// Case entry `index` (0..6, in image order) of the message handler.
u32 item_holder_case(guest_context& ctx, u32 index, const entity_record& entity, u32 object);
void item_holder_show_item(guest_context& ctx, const item_holder_layout& l);
