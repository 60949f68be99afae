// Level 6a's switch lamp mesh, cycling span, staged effect and the armed model
// actor's set-up, run through their rows in a listed 6a image against
// recording stand-ins.
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/archive.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/area3_classes/sentry_gun_decl.h"
#include "game/declarations/overlays/blast_object/blast_object_decl.h"
#include "game/overlays/level_6/tovak6a_objects.h"
#include "game/records/actor_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/part_set.h"
#include "game/records/sentry_gun_block.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/span_actor_block.h"
#include "game/records/staged_effect_block.h"
#include "game/records/switch_lamp_block.h"
#include "game/records/zone.h"
#include "runtime/core/function_table.h"
#include "tests/game/library/maths_test_util.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

using namespace level_6_test;

namespace {

// Guest memory picked for the records these tests build by hand. The private block lies 196 bytes
// into the object, and each class under test lays its own block over it.
constexpr u32 object_at = 0x80130000, private_at = object_at + 196, entity_at = 0x80131000,
              player_at = 0x801a0000, meshes_at = 0x80180000, zone_at = 0x80132000, view = 0x800f9000,
              actor_at = 0x80133000, parts_at = 0x80133100, part_at = 0x80133200;
constexpr u32 mesh_stride = 0x200;  // instance; its local matrix at +0x100; its faces at +0x140
// Image offset to guest address, usable in constants.
constexpr u32 at(u32 offset) { return image + offset; }

// Calls of services that take three arguments or fewer: a3 is whatever the caller left there.
std::vector<recorded_call> args3(std::vector<recorded_call> calls) {
    // The list is taken by value, so blanking a3 here leaves the recorder's own log as it was.
    for (recorded_call& c : calls) c.a3 = 0;
    return calls;
}

struct objects_6a : level_6_machine {
    call_recorder rec;
    // Number of meshes made so far, and therefore the index of the next one.
    u32 meshes = 0;
    u32 inside = 0;    // zone_contains_point's answer
    u32 zone_ref = 0;  // level_ref_find's answer
    // Sounds get handles 40, 41 and so on in the order they start, so a later stop or pitch change
    // can be matched to its start.
    s32 next_handle = 40;

    objects_6a() : level_6_machine("tovak6a", 0x1fc40) {
        const game_object o(ctx, object_at);
        o.set_private_block(private_at);
        o.set_entity(entity_at);
        o.set_actor(actor_at);
        o.set_part_set(parts_at);
        // The part set is given a first part, so it does not start out empty.
        part_set(ctx, parts_at).set_first_part(part_at);
        current_object.set(ctx, object_at);
        player_object.set(ctx, player_at);
        main_view.set(ctx, view);
        // Each call hands out the next mesh in a row: the first at 0x80180000, the third at
        // 0x80180400. It starts with flags 0x41, so a test can see 0x40 being cleared, and with an
        // identity matrix for the scaling code to overwrite.
        rec.watch(mesh_instance_from_asset::address, 0, [this](guest_context& c) {
            const u32 m = meshes_at + mesh_stride * meshes++;
            const mesh_instance mi(c, m);
            mi.set_flags(0x41);
            mi.set_local_matrix(m + 0x100);
            gte_matrix(c, m + 0x100).set_identity();
            mi.set_primitives(m + 0x140);
            c.v0() = m;
        });
        // The answers are read at the time of the call, so a test may change zone_ref or inside
        // between frames.
        rec.watch(level_ref_find::address, 0, [this](guest_context& c) { c.v0() = zone_ref; });
        rec.watch(zone_contains_point::address, 0, [this](guest_context& c) { c.v0() = inside; });
        rec.watch(sound_play::address, 0, [this](guest_context& c) { c.v0() = (u32)next_handle++; });
        // Finds the same zone for whatever id is asked; tests that care about the id check the
        // recorded argument.
        rec.watch(zone_find_by_id::address, zone_at);
        // These are only logged. No test here needs an answer from them.
        rec.watch_all({mesh_instance_attach::address, mesh_instance_release_chain::address, sound_stop::address,
                       sound_pitch_set::address, registered_item_create::address, registered_item_update::address,
                       registered_item_release::address, level_script_entry::address, state_counter_step::address});
        seed_maths_tables(ctx);
        // Exact references for the maths the span's set-up asks for.
        rec.watch(fixed_sqrt::address, 0, [](guest_context& c) { c.v0() = (u32)std::sqrt((double)(u32)c.a0()); });
        // Scales to a length of 4096 with rounding: (3000, 0, 0) becomes (4096, 0, 0). A zero
        // vector stays zero and avoids dividing by zero.
        rec.watch(vector_normalize::address, 0, [](guest_context& c) {
            const long_vector in(c, c.a0()), out(c, c.a1());
            const double len = std::sqrt((double)in.x() * in.x() + (double)in.y() * in.y() + (double)in.z() * in.z());
            for (u32 i = 0; i < 3; ++i) out.set_v(i, len == 0 ? 0 : (s32)std::lround(in.v(i) * 4096 / len));
        });
    }
    game_object object() { return game_object(ctx, object_at); }
    entity_record entity() { return entity_record(ctx, entity_at); }
    // The span's far point is stored inside the entity record, 52 bytes in.
    span_target target() { return span_target(ctx, entity_at + 52); }
    using level_6_machine::to;
    // A function named to in this struct hides the fixture's own, which is why the using line
    // above brings that one back. This one reads the recorder's log for a single address.
    std::vector<recorded_call> to(u32 address) const { return rec.to(address); }
    // Address of the n-th mesh handed out, counting from 0.
    static u32 mesh(u32 n) { return meshes_at + mesh_stride * n; }
};

}  // namespace

// Each object routine must have a host function at its image offset, or guest code calling that
// address would not reach it.
TEST(tovak6a_objects, rows_bind_in_the_listed_image) {
    objects_6a m;
    for (u32 offset : {QEL_TOVAK6A_OBJECT_ROWS, sentry_gun_setup_tovak6a::offset})
        EXPECT_NE(host_function_for(image + offset), nullptr) << std::hex << offset;
    // Pins the offset itself, since the loop above would pass for any offset that happens to be
    // bound.
    EXPECT_EQ(sentry_gun_setup_tovak6a::offset, 0xf620u);
}

// ---- the switch lamp mesh -------------------------------------------------------

TEST(tovak6a_objects, lamp_mesh_is_made_attached_and_released_once) {
    objects_6a m;
    call<mesh_object_create>(m.ctx);
    const switch_lamp_block p(m.ctx, private_at);
    EXPECT_EQ(p.mesh(), objects_6a::mesh(0));
    // The mesh comes from the image's asset at 0x1bf78 and is tied to the matrix 20 bytes into the
    // object.
    EXPECT_EQ(m.to(mesh_instance_from_asset::address)[0].a0, at(0x1bf78));
    EXPECT_EQ(m.to(mesh_instance_from_asset::address)[0].a1, object_at + 20);
    EXPECT_EQ(mesh_instance(m.ctx, p.mesh()).flags(), 0x1u);  // 0x40 cleared
    EXPECT_EQ(m.to(mesh_instance_attach::address)[0].a1, view);
    // -1 means that no hum is playing; the first update uses this to know that it has to start
    // one.
    EXPECT_EQ(p.hum(), -1);

    // A made-up handle gives the release something to stop. The second release then finds mesh 0
    // and hum -1 and must do nothing, so one release and one stop are expected in all.
    p.set_hum(7);
    call<mesh_object_release>(m.ctx);
    call<mesh_object_release>(m.ctx);
    EXPECT_EQ(m.to(mesh_instance_release_chain::address).size(), 1u);
    EXPECT_EQ(args3(m.to(sound_stop::address)), (std::vector<recorded_call>{{sound_stop::address, 7, 1, 0, 0}}));
    EXPECT_EQ(p.mesh(), 0u);
    EXPECT_EQ(p.hum(), -1);
}

// Each lit lamp raises the hum by 96 over the base of 7424: one gives 7520, two 7616 and three
// 7712. The rows light different lamps, so the pitch has to follow the number and not the
// identity.
TEST(tovak6a_objects, lamps_show_the_three_objects_and_the_hum_rises_per_lamp) {
    struct row {
        bool on_4167, on_4166, on_4165;
        s32 pitch;
    };
    for (const row r : {row{false, false, false, 7424}, row{true, false, false, 7520}, row{false, true, true, 7616},
                        row{true, true, true, 7712}}) {
        objects_6a m;
        call<mesh_object_create>(m.ctx);
        // Stands in for the three objects' answers: nonzero means that the lamp is lit.
        m.reply = [r](s32 id, u32, int) {
            return (u32)((id == 4167 && r.on_4167) || (id == 4166 && r.on_4166) || (id == 4165 && r.on_4165));
        };
        // The first frame only starts the hum at the object's position.
        call<switch_lamps_update>(m.ctx);
        const auto started = m.to(sound_play::address);
        // With no handle stored yet, the first frame starts sound 298 and sets no pitch.
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].a0, 298u);
        EXPECT_EQ(started[0].a2, object_at + 40);
        EXPECT_EQ(started[0].a3, private_at + 4);
        EXPECT_TRUE(m.to(sound_pitch_set::address).empty());
        // The second frame finds handle 40 from the first start, so it only adjusts the pitch.
        call<switch_lamps_update>(m.ctx);
        EXPECT_EQ(args3(m.to(sound_pitch_set::address)),
                  (std::vector<recorded_call>{{sound_pitch_set::address, 40, 1, (u32)r.pitch, 0}}));
        const u32 faces = objects_6a::mesh(0) + 0x140;
        // Four faces for three lamps: 4167 drives the first, 4166 the middle two and 4165 the
        // last. The value is 6 when lit and 5 when not.
        const s16 expect[4] = {(s16)(r.on_4167 ? 6 : 5), (s16)(r.on_4166 ? 6 : 5), (s16)(r.on_4166 ? 6 : 5),
                               (s16)(r.on_4165 ? 6 : 5)};
        // The checked halfword lies 16 bytes into each face, and the faces are 32 bytes apart.
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ((s16)guest_read16(m.ctx, faces + 16 + 32 * k), expect[k]) << k;
    }
}

// Without a mesh there are no faces to change, so the three objects are not even asked and the
// count of lit lamps stays 0. The hum handle is preset, which takes the update straight to the
// pitch.
TEST(tovak6a_objects, lamps_without_a_mesh_hum_at_the_base_pitch) {
    objects_6a m;
    switch_lamp_block(m.ctx, private_at).set_mesh(0);
    switch_lamp_block(m.ctx, private_at).set_hum(9);
    call<switch_lamps_update>(m.ctx);
    EXPECT_TRUE(m.to({send}).empty());
    EXPECT_EQ(args3(m.to(sound_pitch_set::address)), (std::vector<recorded_call>{{sound_pitch_set::address, 9, 1, 7424, 0}}));
}

// ---- the cycling span ----------------------------------------------------------

TEST(tovak6a_objects, span_with_one_member_points_end_a_at_the_target_and_leaves_end_b_at_the_origin) {
    // Variant 1 makes a span with a single member and no mesh. The object stands at (1000, 2000,
    // 3000) and the target at (4000, 2000, 3000), so the direction is purely along x and the
    // length is 3000.
    objects_6a m;
    const game_object o = m.object();
    for (u32 k = 0; k < 3; ++k) o.set_position(k, 1000 * (s32)(k + 1));
    // Bit 0x100000 must be gone after the set-up while 0x10, the bit that switches the span off,
    // stays.
    o.set_flags_a(0x100010);
    m.entity().set_variant(1);
    m.target().set_v(0, 4000), m.target().set_v(1, 2000), m.target().set_v(2, 3000);  // +3000 along x
    game_random_seed.set(m.ctx, 1);
    call<area6_actor_create>(m.ctx);
    const span_actor_block p(m.ctx, private_at);
    EXPECT_EQ(p.count(), 1u);
    // The length is written as a halfword into the image, 4 bytes into the data at 0x1c060 that is
    // passed on when the item is created.
    EXPECT_EQ((s16)guest_read16(m.ctx, at(0x1c064)), 3000);
    // Column 2 the direction, column 0 = up x direction, column 1 = column 0 x direction.
    const s16 rotation[9] = {0, 0, 4096, 0, -4096, 0, -4096, 0, 0};
    // Entries run row by row, so the direction (4096, 0, 0) fills column 2 as entries 2, 5 and 8,
    // and column 0 is (0, 0, -4096).
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(p.end_a().m(k), rotation[k]) << k;
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(p.end_a().t(k), 1000 * (s32)(k + 1));
    for (u32 k = 0; k < 9; ++k) EXPECT_EQ(p.end_b().m(k), 0);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(p.end_b().t(k), 0);
    // The member's block starts 4 bytes into the private block, and end A's matrix lies at 148.
    EXPECT_EQ(m.to(registered_item_create::address),
              (std::vector<recorded_call>{{registered_item_create::address, at(0x1c060), private_at + 4, private_at + 148, 0}}));
    EXPECT_EQ(p.mesh(0), 0u);
    EXPECT_TRUE(m.to(mesh_instance_from_asset::address).empty());
    EXPECT_EQ(o.flags_a(), 0x10u);
    // Seed 1 steps to 0x41c67ea6: the flicker starts at 0x41c6 & 0xfff.
    EXPECT_EQ(p.flicker(), 0x1c6);
    EXPECT_EQ(p.collapse(), 0);
    // The bitwise and of two handles is -1 only if both are -1, so one check covers the pair. The
    // same trick is used further down.
    for (u32 k = 0; k < 2; ++k) EXPECT_EQ(p.steady_sound(k) & p.collapse_sound(k), -1);
    EXPECT_EQ(m.to(level_ref_find::address)[0].a0, 16u);
    EXPECT_EQ(m.to(level_ref_find::address)[0].a1, 64u);

    // Switched on without a zone: the collapse sounds start at end A and at
    // the world origin (end B's translation).
    o.set_flags_a(0);
    call<area6_actor_update>(m.ctx);
    const auto sounds = m.to(sound_play::address);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].a0, 300u);
    // Each end is a 32-byte matrix with its translation 20 bytes in: end A at 148 gives 168, and
    // end B at 180 gives 200.
    EXPECT_EQ(sounds[0].a2, private_at + 168);
    EXPECT_EQ(sounds[1].a2, private_at + 200);
    EXPECT_EQ(sounds[1].a3, private_at + 232);
}

// Variant 0 makes four members, even ones on end A and odd ones on end B. Each sits a third of the
// height difference above the one before: 300 gives steps of 100, and -100 - 500 = -600 gives
// steps of -200.
TEST(tovak6a_objects, span_with_four_members_stacks_them_on_alternate_ends) {
    struct row {
        s32 y, target_y;
        s16 h;
    };
    // The height difference counts as a 16-bit value: 4464 - 70000 is 0.
    for (const row r : {row{0, 300, 100}, row{500, -100, -200}, row{70000, 4464, 0}}) {
        objects_6a m;
        const game_object o = m.object();
        o.set_position(0, 0), o.set_position(1, r.y), o.set_position(2, 0);
        m.entity().set_variant(0);
        m.target().set_v(0, 0), m.target().set_v(1, (s16)r.target_y), m.target().set_v(2, 2000);
        call<area6_actor_create>(m.ctx);
        const span_actor_block p(m.ctx, private_at);
        EXPECT_EQ(p.count(), 4u);
        // The length comes from the level distance alone; it stays 2000 in every row although the
        // heights differ.
        EXPECT_EQ((s16)guest_read16(m.ctx, at(0x1c064)), 2000);
        // End B is end A turned half round about the y axis, so the two face each other.
        const s16 a[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, b[9] = {-4096, 0, 0, 0, 4096, 0, 0, 0, -4096};
        for (u32 k = 0; k < 9; ++k) {
            EXPECT_EQ(p.end_a().m(k), a[k]) << k;
            EXPECT_EQ(p.end_b().m(k), b[k]) << k;
        }
        EXPECT_EQ(p.end_b().t(0), 0);
        // End B stands at the target's x and z but at the object's height. The climb towards the
        // target is carried by the members' own offsets instead.
        EXPECT_EQ(p.end_b().t(1), r.y);
        EXPECT_EQ(p.end_b().t(2), 2000);
        const auto items = m.to(registered_item_create::address);
        const auto made = m.to(mesh_instance_from_asset::address);
        ASSERT_EQ(items.size(), 4u);
        ASSERT_EQ(made.size(), 4u);
        for (u32 i = 0; i < 4; ++i) {
            // Members 0 and 2 get end A's matrix, 1 and 3 end B's, both for the item and for the
            // mesh.
            const u32 end = private_at + (i % 2 == 0 ? 148 : 180);
            EXPECT_EQ(items[i].a1, private_at + 4 + 32 * i);
            EXPECT_EQ(items[i].a2, end);
            EXPECT_EQ(made[i].a0, at(0x1c0c0));
            EXPECT_EQ(made[i].a1, end);
            EXPECT_EQ(p.mesh(i), objects_6a::mesh(i));
            const gte_matrix local(m.ctx, objects_6a::mesh(i) + 0x100);
            EXPECT_EQ(local.t(0), 0);
            // In the first row the members sit at 0, 100, 200 and 300, so the last one reaches the
            // target's height.
            EXPECT_EQ(local.t(1), r.h * (s32)i) << r.y << " member " << i;
            EXPECT_EQ(local.t(2), 0);
        }
        EXPECT_EQ(m.to(mesh_instance_attach::address).size(), 4u);
    }
}

// With no zone to wait for, the span starts a new collapse as soon as the regrow ends: 30 frames
// down plus 60 up, so frame 91 looks like frame 1.
TEST(tovak6a_objects, span_without_a_zone_cycles_30_frames_down_and_60_up_without_pause) {
    objects_6a m;
    const game_object o = m.object();
    m.entity().set_variant(0);
    m.target().set_v(2, 1000);
    // The full scale is read from the mesh asset's own data, so it has to be in place before the
    // first update.
    guest_write16(m.ctx, at(0x1c0c0) + 12, 600);  // full scale c
    call<area6_actor_create>(m.ctx);
    const span_actor_block p(m.ctx, private_at);
    p.set_flicker(0);  // sine 0: g = 3072
    struct frame_row {
        int frame;
        bool collapsing;
        s16 scale;
    };
    // Frame 1 arms and starts the collapse: 29 of 30 left.
    const frame_row rows[] = {{1, true, 580}, {15, true, 300}, {30, true, 0}, {31, false, 10},
                              {60, false, 300}, {89, false, 590}, {90, false, 600}, {91, true, 580}};
    int frame = 0;
    for (const frame_row& r : rows) {
        while (frame < r.frame) {
            // Setting the flicker anew before each update keeps the sine at 0, so the scales
            // depend on the timers alone.
            p.set_flicker(-300);  // stepped back to 0 before use
            call<area6_actor_update>(m.ctx);
            ++frame;
        }
        for (u32 i = 0; i < 4; ++i) {
            // Member flag 2 is set for the whole collapse, including the frame where the scale
            // reaches 0, and is clear from the first regrow frame on.
            EXPECT_EQ((p.member(i).flags() & 2) != 0, r.collapsing) << r.frame;
            const gte_matrix local(m.ctx, objects_6a::mesh(i) + 0x100);
            EXPECT_EQ(local.m(0), r.scale) << r.frame;
            EXPECT_EQ(local.m(4), r.scale) << r.frame;
            // The mesh's own scale runs against the matrix: 4096 at scale 0, 2560 at 300 and 1024
            // at the full 600.
            EXPECT_EQ(mesh_instance(m.ctx, objects_6a::mesh(i)).scale(), (s16)(4096 - r.scale * 3072 / 600)) << r.frame;
        }
    }
    // All four members are updated in every frame, even when they are shrunk to nothing.
    EXPECT_EQ(m.to(registered_item_update::address).size(), 4u * 91);
    // Steady sounds 299 start in the regrow; collapse sounds 300 start again in the next collapse.
    std::vector<u32> kinds;
    for (const auto& c : m.to(sound_play::address)) kinds.push_back(c.a0);
    EXPECT_EQ(kinds, (std::vector<u32>{300, 300, 299, 299, 300, 300}));
    // Six starts against four stops: only the pair started last is still playing.
    EXPECT_EQ(m.to(sound_stop::address).size(), 4u);
    EXPECT_TRUE(m.to(level_script_entry::address).empty());
    (void)o;
}

// With a zone, a collapse needs the hero inside it, and the script entry is called once per
// arming, not once per frame.
TEST(tovak6a_objects, span_zone_arms_once_per_cycle_while_the_hero_stays_inside) {
    objects_6a m;
    // Must be set before the span is created, because that is when the zone is looked up.
    m.zone_ref = zone_at;
    m.entity().set_variant(1);
    m.target().set_v(0, 100);
    call<area6_actor_create>(m.ctx);
    const span_actor_block p(m.ctx, private_at);
    game_object(m.ctx, player_at).set_flags_c(0);
    // Five frames with the hero outside show that the collapse timer does not start by itself.
    for (int f = 0; f < 5; ++f) call<area6_actor_update>(m.ctx);
    EXPECT_EQ(p.collapse(), 0);  // the hero is outside
    m.inside = 1;
    for (int f = 0; f < 91; ++f) call<area6_actor_update>(m.ctx);
    // Armed at frame 1 and again at the regrow's start (frame 31, run at frame 91).
    EXPECT_EQ(m.to(level_script_entry::address).size(), 2u);
    EXPECT_EQ(m.to(level_script_entry::address)[0].a0, 0u);
    EXPECT_EQ(game_object(m.ctx, player_at).flags_c(), 0x10000u);
    // The point tested is the hero's position, 40 bytes into the player object, against the zone
    // that the lookup returned.
    EXPECT_EQ(m.to(zone_contains_point::address)[0].a0, player_at + 40);
    EXPECT_EQ(m.to(zone_contains_point::address)[0].a1, zone_at);
}

// Bit 0x10 halts the span without resetting it: steady sounds stop and members are drawn at scale
// 0, but a collapse under way keeps its 12 frames for when the span is switched on again.
TEST(tovak6a_objects, span_switched_off_stops_the_steady_sounds_and_draws_members_at_zero) {
    objects_6a m;
    m.entity().set_variant(0);
    call<area6_actor_create>(m.ctx);
    const span_actor_block p(m.ctx, private_at);
    // Made-up handles and a half-run timer stand for a span caught in the middle of its cycle.
    p.set_steady_sound(0, 5), p.set_steady_sound(1, 6), p.set_collapse(12);
    m.object().set_flags_a(0x10);
    call<area6_actor_update>(m.ctx);
    EXPECT_EQ(args3(m.to(sound_stop::address)), (std::vector<recorded_call>{{sound_stop::address, 5, 1, 0, 0},
                                                                      {sound_stop::address, 6, 1, 0, 0}}));
    EXPECT_EQ(p.collapse(), 12);  // the timers stand still
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(gte_matrix(m.ctx, objects_6a::mesh(i) + 0x100).m(0), 0);
        // Scale 0 on the matrix goes with 4096 on the mesh, the same pairing as at the bottom of a
        // collapse.
        EXPECT_EQ(mesh_instance(m.ctx, objects_6a::mesh(i)).scale(), 4096);
        EXPECT_EQ(p.member(i).flags() & 2, 0u);
    }
}

// Message 0 clears the off bit 0x10 and message 1 sets it. With no object the bit in the entity
// record is changed, so the setting is there before the object is; with one, the object's flags
// are changed.
TEST(tovak6a_objects, span_messages_switch_the_record_or_the_object_and_message_2_starts_a_cycle) {
    objects_6a m;
    const entity_record e = m.entity();
    e.set_flags(0x10);
    EXPECT_EQ(call<area6_actor_message>(m.ctx, e.at, 0u, 0u), 0u);  // no object yet
    EXPECT_EQ(e.flags(), 0u);
    call<area6_actor_message>(m.ctx, e.at, 0u, 1u);
    EXPECT_EQ(e.flags(), 0x10u);
    call<area6_actor_message>(m.ctx, e.at, 0u, 2u);  // nothing without an object
    const span_actor_block p(m.ctx, private_at);
    p.set_collapse(0);
    m.object().set_flags_a(0);
    // The object's bit was cleared just before, so it can only come from this message.
    call<area6_actor_message>(m.ctx, e.at, object_at, 1u);
    EXPECT_EQ(m.object().flags_a(), 0x10u);
    EXPECT_EQ(e.flags(), 0x10u);
    // Message 2 sets the timer to its full 30 frames, even while the span is switched off, as it
    // is here.
    call<area6_actor_message>(m.ctx, e.at, object_at, 2u);
    EXPECT_EQ(p.collapse(), 30);
    // A collapse already running is left alone: 7 frames left stay 7 and do not jump back to 30.
    p.set_collapse(7);
    call<area6_actor_message>(m.ctx, e.at, object_at, 2u);
    EXPECT_EQ(p.collapse(), 7);
    // An unknown message changes nothing.
    call<area6_actor_message>(m.ctx, e.at, object_at, 3u);
    EXPECT_EQ(m.object().flags_a(), 0x10u);
}

// Release goes through the four members, then through the sounds end by end. A handle of -1 asks
// for no stop, so three calls are expected, and all the handles read -1 afterwards.
TEST(tovak6a_objects, span_release_removes_members_and_stops_all_four_sounds) {
    objects_6a m;
    m.entity().set_variant(0);
    call<area6_actor_create>(m.ctx);
    const span_actor_block p(m.ctx, private_at);
    p.set_steady_sound(0, 1), p.set_steady_sound(1, 2), p.set_collapse_sound(0, 3), p.set_collapse_sound(1, -1);
    call<area6_actor_release>(m.ctx);
    EXPECT_EQ(m.to(registered_item_release::address).size(), 4u);
    EXPECT_EQ(m.to(mesh_instance_release_chain::address).size(), 4u);
    std::vector<u32> stopped;
    for (const auto& c : m.to(sound_stop::address)) stopped.push_back(c.a0);
    EXPECT_EQ(stopped, (std::vector<u32>{1, 3, 2}));  // A steady, A collapse, B steady
    for (u32 k = 0; k < 2; ++k) EXPECT_EQ(p.steady_sound(k) & p.collapse_sound(k), -1);
}

// ---- the staged effect ----------------------------------------------------------

namespace {

// finished stays false when the task was cut off at the frame limit, so a test can tell a real end
// from a task that never returns.
struct staged_run {
    int frames = 0;
    bool finished = false;
};

// Runs the task a frame a yield; animation 1 reports its end in the
// `anim_frames`-th frame after it was started.
staged_run staged_task_run(objects_6a& m, int anim_frames) {
    // -1 until animation 1 has been requested, then the number of yields since.
    int since = -1;
    // Takes the place of the scheduler: one yield is one frame. The yield that first sees the
    // request already counts, so with anim_frames at 3 the end flag 0x80000 is raised at the third
    // yield from there.
    stub_at<task_yield>([&m, &since, anim_frames](guest_context& c) {
        ++m.frames;
        const game_object o(c, object_at);
        if (since < 0 && actor_record(c, actor_at).primary_request() == 1) since = 0;
        if (since >= 0 && ++since >= anim_frames) o.set_flags_e(o.flags_e() | 0x80000);
        // Throwing is the way out of a task that would wait for ever; the catch below turns it
        // into finished = false.
        if (m.frames >= 2000) throw frames_over{};
    });
    staged_run r;
    // Leaving by exception skips the guest code that would give back its stack, so the pointer is
    // saved here and put back by hand.
    const u32 sp = m.ctx.sp();
    try {
        call<staged_effect_task>(m.ctx);
        r.finished = true;
    } catch (const frames_over&) {
        m.ctx.sp() = sp;
    }
    r.frames = m.frames;
    return r;
}

}  // namespace

// The full run: 299 frames of waiting, four of shrinking, then animation 1 until it ends. After
// that the task frees its mesh, stops both sounds, switches the object off and asks for animation
// 2.
TEST(tovak6a_objects, staged_effect_hums_shrinks_plays_its_second_stage_and_switches_off) {
    objects_6a m;
    call<staged_effect_init>(m.ctx);
    const staged_effect_block p(m.ctx, private_at);
    EXPECT_EQ(p.sound(0) & p.sound(1), -1);
    // The effect mesh starts at scale 40: four shrink frames (40, 27, 14, 1 -> -12).
    m.rec.watch(mesh_instance_from_asset::address, 0, [&](guest_context& c) {
        // Replaces the fixture's mesh so that the matrix entry that drives the shrink starts at 40
        // and the number of shrink frames is known.
        const u32 e = objects_6a::mesh(0);
        mesh_instance(c, e).set_local_matrix(e + 0x100);
        gte_matrix(c, e + 0x100).set_identity();
        gte_matrix(c, e + 0x100).set_m(4, 40);
        c.v0() = e;
    });
    // Bit 0x1 has nothing to do with the effect and must survive both the setting and the clearing
    // of the effect's own bit.
    zone(m.ctx, zone_at).set_flags(0x1);
    const staged_run r = staged_task_run(m, 3);
    ASSERT_TRUE(r.finished);
    // A sum of the three stages, so a failure shows which one has the wrong length.
    EXPECT_EQ(r.frames, 299 + 4 + 3);
    EXPECT_EQ(zone(m.ctx, zone_at).flags(), 0x1);  // set for the run, cleared at its end
    EXPECT_EQ(m.to(zone_find_by_id::address).size(), 2u);
    EXPECT_EQ(m.to(zone_find_by_id::address)[0].a0, 256u);
    const auto steps = m.to(state_counter_step::address);
    // The state counter is stepped twice in the run, with 1 first and 0 second.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].a0, 1u);
    EXPECT_EQ(steps[1].a0, 0u);
    const auto played = m.to(sound_play::address);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].a0, at(0x15dac));
    EXPECT_EQ(played[0].a2, object_at + 40);
    EXPECT_EQ(played[1].a0, at(0x15dc8));
    EXPECT_EQ(played[1].a3, private_at + 8);
    std::vector<u32> pitches;
    for (const auto& c : m.to(sound_pitch_set::address)) pitches.push_back(c.a2);
    // The pitch is 6400 plus half the new scale, cut towards zero: 27 gives 6413, 14 gives 6407, 1
    // gives 6400 and -12 gives 6394.
    EXPECT_EQ(pitches, (std::vector<u32>{6413, 6407, 6400, (u32)(6400 - 6)}));
    EXPECT_EQ(m.to(sound_stop::address).size(), 2u);
    EXPECT_EQ(m.to(mesh_instance_release_chain::address).size(), 1u);
    EXPECT_EQ(p.mesh(), 0u);
    EXPECT_EQ(p.sound(0) & p.sound(1), -1);
    // Bit 0x10 marks the effect as done; the next test starts with it set.
    EXPECT_EQ(m.object().flags_a() & 0x10, 0x10u);
    EXPECT_EQ(actor_record(m.ctx, actor_at).primary_request(), 2);
    EXPECT_EQ(m.object().anim_request(0), 2u);
    EXPECT_EQ(m.object().anim_request_flags() & 1, 1u);
}

// An effect that is already off skips all three stages: no frame passes and no sound or counter is
// touched. It still clears zone bit 0x200, turning 0x201 into 0x1, and asks for animation 2.
TEST(tovak6a_objects, staged_effect_placed_off_only_clears_the_zone_and_plays_animation_2) {
    objects_6a m;
    call<staged_effect_init>(m.ctx);
    m.object().set_flags_a(0x10);
    zone(m.ctx, zone_at).set_flags(0x201);
    // The animation length has no effect here, as the task returns without yielding.
    const staged_run r = staged_task_run(m, 1);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.frames, 0);
    EXPECT_EQ(zone(m.ctx, zone_at).flags(), 0x1);
    EXPECT_TRUE(m.to(sound_play::address).empty());
    EXPECT_TRUE(m.to(state_counter_step::address).empty());
    EXPECT_EQ(actor_record(m.ctx, actor_at).primary_request(), 2);
}

// The shrink tests the scale before its first step, so a mesh that starts at 0 goes straight on to
// the second stage and no pitch is ever set.
TEST(tovak6a_objects, staged_effect_below_scale_1_skips_the_shrink) {
    objects_6a m;
    call<staged_effect_init>(m.ctx);
    m.rec.watch(mesh_instance_from_asset::address, 0, [&](guest_context& c) {
        const u32 e = objects_6a::mesh(0);
        mesh_instance(c, e).set_local_matrix(e + 0x100);
        gte_matrix(c, e + 0x100).set_m(4, 0);
        c.v0() = e;
    });
    const staged_run r = staged_task_run(m, 5);
    ASSERT_TRUE(r.finished);
    // The waiting and the animation are all that is left of the sum.
    EXPECT_EQ(r.frames, 299 + 5);
    EXPECT_TRUE(m.to(sound_pitch_set::address).empty());
}

// Stands for an object removed while its task is part way through, when the task can no longer
// tidy up after itself.
TEST(tovak6a_objects, staged_effect_released_mid_stage_frees_the_mesh_and_stops_the_hum) {
    objects_6a m;
    call<staged_effect_init>(m.ctx);
    const staged_effect_block p(m.ctx, private_at);
    // Mesh 3 was never handed out, so seeing it in the call proves that the address was read from
    // the block.
    p.set_mesh(objects_6a::mesh(3));
    p.set_sound(0, 44);
    call<staged_effect_release>(m.ctx);
    // The second call finds mesh 0 and sound -1 and must not release or stop anything again.
    call<staged_effect_release>(m.ctx);
    EXPECT_EQ(m.to(mesh_instance_release_chain::address).size(), 1u);
    EXPECT_EQ(m.to(mesh_instance_release_chain::address)[0].a0, objects_6a::mesh(3));
    EXPECT_EQ(args3(m.to(sound_stop::address)), (std::vector<recorded_call>{{sound_stop::address, 44, 1, 0, 0}}));
    EXPECT_EQ(p.mesh(), 0u);
    EXPECT_EQ(p.sound(0), -1);
}

// With no zone found, writing its flags would land at guest address 48, the flags' offset from
// zero.
TEST(tovak6a_objects, staged_effect_without_zone_256_writes_no_zone_flags) {
    objects_6a m;
    call<staged_effect_init>(m.ctx);
    // Takes the short path, which goes straight to clearing the zone's bit.
    m.object().set_flags_a(0x10);
    m.rec.watch(zone_find_by_id::address, 0);
    // The marker includes bit 0x200, so clearing it through a null zone would leave 0x1034.
    guest_write16(m.ctx, 48, 0x1234);
    staged_task_run(m, 1);
    EXPECT_EQ(guest_read16(m.ctx, 48), 0x1234u);
}

// ---- the armed model actor (the sentry gun's set-up in 6a's layout) ----------------

TEST(tovak6a_objects, armed_model_actor_hides_its_32_effect_meshes_and_keeps_the_bones_as_created) {
    // The set-up makes one visible mesh on bone 2, then 16 pairs of hidden effect meshes, and
    // copies the rotations of bones 1 and 2 into the private block.
    objects_6a m;
    constexpr u32 model_at = 0x80134000, skeleton_at = 0x80134100, bones_at = 0x80135000, data_at = 0x80136000,
                  archive_at = 0x80137000;
    const game_object o = m.object();
    // The set-up reaches the bones by way of model and skeleton, so each link of that chain is
    // filled in.
    o.set_model_instance(model_at);
    model_instance(m.ctx, model_at).set_skeleton(skeleton_at);
    skeleton_record(m.ctx, skeleton_at).set_bones(bones_at);
    skeleton_record(m.ctx, skeleton_at).set_model_header(data_at);
    // Bone records are 112 bytes long. Bone 1 gets the entries 10 to 18 and bone 2 gets 20 to 28,
    // so swapped bones or shifted entries show up.
    for (u32 n = 1; n <= 2; ++n)
        for (u32 k = 0; k < 9; ++k) bone_record(m.ctx, bones_at + 112 * n).local().set_m(k, (s16)(10 * n + k));
    m.rec.watch(archive_entry_address::address, archive_at);
    // Both mesh makers share one counter, so the addresses follow the order of creation. The flags
    // start at 0, which means that a set hide bit must come from the set-up.
    m.rec.watch(mesh_instance_from_asset::address, 0, [&m](guest_context& c) {
        const u32 e = objects_6a::mesh(m.meshes++);
        mesh_instance(c, e).set_flags(0);
        mesh_instance(c, e).set_local_matrix(e + 0x100);
        c.v0() = e;
    });
    m.rec.watch(mesh_instance_create::address, 0, [&m](guest_context& c) {
        const u32 e = objects_6a::mesh(m.meshes++);
        mesh_instance(c, e).set_flags(0);
        c.v0() = e;
    });
    m.rec.watch_all({model_resource_apply::address, muzzle_flash_create::address});
    call<sentry_gun_setup_tovak6a>(m.ctx);

    EXPECT_EQ(m.to(archive_entry_address::address)[0].a0, 130u);
    EXPECT_EQ(m.to(mesh_instance_from_asset::address)[0].a0, at(0x1c450));
    // Bone 2 starts at 2 x 112 = 224, and the mesh is tied to the matrix 48 bytes into it.
    EXPECT_EQ(m.to(mesh_instance_from_asset::address)[0].a1, bones_at + 224 + 48);
    const auto created = m.to(mesh_instance_create::address);
    ASSERT_EQ(created.size(), 32u);
    const sentry_gun_block p(m.ctx, private_at);
    // Tracer and impact meshes are made in turns, so pair i is calls 2i and 2i + 1.
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(created[2 * i].a0, at(0x1c358));
        EXPECT_EQ(created[2 * i + 1].a0, at(0x1c3bc));
        const mesh_instance a(m.ctx, p.tracer(i)), b(m.ctx, p.impact(i));
        EXPECT_EQ(a.primitives(), at(0x1c298));
        EXPECT_EQ(a.vertices(), at(0x1c238));
        EXPECT_EQ(b.primitives(), at(0x1c378));
        // A fixed guest address, not an image offset like the other three.
        EXPECT_EQ(b.vertices(), 0x800d8d70u);
        // The and of both flags with 1 is 1 only if both meshes of the pair are hidden.
        EXPECT_EQ(a.flags() & b.flags() & 1, 1u) << i;
    }
    // Mesh 0 is the one made from the asset, as that call comes before the 32 others.
    EXPECT_EQ(mesh_instance(m.ctx, objects_6a::mesh(0)).flags() & 1, 0u);  // the bone-2 mesh is shown
    // The bone mesh and the 32 effect meshes are all attached to the main view, hidden or not.
    EXPECT_EQ(m.to(mesh_instance_attach::address).size(), 33u);
    for (const auto& a : m.to(mesh_instance_attach::address)) EXPECT_EQ(a.a1, view);

    // Whatever later writes into the bones, the block keeps them as they were.
    for (u32 n = 1; n <= 2; ++n)
        for (u32 k = 0; k < 9; ++k) bone_record(m.ctx, bones_at + 112 * n).local().set_m(k, 0);
    for (u32 k = 0; k < 9; ++k) {
        EXPECT_EQ(p.rest_1(k), (s16)(10 + k));
        EXPECT_EQ(p.rest_2(k), (s16)(20 + k));
    }
}
