// A listed image (tovak2a or tovak2b) bound to the game's own rows, a current
// object with its entity and private block, small meshes built with the
// records' setters, and recording stand-ins for the services the panels call
// (the fifth argument read from the caller's argument area).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/colour_keys.h"
#include "game/records/game_object.h"
#include "game/records/mesh_primitive.h"
#include "runtime/core/guest_entry.h"
#include "tests/game/main/call_recorder.h"

namespace panel_test {

constexpr u32 image = 0x80100000;
// The three records share one region: the block starts 0x100 after the object and has 0x300 bytes
// before the entity begins.
constexpr u32 object_at = 0x80150000, entity_at = 0x80150400, block_at = 0x80150100;
constexpr u32 mesh_at = 0x80160000, second_mesh_at = 0x80161000;
// The first sound handle differs from both 0 and -1, so a stored handle can't be mistaken for an
// empty field.
constexpr s32 first_handle = 0x31;

// One recorded call. The fourth argument has no field, so a test can't check it here.
struct call5 {
    u32 address, a0, a1, a2, a4;  // a4: the fifth argument
    bool operator==(const call5&) const = default;
};
// Lets a failed comparison print calls readably, with addresses in hex and the fifth argument as a
// signed number.
inline std::ostream& operator<<(std::ostream& o, const call5& c) {
    return o << std::hex << "{" << c.address << ", " << c.a0 << ", " << c.a1 << ", " << c.a2 << ", " << std::dec
             << (s32)c.a4 << "}";
}

// A mesh of `faces` primitives and `vertices` vertices at `at`.
inline mesh_instance mesh_make(guest_context& ctx, u32 at, u16 faces, u16 vertices) {
    const mesh_instance m(ctx, at);
    m.set_primitive_count(faces), m.set_primitive_capacity(faces);
    m.set_vertex_count(vertices), m.set_vertex_capacity(vertices);
    // The faces start 0x100 after the header and the vertices follow without a gap: six faces of
    // 32 bytes put them at 0x1c0.
    m.set_primitives(at + 0x100);
    m.set_vertices(at + 0x100 + mesh_primitive::record_size * faces);
    return m;
}
// k is not compared with the face count here, so a test can also address the place just past the
// last face.
inline mesh_primitive face(guest_context& ctx, u32 mesh, u32 k) {
    return table_entry<mesh_primitive>(ctx, mesh_instance(ctx, mesh).primitives(), k);
}
inline mesh_vertex vertex(guest_context& ctx, u32 mesh, u32 k) {
    return table_entry<mesh_vertex>(ctx, mesh_instance(ctx, mesh).vertices(), k);
}
// The four colour indices of face k when all are equal, else -1.
inline s32 face_colour(guest_context& ctx, u32 mesh, u32 k) {
    const mesh_primitive p = face(ctx, mesh, k);
    for (u32 c = 1; c < 4; ++c)
        if (p.colour_key(c) != p.colour_key(0)) return -1;
    return p.colour_key(0);
}

// The stubs keep a pointer to this object, so a machine must stay where it was built while guest
// code can call them.
struct panel_machine : game_machine {
    std::vector<call5> calls;
    std::vector<u32> meshes = {mesh_at, second_mesh_at};  // what mesh_instance_from_asset answers, in turn
    std::function<u32(s32 id, u32 message)> reply = [](s32, u32) { return 0u; };
    s32 next_handle = first_handle;
    game_object o{ctx, object_at};
    entity_record entity{ctx, entity_at};

    panel_machine(const char* name, u32 spare) {
        // A constructor can't use ASSERT_TRUE, which returns from the function, so a failed load
        // is reported and the test goes on.
        EXPECT_TRUE(listed_overlay_load(name, image, spare));
        o.set_entity(entity_at);
        o.set_private_block(block_at);
        current_object.set(ctx, object_at);
        stub_at<mesh_instance_from_asset>([this](guest_context& c) {
            record(mesh_instance_from_asset::address, c, 2);
            // The call is logged first, so the count minus one is the index of this call. The
            // first gets mesh_at, the second second_mesh_at, and later ones 0.
            const std::size_t n = count(mesh_instance_from_asset::address) - 1;
            c.v0() = n < meshes.size() ? meshes[n] : 0;
        });
        stub_at<sound_play>([this](guest_context& c) {
            record(sound_play::address, c);
            // Each play gets a new handle, 0x31, 0x32 and so on, which tells apart sounds played
            // in one frame.
            c.v0() = (u32)next_handle++;
        });
        stub_at<object_send_message>([this](guest_context& c) {
            record(object_send_message::address, c, 3);
            // The reply sees the receiver and the message; the argument is only found in the log.
            c.v0() = reply((s32)c.a0(), c.a1());
        });
        watch<mesh_instance_attach, interact_point_attach, sound_pitch_set, sound_stop, cutscene_request_start,
              item_remove, item_acquire, colour_ramp_build, mesh_instance_release_chain, interact_point_unregister>();
    }
    // Records the arguments the callee takes (the others as 0).
    void record(u32 address, guest_context& c, u32 count = 5) {
        // Registers past the count may hold leftovers from earlier code, so they are logged as 0
        // to keep comparisons stable. The fifth argument lies on the stack at sp + 16, behind the
        // room for the four register arguments.
        calls.push_back({address, count > 0 ? c.a0() : 0, count > 1 ? c.a1() : 0, count > 2 ? c.a2() : 0,
                         count > 4 ? guest_read32(c, c.sp() + 16) : 0});
    }
    template <class... F>
    void watch() {
        (stub_at(F::address,
                 [this](guest_context& c) {
                     // The argument count comes from the declared signature, so a changed
                     // declaration changes what is logged.
                     record(F::address, c, (u32)guest_signature<typename F::signature>::count);
                 }),
         ...);
    }
    std::size_t count(u32 address) const {
        std::size_t n = 0;
        for (const call5& c : calls) n += c.address == address;
        return n;
    }
    // Walks the log once, so calls to different services keep their true order, as in to({scene,
    // take}).
    std::vector<call5> to(std::initializer_list<u32> services) const {
        std::vector<call5> out;
        for (const call5& c : calls)
            for (u32 s : services)
                if (c.address == s) out.push_back(c);
        return out;
    }
};

constexpr u32 play = sound_play::address, pitch = sound_pitch_set::address, stop = sound_stop::address,
              scene = cutscene_request_start::address, send = object_send_message::address,
              take = item_remove::address;

}  // namespace panel_test
