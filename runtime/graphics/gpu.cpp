/*
 * Carries out the words the guest writes to the GPU's two ports and answers its reads. Drawing
 * words are gathered in a FIFO until the command is whole, then executed through the current
 * backend; running transfers and polylines take the incoming words instead. Pictures are drawn at
 * once, while the time they would cost is added to busy_until, which delays the guest and shows in
 * the status word. Collection passes and replays run the same command code, with flags that hold
 * back drawing or costs. The whole state can be saved and loaded, a load being staged in copies
 * first.
 */
#include "runtime/graphics/gpu.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_wait.h"
#include "runtime/core/log.h"
#include "runtime/devices/timers.h"
#include "runtime/graphics/gpu_capture.h"
#include "runtime/graphics/software_renderer.h"

alignas(64) u16 vram_mirror[vram_width * vram_height];
gpu_state gpu;

namespace {
// The one list of the fields, for both directions (K is const when giving back).
template <bool keep, class K>
void command_state_copy(K& k) {
    // A field missing from this list keeps whatever the commands run between keeping and giving
    // back have left in it, so command state added to the GPU belongs here too.
    gpu_field_copy<keep>(gpu.status, k.status);
    gpu_field_copy<keep>(gpu.draw, k.draw);
    gpu_field_copy<keep>(gpu.offset_x, k.offset_x);
    gpu_field_copy<keep>(gpu.offset_y, k.offset_y);
    gpu_field_copy<keep>(gpu.attr, k.attr);
    gpu_field_copy<keep>(gpu.fifo, k.fifo);
    gpu_field_copy<keep>(gpu.fifo_tag, k.fifo_tag);
    gpu_field_copy<keep>(gpu.fifo_pos, k.fifo_pos);
    gpu_field_copy<keep>(gpu.fifo_len, k.fifo_len);
    gpu_field_copy<keep>(gpu.polyline_active, k.polyline_active);
    gpu_field_copy<keep>(gpu.polyline_shaded, k.polyline_shaded);
    gpu_field_copy<keep>(gpu.expect_colour, k.expect_colour);
    gpu_field_copy<keep>(gpu.polyline_last, k.polyline_last);
    gpu_field_copy<keep>(gpu.polyline_colour, k.polyline_colour);
    gpu_field_copy<keep>(gpu.transfer, k.transfer);
    gpu_field_copy<keep>(gpu.no_side_effects, k.no_side_effects);
    gpu_field_copy<keep>(gpu.list_pass, k.list_pass);
}
}  // namespace

void gpu_command_state_keep(gpu_command_state& kept) { command_state_copy<true>(kept); }
void gpu_command_state_give_back(const gpu_command_state& kept) { command_state_copy<false>(kept); }
const renderer_backend* gpu_backend = &software_backend;
gpu_options_record gpu_options;
gpu_link_table gpu_links;

namespace {

constexpr u32 status_reset_value = 0x14802000;

// Moves bit 10 up to the sign bit and back: 0x7ff becomes -1 and 0x400 becomes -1024.
inline s32 sign_extend11(u32 v) { return (s32)(v << 21) >> 21; }

// --- The work of each command, in GPU clocks (see gpu_spend) ---

// Pixels inside the drawing area at most.
u64 clip_pixels() {
    // Both corners are inside the area, so 0..319 is 320 pixels wide. An area with its corners the
    // wrong way round counts as 0.
    s64 w = (s64)gpu.draw.clip_x2 - gpu.draw.clip_x1 + 1, h = (s64)gpu.draw.clip_y2 - gpu.draw.clip_y1 + 1;
    return w > 0 && h > 0 ? (u64)(w * h) : 0;
}

// One clock for the pixel, one more for a texture and one more for semi-transparency, which is
// command bit 0x02.
u64 per_pixel(u32 command, bool textured) { return 1 + (textured ? 1 : 0) + ((command & 0x02) ? 1 : 0); }

u64 triangle_pixels(const s32* x, const s32* y, int a, int b, int c) {
    // The cross product is twice the area, and its sign depends just on the winding, so the
    // absolute value is halved: corners (0,0), (10,0), (0,10) give 100 / 2 = 50.
    s64 cross = ((s64)x[b] - x[a]) * ((s64)y[c] - y[a]) - ((s64)x[c] - x[a]) * ((s64)y[b] - y[a]);
    return (u64)(cross < 0 ? -cross : cross) / 2;
}

u64 polygon_work(u32 command, int length) {
    const bool quad = command & 0x08, shaded = command & 0x10, textured = command & 0x04;
    s32 x[4], y[4];
    int k = 1;
    for (int i = 0; i < (quad ? 4 : 3); ++i) {
        // The first colour shares word 0 with the command, so only the later vertices have a
        // colour word to step over. In a shaded textured quad the positions are at words 1, 4, 7
        // and 10.
        if (i > 0 && shaded) ++k;
        x[i] = gpu.offset_x + sign_extend11(gpu.fifo[k] & 0x7ff);
        y[i] = gpu.offset_y + sign_extend11((gpu.fifo[k] >> 16) & 0x7ff);
        k += textured ? 2 : 1;
    }
    u64 pixels = triangle_pixels(x, y, 0, 1, 2) + (quad ? triangle_pixels(x, y, 1, 2, 3) : 0);
    // The area outside the clip is not measured; the cost is just capped at the size of the
    // drawing area, so a large polygon mostly off screen still costs up to that much.
    return (u64)length + std::min(pixels, clip_pixels()) * per_pixel(command, textured);
}

u64 rectangle_work(u32 command, int length) {
    u64 w, h;
    switch ((command >> 3) & 3) {
        // The size is the last word whether or not a texture word stands before it, hence length -
        // 1.
        case 0: w = gpu.fifo[length - 1] & 0x3ff, h = (gpu.fifo[length - 1] >> 16) & 0x1ff; break;
        case 1: w = h = 1; break;
        case 2: w = h = 8; break;
        default: w = h = 16; break;
    }
    return (u64)length + std::min(w * h, clip_pixels()) * per_pixel(command, command & 0x04);
}

u64 line_work(const gpu_vertex& a, const gpu_vertex& b, u32 command) {
    s64 dx = (s64)b.x - a.x, dy = (s64)b.y - a.y;
    // A line has as many pixels as its longer axis has steps, plus one: from (0,0) to (10,4) makes
    // 11.
    u64 length = (u64)std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy) + 1;
    return std::min(length, (u64)vram_width) * per_pixel(command, false);
}

// GP1 0's part of a reset.
void gp1_reset() {
    gpu.status = status_reset_value;
    gpu.busy_until = 0;
    gpu.fifo_pos = 0;
    gpu.draw = draw_state_neutral();
    // Setting the transfer and the polyline idle sends the next GP0 word back to the command FIFO
    // instead of being taken as data.
    gpu.transfer.state = 0;
    gpu.polyline_active = 0;
    gpu.display_x = gpu.display_y = 0;
    gpu.range_x1 = 512;
    gpu.range_x2 = 3072;
    gpu.range_y1 = 16;
    gpu.range_y2 = 256;
    gpu.offset_x = gpu.offset_y = 0;
}

void gp0_fill() {
    // The fill works in blocks of 16 pixels: the left edge is rounded down and the width up, so x
    // = 21 becomes 16 and width 17 becomes 32. The vertical values are used as they are.
    s32 x = (s32)(gpu.fifo[1] & 0x3ff) & ~15;
    s32 y = (s32)((gpu.fifo[1] >> 16) & 0x1ff);
    s32 width = (s32)(((gpu.fifo[2] & 0x3ff) + 15) & ~15u);
    s32 height = (s32)((gpu.fifo[2] >> 16) & 0x1ff);
    // Charged ahead of the tests below, so an empty fill still costs its 3 clocks.
    gpu_spend(3 + (u64)width * height);
    if (width == 0 || height == 0 || gpu.collect || replay.mode == 2) return;
    u32 colour = gpu.fifo[0] & 0xffffff;
    if (gpu_options.dbg_gpu & 2) colour = 0xff00ff;
    // With interpolation on, a fill outside a list pass goes to target 1 as well. Target 0 is
    // selected again before the ordinary fill, which later drawing depends on.
    if (gpu_options.interp && gpu_backend->select_target && !gpu.list_pass) {
        gpu_backend->select_target(1);
        gpu_backend->fill_rect(x, y, width, height, colour);
        gpu_backend->select_target(0);
    }
    gpu_backend->fill_rect(x, y, width, height, colour);
}

void transfer_size(u32 word, s32& width, s32& height) {
    // Taking one off before the mask and adding it back makes 0 mean the full size: width 0
    // becomes 1024, height 0 becomes 512, and width 1025 wraps to 1.
    width = (s32)(((word & 0xffff) - 1) & 1023) + 1;
    height = (s32)((((word >> 16) & 0xffff) - 1) & 511) + 1;
}

void gp0_copy() {
    s32 sx = (s32)(gpu.fifo[1] & 0x3ff), sy = (s32)((gpu.fifo[1] >> 16) & 0x1ff);
    s32 dx = (s32)(gpu.fifo[2] & 0x3ff), dy = (s32)((gpu.fifo[2] >> 16) & 0x1ff);
    s32 width, height;
    transfer_size(gpu.fifo[3], width, height);
    gpu_spend(4 + 2 * (u64)width * height);
    if (log_level >= 3 && gpu_log_frame(frame_counter))
        log_printf("vram copy %d,%d -> %d,%d %dx%d (frame %d)\n", sx, sy, dx, dy, width, height,
                   frame_counter);
    // The cost is charged above in a collection pass too; only the copying is left out.
    if (gpu.collect || gpu.no_side_effects) return;
    gpu_backend->copy_rect(sx, sy, dx, dy, width, height, gpu.draw);
}

void gp0_transfer(u32 command) {
    gpu_transfer& t = gpu.transfer;
    t.x = (s32)(gpu.fifo[1] & 0x3ff);
    t.y = (s32)((gpu.fifo[1] >> 16) & 0x1ff);
    transfer_size(gpu.fifo[2], t.width, t.height);
    // One halfword more than the pixels. The state section expects exactly width * height + 1 and
    // refuses a load with another count.
    t.buffer.assign((size_t)t.width * t.height + 1, 0);
    t.index = 0;
    // For an upload only the header is charged here. The pixels come in through
    // transfer_upload_word, which charges the rest with the last word.
    if (command < 0xc0) {
        gpu_spend(3);
        t.state = 1;
        return;
    }
    gpu_spend(3 + (u64)t.width * t.height);
    t.state = 2;
    // The rectangle is fetched as a whole now, and gpu_read then hands it out two pixels at a
    // time. Where the fetch is left out, the guest reads the zeros put in above.
    if (!gpu.collect && !gpu.no_side_effects &&
        !gpu_backend->download_rect(t.x, t.y, t.width, t.height, t.buffer.data()))
        log_printf("GPU: VRAM read-back failed\n");
}

void transfer_upload_word(u32 word) {
    gpu_transfer& t = gpu.transfer;
    s32 total = t.width * t.height;
    // Each word carries two pixels, the low half first. With an odd number of pixels the second
    // test drops the upper half of the last word: 3 x 3 takes five words.
    if (t.index < total) t.buffer[t.index++] = (u16)word;
    if (t.index < total) t.buffer[t.index++] = (u16)(word >> 16);
    if (t.index < total) return;
    // The state goes idle before the picture is handed on, so the next word is read as a command.
    t.state = 0;
    gpu_spend((u64)(total + 1) / 2 + (u64)total);  // the data words, then the writes
    if (log_level >= 3 && t.x < 512 && gpu_log_frame(frame_counter))
        log_printf("upload into frame buffer: %d,%d %dx%d (frame %d)\n", t.x, t.y, t.width, t.height,
                   frame_counter);
    if (!gpu.collect && !gpu.no_side_effects)
        gpu_backend->upload_rect(t.x, t.y, t.width, t.height, t.buffer.data(), gpu.draw);
}

void gp0_line() {
    u32 command = gpu.fifo[0] >> 24;
    bool shaded = command & 0x10;
    bool semi = command & 0x02;
    gpu_vertex a = decode_vertex(gpu.fifo[1], gpu.fifo[0], 0);
    // A shaded line has a colour word before its second position; a flat one uses the first colour
    // for both ends.
    gpu_vertex b = shaded ? decode_vertex(gpu.fifo[3], gpu.fifo[2], 0)
                          : decode_vertex(gpu.fifo[2], gpu.fifo[0], 0);
    gpu_spend((shaded ? 4 : 3) + line_work(a, b, command));
    draw_line(a, b, shaded, semi);
    // The end point is kept as the start of the next piece. A shaded polyline sends a colour
    // before each further position, so expect_colour starts out equal to polyline_shaded.
    if (command & 0x08) {
        gpu.polyline_colour = gpu.fifo[0];
        gpu.polyline_last = b;
        gpu.polyline_shaded = gpu.expect_colour = shaded;
        gpu.polyline_active = 1;
        gpu.draw.semi_transparent = semi;
    }
}

void polyline_word(u32 word) {
    // The end mark is looked for before the word is taken as a colour or a position. Only the top
    // four bits of each half count, so 0x55555555 ends the line as well as 0x50005000.
    if ((word & 0xf000f000) == 0x50005000) {
        gpu.polyline_active = 0;
        return;
    }
    if (gpu.expect_colour) {
        gpu.polyline_colour = word;
        gpu.expect_colour = 0;
        return;
    }
    // For a flat polyline polyline_colour still holds the first command word, so its colour
    // applies to the later vertices too.
    gpu_vertex v = decode_vertex(word, gpu.polyline_colour, 0);
    gpu_spend(1 + line_work(gpu.polyline_last, v, gpu.draw.semi_transparent ? 0x02 : 0));
    draw_line(gpu.polyline_last, v, gpu.polyline_shaded, gpu.draw.semi_transparent);
    gpu.polyline_last = v;
    gpu.expect_colour = gpu.polyline_shaded;
}

void gp0_execute() {
    u32 word = gpu.fifo[0];
    u32 command = word >> 24;
    if (command >= 0x20 && command < 0x40) {
        gpu_spend(polygon_work(command, gpu.fifo_len));
        return draw_polygon();
    }
    if (command >= 0x40 && command < 0x60) return gp0_line();
    if (command >= 0x60 && command < 0x80) {
        gpu_spend(rectangle_work(command, gpu.fifo_len));
        return draw_rectangle();
    }
    if (command >= 0x80 && command < 0xa0) return gp0_copy();
    if (command >= 0xa0 && command < 0xe0) return gp0_transfer(command);
    // A fill charges its whole cost in gp0_fill, so it is left out here to avoid paying twice.
    if (command != 0x02) gpu_spend(1);
    switch (command) {
        case 0x01:
            // Clear cache: the palette is fetched afresh by the next paletted primitive.
            if (!gpu.collect && !gpu.no_side_effects) software_palette_cache_invalidate();
            break;
        case 0x02:
            gp0_fill();
            break;
        case 0x1f:
            if (gpu.collect || gpu.no_side_effects) break;
            gpu.status |= 1u << 24;
            raise_irq(irq_gpu);
            break;
        case 0xe1:
            // The setting commands keep their raw word in gpu.attr next to the decoded fields;
            // GP1's information requests answer from some of these words.
            gpu.attr[0] = word;
            gpu_apply_texture_page(word & 0x1ff);
            gpu.draw.sprite_flip_x = (word >> 12) & 1;
            gpu.draw.sprite_flip_y = (word >> 13) & 1;
            gpu.status = (gpu.status & ~0x7ffu) | (word & 0x7ff);
            gpu_apply_texture_disable(word);
            break;
        case 0xe2:
            gpu.attr[1] = word;
            // The window is given in steps of 8 pixels, and the largest value, 31 * 8 = 248, still
            // fits a byte.
            gpu.draw.window_mask_x = (u8)((word & 31) * 8);
            gpu.draw.window_mask_y = (u8)(((word >> 5) & 31) * 8);
            gpu.draw.window_offset_x = (u8)(((word >> 10) & 31) * 8);
            gpu.draw.window_offset_y = (u8)(((word >> 15) & 31) * 8);
            break;
        case 0xe3:
            gpu.attr[2] = word;
            gpu.draw.clip_x1 = (s32)(word & 0x3ff);
            gpu.draw.clip_y1 = (s32)((word >> 10) & 0x1ff);
            break;
        case 0xe4:
            gpu.attr[3] = word;
            gpu.draw.clip_x2 = (s32)(word & 0x3ff);
            gpu.draw.clip_y2 = (s32)((word >> 10) & 0x1ff);
            break;
        case 0xe5:
            gpu.attr[4] = word;
            gpu.offset_x = sign_extend11(word & 0x7ff);
            gpu.offset_y = sign_extend11((word >> 11) & 0x7ff);
            break;
        case 0xe6:
            gpu.attr[5] = word;
            gpu.draw.set_mask = word & 1;
            gpu.draw.check_mask = (word >> 1) & 1;
            // The two mask bits are mirrored in status bits 11 and 12.
            gpu.status = (gpu.status & ~0x1800u) | (word & 3) << 11;
            break;
        default:
            break;  // undefined commands are ignored
    }
}

}  // namespace

draw_state draw_state_neutral() {
    draw_state s{};
    s.clip_x2 = 1023;
    s.clip_y2 = 511;
    s.squeeze_factor = 1.0f;
    return s;
}

// Page 0x1a gives x = 10 * 64 = 640 and y = 256. Depth 3 is treated like 2, so colour_depth stays
// within 0..2.
void gpu_apply_texture_page(u32 page) {
    gpu.draw.page_x = (s32)(page & 15) * 64;
    gpu.draw.page_y = (s32)((page >> 4) & 1) * 256;
    gpu.draw.semi_mode = (s32)((page >> 5) & 3);
    s32 depth = (s32)((page >> 7) & 3);
    gpu.draw.colour_depth = depth == 3 ? 2 : depth;
}

void gpu_apply_texture_disable(u32 page) {
    // Without the permission the bit is not taken, so texturing stays on.
    u32 disable = gpu.texture_disable_allowed ? (page >> 11) & 1 : 0;
    gpu.status = (gpu.status & ~0x8000u) | disable << 15;
}

// Counts the command word itself. The longest is a shaded textured quad: 1 + 4 * 2 + 3 = 12, which
// is also the highest fifo_len a loaded state may have.
int gp0_command_length(u32 command) {
    command &= 0xff;
    if (command == 0x02) return 3;
    if (command >= 0x20 && command < 0x40) {
        int n = (command & 0x08) ? 4 : 3;
        return 1 + n * ((command & 0x04) ? 2 : 1) + ((command & 0x10) ? n - 1 : 0);
    }
    if (command >= 0x40 && command < 0x60) return (command & 0x10) ? 4 : 3;
    if (command >= 0x60 && command < 0x80)
        return 2 + ((command & 0x18) == 0 ? 1 : 0) + ((command & 0x04) ? 1 : 0);
    if (command >= 0x80 && command < 0xa0) return 4;
    if (command >= 0xa0 && command < 0xe0) return 3;
    return 1;
}

void gpu_reset() {
    // Must come before the record is replaced, which would lose the only handle shown here to the
    // open file.
    if (gpu.prims_dump) std::fclose(gpu.prims_dump);
    gpu = gpu_state{};
    std::memset(vram_mirror, 0, sizeof vram_mirror);
    software_renderer_reset();
    gpu_backend = &software_backend;
    gpu_options = gpu_options_record{};
    capture_reset();
    // An idle transfer record is always a valid one (1 x 1, buffer of 2).
    gpu.transfer.width = gpu.transfer.height = 1;
    gpu.transfer.buffer.assign(2, 0);
    gpu.slot_index = -1;
    gpu.last_3d_frame = gpu.last_hud_frame = gpu.last_scope_frame = -100;
    primitive_depth_current = 0;
    event_set_owner(slot_gpu, scanline_event);
    // Comes after the record has been cleared, because it sets the values that are not zero, such
    // as the status word, the clip and the display ranges.
    gp1_reset();
}

void gpu_init() {
    gpu_gp1_write(0);
    event_schedule(slot_gpu, 2168, scanline_event);
}

void gpu_spend(u64 clocks) {
    if (gpu.no_side_effects) return;  // a replay or in-between picture costs the guest nothing
    gpu.work += clocks;
    // Inside a DMA the clocks are only added up in gpu.work, and busy_until is not moved from
    // here.
    if (!gpu.in_dma) gpu_charge(clocks);
}

void gpu_charge(u64 clocks) {
    if (clocks == 0) return;
    const s64 now = hw_now();
    // New work starts when the earlier work ends, or now if the GPU is already free: with
    // busy_until at 1000 it is added to 1000 at time 900, but to 1200 at time 1200.
    gpu.busy_until = (gpu.busy_until > now ? gpu.busy_until : now) + gpu_hw_cycles(clocks);
    event_wake_at(gpu.busy_until);
}

// A backlog up to the limit is let through, so the guest is held up only when the GPU has fallen
// further behind than that.
void gpu_wait_for_backlog() {
    if (gpu.busy_until - hw_now() > gpu_backlog_limit) stall_until(guest_cpu, gpu.busy_until);
}

void gpu_set_backend(const renderer_backend* backend) { gpu_backend = backend ? backend : &software_backend; }

void gpu_gp0_write(u32 word) {
    // Asked first because pixel data can have any value and must not be mistaken for a polyline's
    // end mark or a command.
    if (gpu.transfer.state == 1) return transfer_upload_word(word);
    if (gpu.polyline_active) return polyline_word(word);
    if (gpu.fifo_pos == 0) {
        // A new command: the GPU must have room for it (the FIFO is empty here,
        // so guest code run while waiting cannot tear a command apart).
        if (!gpu.in_dma) gpu_wait_for_backlog();
        gpu.fifo_len = gp0_command_length(word >> 24);
    }
    gpu.fifo[gpu.fifo_pos] = word;
    gpu.fifo_tag[gpu.fifo_pos] = gpu.current_tag;
    // ">=" keeps the position inside the FIFO whatever a loaded state held.
    if (gpu.fifo_pos + 1 >= gpu.fifo_len) {
        // The position is cleared before the command runs, while the words and fifo_len stay,
        // since the handlers and the cost estimates read them.
        gpu.fifo_pos = 0;
        gp0_execute();
    } else {
        ++gpu.fifo_pos;
    }
}

void gpu_gp1_write(u32 word) {
    // Only six bits of the command count, so 0x45 acts like 0x05.
    u32 command = (word >> 24) & 0x3f;
    switch (command) {
        case 0x00:
            gp1_reset();
            break;
        case 0x01:
            // Drops a half-received command, a running transfer and an open polyline, but leaves
            // drawing settings and display alone, unlike command 0x00.
            gpu.fifo_pos = 0;
            gpu.transfer.state = 0;
            gpu.polyline_active = 0;
            gpu.busy_until = 0;  // the work in hand is dropped
            break;
        case 0x02:
            gpu.status &= ~(1u << 24);
            break;
        case 0x03:
            gpu.status = (gpu.status & ~(1u << 23)) | (word & 1) << 23;
            break;
        case 0x04:
            gpu.status = (gpu.status & ~(3u << 29)) | (word & 3) << 29;
            break;
        case 0x05: {
            s32 x = (s32)(word & 0x3ff), y = (s32)((word >> 10) & 0x1ff);
            // Writing the same position again is not counted as a flip.
            if (x != gpu.display_x || y != gpu.display_y) ++gpu.flips;
            gpu.display_x = x;
            gpu.display_y = y;
            break;
        }
        case 0x06:
            gpu.range_x1 = (s32)(word & 0xfff);
            gpu.range_x2 = (s32)((word >> 12) & 0xfff);
            break;
        case 0x07:
            gpu.range_y1 = (s32)(word & 0x3ff);
            gpu.range_y2 = (s32)((word >> 10) & 0x3ff);
            break;
        case 0x08: {
            // The mode bits are scattered in the status word: bits 0..5 go to 17..22, bit 6 to 16
            // and bit 7 to 14.
            gpu.status = (gpu.status & ~(0x3fu << 17)) | (word & 0x3f) << 17;
            gpu.status = (gpu.status & ~(1u << 16)) | ((word >> 6) & 1) << 16;
            gpu.status = (gpu.status & ~(1u << 14)) | ((word >> 7) & 1) << 14;
            static const u32 dividers[4] = {10, 8, 5, 4};
            // The horizontal mode also sets the pixel clock, so counter 0 is told the new divider.
            // Bit 6 selects the 368-wide mode with 7 and overrides the two low bits.
            root_counter0_resync((word & 0x40) ? 7 : dividers[word & 3]);
            break;
        }
        case 0x09:
            gpu.texture_disable_allowed = word & 1;
            break;
        default:
            // Only 0x10-0x1f are information requests; 0x20-0x3f are ignored.
            if (command >= 0x10 && command < 0x20) {
                // Requests not listed leave the latch as it was, so the next read returns the
                // earlier value.
                switch (word & 7) {
                    case 2: gpu.read_latch = gpu.attr[1] & 0xfffff; break;
                    case 3: gpu.read_latch = gpu.attr[2] & 0xfffff; break;
                    case 4: gpu.read_latch = gpu.attr[3] & 0xfffff; break;
                    case 5: gpu.read_latch = gpu.attr[4] & 0x3fffff; break;
                    case 7: gpu.read_latch = 2; break;
                    default: break;
                }
            }
            break;
    }
}

u32 gpu_read() {
    gpu_transfer& t = gpu.transfer;
    // Without a running read-back the latch answers, which holds an information request's result
    // or the last word of a finished transfer.
    if (t.state != 2) return gpu.read_latch;
    s32 total = t.width * t.height;
    u32 word = 0;
    if (t.index < total) word = t.buffer[t.index++];
    if (t.index < total) word |= (u32)t.buffer[t.index++] << 16;
    // Going idle with the last pixel makes the next read use the latch again. For an odd number of
    // pixels the upper half of the last word is 0.
    if (t.index >= total) t.state = 0;
    gpu.read_latch = word;
    return word;
}

u32 gpu_status_read() {
    // Ready for a command (26) once the GPU's work is done. Drawing is done at
    // once, so a DMA block (28) is always taken. VRAM can be sent (27) only
    // while a VRAM-to-CPU read has words left for GPUREAD.
    const gpu_transfer& t = gpu.transfer;
    const bool vram_ready = t.state == 2 && t.index < t.width * t.height;
    // The stored status is never trusted for bits 26 to 28; they are cleared and worked out anew
    // at every read.
    u32 s = (gpu.status & ~(7u << 26)) | 1u << 28 | (u32)vram_ready << 27;
    if (hw_now() >= gpu.busy_until) s |= 1u << 26;
    bool interlaced = s & (1u << 22);
    s &= ~(1u << 31 | 1u << 13 | 1u << 25);
    if (gpu.scanline >= gpu.range_y1 && gpu.scanline < gpu.range_y2) {
        // Inside the displayed lines the bit follows the field when interlaced and the line's
        // parity otherwise; outside them it stays 0.
        u32 odd = interlaced ? (gpu.field != 0) : (u32)(gpu.scanline & 1);
        s |= odd << 31;
    }
    if (!interlaced || gpu.field) s |= 1u << 13;
    // DMA request: on in every direction but off. The FIFO is never full and
    // a block is always taken; a GPU-to-CPU request does not wait for a read.
    if ((s >> 29) & 3) s |= 1u << 25;
    return s;
}

display_record display_snapshot() {
    display_record d{};
    u32 s = gpu.status;
    static const s32 widths[4] = {256, 320, 512, 640};
    d.x = gpu.display_x;
    d.y = gpu.display_y;
    d.width = (s & (1u << 16)) ? 368 : widths[(s >> 17) & 3];
    bool pal = s & (1u << 20);
    s32 height = gpu.range_y2 - gpu.range_y1;
    // A range that is empty, reversed or too tall falls back to a standard height. The reset range
    // 16..256 gives 240 and passes in both modes.
    if (height <= 0 || height > (pal ? 288 : 240)) height = pal ? 256 : 240;
    // Both status bits are needed, and the height is then doubled: 240 lines become 480.
    bool interlaced = (s & (1u << 19)) && (s & (1u << 22));
    if (interlaced) height *= 2;
    d.height = height;
    d.colour_24bit = (s >> 21) & 1;
    d.interlaced = interlaced;
    d.display_disabled = (s >> 23) & 1;
    d.in_between = 0;
    d.width_again = d.width;
    d.height_again = d.height;
    return d;
}

namespace {
// Both VRAM images of a section on their way in or out; a load commits them
// only when the whole section was good.
u16 section_backend_image[vram_width * vram_height];
u16 section_mirror_image[vram_width * vram_height];
}  // namespace

// Saves and loads run through the same calls, so the order of the fields is the format, and moving
// one makes older states unreadable.
void gpu_state_section(state_stream& s) {
    gpu_state g = gpu;  // staged: nothing is touched unless the load is good
    // The copy must not carry the file handle; a load puts the running GPU's own handle back just
    // before it commits.
    g.prims_dump = nullptr;
    palette_cache cache = sw_palette_cache;
    stream_section(s, "GPU_");
    stream_value(s, g.status);
    stream_value(s, g.draw);
    stream_value(s, g.offset_x);
    stream_value(s, g.offset_y);
    stream_value(s, g.texture_disable_allowed);
    stream_value(s, g.attr);
    stream_value(s, g.display_x);
    stream_value(s, g.display_y);
    stream_value(s, g.range_x1);
    stream_value(s, g.range_x2);
    stream_value(s, g.range_y1);
    stream_value(s, g.range_y2);
    stream_value(s, g.read_latch);
    stream_value(s, g.fifo);
    stream_value(s, g.fifo_tag);
    stream_checked(s, g.fifo_pos, 0, 15);
    stream_checked(s, g.fifo_len, 0, 12);
    stream_value(s, g.current_tag);
    gpu_transfer& t = g.transfer;
    stream_checked(s, t.state, 0, 2);
    stream_checked(s, t.x, 0, vram_width - 1);
    stream_checked(s, t.y, 0, vram_height - 1);
    stream_checked(s, t.width, 1, vram_width);
    stream_checked(s, t.height, 1, vram_height);
    // The bound uses the width and height checked just above, so those have to be streamed first.
    stream_checked(s, t.index, 0, t.width * t.height);
    u32 count = (u32)t.buffer.size();
    u32 expected = (u32)(t.width * t.height + 1);
    // When saving, this tests the live transfer too, which is why a reset gives the idle one a
    // matching size and buffer.
    stream_checked(s, count, expected, expected);
    if (s.ok && s.reading) t.buffer.assign(count, 0);
    if (s.ok) stream_bytes(s, t.buffer.data(), count * sizeof(u16));
    stream_value(s, g.polyline_active);
    stream_value(s, g.polyline_last);
    stream_value(s, g.polyline_shaded);
    stream_value(s, g.polyline_reserved);
    stream_value(s, g.expect_colour);
    stream_value(s, g.polyline_colour);
    stream_value(s, g.scanline);
    stream_value(s, g.field);
    stream_checked<s64>(s, g.scanline_remainder, 0, 10);  // elevenths of a cycle left over
    if (!s.reading && s.ok) {
        // A picture that cannot be read would be saved as good VRAM: the
        // state fails instead.
        if (!gpu_backend->download_rect(0, 0, vram_width, vram_height, section_backend_image)) {
            log_printf("GPU: VRAM read-back failed, state not saved\n");
            s.ok = 0;
        }
        std::memcpy(section_mirror_image, vram_mirror, sizeof vram_mirror);
    }
    stream_bytes(s, section_backend_image, sizeof section_backend_image);
    stream_bytes(s, section_mirror_image, sizeof section_mirror_image);
    stream_checked(s, cache.valid, (u8)0, (u8)1);
    stream_checked(s, cache.depth, 0, 1);
    stream_checked(s, cache.x, 0, vram_width - 1);
    stream_checked(s, cache.y, 0, vram_height - 1);
    stream_value(s, cache.entries);
    // A save ends here, and so does a failed load, with the live GPU, palette cache and VRAM still
    // untouched.
    if (!s.reading || !s.ok) return;
    g.prims_dump = gpu.prims_dump;
    gpu = std::move(g);
    sw_palette_cache = cache;
    // The picture is restored under a neutral draw state, not the loaded one, so that the guest's
    // clip and mask settings play no part in it.
    draw_state neutral{};
    neutral.clip_x2 = vram_width - 1;
    neutral.clip_y2 = vram_height - 1;
    neutral.squeeze_factor = 1.0f;
    gpu_backend->upload_rect(0, 0, vram_width, vram_height, section_backend_image, neutral);
    // Copied after the upload, so the saved mirror stands whatever the backend's upload wrote
    // there.
    std::memcpy(vram_mirror, section_mirror_image, sizeof vram_mirror);
    // Frame stamps are not saved; a value this far back keeps a scope or HUD seen before the load
    // from counting as recent.
    gpu.last_3d_frame = gpu.last_hud_frame = gpu.last_scope_frame = -100;
    // GPU time is not part of a state: the loaded machine finds the GPU free.
    gpu.busy_until = 0;
    gpu.work = 0;
    gpu.in_dma = 0;
}
