// The message machine: a zone hazard of the area-3 levels. At set-up it asks
// object 2015 for one or three stream sources and makes a particle group for
// each; every frame it keeps each group at its source's path point, aimed
// along the path, and while on it hits every moving object in zone 57 and
// now and then plays its sound. Messages 0 and 1 switch it on and off, which
// also holds or frees the groups, flags the sources and marks or unmarks the
// level polygons of the zone. Carried by tovak3c, 3d and 3f at one code and
// data shift each.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/message_machine_block.h"

namespace message_machine {
// Distances from the set-up.
constexpr u32 release_at = 0x1e0, update_at = 0x284, message_at = 0x4fc;
constexpr s32 source_object = 2015;
constexpr u32 source_message = 1;
constexpr u32 zone_id = 57, zone_group = 1;
constexpr u32 sound = 345;
constexpr u32 sound_roll_mask = 0x1f, sound_roll_hit = 1;  // one frame in 32
constexpr u16 hit_weapon = 6, hit_damage = 0x700a;          // class 7, amount 10
constexpr u32 message_on = 0, message_off = 1;
constexpr u32 flags_a_off = 0x10, entity_off = 0x10;
constexpr u32 gather_options = 290, polygon_list_capacity = 2;
constexpr u32 on_polygon_flags = 0x800400, off_polygon_flags = 0x808400, polygon_mark = 0x8000;
constexpr s16 kind_three = 0, kind_one = 1;
constexpr s16 lone_stream_value = 2;
constexpr u32 direction_shift = 5;  // a unit direction of 4096 becomes 128
}  // namespace message_machine

struct message_machine_layout {
    image_ref image;
    u32 setup;            // function: the others at message_machine:: distances
    u32 stream_values;    // data: three s16
    u32 heap_tag;         // data: the tag's address is handed to heap_alloc
    u32 floor_word;       // data: u16 written at set-up
    u32 particle_template;
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

constexpr bool message_machine_layout_fits(const message_machine_layout& l) {
    return l.setup % 4 == 0 && l.setup + message_machine::message_at < l.image.size &&
           image_fits<s16>(l.image, l.stream_values, 3) && image_fits<u32>(l.image, l.heap_tag) &&
           image_fits<u16>(l.image, l.floor_word) && image_fits<u32>(l.image, l.particle_template, 4);
}

// The copy in tovak3c: the base row the other images' rows derive from.
inline constexpr message_machine_layout message_machine_base{
    .image = tovak3c_image, .setup = 0x8dcc, .stream_values = 0x4f4, .heap_tag = 0x4fc, .floor_word = 0x170ec,
    .particle_template = 0x170fc};

// An image's row: the base row moved. The stream values and the heap tag lie ahead of the code.
constexpr message_machine_layout message_machine_moved(const image_ref& image, const image_shift& s) {
    const message_machine_layout& b = message_machine_base;
    return {.image = image,
            .setup = s.code_at(b.setup),
            .stream_values = s.early_data_at(b.stream_values),
            .heap_tag = s.early_data_at(b.heap_tag),
            .floor_word = s.data_at(b.floor_word),
            .particle_template = s.data_at(b.particle_template)};
}

// Per image: its shifts from tovak3c.
#define QEL_MESSAGE_MACHINE_IMAGES(X)                               \
    X(tovak3c)                                                      \
    X(tovak3d, .code = -0xa94, .data = 0x3000, .early_data = -0xb4) \
    X(tovak3f, .code = -0x3b2c, .data = -0x88f4, .early_data = -0x130)

#define QEL_MESSAGE_MACHINE_DECLARE(ov, ...)                                                                         \
    inline constexpr message_machine_layout message_machine_in_##ov =                                                \
        message_machine_moved(ov##_image, {__VA_ARGS__});                                                            \
    static_assert(message_machine_layout_fits(message_machine_in_##ov));                                             \
    GUEST_OVERLAY_DECLARE(ov, message_machine_in_##ov.setup, message_machine_setup_##ov, () -> void);                \
    GUEST_OVERLAY_DECLARE(ov, message_machine_in_##ov.at(message_machine::release_at), message_machine_release_##ov, \
                          () -> void);                                                                               \
    GUEST_OVERLAY_DECLARE(ov, message_machine_in_##ov.at(message_machine::update_at), message_machine_update_##ov,   \
                          () -> void);                                                                               \
    GUEST_OVERLAY_DECLARE(ov, message_machine_in_##ov.at(message_machine::message_at), message_machine_message_##ov, \
                          (entity_record entity, u32 object, u32 message, u32 argument) -> u32);
QEL_MESSAGE_MACHINE_IMAGES(QEL_MESSAGE_MACHINE_DECLARE)
#undef QEL_MESSAGE_MACHINE_DECLARE

#define QEL_MESSAGE_MACHINE_ROWS(ov)                                                                    \
    message_machine_setup_##ov::offset, message_machine_release_##ov::offset,                          \
        message_machine_update_##ov::offset, message_machine_message_##ov::offset

// The one body of each routine, over an image's layout.
void message_machine_setup(guest_context& ctx, const message_machine_layout& l);
void message_machine_release(guest_context& ctx);
void message_machine_update(guest_context& ctx);
u32 message_machine_message(guest_context& ctx, const entity_record& entity, u32 object, u32 message);
