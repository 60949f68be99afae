// The game's sound library: the sound chip's start-up and registers, the 24
// voices with deferred key changes, the sound-RAM allocator, reverb, and
// transfers into sound RAM by the data port or DMA channel 4. The timed step
// scripts of the kernel's draw lists live among its routines.
#pragma once
#include "game/records/guest_global.h"
#include "game/records/spu_attribute_request.h"
#include "game/records/spu_block_entry.h"
#include "game/records/spu_reverb_preset.h"
#include "game/records/spu_reverb_state.h"
#include "game/records/spu_voice_registers.h"
#include "game/records/step_script.h"
#include "runtime/core/guest_function.h"

// Start-up and registers.
GUEST_DECLARE(0x800aee1c, spu_init, 0);
GUEST_DECLARE(0x800b7530, spu_start, 1);              // a0 0 full start, else keep voices and sound RAM
GUEST_DECLARE(0x800b3050, spu_chip_reset, 1);         // a0 as spu_start
GUEST_DECLARE(0x800b7618, spu_event_init, 0);
GUEST_DECLARE(0x800b9308, spu_dma_handler_set, 1);    // a0 DMA channel 4 completion routine
GUEST_DECLARE(0x800b39e0, spu_delay, 0);
GUEST_DECLARE(0x800b3850, spu_reg_write, 3);          // a0 halfword index, a1 value, a2 convert to units
GUEST_DECLARE(0x800b3894, spu_address_to_reg, 2);     // a0 index, -1 units, -2 address; a1 byte address
GUEST_DECLARE(0x800abd58, spu_set_cd_audio, 1);       // a0 on
GUEST_DECLARE(0x800a748c, spu_set_cd_reverb, 1);      // a0 on
GUEST_DECLARE(0x800ac178, spu_set_main_volume, 2);    // a0 left, a1 right
GUEST_DECLARE(0x800ac198, spu_set_cd_volume, 2);      // a0 left, a1 right

// Voices.
GUEST_DECLARE(0x800aee3c, spu_set_voice_volume, 3);        // a0 voice, a1 left, a2 right
GUEST_DECLARE(0x800ae580, spu_set_voice_volume_sweep, 5);  // a0 voice, a1 left, a2 right, a3/sp+16 modes
GUEST_DECLARE(0x800ae510, spu_set_voice_pitch, 2);         // a0 voice, a1 pitch
// a0 voice, a1 attack rate, a2 decay rate, a3 sustain rate; stack words: release
// rate, sustain level, attack mode, sustain mode, release mode.
GUEST_DECLARE(0x800ae080, spu_set_voice_adsr, guest_variadic(4));
GUEST_DECLARE(0x800aef6c, spu_set_voice_start_address, 2);  // a0 voice, a1 sound-RAM byte address
GUEST_DECLARE(0x800ae760, spu_set_key, 2);                 // a0 1 on / 0 off, a1 voice set
GUEST_DECLARE(0x800ae6f0, spu_set_deferred_mode, 1);       // a0 {mask, value}
GUEST_DECLARE(0x800ae280, spu_flush_voice_flags, 1);       // a0 groups (0 all) -> groups flushed
GUEST_DECLARE(0x800aebf0, spu_get_voice_states, 1);        // a0 24 bytes out
GUEST_DECLARE(0x800aecfc, spu_set_voice_reverb, 2);        // a0 operation, a1 voice set -> resulting set
GUEST_DECLARE(0x800b7990, spu_voice_flags_update, 4);      // a0 op, a1 set, a2/a3 register indices -> set

// Sound-RAM allocator.
GUEST_DECLARE(0x800ae1c0, spu_mem_init, 2);      // a0 count, a1 table -> count or 0
GUEST_DECLARE(0x800ae920, spu_mem_alloc, 1);     // a0 bytes -> sound-RAM address or -1
GUEST_DECLARE(0x800aec7c, spu_mem_free, 1);      // a0 address
GUEST_DECLARE(0x800b7690, spu_mem_tidy, 0);
GUEST_DECLARE(0x800b7c50, spu_mem_area_used, 1);  // a0 start in units -> 1 when a block reaches it

// Reverb.
GUEST_DECLARE(0x800aefec, spu_set_reverb_attributes, 1);   // a0 mode | 0x100 clear -> 0 or -1
GUEST_DECLARE(0x800aed2c, spu_set_reverb, 1);              // a0 1 on / 0 off -> reverb-on word
GUEST_DECLARE(0x800ae4e0, spu_set_reverb_volume, 2);       // a0 left, a1 right
GUEST_DECLARE(0x800b7cf0, spu_reverb_registers_write, 1);  // a0 spu_reverb_preset
GUEST_DECLARE(0x800b81c0, spu_reverb_area_clear, 1);       // a0 mode -> 0 or -1

// Transfers.
GUEST_DECLARE(0x800ae220, spu_set_transfer_address, 1);  // a0 byte address -> address set or 0
GUEST_DECLARE(0x800ae480, spu_write_data, 2);            // a0 source, a1 bytes -> bytes moved
GUEST_DECLARE(0x800aeebc, spu_transfer_sync, 1);         // a0 1 wait / poll -> 1 idle
GUEST_DECLARE(0x800b37cc, spu_transfer_write, 2);        // a0 source, a1 bytes -> a1
GUEST_DECLARE(0x800b32d0, spu_fifo_write, 2);            // a0 source, a1 bytes
GUEST_DECLARE(0x800b354c, spu_transfer_control, guest_variadic(1));  // a0 command, a1.. -> 0 or -2
GUEST_DECLARE(0x800b3990, spu_bus_timing_write, 0);
GUEST_DECLARE(0x800b39b8, spu_bus_timing_read, 0);
GUEST_DECLARE(0x800b3490, spu_dma_done, 0);

// Step scripts.
GUEST_DECLARE(0x800b3a48, step_script_run, 1);  // a0 step script -> 0 when it ended
GUEST_GLOBAL_ARRAY(u32, step_handlers, 0x800eee48, 1);  // indexed by step code; its length is the executable's

// Register words of the executable.
GUEST_GLOBAL(u32, spu_registers_word, 0x800eede8);      // 0x1f801c00
GUEST_GLOBAL(u32, spu_dma_base_word, 0x800eedec);       // DMA channel 4 base address
GUEST_GLOBAL(u32, spu_dma_block_word, 0x800eedf0);      // DMA channel 4 block control
GUEST_GLOBAL(u32, spu_dma_channel_word, 0x800eedf4);    // DMA channel 4 channel control
GUEST_GLOBAL(u32, spu_dma_control_word, 0x800eedf8);    // DMA control
GUEST_GLOBAL(u32, spu_bus_timing_word, 0x800eedfc);     // the sound chip's memory control

// Library state.
GUEST_GLOBAL(u16, spu_transfer_units, 0x800eee00);      // transfer address in 8-byte units
GUEST_GLOBAL(u32, spu_transfer_mode, 0x800eee04);       // 0 DMA, 1 data port
GUEST_GLOBAL(u32, spu_reset_word_a, 0x800eee08);        // cleared by the reset, read by nothing
GUEST_GLOBAL(u32, spu_round_up, 0x800eee0c);
GUEST_GLOBAL(u32, spu_unit_shift, 0x800eee10);
GUEST_GLOBAL(u32, spu_unit_size, 0x800eee14);
GUEST_GLOBAL(u32, spu_unit_mask, 0x800eee18);
GUEST_GLOBAL(u32, spu_transfer_idle, 0x800eee1c);
GUEST_GLOBAL(u32, spu_transfer_callback, 0x800eee20);
GUEST_GLOBAL(u32, spu_reset_word_b, 0x800eee24);        // cleared by the reset, read by nothing
constexpr u32 spu_start_block = 0x800eee28;             // 16 bytes written to sound RAM 0x1000
GUEST_GLOBAL(u32, spu_dma_direction, 0x800eee38);       // 1 read from sound RAM, 0 write
GUEST_GLOBAL(u32, spu_dma_address, 0x800eee3c);
GUEST_GLOBAL(u32, spu_dma_blocks, 0x800eee40);          // 64-byte blocks
GUEST_GLOBAL(s32, spu_block_count, 0x800ef280);
GUEST_GLOBAL(s32, spu_block_end, 0x800ef284);
GUEST_GLOBAL(u32, spu_block_table, 0x800ef288);
GUEST_GLOBAL(u32, spu_transfer_event, 0x800ef298);
GUEST_GLOBAL(u32, spu_keyed_on, 0x800ef29c);
GUEST_GLOBAL(u32, spu_transfer_sync_shortcut, 0x800ef2a0);
GUEST_GLOBAL(u32, spu_reverb_on, 0x800ef2a4);
GUEST_GLOBAL(u32, spu_reverb_reserved, 0x800ef2a8);
GUEST_GLOBAL(u32, spu_reverb_start, 0x800ef2ac);        // work-area start in units
GUEST_GLOBAL(spu_reverb_state, spu_reverb, 0x800ef2b4);
GUEST_GLOBAL(u32, spu_pending_keyed_on, 0x800ef2c4);
GUEST_GLOBAL(u32, spu_dirty, 0x800ef2c8);               // 1 key, 2 pitch modulation, 4 noise, 8 reverb
GUEST_GLOBAL_ARRAY(u16, spu_voice_words, 0x800ef2cc, 24);
GUEST_GLOBAL(u32, spu_attributes, 0x800ef2fc);          // bit 0: deferred mode
GUEST_GLOBAL(u32, spu_event_ready, 0x800ef300);
GUEST_GLOBAL_ARRAY(u32, spu_reverb_work_starts, 0x800ef310, 10);  // executable data
GUEST_GLOBAL_ARRAY(spu_reverb_preset, spu_reverb_presets, 0x800ef340, 10);  // executable data
constexpr u32 spu_reverb_clear_source = 0x800ef7e0;    // 1024 bytes of executable data
// Deferred copies of the voice-set registers: shadow of register offset X at
// spu_shadow_base + X (X = 0x188 to 0x19a). spu_shadows is a view of the
// register block laid there so the register names serve; only those ten
// halfwords (spu_flag_shadows) are the shadows, the rest of the view belongs
// to other words of the libraries.
constexpr u32 spu_shadow_base = 0x801055e4;
GUEST_GLOBAL(spu_voice_registers, spu_shadows, spu_shadow_base);
GUEST_GLOBAL_ARRAY(u16, spu_flag_shadows, 0x8010576c, 10);

// Texts of the executable.
constexpr u32 fmt_spu_timeout = 0x800bfc3c;
constexpr u32 spu_name_reset = 0x800bfc4c;
constexpr u32 spu_name_fifo_busy = 0x800bfc5c;
constexpr u32 spu_name_fifo_status = 0x800bfc70;

constexpr s32 spu_register_wait_limit = 3840;
constexpr u32 spu_event_class = 0xf0000009;
constexpr u32 spu_event_spec = 0x20;
constexpr u32 spu_first_transfer_address = 0x1010;
constexpr u32 spu_max_transfer = 0x7eff0;
constexpr u32 spu_reverb_mode_count = 10;
