/*
 * Pins the byte offsets, record sizes and fixed addresses of the camera records. Each offset is
 * the accessor's address minus the record's base, so the base chosen here does not affect the
 * result.
 */
#include <gtest/gtest.h>

#include "tests/game/main/camera/camera_fixture.h"

// The layout the runtime, the mods and the level overlays share.
TEST(camera_records, layout_shared_with_the_runtime_and_the_mods) {
    camera_fixture f;
    camera_state c(f.ctx, 0x80100000);
    // For indexed fields the last element is pinned: trail point 11 at 424 ends where the count
    // begins at 432, and the last matrix translation word at 476 closes the 480-byte record.
    const std::pair<u32, u32> fields[] = {
        {c.flags_address(), 24},          {c.angle_address(), 32},          {c.forced_target_address(), 44},
        {c.distance_address(), 56},       {c.owner_address(), 64},          {c.mode_flags_address(), 100},
        {c.mode_distance_address(), 108}, {c.mode_number_address(), 119},   {c.mode_stack_address(), 124},
        {c.fixed_look_at_address(), 148}, {c.fixed_eye_address(), 156},     {c.eye_point_address(), 164},
        {c.look_source_address(), 180},   {c.look_at_point_address(), 228}, {c.swept_eye_address(), 244},
        {c.look_move().at, 304},          {c.eye_move().at, 320},           {c.trail_point(11).at, 424},
        {c.trail_count_address(), 432},   {c.path_address(), 436},          {c.matrix().t_address(2), 476},
    };
    for (auto [address, offset] : fields) EXPECT_EQ(address - c.at, offset);
    EXPECT_EQ(camera_state::record_size, 480u);
    EXPECT_EQ(mode_block::record_size, 24u);
    EXPECT_EQ(camera_mode_entry::record_size, 44u);
    view_camera_record v = view_camera_state(f.ctx);
    EXPECT_EQ(v.at, 0x800f0924u);
    EXPECT_EQ(v.matrix_address(), 0x800f0930u);  // the render view's attached camera
    // These names share storage: writing the position changes the matrix translation, and writing
    // the heading changes angle 1.
    EXPECT_EQ(v.matrix().t_address(0), v.position_address(0));
    EXPECT_EQ(v.angle_address(1), v.heading_address());
}
