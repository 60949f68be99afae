#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/library/firmware_stubs.h"
#include "game/library/format.h"
#include "game/library/vblank.h"
#include "game/library/card_lib.h"
#include "game/library/card_manager.h"
#include "game/library/pad_lib.h"
#include "runtime/firmware/firmware.h"
#include "runtime/core/events.h"
#include "runtime/devices/memcard.h"
#include "runtime/graphics/gpu.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"
#include "tests/game/library/card_machine.h"

namespace {
constexpr u32 name_a = 0x80120000, name_b = 0x80120040, data_out = 0x80121000, data_in = 0x80122000;
constexpr u32 entries = 0x80123000, count_word = 0x80123400, cb_address = 0x800a0100;

// A caller's frame holding the two words card_op_sync reports into.
struct sync_outputs : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, operation, 16);
    GUEST_FIELD(u32, result, 20);
    using guest_record::guest_record;
};

// A machine with the executable's card data in place, the manager started
// and the vertical blank running the manager's step.
struct card_machine : fresh_machine {
    guest_stub* prints;
    card_machine() {
        prints = &card_library_prepare(ctx);
        call<card_manager_init>(ctx);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) call<card_vblank_step>(ctx);
    }
    // Runs vertical blanks until the operation completes; its result.
    s32 finish(int limit = 200) {
        frames(1);
        for (int i = 0; i < limit && card_manager(ctx).done() == 0; ++i) frames(1);
        guest_frame f(ctx, 24);
        EXPECT_EQ(call<card_op_sync>(ctx, 1, 0, f.base() + 16), 1u);
        return (s32)peek32(f.base() + 16);
    }
    s32 read_or_write(bool write, u32 buffer, u32 offset, u32 length, u32 name = name_a) {
        u32 started = write ? call<card_file_write_start>(ctx, 0, name, buffer, offset, length)
                            : call<card_file_read_start>(ctx, 0, name, buffer, offset, length);
        if (!started) return -100;
        return finish();
    }
};

u8* card_frame_at(u32 n) { return card.image + card_frame_size * n; }
u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

// Sector numbers in the order the directory routines wrote them.
std::vector<u32> sectors_written(const std::string& log) {
    std::vector<u32> out;
    const std::string key = "memcard: directory sector ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
        out.push_back((u32)std::stoul(log.substr(at + key.size())));
    return out;
}
}  // namespace

// ------------------------------------------------------------- events

TEST(card_events, flags_combine_into_event_indexes) {
    card_machine m;
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ((u32)card_event_handles(m.ctx, k) & 0xff000000, 0xf1000000u) << k;
    struct case_ {
        std::vector<u32> specs;
        u32 pending, index;
    };
    const case_ cases[] = {{{0x0004}, 1, 0},         {{0x0004, 0x8000}, 3, 1}, {{0x0100}, 4, 2},
                           {{0x2000}, 8, 4},         {{0x8000, 0x0100}, 6, 3}, {{0x2000, 0x8000}, 10, 5},
                           {{0x2000, 0x0100, 0x0004}, 13, 6}};
    for (const case_& c : cases) {
        call<card_events_clear>(m.ctx);
        for (u32 spec : c.specs) call<fw_event_deliver>(m.ctx, card_event_class_a, spec);
        EXPECT_EQ(call<card_event_pending_a>(m.ctx), c.pending);
        EXPECT_EQ(call<card_event_pending_b>(m.ctx), 0u);
        EXPECT_EQ(call<card_event_wait_a>(m.ctx), c.index);
        EXPECT_EQ(call<card_event_pending_a>(m.ctx), 0u);
    }
    // The firmware answers the second slot's information request with a time-out.
    call<card_events_clear>(m.ctx);
    call<fw_card_info>(m.ctx, 0x10);
    EXPECT_EQ(call<card_event_wait_a>(m.ctx), card_event::timeout);
}

// A wait for an event that is never sent ends as a time-out instead of
// holding the game; the other group's flag survives it.
TEST(card_events, a_wait_without_an_answer_ends) {
    card_machine m;
    call<card_events_clear>(m.ctx);
    call<fw_event_deliver>(m.ctx, card_event_class_b, 0x0004);
    EXPECT_EQ(call<card_event_wait_a>(m.ctx), card_event::timeout);
    EXPECT_EQ(call<card_event_pending_b>(m.ctx), 1u);
    EXPECT_NE(m.read_file("qel.log").find("memcard: no answer from the card"), std::string::npos);
    EXPECT_EQ(call<card_event_wait_b>(m.ctx), card_event::io_end);
    call<card_manager_shutdown>(m.ctx);
    EXPECT_EQ(firmware.events[card_event_handles(m.ctx, 0) & 31].status, 0u);  // closed
}

// ------------------------------------------------------------- manager

TEST(card_manager, checks_and_directory_loads_follow_the_card) {
    card_machine m;
    card_manager_state s = card_manager(m.ctx);
    EXPECT_EQ(s.file_handle(), -1);
    EXPECT_EQ(s.report_new(0), 1);
    EXPECT_EQ(call<card_op_sync>(m.ctx, 1, 0, 0), (u32)-1);
    // The first check of a port finds a card it has not seen: new card.
    EXPECT_EQ(call<card_check_start>(m.ctx, 0), 1u);
    EXPECT_EQ(call<card_check_start>(m.ctx, 0x10), 0u);  // busy
    EXPECT_EQ(m.prints->calls.size(), 1u);
    EXPECT_EQ(m.prints->calls[0].a[0], msg_card_busy);
    m.frames(1);
    guest_frame_of<sync_outputs> f(m.ctx);
    f->set_operation(0x55);
    f->set_result(0x55);
    EXPECT_EQ(call<card_op_sync>(m.ctx, 1, f->operation_address(), f->result_address()), 0u);
    EXPECT_EQ(f->operation(), 1u);
    EXPECT_EQ(f->result(), 0u);
    EXPECT_EQ(m.finish(), card_result::new_card);
    EXPECT_EQ(call<card_op_sync>(m.ctx, 1, 0, 0), (u32)-1);  // collected
    // A directory load marks the port seen; the next check finds the card.
    EXPECT_EQ(call<card_load_dir_start>(m.ctx, 0), 1u);
    EXPECT_EQ(m.finish(), card_result::new_card);
    EXPECT_EQ(s.port_seen(), 1u);
    call<card_callback_set>(m.ctx, cb_address);
    auto& cb = stub_at(cb_address);
    EXPECT_EQ(call<card_check_start>(m.ctx, 0), 1u);
    EXPECT_EQ(m.finish(), card_result::ok);
    ASSERT_EQ(cb.calls.size(), 1u);
    EXPECT_EQ(cb.calls[0].a[0], (u32)card_operation::check);
    EXPECT_EQ(cb.calls[0].a[1], 0u);
    // The second slot has no card: three requests, then no card.
    s32 before = s.frames_since_check(0);
    EXPECT_EQ(call<card_check_start>(m.ctx, 0x10), 1u);
    EXPECT_EQ(m.finish(), card_result::no_card);
    EXPECT_EQ(s.report_new(1), 1);
    EXPECT_EQ(card_check_retries(m.ctx), 3);
    EXPECT_GT(s.frames_since_check(0), before);  // only the checked slot restarts its count
    EXPECT_LT(s.frames_since_check(1), s.frames_since_check(0));
    EXPECT_EQ(call<card_load_dir_start>(m.ctx, 0x10), 1u);
    EXPECT_EQ(m.finish(), card_result::no_card);
}

// A new-card answer shortly after a good check is the same card, taken
// silently; 128 vertical blanks later it is reported.
TEST(card_manager, new_card_answer_after_a_recent_check) {
    for (u32 frames : {127u, 128u}) {
        card_machine m;
        card_manager_state s = card_manager(m.ctx);
        s.set_report_new(0, 0);
        s.set_frames_since_check(0, (s32)frames);
        s.set_port_seen(1);
        int calls = 0;
        stub_at<fw_card_info>([&calls](guest_context&) {
            deliver_event(card_event_class_b, 0x0004);
            deliver_event(card_event_class_a, ++calls == 1 ? 0x2000 : 0x0004);
        });
        EXPECT_EQ(call<card_check_start>(m.ctx, 0), 1u);
        s32 r = m.finish();
        EXPECT_EQ(r, frames < 128 ? card_result::ok : card_result::new_card) << frames;
    }
}

TEST(card_manager, step_stack_holds_four_levels) {
    card_machine m;
    call<card_step_reset>(m.ctx);
    EXPECT_EQ(call<card_step_idle>(m.ctx), 1u);
    for (u32 i = 0; i < 4; ++i) {
        // A level used before: its step and words 1 to 3 start again at 0.
        for (u32 w = 0; w < 4; ++w) card_step_records(m.ctx, i).set_words(w, 99);
        call<card_step_push>(m.ctx, 0x800a0000 + 16 * i);
        EXPECT_EQ(card_step_depth(m.ctx), (s32)i);
        EXPECT_EQ(card_step_records(m.ctx, i).step(), 0);
        for (u32 w = 1; w < 4; ++w) EXPECT_EQ(card_step_records(m.ctx, i).words(w), 0) << i << " word " << w;
    }
    call<card_step_push>(m.ctx, 0x800a0100);
    EXPECT_EQ(card_step_depth(m.ctx), 3);
    EXPECT_EQ(card_step_functions(m.ctx, 3), 0x800a0030u);
    EXPECT_EQ(m.prints->calls.back().a[0], msg_card_stack_full);
    EXPECT_EQ(call<card_step_idle>(m.ctx), 0u);
}

// A step number past the end of the directory load's table ends the step with
// 0 and runs nothing: the word after the table is never taken for a block.
TEST(card_manager, directory_load_step_past_the_table_runs_nothing) {
    card_machine m;
    constexpr u32 elsewhere = 0x800e6800;
    guest_stub& beyond = stub_at(elsewhere, 1);
    poke32(card_load_dir_table.address + 4 * card_load_dir_table.count, elsewhere);
    const card_step_record rec(m.ctx, 0x80190000);
    rec.set_step((s32)card_load_dir_table.count);
    EXPECT_EQ(call<card_load_dir_step>(m.ctx, rec), 0u);
    EXPECT_TRUE(beyond.calls.empty());
    EXPECT_EQ(rec.step(), (s32)card_load_dir_table.count);
}

// ------------------------------------------ directory routines, services

TEST(card_directory, format_writes_every_frame_then_the_header) {
    card_machine m;
    card_image_load();
    std::memset(card.image, 0, card_image_size);  // an unformatted card
    EXPECT_EQ(call<card_format>(m.ctx, 0), 0u);
    std::vector<u32> want;
    for (u32 s = 1; s <= 35; ++s) want.push_back(s);
    want.push_back(0);
    EXPECT_EQ(sectors_written(m.read_file("qel.log")), want);
    EXPECT_EQ(card.image[0], 'M');
    EXPECT_EQ(card.image[1], 'C');
    for (u32 s = 0; s < 36; ++s) {
        const u8* f = card_frame_at(s);
        EXPECT_EQ(f[127], card_frame_checksum(f)) << s;
        if (s >= 1 && s <= 15) {
            EXPECT_EQ(le32(f), 0xa0u);
            EXPECT_EQ(f[8] | f[9] << 8, 0xffff);
        }
        if (s >= 16) {
            EXPECT_EQ(le32(f), 0xffffffffu);
        }
    }
    EXPECT_EQ(card_manager(m.ctx).port_seen(), 0u);
    // The second slot's sector calls all time out.
    EXPECT_EQ(call<card_format>(m.ctx, 0x10), 1u);
    EXPECT_EQ(call<card_file_create>(m.ctx, 0x10, name_a, 1), 1u);
}

TEST(card_directory, create_allocates_chains_and_refuses_what_does_not_fit) {
    card_machine m;
    call<card_format>(m.ctx, 0);
    poke_string(name_a, "BASLUS-01234QELSAVE0");  // 20 characters: no terminator on the card
    size_t log_start = m.read_file("qel.log").size();
    EXPECT_EQ(call<card_file_create>(m.ctx, 0, name_a, 3), 0u);
    EXPECT_EQ(sectors_written(m.read_file("qel.log").substr(log_start)), (std::vector<u32>{3, 2, 1}));
    struct want_ {
        u32 state, size, next;
    };
    const want_ wants[] = {{0x51, 24576, 1}, {0x52, 0, 2}, {0x53, 0, 0xffff}};
    for (u32 i = 0; i < 3; ++i) {
        const u8* f = card_frame_at(i + 1);
        EXPECT_EQ(le32(f), wants[i].state) << i;
        EXPECT_EQ(le32(f + 4), wants[i].size) << i;
        EXPECT_EQ((u32)(f[8] | f[9] << 8), wants[i].next) << i;
        EXPECT_EQ(f[127], card_frame_checksum(f)) << i;
    }
    EXPECT_EQ(std::string((const char*)card_frame_at(1) + 10, 20), "BASLUS-01234QELSAVE0");
    EXPECT_EQ(card_frame_at(1)[30], 0u);
    EXPECT_EQ(card_manager(m.ctx).port_seen(), 1u);
    // The same name again; then more blocks than are free; then no block at all.
    poke_string(name_b, "OTHER");
    EXPECT_EQ(call<card_file_create>(m.ctx, 0, name_a, 1), (u32)card_result::exists);
    EXPECT_EQ(m.prints->calls.back().a[0], msg_card_file_exists);
    log_start = m.read_file("qel.log").size();
    EXPECT_EQ(call<card_file_create>(m.ctx, 0, name_b, 13), (u32)card_result::no_room);
    EXPECT_EQ(call<card_file_create>(m.ctx, 0, name_b, 0), (u32)card_result::no_room);
    EXPECT_EQ(call<card_file_create>(m.ctx, 0, name_b, (u32)-2), (u32)card_result::no_room);
    EXPECT_EQ(sectors_written(m.read_file("qel.log").substr(log_start)), std::vector<u32>{});
    // A damaged chain: entry 4 starts a file through entry 5; entry 7 is a
    // middle block no file reaches, so it counts as free again.
    u8* f = card_frame_at(5);
    f[0] = 0x51;
    f[8] = 5;
    f[9] = 0;
    card_frame_at(6)[0] = 0x52;
    card_frame_at(8)[0] = 0x52;
    EXPECT_EQ(call<card_file_create>(m.ctx, 0, name_b, 1), 0u);
    EXPECT_EQ(le32(card_frame_at(4)), 0x51u);  // entry 3, the first free one
    EXPECT_EQ(call<card_file_create>(m.ctx, 0, name_b + 1, 10), (u32)card_result::no_room);
    EXPECT_EQ(call<card_file_create>(m.ctx, 0, name_b + 1, 9), 0u);
    EXPECT_EQ(card_directory_copy(m.ctx, 5).state(), 0x52u);  // still in use
    EXPECT_EQ(le32(card_frame_at(7)), 0x51u);                  // the new file starts at entry 6
    EXPECT_EQ(le32(card_frame_at(7) + 4), 9u * 8192);
    EXPECT_EQ(card_frame_at(7)[8], 7u);                        // then entry 7, reused
    EXPECT_EQ(le32(card_frame_at(15)), 0x53u);
}

// A chain may reach entry 14, the last: a file of entries 0 and 14 leaves 13 free blocks.
TEST(card_directory, a_chain_reaches_entry_14) {
    card_machine c;
    call<card_format>(c.ctx, 0);
    u8* first = card_frame_at(1);
    first[0] = 0x51;
    first[8] = 14;
    first[9] = 0;
    card_frame_at(15)[0] = 0x53;
    poke_string(name_b, "OTHER");
    EXPECT_EQ(call<card_file_create>(c.ctx, 0, name_b, 14), (u32)card_result::no_room);
    EXPECT_EQ(call<card_file_create>(c.ctx, 0, name_b, 13), 0u);
    EXPECT_EQ(le32(card_frame_at(15)), 0x53u) << "entry 14 still ends the first file";
}

TEST(card_services, list_create_delete) {
    card_machine m;
    call<card_format>(m.ctx, 0);
    const char* names[] = {"SAVE0", "SAVE1", "SAVE2", "SAVE3", "SAVE4", "OTHER"};
    for (const char* n : names) {
        poke_string(name_a, n);
        ASSERT_EQ(call<card_file_create>(m.ctx, 0, name_a, 1), 0u) << n;
    }
    auto list = [&](const char* pattern, u32 array, u32 first, u32 maximum) {
        poke_string(name_b, pattern);
        guest_frame f(m.ctx, 24);
        poke32(count_word, 0x77);
        u32 r = call<card_file_list>(m.ctx, 0, name_b, array, count_word, first, maximum);
        EXPECT_EQ(r, 0u) << pattern;
        return peek32(count_word);
    };
    EXPECT_EQ(list("SAVE?", entries, 2, 15), 3u);
    card_dir_entry e(m.ctx, entries + 2 * card_dir_entry::record_size);
    EXPECT_EQ(peek_string(e.name_address()), "SAVE4");
    EXPECT_EQ(e.size(), 8192u);
    EXPECT_EQ(e.attributes(), 0x50u);
    EXPECT_EQ(list("SAVE?", 0, 0, 15), 0u);
    EXPECT_EQ(list("NONE", entries, 0, 15), 0u);
    EXPECT_EQ(list("*", entries, 0, 15), 6u);
    EXPECT_EQ(list("*", entries, 0, 0), 0u);
    EXPECT_EQ(list(std::string(40, 'A').c_str(), entries, 0, 15), 0u);
    // Delete: present, then missing (checked by a directory load).
    poke_string(name_a, "SAVE1");
    EXPECT_EQ(call<card_file_delete>(m.ctx, 0, name_a), 0u);
    EXPECT_EQ(le32(card_frame_at(2)), 0xa0u);
    EXPECT_EQ(call<card_file_delete>(m.ctx, 0, name_a), (u32)card_result::no_file);
    EXPECT_EQ(list("SAVE?", entries, 0, 15), 4u);
    // A first-file call that keeps failing: the directory is loaded and its
    // result returned, the count left alone.
    auto& first = stub_at<fw_first_file>([](guest_context& c) {
        deliver_event(card_event_class_b, 0x8000);
        c.v0() = 0;
    });
    poke_string(name_b, "SAVE?");
    {
        guest_frame f(m.ctx, 24);
        poke32(count_word, 0x77);
        EXPECT_EQ(call<card_file_list>(m.ctx, 0, name_b, entries, count_word, 0, 15), 0u);
    }
    EXPECT_EQ(first.calls.size(), 4u);
    EXPECT_EQ(peek32(count_word), 0x77u);
    EXPECT_EQ(card_last_operation(m.ctx), card_operation::load_dir);
    // Busy while a background operation runs.
    call<card_check_start>(m.ctx, 0);
    EXPECT_EQ(call<card_file_delete>(m.ctx, 0, name_a), (u32)card_result::busy);
    EXPECT_EQ(call<card_file_create>(m.ctx, 0, name_a, 1), (u32)card_result::busy);
    EXPECT_EQ(call<card_format>(m.ctx, 0), (u32)card_result::busy);
    EXPECT_EQ(call<card_file_list>(m.ctx, 0, name_b, 0, 0, 0, 1), (u32)card_result::busy);
    EXPECT_EQ(m.prints->calls.back().a[0], msg_card_file_busy);
    ASSERT_EQ(card_manager(m.ctx).operation(), card_operation::check);  // the lowest operation number
    EXPECT_EQ(call<card_file_read_start>(m.ctx, 0, name_a, data_in, 0, 128), 0u);
    EXPECT_EQ(m.prints->calls.back().a[0], msg_card_file_busy);
}

// A directory reload that keeps failing is tried 8 times, each failure acknowledged as a new
// card, and ends with a failure.
TEST(card_services, a_failing_directory_reload_is_tried_8_times) {
    card_machine m;
    auto& loads = stub_at<fw_card_load>([](guest_context& c) {
        call<fw_event_deliver>(c, card_event_class_a, 0x8000);
        c.v0() = 1;
    });
    auto& acks = stub_at<card_new_card_ack>();
    EXPECT_NE(call<card_format>(m.ctx, 0), (u32)card_event::io_end);
    EXPECT_EQ(loads.calls.size(), 8u);
    EXPECT_EQ(acks.calls.size(), 8u);
}

// Deleting a file the card cannot open tries the open four times in all.
TEST(card_services, delete_opens_at_most_four_times) {
    card_machine m;
    call<card_format>(m.ctx, 0);
    auto& opens = stub_at<fw_file_open>((u32)-1);
    poke_string(name_a, "SAVE0");
    EXPECT_EQ(call<card_file_delete>(m.ctx, 0, name_a), (u32)card_result::no_file);
    EXPECT_EQ(opens.calls.size(), 4u);
}

// An erase that the card answers normally but that did not remove the file
// is not a success.
TEST(card_services, delete_after_a_failed_erase_is_not_a_success) {
    card_machine m;
    call<card_format>(m.ctx, 0);
    poke_string(name_a, "SAVE0");
    call<card_file_create>(m.ctx, 0, name_a, 1);
    stub_at<fw_file_erase>([](guest_context& c) {
        deliver_event(card_event_class_b, 0x0004);
        c.v0() = 0;
    });
    EXPECT_EQ(call<card_file_delete>(m.ctx, 0, name_a), (u32)card_result::no_file);
    EXPECT_EQ(le32(card_frame_at(1)), 0x51u);
}

// Reads and writes in 128-byte units through the firmware's file calls,
// checked against the card image byte by byte.
TEST(card_files, write_and_read_back_in_128_byte_units) {
    card_machine m;
    call<card_format>(m.ctx, 0);
    poke_string(name_a, "GAME");
    call<card_file_create>(m.ctx, 0, name_a, 1);
    std::vector<u8> data(384);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (u8)(i * 7 + 3);
    poke_bytes(data_out, data);
    EXPECT_EQ(m.read_or_write(true, data_out, 128, 384), card_result::ok);  // the create marked the port seen
    EXPECT_EQ(card_manager(m.ctx).file_handle(), -1);
    EXPECT_EQ(std::vector<u8>(card.image + card_block_size + 128, card.image + card_block_size + 512), data);
    EXPECT_EQ(m.read_or_write(false, data_in, 128, 384), card_result::ok);
    EXPECT_EQ(peek_bytes(data_in, 384), data);
    // A transfer that runs past the end of the file is not done.
    EXPECT_EQ(m.read_or_write(false, data_in, 8064, 256), card_result::error);
    EXPECT_EQ(card_manager(m.ctx).file_handle(), -1);
    // Refusals before anything is recorded; a missing file; no card.
    EXPECT_EQ(m.read_or_write(false, data_in, 64, 128), -100);
    EXPECT_EQ(m.prints->calls.back().a[0], msg_card_offset);
    EXPECT_EQ(m.read_or_write(false, data_in, 0, 200), -100);
    EXPECT_EQ(m.prints->calls.back().a[0], msg_card_length);
    poke_string(name_b, "NOTHERE");
    EXPECT_EQ(m.read_or_write(false, data_in, 0, 128, name_b), card_result::no_file);
    poke_string(name_b, std::string(30, 'N'));
    EXPECT_EQ(m.read_or_write(false, data_in, 0, 128, name_b), -100);
    EXPECT_EQ(call<card_file_read_start>(m.ctx, 0x10, name_a, data_in, 0, 128), 1u);
    EXPECT_EQ(m.finish(), card_result::no_card);
    EXPECT_EQ(card_manager(m.ctx).file_handle(), -1);
}

// A closed file's seek answers -1: the data step counts it as a failed
// transfer and ends with an error instead of asking for ever.
TEST(card_files, seek_failures_end_the_transfer) {
    card_machine m;
    call<card_format>(m.ctx, 0);
    poke_string(name_a, "GAME");
    call<card_file_create>(m.ctx, 0, name_a, 1);
    card_manager(m.ctx).set_port_seen(1);
    auto& seek = stub_at<fw_file_seek>((u32)-1);
    EXPECT_EQ(m.read_or_write(true, data_out, 0, 128), card_result::error);
    EXPECT_EQ(seek.calls.size(), 4u);  // one attempt per step, four transfers in all
    EXPECT_EQ(card_write_retries(m.ctx), 4);
}

// The listing's first-file call goes through the firmware's device table:
// the device's routine is saved and the hook put in its place. A device part
// longer than the name buffer is cut, never written past it.
TEST(card_directory, first_file_through_the_device_table) {
    card_machine m;
    card_directory_copy(m.ctx, 0).set_state(0x1234);
    // Joined with append, not `+`: g++ 12 takes the move of a `+` result for a write out of bounds (false).
    poke_string(name_a, std::string(60, 'x').append("0:*"));
    EXPECT_EQ(call<card_first_file>(m.ctx, name_a, entries), 0u);
    EXPECT_EQ(peek_string(card_device_name.address), std::string(39, 'x'));
    // The device part is the bytes of 59 (';') and more: a ':' (58) ends it.
    poke_string(name_a, "b;u0:*");
    call<card_first_file>(m.ctx, name_a, entries);
    EXPECT_EQ(peek_string(card_device_name.address), "b;u");
    EXPECT_EQ(card_directory_copy(m.ctx, 0).state(), 0x1234u);
    call<card_format>(m.ctx, 0);
    poke_string(name_b, "DATA");
    call<card_file_create>(m.ctx, 0, name_b, 2);
    poke_string(name_a, "bu00:D*");
    EXPECT_EQ(call<card_first_file>(m.ctx, name_a, entries), entries);
    EXPECT_EQ(peek_string(entries), "DATA");
    EXPECT_EQ(card_dir_entry(m.ctx, entries).size(), 16384u);
    EXPECT_EQ(peek_string(card_device_name.address), "bu");
    EXPECT_EQ(card_saved_device_routine(m.ctx), 0x80002000u);
    EXPECT_EQ(firmware_device_entry(m.ctx, firmware_device_table(m.ctx)).first_file(), card_first_file_hook::address);
}
