// Level 6d's attached part (collision body, following, hits handed on to the
// parent, messages) and the closing text roll (line placement, edge fades,
// heading style and the scroll), on a listed tovak6d image.
#include <gtest/gtest.h>

#include "game/library/clib.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/overlays/level_6/tovak6d_parts.h"
#include "game/records/attached_part_block.h"
#include "game/records/font_descriptor.h"
#include "game/records/gte_matrix.h"
#include "game/records/object_event.h"
#include "game/records/short_vector.h"
#include "game/records/text_roll_block.h"
#include "tests/game/overlays/level_6/level_6_fixture.h"

using namespace level_6_test;

namespace {

// Each record has its own stretch of guest memory. The block begins 196 bytes into the part, and
// the 256 bytes the creation test fills end at part_at + 452, well short of the entity 4096 bytes
// on. other_source only has to differ from parent_at, as nothing is stored there.
constexpr u32 part_at = 0x80130000, block_at = part_at + 196, entity_at = 0x80131000;
constexpr u32 parent_at = 0x80132000, matrix_at = 0x80133000, offset_at = 0x80133100;
constexpr u32 event_at = 0x80134000, other_source = 0x80135000;

// Creation, following and the event handler are called without naming an object, so current_object
// must point at the part before any of them runs. The block, entity and parent links have to be in
// place by then too.
struct parts_machine : level_6_machine {
    parts_machine() : level_6_machine("tovak6d", 0x16c38) {
        const game_object o(ctx, part_at);
        o.set_private_block(block_at);
        o.set_entity(entity_at);
        o.set_parent(parent_at);
        current_object.set(ctx, part_at);
    }
    game_object part() { return game_object(ctx, part_at); }
    attached_part_entity entity() { return attached_part_entity(ctx, entity_at); }
};

// What the parent was posted: the scratch event as it stood at the post.
struct post {
    u32 target, from;
    u16 type;
    u32 source, value, first_xy;
};

}  // namespace

TEST(tovak6d_attached_part, creation_builds_a_one_sphere_body_following_the_parent_matrix) {
    parts_machine m;
    // Creation takes no radius or matrix argument; both reach it through the spawn template, which
    // therefore has to be filled before the call.
    const attached_part_entity spawn(m.ctx, spawn_template.address);
    spawn.set_radius(300);
    spawn.set_matrix(matrix_at);
    // Filling the block with a non-zero pattern makes the zero checks below mean something: a
    // field that creation failed to clear would read as 0xdddd. The 256 bytes end exactly where
    // the second record does, 228 + 28.
    for (u32 off = 0; off < 256; off += 4) guest_write32(m.ctx, block_at + off, 0xdddddddd);
    call<attached_part_create>(m.ctx);
    // The square of the spawn radius, 300 * 300. It does not fit in 16 bits, so it is compared as
    // a full word in the object and in both records.
    constexpr u32 q = 90000;
    const u32 b = block_at;
    EXPECT_EQ(m.part().collision_body(), b);
    EXPECT_EQ(m.part().radius_squared(), (s32)q);
    // Body header, primitive, shape record, second record (the block's own offsets).
    EXPECT_EQ(guest_read32(m.ctx, b + 68), b + 76);
    // One primitive: the header's pointer at 68 leads to offset 76, whose first word leads on to
    // the shape at 200. These are absolute guest addresses into the same block, so moving any
    // piece means changing the pointer to it as well.
    EXPECT_EQ(guest_read8(m.ctx, b + 72), 1u);
    EXPECT_EQ(guest_read16(m.ctx, b + 74), 64u);
    EXPECT_EQ(guest_read32(m.ctx, b + 76), b + 200);
    EXPECT_EQ(guest_read32(m.ctx, b + 80), part_at + 20);
    EXPECT_EQ(guest_read8(m.ctx, b + 76 + 56), 0u);
    EXPECT_EQ(guest_read8(m.ctx, b + 76 + 57), 0u);
    EXPECT_EQ(guest_read16(m.ctx, b + 76 + 58), 64u);
    // The last of these words ends at 76 + 124 = 200, right where the shape record starts.
    for (u32 w : {108u, 112u, 116u, 120u}) EXPECT_EQ(guest_read32(m.ctx, b + 76 + w), 0u) << w;
    // Pairs of byte offset and expected word. The two records are 28 bytes apart and share this
    // layout, differing in the halfword at 4 (2 here, 1 in the second) and in the word at 24,
    // where only the second holds the matrix address.
    const std::vector<std::pair<u32, u32>> shape = {{0, 1}, {12, q}, {16, 0}, {24, 0}};
    for (auto [off, v] : shape) EXPECT_EQ(guest_read32(m.ctx, b + 200 + off), v) << off;
    for (u32 off : {6u, 8u, 10u, 20u}) EXPECT_EQ(guest_read16(m.ctx, b + 200 + off), 0u) << off;
    EXPECT_EQ(guest_read16(m.ctx, b + 204), 2u);
    const std::vector<std::pair<u32, u32>> second = {{0, 1}, {12, q}, {16, 0}, {24, matrix_at}};
    for (auto [off, v] : second) EXPECT_EQ(guest_read32(m.ctx, b + 228 + off), v) << off;
    EXPECT_EQ(guest_read16(m.ctx, b + 232), 1u);
    EXPECT_EQ(guest_read16(m.ctx, b + 248), 0u);
}

TEST(tovak6d_attached_part, follow_places_the_part_at_its_point_in_the_matrix_frame) {
    parts_machine m;
    // A quarter turn about y, then a translation.
    const gte_matrix r(m.ctx, matrix_at);
    // Row by row, with 4096 standing for 1.0: x takes the point's z, y stays, and z takes minus
    // the point's x.
    const s16 rot[9] = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
    for (u32 i = 0; i < 9; ++i) r.set_m(i, rot[i]);
    const s32 t[3] = {1000, 2000, -3000};
    for (u32 i = 0; i < 3; ++i) r.set_t(i, t[i]);
    const short_vector v(m.ctx, offset_at);
    v.set_x(100), v.set_y(-50), v.set_z(25);
    m.entity().set_matrix(matrix_at);
    m.entity().set_offset(offset_at);
    call<attached_part_follow>(m.ctx);
    // The point (100, -50, 25) turns into (25, -50, -100), and adding the translation gives (1025,
    // 1950, -3100). Leaving out the turn would give 1100 for x, so rotation and translation are
    // both proved.
    EXPECT_EQ(m.part().position(0), 1025);
    EXPECT_EQ(m.part().position(1), 1950);
    EXPECT_EQ(m.part().position(2), -3100);
}

TEST(tovak6d_attached_part, hits_go_on_to_the_parent_as_the_flags_say) {
    // handled means that the default handler gets the event; passed means that the parent is
    // posted one. They are separate because a hit can be handled without being passed on.
    struct row {
        const char* name;
        u16 type;
        u32 source, flags, value;
        bool handled, passed;
        u32 passed_value;
    };
    // Flag bit 0 passes the hit on and bit 1 doubles it, which has no effect on its own. Only the
    // low byte is doubled: 0x64 becomes 0xc8, while 0xc8 would become 0x190 and stops at 0xff. The
    // upper 24 bits, 0xabc530, come through unchanged.
    const row rows[] = {
        {"doubled", 1, other_source, 0x3, 0xabc53064, true, true, 0xabc530c8},
        {"doubled to the cap", 1, other_source, 0x3, 0xabc530c8, true, true, 0xabc530ff},
        {"passed as it is", 1, other_source, 0x1, 0xabc53064, true, true, 0xabc53064},
        {"double alone passes nothing", 1, other_source, 0x2, 0xabc53064, true, false, 0},
        {"kept", 1, other_source, 0, 0xabc53064, true, false, 0},
        {"from the parent", 1, parent_at, 0x3, 0xabc53064, false, false, 0},
        {"not a hit", 2, other_source, 0x3, 0xabc53064, true, false, 0},
    };
    for (const row& r : rows) {
        parts_machine m;
        m.entity().set_flags(r.flags);
        const object_event e(m.ctx, event_at);
        e.set_type(r.type);
        e.set_source(r.source);
        e.set_value(r.value);
        e.set_first_xy(0x00400030);
        std::vector<u32> defaults;
        std::vector<post> posts;
        stub_at<object_event_default>([&](guest_context& c) { defaults.push_back(c.a0()); });
        // The fields are copied out during the call, since the posted event sits in scratch memory
        // and need not keep its contents afterwards.
        stub_at<object_event_post>([&](guest_context& c) {
            const object_event s(c, c.a0());
            posts.push_back({c.a1(), c.a0(), s.type(), s.source(), s.value(), s.first_xy()});
        });
        call<attached_part_event>(m.ctx, e);
        // Default handling happens exactly once and on the part's own event, even when a hit is
        // passed on. An event whose source is the parent gets neither default handling nor a post.
        EXPECT_EQ(defaults, r.handled ? std::vector<u32>{event_at} : std::vector<u32>{}) << r.name;
        ASSERT_EQ(posts.size(), r.passed ? 1u : 0u) << r.name;
        if (!r.passed) continue;
        const post& p = posts[0];
        EXPECT_EQ(p.target, parent_at) << r.name;
        EXPECT_EQ(p.from, 0x800f12b0u) << r.name;
        EXPECT_EQ(p.type, 1) << r.name;
        EXPECT_EQ(p.source, other_source) << r.name;
        EXPECT_EQ(p.value, r.passed_value) << r.name;
        EXPECT_EQ(p.first_xy, 0x00400030u) << r.name;
        EXPECT_EQ(e.value(), r.value) << r.name;  // the part's own event is left as it was
    }
}

TEST(tovak6d_attached_part, messages_switch_the_flag_answer_and_zero_hit_points) {
    struct row {
        u32 message, argument;
        s16 health;
        u32 flags_c;
        u32 result;
        u32 flags_after;
        s16 health_after;
    };
    // Message 0 clears bit 0 of flags_c for argument 1 and sets it for 0 and 7, leaving bit 1
    // alone. Message 1 answers 1 only for health above zero, so -3 gives 0. Message 2 zeroes
    // health when its argument is 0. Message 3 changes nothing.
    const row rows[] = {
        {0, 1, 5, 0x3, 0, 0x2, 5}, {0, 0, 5, 0x2, 0, 0x3, 5}, {0, 7, 5, 0x0, 0, 0x1, 5},
        {1, 0, 5, 0x0, 1, 0x0, 5}, {1, 0, 0, 0x0, 0, 0x0, 0}, {1, 0, -3, 0x0, 0, 0x0, -3},
        {2, 0, 5, 0x0, 0, 0x0, 0}, {2, 1, 5, 0x0, 0, 0x0, 5}, {3, 0, 5, 0x1, 0, 0x1, 5},
    };
    for (const row& r : rows) {
        parts_machine m;
        m.part().set_health(r.health);
        m.part().set_flags_c(r.flags_c);
        EXPECT_EQ(call<attached_part_message>(m.ctx, entity_record(m.ctx, entity_at), part_at, r.message, r.argument),
                  r.result)
            << r.message << " " << r.argument;
        EXPECT_EQ(m.part().flags_c(), r.flags_after) << r.message << " " << r.argument;
        EXPECT_EQ(m.part().health(), r.health_after) << r.message << " " << r.argument;
    }
    // An entity without a live object: nothing is written, the answer is 0.
    parts_machine m;
    // Bit 0 of 0x1234 is clear, so if message 0 with argument 0 set its flag in this word through
    // the null object, it would read 0x1235.
    guest_write32(m.ctx, 0x68, 0x1234);
    EXPECT_EQ(call<attached_part_message>(m.ctx, entity_record(m.ctx, entity_at), 0u, 0u, 0u), 0u);
    EXPECT_EQ(guest_read32(m.ctx, 0x68), 0x1234u);
}

namespace {

constexpr u32 roll_at = 0x80140800, roll_block = roll_at + 196, view = 0x800f9000;
// The table's 214 halfwords take 428 bytes (0x1ac) and end exactly at style_1, so writing one
// entry more would overwrite that style.
constexpr u32 lines = image + 0x12748, style_1 = image + 0x128f4, style_2 = image + 0x12914;

struct drawn {
    u32 style, text, fade, view, index, kept, arguments;
    s16 y;
    u16 colour;
    bool operator==(const drawn&) const = default;
};
std::ostream& operator<<(std::ostream& o, const drawn& d) {
    return o << "{style " << std::hex << d.style << std::dec << " text " << d.text << " fade " << d.fade << " index "
             << d.index << " y " << d.y << " colour " << d.colour << "}";
}

struct roll_machine : level_6_machine {
    std::vector<drawn> draws;
    roll_machine() : level_6_machine("tovak6d", 0x16c38) {
        game_object(ctx, roll_at).set_private_block(roll_block);
        current_object.set(ctx, roll_at);
        main_view.set(ctx, view);
        // Giving line i the text id 100 + i lets a test tell from a recorded draw which line it
        // came from.
        for (u32 i = 0; i < 214; ++i) guest_write16(ctx, lines + 2 * i, (u16)(100 + i));
        font_descriptor(ctx, style_2).set_colour(77);
        // The first four arguments arrive in registers and the rest on the stack from sp + 16.
        // Position and colour are read from the style at once, because the same two style records
        // serve every line. The lambda holds this, so the fixture must stay where it was built.
        stub_at<font_text_draw_id>([this](guest_context& c) {
            const font_descriptor s(c, c.a0());
            draws.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16),
                             guest_read32(c, c.sp() + 20), guest_read32(c, c.sp() + 24), (s16)s.box_y(),
                             s.colour()});
        });
    }
    text_roll_block roll() { return text_roll_block(ctx, roll_block); }
    void line(u32 i, u16 entry) { guest_write16(ctx, lines + 2 * i, entry); }
};

}  // namespace

TEST(tovak6d_text_roll, line_0_is_first_drawn_at_239_in_the_fourth_frame) {
    roll_machine m;
    m.line(0, 0x8000 | 5);  // a heading
    call<text_roll_create>(m.ctx);
    EXPECT_EQ(m.roll().fraction(), 0);
    EXPECT_EQ(m.roll().top_y(), 240);
    // Each frame adds 2808, and on reaching 5880 that amount is taken off and the roll moves up
    // one pixel: 5616 + 2808 = 8424, leaving 2544.
    const s32 fractions[3] = {2808, 5616, 2544};
    for (s32 f : fractions) {
        call<text_roll_update>(m.ctx);
        EXPECT_EQ(m.roll().fraction(), f);
    }
    EXPECT_TRUE(m.draws.empty());
    EXPECT_EQ(m.roll().top_y(), 239);
    call<text_roll_update>(m.ctx);
    // The third frame drew at the old top of 240, below the screen, and only then moved to 239,
    // hence a first draw in the fourth. Bit 15 of the entry marks the heading: it is stripped from
    // the text id and turns the first style's colour to 8, while the second keeps its 77.
    EXPECT_EQ(m.draws, (std::vector<drawn>{{style_1, 5, 3840, view, 1, 0, 0, 239, 8},
                                           {style_2, 5, 3840, view, 2, 0, 0, 239, 77}}));
}

TEST(tovak6d_text_roll, lines_from_the_top_line_with_their_edges_and_gaps) {
    struct row {
        s32 top;
        u32 first_line;
        s32 first_y;
        u32 count;  // lines drawn (line 3 is empty)
    };
    const row rows[] = {
        {8, 0, 8, 19},    // y 8 .. 236, one gap
        {-25, 2, -1, 20}, // lines 2 .. 22, y -1 .. 239
        {240, 0, 0, 0},
        {-2556, 213, 0, 1},
        {-2568, 0, 0, 0},  // every line has left
    };
    for (const row& r : rows) {
        roll_machine m;
        m.line(3, 0);
        m.roll().set_top_y(r.top);
        // High enough to force a move in this very frame, 5000 + 2808 - 5880 = 1928, so the draws
        // checked below also show that lines are placed before the roll moves.
        m.roll().set_fraction(5000);
        call<text_roll_update>(m.ctx);
        ASSERT_EQ(m.draws.size(), 2 * r.count) << r.top;
        EXPECT_EQ(m.roll().top_y(), r.top - 1) << r.top;
        EXPECT_EQ(m.roll().fraction(), 1928) << r.top;
        if (r.count == 0) continue;
        EXPECT_EQ(m.draws[0].text, 100 + r.first_line) << r.top;
        EXPECT_EQ(m.draws[0].y, r.first_y) << r.top;
        // Each line is drawn twice, once per style, so neighbouring lines are two entries apart in
        // draws.
        for (u32 k = 0; k + 1 < r.count; ++k) {
            const drawn& a = m.draws[2 * k];
            const drawn& b = m.draws[2 * k + 2];
            EXPECT_EQ(b.y - a.y, (a.text == 102 ? 24 : 12)) << r.top << " " << a.text;  // a gap after line 2
            EXPECT_NE(a.text, 103u) << r.top;
        }
    }
    // Edge values at y 8, 230 and 100.
    struct edge {
        s32 y;
        u32 fade;
    };
    // The fade grows by 256 a pixel above 16 and below 224: (16 - 8) * 256 = 2048, (230 - 224) *
    // 256 = 1536, and 17 * 256 = 4352 at y -1. Both limits themselves give 0.
    for (const edge e : {edge{8, 2048}, edge{230, 1536}, edge{100, 0}, edge{16, 0}, edge{224, 0}, edge{-1, 4352}}) {
        roll_machine m;
        m.roll().set_top_y(e.y);
        call<text_roll_update>(m.ctx);
        ASSERT_FALSE(m.draws.empty()) << e.y;
        EXPECT_EQ(m.draws[0].fade, e.fade) << e.y;
        EXPECT_EQ(m.draws[1].fade, e.fade) << e.y;
        EXPECT_EQ(m.draws[0].colour, 1u) << e.y;
    }
}
