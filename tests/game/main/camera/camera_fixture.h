// Cameras for the camera tests: records placed in guest RAM and linked into
// the process list, with the maths tables of the executable seeded.
#pragma once
#include <array>

#include "game/kernel/heap.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"

struct camera_fixture {
    game_machine m;
    guest_context& ctx = m.ctx;
    u32 next = 0x80140000;

    camera_fixture() {
        seed_maths_tables(ctx);
        call<process_list_init>(ctx, process_list, 0x7fffu);
    }
    // The game heap, for the operations that allocate.
    void heap() { call<heap_init>(ctx, 0x80160000u, 0x40000u); }
    // A mode block in guest data.
    mode_block mode(u32 at, u32 flags, s16 distance = 1000, u8 move_frames = 0, u8 number = 0) {
        mode_block b(ctx, at);
        for (u32 i = 0; i < 6; ++i) b.set_word(i, 0);
        b.set_flags(flags);
        b.set_angle(0, -1), b.set_angle(1, -1);
        b.set_distance(distance);
        b.set_move_frames(move_frames);
        b.set_number(number);
        return b;
    }
    u32 alloc(u32 bytes) {
        const u32 a = next;
        next += (bytes + 15) & ~15u;
        for (u32 i = 0; i < bytes; i += 4) guest_write32(ctx, a + i, 0);
        return a;
    }
    u32 point(s16 x, s16 y, s16 z) {
        short_vector v(ctx, alloc(8));
        v.set_x(x), v.set_y(y), v.set_z(z);
        return v.at;
    }
    // A camera record (not in the list) with the given mode flags and owner.
    camera_state camera(u32 mode_flags = mode_bits::active, u32 owner = view_camera_state.address) {
        camera_state c(ctx, alloc(camera_record_size));
        c.set_mode_flags(mode_flags);
        c.set_owner(owner);
        c.set_mode_distance(1000);
        c.set_path_curve(-1);
        c.set_dolly_yaw(-1);
        for (u32 i = 0; i < 2; ++i) c.set_mode_target(i, -1), c.set_forced_target(i, -1), c.set_mode_angle(i, -1);
        return c;
    }
    camera_state listed(u32 mode_flags = mode_bits::active, u32 owner = view_camera_state.address) {
        camera_state c = camera(mode_flags, owner);
        c.node().set_kind(process_kind::camera);
        call<process_insert>(ctx, process_list, c.at, (u32)camera_priority);
        return c;
    }
    // A target matrix: identity rotation, translation (x, y, z).
    gte_matrix target(s32 x, s32 y, s32 z) {
        gte_matrix t(ctx, alloc(gte_matrix::record_size));
        for (u32 i = 0; i < 9; ++i) t.set_m(i, (i % 4 == 0) ? 4096 : 0);
        t.set_t(0, x), t.set_t(1, y), t.set_t(2, z);
        return t;
    }
};

// Writes three halfwords through a point setter: put3(c, &camera_state::set_eye_point, x, y, z).
template <class R>
void put3(const R& r, void (R::*set)(u32, s16) const, s32 x, s32 y, s32 z) {
    (r.*set)(0, (s16)x), (r.*set)(1, (s16)y), (r.*set)(2, (s16)z);
}
template <class R>
std::array<s32, 3> get3(const R& r, s16 (R::*get)(u32) const) {
    return {(r.*get)(0), (r.*get)(1), (r.*get)(2)};
}
using p3 = std::array<s32, 3>;
