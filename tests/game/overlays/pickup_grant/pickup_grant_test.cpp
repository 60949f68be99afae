// The pickup grant of tovak2b and tovak2d: one call of the pickup service
// with pickup 21.
#include <gtest/gtest.h>

#include "game/declarations/main/scripts/scripts.h"
#include "game/overlays/pickup_grant/pickup_grant.h"
#include "tests/game/main/call_recorder.h"

TEST(pickup_grant, gives_pickup_21_once) {
    for (const char* image : {"tovak2b", "tovak2d"}) {
        game_machine m;
        // Both overlays are loaded at separate bases on every pass, whichever one is called.
        synthetic_overlay_load("tovak2b", &overlay_base_tovak2b, 0x80100000, tovak2b_image.size + 4);
        synthetic_overlay_load("tovak2d", &overlay_base_tovak2d, 0x80140000, tovak2d_image.size + 4);
        call_recorder rec;
        rec.watch(pickup_apply::address);
        // Seeds a0 with a value other than 21, so the 21 checked below cannot be a leftover
        // argument.
        m.ctx.a0() = 7;
        // Index 6 is the last letter, the only one that differs between the two names.
        if (image[6] == 'd')
            call<pickup_21_grant_tovak2d>(m.ctx);
        else
            call<pickup_21_grant_tovak2b>(m.ctx);
        // Must be fatal: with no recorded call, calls[0] below would read past an empty list.
        ASSERT_EQ(rec.calls.size(), 1u) << image;
        EXPECT_EQ(rec.calls[0].address, pickup_apply::address) << image;
        EXPECT_EQ(rec.calls[0].a0, 21u) << image;
    }
}
