#include <gtest/gtest.h>

#include "game/kernel/render_views.h"
#include "game/records/weapon_definition.h"
#include "tests/game/main/hud/target_fixture.h"

namespace {
// The five labels of the colour switch, in code order: health, range,
// fixed, threat, fixed and last.
constexpr u32 label(u32 rule) { return 0x80042e00 + 0x20 * rule; }
enum : u32 { health_rule, range_rule, fixed_rule, threat_rule, last_rule };

// A target in front of the hero, its class named by text 600, and the two
// templates.
struct info : target_machine {
    static constexpr u32 hero = 0x8017d000;
    game_object t = object(10);
    class_descriptor cls{ctx, t.class_desc()};
    std::vector<u16> measured_flags;  // info_text's flags at each measuring draw
    s16 measured_height = 37;

    info(std::vector<u32> rules = {health_rule, range_rule, fixed_rule, threat_rule, last_rule, fixed_rule,
                                   fixed_rule}) {
        for (u32 n = 0; n < 7; ++n) info_colour_cases.set(ctx, n, label(rules[n]));
        hero_object.set(ctx, hero);
        cls.set_class_word_148(600);
        text_id(600, "DRONE");
        text_id(601, "A flying drone");
        text_id(target_text_none, "UNKNOWN");
        text_id(target_text_plain, "R#C00 #C00 #C00 #C00");
        text_id(target_text_profiled, "#C00h #C00r #C00f #C00t #C00z #C00");
        stub_at<hud_text_draw>([this](guest_context& c) {
            const hud_text box(c, c.a1());
            if (c.a0() == 0) {
                measured_flags.push_back(box.text_flags());
                box.set_text_bottom((u16)measured_height);
            }
        });
        lock().set_target(t.at);
    }
    void at_distance(s32 dx, s32 dz) {
        game_object(ctx, hero).set_position_x(100);
        game_object(ctx, hero).set_position_z(-50);
        t.set_position_x(100 + dx);
        t.set_position_z(-50 + dz);
    }
    void profiled() { cls.set_object_flags(0x8); }
    void update() { call<target_info_update>(ctx); }
    std::string template_now() const { return read(lock().info_text().text_start()); }
};
}  // namespace

TEST(target_info, a_new_target_sets_up_its_texts) {
    info f;
    game_random_seed.set(f.ctx, 1);
    f.update();
    const target_lock_record l = f.lock();
    EXPECT_EQ(l.described_target(), f.t.at);
    EXPECT_EQ(f.read(l.name_text().text_start()), "DRONE");
    EXPECT_EQ(l.info_text().text_start(), text_table(f.ctx, target_text_plain));
    EXPECT_EQ(l.info_arguments(0), distance_text);
    EXPECT_EQ(f.read(l.info_arguments(1)), "A flying drone");
    // Measured with the layout-only bit, which is cleared again.
    EXPECT_EQ(f.measured_flags, std::vector<u16>{hud_text_bits::measure_only});
    EXPECT_EQ(l.info_text().text_flags() & hud_text_bits::measure_only, 0);
    EXPECT_EQ(l.info_box_target(), 37);
    // The chatter: the game's shared seed stepped once; (seed >> 16) & 0x7fff mod 5.
    const u32 seed = 1u * 0x41c64e6du + 12345u;
    EXPECT_EQ(game_random_seed(f.ctx), seed);
    const auto chatter = f.log.to(sound_play::address);
    ASSERT_EQ(chatter.size(), 1u);
    EXPECT_EQ(chatter[0].a0, target_chatter_sounds + 28 * (((seed >> 16) & 0x7fff) % 5));
    // The same target again: nothing set up anew.
    f.measured_flags.clear();
    f.update();
    EXPECT_TRUE(f.measured_flags.empty());
    EXPECT_EQ(f.log.to(sound_play::address).size(), 1u);
}

// A profiled class gets the long template with its four arguments; names by
// variant; fall-backs for a missing name and an empty description.
TEST(target_info, names_descriptions_and_templates) {
    struct row {
        const char* name;
        s32 word;      // class word +148; -1: a variant table
        bool profiled;
        const char* want_name;
        const char* want_description;
    };
    const row rows[] = {
        {"plain", 600, false, "DRONE", "A flying drone"},
        {"no name", 700, false, "UNKNOWN", "UNKNOWN"},
        {"empty description", 610, true, "TURRET", "TURRET"},
        {"by variant", -1, true, "SENTRY", "Guards the gate"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        info f;
        f.text_id(610, "TURRET");
        f.text_id(611, "");
        f.text_id(620, "SENTRY");
        f.text_id(621, "Guards the gate");
        if (r.word < 0) {
            const u32 table = f.text("");
            for (u16 k = 0; k < 3; ++k) guest_write16(f.ctx, table + 2 * k, (u16)(618 + k));
            entity_record(f.ctx, f.t.entity()).set_variant(2);
            f.cls.set_class_word_148(table);
        } else {
            f.cls.set_class_word_148((u32)r.word);
        }
        if (r.profiled) f.profiled();
        f.update();
        const target_lock_record l = f.lock();
        EXPECT_EQ(f.read(l.name_text().text_start()), r.want_name);
        if (r.profiled) {
            EXPECT_EQ(l.info_text().text_start(), text_table(f.ctx, target_text_profiled));
            EXPECT_EQ((std::array<u32, 3>{l.info_arguments(0), l.info_arguments(1), l.info_arguments(2)}),
                      (std::array<u32, 3>{health_text, distance_text, threat_text}));
            EXPECT_EQ(f.read(l.info_arguments(3)), r.want_description);
        } else {
            EXPECT_EQ(f.read(l.info_arguments(1)), r.want_description);
        }
    }
}

// Health percent, threat and distance of a profiled target.
TEST(target_info, values_of_a_profiled_target) {
    struct row {
        s16 health, max;
        s32 distance;
        bool near_flag;
        u8 base;
        const char *health_text, *threat_text, *distance_text;
    };
    const row rows[] = {
        {45, 60, 1000, true, 100, "75", "100", "5"},   // 100 + 192 capped at 256
        {11, 60, 1999, true, 0, "18", "50", "9"},      // (4000 - 1999) x 256 / 4000 = 128 -> 50
        {-5, 60, 4000, true, 76, "0", "29", "20"},     // at 4000 or more: the base alone
        {300, 0, 0, false, 200, "100", "N/A!", "0"},   // no maximum: 100; no flag: the default text
        {20000, 100, 3, true, 255, "9999", "100", "0"}, // four digits at most
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.health);
        info f;
        f.profiled();
        f.t.set_health(r.health);
        f.cls.set_health((u16)r.max);
        f.cls.set_base_threat(r.base);
        f.t.set_flags_e(r.near_flag ? 0x400 : 0);
        for (u32 i = 0; i < 5; ++i) guest_write8(f.ctx, threat_text_default + i, (u8)"N/A!"[i]);
        f.at_distance(r.distance, 0);
        f.update();
        EXPECT_EQ(f.read(health_text), r.health_text);
        EXPECT_EQ(f.read(threat_text), r.threat_text);
        EXPECT_EQ(f.read(distance_text), r.distance_text);
        EXPECT_EQ(f.lock().distance_squared(), (u32)(r.distance * r.distance));
    }
}

// The colour digits after each "#C": ordinary targets 42, range, 42 and
// stop; profiled ones by the case table; the last code stops the walk.
TEST(target_info, colour_codes_of_the_templates) {
    struct row {
        const char* name;
        bool profiled;
        u32 weapon;
        u32 range_squared;
        s16 health;
        const char* want;
    };
    const row rows[] = {
        {"plain, in range", false, 2, 1000000, 100, "R#C42 #C11 #C42 #C00"},
        {"plain, out of range", false, 2, 999999, 100, "R#C42 #C12 #C42 #C00"},
        {"plain, no weapon", false, 6, 0, 100, "R#C42 #C12 #C42 #C00"},
        {"profiled, healthy", true, 2, 1000000, 60, "#C12h #C11r #C42f #C11t #C42z #C00"},
        {"profiled, hurt", true, 2, 0, 59, "#C16h #C12r #C42f #C11t #C42z #C00"},
        {"profiled, nearly dead", true, 2, 0, 19, "#C11h #C12r #C42f #C11t #C42z #C00"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        info f;
        if (r.profiled) f.profiled();
        f.t.set_health(r.health);
        f.t.set_flags_e(0x400);
        f.cls.set_base_threat(10);
        weapon_inventory(f.ctx).set_current_weapon((s32)r.weapon);
        weapon_table(f.ctx, 2).set_range_squared(r.range_squared);
        f.at_distance(600, 800);  // distance squared 1000000
        f.update();
        EXPECT_EQ(f.template_now(), r.want);
    }
}

// A code at the template's very end keeps the string's end (the digits are
// written only before it); the threat rule gives 12 without a threat.
TEST(target_info, colour_codes_at_the_edges) {
    struct row {
        const char* text;
        const char* want;
    };
    const row rows[] = {{"ab#C", "ab#C"}, {"#C0", "#C4"}, {"#C..#C..", "#C42#C12"}, {"#C#C#C", "#C42#C"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        info f({fixed_rule, threat_rule, health_rule, range_rule, last_rule, fixed_rule, fixed_rule});
        f.profiled();
        f.text_id(target_text_profiled, r.text);
        f.text("zzzzzzzz");  // what follows the template in memory
        f.update();
        EXPECT_EQ(f.template_now(), r.want);
    }
}

// Without a target the texts fall back once; the box shrinks to nothing.
TEST(target_info, losing_the_target) {
    info f;
    f.update();
    f.lock().set_target(0);
    f.update();
    const target_lock_record l = f.lock();
    EXPECT_EQ(l.described_target(), 0u);
    EXPECT_EQ(l.info_text().text_start(), 0u);
    EXPECT_EQ(f.read(l.name_text().text_start()), "UNKNOWN");
    EXPECT_EQ(l.info_box_target(), 0);
    l.name_text().set_text_start(0x1234);
    f.update();  // nothing more to do
    EXPECT_EQ(l.name_text().text_start(), 0x1234u);
}

namespace {
struct box_draw : target_machine {
    std::vector<u32> drawn;  // text records drawn, in order
    std::vector<std::array<s16, 4>> rects;
    box_draw() {
        stub_at<hud_text_draw>([this](guest_context& c) {
            EXPECT_EQ(c.a0(), ot_entry(window));
            drawn.push_back(c.a1());
        });
        stub_at<view_set_rect>([this](guest_context& c) {
            EXPECT_EQ(c.a0(), window);
            const vram_rect r(c, c.a1());
            rects.push_back({r.x(), r.y(), r.w(), r.h()});
        });
        guest_write32(ctx, hud_default_colour, 0xff123456);
        lock().name_text().set_text_bottom(12);  // h = 13
    }
    void frame() {
        guest_write32(ctx, ot_entry(hud_layer), 0x00ffffff);
        call<target_info_box_draw>(ctx);
    }
};
}  // namespace

// The description box eases a quarter of the way (at least 1) each frame.
TEST(target_info_box, height_eases_towards_its_target) {
    struct row {
        u16 from, to;
        std::vector<u16> want;
    };
    const row rows[] = {{0, 40, {10, 18, 24, 28, 31, 34, 36, 37, 38, 39, 40, 40}},
                        {40, 0, {30, 22, 16, 12, 9, 6, 4, 3, 2, 1, 0, 0}}};
    for (const row& r : rows) {
        box_draw b;
        b.lock().set_info_box_height(r.from);
        b.lock().set_info_box_target(r.to);
        std::vector<u16> got;
        for (size_t i = 0; i < r.want.size(); ++i) {
            b.frame();
            got.push_back(b.lock().info_box_height());
        }
        EXPECT_EQ(got, r.want);
    }
}

// Two polylines round the name, the description's open outline while the
// box has a height, and the shaded fill, linked into the HUD layer.
TEST(target_info_box, frame_lines_and_fill) {
    for (bool description : {false, true}) {
        SCOPED_TRACE(description);
        box_draw b;
        b.lock().set_flags(0x7);
        if (description) {
            b.lock().info_text().set_text_start(b.text("words"));
            b.lock().set_info_box_height(20);
            b.lock().set_info_box_target(20);
        }
        b.frame();
        EXPECT_EQ(b.rects, (std::vector<std::array<s16, 4>>{{344, 40, 148, 162}}));
        const target_lock_record l = b.lock();
        EXPECT_EQ(b.drawn, description ? (std::vector<u32>{l.name_text().at, l.info_text().at})
                                       : std::vector<u32>{l.name_text().at});
        if (description) { EXPECT_EQ(l.info_text().scroll(), 13); }
        if (description) { EXPECT_EQ(l.info_text().scroll_target(), 13); }
        EXPECT_EQ(l.flags(), 0x5u);
        const s32 s = description ? 20 + 13 + 3 : 13 + 1;
        const u32 c = 0x123456;
        std::vector<std::vector<u32>> want = {
            {0xe1000220, 0x4a000000 | c, screen_xy(340, 40), screen_xy(487, 40), screen_xy(487, 53), 0x55555555},
            {0xe1000220, 0x4a000000 | c, screen_xy(340, 40), screen_xy(340, 53), screen_xy(487, 53), 0x55555555},
        };
        if (description)
            want.push_back({0xe1000220, 0x4e000000 | c, screen_xy(340, 54), screen_xy(340, s + 40), screen_xy(487, s + 40), screen_xy(487, 54),
                            0x55555555});
        want.push_back({0xe1000200, 0x62002000, screen_xy(341, 40), (u32)146 | (u32)s << 16});
        std::vector<std::vector<u32>> got;
        for (u32 p : b.hud_packets()) got.push_back(b.words(p));
        EXPECT_EQ(got, want);
        EXPECT_EQ(packet_write_ptr(b.ctx), hud_machine::packets + (description ? 108u : 76u));
    }
    box_draw b;  // no room for 108 bytes: the texts only
    b.room(108);
    b.frame();
    EXPECT_TRUE(b.hud_packets().empty());
    EXPECT_EQ(b.drawn.size(), 1u);
}
