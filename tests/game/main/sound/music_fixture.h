// A machine with the stream player set up over recorded disc and sound
// library calls: the drive takes every command (or refuses, as the test
// chooses), the mixing levels handed to the library are kept, and a driver
// fires the disc callbacks with chosen status bytes. No real time passes:
// the vertical-blank wait is a stand-in that can run the driver.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "game/kernel/archive.h"
#include "game/library/cd_lib.h"
#include "game/library/sound_lib.h"
#include "game/library/vblank.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/stream_options.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/main/call_recorder.h"

struct music_machine : game_machine {
    static constexpr u32 result_bytes = 0x80190000;
    static constexpr u32 library_ready = 0x80191000, library_dma = 0x80191100, library_complete = 0x80191200;
    // Stream files used by the tests; file k lies at minute k.
    static constexpr u32 file_paths = 0x80192000;
    enum : u32 { getstat = 1, pause = 9, setfilter = 13, setmode = 14, getlocl = 16, seekl = 21, reads = 27 };

    call_recorder rec;
    std::vector<std::array<u8, 4>> mixes;  // every cd_set_mix_volume, in order
    u32 issue_answer = 1;                  // what cd_command_issue answers
    std::function<void()> on_vblank;       // run inside each wait_vblank
    u32 vblanks = 0;

    music_machine() {
        for (u32 a : {cd_command_wait::address, cd_sync::address, cd_busy_streaming::address, cd_busy_clear::address,
                      cd_init::address, cd_get_sector::address, spu_set_main_volume::address, spu_set_cd_audio::address,
                      spu_set_cd_volume::address, spu_set_cd_reverb::address, sound_stop::address,
                      archive_failures_reset::address, archive_read_failed::address})
            rec.watch(a, a == cd_command_wait::address ? 1 : 0);
        rec.watch(cd_check_ready::address, 2);
        rec.watch(cd_command_issue::address, 0, [this](guest_context& c) { c.v0() = issue_answer; });
        rec.watch(cd_ready_callback_set::address, 0, [](guest_context& c) { c.v0() = swap(cd_ready_callback, c); });
        rec.watch(cd_complete_callback_set::address, 0, [](guest_context& c) { c.v0() = swap(cd_complete_callback, c); });
        rec.watch(cd_dma_callback_set::address, 0, [this](guest_context& c) {
            c.v0() = dma_installed;
            dma_installed = c.a0();
        });
        rec.watch(cd_set_mix_volume::address, 1, [this](guest_context& c) {
            mixes.push_back({(u8)guest_read8(c, c.a0()), (u8)guest_read8(c, c.a0() + 1),
                             (u8)guest_read8(c, c.a0() + 2), (u8)guest_read8(c, c.a0() + 3)});
        });
        stub_at<wait_vblank>([this](guest_context&) {
            ++vblanks;
            if (on_vblank) on_vblank();
        });
        cd_ready_callback.set(ctx, library_ready);
        cd_complete_callback.set(ctx, library_complete);
        dma_installed = library_dma;
        stream_options_pointer.set(ctx, audio_options + 12);
        levels().set_voice_level(80);
        levels().set_music_level(90);
        levels().set_music_setting(90);
        levels().set_output_flags(1);
        for (u32 k = 0; k < 8; ++k) {
            const stream_file_entry e = stream_files(ctx, k);
            e.set_path(file_paths + 16 * k);
            e.file().set_position(0, (u8)k);
        }
        stream_files(ctx, 8).set_path(0);
        call<music_init>(ctx, 1);
        clear();
    }
    static u32 swap(const guest_variable<u32>& word, guest_context& c) {
        const u32 old = word(c);
        word.set(c, c.a0());
        return old;
    }
    u32 dma_installed = 0;

    stream_options levels() { return stream_options(ctx, audio_options + 12); }
    void clear() {
        rec.calls.clear();
        mixes.clear();
    }
    u32 state() { return stream_state(ctx); }
    void post(u32 command, u32 argument = 0) { call<music_command_post>(ctx, command, argument); }
    void frame() { call<music_update>(ctx); }
    // The drive answers the current command: interrupt status 2 (complete) or
    // 5 (disc error), first result byte `drive`.
    void complete(u8 drive = 0x02, u32 irq = 2) {
        guest_write8(ctx, result_bytes, drive);
        call<stream_command_complete>(ctx, irq, result_bytes);
    }
    // One frame and, when it started a drive command, its completion.
    void step(u8 drive = 0x02) {
        frame();
        if (music_command_status(ctx) == music_status::waiting) complete(drive);
    }
    // Frames until the queue is empty (at most `limit`).
    void run(u32 limit = 64) {
        for (u32 i = 0; i < limit && music_command_count(ctx) != 0; ++i) step();
    }
    // A data sector with the end-of-clip marker for `channel` reaches memory.
    void marker(u32 channel, u16 word = stream_end_marker) {
        stream_sector_marker.set(ctx, word);
        stream_sector_marker_channel.set(ctx, (u16)(channel << 10));
        call<stream_sector_check>(ctx);
    }
    // The ring's commands from the read position on, as {number, argument}.
    std::vector<std::pair<u32, u32>> queued() {
        std::vector<std::pair<u32, u32>> out;
        const s32 n = music_command_count(ctx);
        u32 at = (u32)(music_read_index(ctx) + (music_command_status(ctx) == music_status::finished ? 1 : 0)) % 32;
        for (s32 i = 0; i < n; ++i, at = (at + 1) % 32)
            out.push_back({music_ring(ctx, at).number(), music_ring(ctx, at).argument()});
        return out;
    }
    // The drive commands issued (not waited for), as {command, parameters, result}.
    std::vector<std::array<u32, 3>> issued() {
        std::vector<std::array<u32, 3>> out;
        for (const auto& c : rec.to(cd_command_issue::address)) out.push_back({c.a0, c.a1, c.a2});
        return out;
    }
    u32 position_of(u32 file) { return stream_files(ctx, file & 0x1fff).file().at; }
};
