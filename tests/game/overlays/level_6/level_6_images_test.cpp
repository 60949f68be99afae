// The four level-6 images: an image of the listed size and word sum binds the
// native rows of the script heads; one word changed, none of them is bound.
#include <gtest/gtest.h>

#include "game/overlays/level_6/level_6.h"
#include "game/overlays/level_6/level_6_copies.h"
#include "game/overlays/level_6/tovak6a_blast.h"
#include "game/overlays/level_6/tovak6b_head.h"
#include "game/overlays/level_6/tovak6c_head.h"
#include "game/overlays/level_6/tovak6d_parts.h"
#include "runtime/core/function_table.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

TEST(level_6_images, listed_images_bind_their_rows_and_a_changed_one_runs_interpreted) {
    constexpr u32 image = 0x80100000;
    struct row {
        const char* name;
        u32 size, spare;
        std::vector<u32> rows;
    };
    const row rows[] = {
        {"tovak6a", 0x1fc44, 0x1fc40, {QEL_TOVAK6A_LEVEL_ROWS, QEL_TASK_EXIT_STUB_ROW(tovak6a), QEL_LEVEL6_COPY_ROWS_TOVAK6A,
                                      QEL_TOVAK6A_BLAST_ROWS}},
        {"tovak6b", 0x23c78, 0x23c74, {QEL_TASK_EXIT_STUB_ROW(tovak6b), QEL_LEVEL6_COPY_ROWS_TOVAK6B, QEL_TOVAK6B_LEVEL_ROWS}},
        {"tovak6c", 0x145d0, 0x145cc, {QEL_TASK_EXIT_STUB_ROW(tovak6c), QEL_TOVAK6C_LEVEL_ROWS}},
        {"tovak6d", 0x16c3c, 0x16c38, {QEL_TOVAK6D_LEVEL_ROWS, QEL_TOVAK6D_PARTS_ROWS}},
    };
    for (const row& r : rows) {
        fresh_machine m;
        ASSERT_TRUE(listed_overlay_load(r.name, image, r.spare)) << r.name;
        for (u32 offset : r.rows) EXPECT_NE(host_function_for(image + offset), nullptr) << r.name << " " << offset;
        // Not a row: no native function there.
        EXPECT_EQ(host_function_for(image + r.rows.front() + 4), nullptr) << r.name;

        guest_write32(m.ctx, image + 0x100, guest_read32(m.ctx, image + 0x100) + 1);
        overlay_register(image, image + r.size);
        for (u32 offset : r.rows) EXPECT_EQ(host_function_for(image + offset), nullptr) << r.name << " " << offset;
    }
}
