// The scripted character's module in the later images: each layout's rows on
// its own synthetic image, and the second event handler.
#include "tests/game/overlays/scripted_character/scripted_character_fixture.h"

using namespace scripted_character_test;

namespace {

// Must stay outside as images grow. For the second handler, an unknown table entry inside the
// image hands over the whole event, while one outside is just called, so an overlap would test the
// wrong path.
constexpr u32 outside = 0x80158000;  // code outside every synthetic image
constexpr u32 event_at = 0x80174000;

// Plain function pointers hide the per-image template calls, so one loop can drive every image.
// Events and entities cross as raw guest addresses and are wrapped in their record types inside
// each row.
struct character_image {
    const char* name;
    u32* base;
    const scripted_character_layout* layout;
    void (*create)(guest_context&);
    void (*release)(guest_context&);
    void (*effect_on)(guest_context&);
    void (*event)(guest_context&, u32 event);
    u32 (*message)(guest_context&, u32 entity, u32 object, s32 message, u32 argument);
};
// The initialisers are positional, so their order has to match the fields of character_image. The
// trailing comma lets the image list expand straight into the array's braces.
#define QEL_CHARACTER_TEST_IMAGE(ov)                                                                           \
    character_image{#ov,                                                                                       \
                    &overlay_base_##ov,                                                                        \
                    &scripted_character_in_##ov,                                                               \
                    [](guest_context& c) { call<scripted_character_create_##ov>(c); },                         \
                    [](guest_context& c) { call<scripted_character_release_##ov>(c); },                        \
                    [](guest_context& c) { call<scripted_character_effect_on_##ov>(c); },                      \
                    [](guest_context& c, u32 e) { call<scripted_character_event_##ov>(c, object_event(c, e)); }, \
                    [](guest_context& c, u32 e, u32 o, s32 m, u32 a) {                                         \
                        return call<scripted_character_message_##ov>(c, entity_record(c, e), o, m, a);         \
                    }},
const character_image images[] = {QEL_SCRIPTED_CHARACTER_IMAGES(QEL_CHARACTER_TEST_IMAGE)};
#undef QEL_CHARACTER_TEST_IMAGE

// Every call writes the same record at event_at, so a second event overwrites the first. The u16
// casts stop a negative coordinate from spreading into its neighbour: x = -50 becomes 0xffce and
// leaves the y half alone. The kind shares its word with 0x5a00, so the whole value cannot serve
// as a table index.
object_event hit_event(guest_context& ctx, u32 kind, u32 flags = 0, s16 x = 5000, s16 y = 0, s16 z = 0) {
    const object_event e(ctx, event_at);
    e.set_type(1);
    e.set_value_high((s16)(0x5a00 | kind));
    e.set_first_xy((u16)x | (u32)(u16)y << 16);
    e.set_first_z((u16)z);
    e.set_hit_flags(flags);
    return e;
}

}  // namespace

// Each image's rows work on its own data block, engaged id and hit-kind table.
TEST(scripted_character_layouts, each_images_rows_use_its_own_data) {
    for (const character_image& i : images) {
        SCOPED_TRACE(i.name);
        const scripted_character_layout& l = *i.layout;
        character_machine h(i.name, i.base, l.image.size, l.engaged_id);
        // Has to be set before create runs, because the number of particle groups expected below
        // follows from it.
        h.entity().set_state_a(1);  // three attacks: four particle groups
        i.create(h.ctx);
        std::vector<u32> assets, templates;
        for (const recorded_call& c : h.rec.to(mesh_instance_from_asset::address)) assets.push_back(c.a0);
        for (const recorded_call& c : h.rec.to(particle_group_create::address)) templates.push_back(c.a0);
        // Both lists are compared in call order, not sorted. Each expected address starts from
        // this layout's data offset, so a row that used another data offset would fail here.
        EXPECT_EQ(assets, (std::vector<u32>{at(l.data + 0x28c), at(l.data + 0x32c), at(l.data + 0x4f8)}));
        EXPECT_EQ(templates,
                  (std::vector<u32>{at(l.data), at(l.data + 0xd8), at(l.data + 0x48), at(l.data + 0x90)}));

        // Message 201 is expected to give back the upper half of the argument sent with message
        // 200: 0x00070010 >> 16 is 7. The two sends cannot be swapped.
        i.message(h.ctx, entity_at, object_at, 200, 0x00070010u);
        EXPECT_EQ(i.message(h.ctx, entity_at, object_at, 201, 0), 7u);
        i.effect_on(h.ctx);
        EXPECT_EQ(h.block().effect_phase(), 1);

        // A hit whose table entry names code outside the image: called, then the default.
        h.rec.watch(outside);
        // The table starts at kind 3, so kind 5 is entry 5 - 3 = 2, which lies 8 bytes in.
        guest_write32(h.ctx, at(l.hit_kinds + 4 * 2), outside);  // kind 5
        i.event(h.ctx, hit_event(h.ctx, 5).at);
        EXPECT_EQ(h.rec.to(outside).size(), 1u);
        EXPECT_EQ(h.rec.to(object_event_default::address).size(), 1u);

        // Starting from own_id gives the zero below its meaning, since a release that did nothing
        // would leave own_id in place.
        h.set_engaged(own_id);
        i.release(h.ctx);
        EXPECT_EQ(h.engaged(), 0u);
    }
}

namespace {

// Offsets into the image, not addresses. They need to differ from one another, because the handler
// tells the cases apart by comparing table entries with them.
constexpr u32 case_loud = 0x4700, case_soft = 0x4740, case_silent = 0x4780;

struct event_b_image {
    const char* name;
    u32* base;
    const scripted_character_event_b_layout* layout;
    void (*event)(guest_context&, u32 event);
};
// The list passes three arguments per image, so the macro has to accept three, though a row is
// built from the first alone.
#define QEL_EVENT_B_TEST_IMAGE(ov, at_, table)                                                                \
    event_b_image{#ov, &overlay_base_##ov, &scripted_character_event_b_in_##ov,                               \
                  [](guest_context& c, u32 e) { call<scripted_character_event_b_##ov>(c, object_event(c, e)); }},
const event_b_image event_b_images[] = {QEL_SCRIPTED_CHARACTER_EVENT_B_IMAGES(QEL_EVENT_B_TEST_IMAGE)};
#undef QEL_EVENT_B_TEST_IMAGE

// tovak2a's layout with its three known cases placed in the synthetic image.
const scripted_character_event_b_layout with_cases = [] {
    scripted_character_event_b_layout l = scripted_character_event_b_in_tovak2a;
    l.hit_cases[0] = case_loud, l.hit_cases[1] = case_soft, l.hit_cases[2] = case_silent;
    return l;
}();

// A machine whose table sends kind 4 to the soft case, kinds 5 and 18 to the silent one and the
// other kinds from 3 to 17 to the loud one. The table holds full addresses, hence at(), while the
// layout's hit_cases hold bare offsets.
struct event_b_machine : character_machine {
    event_b_machine() : character_machine("tovak2a", &overlay_base_tovak2a, tovak2a_image.size, 0x100) {
        const u32 table[16] = {case_loud, case_soft, case_silent, case_loud, case_loud, case_loud, case_loud, case_loud,
                               case_loud, case_loud, case_loud, case_loud, case_loud, case_loud, case_loud, case_silent};
        for (u32 k = 0; k < 16; ++k) guest_write32(ctx, at(0x3c0 + 4 * k), at(table[k]));
        // Bone 12 at (100, 240, -50): the near point is (100, 200, -50).
        const gte_matrix m = bone_record(ctx, bones_at + bone_record::record_size * 12).world();
        // The handler measures from 40 below the bone's y, so 240 here puts the near point at y =
        // 200.
        m.set_t(0, 100), m.set_t(1, 240), m.set_t(2, -50);
    }
    std::vector<u32> sounds() {
        std::vector<u32> out;
        for (const recorded_call& c : rec.to(sound_play::address)) out.push_back(c.a0);
        return out;
    }
};

}  // namespace

TEST(scripted_character_event_b, sounds_by_the_table_every_time) {
    struct kind_case {
        u32 kind, flags, type;
        std::vector<u32> sounds;
    };
    // Kinds 3 and 18 are the first and last table entries, and 2 and 19 fall just outside on
    // either side. The last two rows repeat kind 3, which would play 64, to show that flag 8 or a
    // type other than 1 silences it.
    const kind_case cases[] = {
        {3, 0, 1, {64}}, {4, 0, 1, {63}}, {5, 0, 1, {}}, {18, 0, 1, {}}, {2, 0, 1, {}}, {19, 0, 1, {}},
        {3, 8, 1, {}},   {3, 0, 2, {}},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " flags " << c.flags << " type " << c.type);
        // A fresh machine for each case keeps recorded calls from adding up, which the count of
        // exactly one default call relies on.
        event_b_machine h;
        // The hit sits exactly on the near point, so distance can never be what withholds the mark
        // in these cases.
        const object_event e = hit_event(h.ctx, c.kind, c.flags, 100, 200, -50);
        e.set_type((u16)c.type);
        scripted_character_event_b(h.ctx, with_cases, e);
        EXPECT_EQ(h.sounds(), c.sounds);
        EXPECT_EQ(h.rec.to(object_event_default::address).size(), 1u);
        // The near mark: only for a hit without bit 0x8.
        EXPECT_EQ(e.hit_flags() & 0x10, (c.type == 1 && c.flags == 0) ? 0x10u : 0u);
    }
    // Sound 64 twice in one frame plays twice; the arguments are the object's position and zeros.
    event_b_machine h;
    // Installed before the events so that both calls land in it. It keeps the stack words too,
    // which the check of the fifth argument needs.
    guest_stub& play = stub_at<sound_play>(0u);
    scripted_character_event_b(h.ctx, with_cases, hit_event(h.ctx, 3));
    // Kind 6 is entry 3, also the loud case, so two different kinds ask for the same sound.
    scripted_character_event_b(h.ctx, with_cases, hit_event(h.ctx, 6));
    ASSERT_EQ(play.calls.size(), 2u);
    for (const stub_call& c : play.calls)
        EXPECT_EQ((std::vector<u32>{c.a[0], c.a[1], c.a[2], c.a[3], c.stack[0]}),
                  (std::vector<u32>{64, 0, object_at + 40, 0, 0}));
}

TEST(scripted_character_event_b, the_near_test_uses_bone_12) {
    struct near_case {
        s16 x, y, z;
        u32 marked;
    };
    // The limit is a distance below 70: x = 169 is 69 away from 100 and marked, 170 is 70 away and
    // not. Likewise y = 131 is 69 away from 200, and z = 20 is 70 away from -50.
    const near_case cases[] = {{169, 200, -50, 0x10}, {170, 200, -50, 0}, {100, 131, -50, 0x10}, {100, 200, 20, 0}};
    for (const near_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        event_b_machine h;
        // Kind 5 is a silent case, and still the mark is expected, so it does not depend on a
        // sound being played.
        const object_event e = hit_event(h.ctx, 5, 0, c.x, c.y, c.z);
        scripted_character_event_b(h.ctx, with_cases, e);
        EXPECT_EQ(e.hit_flags() & 0x10, c.marked);
    }
}

// An entry naming code of the image that no case matches: the image's own
// handler takes the event; code outside the image is called and the event
// goes on natively. Every image's row reads its own table.
TEST(scripted_character_event_b, unknown_entries_and_every_images_table) {
    {
        event_b_machine h;
        constexpr u32 kept = 0x80176000;
        // The address of kept is also written into these words as the halves 0x8017 and 0x6000, so
        // the constant and the words have to change together.
        place_words(at(0x4678), {0x3c088017, 0x03e00008, 0xad046000});  // keeps a0 at `kept`
        guest_write32(h.ctx, kept, 0);
        guest_write32(h.ctx, at(0x3c0), at(0x4800));
        call<scripted_character_event_b_tovak2a>(h.ctx, hit_event(h.ctx, 3));
        EXPECT_EQ(guest_read32(h.ctx, kept), event_at);
        // The native side must do nothing before it hands the event over, or the image's handler
        // would repeat the sound or the default handling.
        EXPECT_TRUE(h.sounds().empty());
        EXPECT_TRUE(h.rec.to(object_event_default::address).empty());
    }
    for (const event_b_image& i : event_b_images) {
        SCOPED_TRACE(i.name);
        const scripted_character_event_b_layout& l = *i.layout;
        character_machine h(i.name, i.base, l.image.size, 0x100);
        // The watch has to be in place before the event is sent, since the call to this address is
        // counted from the recorder.
        h.rec.watch(outside);
        // Kind 18 is entry 15, the last one, 60 bytes into the table, so this also checks that the
        // range reaches its end in every image.
        guest_write32(h.ctx, at(l.hit_kinds + 4 * 15), outside);  // kind 18
        i.event(h.ctx, hit_event(h.ctx, 18).at);
        EXPECT_EQ(h.rec.to(outside).size(), 1u);
        EXPECT_EQ(h.rec.to(object_event_default::address).size(), 1u);
    }
}
