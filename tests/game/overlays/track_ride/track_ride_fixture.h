// A synthetic tovak3c image carrying the track ride, one object with its
// block, and recording stand-ins for every service the class calls.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/track_ride/area3_services.h"
#include "game/overlays/track_ride/track_ride.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "tests/game/main/call_recorder.h"

namespace track_ride_test {

constexpr u32 image_at = 0x80100000, image_size = 0x19800;  // tovak3c, other than its real size
constexpr u32 asset = 0x17a6c, points = 0x193b8;              // A and P of tovak3c
// The private block lies inside the 0x400 bytes that the constructor clears from object_at, and
// that range ends exactly where entity_at begins. Likewise motion_at's 0x200 bytes stop at
// hits_at, and part_matrix falls within the 0x200 cleared from part_at. Moving an address or
// growing a clear can make one record wipe another.
constexpr u32 object_at = 0x80170000, block_at = object_at + 196, entity_at = 0x80170400, motion_at = 0x80170500,
              hits_at = 0x80170700, view = 0x80171000, target_at = 0x80172000, aim_at = 0x80172100,
              past_at = 0x80172200, floor_at = 0x80172300, part_at = 0x80172400, part_matrix = 0x80172500;
constexpr u32 meshes_at = 0x80180000, mesh_stride = 0x200;  // each instance, its local matrix at +0x100
constexpr u32 loop_handle = 7;

// Replays the game's random generator on the host. The caller's state advances on each call and
// the result is bits 16 to 30, so 0 to 32767. A test that starts from the seed it gave the machine
// predicts the class's draws, provided it draws in the same order.
inline u32 draw(u32& s) {
    s = s * 0x41c64e6du + 12345u;
    return (s >> 16) & 0x7fff;
}
// Clears whole words, so a byte count that is not a multiple of 4 is rounded up.
inline void zero(guest_context& ctx, u32 at, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) guest_write32(ctx, at + i, 0);
}

// One sound request: the first and fourth register arguments, and the fifth argument, which is
// passed on the stack.
struct played {
    u32 sound, owner;
    s32 fifth;
};

struct ride_machine : game_machine {
    call_recorder rec;
    std::vector<played> sounds;
    u32 meshes_made = 0;
    u32 target = 0, hit = 1, seen = 0, track_end = 0, floor = 0;
    std::vector<std::array<s16, 3>> legs;  // destinations handed to actor_follow_path

    ride_machine() {
        synthetic_overlay_load("tovak3c", &overlay_base_tovak3c, image_at, image_size);
        main_view.set(ctx, view);
        current_object.set(ctx, object_at);
        zero(ctx, object_at, 0x400);
        zero(ctx, entity_at, 0x100);
        zero(ctx, motion_at, 0x200);
        zero(ctx, meshes_at, mesh_stride * 4);
        zero(ctx, part_at, 0x200);
        const game_object o = object();
        o.set_private_block(block_at);
        o.set_entity(entity_at);
        o.set_motion(motion_at);
        o.set_entry_table(hits_at);
        // Position and centre differ in y and z, so a result shows which one was used: wandering
        // legs are measured from the centre, crash points from the position.
        o.set_position_x(1000), o.set_position_y(1000), o.set_position_z(3000);
        o.set_centre(0, 1000), o.set_centre(1, -300), o.set_centre(2, 2000);
        const short_vector aim(ctx, aim_at);
        aim.set_x(5000), aim.set_y(-50), aim.set_z(-2000);
        mesh_instance(ctx, part_at).set_local_matrix(part_matrix);

        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address, sound_stop::address,
                       registered_item_create::address, registered_item_update::address,
                       registered_item_release::address, explosion_spawn::address, object_post_delete::address,
                       ring_points_make::address, ring_fan_build::address, player_detach_linked_object::address});
        // Instances are handed out in call order, so set-up's body gets meshes_at and its cone
        // meshes_at + 0x200. Four slots are cleared above; a fifth would start with whatever
        // memory holds.
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            const u32 at = meshes_at + mesh_stride * meshes_made++;
            mesh_instance(c, at).set_local_matrix(at + 0x100);
            c.v0() = at;
        });
        // Sounds go to their own list and do not appear in rec.order(), so the order checks in the
        // tests leave them out.
        stub_at<sound_play>([this](guest_context& c) {
            sounds.push_back({c.a0(), c.a3(), (s32)guest_read32(c, c.sp() + 16)});
            c.v0() = c.a0() == track_ride::sound_loop ? loop_handle : 0;
        });
        // The track starts reset the track: under way, no new leg wanted.
        auto track_reset = [](guest_context& c) {
            const game_object r(c, current_object(c));
            r.set_flags_e((r.flags_e() | flags_e_bits::track_active) & ~0x200000u);
        };
        rec.watch(player_track_start::address, 0, track_reset);
        // The destination is copied during the call, because the guest memory behind a1 may be
        // reused afterwards.
        rec.watch(actor_follow_path::address, 0, [this, track_reset](guest_context& c) {
            const short_vector d(c, c.a1());
            legs.push_back({d.x(), d.y(), d.z()});
            track_reset(c);
        });
        rec.watch(player_track_move::address, 0, [this](guest_context& c) { c.v0() = track_end; });
        rec.watch(object_ref_resolve::address, 0, [this](guest_context& c) { guest_write32(c, c.a0(), target); });
        rec.watch(attack_hit_object::address, 0, [this](guest_context& c) { c.v0() = hit; });
        // The result is the aim point's address; whether the target is seen goes out through the
        // pointer passed as fifth argument, at sp + 16.
        rec.watch(target_aim_point::address, aim_at, [this](guest_context& c) {
            guest_write32(c, guest_read32(c, c.sp() + 16), seen);
        });
        rec.watch(object_past_position::address, aim_at);
        // Every direction comes out as one unit (4096) along +x, whatever the input, so a test can
        // work out the distance kept from a target by hand.
        rec.watch(vector_normalize_short_scaled::address, 0, [](guest_context& c) {
            const short_vector out(c, c.a1());
            out.set_x(4096), out.set_y(0), out.set_z(0);
        });
        rec.watch(floor_under_point_find::address, 0, [this](guest_context& c) { c.v0() = floor; });
    }
    game_object object() { return game_object(ctx, object_at); }
    track_ride_block block() { return track_ride_block(ctx, block_at); }
    u32 point_address(u32 distance) { return image_at + points + distance; }
    u32 asset_address(u32 distance) { return image_at + asset + distance; }
    mesh_instance cone() { return mesh_instance(ctx, block().cone_mesh()); }
    // A set-up object with the stand-ins' calls forgotten.
    void set_up() {
        // Runs the real set-up, then drops its recorded calls and sounds. Guest memory, the random
        // state and meshes_made keep what set-up left, so a test that predicts draws must seed
        // after this.
        call<track_ride_setup_tovak3c>(ctx);
        rec.calls.clear();
        sounds.clear();
    }
    void update() { call<track_ride_update_tovak3c>(ctx); }
    u32 message(s32 number, u32 argument, u32 object = object_at) {
        return call<track_ride_message_tovak3c>(ctx, entity_record(ctx, entity_at), object, number, argument);
    }
    size_t sounds_of(u32 id) const {
        size_t n = 0;
        for (const auto& s : sounds) n += s.sound == id;
        return n;
    }
};

}  // namespace track_ride_test
