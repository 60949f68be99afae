// A synthetic front-end image registered as `gt`, with recording stand-ins
// for the image's functions that have no native body and for the main
// executable's routines the front end calls.
#pragma once
#include <cmath>

#include "game/kernel/archive.h"
#include "game/kernel/display.h"
#include "game/kernel/render_views.h"
#include "game/library/gpu_lib.h"
#include "game/library/vblank.h"
#include "game/declarations/main/game_flow/input_decl.h"
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/overlays/front_end/front_end.h"
#include "runtime/core/function_table.h"
#include "tests/game/main/call_recorder.h"

struct gt_machine : game_machine {
    // Not the real image's size: the test descriptor must be the one that matches.
    static constexpr u32 image = 0x80140000, image_size = 0x3638;
    static constexpr u32 packets = 0x80180000, packets_end = 0x801a0000;
    call_recorder rec;

    // `load_image` false: no image yet (a test loads its own).
    explicit gt_machine(bool load_image = true) {
        if (load_image) {
            synthetic_overlay_load("gt", &overlay_base_gt, image, image_size);
            for (u32 s = 0; s < gt_states::count; ++s) set_case(s, 0);
        }
        packet_write_ptr.set(ctx, packets);
        packet_limit.set(ctx, packets_end);
        for (u32 a = 0; a < 4096; ++a) {
            const double r = a * 2 * M_PI / 4096;
            const s16 s = (s16)std::lround(4096 * std::sin(r)), c = (s16)std::lround(4096 * std::cos(r));
            sine_cosine_table.set(ctx, a, (u32)(u16)s | (u32)(u16)c << 16);
        }
    }
    // The frame draw made quiet: its main-executable neighbours are stand-ins,
    // no render view is listed and every case target of its switch draws
    // nothing. `each_frame` runs at each frame's input_update, which marks
    // the frame (the frame draw itself has a native body: no stand-in).
    void quiet_frames(std::function<void(guest_context&)> each_frame = {}) {
        rec.watch_all({gpu_sync::address, wait_vblank::address, view_gte_setup::address, screen_fade_update::address,
                       display_env_apply::address, draw_env_apply::address, archive_entry_address::address,
                       vram_upload::address});
        rec.watch(input_update::address, 0, std::move(each_frame));
        render_view_list(ctx).set_next(render_view_list.address);
        for (u32 s = 0; s < gt_states::count; ++s)
            guest_write32(ctx, gt_image.address(gt_draw_jump_table) + 4 * s, gt_image.address(gt_draw_case::nothing));
    }
    // Word `state` of the loop's jump table.
    void set_case(u32 state, u32 target) {
        guest_write32(ctx, gt_image.address(gt_state_jump_table) + 4 * state, target);
    }
    gt_state st() { return gt_status(ctx); }
    gt_list list_at(u32 k) { return gt_list(ctx, gt_first_list.address() + gt_list::record_size * k); }
};
