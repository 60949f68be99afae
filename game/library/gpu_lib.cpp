/*
 * Drives the console's GPU, from clearing tables and setting environments down to register writes
 * and DMA. Public operations look up their low-level routine in a table reached through the
 * library state. gpu_queue_call runs an operation at once when nothing is pending, or stores it in
 * a ring that gpu_queue_advance empties as DMA channel 2 falls idle. The waits with a time-out
 * share one deadline and one poll count, and when these expire the ring is emptied and the channel
 * stopped. gpu_reset has to come first, because it records the VRAM size used for clamping and
 * invalidates the saved environments.
 */
#include "game/library/gpu_lib.h"

#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/library/interrupts.h"
#include "game/library/vblank.h"
#include "game/library/clib.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/guest_wait.h"

namespace {
constexpr int poll_cost = 10;             // guest instructions of one register poll
constexpr u32 status_ready_for_command = 1u << 26;
constexpr u32 status_ready_to_send = 1u << 27;
constexpr u32 dma_busy = 0x01000000;

gpu_library_state lib(guest_context& ctx) { return gpu_lib(ctx); }
gpu_routine_table routines(guest_context& ctx) { return gpu_routine_table(ctx, lib(ctx).routine_table()); }

// A console register, through the executable's word that holds its address.
u32 reg_read(guest_context& ctx, const guest_variable<u32>& word) { return guest_read32(ctx, word(ctx)); }
// The word holds the register's address, not its value, so each access is two guest memory
// accesses: one for the address and one for the register.
void reg_write(guest_context& ctx, const guest_variable<u32>& word, u32 v) { guest_write32(ctx, word(ctx), v); }
u32 gpu_status(guest_context& ctx) { return reg_read(ctx, gpu_gp1_register_word); }
void gp0(guest_context& ctx, u32 w) { reg_write(ctx, gpu_gp0_register_word, w); }
void gp1(guest_context& ctx, u32 w) { reg_write(ctx, gpu_gp1_register_word, w); }
bool dma2_busy(guest_context& ctx) { return reg_read(ctx, gpu_dma2_control_register_word) & dma_busy; }
bool gpu_ready(guest_context& ctx) { return gpu_status(ctx) & status_ready_for_command; }
// Read, OR and write back, so that enabling one DMA channel leaves the settings of the others as
// they were.
void dma_control_or(guest_context& ctx, u32 bits) {
    reg_write(ctx, gpu_dma_control_register_word, reg_read(ctx, gpu_dma_control_register_word) | bits);
}

// The mask makes the difference right after the write index has wrapped: in a ring of 64, write 2
// and read 62 give (2 - 62) & 63 = 4 entries. It needs gpu_queue_size to be a power of two.
u32 queued(guest_context& ctx) { return (gpu_queue_write(ctx) - gpu_queue_read(ctx)) & (gpu_queue_size - 1); }
// One slot stays unused. If it were filled too, the write index would equal the read index and a
// full ring would look empty.
bool queue_full(guest_context& ctx) {
    return ((gpu_queue_write(ctx) + 1) & (gpu_queue_size - 1)) == gpu_queue_read(ctx);
}

// Level 1 does not trace calls; it only makes gpu_check_rect report rectangles that do not fit.
bool tracing(guest_context& ctx) { return lib(ctx).debug_level() > 1; }

// The library's trace routine (a printf).
template <class... A>
void trace(guest_context& ctx, u32 format, A... values) {
    call_address(ctx, lib(ctx).debug_print(), format, values...);
}

// Waits for the GPU to take a command word; these waits have no time-out.
void wait_gpu_ready(guest_context& ctx) {
    spin_wait(ctx, poll_cost, INT64_MAX, [](guest_context& c) { return gpu_ready(c); });
}

// A polling loop that runs the time-out check after every failed poll.
// Nothing the loop reads changes between two event checks, so the failed
// passes up to the next one are taken in one step, each counted as one poll
// of the check; the check itself runs at the pass where it can expire.
// Returns true when the time-out expired.
template <class F>
bool poll_with_timeout(guest_context& ctx, F ready) {
    while (!ready(ctx)) {
        // The polls left before the count alone can expire. The caller must have run
        // gpu_timeout_start, or this works on the count and deadline of an earlier wait.
        s32 left = gpu_timeout_poll_limit - gpu_timeout_polls(ctx);
        if (left > 0 && gpu_timeout_deadline(ctx) >= vblank_counter(ctx)) {
            s64 passes = spin_wait(ctx, poll_cost + 12, left, [&ready](guest_context& c) {
                return ready(c) || gpu_timeout_deadline(c) < vblank_counter(c);
            });
            gpu_timeout_polls.set(ctx, gpu_timeout_polls(ctx) + (s32)passes);
            // With at least one pass taken, the condition is tested again first. With none,
            // control falls through to the check, which raises the count itself, so the loop
            // cannot stand still.
            if (passes > 0) continue;
        }
        // When the count equals the limit the check still returns 0 and adds one; the call after
        // that expires. By the time true is returned, the check has already emptied the queue and
        // reset the command buffer.
        if (call<gpu_timeout_check>(ctx) != 0) return true;
    }
    return false;
}

// Clamps a rectangle's size into 0..limit, written back.
void clamp_size(const vram_rect& r, s32 width_limit, s32 height_limit) {
    // The result goes back into the caller's record, so code that later reads position and size
    // sends the clamped values. A width of -5 becomes 0, and 2000 against a limit of 1024 becomes
    // 1024.
    s32 w = r.w(), h = r.h();
    w = w < 0 ? 0 : (w > width_limit ? width_limit : w);
    h = h < 0 ? 0 : (h > height_limit ? height_limit : h);
    r.set_w((s16)w);
    r.set_h((s16)h);
}

// A corner of the drawing area: negative becomes 0, beyond the VRAM its last pixel.
u32 area_coordinate(s32 v, s32 size) {
    // Tests the sign bit of a 16-bit coordinate; the callers here have already cut the value to
    // s16.
    if (v & 0x8000) return 0;
    return (u32)(v > size - 1 ? size - 1 : v);
}
// Packs x into bits 0 to 9 and y into bits 10 to 19 below the command byte. With a VRAM larger
// than the point, (320, 240) and 0xe3000000 give 0xe303c140.
u32 area_command(guest_context& ctx, u32 command, s32 x, s32 y) {
    return command | (area_coordinate(x, lib(ctx).vram_width()) & 0x3ff) |
           (area_coordinate(y, lib(ctx).vram_height()) & 0x3ff) << 10;
}

// Width code of a display width: 256, 320, 368, 512 and 640 pixel modes.
u32 width_code(s32 w) {
    // The limits lie between the nominal widths, so a slightly odd width still finds a mode: 320
    // gives 1, 368 and 384 both give 2, and 640 gives 4. The code also indexes the tick and range
    // tables in display_env_apply.
    if (w <= 280) return 0;
    if (w <= 352) return 1;
    if (w <= 400) return 2;
    if (w <= 560) return 3;
    return 4;
}

bool same_rect(const vram_rect& a, const vram_rect& b) {
    return a.x() == b.x() && a.y() == b.y() && a.w() == b.w() && a.h() == b.h();
}

s32 clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Moves a block of VRAM in or out: the remainder of up to 15 words by CPU,
// the rest by DMA channel 2 in 16-word blocks, without waiting for it.
s32 vram_transfer(guest_context& ctx, const vram_rect& rect, u32 address, bool upload) {
    charge(ctx, 30);
    // Restarts the shared deadline, even when the transfer is run from the queue while another
    // wait is in progress.
    call<gpu_timeout_start>(ctx);
    clamp_size(rect, lib(ctx).vram_width(), lib(ctx).vram_height());
    // Two 16-bit pixels fill a word and an odd one is rounded up. A 5 x 7 rectangle has 35 pixels,
    // so (35 + 1) / 2 = 18 words: one block of 16 and a remainder of 2.
    s32 words = guest_sdiv(rect.w() * rect.h() + 1, 2).quot;
    // An empty rectangle, or one clamped to nothing, ends here before any command is sent.
    if (words <= 0) return -1;
    u32 blocks = (u32)words >> 4, rest = (u32)words & 15;
    if (poll_with_timeout(ctx, gpu_ready)) return -1;
    // Turns the GPU's DMA request off first, since the command words and the remainder go through
    // the data register by CPU.
    gp1(ctx, 0x04000000);
    gp0(ctx, 0x01000000);
    gp0(ctx, upload ? 0xa0000000 : 0xc0000000);
    gp0(ctx, rect.position());
    gp0(ctx, rect.size());
    // For a download the GPU must announce that pixels are ready; reading the data register
    // earlier would not give picture data.
    if (!upload && poll_with_timeout(ctx, [](guest_context& c) { return (gpu_status(c) & status_ready_to_send) != 0; }))
        return -1;
    // The pixels are plain words, the remainder first.
    for (u32 i = 0; i < rest; ++i, address += 4) {
        if (upload)
            gp0(ctx, guest_read32(ctx, address));
        else
            guest_write32(ctx, address, reg_read(ctx, gpu_gp0_register_word));
        charge(ctx, 5);
    }
    // `address` has moved past the remainder, so DMA takes over exactly where the CPU stopped. The
    // control register is written last because that write starts the channel, which needs its base
    // and block count by then.
    if (blocks != 0) {
        gp1(ctx, upload ? 0x04000002 : 0x04000003);
        reg_write(ctx, gpu_dma2_base_register_word, address);
        reg_write(ctx, gpu_dma2_block_register_word, blocks << 16 | 16);
        reg_write(ctx, gpu_dma2_control_register_word, upload ? 0x01000201 : 0x01000200);
    }
    // 0 means started, not finished: with blocks left to DMA, the memory must stay untouched until
    // the channel is idle.
    return 0;
}
}  // namespace

// ---- Public operations ------------------------------------------------------

GUEST_FUNCTION(0x8009e2c4, gpu_reset, (u32 mode) -> u32) {
    charge(ctx, 20);
    // Only the low three bits choose the kind of reset. The higher bits still reach gpu_hw_reset,
    // where bit 3 matters to the type detection.
    const u32 kind = mode & 7;
    if (kind != 0 && kind != 3 && kind != 5) {
        // Cancel: empty the queue, stop DMA channel 2 and reset the command buffer.
        if (tracing(ctx)) trace(ctx, msg_gpu_cancel, mode);
        return call_address(ctx, routines(ctx).hw_reset(), 1);
    }
    if (kind != 5) call<print_formatted>(ctx, msg_gpu_reset, gpu_routine_table_address, gpu_lib.address + 8);
    // Clears the library's state before the new values are stored. The routine table is still read
    // from that state two lines below, so the cleared range must not take it in.
    call<gpu_byte_fill>(ctx, gpu_lib.address + gpu_library_state::reset_offset, 0, gpu_library_state::reset_bytes);
    call<interrupt_system_init>(ctx);
    call<fw_gpu_send_word>(ctx, lib(ctx).routine_table() & 0x00ffffff);  // a no-operation carrying the table
    // gpu_hw_reset detects the type only when the low three bits are 0. Kinds 3 and 5 get 0 and so
    // take the VRAM size of type 0.
    const u8 type = (u8)call<gpu_hw_reset>(ctx, mode);
    gpu_library_state s = lib(ctx);
    s.set_gpu_type(type);
    s.set_queue_enabled(1);
    s.set_vram_width((s16)vram_width_table(ctx, 2 * type));
    s.set_vram_height((s16)vram_height_table(ctx, 2 * type));
    // Fills the saved environments with 0xff so that they match no ordinary one. The next
    // display_env_apply then finds a difference and sends the mode and ranges in full.
    call<gpu_byte_fill>(ctx, s.current_draw_env().at, 0xff, draw_env::record_size);
    call<gpu_byte_fill>(ctx, s.current_display_env().at, 0xff, display_env::record_size);
    return type;
}

GUEST_FUNCTION(0x8009e438, gpu_set_debug_level, (u8 level) -> u8) {
    charge(ctx, 12);
    gpu_library_state s = lib(ctx);
    // Read before the new level is stored, so the caller can put the old one back later.
    const u8 previous = s.debug_level();
    s.set_debug_level(level);
    if (level != 0) trace(ctx, msg_gpu_debug_level, level, s.gpu_type(), s.display_reverse());
    return previous;
}

GUEST_FUNCTION(0x8009e494, gpu_set_display_enable, (u32 flag) -> void) {
    charge(ctx, 12);
    if (tracing(ctx)) trace(ctx, msg_gpu_display_enable, flag);
    // Switching the display off also spoils the saved display environment, so the next
    // display_env_apply sends mode and ranges again even if the same environment is applied.
    if (flag == 0) call<gpu_byte_fill>(ctx, lib(ctx).current_display_env().at, 0xff, display_env::record_size);
    // The command's low bit means off, the reverse of `flag`.
    call_address(ctx, routines(ctx).hw_gp1_write(), flag != 0 ? 0x03000000u : 0x03000001u);
}

GUEST_FUNCTION(0x8009e52c, gpu_sync, (u32 mode) -> s32) {
    charge(ctx, 10);
    if (tracing(ctx)) trace(ctx, msg_gpu_sync, mode);
    // Mode 0 waits for the end and any other mode only asks, as gpu_hw_sync shows; the result is
    // passed on unchanged.
    return (s32)call_address(ctx, routines(ctx).hw_sync(), mode);
}

GUEST_FUNCTION(0x8009e594, gpu_check_rect, (u32 name, vram_rect r) -> void) {
    charge(ctx, 20);
    const gpu_library_state s = lib(ctx);
    const s32 x = r.x(), y = r.y(), w = r.w(), h = r.h();
    // Only reports: the caller carries on with the rectangle whatever is found. Level 1 prints
    // those that are empty or leave the VRAM, level 2 prints each one, and other levels print
    // nothing.
    switch (s.debug_level()) {
        case 1:
            // The far edges may equal the VRAM size: x 960 with w 64 ends at 1024 and fits a width
            // of 1024.
            if (w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= s.vram_width() && y + h <= s.vram_height()) return;
            trace(ctx, msg_gpu_bad_rect, name);
            trace(ctx, msg_gpu_rect, x, y, w, h);
            return;
        case 2:
            trace(ctx, msg_gpu_rect_name, name);
            trace(ctx, msg_gpu_rect, x, y, w, h);
            return;
        default:
            return;
    }
}

GUEST_FUNCTION(0x8009e6b0, vram_fill_rect, (vram_rect rect, u32 red, u32 green, u32 blue) -> s32) {
    // Red goes in the lowest byte. The top byte stays 0, so bit 31, which gpu_hw_fill moves into
    // its drawing mode word, is clear here.
    const u32 colour = (red & 0xff) | (green & 0xff) << 8 | (blue & 0xff) << 16;
    charge(ctx, 16);
    call<gpu_check_rect>(ctx, msg_gpu_name_fill, rect);
    const gpu_routine_table t = routines(ctx);
    // Passing the record size makes a queued fill keep its own copy of the rectangle. A fill run
    // at once works on the caller's record, and gpu_hw_fill then writes the clamped size back into
    // it.
    return (s32)call_address(ctx, t.queue_call(), t.hw_fill(), rect.at, vram_rect::record_size, colour);
}

GUEST_FUNCTION(0x8009e740, vram_upload, (vram_rect rect, u32 source) -> s32) {
    charge(ctx, 14);
    call<gpu_check_rect>(ctx, msg_gpu_name_upload, rect);
    const gpu_routine_table t = routines(ctx);
    // Only the rectangle is copied when the upload is queued. The pixels are read from `source`
    // later, so they must stay in place until gpu_sync reports the end.
    return (s32)call_address(ctx, t.queue_call(), t.hw_upload(), rect.at, vram_rect::record_size, source);
}

GUEST_FUNCTION(0x8009e7a0, ot_clear_reverse, (u32 base, s32 count) -> u32) {
    charge(ctx, 16);
    if (tracing(ctx)) trace(ctx, msg_gpu_ot_clear, base, count);
    // A table needs at least one entry: a count of 0 would clear the 65536
    // words below it and link a word that is not part of it.
    if (count >= 1) {
        // Runs directly and not through the queue, so the table can be filled as soon as this
        // returns.
        call_address(ctx, routines(ctx).hw_ot_clear(), base, count);
        gpu_closing_packet_tag.set(ctx, gpu_closing_packet_link);
        // The clear makes each entry point to the one below it, so a chain started at the highest
        // entry ends at `base`. That last entry is now linked to the closing packet instead of
        // ending the list.
        guest_write32(ctx, base, gpu_closing_packet_tag.address & 0x00ffffff);  // the table's first entry
    }
    return base;
}

GUEST_FUNCTION(0x8009e84c, gpu_draw_ot, (u32 chain) -> s32) {
    charge(ctx, 12);
    if (tracing(ctx)) trace(ctx, msg_gpu_draw_ot, chain);
    const gpu_routine_table t = routines(ctx);
    // A size of 0 queues the bare address. The table and its packets are read by DMA later and
    // must not change until the drawing is done.
    return (s32)call_address(ctx, t.queue_call(), t.hw_draw_chain(), chain, 0, 0);
}

// ---- Environments -----------------------------------------------------------

GUEST_FUNCTION(0x800b00b4, draw_env_set_defaults, (draw_env env, s32 x_word, s32 y_word, s32 w_word, s32 h_word) -> draw_env) {
    const s16 x = (s16)x_word, y = (s16)y_word, w = (s16)w_word, h = (s16)h_word;
    charge(ctx, 30);
    // One field has 288 lines in the video mode that reads nonzero and 256 in the other. A drawing
    // area no taller than that may draw to the displayed area: 240 lines set the flag, 480 clear
    // it.
    const s32 display_limit = call<video_mode_get>(ctx) != 0 ? 288 : 256;
    const vram_rect clip = env.clip();
    clip.set_x(x);
    clip.set_y(y);
    clip.set_w(w);
    clip.set_h(h);
    env.set_offset_x(x);
    env.set_offset_y(y);
    const vram_rect window = env.texture_window();
    // A zero window makes gpu_cmd_texture_window produce zero masks, so texture coordinates are
    // not wrapped.
    window.set_x(0);
    window.set_y(0);
    window.set_w(0);
    window.set_h(0);
    env.set_texture_page(10);
    env.set_dither(1);
    env.set_draw_on_display(h <= display_limit ? 1 : 0);
    env.set_clear_background(0);
    env.set_background_r(0);
    env.set_background_g(0);
    env.set_background_b(0);
    return env;
}

GUEST_FUNCTION(0x800b0174, display_env_set_defaults, (display_env env, s32 x, s32 y, s32 w, s32 h) -> display_env) {
    charge(ctx, 20);
    const vram_rect area = env.display_area();
    area.set_x((s16)x);
    area.set_y((s16)y);
    area.set_w((s16)w);
    area.set_h((s16)h);
    const vram_rect screen = env.screen();
    // Zero here does not mean an empty screen: display_env_apply takes width 0 as the full range
    // and height 0 as 240 lines.
    screen.set_x(0);
    screen.set_y(0);
    screen.set_w(0);
    screen.set_h(0);
    env.set_mode_word(0);
    return env;
}

GUEST_FUNCTION(0x8009e8bc, draw_env_apply, (draw_env env) -> draw_env) {
    charge(ctx, 20);
    if (tracing(ctx)) trace(ctx, msg_gpu_draw_env, env.at);
    // The packet is built inside the environment record itself, so applying an environment changes
    // it.
    call<draw_env_build_packet>(ctx, env.packet_address(), env.at);
    env.set_packet(0, env.packet(0) | 0x00ffffff);  // the end of the chain; the count stays
    const gpu_routine_table t = routines(ctx);
    // The 64 bytes cover the tag and up to nine command words (40 bytes), so a queued packet is
    // drawn from the queue's copy. When the operation runs at once, DMA reads the record's own
    // packet.
    call_address(ctx, t.queue_call(), t.hw_draw_chain(), env.packet_address(), 64, 0);
    call<byte_copy>(ctx, lib(ctx).current_draw_env().at, env.at, draw_env::record_size);
    return env;
}

GUEST_FUNCTION(0x8009e97c, display_env_apply, (display_env env) -> display_env) {
    charge(ctx, 40);
    if (tracing(ctx)) trace(ctx, msg_gpu_display_env, env.at);
    const u32 gp1_write = routines(ctx).hw_gp1_write();
    const vram_rect area = env.display_area();
    // The start address is sent on each call without a comparison, so swapping between two buffers
    // works even when nothing else has changed.
    call_address(ctx, gp1_write, 0x05000000u | ((u32)area.y() & 0x3ff) << 10 | ((u32)area.x() & 0x3ff));

    const display_env current = lib(ctx).current_display_env();
    // A change of mode or area sends the mode word. Comparing with the saved copy avoids sending
    // it again for an environment already in force.
    if (env.mode_word() != current.mode_word() || !same_rect(area, current.display_area())) {
        env.set_video_mode((u8)call<video_mode_get>(ctx));
        const u8 vm = env.video_mode();
        u32 mode = 0x08000000;
        if (vm == 1) mode |= 0x08;
        if (env.colour_24bit()) mode |= 0x10;
        if (env.interlace()) mode |= 0x20;
        if (lib(ctx).display_reverse()) mode |= 0x80;
        static const u32 width_bits[5] = {0x00, 0x01, 0x40, 0x02, 0x03};
        mode |= width_bits[width_code(area.w())];
        // An area taller than one field needs interlace and double height together, whatever the
        // environment's own interlace flag says: 480 lines set both bits, 240 neither.
        if (area.h() >= (vm != 0 ? 289 : 257)) mode |= 0x24;
        call_address(ctx, gp1_write, mode);
        // The ranges depend on the width code and video mode, so they are worked out again. The 8
        // is only a mark: the branch below replaces it before the record is saved.
        env.set_video_mode(8);  // forces the display ranges below
    }

    const vram_rect screen = env.screen();
    if (!same_rect(screen, current.screen()) || env.video_mode() == 8) {
        env.set_video_mode((u8)call<video_mode_get>(ctx));
        const u32 vm = env.video_mode();
        // The screen's y counts from the first visible line. With y 0 and height 0 the range is 16
        // to 256 when vm is 0, and 19 to 259 otherwise.
        s32 y1 = screen.y() + (vm != 0 ? 19 : 16);
        s32 y2 = y1 + (screen.h() != 0 ? screen.h() : 240);
        const u32 code = width_code(area.w());
        const s32 ticks = display_ticks_per_pixel(ctx, code);
        // The table holds a left and right pair for each of five width codes per video mode; vm 1
        // with code 1 reads entries 12 and 13.
        const s32 left = display_horizontal_range(ctx, 2 * (vm * 5 + code));
        const s32 right = display_horizontal_range(ctx, 2 * (vm * 5 + code) + 1);
        s32 x1 = left + ticks * screen.x();
        s32 span = right - left;
        // The screen width is in 256ths of the full range and not in pixels, so 128 halves the
        // span. The x offset, in contrast, counts pixels and is scaled by `ticks`.
        if (screen.w() != 0) span = (span * screen.w()) >> 8;
        s32 x2 = x1 + span;
        const bool pal = vm != 0;
        // The start is clamped before the end is checked against it, so the end is held at least
        // four pixels to the right of the start that is really sent.
        x1 = clamp(x1, pal ? 540 : 500, pal ? 3220 : 3250);
        if (x2 < x1 + 4 * ticks)
            x2 = x1 + 4 * ticks;
        else if (x2 > (pal ? 3260 : 3290))
            x2 = pal ? 3260 : 3290;
        y1 = clamp(y1, pal ? 19 : 16, pal ? 303 : 257);
        if (y2 < y1 + 2)
            y2 = y1 + 2;
        else if (y2 > (pal ? 305 : 258))
            y2 = pal ? 305 : 258;
        call_address(ctx, gp1_write, 0x06000000u | ((u32)x1 & 0xfff) | ((u32)x2 & 0xfff) << 12);
        call_address(ctx, gp1_write, 0x07000000u | ((u32)y1 & 0x3ff) | ((u32)y2 & 0x3ff) << 10);
    }
    // Saved last, since `current` is the old state that both comparisons above need.
    call<byte_copy>(ctx, current.at, env.at, display_env::record_size);
    return env;
}

GUEST_FUNCTION(0x8009f12c, draw_env_build_packet, (gpu_packet packet, draw_env env) -> u32) {
    charge(ctx, 60);
    const vram_rect clip = env.clip();
    const s32 x = clip.x(), y = clip.y(), w = clip.w(), h = clip.h();
    u32 words[9];
    words[0] = call<gpu_cmd_draw_area_start>(ctx, x, y);
    // The end corner is inclusive: x 0 with width 320 ends at 319. The sum is cut to 16 bits as
    // the command routine expects.
    words[1] = call<gpu_cmd_draw_area_end>(ctx, (s32)(s16)(x + w - 1), (s32)(s16)(y + h - 1));
    words[2] = call<gpu_cmd_draw_offset>(ctx, (s32)env.offset_x(), (s32)env.offset_y());
    words[3] = call<gpu_cmd_draw_mode>(ctx, env.draw_on_display(), env.dither(), env.texture_page());
    words[4] = call<gpu_cmd_texture_window>(ctx, env.texture_window().at);
    words[5] = 0xe6000000;
    u32 count = 6;
    // The clear comes after the area and offset commands, because the rectangle form is drawn with
    // the values they have just set.
    if (env.clear_background()) {
        const gpu_library_state s = lib(ctx);
        // Limited to one less than the VRAM size. With a VRAM 1024 wide, a width of 1024 becomes
        // 1023, is no longer a multiple of 64 and takes the rectangle form.
        const s32 cw = clamp(w, 0, s.vram_width() - 1), ch = clamp(h, 0, s.vram_height() - 1);
        const u32 colour = (u32)env.background_b() << 16 | (u32)env.background_g() << 8 | env.background_r();
        // The block fill is used only when x and width are multiples of 64. It works in coarse
        // horizontal steps and ignores the drawing offset, so its corner is sent as it is.
        if ((x & 63) == 0 && (cw & 63) == 0) {
            words[6] = 0x02000000 | colour;
            words[7] = (u32)y << 16 | ((u32)x & 0xffff);
        } else {
            // Drawn through the drawing offset: the corner moves back by it.
            words[6] = 0x60000000 | colour;
            words[7] = (u32)(y - env.offset_y()) << 16 | ((u32)(x - env.offset_x()) & 0xffff);
        }
        words[8] = (u32)ch << 16 | (u32)cw;
        count = 9;
    }
    for (u32 i = 0; i < count; ++i) packet.set_command(i, words[i]);
    // The count is that of the command words without the tag: 6, or 9 with a clear.
    packet.set_length((u8)count);
    return count;
}

GUEST_FUNCTION(0x8009f39c, gpu_cmd_draw_mode, (u32 draw_on_display, u32 dither, u32 texture_page) -> u32) {
    charge(ctx, 8);
    // The mask drops bits 9 and 10 from the page value, so dithering and drawing to the displayed
    // area depend on the two flags alone.
    return 0xe1000000u | (texture_page & 0x9ff) | (dither != 0 ? 0x200u : 0) | (draw_on_display != 0 ? 0x400u : 0);
}

GUEST_FUNCTION(0x8009f3bc, gpu_cmd_draw_area_start, (s32 x, s32 y) -> u32) {
    charge(ctx, 20);
    // The coordinates are reduced to signed 16 bits before clamping, so a negative corner becomes
    // 0 and one outside the VRAM its last column or line.
    return area_command(ctx, 0xe3000000, (s16)x, (s16)y);
}

GUEST_FUNCTION(0x8009f454, gpu_cmd_draw_area_end, (s32 x, s32 y) -> u32) {
    charge(ctx, 20);
    return area_command(ctx, 0xe4000000, (s16)x, (s16)y);
}

GUEST_FUNCTION(0x8009f4ec, gpu_cmd_draw_offset, (u32 x, u32 y) -> u32) {
    charge(ctx, 6);
    // Both parts are signed 11-bit fields, so masking keeps negative offsets: -1 becomes 0x7ff.
    // Unlike the area corners, they are not clamped.
    return 0xe5000000u | (x & 0x7ff) | (y & 0x7ff) << 11;
}

GUEST_FUNCTION(0x8009f508, gpu_cmd_texture_window, (vram_rect r) -> u32) {
    charge(ctx, 16);
    // A null rectangle gives the word 0, which the GPU takes as no operation, so the window in
    // force stays.
    if (r.at == 0) return 0;
    // Negating a power-of-two size gives the mask in units of 8 pixels: width 64 gives 0x18. Sizes
    // 0 and 256 both give 0, that is no window.
    const u32 mask_x = ((0u - (u32)(s32)r.w()) >> 3) & 0x1f, mask_y = ((0u - (u32)(s32)r.h()) >> 3) & 0x1f;
    const u32 offset_x = ((u32)r.x() & 0xff) >> 3, offset_y = ((u32)r.y() & 0xff) >> 3;
    return 0xe2000000u | mask_x | mask_y << 5 | offset_x << 10 | offset_y << 15;
}

GUEST_FUNCTION(0x8009ee74, prim_set_draw_area, (gpu_packet prim, vram_rect r) -> void) {
    charge(ctx, 16);
    const s32 x = r.x(), y = r.y(), w = r.w(), h = r.h();
    prim.set_length(2);
    const u32 start = call<gpu_cmd_draw_area_start>(ctx, x, y);
    prim.set_command(0, start);
    // Uses the same inclusive corner as draw_env_build_packet, so a primitive and an environment
    // with equal rectangles limit drawing alike.
    const u32 end = call<gpu_cmd_draw_area_end>(ctx, (s32)(s16)(x + w - 1), (s32)(s16)(y + h - 1));
    prim.set_command(1, end);
}

GUEST_FUNCTION(0x8009eef4, prim_set_draw_offset, (gpu_packet prim, screen_point point) -> void) {
    charge(ctx, 12);
    prim.set_length(2);
    const u32 word = call<gpu_cmd_draw_offset>(ctx, (s32)point.x(), (s32)point.y());
    prim.set_command(0, word);
    // The second word is a no-operation that fills the fixed length of 2.
    prim.set_command(1, 0);
}

GUEST_FUNCTION(0x800af294, prim_set_mask_mode, (gpu_packet prim, u32 flag) -> void) {
    charge(ctx, 8);
    prim.set_length(2);
    prim.set_command(0, flag != 0 ? 0xe6000001u : 0xe6000000u);
    prim.set_command(1, 0);
}

GUEST_FUNCTION(0x800af2c4, prim_set_vram_copy, (gpu_packet prim, vram_rect r, u32 x, u32 y) -> void) {
    charge(ctx, 16);
    // A size of 0 would be taken by the GPU as the largest one. An empty rectangle therefore gets
    // length 0, and DMA passes over the packet without sending the words stored below.
    prim.set_length((r.w() == 0 || r.h() == 0) ? 0 : 5);
    prim.set_command(0, 0x01000000);
    prim.set_command(1, 0x80000000);
    prim.set_command(2, r.position());
    prim.set_command(3, y << 16 | (x & 0xffff));
    prim.set_command(4, r.size());
}

// ---- Operation queue and low-level routines ---------------------------------

GUEST_FUNCTION(0x8009fe64, gpu_queue_call, (u32 routine, u32 param, s32 size, u32 extra) -> s32) {
    charge(ctx, 20);
    // Starts the time-out once for the whole wait for a free slot.
    call<gpu_timeout_start>(ctx);
    for (;;) {
        if (!queue_full(ctx)) {
            // Interrupts stay masked while the ring is looked at and changed, since
            // gpu_queue_advance also runs as the DMA callback and moves the read index.
            gpu_queue_call_saved_mask.set(ctx, call<irq_mask_set>(ctx, 0));
            gpu_library_state s = lib(ctx);
            s.set_drawing_pending(1);
            // Runs the routine at once when queueing is off, or when nothing is waiting, the
            // channel is idle and no drawing-done routine is set. With such a routine the work
            // goes through the ring, because gpu_queue_advance is what calls it.
            if (s.queue_enabled() == 0 ||
                (queued(ctx) == 0 && !dma2_busy(ctx) && s.drawing_done_routine() == 0)) {
                wait_gpu_ready(ctx);
                call_address(ctx, routine, param, extra);
                call<irq_mask_set>(ctx, gpu_queue_call_saved_mask(ctx));
                return 0;
            }
            // The end of the transfer in flight will now start the next entry without help from
            // the program.
            call<dma_callback_set>(ctx, 2, gpu_queue_advance::address);
            const u32 w = gpu_queue_write(ctx);
            const gpu_queue_entry e = gpu_queue(ctx, w);
            if (size != 0) {
                const s32 words = guest_sdiv(size, 4).quot;
                // The caller's block is plain words.
                for (s32 i = 0; i < words; ++i) e.set_param_copy((u32)i, guest_read32(ctx, param + 4 * (u32)i));
                charge(ctx, 4 * words);
                // Points at the entry's own copy, so the caller may reuse its block as soon as
                // this returns. The size is cut down to whole words and must fit the entry's copy
                // area.
                e.set_param(e.param_copy_address());
            } else {
                e.set_param(param);
            }
            e.set_extra(extra);
            e.set_routine(routine);
            // The entry is published only after its fields are filled in; until then the ring does
            // not count it.
            gpu_queue_write.set(ctx, (w + 1) & (gpu_queue_size - 1));
            call<irq_mask_set>(ctx, gpu_queue_call_saved_mask(ctx));
            // Starts the entry now if the channel is idle. Without a transfer in flight, no
            // interrupt would come to start it.
            call<gpu_queue_advance>(ctx);
            return (s32)queued(ctx);
        }
        // Full: wait for a slot, running the queue as the transfers end.
        charge(ctx, 10);
        if (dma2_busy(ctx)) {
            // Ends when the transfer is over or when the callback has freed a slot. On a time-out
            // the operation is dropped along with those that were queued.
            if (poll_with_timeout(ctx, [](guest_context& c) { return !dma2_busy(c) || !queue_full(c); })) return -1;
            continue;
        }
        // With the channel idle nobody else empties the ring, so this loop does it and counts each
        // pass towards the time-out.
        if (call<gpu_timeout_check>(ctx) != 0) return -1;
        call<gpu_queue_advance>(ctx);
    }
}

GUEST_FUNCTION(0x8009fe40, gpu_queue_call_direct, (u32 routine, u32 param, u32 extra) -> s32) {
    charge(ctx, 4);
    // Size 0 hands over `param` itself, without copying what it may point to.
    return call<gpu_queue_call>(ctx, routine, param, 0, extra);
}

GUEST_FUNCTION(0x800a0114, gpu_queue_advance, () -> u32) {
    charge(ctx, 12);
    // A busy channel is left alone; the 1 means still working and is not the number of entries.
    if (dma2_busy(ctx)) return 1;
    gpu_queue_advance_saved_mask.set(ctx, call<irq_mask_set>(ctx, 0));
    while (queued(ctx) != 0 && !dma2_busy(ctx)) {
        const u32 r = gpu_queue_read(ctx);
        charge(ctx, 20);
        // This is the last entry and no drawing-done routine waits for its end, so the callback is
        // removed before it starts. With such a routine the callback stays, to bring control back
        // here when the transfer is over.
        if (((r + 1) & (gpu_queue_size - 1)) == gpu_queue_write(ctx) && lib(ctx).drawing_done_routine() == 0)
            call<dma_callback_set>(ctx, 2, 0);
        wait_gpu_ready(ctx);
        const gpu_queue_entry e = gpu_queue(ctx, r);
        call_address(ctx, e.routine(), e.param(), e.extra());
        // The slot is released only after its routine has returned, so its parameter copy cannot
        // be overwritten during the call.
        gpu_queue_read.set(ctx, (gpu_queue_read(ctx) + 1) & (gpu_queue_size - 1));
    }
    call<irq_mask_set>(ctx, gpu_queue_advance_saved_mask(ctx));
    gpu_library_state s = lib(ctx);
    if (queued(ctx) == 0 && !dma2_busy(ctx) && s.drawing_pending() != 0 && s.drawing_done_routine() != 0) {
        // Cleared before the call, so the routine runs once per batch, and work it queues itself
        // can set the flag again.
        s.set_drawing_pending(0);
        call_address(ctx, s.drawing_done_routine());
    }
    return queued(ctx);
}

GUEST_FUNCTION(0x800a04b0, gpu_hw_sync, (u32 mode) -> s32) {
    charge(ctx, 12);
    if (mode != 0) {
        // Counted before the queue is advanced, so the result may include an entry started just
        // now. With an empty ring, 1 still tells of a running transfer or a GPU that is not ready.
        const u32 n = queued(ctx);
        if (n != 0) call<gpu_queue_advance>(ctx);
        return (dma2_busy(ctx) || !gpu_ready(ctx)) && n == 0 ? 1 : (s32)n;
    }
    call<gpu_timeout_start>(ctx);
    while (queued(ctx) != 0) {
        call<gpu_queue_advance>(ctx);
        // Checked on each pass, so a ring that does not drain ends in -1 instead of looping
        // without limit.
        if (call<gpu_timeout_check>(ctx) != 0) return -1;
        // The transfer in flight ends with an interrupt that runs the queue on.
        if (queued(ctx) != 0 && dma2_busy(ctx) &&
            poll_with_timeout(ctx, [](guest_context& c) { return !dma2_busy(c) || queued(c) == 0; }))
            return -1;
    }
    // An empty ring is not enough: the last transfer may still run, and the GPU may still be
    // working on what it received.
    return poll_with_timeout(ctx, [](guest_context& c) { return !dma2_busy(c) && gpu_ready(c); }) ? -1 : 0;
}

GUEST_FUNCTION(0x800a0374, gpu_hw_reset, (u32 mode) -> u32) {
    charge(ctx, 20);
    // With interrupts masked, the DMA callback cannot run an entry while the indexes are being
    // cleared.
    gpu_reset_saved_mask.set(ctx, call<irq_mask_set>(ctx, 0));
    gpu_queue_read.set(ctx, 0);
    gpu_queue_write.set(ctx, 0);
    switch (mode & 7) {
        case 0:
        case 5:
            // Stops channel 2 before the GPU is reset, so that no more words arrive in the middle
            // of it. Kinds 0 and 5 reset the whole GPU and wipe the ring's entries.
            reg_write(ctx, gpu_dma2_control_register_word, 0x00000401);
            dma_control_or(ctx, 0x800);
            gp1(ctx, 0x00000000);
            call<gpu_byte_fill>(ctx, gpu_queue.address, 0, gpu_queue_size * gpu_queue_entry::record_size);
            break;
        case 1:
        case 3:
            reg_write(ctx, gpu_dma2_control_register_word, 0x00000401);
            dma_control_or(ctx, 0x800);
            // Kinds 1 and 3 only clear a pending GPU interrupt and the command buffer, leaving the
            // display and drawing settings as they are.
            gp1(ctx, 0x02000000);
            gp1(ctx, 0x01000000);
            break;
        default:
            break;
    }
    call<irq_mask_set>(ctx, gpu_reset_saved_mask(ctx));
    // `mode` is passed on whole, so mode 8 counts as kind 0 here and still carries bit 3 to the
    // detection.
    return (mode & 7) == 0 ? call<gpu_hw_detect_type>(ctx, mode) : 0;
}

GUEST_FUNCTION(0x800a0764, gpu_hw_detect_type, (u32 mode) -> u32) {
    charge(ctx, 16);
    gp1(ctx, 0x10000007);
    const u32 version = reg_read(ctx, gpu_gp0_register_word) & 0x00ffffff;
    if (version == 2) {
        // Types 1 and 2 are the same GPU version; bit 3 of the mode decides which is reported, and
        // for 2 an extra command is sent first.
        if (mode & 8) {
            gp1(ctx, 0x09000001);
            return 2;
        }
        return 1;
    }
    gp0(ctx, 0xe1001000 | (gpu_status(ctx) & 0x3fff));
    reg_read(ctx, gpu_gp0_register_word);
    return 0;
}

GUEST_FUNCTION(0x8009f680, gpu_hw_fill, (vram_rect rect, u32 colour) -> s32) {
    charge(ctx, 40);
    const gpu_library_state s = lib(ctx);
    clamp_size(rect, s.vram_width() - 1, s.vram_height() - 1);
    // The low 11 status bits are the drawing mode in force, sent back so that the fill does not
    // change it.
    const u32 mode = 0xe1000000 | (gpu_status(ctx) & 0x7ff) | (colour >> 31) << 10;
    const u32 xy = rect.position(), wh = rect.size();
    // Tested after clamping. Width 320 takes the block fill, while 100, or a full 1024 cut to
    // 1023, takes the drawn rectangle.
    if ((rect.x() & 63) == 0 && (rect.w() & 63) == 0) {
        const u32 words[6] = {0x05ffffff, 0xe6000000, mode, 0x02000000 | (colour & 0x00ffffff), xy, wh};
        for (u32 i = 0; i < 6; ++i) gpu_fill_packet.set(ctx, i, words[i]);
    } else {
        // A rectangle in absolute VRAM coordinates with the largest drawing
        // area; the area and offset in force are put back after it.
        const u32 link = 0x08000000 | (gpu_fill_restore_packet.address & 0x00ffffff);
        const u32 words[9] = {link, 0xe3000000, 0xe4ffffff, 0xe5000000, 0xe6000000,
                              mode, 0x60000000 | (colour & 0x00ffffff), xy, wh};
        for (u32 i = 0; i < 9; ++i) gpu_fill_packet.set(ctx, i, words[i]);
        gpu_fill_restore_packet.set(ctx, 0, 0x03ffffff);
        // The settings are read back from the GPU before the chain starts, since the chain itself
        // overwrites them.
        gpu_fill_restore_packet.set(ctx, 1, 0xe3000000 | call<gpu_hw_info_read>(ctx, 3));
        gpu_fill_restore_packet.set(ctx, 2, 0xe4000000 | call<gpu_hw_info_read>(ctx, 4));
        gpu_fill_restore_packet.set(ctx, 3, 0xe5000000 | call<gpu_hw_info_read>(ctx, 5));
    }
    // DMA reads these fixed buffers after the return, so another fill may be built only when the
    // channel is idle; the queue sees to this by checking the channel before it runs an entry.
    call<gpu_hw_draw_chain>(ctx, gpu_fill_packet.address);
    return 0;
}

GUEST_FUNCTION(0x8009f8b0, gpu_hw_upload, (vram_rect rect, u32 source) -> s32) {
    return vram_transfer(ctx, rect, source, true);
}

GUEST_FUNCTION(0x8009faec, gpu_hw_download, (vram_rect rect, u32 destination) -> s32) {
    // A return of 0 does not mean that the destination is complete; wait with gpu_sync before
    // reading it.
    return vram_transfer(ctx, rect, destination, false);
}

GUEST_FUNCTION(0x8009f5a0, gpu_hw_ot_clear, (u32 base, s32 count) -> s32) {
    charge(ctx, 20);
    // An empty table is left alone: the channel would take 0 as 65536 words.
    if (count < 1) return 0;
    dma_control_or(ctx, 0x08000000);
    reg_write(ctx, gpu_dma6_control_register_word, 0);
    // The channel works downwards, so it starts at the last entry: base 0x1000 with 4 entries
    // starts at 0x100c.
    reg_write(ctx, gpu_dma6_base_register_word, base + 4 * (u32)count - 4);
    reg_write(ctx, gpu_dma6_block_register_word, (u32)count);
    reg_write(ctx, gpu_dma6_control_register_word, 0x11000002);
    call<gpu_timeout_start>(ctx);
    // Unlike the channel 2 routines this one waits for the end, so the caller can change entries
    // straight away.
    if (poll_with_timeout(ctx, [](guest_context& c) { return (reg_read(c, gpu_dma6_control_register_word) & dma_busy) == 0; }))
        return -1;
    return count;
}

GUEST_FUNCTION(0x8009fdc8, gpu_hw_draw_chain, (u32 chain) -> void) {
    charge(ctx, 12);
    gp1(ctx, 0x04000002);
    reg_write(ctx, gpu_dma2_base_register_word, chain);
    reg_write(ctx, gpu_dma2_block_register_word, 0);
    // Starts linked-list mode, in which each packet's tag gives its length and the next address;
    // the block register is therefore 0. It returns while the chain is still being read.
    reg_write(ctx, gpu_dma2_control_register_word, 0x01000401);
}

GUEST_FUNCTION(0x8009fd6c, gpu_hw_gp1_write, (u32 command) -> void) {
    charge(ctx, 4);
    gp1(ctx, command);
}

GUEST_FUNCTION(0x8009fd88, gpu_hw_send_words, (u32 source, s32 n) -> s32) {
    charge(ctx, 8);
    // The words go by CPU, so GPU DMA is switched off. There is no wait between words;
    // gpu_queue_call and gpu_queue_advance wait for a ready GPU before they call a routine.
    gp1(ctx, 0x04000000);
    for (s32 i = 0; i < n; ++i, source += 4) {  // plain command words
        gp0(ctx, guest_read32(ctx, source));
        charge(ctx, 5);
    }
    return 0;
}

GUEST_FUNCTION(0x8009f588, gpu_hw_status_read, () -> u32) {
    charge(ctx, 4);
    return gpu_status(ctx);
}

GUEST_FUNCTION(0x8009fe10, gpu_hw_info_read, (u32 index) -> u32) {
    charge(ctx, 8);
    gp1(ctx, 0x10000000 | index);
    // The top byte is cleared so that the caller can put a command byte there, as gpu_hw_fill
    // does.
    return reg_read(ctx, gpu_gp0_register_word) & 0x00ffffff;
}

GUEST_FUNCTION(0x800a05ec, gpu_timeout_start, () -> void) {
    charge(ctx, 10);
    // There is a single deadline and count, so a start inside another wait gives that wait its
    // full time again.
    gpu_timeout_deadline.set(ctx, (s32)call<wait_vblank>(ctx, (u32)-1) + gpu_timeout_vblanks);
    gpu_timeout_polls.set(ctx, 0);
}

GUEST_FUNCTION(0x800a0620, gpu_timeout_check, () -> s32) {
    charge(ctx, 14);
    const s32 now = (s32)call<wait_vblank>(ctx, (u32)-1);
    // Two limits apply: the wait fails once the vblank count passes the deadline or the polls pass
    // their limit. The second also ends a wait during which the vblank count does not move.
    if (gpu_timeout_deadline(ctx) >= now) {
        const s32 polls = gpu_timeout_polls(ctx);
        gpu_timeout_polls.set(ctx, polls + 1);
        if (polls <= gpu_timeout_poll_limit) return 0;
    }
    // Printed before the clean-up, which would wipe the queue length and register values shown.
    call<print_formatted>(ctx, msg_gpu_timeout, queued(ctx), gpu_status(ctx),
                          reg_read(ctx, gpu_dma2_control_register_word),
                          reg_read(ctx, gpu_dma2_base_register_word));
    gpu_reset_saved_mask.set(ctx, call<irq_mask_set>(ctx, 0));
    // Queued operations are thrown away, not retried; callers learn of it only through the -1.
    gpu_queue_read.set(ctx, 0);
    gpu_queue_write.set(ctx, 0);
    reg_write(ctx, gpu_dma2_control_register_word, 0x00000401);
    dma_control_or(ctx, 0x800);
    gp1(ctx, 0x02000000);
    gp1(ctx, 0x01000000);
    call<irq_mask_set>(ctx, gpu_reset_saved_mask(ctx));
    return -1;
}

GUEST_FUNCTION(0x800a082c, gpu_byte_fill, (u32 destination, u8 value, s32 count) -> void) {
    charge(ctx, 6);
    // Writes byte by byte, so neither the address nor the count needs to be aligned; a count of 0
    // writes nothing.
    for (s32 i = 0; i < count; ++i) guest_write8(ctx, destination + (u32)i, value);  // any bytes
    charge(ctx, count * 3);
}
