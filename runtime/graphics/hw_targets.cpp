// Where the hardware renderer draws and how its pictures reach the window or
// a file: targets 0 (VRAM) and 1 (in-between picture), the six off-screen
// targets 2..7, presentation with letterboxing, and the BMP writers.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/graphics/hw_internal.h"

namespace {

// Turns the number in hw.current_target into a framebuffer, a texture and a coordinate mapping,
// and takes finished pictures from there to the window or a BMP. Queued drawing belongs to the
// target and mapping it was recorded under, so hw_flush runs before either changes. An off-screen
// target must be made by offscreen_target_ensure before it can be cleared, drawn or read.
// Presentation clears the window, draws the letterboxed picture, runs the UI, serves a waiting
// screenshot and swaps last. These scratch vectors are shared by the BMP writers and the
// screenshot, so their contents last until the next such call.
std::vector<u8> picture_rgba;
std::vector<u32> picture;
std::vector<u32> output;

// Null for targets 0 and 1 and for numbers out of range, so callers also use it to ask whether a
// target is off-screen. It takes the -1 of hw.presented as well.
offscreen_target* offscreen_at(int t) {
    if (t < offscreen_first || t >= offscreen_first + offscreen_count) return nullptr;
    return &hw.offscreen[t - offscreen_first];
}

// The source alpha is dropped and the result is opaque: bytes 10 20 30 (hex) become 0xff102030.
inline u32 argb_of(const u8* p) { return 0xff000000u | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2]; }

// Source of a display: the in-between picture when the record asks for it and
// it exists, else VRAM.
u32 display_source_texture(const display_record& d) {
    return d.in_between && hw.inbetween_texture ? hw.inbetween_texture : hw.vram_texture;
}

// The display area drawn into the bound target: 15-bit through the sampler,
// 24-bit decoded byte by byte. `flip` for the window, whose row 0 is at the bottom.
void display_draw(u32 texture, const display_record& d, u32 sampler, bool flip) {
    // The picture has to replace what is there, whatever blending and depth test the last
    // primitives left set.
    hw_blend_set(hw_blend::opaque);
    hw_depth_set(hw_depth::off);
    hw_texture_bind(0, texture, sampler);
    if (d.colour_24bit) {
        // The 24-bit mode gets its rectangle in console pixels, wrapped into VRAM, because
        // three-byte pixels must be located by byte. A size of zero becomes 1.
        const float src[4] = {(float)(d.x & 1023), (float)(d.y & 511), (float)std::max(d.width, 1),
                              (float)std::max(d.height, 1)};
        cbuffer_update_with(3, flip ? 1 : 0, src);
    } else {
        // The 15-bit mode gets fractions of VRAM, which hold at any render scale: x 256 of 1024 is
        // 0.25.
        const float src[4] = {(float)d.x / vram_width, (float)d.y / vram_height, (float)d.width / vram_width,
                              (float)d.height / vram_height};
        cbuffer_update_with(0, flip ? 1 : 0, src);
    }
    full_draw(hw.present_program);
    // Unbound so that the texture is not still being sampled when its own framebuffer is next
    // drawn into.
    hw_texture_bind(0, 0, 0);
}

// out (n x h_out) from a picture (pw x ph) shown as w_scaled x h_out: column j
// takes picture column (w_scaled j / n) pw / w_scaled, nearest.
void resample(const u32* pic, s32 pw, s32 ph, s32 w_scaled, s32 h_out, s32 n) {
    output.resize((size_t)n * h_out);
    for (s32 i = 0; i < h_out; ++i) {
        // 64-bit products keep large pictures from overflowing. As i stays below h_out, the row
        // stays below ph.
        const s32 row = (s32)((s64)i * ph / h_out);
        for (s32 j = 0; j < n; ++j) {
            // Evaluated left to right, truncating at each division. With w_scaled 640, n 960 and
            // pw 320, column 480 gives 320 in the scaled picture and then 160 in the source.
            const s32 column = (s32)((s64)w_scaled * j / n * pw / w_scaled);
            output[(size_t)i * n + j] = pic[(size_t)row * pw + column];
        }
    }
}

double aspect_now() { return hw_links.display_aspect ? hw_links.display_aspect() : 4.0 / 3.0; }

}  // namespace

// Yields the mapping pixel = (coordinate - origin) * scale. Targets 0 and 1 start at the origin
// with the render scale on both axes; an off-screen target shows the window last set for it.
void target_view_get(float& origin_x, float& origin_y, float& scale_x, float& scale_y) {
    if (const offscreen_target* o = offscreen_at(hw.current_target)) {
        origin_x = o->origin_x;
        origin_y = o->origin_y;
        scale_x = o->scale_x;
        scale_y = o->scale_y;
        return;
    }
    origin_x = origin_y = 0;
    scale_x = scale_y = (float)hw.scale;
}

u32 target_framebuffer() {
    if (const offscreen_target* o = offscreen_at(hw.current_target)) return o->target;
    // Target 1 falls back to VRAM while there is no in-between framebuffer; target_texture and
    // target_bind choose the same way.
    return hw.current_target == 1 && hw.inbetween_target ? hw.inbetween_target : hw.vram_target;
}

// The size is in real pixels, render scale included, and is filled in even when the returned
// texture is 0.
u32 target_texture(s32& width, s32& height) {
    if (const offscreen_target* o = offscreen_at(hw.current_target)) {
        width = o->width;
        height = o->height;
        return o->target ? o->colour : 0;
    }
    width = vram_width * hw.scale;
    height = vram_height * hw.scale;
    return hw.current_target == 1 && hw.inbetween_target ? hw.inbetween_texture : hw.vram_texture;
}

void target_bind(const s32* scissor) {
    float ox, oy, sx, sy;
    target_view_get(ox, oy, sx, sy);
    s32 left = 0, top = 0, right = 0, bottom = 0;
    if (scissor) {
        // The edges round outwards so that a fractional scale loses no covered pixel: at scale
        // 1.5, columns 1 to 2 become pixels 1 up to, not including, 5.
        left = std::max((s32)std::floor((scissor[0] - ox) * sx), 0);
        top = std::max((s32)std::floor((scissor[1] - oy) * sy), 0);
        // The scissor's far corner is inclusive, hence the + 1: columns 0 to 319 at scale 4 end at
        // 1280.
        right = (s32)std::ceil((scissor[2] + 1 - ox) * sx);
        bottom = (s32)std::ceil((scissor[3] + 1 - oy) * sy);
    }
    if (const offscreen_target* o = offscreen_at(hw.current_target)) {
        // An absent target draws nowhere: its scissor is empty.
        const bool present = o->target != 0;
        // The viewport spans the whole of VRAM at the target's scale, shifted so that the window's
        // origin lands on pixel 0. With origin 320 and scale 2 it starts at -640. Primitives can
        // therefore keep their VRAM coordinates.
        hw_target_bind(present ? o->target : hw.vram_target, -ox * sx, -oy * sy, vram_width * sx, vram_height * sy,
                       scissor || !present, left, top, present ? right - left : 0, present ? bottom - top : 0);
        return;
    }
    const u32 t = hw.current_target == 1 && hw.inbetween_target ? hw.inbetween_target : hw.vram_target;
    hw_target_bind(t, 0, 0, (float)(vram_width * hw.scale), (float)(vram_height * hw.scale), scissor != nullptr,
                   left, top, right - left, bottom - top);
}

void hw_select_target(int target) {
    if (target == hw.current_target) return;
    // The queue goes out while current_target still names the target it was meant for.
    hw_flush();
    hw.current_target = std::clamp(target, 0, offscreen_first + offscreen_count - 1);
}

// Leaves an existing target of the same size alone, contents included; any other size rebuilds it
// and resets its mapping to origin 0, scale 1. False means there is nothing to draw into.
bool offscreen_target_ensure(int t, int width, int height) {
    offscreen_target* o = offscreen_at(t);
    if (!hw.ready || !o || width < 1 || height < 1) return false;
    if (o->target && o->width == width && o->height == height) return true;
    hw_flush();
    hw_target_release(o->target);
    hw_texture_release(o->colour);
    hw_texture_release(o->depth);
    // With the size at zero, a failure further down cannot pass the size test above, so the next
    // call tries again.
    o->width = o->height = 0;
    if (!hw_target_size_fits(width, height)) {
        log_printf("hw renderer: off-screen target %d of %dx%d exceeds the GL limit (%d)\n", t, width, height,
                   hw_device_limits().texture_size);
        return false;
    }
    o->colour = hw_texture_create(hw_format::rgba8, width, height);
    if (!o->colour) return false;
    o->depth = hw_texture_create(hw_format::depth32f, width, height);  // a missing depth buffer is no error
    o->target = hw_target_create(o->colour, o->depth);
    // If the framebuffer cannot be made with the depth buffer, it is tried once more with colour
    // alone.
    if (!o->target && o->depth) {
        hw_texture_release(o->depth);
        o->target = hw_target_create(o->colour, 0);
    }
    if (!o->target) {
        hw_texture_release(o->colour);
        return false;
    }
    o->width = width;
    o->height = height;
    o->origin_x = o->origin_y = 0;
    o->scale_x = o->scale_y = 1;
    hw.depth_stamp[t] = -1000;
    return true;
}

// Starts a new picture: the given window of coordinates is stretched over the whole target and the
// target is cleared. A window 320 wide on a target 640 wide gives scale 2.
void offscreen_target_begin(int t, float x, float y, float width, float height, const float colour[4]) {
    offscreen_target* o = offscreen_at(t);
    if (!o || !o->target || width < 1 || height < 1) return;
    hw_flush();
    o->origin_x = x;
    o->origin_y = y;
    o->scale_x = (float)o->width / width;
    o->scale_y = (float)o->height / height;
    // -1 takes the place of a depth value where there is no depth buffer, as for the window in
    // hw_present.
    hw_target_clear(o->target, colour, o->depth ? 0.0f : -1.0f);
    hw.depth_stamp[t] = -1000;
}

// Moves the window of the selected target without clearing, so further drawing lands on top of the
// existing picture.
void offscreen_target_set_window(float x, float y, float width, float height) {
    offscreen_target* o = offscreen_at(hw.current_target);
    if (!o || width <= 0 || height <= 0) return;
    // Triangles already queued were meant for the old origin and scale.
    hw_flush();
    o->origin_x = x;
    o->origin_y = y;
    o->scale_x = (float)o->width / width;
    o->scale_y = (float)o->height / height;
}

void offscreen_target_draw_display(int t, const display_record& display) {
    offscreen_target* o = offscreen_at(t);
    if (!o || !o->target) return;
    hw_flush();
    // Bound directly, not through target_bind: the display fills the whole target whatever its
    // window is, and hw.current_target stays unchanged.
    hw_target_bind(o->target, 0, 0, (float)o->width, (float)o->height, false);
    display_draw(display_source_texture(display), display, hw.linear_sampler, false);
}

u32 offscreen_target_texture(int t) {
    const offscreen_target* o = offscreen_at(t);
    return o && o->target ? o->colour : 0;
}

bool offscreen_target_write_bmp(int t, const char* path) {
    const offscreen_target* o = offscreen_at(t);
    if (!o || !o->target) return false;
    hw_flush();
    picture_rgba.resize((size_t)o->width * o->height * 4);
    if (!hw_target_read(o->target, 0, 0, o->width, o->height, picture_rgba.data())) return false;
    picture.resize((size_t)o->width * o->height);
    // Rows are kept in the order they are read, unlike the window's picture in hw_present, which
    // is turned over.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = argb_of(&picture_rgba[i * 4]);
    return bmp_write(path, picture.data(), o->width, o->height);
}

void offscreen_target_present(int t, const display_record& display) {
    const offscreen_target* o = offscreen_at(t);
    if (!o || !o->target) return;
    // hw.presented tells hw_present to show this target's colour texture in place of the display
    // and to wait at the swap. It goes back to -1 so that later frames show the display again.
    hw.presented = t;
    hw_backend.present(display);
    hw.presented = -1;
}

// Stores the path; the picture is taken by the next hw_present that has a window. A second request
// before then replaces the first.
void hw_screenshot_request(const std::string& path) {
    hw.screenshot = path;
    hw.screenshot_error = 0;
}

int hw_screenshot_error() { return hw.screenshot_error; }

void hw_present(const display_record& display) {
    // Done before the window test, so queued drawing reaches its target even when there is no
    // window.
    hw_flush();
    if (!hw.window) return;
    // A window whose size is not known (yet) gets no picture, but the UI,
    // a requested screenshot's turn and the swap still happen.
    int W = 0, H = 0;
    if (!hw_links.window_size || !hw_links.window_size(W, H) || W < 1 || H < 1) W = H = 0;
    hw_target_bind(0, 0, 0, (float)W, (float)H, false);
    const float black[4] = {0, 0, 0, 1};
    hw_target_clear(0, black, -1);
    if (!display.display_disabled && W > 0) {
        // The display aspect kept, centred, with black bars.
        const double a = aspect_now();
        // Full width is tried first, then full height if that is too tall. A 1920x1080 window at
        // 4:3 would need 1440 rows, so it gets 1440x1080 with 240 columns of black on either side.
        double w = W, h = W / a;
        if (h > H) {
            h = H;
            w = H * a;
        }
        hw_target_bind(0, (float)((W - w) / 2), (float)((H - h) / 2), (float)w, (float)h, false);
        const u32 sampler = hw_options.present_linear ? hw.linear_sampler : hw.point_sampler;
        if (const offscreen_target* o = offscreen_at(hw.presented)) {
            hw_blend_set(hw_blend::opaque);
            hw_depth_set(hw_depth::off);
            hw_texture_bind(0, o->colour, sampler);
            const float src[4] = {0, 0, 1, 1};
            cbuffer_update_with(0, 1, src);
            full_draw(hw.present_program);
            hw_texture_bind(0, 0, 0);
        } else {
            display_draw(display_source_texture(display), display, sampler, true);
        }
    }
    // Back to the whole window, or the UI would be squeezed into the letterboxed area.
    hw_target_bind(0, 0, 0, (float)W, (float)H, false);
    if (hw_links.ui_frame) hw_links.ui_frame();
    // Read before the swap, since the back buffer's contents are undefined after it.
    if (!hw.screenshot.empty()) {
        // The window's picture, UI included; its row 0 is the bottom row.
        // Without a size there is nothing to write and the request lapses.
        picture_rgba.resize((size_t)W * H * 4);
        if (W > 0 && hw_target_read(0, 0, 0, W, H, picture_rgba.data())) {
            picture.resize((size_t)W * H);
            for (int i = 0; i < H; ++i)
                for (int j = 0; j < W; ++j)
                    picture[(size_t)i * W + j] = argb_of(&picture_rgba[((size_t)(H - 1 - i) * W + j) * 4]);
            // The one who asked says it (the shell's frame end).
            errno = 0;
            // errno is cleared first so that an old error is not reported; EIO stands for a
            // failure that set none.
            if (!bmp_write(hw.screenshot.c_str(), picture.data(), W, H)) hw.screenshot_error = errno ? errno : EIO;
        }
        hw.screenshot.clear();
    }
    const bool callback = hw_links.present_callback_active && hw_links.present_callback_active();
    // An active present callback switches off the vsync wait, but an off-screen picture waits in
    // either case.
    const bool wait = (hw_options.vsync && !callback) || hw.presented >= 0;
    if (hw_links.swap) hw_links.swap(wait ? 1 : 0);
}

bool hw_write_frame_bmp(const display_record& display, const char* path) {
    if (!hw.ready) return false;
    const s32 s = hw.scale;
    // Brings large scales down to about twice console size: scale 8 is divided by 4, and scale 5
    // by 2, so 320 columns become 800. Scales 1 to 3 stay whole.
    const s32 d = s < 4 ? 1 : s / 2;
    const s32 x = display.x & 1023, y = display.y & 511;
    const s32 w = std::min(std::max(display.width, 1), vram_width - x);
    const s32 h = std::min(std::max(display.height, 1), vram_height - y);
    const s32 w_scaled = w * s / d, h_scaled = h * s / d;
    // The height is kept and the width follows from the aspect, rounded: 480 rows at 4:3 give 640
    // columns.
    const s32 n = std::max(1, (s32)(aspect_now() * h_scaled + 0.5));
    const u32 source = display.in_between && hw.inbetween_target ? hw.inbetween_target : hw.vram_target;
    s32 pw = 0, ph = 0;
    if (display.display_disabled) {
        // As the software picture: black.
        pw = w_scaled;
        ph = h_scaled;
        picture.assign((size_t)pw * ph, 0);
    } else if (display.colour_24bit) {
        // 24-bit pictures hold console pixels only: decode the bytes of the
        // whole VRAM (a row's pixels run on into the next row).
        s32 vw = 0, vh = 0;
        // Dividing by the full scale s gives one pixel per console pixel, which the byte decoding
        // below relies on.
        if (!vram_readback(0, 0, vram_width, vram_height, s, source, picture_rgba, vw, vh)) return false;
        static std::vector<u8> bytes;
        bytes.resize((size_t)vram_width * vram_height * 2);
        for (size_t i = 0; i < (size_t)vram_width * vram_height; ++i) {
            const u8* p = &picture_rgba[i * 4];
            // Rounds 8 bits back to the nearest 5-bit level: 255 gives 31 and 132 gives 16.
            // Truncation could miss by one and corrupt the packed bytes.
            u32 r = (p[0] * 31u + 127) / 255, g = (p[1] * 31u + 127) / 255, b = (p[2] * 31u + 127) / 255;
            u16 half = (u16)(r | g << 5 | b << 10 | (p[3] >= 128 ? 0x8000 : 0));
            bytes[2 * i] = (u8)half;
            bytes[2 * i + 1] = (u8)(half >> 8);
        }
        pw = std::max(display.width, 1);
        ph = std::max(display.height, 1);
        picture.resize((size_t)pw * ph);
        for (s32 i = 0; i < ph; ++i) {
            // x counts 16-bit units, hence two bytes each, while a picture pixel takes three:
            // pixel 2 starts 6 bytes after the base.
            size_t base = (size_t)((y + i) & 511) * vram_width * 2 + 2 * (size_t)x;
            for (s32 j = 0; j < pw; ++j) {
                size_t o = base + 3 * (size_t)j;
                // The remainder wraps a picture that runs past the end of VRAM back to its start.
                picture[(size_t)i * pw + j] = 0xff000000u | (u32)bytes[o % bytes.size()] << 16 |
                                              (u32)bytes[(o + 1) % bytes.size()] << 8 | bytes[(o + 2) % bytes.size()];
            }
        }
    } else {
        if (!vram_readback(x, y, w, h, d, source, picture_rgba, pw, ph)) return false;
        picture.resize((size_t)pw * ph);
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = argb_of(&picture_rgba[i * 4]);
    }
    // Whichever branch ran, picture now holds pw x ph pixels, which are stretched to the final
    // size here.
    resample(picture.data(), pw, ph, w_scaled, h_scaled, n);
    return bmp_write(path, output.data(), n, h_scaled);
}
