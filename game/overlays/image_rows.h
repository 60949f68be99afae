// The function rows of the images that have no module of their own yet, each
// one sorted list of every row any module places in it (images with their own
// module keep theirs there: gt_rows, tovak1_rows, tovak3g_rows).
#pragma once
#include "game/overlays/area3_classes/mounted_gun_meshes.h"
#include "game/overlays/image_layout.h"
#include "game/overlays/level1/level1_copies.h"
#include "game/overlays/level_buffers.h"

#define QEL_BUFFER_ROWS(ov) level_buffers_in_##ov.alloc, level_buffers_in_##ov.free
#define QEL_GUN_ROWS(ov) mesh_drift_update_##ov::offset, mesh_fade_update_##ov::offset, trail_strip_build_##ov::offset

inline constexpr u32 tovak2a_rows[] = {scene_place_three_actors::offset, scene_spawn_three_actors::offset,
                                       QEL_BUFFER_ROWS(tovak2a)};
inline constexpr u32 tovak2b_rows[] = {QEL_BUFFER_ROWS(tovak2b)};
inline constexpr u32 tovak2c_rows[] = {game_flag_127_set::offset};
inline constexpr u32 tovak3c_rows[] = {QEL_BUFFER_ROWS(tovak3c)};
inline constexpr u32 tovak3d_rows[] = {QEL_BUFFER_ROWS(tovak3d)};
inline constexpr u32 tovak3f_rows[] = {QEL_BUFFER_ROWS(tovak3f)};
inline constexpr u32 tovak4b_rows[] = {QEL_GUN_ROWS(tovak4b)};
inline constexpr u32 tovak4c_rows[] = {QEL_GUN_ROWS(tovak4c), QEL_BUFFER_ROWS(tovak4c)};
inline constexpr u32 tovak4d_rows[] = {QEL_GUN_ROWS(tovak4d)};
inline constexpr u32 tovak5a_rows[] = {QEL_GUN_ROWS(tovak5a)};
inline constexpr u32 tovak6a_rows[] = {QEL_GUN_ROWS(tovak6a)};
inline constexpr u32 tovak6b_rows[] = {QEL_GUN_ROWS(tovak6b)};
inline constexpr u32 tovak6c_rows[] = {QEL_GUN_ROWS(tovak6c)};
inline constexpr u32 tovak6d_rows[] = {QEL_GUN_ROWS(tovak6d)};
inline constexpr u32 ti_rows[] = {QEL_GUN_ROWS(ti), colour_block_mark_init_ti::offset,
                                  activation_message_handler_ti::offset, impact_shake_ti::offset,
                                  emitter_init_ti::offset, emitter_destroy_ti::offset, emitter_update_ti::offset};

#undef QEL_BUFFER_ROWS
#undef QEL_GUN_ROWS

static_assert(image_rows_ordered(tovak2a_image, tovak2a_rows));
static_assert(image_rows_ordered(tovak2b_image, tovak2b_rows));
static_assert(image_rows_ordered(tovak2c_image, tovak2c_rows));
static_assert(image_rows_ordered(tovak3c_image, tovak3c_rows));
static_assert(image_rows_ordered(tovak3d_image, tovak3d_rows));
static_assert(image_rows_ordered(tovak3f_image, tovak3f_rows));
static_assert(image_rows_ordered(tovak4b_image, tovak4b_rows));
static_assert(image_rows_ordered(tovak4c_image, tovak4c_rows));
static_assert(image_rows_ordered(tovak4d_image, tovak4d_rows));
static_assert(image_rows_ordered(tovak5a_image, tovak5a_rows));
static_assert(image_rows_ordered(tovak6a_image, tovak6a_rows));
static_assert(image_rows_ordered(tovak6b_image, tovak6b_rows));
static_assert(image_rows_ordered(tovak6c_image, tovak6c_rows));
static_assert(image_rows_ordered(tovak6d_image, tovak6d_rows));
static_assert(image_rows_ordered(ti_image, ti_rows));
