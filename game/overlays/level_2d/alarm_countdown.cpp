// The alarm countdown steps levels 2c and 2d share.
#include "game/overlays/level_2d/alarm_countdown.h"

#include "game/kernel/display.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/library/vblank.h"
#include "game/main/camera/camera.h"
#include "game/main/effects/effects.h"
#include "game/main/game_flow/game_flow.h"
#include "game/main/hud/hud.h"
#include "game/main/objects/objects.h"
#include "game/main/sound/sound.h"
#include "game/records/game_object.h"
#include "game/records/gpu_packet.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/overlay_packets.h"
#include "game/records/render_view.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace alarm_countdown;

namespace {

// A guest stack frame: 24 bytes are left free ahead of the vector, which has to live in guest
// memory because its address is passed to guest routines.
struct point_frame : guest_record {
    static constexpr u32 record_size = 24 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 24);
    using guest_record::guest_record;
};

// An ordering-table word holds a packet address in its low 24 bits and other data in its top 8.
constexpr u32 low_24 = 0x00ffffff, top_8 = 0xff000000;

}  // namespace

s32 countdown_store(guest_context& ctx) { return (s32)guest_read32(ctx, level_state_table.address + store_offset); }
void countdown_store_set(guest_context& ctx, s32 value) {
    guest_write32(ctx, level_state_table.address + store_offset, (u32)value);
}

// While a HUD countdown runs, its value is copied out on each call: a reading of 500 leaves 500 in
// the store. When none runs, that 500 restarts the HUD and the store becomes -1 until the next
// running value replaces it. A stored 0 means there is nothing to restart.
void countdown_keep(guest_context& ctx, const alarm_countdown_layout& l) {
    charge(ctx, 12);
    const s32 t = call<hud_countdown_read>(ctx, 0u);
    if (t != -1) {
        countdown_store_set(ctx, t);
        return;
    }
    const s32 store = countdown_store(ctx);
    if (store == 0) return;
    call<hud_countdown_start>(ctx, store, (u32)hud_args[0], (u32)hud_args[1], (u32)hud_args[2],
                              l.image.address(l.expiry));
    countdown_store_set(ctx, -1);
}

void countdown_red_pulse(guest_context& ctx) {
    charge(ctx, 30);
    const u32 at = packet_write_ptr(ctx);
    // The space is claimed only after this test, so a full buffer leaves the write pointer and the
    // ordering table untouched.
    if (!(at + overlay_tint_packet::record_size < packet_limit(ctx))) return;
    packet_write_ptr.set(ctx, at + overlay_tint_packet::record_size);
    // The low six bits of the tick count give 64 steps of 64, so the pulse repeats every 64 ticks.
    const s32 s = table_sine(ctx, (frame_tick_count(ctx) & 63) * 64);
    // Maps a sine of -4096 to 4096 onto 0 to 4096. The swing is negative, so red falls as the sine
    // rises: 170 at -4096, 127 at 0 and 85 at 4096.
    const s32 level = (s + 4096) >> 1;
    const s32 red = pulse_top + ((pulse_swing * level) >> 12);
    const overlay_tint_packet p(ctx, at);
    p.set_draw_mode(pulse_mode);
    p.set_colour(pulse_command | ((u32)red & 0xff));
    p.set_x(0), p.set_y(0);
    p.set_width(pulse_width), p.set_height(pulse_height);
    const prim_tag slot(ctx, render_view(ctx, main_view(ctx)).ot_entry() + 4 * pulse_slot);
    // The packet first takes over the address the slot held, then the slot is pointed at the
    // packet. In the other order the packets already linked there would be lost.
    p.set_tag(pulse_tag | (slot.word() & low_24));
    slot.set_word((slot.word() & top_8) | (at & low_24));
}

// The handle word's address also goes to sound_play as the sound's owner. While the word holds
// anything but -1, calls return without starting a second sound.
void countdown_alarm_start(guest_context& ctx, const alarm_countdown_layout& l) {
    charge(ctx, 8);
    const u32 handle = l.image.address(l.alarm_handle);
    if ((s32)guest_read32(ctx, handle) != -1) return;
    guest_write32(ctx, handle,
                  (u32)call<sound_play>(ctx, l.image.address(l.alarm_sound), 0u, 0u, handle, 0));
}

void countdown_expiry_step(guest_context& ctx, const alarm_countdown_layout& l) {
    charge(ctx, 10);
    const u32 frames = l.image.address(l.explosion_frames);
    // State 2 lasts for one call: it becomes 1, the frame counter is zeroed, the player is killed,
    // and the same call goes on into the state 1 code.
    if (level_state_table(ctx, expiry_byte) == 2) {
        level_state_table.set(ctx, expiry_byte, 1);
        guest_write32(ctx, frames, 0);
        call<character_kill>(ctx, game_object(ctx, player_object(ctx)), 0u);
    }
    if (level_state_table(ctx, expiry_byte) != 1) return;
    const s32 n = (s32)guest_read32(ctx, frames);
    guest_write32(ctx, frames, (u32)n + 1);
    // Reads of 0, 1 and 2 return here and 3 goes on, so the burst comes on the fourth call. The
    // counter is zeroed before the checks below, so a call that finds no camera or geometry also
    // waits four calls for the next try.
    if (n < (s32)explosion_interval) return;
    guest_write32(ctx, frames, 0);
    charge(ctx, 60);
    const u32 camera = render_view(ctx, main_view(ctx)).camera_matrix();
    if (camera == 0) {
        static bool logged = false;
        if (!logged) log_printf("alarm countdown: the world view has no camera matrix; no explosion\n");
        logged = true;
        return;
    }
    const gte_matrix m(ctx, camera);
    const game_object p(ctx, player_object(ctx));
    u32 sum = 0;
    for (u32 c = 0; c < 3; ++c) {
        const u32 d = (u32)m.t(c) - (u32)p.position(c);
        // Squares and sums are unsigned, so a large distance wraps instead of overflowing a signed
        // value.
        sum += d * d;
    }
    const s32 d = (s32)call<fixed_sqrt>(ctx, (s32)sum);
    // The nearer the player is to the camera, the further the search centre moves from the player
    // along the matrix's third column: a distance of 1500 gives 548, and 2048 or more gives 0. The
    // shift by 12 takes 4096 as one.
    const s32 k = d < near_view ? near_view - d : 0;
    guest_frame_of<point_frame> f(ctx);
    const long_vector q = f->point();
    for (u32 c = 0; c < 3; ++c) q.set_v(c, p.position(c) + ((m.at_rc(c, 2) * k) >> 12));
    u32 count = call<world_geometry_collect_coarse>(ctx, q, gather_radius, list_capacity,
                                                    l.image.address(l.geometry_list), 0u, 0);
    // The index below must stay inside the 128-entry list, whatever count is returned.
    if (count > list_capacity) count = list_capacity;
    // Has to come before the division by count. The random seed is not advanced in this case.
    if (count == 0) return;
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    // Picks an entry by remainder: a draw of 300 with 128 entries gives entry 44.
    const u32 i = guest_udiv((seed >> 16) & 0x7fff, count).rem;
    const u32 vertex = guest_read32(ctx, l.image.address(l.geometry_list) + 8 * i);
    // The vector that held the search centre is reused for the chosen vertex, whose three signed
    // 16-bit coordinates are widened. It belongs to this function's frame, so its address is good
    // only until the return.
    for (u32 c = 0; c < 3; ++c) q.set_v(c, (s16)guest_read16(ctx, vertex + 2 * c));
    call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.explosion)), q.at);
}
