// The surface crawler of area 6: an animated creature that clings to and
// walks across cling surfaces, cloaks, shows a band between two parts, aims
// its head at its target and picks destination points around it. The same
// routines are linked into tovak6a, tovak6b and ti at one code shift and one
// data shift from tovak6a's copy; every routine is one body over the image's
// layout, with a thin row per image.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/crawler_band_data.h"
#include "game/records/crawler_private.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/object_event.h"

namespace crawler {
// Routine offsets in tovak6a.
constexpr u32 create_at = 0x1ab8, update_at = 0x1cb0, release_at = 0x206c, move_at = 0x2158,
              point_ahead_at = 0x2778, motion_flag_set_at = 0x282c, cling_set_at = 0x2854,
              cling_enable_at = 0x2948, surface_ahead_at = 0x2988, band_update_at = 0x2b08,
              point_beyond_at = 0x2e88, point_beside_at = 0x3058, point_side_leap_at = 0x31e0,
              point_toward_axis_at = 0x33d8, point_check_at = 0x35b0, cloak_enable_at = 0x3648,
              cloak_set_at = 0x36c4, cloak_is_on_at = 0x37ac, emitters_switch_at = 0x37d4,
              token_claim_at = 0x3814, token_release_at = 0x3850, surface_walk_at = 0x3880,
              body_flag_set_at = 0x3bb0, head_aim_at = 0x3c2c, event_at = 0x3df4;
// Image data in tovak6a.
constexpr u32 behaviour_script = 0x17d60, band_primitives = 0x18c08, band_descriptor = 0x18c48,
              item_descriptor = 0x18c68, token = 0x1865c;

// Object flags.
constexpr u32 clinging = 0x10;                                   // flags A
// These masks all belong to the flags C word and share no bit: 0x40000000 is bit 30, 0x1e is bits
// 1 to 4 and 0x800 is bit 11. Each can therefore be set or cleared without touching the others,
// and a new flags C mask must keep clear of them.
constexpr u32 band_shown = 0x40000000, cling_c_bits = 0x1e, c_cleared_while_clinging = 0x800;  // flags C
// These belong to the flags E word. The value 0x2 also lies inside cling_c_bits, so a mask used on
// the wrong word would compile and silently change another state.
constexpr u32 contact = 0x2, cling_e_cleared = 0x10000;          // flags E
constexpr u32 part_coded = 0x40;                                 // a part record's word +0
constexpr u32 motion_flag = 0x1000;
// One bit value serves two records, since the skeleton and the mesh both keep this flag in their
// word at +12. Changing the bit for one of them changes it for the other.
constexpr u32 hidden = 0x1;                                      // skeleton +12, mesh +12

// Parts and model points.
constexpr u32 part_size = 112, part_matrix = 48;
// Indices into the part records. With records part_size apart and the matrix part_matrix bytes in,
// the head's matrix starts at 9 * 112 + 48 = 1056 bytes from the first record.
constexpr u32 body_part = 0, head_part = 9, hit_part = 10, band_part_a = 13, band_part_b = 17;
// The same two model points close the band tables below: 9884 is band_points_a[2] and 10308 is
// band_points_b[2]. If the model's points are renumbered, both places must change together.
constexpr u32 item_points[2] = {9884, 10308};  // at parts 13 and 17
// The two tables interleave: an even vertex n takes entry n / 2 of this one, and an odd vertex
// takes entry n / 2, rounded down, of band_points_a. Vertex 4 is thus 10308 and vertex 5 is 9884,
// so the strip of vertices alternates between the two parts.
constexpr u32 band_points_b[3] = {10292, 10316, 10308};  // vertices 0, 2, 4 at part 17
constexpr u32 band_points_a[3] = {9868, 9892, 9884};     // vertices 1, 3, 5 at part 13
// Must equal the combined length of band_points_a and band_points_b, 3 + 3, because their vertex
// numbers run from 0 to 5 without a gap.
constexpr u16 band_vertices = 6;

// Sounds.
constexpr u32 hit_sound = 335, cloak_on_sound = 338, hum_sound = 340, cloak_loop_sound = 341,
              band_hit_sound = 342;

// The largest value an s16 holds, so sums that start from it need a wider type before they are
// stored back.
constexpr s16 band_full = 0x7fff;
constexpr s16 primitive_extent = 100;
constexpr s32 past_lag = 128;
// The three distances rise in this order, and a value such as 1700 falls between the first two.
// Keep them ascending when tuning.
constexpr u32 near_band = 1600, middle_band = 1800, far_band = 4800;
constexpr u32 hit_radius = 70;
// Separate bits of one word, so a hit can carry both at once; test them with a mask, not by
// equality.
constexpr u32 hit_ignored = 0x8, hit_near_part = 0x10;

// Cloak.
constexpr s16 cloak_full = 666, cloak_weak = 333;
constexpr u32 flicker_base = 15, flicker_spread = 30;
constexpr u32 cloak_kind = 4;

// Band.
constexpr s16 band_step = 136, band_top = 4096;
constexpr s16 band_frames = 64;

// Head.
constexpr s16 head_limit = 512, head_step = 113;

// Clinging and walking.
constexpr u32 cling_include = 0x4000, cling_exclude = 0x400;
constexpr s32 probe_offset = 200, probe_length = 300, stand_off = 150, dead_zone = 16;
// arrival_squared is a squared length, 50 * 50, so it must be compared with a sum of squares and
// not with a distance. An offset of 30 and 40 gives 900 + 1600 = 2500, exactly the limit. A walk
// step of 24 is shorter than that radius of 50.
constexpr s32 walk_speed = 24, turn_limit = 56, arrival_squared = 2500, backward_cone = 1536;
constexpr s16 anim_idle = 2, anim_forward = 11, anim_backward = 12;

// Points.
constexpr u32 target_guard = 0xf8;
constexpr s16 height_limit = 550;
constexpr s32 ahead_reach = 2000, beside_reach = 300, leap_reach = 230, axis_reach = 220;
}  // namespace crawler

// Turns tovak6a offsets into those of one image. The shifts are unsigned, so a move downwards is
// written as 0u minus the amount and relies on 32-bit wraparound: in tovak6b event_at becomes
// 0x3df4 - 0xe6c = 0x2f88.
struct crawler_layout {
    image_ref image;
    u32 code_shift, data_shift;  // from tovak6a's copy (wrapping)
    constexpr u32 code(u32 at) const { return at + code_shift; }
    // Gives an offset within the image, not a guest address. The token at 0x1865c lands at 0x1cc54
    // in tovak6b and at 0x31a44 in ti.
    constexpr u32 data(u32 at) const { return at + data_shift; }
    // Applies the data shift itself, so pass the tovak6a offset. Passing a result of data() would
    // add the shift twice, which goes unnoticed in tovak6a, where the shift is zero.
    u32 address(u32 data_at) const { return image.address(data(data_at)); }
};

// Evaluated at compile time for each image row, so a mistyped shift stops the build instead of
// reading outside the image. A new data offset in the crawler namespace needs its own term here.
constexpr bool crawler_layout_fits(const crawler_layout& l) {
    using namespace crawler;
    // event_at is the highest routine offset, so it stands for the other routines at the upper
    // end. A negative shift larger than event_at would wrap to a huge value and fail the same
    // test. A routine added beyond event_at must take its place here.
    return l.code(event_at) < l.image.size && image_fits<u32>(l.image, l.data(behaviour_script)) &&
           image_fits<u32>(l.image, l.data(band_primitives)) && image_fits<u32>(l.image, l.data(band_descriptor)) &&
           image_fits<u32>(l.image, l.data(item_descriptor)) && image_fits<u32>(l.image, l.data(token));
}

// image, code shift, data shift
#define QEL_CRAWLER_IMAGES(X)            \
    X(tovak6a, 0u, 0u)                   \
    X(tovak6b, 0u - 0xe6cu, 0x45f8u)     \
    X(ti, 0u - 0xa7cu, 0x193e8u)

// Expands one image row into its layout, the compile-time check and a declaration for each routine
// offset. The image name is pasted into the identifiers, so a new row needs a matching image_ref
// named with the suffix _image. The layout is an inline constexpr, which lets several source files
// include this header without duplicate definitions.
#define QEL_CRAWLER_DECLARE(ov, cs, ds)                                                                          \
    inline constexpr crawler_layout crawler_in_##ov{ov##_image, cs, ds};                                         \
    static_assert(crawler_layout_fits(crawler_in_##ov));                                                         \
    GUEST_OVERLAY_DECLARE(ov, crawler::create_at + (cs), crawler_create_##ov, () -> void);                         \
    GUEST_OVERLAY_DECLARE(ov, crawler::update_at + (cs), crawler_update_##ov, () -> void);                         \
    GUEST_OVERLAY_DECLARE(ov, crawler::release_at + (cs), crawler_release_##ov, () -> void);                       \
    GUEST_OVERLAY_DECLARE(ov, crawler::move_at + (cs), crawler_move_##ov, () -> void);                             \
    GUEST_OVERLAY_DECLARE(ov, crawler::point_ahead_at + (cs), crawler_point_ahead_##ov, () -> void);               \
    GUEST_OVERLAY_DECLARE(ov, crawler::motion_flag_set_at + (cs), crawler_motion_flag_set_##ov, () -> void);       \
    GUEST_OVERLAY_DECLARE(ov, crawler::cling_set_at + (cs), crawler_cling_set_##ov, (u32 on) -> void);             \
    GUEST_OVERLAY_DECLARE(ov, crawler::cling_enable_at + (cs), crawler_cling_enable_##ov, (u32 on) -> void);       \
    GUEST_OVERLAY_DECLARE(ov, crawler::surface_ahead_at + (cs), crawler_surface_ahead_##ov, () -> u32);            \
    GUEST_OVERLAY_DECLARE(ov, crawler::band_update_at + (cs), crawler_band_update_##ov, (mesh_instance band) -> void); \
    GUEST_OVERLAY_DECLARE(ov, crawler::point_beyond_at + (cs), crawler_point_beyond_target_##ov,                   \
                          (u32 squared_distance) -> u32);                                                        \
    GUEST_OVERLAY_DECLARE(ov, crawler::point_beside_at + (cs), crawler_point_beside_target_##ov, () -> u32);       \
    GUEST_OVERLAY_DECLARE(ov, crawler::point_side_leap_at + (cs), crawler_point_side_leap_##ov, () -> u32);        \
    GUEST_OVERLAY_DECLARE(ov, crawler::point_toward_axis_at + (cs), crawler_point_toward_axis_##ov, () -> u32);    \
    GUEST_OVERLAY_DECLARE(ov, crawler::point_check_at + (cs), crawler_point_check_##ov,                            \
                          (long_vector point, crawler_private block) -> u32);                                    \
    GUEST_OVERLAY_DECLARE(ov, crawler::cloak_enable_at + (cs), crawler_cloak_enable_##ov, (u32 on) -> void);       \
    GUEST_OVERLAY_DECLARE(ov, crawler::cloak_set_at + (cs), crawler_cloak_set_##ov, (u32 on) -> void);             \
    GUEST_OVERLAY_DECLARE(ov, crawler::cloak_is_on_at + (cs), crawler_cloak_is_on_##ov, () -> u32);                \
    GUEST_OVERLAY_DECLARE(ov, crawler::emitters_switch_at + (cs), crawler_emitters_switch_##ov, (u32 on) -> void); \
    GUEST_OVERLAY_DECLARE(ov, crawler::token_claim_at + (cs), crawler_token_claim_##ov, () -> u32);                \
    GUEST_OVERLAY_DECLARE(ov, crawler::token_release_at + (cs), crawler_token_release_##ov, () -> void);           \
    GUEST_OVERLAY_DECLARE(ov, crawler::surface_walk_at + (cs), crawler_surface_walk_##ov, () -> void);             \
    GUEST_OVERLAY_DECLARE(ov, crawler::body_flag_set_at + (cs), crawler_body_flag_set_##ov, (u32 clear) -> void);  \
    GUEST_OVERLAY_DECLARE(ov, crawler::head_aim_at + (cs), crawler_head_aim_##ov, () -> void);                     \
    GUEST_OVERLAY_DECLARE(ov, crawler::event_at + (cs), crawler_event_##ov, (object_event event) -> void);
// Yields three sets of 25 declarations, one set per image. The declaring macro is dropped
// afterwards, while the image list stays defined so that the rows can be expanded over the same
// images elsewhere.
QEL_CRAWLER_IMAGES(QEL_CRAWLER_DECLARE)
#undef QEL_CRAWLER_DECLARE

#define QEL_CRAWLER_ROWS(ov)                                                                                      \
    crawler_create_##ov::offset, crawler_update_##ov::offset, crawler_release_##ov::offset,                       \
        crawler_move_##ov::offset, crawler_point_ahead_##ov::offset, crawler_motion_flag_set_##ov::offset,       \
        crawler_cling_set_##ov::offset, crawler_cling_enable_##ov::offset, crawler_surface_ahead_##ov::offset,   \
        crawler_band_update_##ov::offset, crawler_point_beyond_target_##ov::offset,                              \
        crawler_point_beside_target_##ov::offset, crawler_point_side_leap_##ov::offset,                          \
        crawler_point_toward_axis_##ov::offset, crawler_point_check_##ov::offset,                                \
        crawler_cloak_enable_##ov::offset, crawler_cloak_set_##ov::offset, crawler_cloak_is_on_##ov::offset,     \
        crawler_emitters_switch_##ov::offset, crawler_token_claim_##ov::offset,                                  \
        crawler_token_release_##ov::offset, crawler_surface_walk_##ov::offset,                                   \
        crawler_body_flag_set_##ov::offset, crawler_head_aim_##ov::offset, crawler_event_##ov::offset

// The one body of each routine, over an image's layout.
void crawler_create(guest_context& ctx, const crawler_layout& l);
// Bodies that take a layout can reach data whose place differs between images; those without one
// get only the guest context and their arguments. A body that starts to use image data needs the
// parameter added and passed on by every row.
void crawler_update(guest_context& ctx, const crawler_layout& l);
void crawler_release(guest_context& ctx, const crawler_layout& l);
void crawler_event(guest_context& ctx, const object_event& event);
// Has no routine offset or image row of its own. The bit to change is an argument, so one body can
// serve several switches.
void crawler_mode_switch(guest_context& ctx, u32 bit, u32 on);
void crawler_motion_flag_set(guest_context& ctx);
// The layout is needed because the token sits in the image's data, at a different offset in each
// image. It is therefore one word per loaded image and not one per creature, and a claim has to be
// paired with crawler_token_release.
u32 crawler_token_claim(guest_context& ctx, const crawler_layout& l);
void crawler_token_release(guest_context& ctx, const crawler_layout& l);
// The argument is named for clearing, the reverse of the other switches, which take on. Check the
// sense of the value before copying a call from one of them.
void crawler_body_flag_set(guest_context& ctx, u32 clear);
void crawler_move(guest_context& ctx, const crawler_layout& l);
u32 crawler_surface_ahead(guest_context& ctx);
void crawler_cling_set(guest_context& ctx, u32 on);
void crawler_surface_walk(guest_context& ctx);
void crawler_cloak_enable(guest_context& ctx, u32 on);
void crawler_cloak_set(guest_context& ctx, u32 on);
u32 crawler_cloak_is_on(guest_context& ctx);
// The image rows take the mesh instance by value, while this body borrows it by reference and so
// must not keep that reference after returning.
void crawler_band_update(guest_context& ctx, const mesh_instance& band);
void crawler_head_aim(guest_context& ctx);
void crawler_point_ahead(guest_context& ctx);
// The caller squares the distance first: 300 units are passed as 90000. The square must fit 32
// bits, so 65535 is the largest whole distance that can be given; 65536 would wrap to 0.
u32 crawler_point_beyond_target(guest_context& ctx, const crawler_layout& l, u32 squared_distance);
u32 crawler_point_beside_target(guest_context& ctx, const crawler_layout& l);
u32 crawler_point_side_leap(guest_context& ctx, const crawler_layout& l);
u32 crawler_point_toward_axis(guest_context& ctx, const crawler_layout& l);
// The image rows receive the point as one long_vector, so each must split it into the three signed
// coordinates taken here. The private block is handed in by the caller, which lets a point be
// tested against a block the caller already holds.
u32 crawler_point_check(guest_context& ctx, s32 x, s32 y, s32 z, const crawler_private& block);
