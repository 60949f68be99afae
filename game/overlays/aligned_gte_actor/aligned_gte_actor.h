// The attitude-jet actor: a large model-based craft with two blinking
// beacons and three jets on faces of its model, two looping engine sounds
// whose pitch is stepped up and down, and jet lengths set every frame from
// the angles between its axes and a reference direction of the image's data.
// Its message handler, `message_mark_object`, serves many other classes of
// the level images as well. Each routine is written once over an image's
// layout record; each image gets thin rows.
#pragma once
#include "game/overlays/aligned_gte_actor/aligned_gte_actor_block.h"
#include "game/overlays/image_layout.h"
#include "game/records/entity_record.h"
#include "game/records/short_vector.h"

namespace aligned_gte_actor {
// Distances of the routines from the first one (the set-up).
constexpr u32 release_at = 0x524, update_at = 0x5b4, parts_update_at = 0x8c4, message_at = 0x914,
              pitch_down_at = 0x944, pitch_up_at = 0x9dc, floor_point_at = 0xa74, beacon_create_at = 0xad0,
              beacon_update_at = 0xcf8, beacon_release_at = 0x1070, jet_create_at = 0x10f0,
              jet_update_at = 0x1534, jet_release_at = 0x17f4;
// The model's vertex block: byte offsets of the vertices the beacons and jets use.
constexpr u32 beacon_0_vertices[2] = {7404, 7412};  // the first beacon sits between these
// Unlike the first beacon, which lies between two neighbouring 8-byte vertices, the second is tied
// to this single vertex.
constexpr u32 beacon_1_vertex = 7668;
// Each row covers four vertices that lie side by side in memory, 8 bytes apart, but lists them in
// face order: the first row spans 7900 to 7924 and starts at 7908. The order matters because the
// jet creation takes corners 0 and 2 as a diagonal for the face centre, and corners 0, 1 and 3 for
// the axes of its frame. Swapping entries would turn or flip the jet.
constexpr u32 jet_vertices[3][4] = {{7908, 7900, 7924, 7916}, {7820, 7844, 7836, 7828}, {7804, 7796, 7788, 7812}};
constexpr u32 body_prims = 5;
constexpr u16 body_prim_flags = 256;
// The voices playing these two loops are kept in the block's first_voice and second_voice, where
// -1 stands for no voice.
constexpr u32 first_sound = 177, second_sound = 178;
// The block's pitch stays between pitch_bottom and pitch_top, a span of 2560. second_pitch_floor
// lies inside that span, 512 below the top.
constexpr s32 pitch_top = 8192, pitch_bottom = 5632, second_pitch_floor = 7680;
// Both steps divide the 2560 span exactly: 320 steps lead from top to bottom and 160 from bottom
// to top, so climbing is twice as fast as falling. A step that did not divide the span would
// overshoot a limit unless it were clamped.
constexpr s32 pitch_down_step = 8, pitch_up_step = 16;
constexpr s32 first_jet_base = 299, other_jet_base = 101;
constexpr s16 floor_point_raise = 140;
// Beacons.
constexpr s16 beacon_depth_bias = -5;
// In the 4096 = 1.0 fixed point of GTE matrices the scales are 0.1875 for the lamp and 1.25 for
// the flash, so the flash is drawn more than six times as wide as the lamp.
constexpr s16 lamp_scale = 768, flash_scale = 5120, flash_fade = 3072;
constexpr u32 light_radius = 1000;
constexpr s32 light_priority = 1;
constexpr u32 light_off = 0x2;        // light node flags
constexpr u16 animator_running = 0x1;
// A random remainder of 0 to 9 added to 25 gives the period of 25 to 34 frames. The blink uses
// counts 0 to 3 of each period, so the shortest period has to stay above 3 for every phase to be
// reached.
constexpr u32 period_base = 25, period_spread = 10;
// Jets.
constexpr s16 slab_depth_bias = 5, inner_depth_bias = -1, slab_fade = 3072;
// Both are measured along the face normal. The slab's near corners go 40 units out, and the inner
// face goes 20 units back from there, which leaves it 20 units in front of the model's face.
constexpr s16 face_offset = 40, inner_offset = 20;
constexpr s32 initial_length = 300;
// Used as a modulus, so a random number adds 0 to 59 units to a jet corner, never 60.
constexpr u32 flicker_spread = 60;
constexpr s16 trace_length = 600;
constexpr u32 group_unplaced = 0x200000;  // particle group flags
}  // namespace aligned_gte_actor

// One image's copy.
struct aligned_gte_actor_layout {
    // All the other fields are byte offsets into this image; image.address() turns a data offset
    // into the guest address that the services take.
    image_ref image;
    u32 setup;  // the first routine; the others follow at aligned_gte_actor::*_at
    // The size check expects four s32 at reference_vector and three s16 at floor_point.
    u32 reference_vector, floor_point;
    // The beacon asset is checked as one word, the light vector as two and the animator template
    // as five. Lamp and flash are both made from the same beacon asset.
    u32 beacon_asset, light_vector, animator_template;
    // One word each for the two mesh assets, four for the particle template. All three jets share
    // them.
    u32 slab_asset, inner_asset, particle_template;
    // Works because the routines keep the same spacing in each image that carries the actor. For
    // tovak1, with its set-up at 0xcff4, beacon_create_at (0xad0) gives 0xdac4.
    constexpr u32 at(u32 distance) const { return setup + distance; }
};

// Evaluated at compile time by the static_assert beside each layout, so a mistyped offset that
// leaves the image stops the build instead of reading stray memory at run time.
constexpr bool aligned_gte_actor_layout_fits(const aligned_gte_actor_layout& l) {
    const image_ref& i = l.image;
    // The distances are all multiples of 4, so an aligned set-up aligns every routine.
    // jet_release_at is the largest of them, so keeping that entry inside the image keeps the
    // others inside too.
    return l.setup % 4 == 0 && l.setup + aligned_gte_actor::jet_release_at < i.size &&
           image_fits<s32>(i, l.reference_vector, 4) && image_fits<s16>(i, l.floor_point, 3) &&
           image_fits<u32>(i, l.beacon_asset) && image_fits<u32>(i, l.light_vector, 2) &&
           image_fits<u32>(i, l.animator_template, 5) && image_fits<u32>(i, l.slab_asset) &&
           image_fits<u32>(i, l.inner_asset) && image_fits<u32>(i, l.particle_template, 4);
}

// image: set-up | reference vector, floor point | beacon asset, light vector, animator template |
// slab asset, inner asset, particle template.
// clang-format off
#define QEL_ALIGNED_GTE_ACTOR_IMAGES(X)                                                     \
    X(tovak1, 0xcff4, 0x840, 0x31594, 0x2d474, 0x2d0d8, 0x2d448, 0x2d554, 0x2d5b0, 0x2d644)  \
    X(tovak2a, 0x5cf8, 0x54c, 0x1bcbc, 0x1951c, 0x19180, 0x194f0, 0x195fc, 0x19658, 0x196ec) \
    X(tovak3g, 0x4da8, 0x224, 0xfa50, 0xdbd0, 0xd834, 0xdba4, 0xdcb0, 0xdd0c, 0xdda0)        \
    X(tovak6d, 0xad64, 0x194, 0x16c04, 0x12d68, 0x129cc, 0x12d3c, 0x12e48, 0x12ea4, 0x12f38) \
    X(ti, 0x14048, 0x79c, 0x3fff8, 0x39608, 0x3926c, 0x395dc, 0x396e8, 0x39744, 0x397d8)
// clang-format on

#define QEL_ALIGNED_GTE_ACTOR_DECLARE(ov, first, ...)                                                          \
    inline constexpr aligned_gte_actor_layout aligned_gte_actor_in_##ov{ov##_image, first, __VA_ARGS__};        \
    static_assert(aligned_gte_actor_layout_fits(aligned_gte_actor_in_##ov));                                    \
    GUEST_OVERLAY_DECLARE(ov, first, aligned_gte_actor_setup_##ov, () -> void);                                 \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::release_at, aligned_gte_actor_release_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::update_at, aligned_gte_actor_update_##ov, () -> void);   \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::parts_update_at, aligned_gte_actor_parts_update_##ov,    \
                          () -> void);                                                                          \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::message_at, message_mark_object_##ov,                  \
                          (entity_record entity, u32 object, s32 message, u32 argument) -> u32);                \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::pitch_down_at, aligned_gte_actor_pitch_down_##ov,      \
                          () -> void);                                                                          \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::pitch_up_at, aligned_gte_actor_pitch_up_##ov, () -> void); \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::floor_point_at, aligned_gte_actor_floor_point_set_##ov, \
                          (short_vector point) -> void);                                                        \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::beacon_create_at, aligned_gte_actor_beacon_create_##ov, \
                          (aligned_gte_actor_beacon beacon, u32 anchor) -> void);                               \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::beacon_update_at, aligned_gte_actor_beacon_update_##ov, \
                          (aligned_gte_actor_beacon beacon) -> void);                                           \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::beacon_release_at,                                     \
                          aligned_gte_actor_beacon_release_##ov, (aligned_gte_actor_beacon beacon) -> void);    \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::jet_create_at, aligned_gte_actor_jet_create_##ov,      \
                          (aligned_gte_actor_jet jet, u32 vertices) -> void);                                   \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::jet_update_at, aligned_gte_actor_jet_update_##ov,      \
                          (aligned_gte_actor_jet jet) -> void);                                                 \
    GUEST_OVERLAY_DECLARE(ov, first + aligned_gte_actor::jet_release_at, aligned_gte_actor_jet_release_##ov,    \
                          (aligned_gte_actor_jet jet) -> void);
// Gives each listed image its layout record, the check of that record and fourteen routine
// declarations. The first number of a row serves both as the layout's set-up and as the base of
// the declared offsets, so the two cannot drift apart. A new image needs one more line in the
// list, with the numbers in the order of the layout's fields.
QEL_ALIGNED_GTE_ACTOR_IMAGES(QEL_ALIGNED_GTE_ACTOR_DECLARE)
#undef QEL_ALIGNED_GTE_ACTOR_DECLARE

// An image's rows, ascending.
#define QEL_ALIGNED_GTE_ACTOR_ROWS(ov)                                                                      \
    aligned_gte_actor_setup_##ov::offset, aligned_gte_actor_release_##ov::offset,                           \
        aligned_gte_actor_update_##ov::offset, aligned_gte_actor_parts_update_##ov::offset,                 \
        message_mark_object_##ov::offset, aligned_gte_actor_pitch_down_##ov::offset,                        \
        aligned_gte_actor_pitch_up_##ov::offset, aligned_gte_actor_floor_point_set_##ov::offset,            \
        aligned_gte_actor_beacon_create_##ov::offset, aligned_gte_actor_beacon_update_##ov::offset,         \
        aligned_gte_actor_beacon_release_##ov::offset, aligned_gte_actor_jet_create_##ov::offset,           \
        aligned_gte_actor_jet_update_##ov::offset, aligned_gte_actor_jet_release_##ov::offset

// The message handler linked on its own as other classes' handler.
#define QEL_MESSAGE_MARK_OBJECT_COPIES(X) \
    X(tovak2b, 0x4c88, message_mark_object_tovak2b) \
    X(tovak3e, 0xbad8, message_mark_object_tovak3e) \
    X(tovak3g, 0x89ec, message_mark_object_tovak3g_b) \
    X(tovak4e, 0xd04, message_mark_object_tovak4e) \
    X(tovak5a, 0x119d8, message_mark_object_tovak5a) \
    X(tovak6a, 0xb73c, message_mark_object_tovak6a) \
    X(ti, 0x18238, message_mark_object_ti_b) \
    X(ti, 0x2987c, message_mark_object_ti_c)
#define QEL_MESSAGE_MARK_OBJECT_DECLARE(ov, off, name) \
    GUEST_OVERLAY_DECLARE(ov, off, name, (entity_record entity, u32 object, s32 message, u32 argument) -> u32);
QEL_MESSAGE_MARK_OBJECT_COPIES(QEL_MESSAGE_MARK_OBJECT_DECLARE)
#undef QEL_MESSAGE_MARK_OBJECT_DECLARE

// The one body of each routine, over an image's layout.
void aligned_gte_actor_setup(guest_context& ctx, const aligned_gte_actor_layout& l);
void aligned_gte_actor_release(guest_context& ctx, const aligned_gte_actor_layout& l);
void aligned_gte_actor_update(guest_context& ctx, const aligned_gte_actor_layout& l);
void aligned_gte_actor_parts_update(guest_context& ctx, const aligned_gte_actor_layout& l);
// Takes no layout, unlike its neighbours: the handler is also placed in images that have no record
// for this actor, such as tovak2b and tovak4e, so it must not depend on one.
u32 message_mark_object(guest_context& ctx, const entity_record& entity, u32 object, s32 message, u32 argument);
void aligned_gte_actor_pitch_down(guest_context& ctx, const aligned_gte_actor_layout& l);
void aligned_gte_actor_pitch_up(guest_context& ctx, const aligned_gte_actor_layout& l);
void aligned_gte_actor_floor_point_set(guest_context& ctx, const aligned_gte_actor_layout& l, const short_vector& point);
// Has to run before the beacon's update or release, since it fills the handles, the period and the
// counter that those rely on.
void aligned_gte_actor_beacon_create(guest_context& ctx, const aligned_gte_actor_layout& l,
                                     const aligned_gte_actor_beacon& beacon, u32 anchor);
// Meant for one call per frame: each call advances the blink counter by one, so a second call in a
// frame would double the blink rate.
void aligned_gte_actor_beacon_update(guest_context& ctx, const aligned_gte_actor_layout& l,
                                     const aligned_gte_actor_beacon& beacon);
// Clears each handle as it is released, so a repeated call finds nothing left to free.
void aligned_gte_actor_beacon_release(guest_context& ctx, const aligned_gte_actor_layout& l,
                                      const aligned_gte_actor_beacon& beacon);
// Expects the four corners in bone 0's frame and in face order. It sets a starting length, which
// may be changed later through the record.
void aligned_gte_actor_jet_create(guest_context& ctx, const aligned_gte_actor_layout& l,
                                  const aligned_gte_actor_jet& jet, u32 vertices);
// Reads the length afresh on each call, so a new length shows at the next step without any other
// notice to the jet.
void aligned_gte_actor_jet_update(guest_context& ctx, const aligned_gte_actor_layout& l,
                                  const aligned_gte_actor_jet& jet);
// Frees the two meshes and the particle group; the record itself belongs to the actor's block and
// stays in place.
void aligned_gte_actor_jet_release(guest_context& ctx, const aligned_gte_actor_layout& l,
                                   const aligned_gte_actor_jet& jet);
