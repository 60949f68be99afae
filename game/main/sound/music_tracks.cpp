// Music tracks and voice clips: the entry points through which game code asks
// the stream player for background music and spoken clips. Each turns a
// request into a short series of player commands and returns at once.
//
// A start is always: 13 (silence), [7, 8 when the interrupted music is kept],
// 1 (pre-seek) or 2 (read), 5 (channel), then 12 (track level) or 11 (voice
// level): it mutes before the stream starts and sets the level only once the
// channel is chosen.
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/main/sound/sound_internal.h"
#include "game/records/stream_options.h"

namespace {
constexpr u32 voice_table_bytes = voice_clips_per_language * voice_clip_entry::record_size;

bool silenced(guest_context& ctx) {
    return (audio_options_record(ctx, audio_options).status() & audio_status::silenced) != 0;
}
// Keep the ring from overflowing: with more than 20 queued, wait until the
// player has worked through all of them.
void drain_when_busy(guest_context& ctx) {
    if (music_command_count(ctx) > music_drain_threshold) call<music_queue_drain>(ctx);
}
}  // namespace

GUEST_FUNCTION(0x8005830c, music_track_play, (u32 track, u32 mode) -> void) {
    charge(ctx, 30);
    if (silenced(ctx)) return;
    drain_when_busy(ctx);
    call<music_command_post>(ctx, music_cmd::silence, 0);
    const music_track_entry t = table_entry<music_track_entry>(ctx, music_tracks.address, track);
    call<stream_play>(ctx, t.file() | stream_file_music, t.channel(), mode);
    music_volume.set(ctx, (u16)(guest_read8(ctx, music_track_volumes.address + track) << 6));
    call<music_command_post>(ctx, music_cmd::music_level, 0);
}

GUEST_FUNCTION(0x800583c4, voice_clip_play, (u32 clip, u32 mode) -> void) {
    charge(ctx, 30);
    if (clip == 0 || silenced(ctx)) return;
    drain_when_busy(ctx);
    call<music_command_post>(ctx, music_cmd::silence, 0);
    const u32 table = voice_clip_tables + voice_table_bytes * (u32)game_flow(ctx).language();
    const voice_clip_entry c = table_entry<voice_clip_entry>(ctx, table, clip);
    call<stream_play>(ctx, c.file() | stream_file_voice, c.channel(), mode);
    call<music_command_post>(ctx, music_cmd::voice_level, 0);
}

GUEST_FUNCTION(0x80058528, music_restart, (u32 stop) -> void) {
    charge(ctx, 20);
    drain_when_busy(ctx);
    if (stop == 1) call<music_command_post>(ctx, music_cmd::stop, 0);
    call<music_command_post>(ctx, music_cmd::pop, 0);
    call<music_command_post>(ctx, music_cmd::refilter, 0);
}

GUEST_FUNCTION(0x8005858c, stream_stop, (u32 restore) -> void) {
    charge(ctx, 20);
    drain_when_busy(ctx);
    call<music_command_post>(ctx, music_cmd::stop, 0);
    if (restore == 1) {
        call<music_command_post>(ctx, music_cmd::pop, 0);
        call<music_command_post>(ctx, music_cmd::refilter, 0);
    }
}

GUEST_FUNCTION(0x800585ec, music_pause, () -> void) {
    charge(ctx, 10);
    // 0x1 is set only when the drive confirms, so a second call before then
    // posts the pause again.
    const u32 s = stream_state(ctx);
    if ((s & stream_state_bits::active) && !(s & stream_state_bits::paused))
        call<music_command_post>(ctx, music_cmd::pause, 0);
}

GUEST_FUNCTION(0x8005862c, music_resume, () -> void) {
    charge(ctx, 10);
    call<music_command_post>(ctx, music_cmd::resume, 0);
    if (stream_state(ctx) & stream_bits::voice_clip)
        call<music_volume_set>(ctx, (u32)stream_options(ctx, stream_options_pointer(ctx)).voice_level());
}

GUEST_FUNCTION(0x80058700, music_post_cmd15, () -> void) {
    charge(ctx, 6);
    call<music_command_post>(ctx, music_cmd::hold, 0);
}

GUEST_FUNCTION(0x80058724, music_post_cmd16, () -> void) {
    charge(ctx, 6);
    call<music_command_post>(ctx, music_cmd::release, 0);
}
