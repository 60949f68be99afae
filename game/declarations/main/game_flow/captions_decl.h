// Cutscene captions: a speaker's name over a line of text revealed three
// characters at a time, line after line, following the voice stream.
#pragma once
#include "game/records/caption_record.h"
#include "game/records/font_record.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x8004393c, caption_init, () -> void);
GUEST_DECLARE(0x80043950, caption_end, () -> void);
GUEST_DECLARE(0x8004397c, caption_start, (caption_record caption) -> void);
GUEST_DECLARE(0x800439e8, caption_clear, () -> void);
GUEST_DECLARE(0x80043a24, caption_update, () -> void);

GUEST_GP_GLOBAL(u32, caption_enabled, 336, 0x800efd60);
GUEST_GP_GLOBAL(s32, caption_frames_left, 2604, 0x800f063c);  // -1 after a start: the first line is due
GUEST_GP_GLOBAL(s32, caption_last_line, 2608, 0x800f0640);
GUEST_GP_GLOBAL(u32, caption_mesh, 2612, 0x800f0644);         // text mesh of the current line, 0 none
GUEST_GP_GLOBAL(s32, caption_frames_per_char, 2616, 0x800f0648);
GUEST_GP_GLOBAL(s32, caption_revealed, 2620, 0x800f064c);
GUEST_GP_GLOBAL(s32, caption_line_index, 2624, 0x800f0650);   // -1 before the first
GUEST_GP_GLOBAL(s32, caption_reveal_delay, 2628, 0x800f0654);
GUEST_GP_GLOBAL(u32, caption_speaker_entry, 2632, 0x800f0658);
GUEST_GP_GLOBAL(u32, caption_current, 2636, 0x800f065c);
// The font code's reveal window: characters first .. end are drawn.
GUEST_GP_GLOBAL(u16, text_reveal_end, 3172, 0x800f0874);
GUEST_GP_GLOBAL(u16, text_reveal_first, 3176, 0x800f0878);

GUEST_GLOBAL_ARRAY(caption_speaker, caption_speaker_table, 0x800d3ff4, 64);
constexpr u32 caption_duration_table = 0x800daca4;  // bytes: language x 301 + index, units of 30 frames
constexpr s32 caption_durations_per_language = 301;
constexpr s32 caption_duration_unit = 30;
constexpr u32 caption_reveal_step = 3;
GUEST_GLOBAL(font_record, caption_name_font, 0x800cccfc);
GUEST_GLOBAL(font_record, caption_text_font, 0x800ccd1c);
