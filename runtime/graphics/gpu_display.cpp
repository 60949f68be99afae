// DMA channel 2 and display lists, scanline timing, the vertical blank and
// the end of each frame (the system's frame boundary).
#include <algorithm>

#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_file.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/graphics/gpu.h"

namespace {

// What a pass over a list may change and must give back: the command state
// and the pass's own two flags.
struct pass_state {
    gpu_command_state command;
    u8 collect, in_between;
};

// One shared slot is enough because the passes never nest: collect_2d_layers gives its state back
// before display_list_frame saves again for the in-between pass. A save inside another would
// overwrite the outer state.
pass_state saved_pass;

void pass_save(pass_state& p) {
    gpu_command_state_keep(p.command);
    p.collect = gpu.collect;
    p.in_between = gpu.in_between;
}
void pass_restore(const pass_state& p) {
    gpu_command_state_give_back(p.command);
    gpu.collect = p.collect;
    gpu.in_between = p.in_between;
}

// An origin already recorded takes its own entry again, so no origin is held twice. Otherwise the
// first free entry is used, and when none is free entry 0 is overwritten. gpu_frame_end frees an
// entry once its area comes on display.
void interpolation_region_record(s32 x, s32 y) {
    interpolation_region* chosen = nullptr;
    for (auto& r : gpu.regions)
        if (r.valid && r.x == x && r.y == y) chosen = &r;
    for (auto& r : gpu.regions)
        if (!chosen && !r.valid) chosen = &r;
    if (!chosen) chosen = &gpu.regions[0];
    *chosen = {x, y, 1};
}

// Lists of 65 to 1023 slots are left out while 3-D was drawn in the last six frames. With 256
// slots and the last 3-D frame 3 frames back the answer is false; at 7 frames back it is true. A
// horizontal scale of 1 needs no anchors.
bool collection_pass_wanted(int slots) {
    if (!gpu_links.widescreen_analyse || !gpu_options.hud_fix || !gpu_options.widescreen) return false;
    if (gte_horizontal_scale == 1.0f || slots == 0) return false;
    return slots <= 64 || frame_counter - gpu.last_3d_frame > 6 || slots >= 1024;
}

// The collection pass of the wide-screen analysis: the list is run from the
// live state, measuring every primitive and drawing nothing; the analysis
// turns the boxes into anchors for the drawing passes.
void collect_2d_layers(u32 address) {
    pass_save(saved_pass);
    gpu.collected.clear();
    gpu.seen_3d = 0;
    gpu.collect = 1;
    display_list_walk(address, true);
    gpu.collect = 0;
    // Must follow the walk, which sets last_3d_frame when it meets 3-D primitives or a native
    // batch. Under 7 is the exact opposite of the "> 6" test in collection_pass_wanted.
    const bool recent_3d = frame_counter - gpu.last_3d_frame < 7;
    if (log_level >= 3 && gpu_log_frame(frame_counter))
        log_printf("  collect: %d boxes, 3d=%d in_game=%d clip %d..%d\n", (int)gpu.collected.size(), gpu.seen_3d,
                   recent_3d ? 1 : 0, gpu.collect_clip[0], gpu.collect_clip[1]);
    gpu.in_game_3d = gpu.slot_count >= 65 && recent_3d && gpu.seen_3d;
    gpu_links.widescreen_analyse();
    pass_restore(saved_pass);
    // Set only after the state has been given back; it then holds for the in-between, capture and
    // drawing steps until display_list_frame clears it.
    gpu.anchor_mode = 1;
    gpu.anchor_index = 0;
}

// Runs one list up to four times: a counting walk, the optional collection pass, the optional
// in-between pass and the drawing pass. The optional passes save and restore the command state
// around themselves, so the capture and the drawing pass still start from the state the list was
// sent in.
void display_list_frame(u32 address) {
    if (frame_counter == gpu_options.dbg_frame && !gpu.prims_dump)
        gpu.prims_dump = file_open_new("prims.txt");
    // This walk executes nothing. The slot count has to be known before any command is decoded,
    // because decode_vertex looks up precise positions only if gpu.precise is set and draw_polygon
    // compares its slot with slot_count.
    int slots = display_list_walk(address, false);
    gpu.slot_count = slots;
    gpu.precise = slots >= 1024;

    if (collection_pass_wanted(slots)) collect_2d_layers(address);
    // Remembered here because anchor_mode is cleared again before the log line below reads it.
    bool anchored = gpu.anchor_mode;

    if (gpu_options.interp && gpu_backend->select_target) {
        pass_save(saved_pass);
        gpu_backend->select_target(1);
        gpu.drawn_3d = 0;
        gpu.no_side_effects = gpu.list_pass = gpu.in_between = 1;
        gpu.anchor_index = 0;
        display_list_walk(address, true);
        gpu_backend->select_target(0);
        // Reads the offsets before pass_restore, so the region gets the drawing origin as the walk
        // left it. drawn_3d was cleared before the walk, so a list without 3-D records no region.
        if (slots >= 1024 && gpu.drawn_3d) interpolation_region_record(gpu.offset_x, gpu.offset_y);
        pass_restore(saved_pass);
    }

    // Has to come before the drawing pass, since the capture copies the live state as the state
    // the list starts from.
    if (gpu_links.capture_enabled && gpu_links.capture_display_list && gpu_links.capture_enabled())
        gpu_links.capture_display_list(address, slots);

    gpu.list_pass = 1;
    gpu.drawn_3d = 0;
    gpu.anchor_index = 0;
    display_list_walk(address, true);
    // Each executing walk zeroes gpu.work first, so only this last pass reaches the charge in
    // gpu_dma2; the collection and in-between passes cost the guest nothing.
    const u64 drawing_work = gpu.work;
    gpu.list_pass = 0;
    gpu.anchor_mode = 0;
    gpu.draw.clip_adjust = 0;
    gpu.draw.squeeze_anchor = 0.0f;
    gpu.draw.squeeze_factor = 1.0f;
    gpu.draw.clip_shift_x = gpu.draw.clip_shift_y = 0.0f;
    gpu.slot_count = slots;

    if (log_level >= 3 && gpu_log_frame(frame_counter))
        log_printf("frame %d list @%06x: %d slots%s\n", frame_counter, address & 0x1fffff, slots,
                   anchored ? " (2D)" : "");
    if (log_level >= 4 && gpu_log_frame(frame_counter))
        log_printf("frame %d list @%06x: %d slots, H %.0f, off %d,%d clip %d..%d x %d..%d\n", frame_counter,
                   address & 0x1fffff, slots,
                   (double)gte_last_projection_distance,
                   gpu.offset_x, gpu.offset_y, gpu.draw.clip_x1, gpu.draw.clip_x2, gpu.draw.clip_y1,
                   gpu.draw.clip_y2);
    // A frame can send several lists. The dump stays open until the first list of another frame,
    // so all of them land in the same file.
    if (gpu.prims_dump && frame_counter != gpu_options.dbg_frame) {
        std::fclose(gpu.prims_dump);
        gpu.prims_dump = nullptr;
    }
    gpu.work = drawing_work;
}

}  // namespace

// Returns how long the GPU stays busy after the transfer, in hw_now units, or 0 if it is already
// done. Sync mode 2 walks a linked list; the other modes move a plain run of words.
s64 gpu_dma2(u32 address, u32 block_control, u32 channel_control) {
    gpu_wait_for_backlog();
    gpu.in_dma = 1;
    // Sync 1 multiplies both halves of block_control: 0x00040010 is 4 blocks of 16 words, 64 in
    // all. Sync 0 takes the low half alone, 16 words.
    u32 sync = (channel_control >> 9) & 3;
    if (sync == 2) {
        display_list_frame(address);
    } else {
        // The work meter for the limit also counts every word moved; the GPU
        // is charged with the work of the commands (their words included).
        u32 count = (block_control & 0xffff) * (sync == 1 ? (block_control >> 16) : 1);
        gpu.work = 0;
        for (u32 i = 0; i < count; ++i) {
            if (gpu.work + i > gpu_dma_work_limit) {
                log_printf("GPU: DMA transfer cut: more work than the GPU does in %d ms\n",
                           (int)(gpu_dma_work_limit * 1000 / gpu_clocks_per_second));
                break;
            }
            // The mask aligns to a word and wraps at 2 MB, so the word after 0x1ffffc is read from
            // 0.
            u32 offset = (address + 4 * i) & 0x1ffffc;
            if (channel_control & 1)
                gpu_gp0_write(guest_read32(guest_cpu, offset));
            else
                guest_write32(guest_cpu, offset, gpu_read());
        }
    }
    gpu.in_dma = 0;
    // Charged before the remaining time is worked out, so the result includes this transfer. The
    // meter is then zeroed so that the same work is not charged twice.
    gpu_charge(gpu.work);
    gpu.work = 0;
    const s64 left = gpu.busy_until - hw_now();
    return left > 0 ? left : 0;
}

// Follows the packet links from `address` and returns how many ordering-table slots it met; with
// `execute` it also feeds the data words to GP0. A list that does not begin with an empty packet
// can yield 0 slots.
int display_list_walk(u32 address, bool execute) {
    const u32 head = address & 0x1ffffc;
    u32 at = head;
    u32 previous_slot = 0;
    bool have_slot = false, ended = false, cut = false;
    int slots = 0;
    // Every pass that executes meets the same work at the same packets, so
    // each is cut at the same place; the drawing pass's work is what the GPU
    // is charged with.
    if (execute) gpu.work = 0;
    u64 moved = 0;  // tags and data words, counted towards the limit only
    // gpu_dma2 has already set this flag when it gets here, so the old value is put back at the
    // end instead of 0.
    const u8 in_dma = gpu.in_dma;
    gpu.in_dma = 1;
    for (int packets = 0; packets < 0x40001; ++packets) {
        if (execute && gpu.work + moved > gpu_dma_work_limit) {
            cut = true;
            break;
        }
        u32 tag = guest_read32(guest_cpu, at);
        u32 count = tag >> 24;
        bool slot = false;
        // A slot is an empty packet at the head or directly one word below the previous slot, as a
        // table linked downwards gives. With the head at 0x100ffc, an empty packet at 0x100ff8 is
        // slot 1. Packets with data keep the index of the slot before them, which is how
        // primitives get their depth order.
        if (count == 0 && at <= head && head - at <= 0x10000 &&
            (at == head || (have_slot && (at == previous_slot - 4 || at == previous_slot)))) {
            slot = true;
            have_slot = true;
            previous_slot = at;
            gpu.slot_index = (s32)((head - at) / 4);
            ++slots;
        }
        if (execute) {
            // A native batch belongs to slot 1, the word below the head. The collection pass only
            // notes that 3-D was seen and leaves the batch undrawn.
            if (slot && gpu.slot_index == 1 && gpu_links.native_batch_at && gpu_links.native_batch_at(at)) {
                gpu.last_3d_frame = frame_counter;
                gpu.drawn_3d = gpu.seen_3d = 1;
                if (!gpu.collect && gpu_links.native_batch_draw)
                    gpu_links.native_batch_draw(at | 0x80000000u, gpu.no_side_effects, gpu.in_between,
                                                gpu.offset_x, gpu.offset_y, gpu.draw.clip_x1,
                                                gpu.draw.clip_y1, gpu.draw.clip_x2, gpu.draw.clip_y2);
            } else {
                for (u32 j = 1; j <= count; ++j) {
                    u32 word_at = (at + 4 * j) & 0x1ffffc;
                    gpu.current_tag = 0x80000000u + word_at;
                    gpu_gp0_write(guest_read32(guest_cpu, word_at));
                }
            }
        }
        gpu.current_tag = 0;
        // The tag counts as one word, so even a loop of empty packets uses up the limit in an
        // executing walk.
        moved += 1 + count;
        // Bit 23 ends the list. It is tested after the data words have run, so the last packet is
        // still drawn.
        if (tag & 0x800000) {
            ended = true;
            break;
        }
        at = tag & 0x1ffffc;
    }
    gpu.in_dma = in_dma;
    if (cut && !gpu.collect && !gpu.in_between)
        log_printf("GPU: display list cut: more work than the GPU does in %d ms\n",
                   (int)(gpu_dma_work_limit * 1000 / gpu_clocks_per_second));
    else if (execute && !ended)
        log_printf("GPU: runaway display list\n");
    gpu.slot_index = -1;
    return slots;
}

void scanline_event(int, s64 lateness) {
    const bool pal = gpu.status & (1u << 20);
    const s32 lines = pal ? 314 : 263;
    if (++gpu.scanline >= lines) gpu.scanline = 0;
    // A range end outside 200 to the last line falls back to a fixed line. Without that the
    // scanline might never reach it, and no frame would end.
    s32 vblank = (gpu.range_y2 >= 200 && gpu.range_y2 < lines) ? gpu.range_y2 : (pal ? 291 : 256);
    // The horizontal blank is the part of the line outside the display range
    // (3413 dots a line, 3406 at 50 Hz; 7 hardware cycles per 11 dots).
    const s32 dots = pal ? 3406 : 3413;
    // An end left of the start clamps to 0, making the whole line blank. With 2560 of 3413 dots
    // shown, 853 * 7 / 11 gives 542 cycles.
    const s32 shown = std::clamp(gpu.range_x2 - gpu.range_x1, 0, dots);
    counters_hblank((s64)(dots - shown) * 7 / 11);
    // The vertical blank lasts from its line to the first displayed line.
    const s32 vblank_end = gpu.range_y1 > 0 && gpu.range_y1 < vblank ? gpu.range_y1 : 0;
    if (gpu.scanline == vblank_end) counters_vblank(false);
    if (gpu.scanline == vblank) {
        counters_vblank(true);
        raise_irq(irq_vblank);
        gpu_frame_end();
    } else {
        event_handler_quiet();  // only the frame's end reaches beyond the devices
    }
    // Lines last 23891 / 11 units (23842 / 11 at 50 Hz); the remainder carries over.
    gpu.scanline_remainder += pal ? 23842 : 23891;
    // At 60 Hz the first line lasts 23891 / 11 = 2171 with 10 left over, the next (23891 + 10) /
    // 11 = 2172 with 9 left. Lateness is taken off so that a late event does not push later lines
    // back.
    s64 delay = gpu.scanline_remainder / 11 - lateness;
    gpu.scanline_remainder %= 11;
    if (delay < 1) delay = 1;
    event_schedule(slot_gpu, delay, scanline_event);
}

// The display record is taken after the frame callbacks and goes to the frame-end link last, once
// the in-between flag has been settled.
void gpu_frame_end() {
    u32 recorded = precise_vertex_recorded;
    precise_vertex_recorded = 0;
    if (gpu_options.dbg_frame >= 0 && recorded)
        log_printf("prec frame %d: %u recorded, %u used, %u off\n", frame_counter, recorded,
                   gpu.precise_used, gpu.precise_off);
    gpu.precise_used = gpu.precise_off = 0;

    ++frame_counter;
    gpu.field ^= 1;
    if (gpu_links.run_frame_callbacks) gpu_links.run_frame_callbacks();

    display_record display = display_snapshot();
    // A flip is noticed as a change of the display origin since the last frame's end.
    if (display.x != gpu.last_display_x || display.y != gpu.last_display_y) {
        gpu.last_display_x = display.x;
        gpu.last_display_y = display.y;
        if (log_level >= 3)
            log_printf("flip to %d,%d  regions: %d,%d:%d %d,%d:%d\n", display.x, display.y, gpu.regions[0].x,
                       gpu.regions[0].y, gpu.regions[0].valid, gpu.regions[1].x, gpu.regions[1].y,
                       gpu.regions[1].valid);
        if (gpu_options.interp) {
            for (auto& r : gpu.regions) {
                // The recorded origin must lie inside the shown area, right and bottom edges
                // excluded: a display at 0,240 of 320x240 takes a region at 0,240 but not one at
                // 0,0. Clearing it makes each recorded picture count for one flip.
                if (r.valid && r.x >= display.x && r.x < display.x + display.width && r.y >= display.y &&
                    r.y < display.y + display.height) {
                    r.valid = 0;
                    display.in_between = 1;
                }
            }
        }
    }
    spu_sync();
    if (frame_counter % 500 == 0) {
        if (log_level >= 2)
            log_printf("frame %d: %u flips in last 500 vblanks\n", frame_counter, gpu.flips - gpu.flips_reported);
        // Updated even when nothing is logged, so the next report still covers 500 frames only.
        gpu.flips_reported = gpu.flips;
    }
    if (gpu_links.frame_end) gpu_links.frame_end(display);
}
