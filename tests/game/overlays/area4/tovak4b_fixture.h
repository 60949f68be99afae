// Level 4b's image with stand-ins for the model, mesh, zone, sound and
// spawn services its carriage code calls, and carriages built from their
// records: an object with its entity record, model component, collision body
// (two primitives) and private block.
#pragma once
#include <set>

#include "game/kernel/archive.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_views.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_body.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "tests/game/overlays/area4/area4_fixture.h"

namespace area4_test {

// Guest addresses picked by hand. Carriage n starts at 0x80181000 + 0x400 * n, so carriage 8 lies
// at 0x80183000, and ten of them end at 0x80183800, clear of the archive addresses handed out from
// 0x80190000.
constexpr u32 view_at = 0x80180000;
constexpr u32 carriage_stride = 0x400;
constexpr u32 carriages_at = 0x80181000;

struct carriage {
    game_object o;
    entity_record e;
    model_instance model;
    collision_body body;
    u32 private_at;
};

// Carriage n: object, entity +0x100, model component +0x140, body +0x160
// (primitives from +0x1ac), private block +0x360.
inline carriage carriage_at(guest_context& ctx, u32 n, u8 variant = 0) {
    const u32 base = carriages_at + carriage_stride * n;
    const game_object o(ctx, base);
    const entity_record e(ctx, base + 0x100);
    const model_instance model(ctx, base + 0x140);
    const collision_body body(ctx, base + 0x160);
    o.set_entity(e.at);
    e.set_variant(variant);
    o.set_model_instance(model.at);
    o.set_collision_body(body.at);
    body.set_prims(body.at + collision_body::record_size);
    body.set_prim_count(2);
    o.set_private_block(base + 0x360);
    return {o, e, model, body, base + 0x360};
}

struct tovak4b_machine : area4_machine {
    std::map<u32, u32> zone_of;        // zone_find_by_id: id -> zone
    // Filled with object addresses, not point addresses. Looking up an unlisted zone adds an empty
    // set, which contains nothing.
    std::map<u32, std::set<u32>> in;   // zone -> objects inside it
    u32 next_spawn = 0;
    // Must be set before the set-up runs, since the stub compares it with the number of spawns
    // already tried.
    u32 spawn_count = 10;              // spawns that succeed
    u32 halted = 0;                    // state_flags_command's answer
    u32 faces = 0;                     // model_count_flagged_faces
    u32 skeleton = 0, item = 0;        // model_instance_create, view_item_create
    u32 sign = 0;                      // mesh_instance_from_asset

    tovak4b_machine() : area4_machine("tovak4b", spare_4b) {
        main_view.set(ctx, view_at);
        stub_at<zone_find_by_id>([this](guest_context& c) {
            record(zone_find_by_id::address, c);
            c.v0() = zone_of.count(c.a0()) ? zone_of[c.a0()] : 0;
        });
        stub_at<zone_contains_point>([this](guest_context& c) {
            // The point handed in lies 40 bytes into its object, so subtracting 40 gives back the
            // object address the tests insert. The zone comes second, in a1.
            c.v0() = in[c.a1()].count(c.a0() - 40) ? 1 : 0;
        });
        stub_at<object_spawn_from_template>([this](guest_context& c) {
            record(object_spawn_from_template::address, c, 1);
            // The counter also advances on a failed spawn, so failures come last: with spawn_count
            // 9, calls 0 to 8 return carriages 0 to 8 and the tenth returns 0.
            c.v0() = next_spawn < spawn_count ? carriage_at(c, next_spawn).o.at : 0;
            ++next_spawn;
        });
        stub_at<state_flags_command>([this](guest_context& c) {
            record(state_flags_command::address, c);
            // Read at the moment of the call, so a test can halt and release the traffic between
            // two frames.
            c.v0() = halted;
        });
        stub_at<sound_play>([this](guest_context& c) {
            record(sound_play::address, c);
            // A recognisable handle: the halt test expects 77 in the alarm word and later as the
            // argument of sound_stop.
            c.v0() = 77;
        });
        stub_at<model_count_flagged_faces>([this](guest_context& c) {
            record(model_count_flagged_faces::address, c, 1);
            // The count goes back through the pointer in a1, not in v0.
            guest_write32(c, c.a1(), faces);
        });
        stub_at<model_instance_create>([this](guest_context& c) {
            record(model_instance_create::address, c);
            c.v0() = skeleton;
        });
        stub_at<view_item_create>([this](guest_context& c) {
            record(view_item_create::address, c);
            c.v0() = item;
        });
        stub_at<mesh_instance_from_asset>([this](guest_context& c) {
            record(mesh_instance_from_asset::address, c, 2);
            c.v0() = sign;
        });
        stub_at<archive_entry_address>([this](guest_context& c) {
            record(archive_entry_address::address, c, 1);
            // Only the low byte of the entry number counts: 572 is 0x23c and gives 0x80193c00, 571
            // gives 0x80193b00. Numbers 256 apart would share an address.
            c.v0() = 0x80190000 + 0x100 * (c.a0() & 0xff);
        });
        watch<spawn_template_set, object_set_position, sound_stop, view_item_destroy, draw_node_free,
              collision_body_from_model, mesh_instance_attach>();
    }
};

constexpr u32 place_call = object_set_position::address;

}  // namespace area4_test
