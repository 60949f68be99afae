// The executable's entry routine, the constructor list and the memory-card
// firmware start-up.
#pragma once
#include "game/records/guest_global.h"
#include "runtime/core/guest_function.h"

GUEST_DECLARE(0x800a8454, start_up, () -> void);
GUEST_DECLARE(0x800a8514, static_init_run_once, () -> void);
// Calls every non-zero word of [first, end) as a guest function.
GUEST_DECLARE(0x800b3fd8, function_list_run, (u32 first, u32 end) -> void);
GUEST_DECLARE(0x800a8d6c, firmware_setup, (u32 pad_request) -> void);
GUEST_DECLARE(0x800b4114, card_firmware_init, (u32 pad_request) -> u32);  // 1
GUEST_DECLARE(0x800b41a4, card_firmware_start, () -> u32);                // 0

GUEST_GLOBAL(u32, memory_top_word, 0x800efd8c);  // executable data
GUEST_GLOBAL(u32, stack_size_word, 0x800efd90);  // executable data
GUEST_GLOBAL(u32, heap_start_word, 0x800edf7c);
GUEST_GLOBAL(u32, heap_length_word, 0x800edf80);
GUEST_GLOBAL(u32, constructors_run_word, 0x800edf78);
GUEST_GLOBAL(u32, start_up_saved_ra, 0x800f08f4);
constexpr u32 bss_start = 0x800f0528;
constexpr u32 bss_end = 0x80105e3c;
constexpr u32 firmware_heap_start = 0x80105e40;
constexpr u32 constructor_list = 0x800b9468;  // empty in this build: start = end
constexpr u32 start_up_break = 0x800a8510;
constexpr u32 start_up_main = 0x8004b1f8;  // game_main, called by address
