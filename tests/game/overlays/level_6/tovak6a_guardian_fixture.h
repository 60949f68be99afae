// A satellite guardian in a listed 6a image: its object, private block, class
// descriptor and entity, the player, and recording stand-ins for the meshes,
// level references, animators, zone test, sounds, the world and object ray
// tests (answering from `wall` and `thing`) and the player's past position.
#pragma once
#include <functional>

#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_6/tovak6a_guardian.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/short_vector.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

namespace level_6_test {

// The private block starts 196 bytes after the object's address, so both are reached from
// guardian_at. marked_at and marked_entity serve the tests that list an object 8224.
constexpr u32 guardian_at = 0x80130000, private_at = guardian_at + 196, desc_at = 0x80131000,
              entity_at = 0x80131100, player_at = 0x801a0000, meshes_at = 0x80180000, zone_at = 0x80132000,
              marked_at = 0x80133000, marked_entity = 0x80133400, view = 0x800f9000, words_at = 0x80134000,
              path_at = 0x80135000, past_at = 0x80138000;
constexpr u32 at(u32 offset) { return image + offset; }

// A segment test's answer: the hit point and normal, or nothing.
struct segment_hit {
    // No hit by default; the point and normal are then ignored.
    bool hit = false;
    s16 point[3] = {}, normal[3] = {};
};
using segment_test = std::function<segment_hit(const short_vector& start, const short_vector& end, u32 include)>;

struct guardian_machine : level_6_machine {
    // Meshes handed out so far; it picks the address of the next one.
    u32 meshes = 0;
    u32 inside = 0;  // zone_contains_point's answer
    u32 world_exclude = 0;  // the last world_query's exclude mask
    segment_test wall = [](const short_vector&, const short_vector&, u32) { return segment_hit{}; };   // world_query
    segment_test thing = [](const short_vector&, const short_vector&, u32) { return segment_hit{}; };  // ray_cast_objects

    guardian_machine() : level_6_machine("tovak6a", 0x1fc40) {
        const game_object o(ctx, guardian_at);
        o.set_private_block(private_at);
        o.set_class_desc(desc_at);
        o.set_entity(entity_at);
        // The full value that the gauge measures the object's health against.
        class_descriptor(ctx, desc_at).set_health(100);
        current_object.set(ctx, guardian_at);
        player_object.set(ctx, player_at);
        main_view.set(ctx, view);
        stub_at<mesh_instance_from_asset>([this](guest_context& c) {
            record(mesh_instance_from_asset::address, c, 2);
            // Each mesh gets its own 0x100 bytes with its matrix at +0x80, and its own extra word.
            // The fourth is thus at meshes_at + 0x300 with its word at words_at + 12; the count
            // goes up only after both are worked out.
            const u32 m = meshes_at + 0x100 * meshes;
            const mesh_instance mi(ctx, m);
            mi.set_flags(0);
            mi.set_local_matrix(m + 0x80);
            mi.set_extra_area(words_at + 4 * meshes++);
            c.v0() = m;
        });
        stub_at<level_ref_find>([this](guest_context& c) {
            record(level_ref_find::address, c);
            // Reference 16 is the zone; any other number gives the path.
            c.v0() = c.a0() == 16 ? zone_at : path_at;
        });
        stub_at<value_animator_create>([this](guest_context& c) {
            record(value_animator_create::address, c, 2);
            // The call is recorded first, so the count is already 1 for the first animator, which
            // lands at 0x80136100.
            c.v0() = 0x80136000 + 0x100 * (u32)to({value_animator_create::address}).size();
        });
        stub_at<zone_contains_point>([this](guest_context& c) {
            record(zone_contains_point::address, c, 2);
            c.v0() = inside;
        });
        stub_at<sound_play>([this](guest_context& c) {
            record(sound_play::address, c);
            // Any value but -1 counts as a running sound. All plays share 40, so a test that must
            // tell handles apart sets its own.
            c.v0() = 40;
        });
        stub_at<world_query>([this](guest_context& c) {
            record(world_query::address, c);
            world_exclude = c.a3();
            // The result record's address is the seventh argument, hence stack word 2.
            c.v0() = answer(c, wall(short_vector(c, c.a0()), short_vector(c, c.a1()), c.a2()), stack_word(c, 2));
        });
        stub_at<ray_cast_objects>([this](guest_context& c) {
            record(ray_cast_objects::address, c);
            c.v0() = answer(c, thing(short_vector(c, c.a0()), short_vector(c, c.a1()), c.a2()), stack_word(c, 2));
        });
        stub_at<object_past_position>([this](guest_context& c) {
            record(object_past_position::address, c, 2);
            const game_object player(ctx, c.a0());
            // The past position is the present one, so an aim goes to where the player stands now.
            for (u32 k = 0; k < 3; ++k) guest_write16(ctx, past_at + 2 * k, (u16)player.position(k));
            c.v0() = past_at;
        });
        watch<registered_item_create, registered_item_update, registered_item_release, mesh_instance_attach,
              mesh_instance_release_chain, value_animator_destroy, sound_stop, object_push, angles_toward_point,
              explosion_spawn>();
        seed_maths_tables(ctx);
    }
    guardian_private p() { return guardian_private(ctx, private_at); }
    void frame() {
        call<guardian_update>(ctx);
        // Raised after the update, so the update itself still runs under the old frame number.
        ++frames;
    }

    // The MIPS calling convention keeps 16 bytes at sp for a0 to a3, so word 0 is the fifth
    // argument.
    static u32 stack_word(guest_context& c, u32 i) { return guest_read32(c, c.sp() + 16 + 4 * i); }
    // On a miss the result record is left untouched and only the returned 0 tells the caller; on a
    // hit both point and normal are written.
    u32 answer(guest_context& c, const segment_hit& h, u32 result) {
        if (!h.hit) return 0;
        const collision_result r(c, result);
        for (u32 k = 0; k < 3; ++k) r.set_point(k, h.point[k]), r.set_normal(k, h.normal[k]);
        return 1;
    }
};

}  // namespace level_6_test
