// Level 4a's rail path for the rail car and junction panel tests: a node
// table with a junction, the car as an object built from its records, and
// stand-ins for the curve, sound, mesh and debug services.
//
//   0 - 1 - 2 - 3 - 4        node 2 is on switch 0: thrown, it leads to 5
//            \- 5 - 6        (4 and 6 end the path forward, 0 backward)
//   7: its next link (30) lies past the table
#pragma once
#include "game/library/debug_point_mark.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/characters/debug_text_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/rail_car_record.h"
#include "game/records/view_item.h"
#include "tests/game/overlays/area4/area4_fixture.h"

namespace area4_test {

constexpr u32 car_at = 0x80180000, car_entity_at = 0x80180400, car_motion_at = 0x80180500, car_model_at = 0x80180600,
              car_item_at = 0x80180700, car_body_at = 0x80180800, car_mesh_at = 0x80181000;
constexpr u32 running = 77;
constexpr u32 state_byte_at = 0x800f141c + 127;

// A node word: previous, alternate previous, next, alternate next, junction field.
constexpr u32 node(u32 prev, u32 next, u32 junction = 0, u32 alt_prev = 0, u32 alt_next = 0) {
    return prev | alt_prev << 6 | next << 12 | alt_next << 18 | junction << 24;
}
constexpr u32 rail_path[8] = {node(0, 1), node(0, 2), node(1, 3, 1, 1, 5), node(2, 4),
                              node(3, 4), node(2, 6), node(5, 6), node(6, 30)};
inline s16 point_x(u32 n) { return (s16)(1000 * n); }
inline s16 point_y(u32 n) { return (s16)(50 * n); }
inline s16 point_z(u32 n) { return (s16)(-500 * (s32)n); }
inline u32 point_at(u32 n) { return at(0xf4d4) + 8 * n; }

struct rail_machine : area4_machine {
    game_object car{ctx, car_at};
    entity_record e{ctx, car_entity_at};
    rail_car_record p{ctx, car_at + game_object::record_size};
    motion_record mr{ctx, car_motion_at};
    guest_stub* marks = nullptr;
    guest_stub* texts = nullptr;

    rail_machine() {
        for (u32 n = 0; n < 28; ++n) guest_write32(ctx, at(0xf464) + 4 * n, n < 8 ? rail_path[n] : node(n, n));
        for (u32 n = 0; n < 28; ++n) {
            guest_write16(ctx, point_at(n), (u16)point_x(n));
            guest_write16(ctx, point_at(n) + 2, (u16)point_y(n));
            guest_write16(ctx, point_at(n) + 4, (u16)point_z(n));
        }
        car.set_private_block(p.at);
        car.set_entity(e.at);
        car.set_motion(mr.at);
        car.set_model_instance(car_model_at);
        model_instance(ctx, car_model_at).set_view_item(car_item_at);
        const collision_body body(ctx, car_body_at);
        body.set_prims(car_body_at + collision_body::record_size);
        body.set_prim_count(2);
        car.set_collision_body(body.at);
        current_object.set(ctx, car.at);
        main_view.set(ctx, 0x80182000);
        enable(0);
        // Straight segments stand in for the curves: p1 + (p2 - p1) t / 4096.
        stub_at<catmull_rom>([this](guest_context& c) {
            record(catmull_rom::address, c);
            const s32 t = (s32)guest_read32(c, c.sp() + 16);
            c.v0() = (u32)((s32)c.a1() + ((s32)c.a2() - (s32)c.a1()) * t / 4096);
        });
        stub_at<catmull_rom_tangent>([](guest_context& c) { c.v0() = (u32)((s32)c.a2() - (s32)c.a1()); });
        stub_at<angle_from_xy>([this](guest_context& c) {
            record(angle_from_xy::address, c, 2);
            c.v0() = 100;
        });
        stub_at<sound_play>([this](guest_context& c) {
            record(sound_play::address, c);
            c.v0() = running;
        });
        stub_at<mesh_instance_from_asset>([this](guest_context& c) {
            record(mesh_instance_from_asset::address, c, 2);
            c.v0() = car_mesh_at;
        });
        marks = &stub_at<debug_point_mark>();
        exact_roots_stand_in();
        texts = &stub_at<debug_text_at>();
        watch<sound_stop, sound_pitch_set, mesh_instance_attach, interact_point_register, mesh_face_effect_spawn>();
    }
    void enable(u8 switches) { guest_write8(ctx, state_byte_at, (u8)(tovak4a_state::enabled | switches)); }
    // The car standing on `n` at t, its segment loaded.
    void stand(u32 n, s32 t) {
        e.set_state_a(n), e.set_state_b((u32)t);
        call<rail_car_segment_load>(ctx, n);
    }
};

}  // namespace area4_test
