/* The project's demonstration disc: draws the test scene once, then moves a
   block along the bottom edge on every vertical blank, for ever. */
#define guest_main scene_main
#include "gpu_scene.c"
#undef guest_main

#define I_STAT (*(volatile u32*)0x1f801070)

int guest_main(u32* out) {
    scene_main(out);
    for (u32 frame = 0;; ++frame) {
        while (!(I_STAT & 1)) {
        }
        I_STAT = ~1u;
        int x = (int)(frame * 2 % 300);
        GP0 = 0xe3000000;
        GP0 = 0xe4000000 | 319 | 239 << 10;
        GP0 = 0xe5000000;
        GP0 = 0x02302010;
        GP0 = xy(0, 222);
        GP0 = xy(320, 18);
        GP0 = 0x6000ffff;
        GP0 = xy(x, 224);
        GP0 = 0x000e0014;
    }
    return 0;
}
