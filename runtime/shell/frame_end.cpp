#include "runtime/shell/frame_end.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/core/context.h"
#include "runtime/core/function_table.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_file.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/machine/self_check.h"
#include "runtime/shell/audio_out.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/state_requests.h"
#include "runtime/shell/window.h"

s32 shot_from = 0;
s32 ramdump = 0;
s32 test_classic[4] = {0, 0, 0, 0};
s32 test_menu = 0;
peek_request frame_peek;
std::string pending_screenshot;

namespace {

[[noreturn]] void end_program() {
    self_check_finish();  // its summary goes to the log before it closes
    log_close();
    std::exit(0);
}

void peek_report() {
    u32 stack[20];
    int n = shadow_newest(stack, 20);
    std::string line = "stack at exit:";
    char word[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(word, sizeof word, " %08x", stack[i]);
        line += word;
    }
    log_printf("%s\n", line.c_str());
    u32 base = guest_read32(guest_cpu, frame_peek.address) + frame_peek.offset;
    for (int row = 0; row < 8; ++row) {
        u32 a = base + 16 * row;
        log_printf("peek %08x: %08x %08x %08x %08x\n", a, guest_read32(guest_cpu, a),
                   guest_read32(guest_cpu, a + 4), guest_read32(guest_cpu, a + 8),
                   guest_read32(guest_cpu, a + 12));
    }
}

bool picture_due(int frame) {
    int every = settings.every > 0 ? settings.every : 1;
    return !settings.shots.empty() && frame >= shot_from && frame % every == 0;
}

std::string picture_path(const char* prefix, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%06d.bmp", prefix, frame);
    return settings.shots + "/" + name;
}

// Shows the frame; a pending screenshot is written from the same picture.
void present_picture(const display_record& display) {
    if (gpu_backend == &hw_backend && !pending_screenshot.empty()) {
        // The hardware renderer writes the window's picture itself.
        hw_screenshot_request(pending_screenshot);
        pending_screenshot.clear();
    }
    gpu_backend->present(display);
    if (pending_screenshot.empty()) return;
    if (!gpu_backend->write_frame_bmp(display, pending_screenshot.c_str()))
        log_printf("GPU: could not write %s\n", pending_screenshot.c_str());
    pending_screenshot.clear();
}

bool menu_holds_guest() { return menu_is_open() && settings.pause_in_menu != 0; }

}  // namespace

void shell_frame_end(const display_record& display) {
    state_request_watch();
    self_check_frame();
    if (ramdump > 0 && frame_counter % ramdump == 0 && frame_counter >= shot_from) {
        char path[64];
        std::snprintf(path, sizeof path, "vid/ram%06d.bin", frame_counter);
        if (FILE* f = file_open_new(path)) {
            std::fwrite(guest_ram, 1, guest_ram_size, f);
            std::fclose(f);
        }
    }
    const bool frames_reached = settings.frames > 0 && frame_counter >= settings.frames;
    if (settings.headless) {
        if (picture_due(frame_counter)) {
            std::string path = picture_path("f", frame_counter);
            if (!gpu_backend->write_frame_bmp(display, path.c_str()))
                log_printf("GPU: could not write %s\n", path.c_str());
            vr_test_dump(settings.shots.c_str(), frame_counter);
        }
        if (frames_reached) {
            if (frame_peek.on) peek_report();
            log_printf("headless: reached frame %d, exiting\n", frame_counter);
            end_program();
        }
        return;
    }
    // Smooth presentation draws this frame's pictures in the pacing instead.
    if (!pending_screenshot.empty() || !smooth_present_instead(display)) present_picture(display);
    if (frames_reached) {
        log_printf("reached frame %d (audio queue %d ms)\n", frame_counter, audio_queue_ms());
        end_program();
    }
    if (picture_due(frame_counter)) pending_screenshot = picture_path("w", frame_counter);
    for (int f : test_classic)
        if (f != 0 && frame_counter == f) toggle_classic_view();
    if (test_menu != 0 && frame_counter == test_menu) toggle_menu();
    pump_and_pace();
    while (!quit_requested && menu_holds_guest()) {
        present_picture(display);
        pump_and_pace();
    }
    if (quit_requested) end_program();
}

void frame_end_reset() {
    frame_peek = {};
    pending_screenshot.clear();
}
