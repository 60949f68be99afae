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
GUEST_DECLARE(0x800aee1c, spu_init, () -> void);
GUEST_DECLARE(0x800b7530, spu_start, (u32 mode) -> void);       // 0 full start, else keep voices and sound RAM
GUEST_DECLARE(0x800b3050, spu_chip_reset, (u32 mode) -> void);  // mode as spu_start
GUEST_DECLARE(0x800b7618, spu_event_init, () -> void);
// Installs the DMA channel 4 completion routine; gives what dma_callback_set gives.
GUEST_DECLARE(0x800b9308, spu_dma_handler_set, (u32 handler) -> u32);
GUEST_DECLARE(0x800b39e0, spu_delay, () -> void);
// index: halfword register index; convert: write value >> unit shift.
GUEST_DECLARE(0x800b3850, spu_reg_write, (u32 index, u32 value, u32 convert) -> void);
// index -1: units only, -2: rounded address only, else also written there.
GUEST_DECLARE(0x800b3894, spu_address_to_reg, (s32 index, u32 address) -> u32);
GUEST_DECLARE(0x800abd58, spu_set_cd_audio, (u32 on) -> void);
GUEST_DECLARE(0x800a748c, spu_set_cd_reverb, (u32 on) -> void);
GUEST_DECLARE(0x800ac178, spu_set_main_volume, (u32 left, u32 right) -> void);
GUEST_DECLARE(0x800ac198, spu_set_cd_volume, (u32 left, u32 right) -> void);

// Voices.
GUEST_DECLARE(0x800aee3c, spu_set_voice_volume, (u32 voice, u32 left, u32 right) -> void);
// The right mode arrives in the caller's argument area and is read as 16 bits.
GUEST_DECLARE(0x800ae580, spu_set_voice_volume_sweep,
              (u32 voice, u32 left, u32 right, u32 left_mode, u16 right_mode) -> void);
GUEST_DECLARE(0x800ae510, spu_set_voice_pitch, (u32 voice, u32 pitch) -> void);
GUEST_DECLARE(0x800ae080, spu_set_voice_adsr,
              (u32 voice, u32 attack_rate, u32 decay_rate, u32 sustain_rate, u32 release_rate, u32 sustain_level,
               u32 attack_mode, u32 sustain_mode, u32 release_mode) -> void);
GUEST_DECLARE(0x800aef6c, spu_set_voice_start_address, (u32 voice, u32 address) -> void);  // sound-RAM byte address
GUEST_DECLARE(0x800ae760, spu_set_key, (u32 on, u32 voices) -> void);                      // on: 1 key on, 0 key off
GUEST_DECLARE(0x800ae6f0, spu_set_deferred_mode, (spu_attribute_request request) -> void);
// which: 1 key, 2 pitch modulation, 4 noise, 8 reverb (0 all) -> groups flushed
GUEST_DECLARE(0x800ae280, spu_flush_voice_flags, (u32 which) -> u32);
GUEST_DECLARE(0x800aebf0, spu_get_voice_states, (u32 states) -> void);  // 24 bytes out
GUEST_DECLARE(0x800aecfc, spu_set_voice_reverb, (u32 operation, u32 voices) -> u32);  // -> resulting set
// operation: 1 add, 0 remove, 8 set exactly; low, high: register indices -> resulting set
GUEST_DECLARE(0x800b7990, spu_voice_flags_update, (u32 operation, u32 voices, u32 low, u32 high) -> u32);

// Sound-RAM allocator.
GUEST_DECLARE(0x800ae1c0, spu_mem_init, (s32 count, u32 table) -> s32);  // -> count or 0
GUEST_DECLARE(0x800ae920, spu_mem_alloc, (s32 bytes) -> u32);            // -> sound-RAM address or -1
GUEST_DECLARE(0x800aec7c, spu_mem_free, (u32 address) -> void);
GUEST_DECLARE(0x800b7690, spu_mem_tidy, () -> void);
GUEST_DECLARE(0x800b7c50, spu_mem_area_used, (u32 start) -> u32);  // start in units -> 1 when a block reaches it

// Reverb.
GUEST_DECLARE(0x800aefec, spu_set_reverb_attributes, (u32 mode) -> s32);  // mode | 0x100 clear -> 0 or -1
GUEST_DECLARE(0x800aed2c, spu_set_reverb, (u32 on) -> u32);               // 1 on, 0 off -> reverb-on word
GUEST_DECLARE(0x800ae4e0, spu_set_reverb_volume, (u32 left, u32 right) -> void);
GUEST_DECLARE(0x800b7cf0, spu_reverb_registers_write, (spu_reverb_preset preset) -> void);
GUEST_DECLARE(0x800b81c0, spu_reverb_area_clear, (u32 mode) -> s32);  // -> 0 or -1

// Transfers.
GUEST_DECLARE(0x800ae220, spu_set_transfer_address, (u32 address) -> u32);  // -> address set or 0
GUEST_DECLARE(0x800ae480, spu_write_data, (u32 source, u32 bytes) -> u32);  // -> bytes moved
GUEST_DECLARE(0x800aeebc, spu_transfer_sync, (u32 mode) -> u32);            // 1 wait, else poll -> 1 idle
GUEST_DECLARE(0x800b37cc, spu_transfer_write, (u32 source, u32 bytes) -> u32);  // -> bytes
GUEST_DECLARE(0x800b32d0, spu_fifo_write, (u32 source, u32 bytes) -> void);
// Further values by command (an address, then a size) -> 0 or -2
GUEST_DECLARE(0x800b354c, spu_transfer_control, (u32 command, guest_varargs rest) -> s32);
GUEST_DECLARE(0x800b3990, spu_bus_timing_write, () -> void);
GUEST_DECLARE(0x800b39b8, spu_bus_timing_read, () -> void);
GUEST_DECLARE(0x800b3490, spu_dma_done, () -> void);

// Step scripts.
GUEST_DECLARE(0x800b3a48, step_script_run, (step_script script) -> u32);  // -> 0 when it ended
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
// spu_shadow_base + X (X = 0x188 to 0x19a). spu_shadows() is a view of the
// register block laid there so the register names serve; only those ten
// halfwords (spu_flag_shadows) are the shadows, the rest of the view belongs
// to other words of the libraries.
constexpr u32 spu_shadow_base = 0x801055e4;
inline spu_voice_registers spu_shadows(guest_context& ctx) { return spu_voice_registers(ctx, spu_shadow_base); }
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
