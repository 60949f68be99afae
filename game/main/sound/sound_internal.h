// Helpers shared by the sound engine's files.
#pragma once
#include "game/declarations/main/sound/sound.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace sound_detail {
constexpr u32 no_handle = 0xffffffffu;
// A walk of the active list meets at most the 32 records; a damaged list ends
// the walk after this many steps.
constexpr u32 list_walk_limit = 64;

inline sound_engine_block engine(guest_context& ctx) { return sound_engine(ctx); }
inline audio_options_record options(guest_context& ctx) { return audio_options_record(ctx, audio_options_pointer(ctx)); }

// The pool index of a record (its address less the pool's, divided by 124);
// 32 or more when the address is not a pool record.
inline u32 pool_index(u32 record) {
    return guest_udiv(record - sound_voice_pool, sound_voice::record_size).quot;
}
// The hardware voice of an owner word; 24 or more when the address is not one.
inline u32 hw_voice_of(u32 owner_word) { return (owner_word - hw_voice_owners) >> 2; }

// The shared generator: seed = seed x 0x41c64e6d + 12345, value bits 16..30.
inline u32 random_draw(guest_context& ctx) {
    const u32 seed = sound_random_seed(ctx) * 0x41c64e6du + 12345u;
    sound_random_seed.set(ctx, seed);
    return (seed >> 16) & 0x7fff;
}

// The base note of sample n (kept inside the 128-entry table).
inline s16 sample_base_note(guest_context& ctx, u32 n) { return engine(ctx).sample(n).base_note(); }
}  // namespace sound_detail
