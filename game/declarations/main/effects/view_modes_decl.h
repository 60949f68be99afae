// Whole-picture states and scene services of the effects module: the view
// modes that the weapon scope switches (view_modes.cpp), the cutscene
// letterbox (letterbox.cpp), the object services of cutscene scripts
// (cutscene_services.cpp), the level's ambient particle field
// (ambient_particles.cpp) and the closing noise fade, kind 1 of the screen
// fades (noise_fade.cpp).
#pragma once
#include "game/records/actor_requests_record.h"
#include "game/records/ambient_particle_field.h"
#include "game/records/guest_global.h"
#include "game/records/letterbox_state.h"
#include "game/records/screen_fade.h"
#include "game/records/text_cursor.h"
#include "game/records/view_mode_state.h"
#include "runtime/core/guest_function.h"

// ---- View modes ----
GUEST_DECLARE(0x8008f804, view_mode_reset, () -> void);
GUEST_DECLARE(0x8008faa4, view_mode_request, (u32 mode) -> void);  // applied by the next view_mode_update
GUEST_DECLARE(0x8008f9ec, view_mode_set, (u32 mode) -> void);      // leaves the current one, enters the new
GUEST_DECLARE(0x8008f83c, view_mode_update, () -> void);           // per frame: a requested switch, the mask command
GUEST_DECLARE(0x8008f940, view_mode_frame, () -> void);            // per frame: the mode's function and view
GUEST_DECLARE(0x8008f9ac, view_mode_release, () -> void);          // destroys the mode's view
GUEST_GLOBAL(view_mode_state, view_modes, 0x800fe900);
constexpr u32 view_mode_count = 3;  // modes 0, 1 and 2
GUEST_GLOBAL_ARRAY(view_mode_entry, view_mode_table, 0x800df250, view_mode_count);  // game data
constexpr u32 view_mode_neutral_colour = 0x808080;
constexpr u32 view_mode_text_depth = 2;

// ---- Letterbox ----
GUEST_DECLARE(0x8008554c, letterbox_update, () -> void);  // one step; the cutscene logic owns the state
GUEST_GP_GLOBAL(letterbox_state, letterbox, 3148, 0x800f085c);
constexpr s16 letterbox_band = 136, letterbox_full = 240;
constexpr s16 letterbox_top = 52;  // the band's first row
constexpr u32 letterbox_ot_entry = 3;

// ---- Object services of cutscene scripts ----
GUEST_DECLARE(0x8008605c, object_spawn_to_slot,
              (u32 slot, u16 type, u8 variant, s16 x, s16 y, s16 z, u16 yaw) -> void);
GUEST_DECLARE(0x80085e8c, cutscene_slot_register, (u32 object, u32 slot, u32 position) -> void);  // three s32 or 0
GUEST_DECLARE(0x80085a08, object_face_point, (face_point_request request) -> void);
GUEST_DECLARE(0x80085b88, object_script_call, (script_call_request request) -> void);

// ---- Ambient particle field ----
// The field's draw handler (0x8008f2c4) and shutdown handler (0x8008f24c) run
// in the interpreter (world.h names them).
GUEST_DECLARE(0x8008f030, ambient_particles_create, (ambient_particles_desc settings) -> void);
GUEST_GP_GLOBAL(u32, ambient_field, 3156, 0x800f0864);  // ambient_particle_field or 0
constexpr u32 ambient_field_heap_tag = 0x800f0450;
constexpr u32 ambient_points_heap_tag = 0x800be974;
constexpr u32 ambient_values_heap_tag = 0x800be980;

// ---- The closing noise fade: kind 1 of the screen fades ----
GUEST_DECLARE(0x80081808, noise_fade_create, (u32 argument) -> u32);    // a 36-byte fade or 0
GUEST_DECLARE(0x8008186c, noise_fade_step, (screen_fade fade) -> u32);  // draws one frame; 0
constexpr u32 noise_fade_heap_tag = 0x800be7ac;
constexpr u32 noise_fade_frames = 120;
GUEST_GLOBAL_ARRAY_VIEW(u8, noise_fade_message_colour, 0x800db98c, 3, reticle_colours);  // red, green, blue (game data)
GUEST_GLOBAL(text_cursor, noise_fade_text_box, 0x800db14c);         // game data
constexpr u32 noise_fade_format = 0x800f03b0;                        // format text (game data)
constexpr u32 noise_fade_message_text = 394;                         // text id: the word at 0x800f21ec
constexpr u32 noise_fade_material = 72;                              // world material of the noise texture
