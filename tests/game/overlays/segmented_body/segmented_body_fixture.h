// A segmented body in a synthetic tovak1 image (native chain creation and
// step) and a synthetic tovak3c image (the image's own creation and step,
// stood in by MIPS stubs): its object, the level's chain list and area
// distances, a recording bump heap and stand-ins for the level geometry and
// the event default.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/texture_sets.h"
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/periphery.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/segmented_body/segmented_body.h"
#include "game/records/area_entry.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/level_entry.h"
#include "game/records/render_view.h"
#include "game/records/world_material.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"
#include "tests/support/guest_stub.h"

namespace segmented_body_test {

constexpr u32 image_1 = 0x80100000, image_1_size = 0x30000;  // not the real sizes
constexpr u32 image_3c = 0x80130000, image_3c_size = 0x14000;
constexpr u32 object_at = 0x80150000, private_at = object_at + 196;
constexpr u32 list_at = 0x80151000, areas_at = 0x80152000, heap_at = 0x80160000;
constexpr u32 view_at = 0x80153000, ot_at = 0x80154000, packets_at = 0x80156000, slots_at = 0x80158000,
              material_at = 0x80158400;
constexpr u32 level = 2, area = 1;
constexpr u32 seed = 0x2468ace1;

inline u32 draw(u32& s) {
    s = s * 0x41c64e6du + 12345u;
    return (s >> 16) & 0x7fff;
}

// One entry of the level list (or of a message), by its offsets.
struct entry_values {
    std::array<s16, 3> first, second;
    s16 n;
    u16 flags = 0, id = 0, stiffness = 0, slack = 4096;
    s16 half_width = 0;
    u32 material = 0;
};

struct body_machine : game_machine {
    call_recorder rec;
    u32 heap_top = heap_at;
    s32 fail_alloc = -1;  // index of the allocation that answers 0
    u32 allocs = 0;
    struct alloc {
        u32 size, tag, address;
        bool zeroed;
    };
    std::vector<alloc> allocated;
    std::vector<u32> freed;

    body_machine() {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, image_1_size);
        synthetic_overlay_load("tovak3c", &overlay_base_tovak3c, image_3c, image_3c_size);
        current_object.set(ctx, object_at);
        game_object(ctx, object_at).set_private_block(private_at);
        game_progress(ctx).set_level((s32)level);
        game_progress(ctx).set_area((s32)area);
        level_table(ctx, level).set_areas(areas_at);
        level_table(ctx, level).set_segment_chains(list_at);
        distances(1000000, 4000000);
        game_random_seed.set(ctx, seed);
        const auto take = [this](guest_context& c, bool zeroed) {
            const u32 n = c.a0();
            const bool fail = (s32)allocs++ == fail_alloc;
            const u32 at = fail ? 0 : heap_top;
            if (!fail) {
                for (u32 k = 0; k < n; ++k) guest_write8(c, at + k, zeroed ? 0 : 0xcd);
                heap_top += (n + 15) & ~7u;
            }
            allocated.push_back({n, c.a1(), at, zeroed});
            c.v0() = at;
        };
        stub_at<heap_alloc>([take](guest_context& c) { take(c, false); });
        stub_at<heap_alloc_zeroed>([take](guest_context& c) { take(c, true); });
        stub_at<heap_free>([this](guest_context& c) { freed.push_back(c.a0()); });
        rec.watch(object_event_default::address);
        // The game's root reads a table of the executable: an exact one stands in.
        stub_at<fixed_sqrt>([](guest_context& c) {
            const s32 x = (s32)c.a0();
            c.v0() = x <= 0 ? 0 : (u32)std::sqrt((double)x);
        });
    }

    void distances(u32 near, u32 far) {
        const area_entry a(ctx, areas_at + area_entry::record_size * area);
        a.set_near_squared((s32)near);
        a.set_far_squared((s32)far);
    }
    void entry(u32 at, const entry_values& s) {
        const segment_chain_entry e(ctx, at);
        for (u32 k = 0; k < 3; ++k) e.set_first_end(k, s.first[k]), e.set_second_end(k, s.second[k]);
        e.set_segments(s.n);
        e.set_flags(s.flags);
        e.set_id(s.id);
        e.set_stiffness(s.stiffness);
        e.set_slack(s.slack);
        e.set_half_width(s.half_width);
        e.set_material(s.material);
    }
    // The level's list: the entries, then the end marker.
    void level_list(const std::vector<entry_values>& entries) {
        u32 at = list_at;
        for (const auto& s : entries) entry(at, s), at += segment_chain_entry::record_size;
        segment_chain_entry(ctx, at).set_segments(-1);
    }
    segmented_body_block block() { return segmented_body_block(ctx, private_at); }
    std::vector<u32> chains() {
        std::vector<u32> out;
        for (u32 at = block().first_chain(); at != 0 && out.size() < 1000; at = segment_chain(ctx, at).next())
            out.push_back(at);
        return out;
    }
    u32 image_1_address(u32 offset) { return image_1 + offset; }
};

// Builds a chain in tovak1 with the native creation.
inline segment_chain chain_of(body_machine& h, const entry_values& s, u32 at = list_at) {
    h.entry(at, s);
    return segment_chain(h.ctx, call<segment_chain_create_tovak1>(h.ctx, segment_chain_entry(h.ctx, at)));
}

}  // namespace segmented_body_test
