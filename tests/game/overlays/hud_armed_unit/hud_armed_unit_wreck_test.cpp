// The armed carrier's damage and end: hits handed to the turrets at a sixth,
// the hit-class actions, the destruction, the wreck's fall with two bounces,
// its rest with the blast, and a wreck put straight at rest.
#include "game/records/class_descriptor.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/model_data.h"
#include "tests/game/overlays/hud_armed_unit/hud_armed_unit_fixture.h"

using namespace armed_unit_test;

namespace {

// The tests drive the carrier's event, destroy, fall-step and settle routines over records laid
// out in guest memory, then check what the routines wrote and which recorded calls they made. A
// hit travels from an event record through the handler to messages posted at the turrets, followed
// by the action its class selects in the image's table. Destroying stores the floor height, speed
// and bounce count that the fall step reads and updates frame by frame until it returns 1 at rest.
// Because that state lives in the carrier's block, motion record and collision rows, a test can
// set it directly and start in mid-fall.
inline u32 spawned(u32 k) { return turret_at + turret_stride * k; }
constexpr u32 event_at = 0x8016f000, floor_at = 0x8016f100, class_at = 0x8016f200, other_class_at = 0x8016f300,
              others_at = 0x80170000, cargo_entity_at = 0x8016f400, cargo_object_at = 0x8016f500,
              shape_at = 0x8016f600, foreign_at = 0x8016f800;
// The collision body lies body_off bytes from the carrier and its rows begin 76 bytes into it, so
// row r is at prims_at + 124 * r.
constexpr u32 body_at = carrier_at + body_off, prims_at = body_at + 76;
// Offsets inside the tovak1 image, made into guest addresses by image(). The two entries are code
// addresses the handler has to recognise when it reads them from the table; tovak2b has other
// offsets for the same roles.
constexpr u32 sound_entry = 0x22148, end_entry = 0x22174, action_table = 0xe9c;

// Adds to the carrier scene what damage and a wreck need: two classes, a collision body, a floor
// and the action table. The records start with marker values, so a field that a routine rewrites
// differs from one it leaves alone.
struct wreck_scene : carrier_scene {
    u32 floor_answer = floor_at;
    wreck_scene() {
        const game_object c = carrier();
        c.set_class_desc(class_at);
        class_descriptor(ctx, class_at).set_object_flags(0x08);
        // The blast picks its objects by class bit 0x08. This second class has the other seven low
        // bits set and that one clear, so testing a wrong bit would kill the wrong objects.
        class_descriptor(ctx, other_class_at).set_object_flags(0xf7);
        c.set_collision_body(body_at);
        const collision_body body(ctx, body_at);
        body.set_summary(0x1);
        body.set_prims(prims_at);
        // The count is 3 although four rows are filled below. The fourth is a guard that shows
        // whether a routine walks past the count.
        body.set_prim_count(3);
        for (u32 r = 0; r < 4; ++r) {
            const collision_prim row(ctx, prims_at + 124 * r);
            row.set_flags(0x2);
            row.set_face(shape_at + 32 * r);
            row.set_transform(0x99);
            row.set_group(7), row.set_mesh(8);
        }
        ground_record(ctx, floor_at).set_point_y(100);
        rec.watch(floor_under_point_find::address, 0, [this](guest_context& g) { g.v0() = floor_answer; });
        // The action table: classes 3 and 4 sound, 5 ends, 6 goes elsewhere, the rest end.
        for (u32 k = 0; k < 16; ++k) guest_write32(ctx, image(action_table) + 4 * k, image(end_entry));
        // The table is indexed by hit class minus 3: word 0 serves class 3, word 1 class 4, and
        // the word at byte 12 class 6. Sixteen words therefore reach up to class 18.
        guest_write32(ctx, image(action_table), image(sound_entry));
        guest_write32(ctx, image(action_table) + 4, image(sound_entry));
        guest_write32(ctx, image(action_table) + 12, foreign_at);
        stub_at(foreign_at, [this](guest_context& g) { foreign_a0.push_back(g.a0()); });
        // An empty list is a head whose next link is its own address, the same address that ends a
        // walk over the objects.
        object_list(ctx).set_next(object_list.address);
    }
    std::vector<u32> foreign_a0;
    // The object list: the carrier and the given objects, in order.
    void live(std::vector<u32> objects) {
        // The carrier goes in front and the last object links back to the head. For {a, b} the
        // ring is head, carrier, a, b, head.
        objects.insert(objects.begin(), carrier_at);
        object_list(ctx).set_next(objects[0]);
        for (u32 n = 0; n < objects.size(); ++n)
            game_object(ctx, objects[n]).set_next(n + 1 < objects.size() ? objects[n + 1] : object_list.address);
    }
    // Builds object n. Its flag words start as 0x40 and 0x11 so that a kill shows in both: bit 0x1
    // is set in flags_b and cleared in flags_c.
    u32 other(u32 n, s32 x, s32 y, s32 z, bool killable = true) {
        const game_object o(ctx, others_at + 0x100 * n);
        o.set_class_desc(killable ? class_at : other_class_at);
        o.set_position(0, x), o.set_position(1, y), o.set_position(2, z);
        o.set_flags_b(0x40), o.set_flags_c(0x11);
        return o.at;
    }
    // Sends one hit, which is event type 1. The upper half of the value is the hit class and the
    // lower half the damage word, so 0x00043006 is class 4 with damage word 0x3006.
    void hit(u32 value, u16 info = 0x66, u32 flags = 0x8) {
        const object_event e(ctx, event_at);
        e.set_type(1);
        e.set_info(info);
        e.set_value(value);
        e.set_hit_flags(flags);
        call<hud_armed_unit_carrier_event_tovak1>(ctx, e);
    }
    // Runs one frame. The step under test writes only targets and angles, so this helper carries
    // them over to the position and the previous angles. Without that, each call would start from
    // the same height and tilt, and the wreck would not come down.
    u32 fall() {
        const u32 answer = call<hud_armed_unit_wreck_fall_step_tovak1>(ctx);
        carrier().set_position(1, motion().target(1));  // the motion step moves it
        motion().set_previous_angle(0, motion().angle(0));
        motion().set_previous_angle(2, motion().angle(2));
        return answer;
    }
};

}  // namespace

TEST(hud_armed_unit_carrier_event, a_hit_goes_to_the_turrets_at_a_sixth) {
    struct damage_case {
        u32 value;
        u16 damage;
    };
    // The low 12 bits are divided by 6 and rounded down while the four bits above stay: in 0xf00b,
    // 11 / 6 = 1 gives 0xf001, and 0x0fff is 4095 / 6 = 682, or 0x02aa. The first two rows sit on
    // either side of the step from 0 to 1.
    const damage_case cases[] = {
        {0x00043005, 0x3000},  // 5 is 0, the class bits kept
        {0x00043006, 0x3001},
        {0x0004f00b, 0xf001},
        {0x00040fff, 0x02aa},
    };
    for (const damage_case& c : cases) {
        wreck_scene h;
        for (u32 k = 0; k < 3; ++k) h.block().set_turret(k, spawned(k));
        // The points and the knock-back get nonzero values before the hit, so the checks can tell
        // fields the handler writes from those it leaves as found.
        const damage_message m = hit_damage_message(h.ctx);
        for (u32 i = 0; i < 3; ++i) m.set_origin(i, (s16)(11 + i)), m.set_impact(i, (s16)(21 + i));
        m.set_knock_back(9), m.set_knock_back_strength(99);
        h.hit(c.value);
        ASSERT_EQ(h.hits.size(), 3u);
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(h.hits[k].source, carrier_at);
            EXPECT_EQ(h.hits[k].target, spawned(k)) << "in the order +116, +120, +124";
        }
        const posted_hit& d = h.hits[0];
        // In the posted message the hit flags are the first word, the points start at bytes 4 and
        // 12, the info is at 20, the damage at 22 and the class at byte 24.
        EXPECT_EQ(d.word(0), 0x8u);
        EXPECT_EQ((u16)d.half(22), c.damage) << std::hex << c.value;
        EXPECT_EQ((u16)d.half(20), 0x66u);
        EXPECT_EQ(d.d[24], 4u) << "the class";
        EXPECT_EQ(d.d[25], 0u);
        EXPECT_EQ(d.half(26), 0);
        // The two points keep what the last writer left.
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(d.half(4 + 2 * i), 11 + (s32)i);
            EXPECT_EQ(d.half(12 + 2 * i), 21 + (s32)i);
        }
        EXPECT_TRUE(h.rec.to(object_event_default::address).empty()) << "the carrier takes no damage";
    }
}

TEST(hud_armed_unit_carrier_event, near_player_and_gone_turrets) {
    struct pass_case {
        u32 flags_c;
        u32 links[3];
        std::vector<u32> targets;
    };
    // Bit 0x1 in flags_c stops the handing on even with three turrets linked, while another bit
    // such as 0x100 does not. A link of 0 is skipped without ending the loop, so the third turret
    // still gets its hit.
    const pass_case cases[] = {
        {0x1, {spawned(0), spawned(1), spawned(2)}, {}},
        {0x100, {spawned(0), 0, spawned(2)}, {spawned(0), spawned(2)}},
        {0x0, {0, 0, 0}, {}},
    };
    for (const pass_case& c : cases) {
        wreck_scene h;
        h.carrier().set_flags_c(c.flags_c);
        for (u32 k = 0; k < 3; ++k) h.block().set_turret(k, c.links[k]);
        h.hit(0x00030010);  // class 3: the sound action
        std::vector<u32> targets;
        for (const posted_hit& hit : h.hits) targets.push_back(hit.target);
        EXPECT_EQ(targets, c.targets) << c.flags_c;
        // The hit-class action happens all the same.
        const auto played = h.rec.to(sound_play::address);
        ASSERT_EQ(played.size(), 1u);
        // The third argument is the carrier's position, 40 bytes into the object, so the sound is
        // played from there.
        EXPECT_EQ(played[0], (recorded_call{sound_play::address, 132, 0, carrier_at + 40, 0}));
    }
}

TEST(hud_armed_unit_carrier_event, the_action_table_by_hit_class) {
    struct action_case {
        u32 hit_class;
        bool sound;
        bool foreign;
    };
    // Classes 3 and 18 are the first and last that the table covers. Classes 2, 19 and 0 lie
    // outside it and must end with neither a sound nor a jump, which also guards against 0 - 3
    // wrapping round to some index.
    const action_case cases[] = {{3, true, false},  {4, true, false},  {5, false, false}, {6, false, true},
                                 {2, false, false}, {18, false, false}, {19, false, false}, {0, false, false}};
    for (const action_case& c : cases) {
        wreck_scene h;
        h.block().set_turret(0, spawned(0));
        h.hit(c.hit_class << 16 | 0x0060);
        EXPECT_EQ(h.sounds(), c.sound ? std::vector<u32>({132}) : std::vector<u32>()) << c.hit_class;
        EXPECT_EQ(h.foreign_a0, c.foreign ? std::vector<u32>({event_at}) : std::vector<u32>()) << c.hit_class;
        // The turret's message does not depend on the action: it is posted for classes outside the
        // table and for the foreign entry as well.
        EXPECT_EQ(h.hits.size(), 1u) << "handed on first";
        EXPECT_TRUE(h.rec.to(object_event_default::address).empty());
    }
}

TEST(hud_armed_unit_carrier_event, other_events_take_the_default) {
    for (const u16 type : {2, 3, 4, 5}) {
        wreck_scene h;
        // With a turret linked and a value that would be a valid class 3 hit, nothing but the
        // event type can keep the handler from posting a message or playing the sound.
        h.block().set_turret(0, spawned(0));
        const object_event e(h.ctx, event_at);
        e.set_type(type);
        e.set_value(0x00030010);
        call<hud_armed_unit_carrier_event_tovak1>(h.ctx, e);
        const auto defaults = h.rec.to(object_event_default::address);
        ASSERT_EQ(defaults.size(), 1u);
        EXPECT_EQ(defaults[0].a0, event_at);
        EXPECT_TRUE(h.hits.empty());
        EXPECT_TRUE(h.sounds().empty());
    }
}

// In tovak2b the table and the entries lie at that image's offsets.
TEST(hud_armed_unit_carrier_event, tovak2b_reads_its_own_table) {
    wreck_scene h;
    constexpr u32 at = 0x80190000;
    // This image is loaded at its own base beside tovak1's, so a routine that used the other
    // image's table or entry addresses would give different results below.
    synthetic_overlay_load("tovak2b", &overlay_base_tovak2b, at, 0x23400);
    guest_write32(h.ctx, at + 0x940, at + 0x13ff4);      // class 3: its sound entry
    guest_write32(h.ctx, at + 0x940 + 4, at + 0x14020);  // class 4: its end entry
    guest_write32(h.ctx, at + 0x940 + 8, image(sound_entry));  // class 5: tovak1's entry is foreign here
    // An entry counts as known only by its address within the image being run. Here tovak1's sound
    // entry is just foreign code, so it has to be called with the event and must not play the
    // sound itself.
    stub_at(image(sound_entry), [&h](guest_context& g) { h.foreign_a0.push_back(g.a0()); });
    const object_event e(h.ctx, event_at);
    e.set_type(1);
    for (const u32 cls : {3u, 4u, 5u}) {
        e.set_value(cls << 16 | 0x10);
        call<hud_armed_unit_carrier_event_tovak2b>(h.ctx, e);
    }
    EXPECT_EQ(h.sounds(), std::vector<u32>({132}));
    EXPECT_EQ(h.foreign_a0, std::vector<u32>({event_at}));
}

TEST(hud_armed_unit_wreck, destroy_blows_the_carrier_up) {
    wreck_scene h;
    const game_object c = h.carrier();
    const hud_armed_unit_carrier_block p = h.block();
    c.set_flags_b(0x40);
    entity_record(h.ctx, c.entity()).set_flags_b(0x800);
    c.set_centre(0, -5), c.set_centre(1, 10), c.set_centre(2, -20000);
    // A voice of -1 means none is playing. Each pair has one slot in use and one free, which shows
    // that stopping skips the free engine slot and starting skips the occupied wreck slot.
    p.set_engine_voice_a(3), p.set_engine_voice_b(-1);
    p.set_wreck_voice_a(-1), p.set_wreck_voice_b(7);
    const entity_record cargo(h.ctx, cargo_entity_at);
    cargo.set_flags(0x4011);
    game_object(h.ctx, cargo_object_at).set_flags_e(0x2);
    p.set_cargo_entity(cargo_entity_at), p.set_cargo_object(cargo_object_at);
    call<hud_armed_unit_carrier_destroy_tovak1>(h.ctx);

    EXPECT_EQ(c.flags_b(), 0x41u);
    EXPECT_EQ(entity_record(h.ctx, c.entity()).flags_b(), 0x801u);
    ASSERT_EQ(h.explosions.size(), 1u);
    EXPECT_EQ(h.explosions[0], (std::array<s32, 3>{-5, 10, -20000}));
    EXPECT_EQ(h.rec.to(explosion_spawn::address)[0].a0, image(0x30588));
    const auto groups = h.rec.to(particle_group_create::address);
    ASSERT_EQ(groups.size(), 1u);
    // The fourth argument is taken from the record itself, so only the first three are held to
    // fixed values.
    EXPECT_EQ(groups[0], (recorded_call{particle_group_create::address, image(0x303bc), carrier_at + 20,
                                        image(0x30598), groups[0].a3}));
    EXPECT_EQ(p.wreck_particles(), group(0));
    // One wreck sound started, in the slot that had none.
    const auto played = h.rec.to(sound_play::address);
    ASSERT_EQ(played.size(), 1u);
    // The last argument is the address of the free slot, which is where the new voice, 40, is
    // found afterwards.
    EXPECT_EQ(played[0], (recorded_call{sound_play::address, 352, 0, 0, p.wreck_voice_a_address()}));
    EXPECT_EQ(p.wreck_voice_a(), 40);
    EXPECT_EQ(p.wreck_voice_b(), 7);
    // The fall's start.
    EXPECT_EQ(h.rec.to(floor_under_point_find::address)[0].a0, carrier_at);
    EXPECT_EQ(h.rec.to(floor_under_point_find::address)[0].a1, 0u);
    EXPECT_EQ(p.wreck_floor(), 100);
    EXPECT_EQ(p.wreck_fall_speed(), 0);
    EXPECT_EQ(p.wreck_bounces(), 2);
    // Every row (three of them) out of the collision tests, the body's summary stale.
    for (u32 r = 0; r < 4; ++r) EXPECT_EQ(collision_prim(h.ctx, prims_at + 124 * r).flags(), r < 3 ? 0x10au : 0x2u);
    EXPECT_EQ(collision_body(h.ctx, body_at).summary(), 0x8001u);
    // Engines off.
    EXPECT_EQ(h.rec.to(sound_stop::address).size(), 1u);
    EXPECT_EQ(h.rec.to(sound_stop::address)[0].a0, 3u);
    EXPECT_EQ(p.engine_voice_a(), -1);
    // The cargo let go.
    EXPECT_EQ(cargo.flags(), 0x11u);
    EXPECT_EQ(game_object(h.ctx, cargo_object_at).flags_e(), 0x4000002u);
    EXPECT_EQ(p.cargo_entity(), 0u);
    EXPECT_EQ(p.cargo_object(), 0u);
    EXPECT_EQ(h.rec.order().back(), objects_activate_class9::address);
}

// Without a floor under it the wreck rests where it is: it lands at once.
TEST(hud_armed_unit_wreck, no_floor_under_the_carrier_takes_its_own_height) {
    wreck_scene h;
    h.floor_answer = 0;
    // A null floor record would be read from address 0, so this marks the place of its height. A
    // routine that forgot the null check would store 0x7777 instead of -350.
    guest_write16(h.ctx, 2, 0x7777);  // what a floor record at 0 would give
    h.carrier().set_position(1, -350);
    call<hud_armed_unit_carrier_destroy_tovak1>(h.ctx);
    EXPECT_EQ(h.block().wreck_floor(), -350);
    // Heights grow downwards. The first frame's speed is 5, the wreck is already at its floor, and
    // so it is put back to -350 and one of the two bounces is used.
    EXPECT_EQ(h.fall(), 0u);
    EXPECT_EQ(h.motion().target(1), -350);
    EXPECT_EQ(h.block().wreck_bounces(), 1) << "landed on the first frame";
}

TEST(hud_armed_unit_wreck, falls_bounces_twice_and_rests_with_the_blast) {
    wreck_scene h;
    call<hud_armed_unit_carrier_destroy_tovak1>(h.ctx);
    // Drops what the destruction recorded, leaving only the fall's own calls in the lists.
    h.rec.calls.clear();
    h.explosions.clear();
    h.carrier().set_position(1, 0);
    h.motion().set_previous_angle(0, 1600);
    h.motion().set_previous_angle(2, -2520);
    std::vector<s32> landing_speeds;
    u32 frames = 0, answer = 0;
    s32 last_speed = 0;
    // The frame limit turns a wreck that never comes to rest into a failed check instead of an
    // endless loop.
    while (answer == 0 && frames < 200) {
        h.motion().set_commands(0x100);
        // Read before the step, since the step adds 5 and may then replace the speed with the
        // rebound. Hence speed + 5 is the landing speed.
        const s32 speed = h.block().wreck_fall_speed();
        answer = h.fall();
        ++frames;
        EXPECT_EQ(h.motion().commands(), 0x105u);
        // The resting frame also ends at height 100 but returns 1, so the answer has to be checked
        // for a landing to count as a bounce.
        if (h.motion().target(1) == 100 && answer == 0) {
            landing_speeds.push_back(speed + 5);
            EXPECT_EQ(h.block().wreck_fall_speed(), -((speed + 5) >> 2)) << "up with a quarter of its speed";
        }
        if (frames == 1) {
            EXPECT_EQ(h.motion().angle(0), 1300) << "13/16 a frame";
            // -2520 * 13 = -32760, and the shift by 4 rounds down, giving -2048 and not -2047.
            EXPECT_EQ(h.motion().angle(2), -2048);
        }
        last_speed = speed;
    }
    (void)last_speed;
    ASSERT_EQ(answer, 1u);
    EXPECT_EQ(landing_speeds.size(), 2u) << "two bounces, then rest";
    // The two bounces take the count from 2 to 0. The third landing finds 0, rests the wreck and
    // leaves -1.
    EXPECT_EQ(h.block().wreck_bounces(), -1);
    EXPECT_EQ(h.motion().target(1), 100);
    EXPECT_EQ(h.motion().params(), image(0x30080));
    EXPECT_EQ(h.motion().angle(0), 0);
    EXPECT_EQ(h.motion().angle(2), 0);
    // The wreck collides as one sphere of 1200 round the carrier.
    const collision_prim row0(h.ctx, prims_at);
    const model_face shape(h.ctx, shape_at);
    EXPECT_EQ(shape.face_class(), 1u);
    EXPECT_EQ(shape.flags(), 2u);
    EXPECT_EQ(shape.radius_squared(), 1440000u);
    EXPECT_EQ(std::vector<s16>({shape.centre(0), shape.centre(1), shape.centre(2)}), std::vector<s16>({0, 0, 0}));
    EXPECT_EQ(shape.extra_rotation(), 0u);
    // The sphere's centre is 0, 0, 0 relative to this transform, 20 bytes into the carrier, so it
    // stays with the carrier. The fixture's 0x99, 7 and 8 must be gone from the row.
    EXPECT_EQ(row0.transform(), carrier_at + 20);
    EXPECT_EQ(row0.group(), 0u);
    EXPECT_EQ(row0.mesh(), 0u);
    EXPECT_EQ(row0.flags(), 0x108u);
    // The other counted rows are switched off completely, which leaves row 0 as the wreck's only
    // collision shape.
    EXPECT_EQ(collision_prim(h.ctx, prims_at + 124).flags(), 0u);
    EXPECT_EQ(collision_prim(h.ctx, prims_at + 248).flags(), 0u);
    EXPECT_EQ(collision_prim(h.ctx, prims_at + 372).flags(), 0x2u) << "past the row count";
}

TEST(hud_armed_unit_wreck, tilt_decay_is_16_bit) {
    struct tilt_case {
        s16 before, after;
    };
    // The product is cut to 16 bits before the shift. 2520 * 13 = 32760 still fits and gives 2047,
    // but 2600 * 13 = 33800 wraps to -31736 and gives -1984. -1 stays -1 because the shift rounds
    // down.
    for (const tilt_case& c : {tilt_case{1600, 1300}, tilt_case{-2520, -2048}, tilt_case{2520, 2047},
                               tilt_case{2600, -1984}, tilt_case{-1, -1}}) {
        wreck_scene h;
        h.block().set_wreck_floor(1000);
        h.motion().set_previous_angle(0, c.before);
        h.motion().set_previous_angle(2, (s16)-c.before);
        EXPECT_EQ(call<hud_armed_unit_wreck_fall_step_tovak1>(h.ctx), 0u);
        EXPECT_EQ(h.motion().angle(0), c.after) << c.before;
        EXPECT_EQ(h.motion().angle(2), (s16)((s16)(13 * -c.before) >> 4)) << c.before;
    }
}

TEST(hud_armed_unit_wreck, a_wreck_below_its_floor_lands_at_once) {
    wreck_scene h;
    h.block().set_wreck_floor(100);
    h.block().set_wreck_bounces(2);
    h.block().set_wreck_fall_speed(0);
    // 300 is already past the floor at 100, so the step has to pull the wreck back up to it. The x
    // value does not fit in 16 bits and shows that targets take just the low half.
    h.carrier().set_position(0, 0x12345), h.carrier().set_position(1, 300), h.carrier().set_position(2, -5);
    EXPECT_EQ(h.fall(), 0u);
    EXPECT_EQ(h.motion().target(0), 0x2345) << "the low halves";
    EXPECT_EQ(h.motion().target(1), 100);
    EXPECT_EQ(h.motion().target(2), -5);
    EXPECT_EQ(h.block().wreck_bounces(), 1);
    EXPECT_EQ(h.block().wreck_fall_speed(), -1);  // -(5 >> 2)
}

TEST(hud_armed_unit_wreck, the_blast_kills_flagged_objects_within_2000) {
    wreck_scene h;
    h.carrier().set_position(0, 1000), h.carrier().set_position(1, 100), h.carrier().set_position(2, -500);
    h.carrier().set_flags_b(0x40), h.carrier().set_flags_c(0x11);
    // The limit is strict and squared: exactly 2000 away is spared, 1999 is not.
    const u32 at_2000 = h.other(0, 3000, 100, -500);           // d2 = 4 000 000: spared
    const u32 inside = h.other(1, 1000 + 1999, 100, -500);     // 3 996 001
    // 3 * 1154 * 1154 = 3 995 148, just under the limit, so the distance has to be taken over all
    // three axes.
    const u32 diagonal = h.other(2, 1000 + 1154, 100 + 1154, -500 + 1154);  // 3 995 148
    const u32 unflagged = h.other(3, 1000, 100, -500, false);
    // This object and the unflagged one stand right at the blast's centre, so only the class test
    // can spare them. A missing class must be checked before its flags are read.
    const u32 no_class = h.other(4, 1000, 100, -500);
    game_object(h.ctx, no_class).set_class_desc(0);
    h.live({at_2000, inside, diagonal, unflagged, no_class});
    h.block().set_wreck_floor(100);
    // With no bounces left and the wreck already at its floor, this first step is the one that
    // rests it and sets off the blast.
    h.block().set_wreck_bounces(0);
    EXPECT_EQ(call<hud_armed_unit_wreck_fall_step_tovak1>(h.ctx), 1u);
    // The carrier itself is tested like any other object.
    const std::vector<u32> killed = {carrier_at, inside, diagonal};
    std::vector<posted_event> want;
    // A kill is event type 2 sent from the carrier, and the order is that of the object list.
    for (u32 o : killed) want.push_back({2, carrier_at, o});
    EXPECT_EQ(h.posts, want);
    const auto blasts = h.rec.to(explosion_spawn::address);
    ASSERT_EQ(blasts.size(), 3u);
    for (u32 n = 0; n < 3; ++n) {
        EXPECT_EQ(blasts[n].a0, image(0x30498));
        EXPECT_EQ(blasts[n].a1, killed[n] + 40) << "at the object's position";
    }
    for (u32 o : killed) {
        EXPECT_EQ(game_object(h.ctx, o).flags_b(), 0x41u);
        EXPECT_EQ(game_object(h.ctx, o).flags_c(), 0x10u);
    }
    for (u32 o : {at_2000, unflagged, no_class}) {
        EXPECT_EQ(game_object(h.ctx, o).flags_b(), 0x40u);
        EXPECT_EQ(game_object(h.ctx, o).flags_c(), 0x11u);
    }
}

TEST(hud_armed_unit_wreck, a_list_that_does_not_close_stops_the_blast) {
    wreck_scene h;
    // Both objects are far out of reach, so the number of posts does not depend on how often the
    // walk goes round the loop.
    const u32 a = h.other(0, 30000, 0, 0), b = h.other(1, 30000, 0, 0);
    h.live({a, b});
    game_object(h.ctx, b).set_next(a);  // a loop without the sentinel
    h.block().set_wreck_floor(0);
    h.block().set_wreck_bounces(0);
    // The walk has to give up by itself here, and the step still reports the wreck at rest.
    EXPECT_EQ(call<hud_armed_unit_wreck_fall_step_tovak1>(h.ctx), 1u);
    EXPECT_EQ(h.posts.size(), 1u) << "the carrier only";
}

TEST(hud_armed_unit_wreck, a_body_without_rows_or_shape_is_left_alone) {
    for (const bool shapeless : {true, false}) {
        wreck_scene h;
        const collision_body body(h.ctx, body_at);
        if (shapeless) {
            collision_prim(h.ctx, prims_at).set_face(0);
            // With a null shape, writing the sphere would land in the first 28 bytes of memory.
            // This pattern shows any such write.
            for (u32 i = 0; i < 28; i += 4) guest_write32(h.ctx, i, 0x3c3c3c3c);
        } else {
            body.set_prims(0);
        }
        // The floor is kept far below, which shows that the body is reworked during the fall and
        // not only at rest.
        h.block().set_wreck_floor(1000);
        call<hud_armed_unit_wreck_fall_step_tovak1>(h.ctx);
        EXPECT_EQ(body.summary(), 0x8001u);
        if (shapeless) {
            for (u32 i = 0; i < 28; i += 4) EXPECT_EQ(guest_read32(h.ctx, i), 0x3c3c3c3cu) << i;
            // The counted rows are cleared even without a shape; what is skipped is filling row 0,
            // so its transform stays 0x99.
            EXPECT_EQ(collision_prim(h.ctx, prims_at).flags(), 0u);
            EXPECT_EQ(collision_prim(h.ctx, prims_at).transform(), 0x99u);
        } else {
            EXPECT_EQ(collision_prim(h.ctx, prims_at).flags(), 0x2u);
        }
    }
    // No collision body at all: the destruction and the fall go on without one.
    wreck_scene h;
    h.carrier().set_collision_body(0);
    call<hud_armed_unit_carrier_destroy_tovak1>(h.ctx);
    // Replaces the floor height of 100 found by the destruction, so that this step is still in the
    // air and returns 0.
    h.block().set_wreck_floor(1000);
    EXPECT_EQ(call<hud_armed_unit_wreck_fall_step_tovak1>(h.ctx), 0u);
    EXPECT_EQ(collision_prim(h.ctx, prims_at).flags(), 0x2u);
}

TEST(hud_armed_unit_wreck, settle_puts_the_wreck_at_rest) {
    wreck_scene h;
    const motion_record m = h.motion();
    m.set_angle(0, 300), m.set_angle(2, -300);
    m.set_commands(0x100);
    h.carrier_actor().set_bits(0x100000);
    EXPECT_EQ(call<hud_armed_unit_wreck_settle_tovak1>(h.ctx), 0u);
    EXPECT_EQ(m.angle(0), 0);
    EXPECT_EQ(m.angle(2), 0);
    EXPECT_EQ(m.params(), image(0x30080));
    // Settling adds only command 0x4, where a falling frame adds 0x5, and it levels the tilt at
    // once instead of letting it decay.
    EXPECT_EQ(m.commands(), 0x104u);
    EXPECT_EQ(h.carrier_actor().bits(), 0x120000u);
}
