// Every image's row list, gathered from the modules that register their rows.
#include "game/declarations/overlays/image_rows_decl.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(image_rows, every_image_has_rows_and_no_module_claims_another_modules_row) {
#define QEL_CHECK_IMAGE(name, bytes, sum, count)                              \
    EXPECT_GT(name##_rows.size(), 0u) << #name;                             \
    EXPECT_TRUE(image_rows_ordered(name##_image, name##_rows)) << #name;
    QEL_OVERLAYS(QEL_CHECK_IMAGE)
#undef QEL_CHECK_IMAGE
}

TEST(image_rows, an_image_lists_the_rows_of_every_module_it_carries) {
    // Level 1's own breakable, the lamp's create routine and the lever
    // switch's set-up: three modules that place rows in tovak1.
    for (u32 offset : {0x115d4u, 0x11aecu, 0x51bcu})
        EXPECT_NE(std::find(tovak1_rows.begin(), tovak1_rows.end(), offset), tovak1_rows.end()) << std::hex << offset;
}
