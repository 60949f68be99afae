// The one place the links between the layers are set. A lower layer that
// reaches one above it does so through a pointer or an operation table it
// declares; this file fills every one of them from what the machine layer
// sees itself (core, devices, firmware, graphics) and from the two records
// handed to it from above: the host shell's (machine_host_set) and the
// game's (game_links_registered).
#include "runtime/machine/machine.h"

#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/core/memory.h"
#include "runtime/core/native_draw.h"
#include "runtime/devices/device_links.h"
#include "runtime/devices/disc.h"
#include "runtime/devices/io.h"
#include "runtime/devices/io_devices.h"
#include "runtime/devices/pad_input.h"
#include "runtime/firmware/firmware.h"
#include "runtime/graphics/enhance/primitive_filter.h"
#include "runtime/graphics/enhance/widescreen.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/gpu_capture.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/graphics/software_renderer.h"

namespace {

host_link_table host {};

int track_count() { return (int)disc_tracks().size(); }

bool track_info(int track, u32* file_start, u32* index1) {
    const auto& tracks = disc_tracks();
    if (track < 1 || track > (int)tracks.size()) return false;
    *file_start = tracks[track - 1].file_start;
    *index1 = tracks[track - 1].index1;
    return true;
}

// What core reaches above itself: the register window, the firmware's call
// entry and its interrupt entry.
void core_links_connect() {
    register_window_read = io_read;
    register_window_write = io_write;
    firmware_entry = firmware_call;
    interrupt_entry = firmware_interrupt_entry;
}

// What the devices reach: time and the event slots, the interrupt
// controller, the firmware's event delivery and console output, the disc
// image, the GPU's ports, and the host's audio output, notices and input.
void device_links_connect() {
    device_links = {};
    device_links.hw_now = hw_now;
    device_links.event_schedule = event_schedule;
    device_links.event_cancel = event_cancel;
    device_links.event_set_owner = event_set_owner;
    device_links.raise_irq = raise_irq;
    device_links.deliver_event = deliver_event;
    device_links.tty_putc = tty_putc;
    device_links.disc_read_sector = disc_read_sector;
    device_links.disc_sector_count = disc_sector_count;
    device_links.disc_track_count = track_count;
    device_links.disc_track_info = track_info;
    device_links.audio_push_frames = host.audio_push_frames;
    device_links.user_notice = host.user_notice;
    gpu_ports = {gpu_read, gpu_status_read, gpu_gp0_write, gpu_gp1_write, gpu_dma2};
    pad_poll_source = host.pad_poll;
}

// What the GPU hands on: the frame end and the software picture to the shell,
// each primitive to the game's filter, the native batches, the wide-screen
// analysis, and the frame capture (on while the eye-view services ask).
void graphics_links_connect() {
    gpu_links = {};
    gpu_links.frame_end = host.frame_end;
    gpu_links.primitive_filter = enhance_primitive_filter;
    gpu_links.run_frame_callbacks = host.run_frame_callbacks;
    gpu_links.native_batch_at = native_batch_at;
    gpu_links.native_batch_draw = native_batch_draw;
    gpu_links.native_render_active = native_render_active;
    gpu_links.native_batch_capture = native_batch_capture;
    gpu_links.native_batch_is_primary = native_batch_is_primary;
    gpu_links.native_batch_replay_anchored = native_batch_replay_anchored;
    gpu_links.native_batch_replay_view = native_batch_replay_view;
    gpu_links.widescreen_analyse = [] { anchor_2d_groups(gte_horizontal_scale); };
    gpu_links.capture_enabled = host.capture_enabled;
    gpu_links.capture_display_list = capture_display_list;
    gpu_links.seconds_now = host.seconds_now;
    gpu_links.slot_depth = primitive_depth;
    software_present_output = host.software_present;
    native3d_links = {host.classic_view, host.paced_time, host.display_time, host.seconds_now};
    hw_links = {host.window_size, host.swap, host.display_aspect, host.ui_frame, host.present_callback_active};
    native_draw_connect();
}

// What the game's replacements reach of the host and the native renderer,
// and what the runtime reaches of the game.
void game_links_connect() {
    hook_links = {};
    hook_links.safe_point = host.safe_point;
    hook_links.classic_view = host.classic_view;
    hook_links.eye_view_tangents = host.eye_view_tangents;
    game_links = game_links_registered ? *game_links_registered : game_link_table{};
}

struct link_check {
    const char* name;
    bool set;
};

}  // namespace

const host_link_table& machine_host() { return host; }

void machine_host_set(const host_link_table& links) {
    host = links;
    machine_links_connect();
}

void machine_links_connect() {
    core_links_connect();
    device_links_connect();
    graphics_links_connect();
    game_links_connect();
}

std::string machine_links_missing() {
    const link_check checks[] = {
        {"register_window_read", register_window_read != nullptr},
        {"register_window_write", register_window_write != nullptr},
        {"firmware_entry", firmware_entry != nullptr},
        {"interrupt_entry", interrupt_entry != nullptr},
        {"device_links.hw_now", device_links.hw_now != nullptr},
        {"device_links.event_schedule", device_links.event_schedule != nullptr},
        {"device_links.event_cancel", device_links.event_cancel != nullptr},
        {"device_links.event_set_owner", device_links.event_set_owner != nullptr},
        {"device_links.raise_irq", device_links.raise_irq != nullptr},
        {"device_links.deliver_event", device_links.deliver_event != nullptr},
        {"device_links.tty_putc", device_links.tty_putc != nullptr},
        {"device_links.user_notice", device_links.user_notice != nullptr},
        {"device_links.disc_read_sector", device_links.disc_read_sector != nullptr},
        {"device_links.disc_sector_count", device_links.disc_sector_count != nullptr},
        {"device_links.disc_track_count", device_links.disc_track_count != nullptr},
        {"device_links.disc_track_info", device_links.disc_track_info != nullptr},
        {"gpu_ports.read", gpu_ports.read != nullptr},
        {"gpu_ports.status_read", gpu_ports.status_read != nullptr},
        {"gpu_ports.gp0_write", gpu_ports.gp0_write != nullptr},
        {"gpu_ports.gp1_write", gpu_ports.gp1_write != nullptr},
        {"gpu_ports.dma2", gpu_ports.dma2 != nullptr},
        {"pad_poll_source", pad_poll_source != nullptr},
        {"gpu_links.frame_end", gpu_links.frame_end != nullptr},
        {"gpu_links.primitive_filter", gpu_links.primitive_filter != nullptr},
        {"gpu_links.run_frame_callbacks", gpu_links.run_frame_callbacks != nullptr},
        {"gpu_links.native_batch_at", gpu_links.native_batch_at != nullptr},
        {"gpu_links.native_batch_draw", gpu_links.native_batch_draw != nullptr},
        {"gpu_links.native_render_active", gpu_links.native_render_active != nullptr},
        {"gpu_links.native_batch_capture", gpu_links.native_batch_capture != nullptr},
        {"gpu_links.native_batch_is_primary", gpu_links.native_batch_is_primary != nullptr},
        {"gpu_links.native_batch_replay_anchored", gpu_links.native_batch_replay_anchored != nullptr},
        {"gpu_links.native_batch_replay_view", gpu_links.native_batch_replay_view != nullptr},
        {"gpu_links.widescreen_analyse", gpu_links.widescreen_analyse != nullptr},
        {"gpu_links.capture_enabled", gpu_links.capture_enabled != nullptr},
        {"gpu_links.capture_display_list", gpu_links.capture_display_list != nullptr},
        {"gpu_links.seconds_now", gpu_links.seconds_now != nullptr},
        {"gpu_links.slot_depth", gpu_links.slot_depth != nullptr},
        {"software_present_output", software_present_output != nullptr},
        {"native3d_links.classic_view_active", native3d_links.classic_view_active != nullptr},
        {"native3d_links.paced_time", native3d_links.paced_time != nullptr},
        {"native3d_links.display_time", native3d_links.display_time != nullptr},
        {"native3d_links.seconds_now", native3d_links.seconds_now != nullptr},
        {"hw_links.display_aspect", hw_links.display_aspect != nullptr},
        {"hw_links.present_callback_active", hw_links.present_callback_active != nullptr},
        {"hook_links.safe_point", hook_links.safe_point != nullptr},
        {"hook_links.classic_view", hook_links.classic_view != nullptr},
        {"hook_links.eye_view_tangents", hook_links.eye_view_tangents != nullptr},
        {"game_links.executable_recognised", game_links.executable_recognised != nullptr},
        {"game_links.install_hooks", game_links.install_hooks != nullptr},
        {"game_links.european_address", game_links.european_address != nullptr},
        {"game_links.address_map_reset", game_links.address_map_reset != nullptr},
        {"game_links.native_recorders_reset", game_links.native_recorders_reset != nullptr},
        {"game_links.turret_view", game_links.turret_view != nullptr},
        {"game_links.direct_aim", game_links.direct_aim != nullptr},
        {"game_links.screen_state", game_links.screen_state != nullptr},
        {"native_draw_ops.active", native_draw_ops.active != nullptr},
    };
    std::string missing;
    for (const link_check& c : checks) {
        if (c.set) continue;
        if (!missing.empty()) missing += ", ";
        missing += c.name;
    }
    return missing;
}
