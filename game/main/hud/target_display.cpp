// The target element: its record's set-up, open and hide handlers and its
// per-frame handler: the empty-hand aim, the cross reticle, the lock box that
// closes in on an acquired target, the health ring, the info box and the
// warning line; in the station view the station panel instead.
#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/world/world.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
// Runs the sighting display from one target lock record that every handler here shares.
// target_hud_init clears the record and sets up its two texts, while target_hud_open and
// target_hud_hide reset a sighting and show or conceal the text window. Each target_hud_draw first
// has a tracking routine choose the target, unless the world mode is non-zero, and then draws from
// what the record holds. The sign of the box step count tells a closing lock box from an opening
// one, and both moves divide the way left by the steps left.
constexpr s16 type_delay = -4, text_x = 0, text_y = 2;
constexpr u16 box_width = 140, box_height = 160;
constexpr u16 box_full = 4096, box_locked = 768, intensity_full = 4096;
constexpr s16 box_steps_max = 15;
constexpr u32 cross_size = 1024, ring_size = 768;
constexpr s16 no_mark = 0x7fff;
constexpr u32 hidden = 0x1;  // render view flags

// target_hud_draw's frame: the reticle's view-space point and its world point.
struct aim_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + long_vector::record_size;
    GUEST_SUBRECORD(short_vector, view_point, 16);
    GUEST_SUBRECORD(long_vector, world_point, 24);
    using guest_record::guest_record;
};

// Must run before hud_text_set, which reads the line height of the font chosen here. The delay of
// -4 makes hud_text_draw type four characters a call.
void text_setup(const hud_text& t) {
    t.set_type_delay(type_delay);
    t.set_text_x(text_x);
    t.set_text_y(text_y);
    t.set_box_width(box_width);
    t.set_box_height(box_height);
    t.set_font(target_font);
}

void text_window_hidden(guest_context& ctx, bool hide) {
    const render_view v(ctx, text_window(ctx));
    v.set_flags(hide ? (v.flags() | hidden) : (v.flags() & ~hidden));
}

// With no weapon in hand the aim looks from the camera through the reticle.
void empty_hand_aim(guest_context& ctx) {
    guest_frame_of<aim_frame> f(ctx);
    const scope_state_record scope = scope_state(ctx);
    const short_vector v = f->view_point();
    // Maps a 512-wide screen centred on 256 to a 320-wide view centred on 0: a reticle x of 384
    // becomes 128 * 320 / 512 = 80. The y is only centred, about 120.
    v.set_x((s16)guest_sdiv((scope.reticle_x() - 256) * 320, 512).quot);
    v.set_y((s16)((u16)scope.reticle_y() - 120));
    // At this depth the point lies on the projection plane, so the line from the camera to it
    // passes through the reticle.
    v.set_z(world_projection_distance(ctx));
    const gte_matrix camera(ctx, render_view(ctx, main_view(ctx)).camera_matrix());
    const long_vector p = f->world_point();
    call<matrix_apply_short_to_long>(ctx, camera, v, p);
    // The camera's position turns the rotated offset into a world point; without it the look-at
    // would aim at a point near the world's origin.
    for (u32 k = 0; k < 3; ++k) p.set_v(k, p.v(k) + camera.t(k));
    const gte_matrix aim = aim_matrix(ctx);
    for (u32 k = 0; k < 3; ++k) aim.set_t(k, camera.t(k));
    call<matrix_look_at>(ctx, aim, p, target_up_vector);
}

// The locked target's health ring; the mark slides to a new health in 15 frames.
void health_ring(guest_context& ctx, const target_lock_record& lock, const game_object& target, s16 max) {
    const s16 hp = target.health();
    if (hp != lock.health_seen()) {
        // A change during a slide leaves the mark where it is and only restarts the 15 steps, so
        // it does not jump back to the old health.
        if (lock.health_steps() == 0) lock.set_health_shown(lock.health_seen() * 4096);
        lock.set_health_steps((u16)box_steps_max);
        lock.set_health_seen(hp);
    }
    s16 shown = no_mark;
    const u32 k = lock.health_steps();
    if (k != 0) {
        const s32 now = lock.health_shown();
        // A drop from 100 to 70 moves the mark 30 * 4096 / 15 = 8192, or 2 health points, a frame;
        // the last step divides by 1 and lands exactly on the new health.
        lock.set_health_shown(now - guest_sdiv(now - hp * 4096, (s32)k).quot);
        shown = (s16)(lock.health_shown() >> 12);
        lock.set_health_steps((u16)(k - 1));
    }
    call<reticle_draw_gauge>(ctx, scope_state(ctx).reticle_x_address(), ring_size, target_colour, target_colour, max,
                             (s16)(hp < 0 ? 0 : hp), (s16)(shown < 0 ? 0 : shown), lock.box_intensity());
}
}  // namespace

GUEST_FUNCTION(0x80041184, target_hud_init, () -> void) {
    charge(ctx, 40);
    const target_lock_record lock = target_lock(ctx);
    call<mem_fill>(ctx, lock.at, 0u, target_lock_record::record_size);
    const hud_text name = lock.name_text(), info = lock.info_text();
    name.set_text_flags(hud_text_bits::capitals);
    text_setup(name);
    name.set_insert_list(0);
    call<hud_text_set>(ctx, name, text_table(ctx, target_text_none));
    text_setup(info);
    // The info text takes its inserts from the record's own argument slots, which
    // target_info_update fills for each new target.
    info.set_insert_list(lock.info_arguments_address(0));
    call<hud_text_set>(ctx, info, 0u);
    lock.set_target(0);
    lock.set_described_target(0);
    lock.set_aim_distance(4096);
}

GUEST_FUNCTION(0x80041288, target_hud_open, () -> void) {
    charge(ctx, 30);
    hud_element(ctx, current_hud_element(ctx)).set_countdown_preset(-2);
    const target_lock_record lock = target_lock(ctx);
    lock.set_bracket_target(16);
    lock.set_bracket(16);
    lock.set_halfword_196(0);
    text_window_hidden(ctx, false);
    lock.set_box_steps(0);
    lock.set_box_intensity(0);
    lock.set_hold_count(0);
    lock.set_info_box_height(0);
    lock.set_info_box_target(0);
    lock.set_target(0);
    // Forgetting the described target makes target_info_update set the texts again even if the
    // same object is sighted next.
    lock.set_described_target(0);
    lock.set_lock_steps(0);
    lock.info_text().set_text_start(0);
    call<hud_text_set>(ctx, lock.name_text(), text_table(ctx, target_text_none));
}

GUEST_FUNCTION(0x80041268, target_hud_hide, () -> void) {
    charge(ctx, 8);
    text_window_hidden(ctx, true);
    target_lock(ctx).set_target(0);
}

GUEST_FUNCTION(0x8004130c, target_hud_draw, () -> void) {
    charge(ctx, 60);
    if ((u32)weapon_inventory(ctx).current_weapon() == target_no_weapon) empty_hand_aim(ctx);
    const scope_state_record scope = scope_state(ctx);
    const bool locked_world = game_flow(ctx).world_mode() != 0;
    const target_lock_record lock = target_lock(ctx);
    if (scope.mode() == scope_mode::station) {
        if (!locked_world) call<target_track_station>(ctx);
        call<station_panel_draw>(ctx, lock.panel_address());
        return;
    }
    if (!locked_world) call<target_track>(ctx);
    const u32 point = scope.reticle_x_address();
    call<reticle_draw_cross>(ctx, point, cross_size, target_colour, (u16)intensity_full);
    if (lock.target() != 0) {
        call<reticle_draw_box>(ctx, point, lock.box_size(), target_colour, lock.box_intensity());
        const s32 n = lock.box_steps();
        if (n > 0) {
            // target_track starts a lock at size 4096, intensity 0 and 15 steps: the first step
            // takes off 3328 / 15 = 221 and leaves 3875, and the last divides by 1 and ends
            // exactly on 768.
            lock.set_box_size((u16)(lock.box_size() - guest_sdiv(lock.box_size() - box_locked, n).quot));
            lock.set_box_intensity((u16)(lock.box_intensity() + guest_sdiv(intensity_full - lock.box_intensity(), n).quot));
            lock.set_box_steps((s16)(n - 1));
        } else {
            const game_object target(ctx, lock.target());
            const s16 max = (s16)class_descriptor(ctx, target.class_desc()).health();  // signed here
            if (max > 0) health_ring(ctx, lock, target, max);
        }
    } else if (lock.box_steps() < 0) {
        call<reticle_draw_box>(ctx, point, lock.box_size(), target_colour, lock.box_intensity());
        const s32 n = -lock.box_steps();
        // The way back to 4096 starts from the size reached so far, so a target lost while the box
        // was closing causes no jump.
        lock.set_box_size((u16)(lock.box_size() + guest_sdiv(box_full - lock.box_size(), n).quot));
        lock.set_box_intensity((u16)(lock.box_intensity() - guest_sdiv(lock.box_intensity(), n).quot));
        lock.set_box_steps((s16)(lock.box_steps() + 1));
    }
    // Drawn before the update, so the texts of a target acquired in this frame show from the next
    // frame on.
    call<target_info_box_draw>(ctx);
    call<target_info_update>(ctx);
    call<status_warning_draw>(ctx);
}
