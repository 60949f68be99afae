// The alarm countdown: the bodies levels 2c and 2d share, and level 2c's
// countdown and jet hooks (the level definition names each).
#include "game/declarations/overlays/level_2c/alarm_countdown_decl.h"

#include "game/kernel/display.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/library/vblank.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/level_2c/level_2c.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/geometry_vertex_entry.h"
#include "game/records/gpu_packet.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/map_vertex.h"
#include "game/records/particle_group.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

// The two bytes work apart: the sound, the pulse and the jets run while the first is 1, and the
// explosions follow the second.
constexpr u32 running_byte = 126, end_byte = 127;  // level_state_table
// Values of the end byte. It goes from 2 to 1 on the first frame after expiry, and any other value
// means no explosions.
constexpr u8 just_expired = 2, exploding = 1;
constexpr u32 explosion_every = 3;  // frames waited between two bursts
constexpr s32 near_distance = 2048;
constexpr s32 gather_radius = 1024;
// The HUD countdown's start arguments after the count.
constexpr u32 countdown_a = 10, countdown_b = 9, countdown_c = 1;
// The red pulse.
constexpr u32 pulse_mode = 0xe1000200u, pulse_entry = 5;
// The command sits in the top byte and leaves the low 24 bits free for the colour; the pulse puts
// its red in the lowest byte.
constexpr u32 rect_command = 0x62000000u;
// Level 2c's alarm pitch: rises by 32 a count over the last ten.
constexpr s32 pitch_base = 7936, pitch_step = 32, pitch_counts = 10;
constexpr s32 start_count = 120;
constexpr s32 stream_level = 7;
constexpr s16 alarm_music = (s16)0x800e;
constexpr u32 jets_toggle = 1;
// z goes into the vector written before the group is made, t into the translation of the group's
// placement afterwards.
struct jet_place {
    s16 z;
    s32 t[3];
};
// Entry n belongs to word n of tovak2c_data::jets, so the two tables must keep the same order and
// length.
constexpr jet_place jet_places[2] = {{-128, {2600, 1050, 1400}}, {128, {2600, 900, 350}}};

struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

s32 image_s32(guest_context& ctx, const image_ref& image, u32 offset) { return (s32)guest_read32(ctx, image.address(offset)); }
void set_image_s32(guest_context& ctx, const image_ref& image, u32 offset, s32 v) {
    guest_write32(ctx, image.address(offset), (u32)v);
}

log_note no_camera_note;  // logged once a run

// One burst at a vertex of the geometry gathered around the view.
void explosion_burst(guest_context& ctx, const alarm_countdown_layout& l, const game_object& player) {
    const render_view view(ctx, main_view(ctx));
    if (view.camera_matrix() == 0) {
        if (no_camera_note.first()) log_printf("alarm countdown: the world view has no camera matrix; no explosion\n");
        return;
    }
    const gte_matrix m(ctx, view.camera_matrix());
    // The sum of squares is formed in unsigned arithmetic, so a large distance wraps around
    // instead of being a signed overflow.
    s32 p[3], sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        p[i] = player.position(i);
        const s32 d = (s32)((u32)m.t(i) - (u32)p[i]);
        sum = (s32)((u32)sum + (u32)d * (u32)d);
    }
    const s32 d = (s32)call<fixed_sqrt>(ctx, sum);
    // k is what the distance from camera to player lacks to 2048. At a distance of 500 it is 1548;
    // from 2048 on it is 0 and the gathering point is the player's own position.
    const s32 k = d < near_distance ? near_distance - d : 0;
    guest_frame_of<point_frame> frame(ctx);
    const long_vector q = frame->point();
    // Moves the point from the player along the third column of the camera matrix (elements 2, 5
    // and 8). The elements have 12 fraction bits: one of 4096 moves its axis by the full k, one of
    // 2048 by half of it.
    for (u32 i = 0; i < 3; ++i) q.set_v(i, (s32)((u32)p[i] + (u32)guest_sra((s32)((u32)m.m(3 * i + 2) * (u32)k), 12)));
    const u32 list = l.image.address(l.geometry_list);
    const u32 c = call<world_geometry_collect_coarse>(ctx, q, gather_radius, alarm_geometry_capacity, list, 0u, 0);
    if (c == 0) return;
    // The list holds at most its capacity, whatever the count says.
    const u32 i = game_random_next(ctx) % std::min(c, alarm_geometry_capacity);
    const map_vertex v(ctx, geometry_vertex_entry(ctx, list + geometry_vertex_entry::record_size * i).vertex());
    // The point that served as the centre of the search is reused as the place of the explosion,
    // so it must not be needed as the centre after this.
    for (u32 a = 0; a < 3; ++a) q.set_v(a, v.v(a));
    call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.image.address(l.explosion)), q.at);
}

}  // namespace

// Draws one 512 by 240 rectangle over the screen by putting a packet into the given entry of the
// main view's ordering table. Returns false, with nothing drawn or claimed, when the packet buffer
// is too full.
bool full_screen_tint(guest_context& ctx, u32 draw_mode, u32 colour, u32 entry) {
    const u32 p = packet_write_ptr(ctx);
    // The comparison is strict: a packet that would end exactly at the limit is refused as well.
    if (!(p + gpu_mode_rect_packet::record_size < packet_limit(ctx))) return false;
    packet_write_ptr.set(ctx, p + gpu_mode_rect_packet::record_size);
    const gpu_mode_rect_packet packet(ctx, p);
    // The four words after the tag: draw mode, command with colour, position, and width with
    // height.
    packet.set_length(4);
    packet.set_draw_mode(draw_mode);
    packet.set_command(colour);
    packet.set_position(0);
    packet.set_width(512);
    packet.set_height(240);
    const u32 at = render_view(ctx, main_view(ctx)).ot_entry() + 4 * entry;
    const u32 e = guest_read32(ctx, at);
    // Links the packet in at the head of the entry. The tag keeps its length in the top byte and
    // takes the old head as its next packet; the entry then takes this packet's address. The old
    // head must be read before the entry is written, or the packets already linked there would be
    // lost.
    packet.set_tag((packet.tag() & 0xff000000u) | (e & 0x00ffffffu));
    guest_write32(ctx, at, (e & 0xff000000u) | (p & 0x00ffffffu));
    return true;
}

// Keeps the HUD countdown and the stored count in step. A running count is copied to the store
// each frame. A count of -1 means that none runs, so one is started from the store. After the init
// the first call finds -1, starts at 120 and sets the store to -1; the next count read replaces
// that.
void alarm_countdown_keep(guest_context& ctx, const alarm_countdown_layout& l, s32 count) {
    if (count != -1) {
        level_countdown_store.set(ctx, count);
        return;
    }
    const s32 store = level_countdown_store(ctx);
    // A stored 0 means there is no time left to start with, so the HUD is left alone.
    if (store == 0) return;
    call<hud_countdown_start>(ctx, store, countdown_a, countdown_b, countdown_c, l.image.address(l.expiry));
    level_countdown_store.set(ctx, -1);
}

// True means the sound was started by this call. The caller changes the pitch only on false, when
// the alarm was already playing.
bool alarm_sound_keep(guest_context& ctx, const alarm_countdown_layout& l) {
    if (l.alarm(ctx).playing()) return false;
    held_sound_start(ctx, l.alarm(ctx), l.image.address(l.alarm_sound));
    return true;
}

void alarm_pulse_draw(guest_context& ctx) {
    // The low six bits of the frame tick times 64 give angles from 0 to 4032, so the pulse repeats
    // every 64 ticks.
    const s32 s = table_sine(ctx, ((u32)frame_tick_count(ctx) & 63) * 64);
    const s32 level = (s + 4096) >> 1;
    // Maps the sine to a red between 170 and 85. A sine of -4096 gives level 0 and red 170; 0
    // gives 2048 and, as the shift rounds down to -43, red 127; 4096 gives 4096 and red 85.
    const u32 red = (u32)(170 + ((-85 * level) >> 12));
    full_screen_tint(ctx, pulse_mode, rect_command | (red & 0xff), pulse_entry);
}

void alarm_end_explosions(guest_context& ctx, const alarm_countdown_layout& l) {
    const u32 player = player_object(ctx);
    // Moving the byte on to exploding at once makes the kill happen a single time; the later
    // frames only count and burst.
    if (level_state_table(ctx, end_byte) == just_expired) {
        level_state_table.set(ctx, end_byte, exploding);
        set_image_s32(ctx, l.image, l.explosion_frames, 0);
        if (player != 0)
            call<character_kill>(ctx, game_object(ctx, player), 0u);
        else
            log_printf("alarm countdown: expired without a player\n");
    }
    // Also reached on the frame of the expiry itself, which therefore counts as the first waiting
    // frame.
    if (level_state_table(ctx, end_byte) != exploding) return;
    const s32 n = image_s32(ctx, l.image, l.explosion_frames);
    set_image_s32(ctx, l.image, l.explosion_frames, n + 1);
    // Tests the count from before the increment: 0, 1 and 2 only wait, 3 resets it and bursts, so
    // there is one burst every four frames.
    if (n < (s32)explosion_every) return;
    set_image_s32(ctx, l.image, l.explosion_frames, 0);
    if (player == 0) return;
    explosion_burst(ctx, l, game_object(ctx, player));
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x138c, tovak2c_countdown_frame, () -> void) {
    charge(ctx, 60);
    const alarm_countdown_layout& l = alarm_countdown_in_tovak2c;
    if (level_state_table(ctx, running_byte) == 1) {
        const s32 t = call<hud_countdown_read>(ctx, 0u);
        // The pitch is set only on a sound that was already playing. From 10 counts up it is 7936
        // - 320 = 7616; at 3 counts left it is 7840, and at 0 it reaches 7936.
        if (!alarm_sound_keep(ctx, l))
            call<sound_pitch_set>(ctx, (u32)l.alarm(ctx).handle(), 1u,
                                  pitch_base - pitch_step * std::min(t, pitch_counts));
        alarm_countdown_keep(ctx, l, t);
        alarm_pulse_draw(ctx);
    }
    // Outside the test of the running byte, so the explosions go on after the countdown itself has
    // been switched off.
    alarm_end_explosions(ctx, l);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x1770, tovak2c_countdown_init, () -> void) {
    charge(ctx, 4);
    // Only stores the count. The HUD countdown starts on the first frame on which the running byte
    // is 1.
    level_countdown_store.set(ctx, start_count);
    alarm_countdown_in_tovak2c.alarm(ctx).set_handle(held_sound::none);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x178c, tovak2c_countdown_shutdown, () -> void) {
    charge(ctx, 10);
    // Passes on the last count kept by the frame hook, or the untouched 120 if the countdown never
    // ran.
    game_progress(ctx).set_countdown_carry(level_countdown_store(ctx));
    held_sound_stop(ctx, alarm_countdown_in_tovak2c.alarm(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x1898, tovak2c_exit_stream_stop, () -> void) {
    charge(ctx, 8);
    // For any other requested level the stream plays on and the carry word keeps its low bit.
    if (game_progress(ctx).requested_level() != stream_level) return;
    call<stream_stop>(ctx, 0u);
    const game_flow_record f = game_flow(ctx);
    f.set_music_carry((u16)(f.music_carry() & ~1u));
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x18e0, tovak2c_jets_init, () -> void) {
    charge(ctx, 8);
    // A zero word means the jet has no particle group yet, which is what the frame hook looks for.
    for (u32 jet : tovak2c_data::jets) set_image_s32(ctx, tovak2c_image, jet, 0);
    game_flow(ctx).set_music_request(alarm_music);
    call<event_state_set>(ctx, jets_toggle, 1u);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x1920, tovak2c_jets_frame, () -> void) {
    charge(ctx, 20);
    if (level_state_table(ctx, running_byte) != 1) return;
    for (u32 n = 0; n < 2; ++n) {
        const u32 word = tovak2c_data::jets[n];
        // The word holds the group once it is made, so each jet is created once and then skipped.
        if (image_s32(ctx, tovak2c_image, word) != 0) continue;
        const short_vector v(ctx, tovak2c_image.address(tovak2c_data::jet_vector));
        v.set_x(0);
        v.set_y(0);
        // Both jets share this one vector in the image, so it has to be filled again for each jet
        // before its group is made.
        v.set_z((s16)jet_places[n].z);
        const u32 group =
            call<particle_group_create>(ctx, particle_template(ctx, tovak2c_image.address(tovak2c_data::jet_template)), 0u, 0u);
        set_image_s32(ctx, tovak2c_image, word, (s32)group);
        // A group that could not be made is tried again next frame.
        if (group == 0) continue;
        const u32 placement = particle_group(ctx, group).placement();
        // The group is already stored at this point, so one without a placement is kept as it is
        // and not tried again.
        if (placement == 0) continue;
        const gte_matrix m(ctx, placement);
        for (u32 i = 0; i < 3; ++i) m.set_t(i, jet_places[n].t[i]);
    }
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x1a14, tovak2c_jets_release, () -> void) {
    charge(ctx, 10);
    for (u32 word : tovak2c_data::jets) {
        const u32 group = (u32)image_s32(ctx, tovak2c_image, word);
        if (group == 0) continue;
        call<particle_group_destroy>(ctx, particle_group(ctx, group));
        // Clearing the word keeps a second release from destroying the group twice.
        set_image_s32(ctx, tovak2c_image, word, 0);
    }
}
