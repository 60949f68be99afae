// Sound effects and streamed audio.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_IMPORT(0x80057220, stream_files_locate, (u32 levels) -> void);  // game_options + 16
GUEST_IMPORT(0x800573e4, music_update, () -> void);
GUEST_IMPORT(0x80057c50, music_init, (u32 clear) -> void);  // 1 also clears the current track
GUEST_IMPORT(0x80057d5c, music_shutdown, (u32 stop) -> void);  // 1 stops the stream, 0 keeps it
GUEST_IMPORT(0x8005830c, music_track_play, (u32 track, u32 mode) -> void);
GUEST_IMPORT(0x80058528, music_restart, (u32 stop) -> void);  // 1 stops the stream first
GUEST_IMPORT(0x8005efe8, reverb_preset_apply, (u32 preset) -> u32);  // 0 done, 1 failed
GUEST_IMPORT(0x8005f11c, reverb_off, () -> u32);  // 0
GUEST_IMPORT(0x8005f4e8, sound_system_init, (u32 options) -> void);  // audio_options
GUEST_IMPORT(0x8005f700, sound_play, (u32 sound, u32 flags, u32 position, u32 owner, s32 fifth) -> s32);  // fifth: volume with flags 0x8, else pitch -> handle
// Sound definitions of the executable that menus and prompts play by address.
constexpr u32 select_sound = 0x800d2dc0;  // a choice confirmed, the pause opened, a cutscene skipped
constexpr u32 cursor_sound = 0x800d2da4;  // the cursor moved or a value changed
GUEST_IMPORT(0x8005eb40, sound_sequence_start, (u32 descriptor) -> s32);  // -> slot, -1 refused
GUEST_IMPORT(0x80060e88, sound_stop, (s32 handle, u32 mode) -> void);
GUEST_IMPORT(0x8006151c, sound_envelope_set, (s32 handle, u16 position, u32 which) -> void);  // which 0: volume envelope, 1: pitch envelope
GUEST_IMPORT(0x800612e4, sound_listener_set, (u32 position, u32 orientation) -> void);
GUEST_IMPORT(0x80061360, sound_output_mono, () -> void);
GUEST_IMPORT(0x80061384, sound_output_stereo, () -> void);

// Sound banks and sound lists of resource sets, and the per-frame update.
GUEST_IMPORT(0x8005f184, sound_bank_register, (u32 set) -> void);    // a resource_set: enters it in the next bank slot
GUEST_IMPORT(0x8005f1d8, sound_bank_release, (u32 set) -> void);     // a resource_set: releases the newest bank slot
GUEST_IMPORT(0x8005ea70, sound_list_register, (u32 list) -> void);    // {id, definition} pairs ended by id -1
GUEST_IMPORT(0x8005eab4, sound_list_unregister, (u32 list) -> void);  // the same list: its ids back to -1
GUEST_IMPORT(0x8005fe34, sound_update, () -> void);
GUEST_GP_GLOBAL(u32, sounds_playing, 3052, 0x800f07fc);  // kept by sound_play and sound_stop

// Archive entry handlers of types 8, 9 and 10 (sound banks).
constexpr u32 sound_entry_handler_8 = 0x8005f2d4;
constexpr u32 sound_entry_handler_9 = 0x8005f31c;
constexpr u32 sound_entry_handler_10 = 0x8005f33c;
GUEST_GP_GLOBAL(u32, music_state, 2912, 0x800f0770);
constexpr u32 music_blocked = 0x40;  // requests without bit 15 wait
GUEST_GP_GLOBAL(u32, stream_options_pointer, 656, 0x800efea0);

// Streamed audio and sound services used by cutscenes.
GUEST_IMPORT(0x800572c0, music_command_post, (u32 command, u32 argument) -> void);
GUEST_IMPORT(0x800583c4, voice_clip_play, (u32 clip, u32 mode) -> void);  // clip of the level (0 none); mode 1: stream command 1, else 2
GUEST_IMPORT(0x800584b8, music_volume_set, (u32 level) -> void);
GUEST_IMPORT(0x800585ec, music_pause, () -> void);
GUEST_IMPORT(0x8005862c, music_resume, () -> void);
GUEST_IMPORT(0x80058700, music_post_cmd15, () -> void);
GUEST_IMPORT(0x80058724, music_post_cmd16, () -> void);
GUEST_IMPORT(0x8005f0d0, reverb_depth_set, (u32 depth) -> void);
namespace music_bits {
constexpr u32 playing = 0x20;
constexpr u32 stream_busy = 0x10000;
constexpr u32 stop_asked = 0x20000;
constexpr u32 stopped = 0x40000;
}  // namespace music_bits
constexpr u32 music_stop_command = 0x11;
GUEST_GP_GLOBAL(u8, reverb_depth_level, 3025, 0x800f07e1);
GUEST_GP_GLOBAL(u16, music_volume, 2872, 0x800f0748);
