#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/graphics/gpu.h"
#include "tests/support/file_bytes.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"

// The scene program draws one picture through GP0 port writes into the
// buffer at y 0 and as a DMA linked list into the buffer at y 256; the
// pictures the backend writes of both buffers must equal the kept picture.
TEST(gpu_guest, ports_and_linked_list_draw_the_kept_picture) {
    fresh_machine m;
    std::vector<u32> out = guest_program_run(m.ctx, "gpu_scene");
    ASSERT_EQ(out.size(), 5u);
    // Ready bits, 320 wide, dither, and the last polygon's page 5 with mode 1.
    EXPECT_EQ(out[0], 0x14000000u | 1 << 17 | 0x2000 | 0x200 | 0x25);
    EXPECT_EQ(out[1], out[2]);  // the two buffers agree where read back
    EXPECT_EQ(out[3], out[4]);
    EXPECT_EQ(out[1], 0x001f001fu);  // inside the red triangle
    EXPECT_EQ(out[3] & 0x8000, 0x8000u);  // the masked green square kept its mark

    std::filesystem::create_directory("shots");
    ASSERT_TRUE(gpu_backend->write_frame_bmp(display_snapshot(), "shots/f000001.bmp"));  // buffer at y 0
    gpu_gp1_write(0x05000000 | 256 << 10);
    ASSERT_TRUE(gpu_backend->write_frame_bmp(display_snapshot(), "shots/f000002.bmp"));  // buffer at y 256
    // QEL_KEEP_PICTURES names a folder that receives the picture drawn here.
    if (const char* keep = std::getenv("QEL_KEEP_PICTURES"))
        std::filesystem::copy_file("shots/f000001.bmp", std::string(keep) + "/scene.bmp",
                                   std::filesystem::copy_options::overwrite_existing);
    // Joined with append, not `+`: g++ 12 takes the move of a `+` result for a write out of bounds (false).
    const std::string kept = file_text(std::string(QEL_TEST_DATA_DIR).append("/gpu/scene.bmp"));
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(file_text("shots/f000001.bmp") == kept) << "port-drawn picture differs";
    EXPECT_TRUE(file_text("shots/f000002.bmp") == kept) << "list-drawn picture differs";
}
