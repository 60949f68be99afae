/*
 * Copies display lists out of guest memory together with the GPU state they start from, and later
 * sends the copies through gpu_gp0_write again. A primary list becomes the main capture and closes
 * a group: the lists gathered since the previous primary move to `previous`, and later ones gather
 * in `current`. A replay parks the live GPU state, loads each capture's own state, runs its
 * packets and then gives the live state back. While it runs, `replay` carries the mode, the view
 * and the current list's kind to the filter and reprojection functions at the end.
 */
#include "runtime/graphics/gpu_capture.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/hw_renderer.h"

replay_record replay;
capture_store captures;

namespace {

// Static so that its vectors keep their storage from one capture to the next; every swap hands it
// an older record whose buffers are filled again.
capture_record building;  // the capture being taken; swapped into its place

// Capture ages are differences of two of these readings, so all times kept in `captures` must come
// from here. Without a linked clock it falls back on the steady clock, which does not jump when
// the system time is changed.
double clock_now() {
    if (gpu_links.seconds_now) return gpu_links.seconds_now();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Copies the packets of the list into r.words; at slot 1 of a 3-D list the
// attached native batch is snapshotted.
void capture_words(capture_record& r, u32 address, int slots) {
    // The words become a flat run of packets, each a header of three words (slot index or -1,
    // address, count) followed by its data. replay_one reads exactly this layout, so the two must
    // change together.
    r.words.clear();
    r.native = r.primary = 0;
    const u32 head = address & 0x1ffffc;
    u32 at = head, previous_slot = 0;
    bool have_slot = false;
    // The bound ends a list that links back into itself; a normal list leaves at the end bit
    // 0x800000 below.
    for (int packets = 0; packets < 0x40001; ++packets) {
        const u32 tag = guest_read32(guest_cpu, at);
        const u32 count = tag >> 24;
        s32 slot_index = -1;
        // The slot recognition of display_list_walk.
        if (count == 0 && at <= head && head - at <= 0x10000 &&
            (at == head || (have_slot && (at == previous_slot - 4 || at == previous_slot)))) {
            have_slot = true;
            previous_slot = at;
            // Table slots are empty packets at descending addresses, so with the head at 0x1000 a
            // packet at 0xffc is slot 1. Packets that hold commands get -1 and belong to the slot
            // met before them.
            slot_index = (s32)((head - at) / 4);
        }
        // Tested before anything is stored, so a cut list still ends on a whole packet.
        if (r.words.size() + 3 + count > capture_word_limit) {
            log_printf("GPU: display list too long to capture, cut after %d packets\n", packets);
            break;
        }
        r.words.push_back((u32)slot_index);
        r.words.push_back(at | 0x80000000u);
        r.words.push_back(count);
        for (u32 j = 1; j <= count; ++j) r.words.push_back(guest_read32(guest_cpu, (at + 4 * j) & 0x1ffffc));
        // The batch has to be captured during this walk, since the replay only passes on the
        // packet address and reads no guest memory itself.
        if (slot_index == 1 && slots >= 1024 && gpu_links.native_batch_at && gpu_links.native_batch_at(at)) {
            r.native = 1;
            if (gpu_links.native_batch_capture) gpu_links.native_batch_capture(at | 0x80000000u);
            if (gpu_links.native_batch_is_primary && gpu_links.native_batch_is_primary(at | 0x80000000u))
                r.primary = 1;
        }
        if (tag & 0x800000) break;
        at = tag & 0x1ffffc;
    }
}

capture_record& next_current() {
    // The count, not the vector's size, says how many records are in use. Records beyond it keep
    // their buffers for reuse, so a new one is added only when all are taken.
    if (captures.current_count == captures.current.size()) captures.current.emplace_back();
    return captures.current[captures.current_count++];
}

// What a replay changes and gives back: the command state (a replay between
// frames must not spoil a command or an upload the guest has half sent) and
// the list walk's own fields.
struct live_state {
    gpu_command_state command;
    s32 slot_count, slot_index;
    u8 precise, anchor_mode, clip_adjust;
    u32 current_tag;
    size_t anchor_index;
};
live_state kept;
// The live anchors are swapped in here during a mode 3 replay, because replay_one overwrites
// gpu.anchors with those of each capture.
std::vector<anchor_entry> kept_anchors;

// One field list serves both directions, so a field added to live_state is saved and restored by
// the same line.
template <bool save>
void live_copy(live_state& k) {
    if constexpr (save)
        gpu_command_state_keep(k.command);
    else
        gpu_command_state_give_back(k.command);
    gpu_field_copy<save>(gpu.slot_count, k.slot_count);
    gpu_field_copy<save>(gpu.slot_index, k.slot_index);
    gpu_field_copy<save>(gpu.precise, k.precise);
    gpu_field_copy<save>(gpu.anchor_mode, k.anchor_mode);
    gpu_field_copy<save>(gpu.clip_adjust, k.clip_adjust);
    gpu_field_copy<save>(gpu.current_tag, k.current_tag);
    gpu_field_copy<save>(gpu.anchor_index, k.anchor_index);
}

// Needs the live state parked by gpu_replay_captured_frame, since it overwrites registers, FIFO,
// polyline and transfer without putting them back.
void replay_one(const capture_record& r) {
    if (replay.mode == 3) {
        gpu.anchor_mode = r.anchor_mode;
        gpu.clip_adjust = r.clip_adjust;
        if (r.anchor_mode) {
            gpu.anchors = r.anchors;
            gpu.anchor_index = 0;
        }
    }
    gpu.status = r.status;
    gpu.draw = r.draw;
    gpu.offset_x = r.offset_x;
    gpu.offset_y = r.offset_y;
    for (int i = 0; i < 6; ++i) gpu.attr[i] = r.attr[i];
    gpu.fifo_pos = gpu.fifo_len = 0;
    gpu.polyline_active = gpu.expect_colour = 0;
    // With no transfer active, the first captured word is taken as a command and not as pixel data
    // of an upload the guest has begun.
    gpu.transfer.state = 0;
    gpu.slot_count = r.slot_count;
    gpu.precise = r.slot_count > 1023;
    replay.primary = r.primary;
    gpu.slot_index = -1;
    const size_t n = r.words.size();
    size_t i = 0;
    while (i + 3 <= n) {
        const s32 slot = (s32)r.words[i];
        const u32 address = r.words[i + 1];
        const u32 count = r.words[i + 2];
        i += 3;
        // Compared with what is left rather than by adding to i, which cannot wrap because i is at
        // most n here.
        if (count > n - i) break;
        // Packets marked -1 leave the index alone, so their primitives are still judged by the
        // slot they hang from.
        if (slot >= 0) gpu.slot_index = slot;
        if (slot == 1) {
            const draw_state& d = gpu.draw;
            if (replay.mode == 1 && r.primary && replay.view && gpu_links.native_batch_replay_view)
                gpu_links.native_batch_replay_view(-1.0, *replay.view, d.clip_x1, d.clip_y1, d.clip_x2, d.clip_y2);
            if (r.native && (replay.mode == 3 || replay.replaying_3d) && gpu_links.native_batch_replay_anchored)
                gpu_links.native_batch_replay_anchored(address, gpu.offset_x, gpu.offset_y, d.clip_x1, d.clip_y1,
                                                       d.clip_x2, d.clip_y2);
        }
        for (u32 j = 0; j < count; ++j) {
            // Gives each word the guest address it was captured from: the first data word of a
            // packet at 0x80001000 is tagged 0x80001004.
            gpu.current_tag = 0x80000000u + ((address + 4 * (j + 1)) & 0x1ffffc);
            gpu_gp0_write(r.words[i + j]);
        }
        gpu.current_tag = 0;
        i += count;
    }
    gpu.slot_index = -1;
}

// Mode 2 draws each capture with its drawing area mapped onto the whole
// off-screen target (the hardware renderer's targets 2..7).
void replay_windowed(const capture_record& r, s32 width, s32 height) {
    if (gpu_backend == &hw_backend && width > 0 && height > 0) {
        // Rounds the drawing offset down to the corner of its display buffer. With a width of 320,
        // an offset of (350, 300) gives the window corner (320, 256).
        const s32 x = r.offset_x - r.offset_x % width, y = r.offset_y / 256 * 256;
        offscreen_target_set_window((float)x, (float)y, (float)width, (float)height);
    }
    replay_one(r);
}

}  // namespace

void capture_display_list(u32 address, int slots) {
    capture_record& r = building;
    r.status = gpu.status;
    r.draw = gpu.draw;
    r.offset_x = gpu.offset_x;
    r.offset_y = gpu.offset_y;
    for (int i = 0; i < 6; ++i) r.attr[i] = gpu.attr[i];
    r.fifo_pos = gpu.fifo_pos;
    r.fifo_len = gpu.fifo_len;
    r.polyline_active = gpu.polyline_active;
    r.transfer_state = gpu.transfer.state;
    r.slot_count = slots;
    capture_words(r, address, slots);
    r.sequence = ++captures.sequence;
    r.anchor_mode = gpu.anchor_mode;
    r.clip_adjust = gpu.clip_adjust;
    if (gpu.anchor_mode)
        r.anchors = gpu.anchors;
    else
        r.anchors.clear();
    const double now = clock_now();
    if (r.primary) {
        // The lists gathered so far came before this primary one, so they become `previous`, which
        // mode 2 draws ahead of the main capture.
        std::swap(captures.current, captures.previous);
        captures.previous_count = captures.current_count;
        captures.current_count = 0;
        std::swap(captures.main, r);
        captures.main_available = true;
        captures.main_time = now;
        return;
    }
    if (r.native) {
        // Copied, not swapped, because the same record still has to go into `current` below.
        captures.capture_3d = r;
        captures.available_3d = true;
        captures.time_3d = now;
    }
    std::swap(next_current(), r);
}

// Mode 1 replays the main capture alone, mode 3 adds the later lists of the same buffer, and any
// other mode draws the previous group, the main capture and a recent native batch into windows. It
// does nothing until a primary list has been captured.
void gpu_replay_captured_frame(int mode, const replay_view* view) {
    if (!captures.main_available) return;
    // Must come before the flags below are set, so that the restore at the end also takes back
    // no_side_effects and list_pass.
    live_copy<true>(kept);
    gpu.no_side_effects = 1;
    gpu.list_pass = 1;
    gpu.anchor_mode = 0;
    replay.mode = mode;
    replay.view = view;
    const capture_record& m = captures.main;
    if (mode == 3) {
        std::swap(kept_anchors, gpu.anchors);
        replay_one(m);
        // Later lists drawn into the same display buffer (the HUD over the 3-D
        // picture), not those of the other buffer.
        const s32 w = m.draw.clip_x2 - m.draw.clip_x1;
        // Numbers the buffers side by side in VRAM: for a drawing area 320 wide, w is 319 and
        // offsets 0 and 320 give buffers 0 and 1. An inverted area counts as buffer 0, which also
        // avoids dividing by zero.
        auto buffer_x = [w](s32 offset) { return w < 0 ? 0 : offset / (w + 1); };
        for (size_t i = 0; i < captures.current_count; ++i) {
            const capture_record& c = captures.current[i];
            if (c.sequence > m.sequence && buffer_x(c.offset_x) == buffer_x(m.offset_x) &&
                c.offset_y / 256 == m.offset_y / 256)
                replay_one(c);
        }
        std::swap(kept_anchors, gpu.anchors);
    } else if (mode == 1) {
        replay_one(m);
    } else {
        // Fills left from an earlier replay must not reach gpu_draw_captured_fills.
        replay.fill_count = 0;
        const s32 width = m.draw.clip_x2 - m.draw.clip_x1 + 1, height = m.draw.clip_y2 - m.draw.clip_y1 + 1;
        for (size_t i = 0; i < captures.previous_count; ++i) replay_windowed(captures.previous[i], width, height);
        replay_windowed(m, width, height);
        // A native list older than 0.2 seconds is left out, so a 3-D picture that is no longer
        // being sent does not linger.
        if (captures.available_3d && clock_now() - captures.time_3d < 0.2) {
            replay.replaying_3d = 1;
            replay_windowed(captures.capture_3d, width, height);
            replay.replaying_3d = 0;
        }
    }
    live_copy<false>(kept);
    if (mode == 3) gpu.anchor_index = 0;
    replay.mode = 0;
    replay.view = nullptr;
    replay.primary = 0;
}

bool gpu_capture_available() { return captures.main_available; }

bool gpu_capture_matches_display(const display_record& display, double max_age) {
    if (!captures.main_available || clock_now() - captures.main_time > max_age) return false;
    const draw_state& d = captures.main.draw;
    // The area's left edge must lie within the displayed columns: a display at x 320, 320 wide,
    // accepts 320 and refuses 0. The vertical position is not compared, only the height, with some
    // slack.
    return d.clip_x1 >= display.x && d.clip_x1 < display.x + display.width &&
           d.clip_y2 - d.clip_y1 < display.height + 16;
}

// Without a main capture the outputs are left untouched; with one they are filled in even when the
// area is too small and the result is false.
bool gpu_capture_info(s32& x1, s32& y1, s32& width, s32& height, s32& offset_x, s32& offset_y) {
    if (!captures.main_available) return false;
    const capture_record& m = captures.main;
    x1 = m.draw.clip_x1;
    y1 = m.draw.clip_y1;
    width = m.draw.clip_x2 - m.draw.clip_x1 + 1;
    height = m.draw.clip_y2 - m.draw.clip_y1 + 1;
    offset_x = m.offset_x;
    offset_y = m.offset_y;
    return width > 16 && height > 16;
}

void gpu_draw_captured_fills(s32 x, s32 y, s32 width, s32 height) {
    // Each fill covers the whole given rectangle, in the order recorded, whatever area it had in
    // the list.
    for (s32 i = 0; i < replay.fill_count; ++i) {
        const captured_fill& f = replay.fills[i];
        draw_state s{};
        s.semi_transparent = f.semi_transparent;
        s.semi_mode = f.semi_mode;
        s.clip_x1 = x;
        s.clip_y1 = y;
        s.clip_x2 = x + width - 1;
        s.clip_y2 = y + height - 1;
        s.squeeze_factor = 1.0f;
        gpu_backend->draw_sprite(x, y, width, height, 0, 0, f.colour, s);
    }
}

// Outside the native replay, modes 1 and 2 give opposite answers, which splits a frame into the
// primary list's scene and everything else. The last eight slots of a primary list count as front
// and go with the rest: of 1024 slots, 1016 is front and 1015 is not.
bool replay_filter() {
    if (replay.mode == 0 || replay.mode == 3) return false;
    if (replay.replaying_3d) return true;
    const bool front = replay.primary && gpu.slot_index >= 0 && gpu.slot_count - gpu.slot_index <= 8;
    if (replay.mode == 1) return !(replay.primary && !front);
    return !(!replay.primary || front);
}

bool reproject_point(float x, float y, float z, const replay_view& v, float& out_x, float& out_y, float& out_depth) {
    // Takes the screen point back into space at depth z, moves it, then turns and projects it. A
    // point 100 right of the centre at z 1000 with focal length 500 has X 200; a translation of 10
    // makes it 190, which without rotation and with scale 500 lands 95 from the new centre.
    const float X = (x - v.input_centre_x) * z / v.focal_x - v.translation[0];
    const float Y = (y - v.input_centre_y) * z / v.focal_y - v.translation[1];
    const float Z = z - v.translation[2];
    const float depth = v.rotation[6] * X + v.rotation[7] * Y + v.rotation[8] * Z;
    // NaN (a zero focal length) fails as well as a point too near.
    if (!(depth >= 4.0f)) return false;
    out_x = (v.rotation[0] * X + v.rotation[1] * Y + v.rotation[2] * Z) / depth * v.scale_x + v.centre_x;
    out_y = (v.rotation[3] * X + v.rotation[4] * Y + v.rotation[5] * Z) / depth * v.scale_y + v.centre_y;
    out_depth = depth;
    // Positions become integers: anything beyond the 11-bit range many times
    // over is no picture, and must not overflow the conversion.
    return std::fabs(out_x) < 1.0e6f && std::fabs(out_y) < 1.0e6f;
}

float slot_depth_live() {
    if (gpu_links.slot_depth) return gpu_links.slot_depth();
    // Estimates depth from the slot, nearer towards the end of the table: slot 1000 of 1024 gives
    // (24 * 8 - 8) * 0.97, about 178. The last eight slots give 0, meaning no depth, so
    // reproject_vertices refuses them.
    if (gpu.precise && gpu.slot_count > 1023 && gpu.slot_index < gpu.slot_count - 8)
        return (float)((gpu.slot_count - gpu.slot_index) * 8 - 8) * 0.97f;
    return 0.0f;
}

bool reproject_vertices(gpu_vertex* vertices, int count) {
    if (!replay.view || count < 1) return false;
    const float z = slot_depth_live();
    if (!(z > 0.0f)) return false;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        float x, y, depth;
        if (!reproject_point(vertices[i].precise_x, vertices[i].precise_y, z, *replay.view, x, y, depth)) return false;
        vertices[i].precise_x = x;
        vertices[i].precise_y = y;
        // floor rounds negative positions the same way as positive ones: -0.7 becomes -1, where a
        // plain cast after adding a half would give 0.
        vertices[i].x = (s32)std::floor(x + 0.5f);
        vertices[i].y = (s32)std::floor(y + 0.5f);
        sum += depth;
    }
    replay.depth = sum / (float)count;
    return true;
}

// The pooled records keep their storage; clearing the counts and flags is enough to make them
// unreachable.
void capture_reset() {
    replay = replay_record{};
    captures.main_available = captures.available_3d = false;
    captures.main_time = captures.time_3d = 0.0;
    captures.current_count = captures.previous_count = 0;
    captures.sequence = 0;
    captures.main.words.clear();
    captures.capture_3d.words.clear();
    kept_anchors.clear();
}
