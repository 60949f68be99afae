#include "runtime/shell/frame_end.h"

#include <cerrno>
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
#include "runtime/shell/toast.h"
#include "runtime/shell/window.h"

s32 shot_from = 0;
s32 ramdump = 0;
s32 test_classic[4] = {0, 0, 0, 0};
s32 test_menu = 0;
peek_request frame_peek;
std::string pending_screenshot;

namespace {

bool pictures_failed = false;  // a picture asked for could not be written: none is taken after it

// The run's end: code 1 when the pictures asked for could not all be written.
[[noreturn]] void end_program() {
    self_check_finish();  // its summary goes to the log before it closes
    log_close();
    std::exit(pictures_failed ? 1 : 0);
}

// A picture asked for with --shots that could not be written, said once on
// standard error. A headless run, whose pictures are what it is for, ends
// here; with a window the game goes on without them (a player's game is not
// cut short) and the run's end reports the failure.
void picture_not_written(const std::string& path, int error) {
    pictures_failed = true;
    log_error("GPU: could not write %s (%s): %s\n", path.c_str(),
              error ? file_error_text(error) : "the picture could not be made",
              settings.headless ? "the run ends" : "no more pictures are taken");
    if (settings.headless) end_program();
    show_toast("could not write the screenshots");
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
    return !settings.shots.empty() && !pictures_failed && frame >= shot_from && frame % every == 0;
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
        const std::string path = pending_screenshot;
        pending_screenshot.clear();
        hw_screenshot_request(path);
        gpu_backend->present(display);
        if (const int error = hw_screenshot_error()) picture_not_written(path, error);
        return;
    }
    gpu_backend->present(display);
    if (pending_screenshot.empty()) return;
    const std::string path = pending_screenshot;
    pending_screenshot.clear();
    errno = 0;
    if (!gpu_backend->write_frame_bmp(display, path.c_str())) picture_not_written(path, errno);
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
            errno = 0;
            if (!gpu_backend->write_frame_bmp(display, path.c_str())) picture_not_written(path, errno);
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
    pictures_failed = false;
}
