// Level 6d's hovering machine in its fight: the machine fixture with a class
// descriptor, the three meshes, sound stand-ins that hand out handles and
// recording stand-ins for the frame's other services (the motion state
// machine among them, as image code).
#pragma once
#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/overlays/level_6/tovak6d_fight.h"
#include "game/records/class_descriptor.h"
#include "tests/game/overlays/level_6/tovak6d_machine_fixture.h"

namespace fight_6d_test {

using namespace machine_6d_test;

constexpr u32 class_at = 0x801b8000, beam_vertices = 0x801c0000;
constexpr s16 max_hp = 1000;
constexpr u32 repair_loop = 0xe6c8, blip = 0xe7c4;

inline hover_part_entry part(guest_context& ctx, u32 i) { return hover_part_entry(ctx, image + 0x114d0 + 8 * i); }

struct fight_machine : machine_6d {
    static constexpr u32 motion_handler = 0x6a00;  // inside the motion step, not one of its nine handlers
    s32 next_handle = 100;

    fight_machine() {
        // The listed image's data is filler: the tables and the record start cleared.
        for (u32 a = at(0xd000); a < at(0x16c38); a += 4) guest_write32(ctx, a, 0);
        const game_object o(ctx, machine_at);
        o.set_class_desc(class_at);
        class_descriptor(ctx, class_at).set_health((u16)max_hp);
        guest_write16(ctx, at(0x12188), (u16)max_hp);
        o.set_health(max_hp);
        const hover_machine_record r = machine();
        r.set_object(machine_at);
        r.set_flags_a(0);
        r.set_flags_b(0);
        for (u32 i = 0; i < hover_machine_record::sounds; ++i) guest_write32(ctx, r.sound_address(i), (u32)-1);
        for (u32 n = 0; n < 3; ++n) {
            const mesh_instance mi(ctx, mesh(n));
            mi.set_flags(n == 1 ? 0 : mesh_instance_bits::hidden);
            mi.set_instance_matrix(mesh(n) + 0x60);
            mi.set_placement(mesh(n) + 0x80);
            mi.set_vertices(n == 2 ? beam_vertices : mesh(n) + 0x100);
            gte_matrix(ctx, mesh(n) + 0x80).set_identity();
            r.set_mesh(n, mesh(n));
        }
        stub_at<sound_play>([this](guest_context& c) {
            record(sound_play::address, c);
            c.v0() = (u32)next_handle++;
        });
        watch<sound_pitch_set, explosion_spawn, camera_shake_start, rumble_start, particle_burst_init,
              registered_item_update, debug_print_value>();
        // The motion step runs natively; every word of its state table names a
        // recording stand-in, so the state handlers are the tests' own.
        for (u32 k = 0; k < tovak6d_data::motion_states; ++k)
            guest_write32(ctx, at(tovak6d_data::motion_jump_table + 4 * k), at(motion_handler));
        watch_foreign(at(motion_handler));
    }
    game_object object() { return game_object(ctx, machine_at); }
    mesh_instance shield() { return mesh_instance(ctx, mesh(0)); }
    mesh_instance shell() { return mesh_instance(ctx, mesh(1)); }
    mesh_instance beam() { return mesh_instance(ctx, mesh(2)); }
    bool hidden(u32 n) { return mesh_instance(ctx, mesh(n)).flags() & mesh_instance_bits::hidden; }
};

// A seed whose next draw satisfies `want` (the draw's upper half).
template <class F>
u32 seed_where(F want) {
    for (u32 s = 1;; ++s) {
        reference_lcg g{s};
        g.next();
        if (want(g.seed >> 16)) return s;
    }
}

}  // namespace fight_6d_test
