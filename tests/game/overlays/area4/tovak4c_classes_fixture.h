// Level 4c's image with recording stand-ins for what its linked switch, jet
// emitter and scaling barrier call, and one object built from its records:
// the object, its entity record, private block, model component and view
// item, collision body (two primitives), motion and actor records.
#pragma once
#include <map>
#include <utility>
#include <vector>

#include "game/kernel/heap.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/view_item.h"
#include "tests/game/overlays/area4/area4_fixture.h"

namespace area4_test {

// The blocks lie far enough apart that the offsets used inside one do not reach into the next.
constexpr u32 object_at = 0x80140000, classes_view_at = 0x80148000;
constexpr u32 mesh_at = 0x80150000, shard_at = 0x80151000;  // vertices at +0x100, primitives at +0x400
constexpr u32 group_at[2] = {0x80158000, 0x80159000};      // matrices at +0x100, elements at +0x200
constexpr u32 nodes_at = 0x80160000, records_at = 0x80164000;

// Bundles views of one object's records, so a copy still refers to the same guest memory. The
// private block is kept as a bare address because each class under test lays it out differently.
struct class_object {
    game_object o;
    entity_record e;
    u32 block;
    model_instance model;
    view_item item;
    collision_body body;
    collision_prim second;
    motion_record motion;
    actor_record actor;
};

// Entity +0x100, private block +0x200, model +0x280, view item +0x2c0,
// body +0x340 (primitives from +0x38c), motion +0x500, actor +0x600.
inline class_object class_object_at(guest_context& ctx) {
    const game_object o(ctx, object_at);
    // Building the views writes nothing; the setters below store the links between the records.
    // They can be called on const views because they change guest memory, not the view.
    const class_object k{o,
                         entity_record(ctx, object_at + 0x100),
                         object_at + 0x200,
                         model_instance(ctx, object_at + 0x280),
                         view_item(ctx, object_at + 0x2c0),
                         collision_body(ctx, object_at + 0x340),
                         collision_prim(ctx, object_at + 0x340 + collision_body::record_size + collision_prim::record_size),
                         motion_record(ctx, object_at + 0x500),
                         actor_record(ctx, object_at + 0x600)};
    o.set_entity(k.e.at);
    o.set_private_block(k.block);
    o.set_model_instance(k.model.at);
    k.model.set_view_item(k.item.at);
    o.set_collision_body(k.body.at);
    // The primitives follow the body without a gap, which is where the view named second expects
    // the other one. Moving this pointer without that view would make tests edit a primitive the
    // game does not look at.
    k.body.set_prims(k.body.at + collision_body::record_size);
    k.body.set_prim_count(2);
    o.set_motion(k.motion.at);
    o.set_actor(k.actor.at);
    // Done here so that a test can call a class function right after building the object.
    current_object.set(ctx, o.at);
    return k;
}

// Gives a mesh the pointers the game follows. The vertices have 0x300 bytes before the primitives
// begin. The capacity is 0 by default, so a test that needs primitives has to pass a number.
inline mesh_instance test_mesh(guest_context& ctx, u32 at, u16 primitives = 0) {
    const mesh_instance m(ctx, at);
    m.set_vertices(at + 0x100);
    m.set_primitives(at + 0x400);
    m.set_primitive_capacity(primitives);
    m.set_instance_matrix(at + 0x60);
    return m;
}
inline mesh_vertex test_vertex(guest_context& ctx, u32 mesh, u32 i) {
    // Goes through the mesh's own vertex pointer, so the mesh must have been set up first, and a
    // test that moves the vertices still reads the right ones.
    return mesh_vertex(ctx, mesh_instance(ctx, mesh).vertices() + mesh_vertex::record_size * i);
}

struct tovak4c_classes : script_test::script_machine_base {
    std::map<std::pair<s32, u32>, u32> answers;  // object_send_message (id, message) -> answer, else 0
    std::vector<u32> linked;                     // what level_ref_collect finds
    u32 mesh = mesh_at, shard = shard_at;        // mesh_instance_from_asset, mesh_instance_spawn_shard
    u32 groups[2] = {group_at[0], group_at[1]};  // particle_group_create, in order of the calls
    u32 groups_made = 0;
    s16 group_position[3] = {};                  // the last position handed to particle_group_create
    s32 next_handle = 100;                       // sound_play
    u32 nodes_made = 0;
    u32 cell = 0;                                // map_cell_lookup
    // ray_cast_objects: the hit (0 none) and what it was handed.
    u32 hit_object = 0;
    s16 hit_point[3] = {};
    s16 ray_from[3] = {}, ray_to[3] = {};
    u32 ray_mask = 0, ray_left_out = 0, ray_result = 0;

    tovak4c_classes() : script_machine_base(slot_at) {
        // The image has to be loaded before anything refers to addresses inside it.
        EXPECT_TRUE(listed_overlay_load("tovak4c", image, spare_4c));
        main_view.set(ctx, classes_view_at);
        // Both start usable but without primitives; a test can call test_mesh again with a larger
        // capacity.
        test_mesh(ctx, mesh_at), test_mesh(ctx, shard_at);
        // Wires each group to its own matrix, elements and state, so code that fills a new group
        // finds valid pointers and two groups do not share data.
        for (u32 g : group_at) {
            const particle_group p(ctx, g);
            p.set_local_matrix(g + 0x100);
            p.set_elements(g + 0x200);
            p.set_state(g + 0x80);
        }
        stub_at<object_send_message>([this](guest_context& c) {
            record(object_send_message::address, c);
            // The id is compared as signed, so a test can name negative ids in the map. A pair
            // that is not listed is answered with 0.
            auto it = answers.find({(s32)c.a0(), c.a1()});
            c.v0() = it != answers.end() ? it->second : 0;
        });
        stub_at<level_ref_collect>([this](guest_context& c) {
            record(level_ref_collect::address, c);
            // Copies no more entries than the game's array holds, while the returned number is the
            // whole length of linked.
            for (u32 i = 0; i < linked.size() && i < level_ref_default_array.count; ++i)
                level_ref_default_array.set(c, i, linked[i]);
            c.v0() = (u32)linked.size();
        });
        stub_at<heap_alloc_zeroed>([this](guest_context& c) {
            record(heap_alloc_zeroed::address, c, 2);
            // Hands out addresses 16 bytes apart whatever the size asked for, so each request has
            // to fit in 16 bytes. The third node is at nodes_at + 0x20. Nothing is reused after a
            // free, which keeps the addresses predictable.
            const u32 p = nodes_at + 0x10 * nodes_made++;
            for (u32 i = 0; i < c.a0(); i += 4) guest_write32(c, p + i, 0);
            c.v0() = p;
        });
        stub_at<mesh_instance_from_asset>([this](guest_context& c) {
            record(mesh_instance_from_asset::address, c, 2);
            c.v0() = mesh;
        });
        stub_at<mesh_instance_spawn_shard>([this](guest_context& c) {
            record(mesh_instance_spawn_shard::address, c);
            c.v0() = shard;
        });
        stub_at<particle_group_create>([this](guest_context& c) {
            record(particle_group_create::address, c);
            // The position is copied during the call because it belongs to the caller and may be
            // gone afterwards. With a null pointer the values of the call before stay.
            for (u32 k = 0; k < 3 && c.a2() != 0; ++k) group_position[k] = (s16)guest_read16(c, c.a2() + 2 * k);
            // Alternates between the two groups, so a third creation is given the first one again.
            c.v0() = groups[groups_made++ % 2];
        });
        stub_at<sound_play>([this](guest_context& c) {
            record(sound_play::address, c);
            // Each play gets a new handle, 100, 101 and so on, so a test can match a stop to the
            // sound it belongs to.
            c.v0() = (u32)next_handle++;
        });
        stub_at<map_cell_lookup>([this](guest_context& c) {
            record(map_cell_lookup::address, c, 2);
            c.v0() = cell;
        });
        stub_at<ray_cast_objects>([this](guest_context& c) {
            record(ray_cast_objects::address, c, 3);
            for (u32 k = 0; k < 3; ++k) {
                // Both ends are three halfwords in the caller's memory, read now for the same
                // reason as the group position.
                ray_from[k] = (s16)guest_read16(c, c.a0() + 2 * k);
                ray_to[k] = (s16)guest_read16(c, c.a1() + 2 * k);
            }
            ray_mask = c.a3();
            // The sixth and seventh arguments are passed on the stack, at 20 and 24 bytes above
            // the stack pointer; the first four come in registers.
            ray_left_out = guest_read32(c, c.sp() + 20);
            ray_result = guest_read32(c, c.sp() + 24);
            const collision_result r(c, ray_result);
            // The result record is written on a hit only. On a miss it keeps what the caller had
            // in it and the return value is 0, so code that reads it anyway shows up.
            if (hit_object != 0) {
                for (u32 k = 0; k < 3; ++k) r.set_point(k, hit_point[k]);
                r.set_object(hit_object);
            }
            c.v0() = hit_object != 0;
        });
        watch<mesh_instance_attach, mesh_instance_release_chain, interact_point_attach, interact_point_unregister,
              event_broadcast, heap_free, particle_group_destroy, particle_group_stop, sound_stop, sound_volume_set,
              sound_pitch_set>();
    }

    // The calls to one service, in order.
    std::vector<timed_call> of(u32 service) const { return to({service}); }
    // The messages sent, as (id, message) pairs.
    std::vector<std::pair<s32, u32>> messages() const {
        std::vector<std::pair<s32, u32>> out;
        // The id is turned back to signed so that the pairs have the same form as the keys of
        // answers.
        for (const timed_call& c : of(object_send_message::address)) out.push_back({(s32)c.a0, c.a1});
        return out;
    }
};

// Short names for the services the tests look up most, for use with of() and to().
constexpr u32 msg = object_send_message::address, broadcast = event_broadcast::address, play = sound_play::address,
              stop = sound_stop::address;

}  // namespace area4_test
