// A synthetic tovak1 image with one scripted character (its model, parts,
// collision body, motion, actor and private block), and recording stand-ins
// for the services its handlers and task call.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/entry_table.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/track_record.h"
#include "tests/game/overlays/level1_fixture.h"

namespace scripted_character_test {

constexpr u32 image = level_image_machine::image;
// One character: every record at its own place.
constexpr u32 object_at = 0x80160000, block_at = object_at + 196, entity_at = 0x80160200, actor_at = 0x80160300,
              model_at = 0x80160400, skeleton_at = 0x80160420, bones_at = 0x80160500, component_at = 0x80160c00,
              track_at = 0x80160c40, body_at = 0x80160d00, shape_at = 0x80160f00, motion_at = 0x80160f40,
              parts_at = 0x80161000, data_at = 0x80162000;
constexpr u32 mesh_a = 0x80170000, mesh_b = 0x80170100, mesh_c = 0x80170200, matrix_a = 0x80170300,
              matrix_b = 0x80170340, vertices_c = 0x80170400;
constexpr u32 group_a = 0x80171000, group_b = 0x80171100, group_c = 0x80171200, group_d = 0x80171300;
constexpr u32 player_at = 0x80172000, view_at = 0x80173000;
constexpr s32 own_id = 0x1234;

// Turns an offset within the level image into a guest address.
inline u32 at(u32 offset) { return image + offset; }

// The character's objects, from the offsets of the class's records.
inline void build_character(guest_context& ctx, u32 o_at, u32 entity, u32 block, s32 id) {
    // Sets only the entity, the private block, the id and the type. A second character can be made
    // from other addresses and another id; the remaining records are linked by the machine's
    // constructor for the first one.
    const game_object o(ctx, o_at);
    o.set_entity(entity);
    o.set_private_block(block);
    entity_record(ctx, entity).set_id(id);
    entity_record(ctx, entity).set_type((u16)scripted_character::entity_type);
}

struct character_machine : level_image_machine {
    // What the frame stand-in (task_yield) does each frame; frames counted.
    std::function<void(int)> each_frame;
    // Raised before each_frame runs, so the first frame is passed as 1.
    int frames = 0;
    // An offset into the image, not an address; engaged and set_engaged add the image base.
    u32 engaged_at = 0x31418;  // the image's engaged id

    // A character of the image `name` (tovak1 unless given), whose engaged id lies at `engaged`.
    explicit character_machine(const char* name = "tovak1", u32* base = &overlay_base_tovak1,
                               u32 size = tovak1_image.size, u32 engaged = 0x31418)
        : level_image_machine(name, base, size), engaged_at(engaged) {
        main_view.set(ctx, view_at);
        current_object.set(ctx, object_at);
        player_object.set(ctx, player_at);
        const game_object o(ctx, object_at);
        build_character(ctx, object_at, entity_at, block_at, own_id);
        o.set_actor(actor_at);
        o.set_model_instance(model_at);
        o.set_part_set(parts_at);
        o.set_entry_table(component_at);
        o.set_track(track_at);
        o.set_collision_body(body_at);
        o.set_motion(motion_at);
        model_instance(ctx, model_at).set_skeleton(skeleton_at);
        const skeleton_record s(ctx, skeleton_at);
        s.set_bones(bones_at);
        s.set_model_header(data_at);
        // The parts follow directly behind the set's own record, and the collision prims behind
        // the body's; part(i) counts on this layout.
        part_set(ctx, parts_at).set_first_part(parts_at + part_set::record_size);
        collision_body(ctx, body_at).set_prims(body_at + collision_body::record_size);
        collision_prim(ctx, body_at + collision_body::record_size).set_face(shape_at);
        mesh_instance(ctx, mesh_a).set_local_matrix(matrix_a);
        mesh_instance(ctx, mesh_b).set_local_matrix(matrix_b);
        mesh_instance(ctx, mesh_c).set_vertices(vertices_c);
        set_engaged(0);  // the synthetic image's words are not zero
        // The object list holds the character alone.
        object_list_only({object_at});

        u32 next_mesh = 0;
        rec.watch(mesh_instance_from_asset::address, 0, [next_mesh](guest_context& c) mutable {
            const u32 m[] = {mesh_a, mesh_b, mesh_c};
            c.v0() = m[next_mesh++ % 3];
        });
        // Four groups go round in the same way, A to D in order of creation.
        u32 next_group = 0;
        rec.watch(particle_group_create::address, 0, [next_group](guest_context& c) mutable {
            const u32 g[] = {group_a, group_b, group_c, group_d};
            c.v0() = g[next_group++ % 4];
        });
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address,
                       particle_group_destroy::address, sound_play::address, sound_stop::address,
                       object_event_default::address, actor_set_mover::address, object_track_start::address});
        // Gives the largest r with r x r not above a0, so 10 gives 3. The product is taken in 64
        // bits because (r + 1) squared reaches 2^32 at r = 65535 and would wrap to 0, leaving the
        // loop without an end.
        stub_at<fixed_sqrt>([](guest_context& c) {
            u32 r = 0;
            while ((u64)(r + 1) * (r + 1) <= (u32)c.a0()) ++r;
            c.v0() = r;
        });
        // Counts frames but sets no limit. A task that waits for some state gets out only if
        // each_frame brings that state about.
        stub_at<task_yield>([this](guest_context&) {
            ++frames;
            if (each_frame) each_frame(frames);
        });
    }

    // Links the objects into the object list (sentinel at object_list).
    void object_list_only(std::initializer_list<u32> objects) {
        // Builds a ring through the sentinel in the order given. With an empty list the loop is
        // skipped and the sentinel is linked to itself in both directions.
        u32 prev = object_list.address;
        for (u32 o : objects) {
            game_object(ctx, prev).set_next(o);
            game_object(ctx, o).set_prev(prev);
            prev = o;
        }
        game_object(ctx, prev).set_next(object_list.address);
        game_object(ctx, object_list.address).set_prev(prev);
    }

    // The accessors return views of guest memory, so a setter called on the result changes the
    // character itself.
    game_object object() { return game_object(ctx, object_at); }
    scripted_character_block block() { return scripted_character_block(ctx, block_at); }
    actor_record actor() { return actor_record(ctx, actor_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    motion_record motion() { return motion_record(ctx, motion_at); }
    anim_part part(u32 i) { return anim_part(ctx, parts_at + part_set::record_size + anim_part::record_size * i); }
    u32 engaged() { return guest_read32(ctx, at(engaged_at)); }
    void set_engaged(u32 id) { guest_write32(ctx, at(engaged_at), id); }
    // Adds bits and keeps those already set, unlike set_flags_e, which replaces the whole word.
    void flags_e_set(u32 bits) { object().set_flags_e(object().flags_e() | bits); }
    // The movers given to the actor, in call order, taken from the first argument of the recorded
    // calls.
    std::vector<u32> movers() {
        std::vector<u32> out;
        for (const recorded_call& c : rec.to(actor_set_mover::address)) out.push_back(c.a0);
        return out;
    }
};

}  // namespace scripted_character_test
