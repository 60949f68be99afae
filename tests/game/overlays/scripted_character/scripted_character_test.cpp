// The scripted character's class handlers on a synthetic tovak1 image: set-up,
// release, messages, hit events, the effect switches and the engaged-id reset.
#include "tests/game/overlays/scripted_character/scripted_character_fixture.h"

using namespace scripted_character_test;

namespace {

// Writes one model point as three signed halfwords, x, y and z in that order, at a byte offset
// into the image's data block.
void point(guest_context& ctx, u32 offset, s16 x, s16 y, s16 z) {
    guest_write16(ctx, data_at + offset, (u16)x);
    guest_write16(ctx, data_at + offset + 2, (u16)y);
    guest_write16(ctx, data_at + offset + 4, (u16)z);
}

}  // namespace

// Runs the set-up for both variants. Variant 0 gets two particle groups and variant 1 four, while
// meshes, collision and sound fields come out the same.
TEST(scripted_character_create, builds_the_effect_from_the_model_and_hides_it) {
    for (u32 variant : {0u, 1u}) {
        SCOPED_TRACE(variant);
        character_machine h;
        // The state byte is carried over into the block's flags, so 0x40 is added to show that
        // more than the variant bit survives.
        h.entity().set_state_a(0x40 | variant);
        // Centroid: x sums to -7 (truncates to -2), y wraps past s16, z 300.
        point(h.ctx, 9500, -1, 30000, 100);
        point(h.ctx, 9548, -2, 10000, 100);
        point(h.ctx, 9596, -4, 0, 100);
        point(h.ctx, 9836, 10, -3, 7);
        point(h.ctx, 9916, 20, 0, 8);
        point(h.ctx, 9804, -5, 100, 0);
        point(h.ctx, 9932, 0, 101, 0);
        collision_prim(h.ctx, body_at + collision_body::record_size * 1 + collision_prim::record_size).set_flags(0x10);
        h.object().set_flags_e(0);
        call<scripted_character_create_tovak1>(h.ctx);

        EXPECT_EQ(h.actor().target_ref(), 0x7ffffffdu);
        EXPECT_EQ(h.actor().target(), 0u);
        EXPECT_EQ(h.actor().wait_counter(), 0x11);
        EXPECT_EQ(entry_table(h.ctx, component_at).aim_matrix(), bones_at + 1056);
        EXPECT_EQ(h.block().flags(), 0x40 | variant);

        // The order of the calls is checked as well as their arguments: the first two meshes hang
        // on the same bone address and the third on another.
        const auto assets = h.rec.to(mesh_instance_from_asset::address);
        ASSERT_EQ(assets.size(), 3u);
        EXPECT_EQ(assets[0].a0, at(0x2b03c));
        EXPECT_EQ(assets[0].a1, bones_at + 944);
        EXPECT_EQ(assets[1].a0, at(0x2b0dc));
        EXPECT_EQ(assets[1].a1, bones_at + 944);
        EXPECT_EQ(assets[2].a0, at(0x2b2a8));
        EXPECT_EQ(assets[2].a1, bones_at + 1024);
        for (const recorded_call& c : h.rec.to(mesh_instance_attach::address)) {
            EXPECT_EQ(c.a1, view_at);
            EXPECT_EQ(c.a2, 0u);
        }
        // The sum is cut to 16 bits before it is divided. 40000 wraps to -25536, and a third of
        // that is -8512; dividing first would give 13333.
        const s16 wrapped_y = (s16)(s16)(30000 + 10000) / 3;
        const gte_matrix a(h.ctx, matrix_a), b(h.ctx, matrix_b);
        EXPECT_EQ(mesh_instance(h.ctx, mesh_a).draw_mode(), 1);
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(a.m(i), 0) << i;  // identity, then zero scale
        // The matrix is scaled to nothing but still placed at the centroid, so the mesh is in
        // position and merely invisible. The x sum of -7 gives -2 because the division truncates,
        // where a shift would round down.
        EXPECT_EQ(a.t(0), -2);
        EXPECT_EQ(a.t(1), wrapped_y);
        EXPECT_EQ(a.t(2), 100);
        EXPECT_EQ(mesh_instance(h.ctx, mesh_b).depth_bias(), -5);
        EXPECT_EQ(b.t(0), -2);
        EXPECT_EQ(b.t(2), 100);
        // Vertices 0 and 17 of the third mesh are midpoints of two model points each, halved with
        // an arithmetic shift. In vertex 0, 10 and 20 give 15, and 7 and 8 give 7; in vertex 17,
        // -5 and 0 give -3, and 100 and 101 give 100.
        const mesh_vertex v0(h.ctx, vertices_c), v17(h.ctx, vertices_c + 8 * 17);
        EXPECT_EQ(v0.v(0), 15);
        EXPECT_EQ(v0.v(1), -2);  // -3 >> 1, arithmetic
        EXPECT_EQ(v0.v(2), 7);
        EXPECT_EQ(v17.v(0), -3);
        EXPECT_EQ(v17.v(1), 100);

        const auto groups = h.rec.to(particle_group_create::address);
        std::vector<u32> templates;
        for (const recorded_call& c : groups) templates.push_back(c.a0);
        // The shared groups are created first and the variant's two after them, so the templates
        // are compared as an ordered list.
        std::vector<u32> expected = {at(0x2adb0), at(0x2ae88)};
        if (variant) expected.insert(expected.end(), {at(0x2adf8), at(0x2ae40)});
        EXPECT_EQ(templates, expected);
        EXPECT_EQ(h.block().particles_a(), group_a);
        EXPECT_EQ(h.block().particles_b(), group_b);
        // Without the variant bit both fields stay 0, which release later takes as nothing to
        // destroy.
        EXPECT_EQ(h.block().particles_c(), variant ? group_c : 0u);
        EXPECT_EQ(h.block().particles_d(), variant ? group_d : 0u);
        for (u32 g : {group_a, group_b}) EXPECT_EQ(particle_group(h.ctx, g).flags(), 0x200000u);

        EXPECT_EQ(guest_read16(h.ctx, body_at + collision_body::record_size + 182), 0x8u);
        EXPECT_EQ(collision_body(h.ctx, body_at).summary() & 8, 8);
        EXPECT_EQ(guest_read16(h.ctx, shape_at + 6), 100u);
        EXPECT_EQ(guest_read16(h.ctx, shape_at + 10), 100u);
        // -1 stands for no sound held. 0 would not do, because release stops whatever other handle
        // it finds here.
        EXPECT_EQ(h.block().effect_sound(), -1);
        EXPECT_EQ(h.block().effect_phase(), 0);
        EXPECT_EQ(h.block().hold_frames(), 0);
    }
}

// The mesh call returns 0 for all three meshes. The set-up has to store those zeros and skip
// attaching and filling in the meshes, yet carry on with the particles and the sound field.
TEST(scripted_character_create, a_mesh_that_does_not_come_is_not_written_through) {
    character_machine h;
    h.entity().set_state_a(1);
    h.rec.watch(mesh_instance_from_asset::address, 0);  // no mesh instances to be had
    // The word covers bytes 72 to 75 of low memory, so a field write through a null mesh pointer
    // at +74 would disturb the pattern.
    guest_write32(h.ctx, 0x80000048, 0x5a5a5a5a);      // around +74 of a record at 0
    call<scripted_character_create_tovak1>(h.ctx);
    EXPECT_EQ(h.block().mesh_a(), 0u);
    EXPECT_EQ(h.block().mesh_b(), 0u);
    EXPECT_EQ(h.block().mesh_c(), 0u);
    EXPECT_TRUE(h.rec.to(mesh_instance_attach::address).empty());
    EXPECT_EQ(guest_read32(h.ctx, 0x80000048), 0x5a5a5a5au);
    EXPECT_EQ(h.rec.to(particle_group_create::address).size(), 4u);  // the rest of the set-up goes on
    EXPECT_EQ(h.block().effect_sound(), -1);
}

TEST(scripted_character_release, frees_everything_and_gives_back_only_its_own_engaged_id) {
    // The second pass puts 99 in the engaged id. Clearing that would take the attack turn away
    // from another character, so release has to compare it with its own id first.
    for (bool engaged_is_own : {true, false}) {
        character_machine h;
        const scripted_character_block b = h.block();
        b.set_effect_sound(7);
        b.set_mesh_a(mesh_a), b.set_mesh_b(mesh_b), b.set_mesh_c(mesh_c);
        // Group C is left out on purpose, so that the destroy calls show a gap in the middle being
        // skipped without ending the sequence.
        b.set_particles_a(group_a), b.set_particles_b(group_b), b.set_particles_d(group_d);
        h.set_engaged(engaged_is_own ? own_id : 99);
        call<scripted_character_release_tovak1>(h.ctx);
        ASSERT_EQ(h.rec.to(sound_stop::address).size(), 1u);
        EXPECT_EQ(h.rec.to(sound_stop::address)[0].a0, 7u);
        EXPECT_EQ(h.rec.to(sound_stop::address)[0].a1, 1u);
        // The handle is reset after the stop, so the block no longer names a sound that has ended.
        EXPECT_EQ(b.effect_sound(), -1);
        std::vector<u32> meshes, groups;
        for (const recorded_call& c : h.rec.to(mesh_instance_release_chain::address)) meshes.push_back(c.a0);
        for (const recorded_call& c : h.rec.to(particle_group_destroy::address)) groups.push_back(c.a0);
        EXPECT_EQ(meshes, (std::vector<u32>{mesh_a, mesh_b, mesh_c}));
        EXPECT_EQ(groups, (std::vector<u32>{group_a, group_b, group_d}));  // C is 0
        EXPECT_EQ(h.engaged(), engaged_is_own ? 0u : 99u);
    }
    character_machine quiet;  // no sound held: none stopped
    quiet.block().set_effect_sound(-1);
    call<scripted_character_release_tovak1>(quiet.ctx);
    EXPECT_TRUE(quiet.rec.to(sound_stop::address).empty());
}

// Each row starts from the same flags and target, and every field is checked for every message, so
// a message that changes something it should not is caught too. Messages outside 0 to 4, 200 and
// 201 are answered with 0.
TEST(scripted_character_message, answers_each_message_with_and_without_an_object) {
    struct message_case {
        s32 message;
        u32 argument;
        bool live;
        u32 reply;
    };
    const message_case cases[] = {
        {0, 0, true, 1},   {1, 0, true, 1},   {2, 0, true, 1},        {3, 0, true, 1},
        {4, 0, false, 1},  {200, 0x00050030, true, 1}, {0, 0, false, 1}, {1, 0, false, 1},
        {200, 0x00050030, false, 1}, {201, 0, false, 0xffffffff}, {-1, 0, true, 0}, {5, 0, true, 0},
        {199, 0, true, 0}, {202, 0, true, 0},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.message);
        character_machine h;
        h.object().set_flags_e(0x2000000);
        h.entity().set_flags(0x11);
        h.actor().set_target_ref(0x7ffffffd);
        // A null object stands for a character that is not live. Messages 0 and 200 are still
        // answered with 1 then, but leave the block unchanged.
        const u32 r = call<scripted_character_message_tovak1>(h.ctx, h.entity(), c.live ? object_at : 0u,
                                                              c.message, c.argument);
        EXPECT_EQ(r, c.reply);
        const bool live = c.live;
        EXPECT_EQ(h.actor().target_ref(), live && c.message == 0 ? 0x7fffffffu : 0x7ffffffdu);
        EXPECT_EQ(h.block().target_memory(), live && c.message == 0 ? 150 : 0);
        u32 e = 0x2000000;
        if (live && c.message == 1) e |= 0x4000000;
        if (live && c.message == 3) e = 0;
        EXPECT_EQ(h.object().flags_e(), e);
        // Message 4 works on the entity and not on the object, so it clears bit 0 with no object
        // present. The 0x10 beside it must stay.
        EXPECT_EQ(h.entity().flags(), c.message == 4 ? 0x10u : 0x11u);
        if (live && c.message == 200) {
            // The argument 0x00050030 splits into 0x30, or 48, frames from its low half and the
            // value 5 from its high half.
            EXPECT_EQ(h.block().hold_frames(), 48);
            EXPECT_EQ(h.block().hold_value(), 5);
            EXPECT_EQ(h.block().flags(), 0x8u);
        } else {
            EXPECT_EQ(h.block().flags(), 0u);
        }
    }
}

TEST(scripted_character_message, the_hold_value_answers_while_hold_frames_are_left) {
    character_machine h;
    call<scripted_character_message_tovak1>(h.ctx, h.entity(), object_at, 200, 0x00050030u);
    EXPECT_EQ(call<scripted_character_message_tovak1>(h.ctx, h.entity(), object_at, 201, 0u), 5u);
    h.block().set_hold_frames(0);
    EXPECT_EQ(call<scripted_character_message_tovak1>(h.ctx, h.entity(), object_at, 201, 0u), 0xffffffffu);
    // The value is signed and is widened on return. -3 comes back as 0xfffffffd, which stays
    // distinct from the 0xffffffff that means no hold.
    h.block().set_hold_frames(1), h.block().set_hold_value(-3);
    EXPECT_EQ(call<scripted_character_message_tovak1>(h.ctx, h.entity(), object_at, 201, 0u), (u32)-3);
}

namespace {

// A table whose three known cases lie at code offsets of the handler, and
// one entry naming code elsewhere.
constexpr u32 case_rated = 0xa900, case_random = 0xa940, case_silent = 0xa980, elsewhere = 0x20000;
// A copy of the tovak1 layout with the three hit cases filled in, so that the native handler
// recognises table entries which the plain layout leaves unknown.
const scripted_character_layout with_cases = [] {
    scripted_character_layout l = scripted_character_in_tovak1;
    l.hit_cases[0] = case_rated, l.hit_cases[1] = case_random, l.hit_cases[2] = case_silent;
    return l;
}();
constexpr u32 event_at = 0x80174000;

// Adds a jump table, a placed bone and a reusable event to the character fixture, so that a single
// call to hit prepares everything the event handler reads.
struct hit_machine : character_machine {
    hit_machine() {
        // Entry 0 belongs to kind 3 and entry 15 to kind 18, so kinds 3 to 6 reach the four
        // different targets in turn. Kinds 2 and 19 fall just outside the table.
        const u32 table[16] = {case_rated, case_random, case_silent, elsewhere, case_rated, case_rated, case_rated,
                               case_rated, case_rated, case_rated, case_rated, case_rated, case_rated, case_rated,
                               case_rated, case_silent};
        // The image's table holds full addresses, while the layout holds offsets, hence the
        // conversion with at().
        for (u32 k = 0; k < 16; ++k) guest_write32(ctx, at(0x6b4 + 4 * k), at(table[k]));
        // Bone 2 at (100, 240, -50): the near point is (100, 200, -50).
        const gte_matrix m = bone_record(ctx, bones_at + bone_record::record_size * 2).world();
        // The near point lies 40 units from the bone in y, so a handler measuring from the bone
        // itself would give other results in the distance test.
        m.set_t(0, 100), m.set_t(1, 240), m.set_t(2, -50);
        rec.watch(at(elsewhere));
    }
    // The default x of 5000 keeps a hit well away from the near point, so tests about sounds are
    // not mixed up with the near mark.
    object_event hit(u32 kind, s16 x = 5000, s16 y = 0, s16 z = 0, u32 flags = 0) {
        const object_event e(ctx, event_at);
        e.set_type(1);
        e.set_value_high((s16)(0x5a00 | kind));  // the kind is the low byte
        // x goes in the low half and y in the high half. The u16 casts keep a negative x from
        // spreading its sign bits over y.
        e.set_first_xy((u16)x | (u32)(u16)y << 16);
        e.set_first_z((u16)z);
        e.set_hit_flags(flags);
        return e;
    }
    std::vector<u32> sounds() {
        std::vector<u32> out;
        for (const recorded_call& c : rec.to(sound_play::address)) out.push_back(c.a0);
        return out;
    }
};

}  // namespace

TEST(scripted_character_event, hit_kinds_pick_their_case_from_the_table) {
    struct kind_case {
        u32 kind;
        u32 seed;
        std::vector<u32> sounds;
        bool elsewhere_called;
    };
    // Seed 0 steps to 12345 (bit 16 clear: 41); 0x12345 steps to a seed with bit 16 set.
    const u32 seed_b = [] {
        // The search stops at 3. Seeds 1 and 2 step to 0x41c67ea6 and 0x838ccd13, whose bit 16 is
        // clear, and 3 steps to 0xc5531b80, whose bit 16 is set.
        for (u32 s = 1;; ++s)
            if ((s * 0x41c64e6du + 12345u) & 0x10000) return s;
    }();
    const kind_case cases[] = {
        {3, 0, {43}, false},     {4, 0, {41}, false}, {4, seed_b, {42}, false}, {5, 0, {}, false},
        {6, 0, {}, true},        {18, 0, {}, false},  {2, 0, {}, false},         {19, 0, {}, false},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.kind);
        hit_machine h;
        game_progress(h.ctx).set_session_frames(100);
        game_random_seed.set(h.ctx, c.seed);
        const object_event e = h.hit(c.kind);
        scripted_character_event(h.ctx, with_cases, e);
        EXPECT_EQ(h.sounds(), c.sounds);
        EXPECT_EQ(h.rec.to(at(elsewhere)).size(), c.elsewhere_called ? 1u : 0u);
        // The default handler has to run exactly once whatever the kind, including the silent
        // kinds and those outside the table.
        ASSERT_EQ(h.rec.to(object_event_default::address).size(), 1u);
        for (const recorded_call& s : h.rec.to(sound_play::address)) {
            EXPECT_EQ(s.a1, 0u);
            EXPECT_EQ(s.a2, object_at + 40);
        }
    }
}

TEST(scripted_character_event, sound_43_plays_once_within_five_frames) {
    hit_machine h;
    game_progress(h.ctx).set_session_frames(100);
    scripted_character_event(h.ctx, with_cases, h.hit(3));
    EXPECT_EQ(h.block().hit_sound_at(), 100u);
    // 105 is five frames after the last sound and stays silent; 106 is six after it and plays. The
    // silent hit must not move hit_sound_at, or the one at 106 would be only a single frame later
    // and be dropped as well.
    game_progress(h.ctx).set_session_frames(105);
    scripted_character_event(h.ctx, with_cases, h.hit(3));
    game_progress(h.ctx).set_session_frames(106);
    scripted_character_event(h.ctx, with_cases, h.hit(3));
    EXPECT_EQ(h.sounds(), (std::vector<u32>{43, 43}));
    EXPECT_EQ(h.block().hit_sound_at(), 106u);
    // All five arguments: no flags, the object's position, no owner, 0.
    guest_stub& play = stub_at<sound_play>(0u);
    game_progress(h.ctx).set_session_frames(200);
    scripted_character_event(h.ctx, with_cases, h.hit(3));
    ASSERT_EQ(play.calls.size(), 1u);
    const stub_call& c = play.calls[0];
    EXPECT_EQ((std::vector<u32>{c.a[0], c.a[1], c.a[2], c.a[3], c.stack[0]}),
              (std::vector<u32>{43, 0, object_at + 40, 0, 0}));
}

TEST(scripted_character_event, a_hit_within_69_units_of_the_raised_bone_is_marked_near) {
    struct near_case {
        s16 x, y, z;
        u32 flags;
        u32 type;
        u32 marked;
    };
    // The near point is (100, 200, -50). An x of 169 is 69 away and marked, 170 is 70 away and
    // not; y 131 and z 20 repeat the two sides on the other axes. The last two rows hit the point
    // exactly but are ruled out by flag 8 or by the type.
    const near_case cases[] = {
        {169, 200, -50, 0, 1, 0x10}, {170, 200, -50, 0, 1, 0},    {100, 131, -50, 0, 1, 0x10},
        {100, 200, 20, 0, 1, 0},     {100, 200, -50, 8, 1, 0},    {100, 200, -50, 0, 2, 0},
    };
    for (const near_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z << " flags " << c.flags);
        hit_machine h;
        const object_event e = h.hit(3, c.x, c.y, c.z, c.flags);
        // hit() always writes type 1, so the row's type has to be set after it and before the
        // handler runs.
        e.set_type((u16)c.type);
        scripted_character_event(h.ctx, with_cases, e);
        EXPECT_EQ(e.hit_flags() & 0x10, c.marked);
        EXPECT_EQ(h.rec.to(object_event_default::address).size(), 1u);
        // Such events get no hit sound either, though the default handler still receives them.
        if (c.flags == 8 || c.type != 1) {
            EXPECT_TRUE(h.sounds().empty());
        }
    }
}

TEST(scripted_character_event, an_unknown_case_of_the_handler_runs_the_images_own_handler) {
    hit_machine h;  // tovak1's own layout knows no case offsets
    // The image's handler stand-in keeps the event it was given:
    // lui t0, 0x8017; jr ra; sw a0, 0x6000(t0).
    constexpr u32 kept = 0x80176000;
    // The store sits in the delay slot of the jump, so it still executes before the return. The
    // address is 0x80170000 plus 0x6000, which is kept.
    place_words(at(0xa860), {0x3c088017, 0x03e00008, 0xad046000});
    guest_write32(h.ctx, kept, 0);
    // Kind 3 leads to an address inside the handler that this layout does not know. The hit is
    // placed right on the near point, so the missing mark below shows that the hand-over happens
    // before the event is changed.
    call<scripted_character_event_tovak1>(h.ctx, h.hit(3, 100, 200, -50));
    EXPECT_EQ(guest_read32(h.ctx, kept), event_at);
    EXPECT_TRUE(h.sounds().empty());
    EXPECT_TRUE(h.rec.to(object_event_default::address).empty());  // the image's handler's own
    EXPECT_EQ(object_event(h.ctx, event_at).hit_flags() & 0x10, 0u);
    // Code elsewhere is called, and the event goes on natively.
    guest_write32(h.ctx, kept, 0);
    // Kind 6 leads outside the handler's code, which needs no known case: the target is simply
    // called and the rest is done natively.
    call<scripted_character_event_tovak1>(h.ctx, h.hit(6));
    EXPECT_EQ(h.rec.to(at(elsewhere)).size(), 1u);
    EXPECT_EQ(h.rec.to(object_event_default::address).size(), 1u);
    EXPECT_EQ(guest_read32(h.ctx, kept), 0u);
}

// The sign of the phase is the direction and its size the progress. Switching on makes it positive
// and switching off negative with the size kept, so 4 turns into -4 and an effect can reverse
// halfway. From 0, on starts it at 1 and off leaves it alone.
TEST(scripted_character_effect, on_and_off_move_the_phase) {
    struct phase_case {
        s16 before, on, off;
    };
    const phase_case cases[] = {{0, 1, 0}, {-4, 4, -4}, {4, 4, -4}, {11, 11, -11}, {-11, 11, -11}};
    for (const phase_case& c : cases) {
        SCOPED_TRACE(c.before);
        character_machine h;
        h.block().set_effect_phase(c.before);
        call<scripted_character_effect_on_tovak1>(h.ctx);
        EXPECT_EQ(h.block().effect_phase(), c.on);
        // Puts the starting phase back, so that off is tested on its own and not on the result of
        // on.
        h.block().set_effect_phase(c.before);
        call<scripted_character_effect_off_tovak1>(h.ctx);
        EXPECT_EQ(h.block().effect_phase(), c.off);
    }
}

// The id may be cleared only when the walk reaches the end of the object list without meeting a
// character. The last row places the character second, so looking at the first object alone would
// wrongly clear it.
TEST(scripted_character_absent_reset, clears_the_engaged_id_only_without_a_character) {
    constexpr u32 other_at = 0x80175000, other_entity = 0x80175200;
    struct list_case {
        const char* name;
        std::vector<u32> objects;
        u16 other_type;
        u32 engaged_after;
    };
    const list_case cases[] = {
        {"empty", {}, 0, 0},
        {"one character", {object_at}, 0, 42},
        {"another class only", {other_at}, 7, 0},
        {"character after another", {other_at, object_at}, 7, 42},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.name);
        character_machine h;
        game_object(h.ctx, other_at).set_entity(other_entity);
        entity_record(h.ctx, other_entity).set_type(c.other_type);
        if (c.objects.empty()) {
            // The list is circular through its head, so an empty one is a head that links to
            // itself.
            game_object(h.ctx, object_list.address).set_next(object_list.address);
        } else if (c.objects.size() == 1) {
            h.object_list_only({c.objects[0]});
        } else {
            h.object_list_only({c.objects[0], c.objects[1]});
        }
        h.set_engaged(42);
        call<scripted_character_absent_reset_tovak1>(h.ctx);
        EXPECT_EQ(h.engaged(), c.engaged_after);
    }
}

// The list must lead back to its head before the absence of a character is proven. When the walk
// cannot get there the id of 42 is kept, since a character might still be using it.
TEST(scripted_character_absent_reset, a_list_that_breaks_off_keeps_the_engaged_id) {
    constexpr u32 other_at = 0x80175000, other_entity = 0x80175200;
    character_machine h;
    game_object(h.ctx, object_list.address).set_next(other_at);
    game_object(h.ctx, other_at).set_entity(other_entity);
    entity_record(h.ctx, other_entity).set_type(7);
    game_object(h.ctx, other_at).set_next(0);  // a null link
    h.set_engaged(42);
    call<scripted_character_absent_reset_tovak1>(h.ctx);
    EXPECT_EQ(h.engaged(), 42u);
    // The object now links to itself, so the walk never meets the head or a null. The call can
    // only return if the number of steps is bounded.
    game_object(h.ctx, other_at).set_next(other_at);  // a loop that never comes back
    call<scripted_character_absent_reset_tovak1>(h.ctx);
    EXPECT_EQ(h.engaged(), 42u);
}
