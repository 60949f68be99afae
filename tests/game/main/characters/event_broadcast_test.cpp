/*
 * Checks how event_broadcast turns one event into messages for the records linked to a starting
 * point. The class of each record picks a row through event_row_table, and the event picks a
 * signed byte in that row of event_message_rows. The fixture replaces the collection step with one
 * that fills the default array from a list of classes, and records the sends as pairs of id and
 * message.
 */
#include <gtest/gtest.h>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/entity_record.h"
#include "tests/game/main/call_recorder.h"

namespace {

constexpr u32 records_at = 0x80180000, start_at = 0x80170000;
constexpr u32 row_2 = 0x800130e8, row_19 = 0x80013118, no_row = 0x80013130;

// A ring whose collection yields records of the given class ids (ids 1000 + i),
// rows 2 and 19 of the message table filled, every class on row 2 except the
// ones a test changes.
struct broadcast_fixture {
    game_machine m;
    call_recorder log;
    std::vector<u16> classes;
    u32 reported = 0;  // the count the collection answers, 0 = the number of records
    broadcast_fixture() {
        for (u32 k = 0; k < event_row_table.count; ++k) event_row_table.set(m.ctx, k, row_2);
        // A row is four signed bytes indexed by event, so event 2 of row 19 is byte 19 * 4 + 2 =
        // 78. A negative byte means no message, while 0 is a real message number.
        const s8 r2[4] = {0, -1, 5, 9}, r19[4] = {3, 4, -1, 6};
        for (u32 e = 0; e < 4; ++e) {
            event_message_rows.set(m.ctx, 2 * 4 + e, r2[e]);
            event_message_rows.set(m.ctx, 19 * 4 + e, r19[e]);
        }
        log.watch(level_ref_collect::address, 0, [this](guest_context& c) {
            for (u32 i = 0; i < classes.size() && i < 16; ++i) {
                const entity_record r(c, records_at + 0x40 * i);
                r.set_id((s32)(1000 + i));
                r.set_type(classes[i]);
                level_ref_default_array.set(c, i, r.at);
            }
            // The answered count can be set apart from the list, because the broadcast must limit
            // it itself.
            c.v0() = reported != 0 ? reported : (u32)classes.size();
        });
        log.watch(object_send_message::address, 77);
    }
    // (id, message) of every message sent.
    std::vector<std::pair<u32, u32>> sent(u32 event, u32 start = start_at) {
        call<event_broadcast>(m.ctx, event, start);
        std::vector<std::pair<u32, u32>> out;
        for (const auto& c : log.to(object_send_message::address)) {
            EXPECT_EQ(c.a2, 0u);
            out.push_back({c.a0, c.a1});
        }
        return out;
    }
};

using sends = std::vector<std::pair<u32, u32>>;

TEST(event_broadcast, each_linked_record_gets_its_rows_message_for_the_event) {
    broadcast_fixture f;
    f.classes = {13, 170, 40, 41};
    // The table starts at class 13, so class 170 is entry 157.
    event_row_table.set(f.m.ctx, 170 - 13, row_19);
    event_row_table.set(f.m.ctx, 41 - 13, no_row);
    EXPECT_EQ(f.sent(0), (sends{{1000, 0}, {1001, 3}, {1002, 0}}));
    const auto collect = f.log.to(level_ref_collect::address);
    ASSERT_EQ(collect.size(), 1u);
    // The start address travels as the fourth argument of the collection call.
    EXPECT_EQ(collect[0], (recorded_call{level_ref_collect::address, 2, 0, 0, start_at}));
}

TEST(event_broadcast, negative_row_bytes_and_classes_outside_the_table_send_nothing) {
    struct row { u32 event; sends want; };
    const row rows[] = {
        {1, {{1001, 4}}},              // row 2 has -1 for event 1
        {2, {{1000, 5}, {1003, 5}}},   // row 19 has -1 for event 2
        {3, {{1000, 9}, {1001, 6}, {1003, 9}}},
    };
    for (const row& r : rows) {
        broadcast_fixture f;
        // Classes 13 and 170 are the two ends of the table; 12 and 171 fall just outside and are
        // skipped. Class 100 lies inside and uses row 2, which is why id 1003 appears in the
        // results.
        f.classes = {13, 170, 12, 100, 171};
        event_row_table.set(f.m.ctx, 170 - 13, row_19);
        EXPECT_EQ(f.sent(r.event), r.want) << r.event;
    }
}

TEST(event_broadcast, an_empty_ring_sends_nothing_and_the_start_may_be_the_current_object) {
    broadcast_fixture f;
    EXPECT_TRUE(f.sent(0, 0).empty());
    // A start of 0 is handed on unchanged, leaving its meaning to the collection.
    EXPECT_EQ(f.log.to(level_ref_collect::address)[0].a3, 0u);
}

TEST(event_broadcast, a_count_past_the_default_array_tells_only_its_ten_records) {
    broadcast_fixture f;
    // Fourteen matching records are reported but only ids 1000 to 1009 get a message, as the
    // default array has ten entries.
    f.classes.assign(14, 13);
    f.reported = 14;
    const auto out = f.sent(0);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out.back().first, 1009u);
}

}  // namespace
