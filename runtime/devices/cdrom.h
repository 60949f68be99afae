// The CD-ROM controller as the game's disc library sees it: four byte
// registers at 0x1f801800-0x1f801803 behind an index register, commands with
// first and second responses (interrupt line 2), the data FIFO emptied by
// register reads or DMA channel 3, and the timed delivery of data sectors,
// XA-ADPCM sound sectors and CD audio to the sound chip's CD input.
// Event slots: 4 runs a written command, 5 is the read/play tick, 6 delivers
// a second response, 7 the next queued response.
#pragma once
#include "runtime/core/types.h"

struct state_stream;

constexpr int cd_sector_bytes = 2352;
constexpr int cd_max_pending = 2;
constexpr int cd_queue_capacity = 64;
constexpr int cd_irq_line = 2;
constexpr int cd_slot_command = 4, cd_slot_tick = 5, cd_slot_second = 6, cd_slot_deliver = 7;

// Loading speed multiplier (`cd_fast`, default 1).
extern int cd_fast;

struct cd_response {
    u8 type;  // 1 data ready, 2 complete, 3 acknowledge, 4 end of disc, 5 error
    u8 length;
    u8 bytes[16];
    u8 sector_flag;  // taking it moves the oldest pending sector into the data sector
};
static_assert(sizeof(cd_response) == 19, "the save state keeps 19 bytes a response");

struct cd_drive_state {
    u8 index;
    u8 irq_enable;
    u8 irq_flag;
    u8 params[16];
    u32 param_count;
    u8 response[16];
    u32 response_size;
    u32 response_pos;
    u8 mode;
    u8 filter_file, filter_channel;
    u32 seek_target;
    u32 position;
    u8 seek_pending;
    u8 reading, playing, seeking;
    u8 motor_on;
    u8 muted;
    u8 current_sector[cd_sector_bytes];
    u8 data_sector[cd_sector_bytes];
    u8 pending[cd_max_pending][cd_sector_bytes];
    u32 pending_count;
    u8 fifo[cd_sector_bytes];
    u32 fifo_size;
    u32 fifo_pos;
    u8 last_header[8];
    u8 command;
    u8 busy;
    u8 volume[4];          // applied: L->L, L->R, R->R, R->L
    u8 pending_volume[4];  // written by the game, applied by register 3 index 3 bit 5
    s32 xa_history[2][2];
    u8 second_command;
    cd_response queue[cd_queue_capacity];
    u32 queue_head;
    u32 queue_count;
};

extern cd_drive_state cd;

// The drive at power-on and `cd_fast` at 1 (the settings copy theirs in
// again); claims its event slots.
void cd_reset();
u32 cd_reg_read(u32 reg);
void cd_reg_write(u32 reg, u32 value);
// DMA channel 3 (MADR, BCR, CHCR).
void cd_dma3(u32 address, u32 block_control, u32 channel_control);
void cd_save_state(state_stream& s);

// Event slot handlers.
void cd_command(int slot, s64 lateness);
void cd_read_tick(int slot, s64 lateness);

// Cycles between sectors; `fast` applies the `cd_fast` divisor (data only).
s64 cd_sector_period(bool fast);

// Decodes the XA sound sector held as the current sector and hands it to the
// sound chip's CD input.
void xa_decode();
// The XA-ADPCM groups of one sector (bytes 24..) into 16-bit samples before
// volume: 4032 mono samples or 2016 stereo frames (interleaved). Returns the
// number of frames; 0 for 8-bit sectors.
int xa_decode_samples(const u8* sector, s16* out, s32 history[2][2]);
