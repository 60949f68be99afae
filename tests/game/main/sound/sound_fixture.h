// A machine with the sound engine set up: the sound library's calls recorded
// (the chip reports the voice states the test chooses), one bank in slot 0
// with its samples, a pitch step table, and a copy of the engine's block so a
// test can check that only the tables it means were written.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/library/gpu_lib.h"
#include "game/library/maths.h"
#include "game/library/sound_lib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "runtime/core/guest_arith.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/call_recorder.h"

// Parts of the engine's block, as offsets from its start.
namespace block_part {
using range = std::pair<u32, u32>;
constexpr range sentinel{0, 0x7c}, spu_blocks{0x7c, 0x484}, bank_sets{0x484, 0x49c}, sequences{0x49c, 0x59c},
    free_stack{0x59c, 0x61c}, samples{0x61c, 0xa1c}, bank_ram{0xa1c, 0xa64}, owners{0xa64, 0xac4},
    voices{0xac4, 0x1a44}, echo{0x1a44, 0x1a60};
}  // namespace block_part

struct sound_machine : game_machine {
    static constexpr u32 defs = 0x80180000, envelopes = 0x80181000, data = 0x80182000, position = 0x80183000,
                         listener = 0x80183100, listener_matrix = 0x80183200, handles = 0x80183300,
                         sequences = 0x80184000, player = 0x80185000;
    static constexpr s16 base_note = 60;
    call_recorder rec;
    u8 voice_states[24];  // what the chip reports for each hardware voice: all sounding at first
    std::vector<u8> block_before;

    sound_machine() {
        for (u8& v : voice_states) v = 1;
        for (u32 i = 0; i < pitch_step_table.count; ++i) pitch_step_table.set(ctx, i, (s16)(0x1000 + i));
        for (u32 a : {spu_init::address, spu_mem_init::address, spu_mem_free::address, spu_set_transfer_address::address,
                      spu_write_data::address, spu_set_main_volume::address, spu_set_cd_volume::address,
                      spu_set_cd_audio::address, spu_set_cd_reverb::address, spu_set_voice_adsr::address,
                      spu_set_voice_volume_sweep::address, spu_set_deferred_mode::address, spu_set_key::address,
                      spu_set_voice_pitch::address, spu_set_voice_start_address::address,
                      spu_set_voice_volume::address, spu_set_voice_reverb::address, spu_flush_voice_flags::address,
                      spu_set_reverb_volume::address, spu_set_reverb_attributes::address, gpu_sync::address,
                      rumble_start::address})
            rec.watch(a);
        rec.watch(spu_set_reverb::address, 1);
        rec.watch(spu_transfer_sync::address, 1);
        rec.watch(spu_mem_alloc::address, 0x2000);
        rec.watch(spu_get_voice_states::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < 24; ++i) guest_write8(c, c.a0() + i, voice_states[i]);
        });
        // The maths library reads tables of the game's data: stand-ins with exact results.
        stub_at<fixed_sqrt>([](guest_context& c) { c.v0() = (u32)std::sqrt((double)c.a0()); });
        stub_at<vector_normalize_scaled>([](guest_context& c) {
            double v[3], n = 0;
            for (u32 i = 0; i < 3; ++i) {
                v[i] = (s32)guest_read32(c, c.a0() + 4 * i);
                n += v[i] * v[i];
            }
            for (u32 i = 0; i < 3; ++i)
                guest_write32(c, c.a1() + 4 * i, (u32)(s32)(n == 0 ? 0 : std::lround(4096 * v[i] / std::sqrt(n))));
        });
        call<sound_system_init>(ctx, audio_options);
        rec.calls.clear();
        // Bank 0: samples 0..7, each at its base note 60.
        sound_engine_block e = sound_engine(ctx);
        e.set_bank_set(0, data);
        e.bank_ram(0).set_first_sample(0);
        e.bank_ram(0).set_sample_count(8);
        for (u32 i = 0; i < 8; ++i) {
            e.sample(i).set_base_note(base_note);
            e.sample(i).set_address(0x1000 + 0x100 * i);
        }
        sound_bank_count.set(ctx, 1);
        sound_next_sample.set(ctx, 8);
        player_object.set(ctx, player);
        snapshot();
    }

    sound_engine_block engine() { return sound_engine(ctx); }
    audio_options_record options() { return audio_options_record(ctx, audio_options); }
    // Definition i of the test bank, fresh: sample i & 7, priority 1, note 60, volume 100.
    sound_definition new_def(u32 i) {
        sound_definition d = table_entry<sound_definition>(ctx, defs, i);
        for (u32 o = 0; o < sound_definition::record_size; o += 4) poke32(d.at + o, 0);
        d.set_bank_slot(0);
        d.set_sample((u8)(i & 7));
        d.set_priority(1);
        d.set_note((u8)base_note);
        d.set_volume(100);
        return d;
    }
    u32 def_address(u32 i) const { return defs + sound_definition::record_size * i; }
    s32 play(u32 sound, u32 flags = 0, u32 pos = 0, u32 slot = 0, s32 fifth = 0) {
        return call<sound_play>(ctx, sound, flags, pos, slot, fifth);
    }
    sound_voice voice_of(s32 handle) { return sound_voice(ctx, call<sound_handle_lookup>(ctx, (u32)handle, 1)); }
    void update() { call<sound_update>(ctx); }
    std::vector<u32> hw_owners() {
        std::vector<u32> out;
        for (u32 i = 0; i < 24; ++i) out.push_back(engine().hw_voice_owner(i));
        return out;
    }

    void snapshot() { block_before = peek_bytes(sound_active_list, sound_engine_block::record_size); }
    // Every byte of the block outside `allowed` is as it was at the last snapshot.
    void expect_block_unchanged_except(std::initializer_list<block_part::range> allowed) {
        const std::vector<u8> now = peek_bytes(sound_active_list, sound_engine_block::record_size);
        for (u32 i = 0; i < now.size(); ++i) {
            bool ok = now[i] == block_before[i];
            for (const auto& r : allowed) ok = ok || (i >= r.first && i < r.second);
            if (!ok) {
                ADD_FAILURE() << "block byte +0x" << std::hex << i << " changed";
                return;
            }
        }
    }
};
