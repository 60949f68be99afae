// Sound effects and streamed audio.
#pragma once
#include "game/records/ambient_emitter.h"
#include "game/records/audio_options.h"
#include "game/records/music_command.h"
#include "game/records/music_track_entry.h"
#include "game/records/saved_stream.h"
#include "game/records/stream_file_entry.h"
#include "game/records/voice_clip_entry.h"
#include "game/records/guest_global.h"
#include "game/records/held_sound.h"
#include "game/records/sound_tables.h"
#include "game/records/spu_attribute_request.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x80057220, stream_files_locate, (u32 levels) -> void);  // game_options + 16
GUEST_DECLARE(0x800573e4, music_update, () -> void);
GUEST_DECLARE(0x80057c50, music_init, (u32 clear) -> void);  // 1 also empties the saved-stream stack
GUEST_DECLARE(0x80057d5c, music_shutdown, (u32 stop) -> void);  // 1 stops the stream, 0 keeps it
GUEST_DECLARE(0x8005830c, music_track_play, (u32 track, u32 mode) -> void);
GUEST_DECLARE(0x80058528, music_restart, (u32 stop) -> void);  // 1 stops the stream first
// Sound definitions of the executable that menus and prompts play by address.
constexpr u32 select_sound = 0x800d2dc0;  // a choice confirmed, the pause opened, a cutscene skipped
constexpr u32 cursor_sound = 0x800d2da4;  // the cursor moved or a value changed


constexpr u32 music_blocked = stream_bits::music_track;  // requests without bit 15 wait
GUEST_GP_GLOBAL(u32, stream_options_pointer, 656, 0x800efea0);

// Streamed audio and sound services used by cutscenes.
GUEST_DECLARE(0x800572c0, music_command_post, (u32 command, u32 argument) -> void);
GUEST_DECLARE(0x800583c4, voice_clip_play, (u32 clip, u32 mode) -> void);  // clip of the level (0 none); mode 1: stream command 1, else 2
GUEST_DECLARE(0x800584b8, music_volume_set, (u32 level) -> void);
GUEST_DECLARE(0x800585ec, music_pause, () -> void);
GUEST_DECLARE(0x8005862c, music_resume, () -> void);
GUEST_DECLARE(0x80058700, music_post_cmd15, () -> void);
GUEST_DECLARE(0x80058724, music_post_cmd16, () -> void);
// Older names of the stream state bits, still used by cutscene and message code.
namespace music_bits {
constexpr u32 playing = stream_bits::voice_clip;
constexpr u32 stream_busy = stream_bits::drive_reading;
constexpr u32 stop_asked = stream_bits::query_pending;
constexpr u32 stopped = stream_bits::answer_ready;
}  // namespace music_bits
constexpr u32 music_stop_command = 0x11;
GUEST_GP_GLOBAL(u16, music_volume, 2872, 0x800f0748);

// ---- Audio options and the stream player's state word.
GUEST_GP_GLOBAL(u32, audio_options_pointer, 728, 0x800efee8);  // set by sound_system_init
GUEST_GP_GLOBAL(u32, stream_state, 2912, 0x800f0770);          // stream_bits
inline constexpr guest_variable<u32> music_state = stream_state;  // the older name

// ---- Sound effect engine: instances, handles and control.
// Request flags of sound_play with a meaning of their own (all are ORed into
// the instance flags): 0x8 levels from the fifth argument, 0x10 volume from
// it, 0x2000 one instance, 0x4000 limited class, 0x10000000 child (a3 holds
// the address of the parent's handle word), 0x20000000 parent. Otherwise a
// non-zero fifth argument is the pitch, note x 128 + fine.
GUEST_DECLARE(0x8005f700, sound_play, (u32 sound, u32 flags, u32 position, u32 handle_slot, s32 fifth) -> s32);  // -> handle, -1 none
GUEST_DECLARE(0x800612a0, sound_handle_lookup, (u32 handle, u32 check) -> u32);  // check 1: exact handle -> sound_voice or 0
GUEST_DECLARE(0x80060c40, sound_echo_start, (sound_voice source) -> void);
GUEST_DECLARE(0x80060e88, sound_stop, (s32 handle, u32 check) -> void);
// A held sound: started, unless one already plays, with its word as the
// owner word (position: three s32, none by default; fifth as sound_play takes
// it) and the handle kept there; stopped, when one plays, and the word back
// at -1.
inline void held_sound_start(guest_context& ctx, const held_sound& s, u32 sound, u32 position = 0, s32 fifth = 0) {
    if (!s.playing()) s.set_handle(call<sound_play>(ctx, sound, 0u, position, s.at, fifth));
}
inline void held_sound_stop(guest_context& ctx, const held_sound& s) {
    if (!s.playing()) return;
    call<sound_stop>(ctx, s.handle(), 1u);
    s.set_handle(held_sound::none);
}
GUEST_DECLARE(0x800610b4, sound_pitch_set, (u32 handle, u32 check, s32 pitch) -> void);  // note x 128 + fine
// A 16-bit setting of a playing sound (the game's own code); no result read.
GUEST_IMPORT(0x80061150, sound_handle_value_set, (u32 handle, u32 check, u32 value) -> void, disc_code);
// Sets a playing parameter of the sound (check 1: the exact handle); no result.
GUEST_IMPORT(0x800611ec, sound_param_set, (s32 handle, u32 check, u32 value) -> void, disc_code);
// The envelope rate of a playing sound; the callers pass 1 as the check.
GUEST_IMPORT(0x80061588, sound_envelope_rate_set, (s32 handle, u32 rate, u32 check) -> void, disc_code);
GUEST_DECLARE(0x800611a8, sound_volume_set, (u32 handle, u32 check, s16 volume) -> void);
GUEST_DECLARE(0x8006151c, sound_envelope_set, (s32 handle, u16 position, u32 which) -> void);  // which 0: volume envelope, 1: pitch envelope
GUEST_DECLARE(0x800612e4, sound_listener_set, (u32 position, u32 orientation) -> void);  // three s32; gte_matrix
GUEST_DECLARE(0x80060e20, sound_hw_voice_release, (u32 owner_word) -> void);
GUEST_DECLARE(0x80060b04, sound_pitch_from_note, (s16 note, s16 fine, s16 base_note, s16 extra) -> s32);

// Sound lists and sequences.
GUEST_DECLARE(0x8005ea70, sound_list_register, (u32 list) -> void);    // {id, definition} pairs ended by id -1
GUEST_DECLARE(0x8005eab4, sound_list_unregister, (u32 list) -> void);  // the same list: its ids back to -1
GUEST_DECLARE(0x8005eaf4, sound_sequences_reset, () -> void);
GUEST_DECLARE(0x8005eb40, sound_sequence_start, (u32 descriptor) -> s32);  // -> slot, -1 refused
GUEST_DECLARE(0x8005ec84, sound_sequence_stop, (u32 slot) -> void);
GUEST_DECLARE(0x8005edb0, sound_sequences_update, () -> void);

// The per-frame update.
GUEST_DECLARE(0x8005fe34, sound_update, () -> void);
GUEST_DECLARE(0x800613a8, sound_envelope_evaluate, (sound_envelope_state state) -> s32);

// Set-up, banks, reverb and output mode.
GUEST_DECLARE(0x8005f4e8, sound_system_init, (u32 options) -> void);  // audio_options
GUEST_DECLARE(0x8005f184, sound_bank_register, (u32 set) -> void);    // a resource_set: enters it in the next bank slot
GUEST_DECLARE(0x8005f1d8, sound_bank_release, (u32 set) -> void);     // a resource_set: releases the newest bank slot
GUEST_DECLARE(0x8005f2d4, sound_sample_table_load, (u32 entry, u32 data, u32 size) -> u32);  // archive type 8 -> 0
GUEST_DECLARE(0x8005f31c, sound_bank_upload_wait, (u32 entry, u32 data, u32 size) -> u32);   // archive type 9 -> 0
GUEST_DECLARE(0x8005f35c, sound_bank_upload, (u32 entry, u32 data, u32 size, u32 wait) -> void);
GUEST_DECLARE(0x8005f4c8, sound_transfer_poll, () -> u32);  // 1 when the transfer has ended
GUEST_DECLARE(0x800612f4, sound_sample_table_append, (u32 entry) -> u32);  // -> entries copied
GUEST_DECLARE(0x8005efe8, reverb_preset_apply, (sound_reverb_preset preset) -> u32);  // 0 done, 1 failed
GUEST_DECLARE(0x8005f0d0, reverb_depth_set, (u32 depth) -> void);
GUEST_DECLARE(0x8005f11c, reverb_off, () -> u32);  // 0
GUEST_DECLARE(0x80061360, sound_output_mono, () -> void);
GUEST_DECLARE(0x80061384, sound_output_stereo, () -> void);
GUEST_DECLARE(0x80060ffc, sound_stop_all, () -> void);
// Archive entry handlers of types 8, 9 and 10 (sound banks); type 10 is an
// address inside the type 9 handler's code and runs in the interpreter.
constexpr u32 sound_entry_handler_8 = sound_sample_table_load::address;
constexpr u32 sound_entry_handler_9 = sound_bank_upload_wait::address;
constexpr u32 sound_entry_handler_10 = 0x8005f33c;
GUEST_INTERPRETED(sound_entry_handler_10, sound_entry_handler_10, disc_code,
                  "the archive handler of entry type 10, an entry inside the type 9 handler");

// The engine's block and its counters.
GUEST_GLOBAL(sound_engine_block, sound_engine, 0x800f75c0);
constexpr u32 sound_active_list = 0x800f75c0;  // the sentinel
constexpr u32 sound_voice_pool = 0x800f8084;
constexpr u32 hw_voice_owners = 0x800f8024;
constexpr u32 sound_spu_block_table = 0x800f763c;
constexpr u32 sound_free_stack = 0x800f7b5c;
constexpr u32 sound_echo_definition = 0x800f9004;
GUEST_GP_GLOBAL(u32, sounds_playing, 3052, 0x800f07fc);  // active instances
GUEST_GP_GLOBAL(u32, sound_free_top, 2996, 0x800f07c4);  // one word past the top entry
GUEST_GP_GLOBAL(u32, sound_handle_serial, 3036, 0x800f07ec);
GUEST_GP_GLOBAL(s32, sound_limited_count, 760, 0x800eff08);
GUEST_GP_GLOBAL(u32, sound_random_seed, 764, 0x800eff0c);
GUEST_GP_GLOBAL(u32, sound_key_on_mask, 3012, 0x800f07d4);
GUEST_GP_GLOBAL(u32, sound_key_off_mask, 2992, 0x800f07c0);
GUEST_GP_GLOBAL(u32, sound_reverb_on_mask, 3004, 0x800f07cc);
GUEST_GP_GLOBAL(u32, sound_reverb_off_mask, 3044, 0x800f07f4);
GUEST_GP_GLOBAL(u32, sound_listener_position, 3048, 0x800f07f8);  // three s32, 0 not yet set
GUEST_GP_GLOBAL(u32, sound_listener_matrix, 3008, 0x800f07d0);    // gte_matrix, 0 not yet set
GUEST_GP_GLOBAL(u32, sound_pause_latch, 736, 0x800efef0);
GUEST_GP_GLOBAL(u32, reverb_active, 740, 0x800efef4);
GUEST_GP_GLOBAL(u32, reverb_countdown, 744, 0x800efef8);
GUEST_GP_GLOBAL(u8, reverb_type, 3024, 0x800f07e0);
GUEST_GP_GLOBAL(u8, reverb_depth_level, 3025, 0x800f07e1);
GUEST_GP_GLOBAL(spu_attribute_request, sound_deferred_mode, 3028, 0x800f07e4);
GUEST_GP_GLOBAL(u32, sound_bank_count, 3000, 0x800f07c8);
GUEST_GP_GLOBAL(u32, sound_next_sample, 3020, 0x800f07dc);
GUEST_GP_GLOBAL(u32, sound_sequence_next, 3016, 0x800f07d8);
GUEST_GP_GLOBAL(s32, sound_sequences_running, 3060, 0x800f0804);
// Sound ids index this table: a definition address, or -2, -1 or 0 for none.
// It ends where the caption speakers begin (0x800d3ff4); ids beyond are refused.
GUEST_GLOBAL_ARRAY(u32, sound_id_table, 0x800d37cc, 522);
// Game data: the pitch of each 1/16 semitone step in the octave above a
// sample's base note (indices 0..192), and the curve kind's routine labels.
GUEST_GLOBAL_ARRAY(s16, pitch_step_table, 0x800d2868, 193);
GUEST_GLOBAL_ARRAY(u32, envelope_curve_table, 0x800be408, 6);
namespace envelope_curve {
constexpr u32 quadratic = 0x8006142c, cubic = 0x8006144c, hermite = 0x80061470, catmull_rom = 0x80061494,
              cardinal = 0x800614b8, bspline = 0x800614e4;
}
constexpr u32 sound_limited_max = 11;

// ---- The stream player: a ring of 32 commands carried out one at a time by
// the drive, the three disc callbacks, fades and the saved-stream stack.
GUEST_DECLARE(0x800582cc, music_queue_drain, () -> void);
GUEST_DECLARE(0x800577ac, music_command_execute, (music_command entry) -> void);
GUEST_DECLARE(0x80057330, stream_play, (u32 file, u32 channel, u32 mode) -> void);  // mode 1: pre-seek only
GUEST_DECLARE(0x8005858c, stream_stop, (u32 restore) -> void);  // 1 also brings the saved music back
GUEST_DECLARE(0x80057cb8, stream_disc_setup, () -> void);
GUEST_DECLARE(0x80057e8c, stream_data_ready, (u32 status, u32 result) -> void);
GUEST_DECLARE(0x80057ec0, stream_sector_check, () -> void);
GUEST_DECLARE(0x80057f7c, stream_command_complete, (u32 status, u32 result) -> void);

// Player commands (music_command numbers).
namespace music_cmd {
constexpr u32 query = 0, preseek = 1, play = 2, pause = 3, resume = 4, channel = 5, stop = 6, location = 7,
              push = 8, pop = 9, refilter = 10, voice_level = 11, music_level = 12, silence = 13, status = 14,
              hold = 15, release = 16, reading_query = 17;
}
// The player's own bits of stream_state (the public ones are in stream_bits).
namespace stream_state_bits {
constexpr u32 paused = 0x1, seeking = 0x2, active = 0x4, looping = 0x8, location_fetched = 0x10,
              fade_in = 0x80, fade_out = 0x100, stop_after_fade = 0x200, restore_after_fade = 0x400,
              restore_requested = 0x800, restoring = 0x1000, wait_gate = 0x4000, hold = 0x8000;
}
// Stream file arguments: bits 0..12 the file, bit 29 a music track, bit 31 no loop.
constexpr u32 stream_file_index_mask = 0x1fff, stream_file_music = 0x20000000, stream_file_voice = 0x10000000,
              stream_file_no_loop = 0x80000000;
// Channel bytes: bits 0..5 the channel, 0x40 keep the interrupted music, 0x80 loop.
constexpr u32 stream_channel_mask = 0x3f, stream_channel_keep = 0x40, stream_channel_loop = 0x80;
constexpr u32 music_ring_size = 32;
// Posts beyond this many queued commands make the entry points drain first.
constexpr s32 music_drain_threshold = 20;
// The saved-stream records follow the ring; the player keeps at most this many.
constexpr u32 saved_stream_limit = 8;
constexpr u32 music_fade_frames = 60;
constexpr s32 stream_error_limit = 300;
constexpr u16 stream_end_marker = 0x0160;

GUEST_GLOBAL_ARRAY(music_command, music_ring, 0x800f4020, 32);
GUEST_GLOBAL_ARRAY(saved_stream, saved_streams, 0x800f4120, 8);
GUEST_GLOBAL_ARRAY(stream_file_entry, stream_files, 0x800dadd4, 19);  // ended by a null path; the room up to zone_corner_signs
GUEST_GP_GLOBAL(s32, music_command_count, 2888, 0x800f0758);  // queued, unfinished commands
GUEST_GP_GLOBAL(u32, music_write_index, 2908, 0x800f076c);
GUEST_GP_GLOBAL(s32, music_read_index, 2904, 0x800f0768);     // the command being carried out, -1 none yet
GUEST_GP_GLOBAL(u32, music_command_status, 2920, 0x800f0778); // music_status
namespace music_status {
constexpr u32 waiting = 0, again = 1, finished = 2;
}
GUEST_GP_GLOBAL(u32, saved_stream_depth, 2900, 0x800f0764);
GUEST_GP_GLOBAL(u8, stream_filter_file, 2896, 0x800f0760);     // the drive's filter parameter: file, channel
GUEST_GP_GLOBAL(u8, stream_filter_channel, 2897, 0x800f0761);
GUEST_GP_GLOBAL(u8, stream_drive_mode, 2840, 0x800f0728);
GUEST_GP_GLOBAL(u32, stream_current_file, 2848, 0x800f0730);
GUEST_GP_GLOBAL(u32, stream_current_channel, 2924, 0x800f077c);
GUEST_GLOBAL_ARRAY(u8, stream_result, 0x800f0740, 8);
GUEST_GP_GLOBAL(u8, stream_drive_status, 2876, 0x800f074c);    // first result byte of the last completion
GUEST_GP_GLOBAL(u16, music_fade_counter, 2892, 0x800f075c);
GUEST_GP_GLOBAL(s32, stream_error_count, 2916, 0x800f0774);
GUEST_GP_GLOBAL(u32, music_player_enabled, 652, 0x800efe9c);
GUEST_GP_GLOBAL(u32, music_wait_handle, 664, 0x800efea8);      // a sound handle, -1 none
GUEST_GP_GLOBAL(u32, stream_previous_dma_callback, 2852, 0x800f0734);
GUEST_GP_GLOBAL(u32, stream_previous_complete_callback, 2856, 0x800f0738);
GUEST_GP_GLOBAL(u32, stream_previous_ready_callback, 2860, 0x800f073c);
constexpr u32 stream_sector_head = 0x800f3ff0;  // 8 words: header, subheader, first data bytes
GUEST_GLOBAL(u16, stream_sector_marker, 0x800f3ffc);
GUEST_GLOBAL(u16, stream_sector_marker_channel, 0x800f3ffe);  // bits 10..14
// Music tracks and voice clips (one table of 166 clips per language).
GUEST_GLOBAL_ARRAY(music_track_entry, music_tracks, 0x800da998, 56);
GUEST_GLOBAL_ARRAY(u8, music_track_volumes, 0x800da960, 56);  // 64 = the level unchanged
constexpr u32 voice_clip_tables = 0x800daa08, voice_clips_per_language = 166;
// The inventory screen's page word; page 2 plays voice clips.
GUEST_GP_GLOBAL_VIEW(u32, inventory_page_word, 14620, 0x800f352c, inventory_screen);
constexpr u32 inventory_voice_page = 2;

// ---- Ambient sound emitters of the current area.
GUEST_DECLARE(0x80010000, ambient_sounds_init, (u32 placements) -> void);  // the area's placement list, 0 none
GUEST_DECLARE(0x80010128, ambient_sounds_shutdown, () -> void);
GUEST_DECLARE(0x800101c4, ambient_sounds_update, () -> void);
GUEST_GP_GLOBAL(u32, ambient_emitter_count, 2332, 0x800f052c);  // built from the list
GUEST_GP_GLOBAL(u32, ambient_emitters, 2336, 0x800f0530);       // the array, 0 none
GUEST_GP_GLOBAL(u32, ambient_extra_count, 2340, 0x800f0534);    // emitters added in the spare records
// Sound words 1..4 name the sound held in entry 1..4 (entry 0 is not read).
GUEST_GLOBAL_ARRAY(u32, ambient_sound_codes, 0x800c001c, 5);
constexpr u32 ambient_heap_tag = 0x800efc18;
constexpr u32 ambient_spare_records = 20;
