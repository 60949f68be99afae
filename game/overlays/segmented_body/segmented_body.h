// The segmented body: the level object that owns the current level's
// flexible strips. Each strip is a chain of points stretched between two end
// positions, pulled by springs between neighbours and by gravity, pushed by
// random gusts and the level's drift, optionally held at either end or
// stopped by the level geometry, and drawn as a band of textured
// quadrilaterals. The set-up builds one chain per entry of the level's list;
// message 0 adds a chain, message 1 finds one by id. Chains far from the
// activity point are neither moved nor drawn. Six level images carry it.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/declarations/overlays/segmented_body/segment_chain.h"
#include "game/overlays/segmented_body/segment_chain_entry.h"
#include "game/overlays/segmented_body/segmented_body_block.h"
#include "game/records/entity_record.h"
#include "game/records/object_event.h"

namespace segmented_body {
// Distances of the routines from the set-up.
constexpr u32 release_at = 0xe0, message_at = 0x168, update_at = 0x204, draw_at = 0x378, event_at = 0x3e8,
              chain_create_at = 0x408, chain_step_at = 0x724, chain_draw_at = 0x113c;
// The level's list has no end marker the game checks beyond this many entries.
constexpr u32 list_limit = 256;
// Movement.
constexpr s32 gravity = 1200;
constexpr s32 damping = 120;                  // of 128, per frame
constexpr s32 bounce = 39;                    // of 64, reversed, after a hit
constexpr s32 settle_speed_squared = 64;
constexpr u32 collision_exclude = 0x3c00;
constexpr s32 gust_x_range = 2000, gust_y_range = 500, gust_z_range = 2000;
constexpr s32 gust_timer_base = 7, gust_timer_range = 7;
// Drawing: a flat-shaded textured four-point polygon per segment.
constexpr u32 band_packet_bytes = 40;
constexpr u32 band_words = 9;
constexpr u32 band_command = 0x2c606060;  // code 0x2c, the texture's colours at 0x60 / 0x80
constexpr s32 screen_right = 512, screen_bottom = 240;
constexpr s32 nearest_depth = 3;
}  // namespace segmented_body

// One image's copy. Heap tags name the allocations in the image's data; an
// image without them keeps its chain creation and step as its own code.
struct segmented_body_layout {
    image_ref image;
    u32 setup;
    u32 tag_chain, tag_weights, tag_points, tag_velocities, tag_work;
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

constexpr bool segmented_body_layout_fits(const segmented_body_layout& l) {
    const u32 tags[] = {l.tag_chain, l.tag_weights, l.tag_points, l.tag_velocities, l.tag_work};
    for (u32 t : tags)
        if (t != 0 && !image_fits<u32>(l.image, t)) return false;
    return l.setup % 4 == 0 && l.setup + segmented_body::chain_draw_at < l.image.size;
}

// image, set-up; the heap tags of the chain, weight, point, velocity and work
// allocations (0: not known for that image).
#define QEL_SEGMENTED_BODY_IMAGES(X)                    \
    X(tovak1, 0x1bab4, 0xdcc, 0xdd4, 0xde8, 0xe00, 0xe18) \
    X(tovak3c, 0xfe64, 0, 0, 0, 0, 0)                   \
    X(tovak3d, 0x132a4, 0, 0, 0, 0, 0)                  \
    X(tovak4b, 0xf894, 0, 0, 0, 0, 0)                   \
    X(tovak4e, 0xfb3c, 0, 0, 0, 0, 0)                   \
    X(tovak6a, 0x12270, 0, 0, 0, 0, 0)

#define QEL_SEGMENTED_BODY_DECLARE(ov, first, ...)                                                                \
    inline constexpr segmented_body_layout segmented_body_in_##ov{ov##_image, first, __VA_ARGS__};                \
    static_assert(segmented_body_layout_fits(segmented_body_in_##ov));                                            \
    GUEST_OVERLAY_DECLARE(ov, first, segmented_body_setup_##ov, () -> void);                                      \
    GUEST_OVERLAY_DECLARE(ov, first + segmented_body::release_at, segmented_body_release_##ov, () -> void);       \
    GUEST_OVERLAY_DECLARE(ov, first + segmented_body::message_at, segmented_body_message_##ov,                    \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);                  \
    GUEST_OVERLAY_DECLARE(ov, first + segmented_body::update_at, segmented_body_update_##ov, () -> void);         \
    GUEST_OVERLAY_DECLARE(ov, first + segmented_body::draw_at, segmented_body_draw_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, first + segmented_body::event_at, segmented_body_event_##ov,                        \
                          (object_event event) -> void);                                                          \
    GUEST_OVERLAY_DECLARE(ov, first + segmented_body::chain_draw_at, segment_chain_draw_##ov,                     \
                          (segment_chain chain) -> void);
QEL_SEGMENTED_BODY_IMAGES(QEL_SEGMENTED_BODY_DECLARE)
#undef QEL_SEGMENTED_BODY_DECLARE

// The chain creation and step of the image whose heap tags are known.
GUEST_OVERLAY_DECLARE(tovak1, segmented_body_in_tovak1.at(segmented_body::chain_create_at), segment_chain_create_tovak1,
                      (segment_chain_entry entry) -> u32);
GUEST_OVERLAY_DECLARE(tovak1, segmented_body_in_tovak1.at(segmented_body::chain_step_at), segment_chain_step_tovak1,
                      (segment_chain chain) -> void);

// An image's rows (tovak1 adds QEL_SEGMENT_CHAIN_TOVAK1_ROWS).
#define QEL_SEGMENTED_BODY_ROWS(ov)                                                                          \
    segmented_body_setup_##ov::offset, segmented_body_release_##ov::offset, segmented_body_message_##ov::offset, \
        segmented_body_update_##ov::offset, segmented_body_draw_##ov::offset, segmented_body_event_##ov::offset, \
        segment_chain_draw_##ov::offset
#define QEL_SEGMENT_CHAIN_TOVAK1_ROWS segment_chain_create_tovak1::offset, segment_chain_step_tovak1::offset

// The one body of each routine, over an image's layout.
void segmented_body_setup(guest_context& ctx, const segmented_body_layout& l);
void segmented_body_release(guest_context& ctx, const segmented_body_layout& l);
u32 segmented_body_message(guest_context& ctx, const segmented_body_layout& l, u32 object, s32 message, u32 argument);
void segmented_body_update(guest_context& ctx, const segmented_body_layout& l);
void segmented_body_draw(guest_context& ctx, const segmented_body_layout& l);
void segmented_body_event(guest_context& ctx, const object_event& event);
u32 segment_chain_create(guest_context& ctx, const segmented_body_layout& l, const segment_chain_entry& entry);
void segment_chain_step(guest_context& ctx, const segmented_body_layout& l, const segment_chain& chain);
void segment_chain_draw(guest_context& ctx, const segment_chain& chain);
