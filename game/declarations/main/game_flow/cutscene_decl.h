// The in-engine cutscene player: requests, the running record's creation,
// begin and end transitions, the skip, and the sixteen channels of its key
// stream (camera eye and look-at, world render values, twelve actors, events).
#pragma once
#include "game/records/cutscene_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/short_vector.h"
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800452d0, cutscene_start, (u32 definition, u32 frame) -> void);  // frame: a matrix or 0
// The small routine after cutscene_start: a cutscene from a sequence
// definition without camera parameters (the game's own code); no result read.
GUEST_IMPORT(0x800453c8, cutscene_request_start, (u32 definition) -> void, disc_code);
GUEST_DECLARE(0x80044ce8, cutscene_create, () -> void);
GUEST_DECLARE(0x80044f90, cutscene_begin, () -> void);
GUEST_DECLARE(0x800454ec, cutscene_end, () -> void);
GUEST_DECLARE(0x80045784, cutscene_free, () -> void);
GUEST_DECLARE(0x800453e8, cutscene_to_world, (long_vector point) -> void);  // into cutscene_point
GUEST_DECLARE(0x8004548c, cutscene_to_world_short, (short_vector point) -> void);  // into cutscene_point
GUEST_DECLARE(0x800472b4, cutscene_camera_apply, () -> void);
GUEST_DECLARE(0x80046f58, current_object_select_actor, (u32 slot) -> void);  // an actor slot
GUEST_DECLARE(0x80047010, cutscene_key_next, (u32 channel) -> u32);  // -> 1 a key of the channel, 0 the end
GUEST_DECLARE(0x800470a0, cutscene_actor_behaviour, () -> void);
GUEST_DECLARE(0x80047540, cutscene_actor_behaviour_find, (game_object object) -> u32);  // -> node or 0
GUEST_DECLARE(0x80046f78, cutscene_actor_release, () -> void);         // current_object
// The running cutscene's actor slots (the game's own code): a level object
// bound by id, with a placement block or 0, and a slot emptied.
GUEST_IMPORT(0x80085fd4, actor_slot_bind, (u32 slot, s32 id, u32 placement) -> void, disc_code);
GUEST_IMPORT(0x80085f70, actor_slot_bind_zero, (u32 slot, u32 placement) -> void, disc_code);
GUEST_IMPORT(0x80085b44, actor_slot_clear, (u32 slot) -> void, disc_code);
// A numbered call of the level script services (the game's own code); no result read.
GUEST_IMPORT(0x80085e74, level_script_aux_call, (u32 number) -> void, disc_code);
// Applies a 16-byte scene point block (image data or a copy on the stack).
GUEST_IMPORT(0x80085980, scene_point_apply, (u32 block) -> void, disc_code);

GUEST_GP_GLOBAL(u32, cutscene_frame_source, 2656, 0x800f0670);
GUEST_GP_GLOBAL(u32, cutscene_request, 2660, 0x800f0674);
GUEST_GP_GLOBAL(s32, cutscene_signal, 2664, 0x800f0678);
GUEST_GP_GLOBAL(s32, cutscene_request_count, 2668, 0x800f067c);
GUEST_GP_GLOBAL(u32, cutscene_current, 2672, 0x800f0680);
GUEST_GP_GLOBAL(s32, cutscene_reverb, 2676, 0x800f0684);
GUEST_GP_GLOBAL(u32, cutscene_request_frame, 2680, 0x800f0688);
GUEST_GLOBAL_ARRAY(s32, cutscene_point, 0x800f34f0, 3);

// The event handlers' jump table: 33 code addresses of the executable.
GUEST_GLOBAL_ARRAY(u32, cutscene_event_table, 0x800bdbd0, 33);
constexpr u32 cutscene_event_count = 33;
// The handlers the table names, by the game code's addresses; the event
// channel dispatches on them.
namespace cutscene_event_handler {
constexpr u32 toggle_hold = 0x80045d14, call_with_one = 0x80045d30, call_with_two = 0x80045d4c;
constexpr u32 channel_to_point = 0x80045d6c, channel_to_values = 0x80045df0;
constexpr u32 spawn_actor = 0x80045e2c, bind_player = 0x80045e94, bind_found_object = 0x80045ec8;
constexpr u32 release_actor = 0x80045f98, set_focus = 0x80046038, push_actor_behaviour = 0x8004606c;
constexpr u32 actor_events = 0x800460e4, actor_animation = 0x8004610c, actor_events_and_animation = 0x80046134;
constexpr u32 walk_target = 0x80046168, walk_point = 0x800461f4, set_angles = 0x80046280;
constexpr u32 send_message = 0x800462c0, class_message = 0x800462dc, set_level_state = 0x80046324;
constexpr u32 caption = 0x80046340, sound = 0x80046354, sound_at_point = 0x80046364;
constexpr u32 start_held_sound = 0x800463ac, stop_held_sound = 0x800463e4, wait_signal = 0x80046410;
constexpr u32 local_frame = 0x80046448, music_request = 0x800464dc, music_now = 0x8004651c;
constexpr u32 wait_stream = 0x800465b4, voice_clip = 0x800465e4, clear_actor = 0x8004661c, nothing = 0x80046630;
}  // namespace cutscene_event_handler

constexpr u32 cutscene_heap_tag = 0x800bdbc0;
constexpr u32 cutscene_fade_out = 0x800ccfd0;  // fade descriptors
constexpr u32 cutscene_fade_in = 0x800ccfbc;
constexpr u32 binding_skip = 10;               // binding table slot
constexpr u32 skip_latch = 25;
constexpr s32 skip_after_frames = 30;
constexpr u32 player_cutscene_action = 44;
constexpr u32 cutscene_actor_tag = 4;          // behaviour node tag word
constexpr u32 scope_station_type = 20;         // entity type reset when a cutscene interrupts the scope

// Character state bits (character record +16) that cutscenes test.
namespace character_state_bits {
constexpr u32 detached = 0x400000;
constexpr u32 not_held = 0x4000000;
constexpr u32 scope_view = 0x8000000;
}
