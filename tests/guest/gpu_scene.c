/* Draws one test scene twice: into the display buffer at y 0 through direct
   GP0 port writes, and into the buffer at y 256 as a DMA linked list (an
   ordering table of four empty slots, then one packet per command). Both
   pictures must come out the same. Results: GPUSTAT, then pixels read back
   through a VRAM-to-CPU transfer from both buffers. */
#include "guest.h"

#define GP0 (*(volatile u32*)0x1f801810)
#define GP1 (*(volatile u32*)0x1f801814)
#define DMA2_MADR (*(volatile u32*)0x1f8010a0)
#define DMA2_BCR (*(volatile u32*)0x1f8010a4)
#define DMA2_CHCR (*(volatile u32*)0x1f8010a8)
#define DPCR (*(volatile u32*)0x1f8010f0)

static int to_list;
static u32* cursor;
static u32* packet;

static void begin(void) {
    if (to_list) packet = cursor++;
}
static void word(u32 w) {
    if (to_list)
        *cursor++ = w;
    else
        GP0 = w;
}
static void end(void) {
    if (to_list) *packet = (u32)(cursor - packet - 1) << 24 | ((u32)cursor & 0xffffff);
}
static void command(const u32* words, int n) {
    begin();
    for (int i = 0; i < n; ++i) word(words[i]);
    end();
}
#define CMD(...)                                   \
    do {                                           \
        const u32 w_[] = {__VA_ARGS__};            \
        command(w_, sizeof w_ / sizeof w_[0]);     \
    } while (0)

static u32 xy(int x, int y) { return (u32)(x & 0x7ff) | (u32)(y & 0x7ff) << 16; }
static u16 rgb5(int r, int g, int b) { return (u16)(r | g << 5 | b << 10); }

/* CPU-to-VRAM transfer of w x h halfwords made by texel(u, v). */
static void upload(int x, int y, int w, int h, u16 (*texel)(int, int)) {
    begin();
    word(0xa0000000);
    word(xy(x, y));
    word((u32)h << 16 | (u32)w);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; u += 2) word(texel(u, v) | (u32)texel(u + 1, v) << 16);
    end();
}

static u16 clut16(int i, int v) {
    (void)v;
    if (i == 0) return 0;
    return rgb5(i * 2, 31 - i * 2, 16) | (i >= 8 ? 0x8000 : 0);
}
static u16 clut256(int i, int v) {
    (void)v;
    return i == 0 ? 0 : rgb5(i & 31, (i >> 3) & 31, 31 - (i & 31));
}
static u16 tex4(int h, int v) { /* halfword h holds texels 4h..4h+3 */
    u16 w = 0;
    for (int k = 0; k < 4; ++k) w |= (u16)(((4 * h + k) ^ v) & 15) << (4 * k);
    return w;
}
static u16 tex8(int h, int v) {
    return (u16)((2 * h * 16 + v) & 255) | (u16)(((2 * h + 1) * 16 + v) & 255) << 8;
}
static u16 tex15(int u, int v) { return u == v ? 0 : rgb5(u * 2, v * 2, 31 - u); }

static void scene(int y0) {
    const u32 clut4 = (u32)(320 / 16 | 480 << 6) << 16, clut8 = (u32)(320 / 16 | 481 << 6) << 16;
    const u32 dither = 1 << 9;
    CMD(0xe1000000 | dither, 0xe2000000, 0xe3000000 | (u32)y0 << 10, 0xe4000000 | 319 | (u32)(y0 + 239) << 10,
        0xe5000000 | (u32)(y0 & 0x7ff) << 11, 0xe6000000);
    CMD(0x02302010, xy(0, y0), xy(320, 240));
    upload(320, 480, 16, 1, clut16);
    upload(320, 481, 256, 1, clut256);
    upload(320, 0, 4, 16, tex4);
    upload(384, 0, 8, 16, tex8);
    upload(448, 0, 16, 16, tex15);
    /* Flat and Gouraud triangles. */
    CMD(0x200000ff, xy(10, 10), xy(90, 20), xy(30, 80));
    CMD(0x300000ff, xy(100, 10), 0x0000ff00, xy(180, 30), 0x00ff0000, xy(120, 90));
    /* 4-bit textured quad, modulated, page 5, scaled up 4 times. */
    CMD(0x2c808080, xy(200, 10), clut4 | 0x0000, xy(264, 10), (5u << 16) | 0x000f, xy(200, 74),
        0x0f00, xy(264, 74), 0x0f0f);
    /* 8-bit sprite (page 6), raw 15-bit sprite (page 7), 15-bit with a texture window. */
    CMD(0xe1000000 | dither | 6 | 1 << 7);
    CMD(0x64808080, xy(10, 100), clut8, 0x00100010);
    CMD(0xe1000000 | dither | 7 | 2 << 7);
    CMD(0x65808080, xy(40, 100), 0, 0x00100010);
    CMD(0xe2000000 | 1);
    CMD(0x64606060, xy(70, 100), 0, 0x00100020);
    CMD(0xe2000000);
    /* Semi-transparent rectangles in the four modes over a grey band. */
    CMD(0x60606060, xy(0, 125), 0x00280140);
    for (int m = 0; m < 4; ++m) {
        CMD(0xe1000000 | dither | (u32)m << 5);
        CMD(0x624080c0, xy(10 + 50 * m, 130), 0x001e0028);
    }
    /* Semi-transparent 4-bit triangle: only CLUT entries 8-15 (bit 15) blend. */
    CMD(0x26808080, xy(230, 120), clut4, xy(310, 130), (5u << 16) | 1 << 21 | 0x000f, xy(250, 165), 0x0f00);
    /* Lines and a polyline. */
    CMD(0x40ffffff, xy(10, 180), xy(300, 200));
    CMD(0x500000ff, xy(10, 200), 0x00ff0000, xy(300, 185));
    CMD(0x4800ffff, xy(200, 100), xy(250, 110), xy(300, 100), xy(310, 150), 0x55555555);
    /* Mask bits: a green square marked, then a magenta bar that must not cover it. */
    CMD(0xe6000001);
    CMD(0x6000ff00, xy(250, 205), 0x00140014);
    CMD(0xe6000002);
    CMD(0x60ff00ff, xy(240, 210), 0x000a0028);
    CMD(0xe6000000);
}

static u32 read_pixels(int x, int y) {
    GP0 = 0xc0000000;
    GP0 = xy(x, y);
    GP0 = 0x00010002;
    return *(volatile u32*)0x1f801810;
}

static u32 list_memory[8192] __attribute__((aligned(4)));

int guest_main(u32* out) {
    int n = 0;
    GP1 = 0x00000000;
    GP1 = 0x08000001; /* 320 x 240, 15-bit */
    GP1 = 0x06000000 | 0x260 | 0xc60 << 12;
    GP1 = 0x07000000 | 16 | 256 << 10;
    GP1 = 0x05000000;
    GP1 = 0x03000000;

    to_list = 0;
    scene(0);

    /* The same scene as a linked list: four empty slots, head at the top. */
    u32* ot = list_memory;
    for (int i = 0; i < 4; ++i) ot[i] = i == 0 ? 0 : ((u32)&ot[i - 1] & 0xffffff);
    cursor = list_memory + 64;
    ot[0] = (u32)cursor & 0xffffff;
    to_list = 1;
    scene(256);
    *cursor = 0x00ffffff;
    DPCR |= 0x800;
    DMA2_MADR = (u32)&ot[3];
    DMA2_BCR = 0;
    DMA2_CHCR = 0x01000401;

    /* The GPU is busy with the list for a while: wait until it takes commands. */
    while (!(GP1 & (1u << 26)))
        ;
    out[n++] = GP1 & 0x7fffffff;
    out[n++] = read_pixels(15, 15);
    out[n++] = read_pixels(15, 256 + 15);
    out[n++] = read_pixels(255, 207);
    out[n++] = read_pixels(255, 256 + 207);
    return n;
}
