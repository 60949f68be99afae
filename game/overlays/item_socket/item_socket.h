// The area-4 item socket: holds one item of kinds 60 to 64 or nothing and
// wants one kind. Its model's look follows the held kind, its point takes the
// held item back or puts a placeable one in, and its mesh flickers while it
// lacks the wanted kind. The wanted item put in broadcasts game event 0 and
// uses the socket up (its point goes, a held sound starts); the wanted item
// taken out broadcasts event 1. Level 19 has sockets without mesh or wanted
// kind. tovak4a carries the class and tovak5a a copy: one body per routine
// over an image's layout.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/interact_point.h"
#include "game/records/item_socket_block.h"

namespace item_socket {
constexpr s16 empty = -1;
constexpr s16 first_kind = 60;
constexpr u32 kind_count = 5;
constexpr u16 looks[kind_count] = {5, 2, 4, 1, 3};    // model variant by kind 60..64, else 0
constexpr u32 answers[kind_count] = {1, 3, 4, 5, 2};  // message 1 by kind 60..64, else 0
constexpr u32 ignores_use = 0x10, used = 0x20;         // flags A
constexpr u32 socket_placeable = 0x40000000;           // item definition flags
constexpr u32 point_flags = interact_bits::prompt_b;
constexpr s32 point_range = 400;
constexpr s16 marker_prompt = 842, empty_prompt = 852, holding_prompt = 853;
constexpr s32 bare_level = 19;  // its sockets have no mesh and want nothing
constexpr s32 watcher_id = 4428;
constexpr u32 look_message = 1;
constexpr u32 model_entry = 550;
constexpr u32 put_sound = 286, take_sound = 287, holding_sound = 288;
constexpr u32 wanted_frame = 1969, flicker_frames[3] = {1982, 2017, 2018};
constexpr u32 vertex_stride = 8;
}  // namespace item_socket

struct item_socket_layout {
    image_ref image;
    u32 create, update, use, look, release, message;
    u32 asset, marker_vertices[4];
};

constexpr bool item_socket_layout_fits(const item_socket_layout& l) {
    const u32 rows[] = {l.create, l.update, l.use, l.look, l.release, l.message};
    bool ok = image_rows_ordered(l.image, rows) && image_fits<u32>(l.image, l.asset);
    for (u32 v : l.marker_vertices) ok = ok && image_fits<s16>(l.image, v, 4);
    return ok;
}

// The copy in tovak4a: the base row the other image's row derives from.
inline constexpr item_socket_layout item_socket_in_tovak4a{
    .image = tovak4a_image,
    .create = 0x7f14, .update = 0x808c, .use = 0x849c, .look = 0x867c, .release = 0x873c, .message = 0x87c8,
    .asset = 0x107b0, .marker_vertices = {0xda7c, 0xda84, 0xda8c, 0xda94}};

// An image's row: the base row moved. The asset lies past the marker vertices.
constexpr item_socket_layout item_socket_moved(const image_ref& image, const image_shift& s) {
    const item_socket_layout& b = item_socket_in_tovak4a;
    return {.image = image,
            .create = s.code_at(b.create),
            .update = s.code_at(b.update),
            .use = s.code_at(b.use),
            .look = s.code_at(b.look),
            .release = s.code_at(b.release),
            .message = s.code_at(b.message),
            .asset = s.late_data_at(b.asset),
            .marker_vertices = {s.data_at(b.marker_vertices[0]), s.data_at(b.marker_vertices[1]),
                                s.data_at(b.marker_vertices[2]), s.data_at(b.marker_vertices[3])}};
}
inline constexpr item_socket_layout item_socket_in_tovak5a =
    item_socket_moved(tovak5a_image, {.code = 0x10574, .data = 0x112ac, .late_data = 0x1a564});
static_assert(item_socket_layout_fits(item_socket_in_tovak4a) && item_socket_layout_fits(item_socket_in_tovak5a));

#define QEL_ITEM_SOCKET_DECLARE(ov)                                                                          \
    GUEST_OVERLAY_DECLARE(ov, item_socket_in_##ov.create, item_socket_create_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, item_socket_in_##ov.update, item_socket_update_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, item_socket_in_##ov.use, item_socket_use_##ov,                               \
                          (interact_point point, s32 item) -> u32);                                         \
    GUEST_OVERLAY_DECLARE(ov, item_socket_in_##ov.look, item_socket_look_set_##ov, () -> void);            \
    GUEST_OVERLAY_DECLARE(ov, item_socket_in_##ov.release, item_socket_release_##ov, () -> void);           \
    GUEST_OVERLAY_DECLARE(ov, item_socket_in_##ov.message, item_socket_message_##ov,                       \
                          (entity_record entity, u32 object, u32 message) -> u32);
QEL_ITEM_SOCKET_DECLARE(tovak4a)
QEL_ITEM_SOCKET_DECLARE(tovak5a)
#undef QEL_ITEM_SOCKET_DECLARE

#define QEL_ITEM_SOCKET_ROWS(ov)                                                                              \
    item_socket_create_##ov::offset, item_socket_update_##ov::offset, item_socket_use_##ov::offset,           \
        item_socket_look_set_##ov::offset, item_socket_release_##ov::offset, item_socket_message_##ov::offset

// The one body of each routine; all but the message handler work on
// current_object.
void item_socket_create(guest_context& ctx, const item_socket_layout& l);
void item_socket_update(guest_context& ctx);
u32 item_socket_use(guest_context& ctx, const item_socket_layout& l, const interact_point& point, s32 item);
void item_socket_look_set(guest_context& ctx);
void item_socket_release(guest_context& ctx);
u32 item_socket_message(const entity_record& entity, u32 object, u32 message);
