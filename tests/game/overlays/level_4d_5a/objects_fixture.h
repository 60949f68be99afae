// Synthetic tovak5a, tovak6b and ti images for the small object classes of
// levels 5a and ti: one object with its entity record and private block, a
// player, a mesh instance of four four-corner faces over sixteen vertices,
// and a recorder of the calls the routines make to their services.
#pragma once
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/overlays/level_4d_5a/ti_objects.h"
#include "game/overlays/level_4d_5a/tovak5a_objects.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "tests/game/main/call_recorder.h"

namespace objects_test {

constexpr u32 image_5a = 0x80100000, image_6b = 0x80130000, image_ti = 0x80154000;
constexpr u32 object_at = 0x801a0000, entity_at = 0x801a0200, private_at = object_at + 196;
constexpr u32 player_at = 0x801a0400, view_at = 0x801a0800;
constexpr u32 mesh_at = 0x801a1000, vertices_at = 0x801a1100, faces_at = 0x801a1200;
constexpr u32 spare_at = 0x801a2000;  // further records a test lays out
constexpr u16 mesh_vertices = 16, mesh_faces = 4;

inline u32 in_5a(u32 offset) { return image_5a + offset; }
inline u32 in_ti(u32 offset) { return image_ti + offset; }

struct objects_machine : game_machine {
    call_recorder rec;
    u32 mesh_result = mesh_at;  // what mesh_instance_from_asset answers
    int frame = 0;              // task_yield calls
    std::function<void(int)> on_frame = [](int) {};

    objects_machine() {
        synthetic_overlay_load("tovak5a", &overlay_base_tovak5a, image_5a, 0x2cb00);
        synthetic_overlay_load("tovak6b", &overlay_base_tovak6b, image_6b, 0x23d00);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, 0x44800);
        current_object.set(ctx, object_at);
        player_object.set(ctx, player_at);
        main_view.set(ctx, view_at);
        const game_object o = object();
        o.set_entity(entity_at);
        o.set_private_block(private_at);
        o.set_position_x(1000), o.set_position_y(-200), o.set_position_z(3000);
        const mesh_instance m(ctx, mesh_at);
        m.set_vertices(vertices_at);
        m.set_primitives(faces_at);
        m.set_vertex_count(mesh_vertices);
        m.set_primitive_count(mesh_faces);
        for (u32 f = 0; f < mesh_faces; ++f)
            for (u32 k = 0; k < 4; ++k) face(f).set_vertex_index(k, (u16)(4 * f + k));
        answer<mesh_instance_from_asset>([this](guest_context&) { return mesh_result; });
        watch<mesh_instance_attach, mesh_instance_release_chain, colour_ramp_build, sound_stop, sound_pitch_set,
              item_use, event_broadcast, object_post_delete, character_kill>();
        stub_at<task_yield>([this](guest_context&) {
            ++frame;
            if (frame > 10000) {
                ADD_FAILURE() << "the task still waits after 10000 frames";
                std::abort();
            }
            on_frame(frame);
        });
    }

    // Records each call with the arguments its callee takes (the registers it
    // does not take read as 0) and answers what `result` gives.
    template <class F>
    void answer(std::function<u32(guest_context&)> result) {
        stub_at(F::address, [this, result](guest_context& c) {
            constexpr u32 n = (u32)guest_signature<typename F::signature>::count;
            rec.calls.push_back(
                {F::address, n > 0 ? c.a0() : 0, n > 1 ? c.a1() : 0, n > 2 ? c.a2() : 0, n > 3 ? c.a3() : 0});
            c.v0() = result(c);
        });
    }
    template <class... F>
    void watch() {
        (answer<F>([](guest_context&) { return 0u; }), ...);
    }

    game_object object() { return game_object(ctx, object_at); }
    game_object player() { return game_object(ctx, player_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    mesh_instance mesh() { return mesh_instance(ctx, mesh_at); }
    mesh_primitive face(u32 f) { return mesh_primitive(ctx, faces_at + mesh_primitive::record_size * f); }
    mesh_vertex vertex(u32 v) { return mesh_vertex(ctx, vertices_at + mesh_vertex::record_size * v); }
    std::vector<recorded_call> to(u32 address) const { return rec.to(address); }
    u32 count(u32 address) const { return (u32)rec.to(address).size(); }
};

}  // namespace objects_test
