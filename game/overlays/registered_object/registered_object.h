// The registered object: a level object with a posed model. Its parts are
// bound to a group of an archive entry and posed once; variant 1 objects
// also register their private block with the main executable's registration
// service (run in the interpreter), step it every frame and release it with
// the object, and message 3 triggers them (a flag for the service and a
// sound at the next update). Every frame the model is hidden while its grid
// cell is off the visible list; hits play one of three sounds; messages 0 to
// 2 set and clear object flags. Twelve level images carry it.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/overlays/registered_object/registered_object_block.h"
#include "game/records/entity_record.h"
#include "game/records/object_event.h"

namespace registered_object {
// Distances of the routines from the create.
constexpr u32 release_at = 0x104, message_at = 0x144, update_at = 0x214, event_at = 0x340;
constexpr u32 registered_variant = 1;
// The model: archive entry and the offset added to its part group, by variant.
constexpr u32 registered_entry = 0x6c, registered_group = 0x1b0;
constexpr u32 plain_entry = 0x6f, plain_group = 0xf0;
// What the service is given.
constexpr u32 anchor_bone = 12;
constexpr u32 anchor_point = 0x293c;  // byte offset into the model's point data
// Sounds.
constexpr u32 trigger_sound = 0xab, hit_sound = 0xac, hit_sound_count = 3;
constexpr u32 silent_hit = 0x8;       // event word +20
// Flags.
constexpr u32 skeleton_hidden = 0x21, flags_d_hidden = 0x10001;
constexpr u32 flags_c_switched = 0x31;
constexpr u32 flags_e_marked = 0x4000000;
}  // namespace registered_object

// One image's copy: the create has a row only where the registration's
// descriptor is known.
struct registered_object_layout {
    image_ref image;
    u32 create;
    u32 descriptor;  // 0: not known
    constexpr u32 at(u32 distance) const { return create + distance; }
};

constexpr bool registered_object_layout_fits(const registered_object_layout& l) {
    return l.create % 4 == 0 && l.create + registered_object::event_at < l.image.size &&
           (l.descriptor == 0 || image_fits<u32>(l.image, l.descriptor));
}

// image, create, the registration's descriptor.
#define QEL_REGISTERED_OBJECT_IMAGES(X) \
    X(tovak1, 0x1b4e4, 0x2fa0c)         \
    X(tovak2a, 0xe2a8, 0)               \
    X(tovak2b, 0xeefc, 0)               \
    X(tovak2c, 0x11924, 0)              \
    X(tovak3c, 0xfa6c, 0)               \
    X(tovak3d, 0x12eac, 0)              \
    X(tovak3f, 0xa100, 0)               \
    X(tovak3g, 0x9a98, 0)               \
    X(tovak4a, 0x8874, 0)               \
    X(tovak4d, 0xd480, 0)               \
    X(tovak6a, 0x11e78, 0)              \
    X(ti, 0x29058, 0)

#define QEL_REGISTERED_OBJECT_DECLARE(ov, first, descriptor)                                                        \
    inline constexpr registered_object_layout registered_object_in_##ov{ov##_image, first, descriptor};             \
    static_assert(registered_object_layout_fits(registered_object_in_##ov));                                        \
    GUEST_OVERLAY_DECLARE(ov, first + registered_object::release_at, registered_object_release_##ov, () -> void);   \
    GUEST_OVERLAY_DECLARE(ov, first + registered_object::message_at, registered_object_message_##ov,                \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);                    \
    GUEST_OVERLAY_DECLARE(ov, first + registered_object::update_at, registered_object_update_##ov, () -> void);     \
    GUEST_OVERLAY_DECLARE(ov, first + registered_object::event_at, registered_object_event_##ov,                    \
                          (object_event event) -> void);
QEL_REGISTERED_OBJECT_IMAGES(QEL_REGISTERED_OBJECT_DECLARE)
#undef QEL_REGISTERED_OBJECT_DECLARE
GUEST_OVERLAY_DECLARE(tovak1, registered_object_in_tovak1.create, registered_object_create_tovak1, () -> void);

// An image's rows (tovak1 adds registered_object_create_tovak1).
#define QEL_REGISTERED_OBJECT_ROWS(ov)                                                                       \
    registered_object_release_##ov::offset, registered_object_message_##ov::offset,                          \
        registered_object_update_##ov::offset, registered_object_event_##ov::offset

// The one body of each routine, over an image's layout.
void registered_object_create(guest_context& ctx, const registered_object_layout& l);
void registered_object_release(guest_context& ctx);
u32 registered_object_message(guest_context& ctx, u32 object, s32 message);
void registered_object_update(guest_context& ctx);
void registered_object_event(guest_context& ctx, const object_event& event);
