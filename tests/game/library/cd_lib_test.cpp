// The CD-ROM library against the emulated drive with the test disc: the
// command engine (bytes written, first and second responses, retries,
// time-outs), the drive start-up and mixing, background reads with restarts,
// and the file search through its caches.
#include <gtest/gtest.h>

#include <vector>

#include "game/library/format.h"
#include "runtime/core/events.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/spu.h"
#include "tests/game/library/disc_sound_fixture.h"

namespace {
constexpr u32 buffer = 0x80120000;
constexpr u32 result = 0x80118000;
constexpr u32 position = 0x80118010;

// Counts the calls of a native function while its own body still runs.
template <class F>
int& count_calls() {
    static int n;
    n = 0;
    stub_at<F>([](guest_context& c) {
        ++n;
        F::body(c);
    });
    return n;
}

void set_position(guest_context& ctx, u32 sector) { call<cd_sector_to_position>(ctx, sector, position); }
}  // namespace

TEST(cd_lib, positions_and_sectors_convert_both_ways) {
    fresh_machine m;
    struct case_ {
        u32 sector;
        u8 msf[3];
    } cases[] = {{0, {0x00, 0x02, 0x00}}, {16, {0x00, 0x02, 0x16}}, {4349, {0x00, 0x59, 0x74}}, {4350, {0x01, 0x00, 0x00}},
                 {269849, {0x59, 0x59, 0x74}}};
    for (auto c : cases) {
        poke32(position, 0xeeeeeeee);
        EXPECT_EQ(call<cd_sector_to_position>(m.ctx, c.sector, position).at, position);
        EXPECT_EQ(peek_bytes(position, 4), (std::vector<u8>{c.msf[0], c.msf[1], c.msf[2], 0xee})) << c.sector;
        EXPECT_EQ(call<cd_position_to_sector>(m.ctx, position), c.sector);
    }
}

TEST(cd_lib, start_up_resets_the_drive_and_sets_the_mix) {
    disc_sound_machine t;
    auto& puts = stub_at<debug_puts>();
    spu_register_write(0x1f801db8, 0);
    ASSERT_TRUE(t.start_drive());
    EXPECT_EQ(cd_complete_callback(t.ctx), cd_complete_event_forward::address);
    EXPECT_EQ(cd_ready_callback(t.ctx), cd_ready_event_forward::address);
    EXPECT_EQ(cd_read_end_callback(t.ctx), cd_read_end_event_forward::address);
    EXPECT_EQ(irq_env(t.ctx).handlers(2), cd_irq_handler::address);
    EXPECT_EQ(cd_last_command(t.ctx), cd_cmd_unmute);
    EXPECT_EQ(cd_sync_state(t.ctx), cd_state_complete);
    EXPECT_EQ(cd_drive_status(t.ctx), 0x02u);  // motor on, idle
    EXPECT_EQ(puts.calls.size(), 1u);
    EXPECT_EQ(puts.calls[0].a[0], msg_cd_reset);
    EXPECT_EQ(spu_register_read(0x1f801d80), 0x3fffu);
    EXPECT_EQ(spu_register_read(0x1f801db0), 0x3fffu);
    EXPECT_EQ(spu_register_read(0x1f801daa), 0xc001u);
    EXPECT_EQ((std::vector<u8>(cd.volume, cd.volume + 4)), (std::vector<u8>{0x80, 0, 0x80, 0}));
    EXPECT_EQ(call<cd_check_ready>(t.ctx, 1), 2u);
    EXPECT_EQ(call<cd_check_ready>(t.ctx, 0), 2u);

    const cd_mix_levels levels(t.ctx, position);
    levels.set_left_to_left(0x11);
    levels.set_left_to_right(0x22);
    levels.set_right_to_right(0x33);
    levels.set_right_to_left(0x44);
    EXPECT_EQ(call<cd_set_mix_volume>(t.ctx, levels), 1u);
    EXPECT_EQ((std::vector<u8>(cd.volume, cd.volume + 4)), (std::vector<u8>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(cd.index, 3u);
}

TEST(cd_lib, start_up_keeps_a_main_volume_already_set) {
    disc_sound_machine t;
    spu_register_write(0x1f801d80, 0x1234);
    spu_register_write(0x1f801dba, 0x1234);  // the right side sounds already
    ASSERT_TRUE(t.start_drive());
    EXPECT_EQ(spu_register_read(0x1f801d80), 0x1234u);
}

TEST(cd_lib, commands_write_their_parameters_and_wait_for_both_responses) {
    disc_sound_machine t;
    ASSERT_TRUE(t.start_drive());
    // Set the position: three parameter bytes, one acknowledge.
    set_position(t.ctx, 20);
    EXPECT_EQ(call<cd_command_wait>(t.ctx, cd_command_set_position, position, result), 1u);
    EXPECT_EQ(peek_bytes(cd_last_position.address, 3), (std::vector<u8>{0x00, 0x02, 0x20}));
    EXPECT_EQ(cd.seek_target, 20u);
    EXPECT_EQ(peek_bytes(result, 2), (std::vector<u8>{0x02, 0x00}));
    // The mode byte is remembered.
    guest_write8(t.ctx, position, 0x80);
    EXPECT_EQ(call<cd_command_wait>(t.ctx, cd_cmd_set_mode, position, 0), 1u);
    EXPECT_EQ(call<cd_mode_get>(t.ctx), 0x80u);
    EXPECT_EQ(cd.mode, 0x80u);
    // Pause has a second response; cd_command_wait returns after it.
    EXPECT_EQ(call<cd_command_wait>(t.ctx, cd_cmd_pause, 0, result), 1u);
    EXPECT_EQ(cd_sync_state(t.ctx), cd_state_complete);
    // Polling: acknowledged, completion still to come, reports 0 not 3.
    EXPECT_EQ(call<cd_command_issue>(t.ctx, cd_cmd_pause, 0, 0), 1u);
    EXPECT_EQ(cd_sync_state(t.ctx), cd_state_acknowledged);
    EXPECT_EQ(call<cd_sync>(t.ctx, 1, 0), 0u);
    EXPECT_EQ(call<cd_sync>(t.ctx, 0, result), cd_state_complete);
    // A command that needs parameters and has none.
    EXPECT_EQ(call<cd_command_write>(t.ctx, cd_command_set_position, 0, 0, 0), (u32)-2);
    EXPECT_EQ(call<cd_command_issue>(t.ctx, cd_command_set_position, 0, 0), 0u);
}

TEST(cd_lib, a_rejected_command_is_tried_four_times_with_the_callback_held) {
    disc_sound_machine t;
    ASSERT_TRUE(t.start_drive());
    int& writes = count_calls<cd_command_write>();
    u32 callback_seen = 1;
    const u32 command = 0x1f;  // the drive answers it with an error
    EXPECT_EQ(call<cd_command_issue>(t.ctx, command, 0, result), 0u);
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(cd_complete_callback(t.ctx), cd_complete_event_forward::address);
    EXPECT_EQ(guest_read8(t.ctx, result) & 1, 1u);  // the error status reached the result
    writes = 0;
    EXPECT_EQ(call<cd_command_wait>(t.ctx, command, 0, 0), 0u);
    EXPECT_EQ(writes, 4);
    (void)callback_seen;
    // The engine is usable afterwards.
    EXPECT_EQ(call<cd_command_wait>(t.ctx, cd_cmd_status, 0, result), 1u);

    // With the lid shown open, every command but the status query gets one first.
    writes = 0;
    cd_drive_status.set(t.ctx, cd_status_lid_open);
    EXPECT_EQ(call<cd_command_issue>(t.ctx, cd_cmd_status, 0, 0), 1u);
    EXPECT_EQ(writes, 1);
    writes = 0;
    cd_drive_status.set(t.ctx, cd_status_lid_open);
    EXPECT_EQ(call<cd_command_issue>(t.ctx, cd_cmd_unmute, 0, 0), 1u);
    EXPECT_EQ(writes, 2);
}

TEST(cd_lib, start_up_gives_up_after_five_resets) {
    disc_sound_machine t;
    auto& reset = stub_at<cd_drive_reset>((u32)-1);
    auto& print = stub_at<print_formatted>();
    cd_read_end_callback.set(t.ctx, 0x80190500);
    EXPECT_EQ(call<cd_init>(t.ctx), 0u);
    EXPECT_EQ(reset.calls.size(), 5u);
    ASSERT_EQ(print.calls.size(), 1u);
    EXPECT_EQ(print.calls[0].a[0], msg_cd_init_failed);
    EXPECT_EQ(cd_read_end_callback(t.ctx), 0x80190500u);
}

TEST(cd_lib, readiness_of_a_stopped_drive) {
    disc_sound_machine t;
    ASSERT_TRUE(t.start_drive());
    ASSERT_EQ(call<cd_command_wait>(t.ctx, 0x08, 0, 0), 1u);  // stop the motor
    int& writes = count_calls<cd_command_write>();
    EXPECT_EQ(call<cd_check_ready>(t.ctx, 1), 5u);
    EXPECT_EQ(writes, 2);
    writes = 0;
    const s32 before = vblank_counter(t.ctx);
    EXPECT_EQ(call<cd_check_ready>(t.ctx, 0), 5u);
    EXPECT_EQ(writes, 12);  // status, track count, then ten more 30 vertical blanks apart
    EXPECT_GE(vblank_counter(t.ctx) - before, 150);  // guest time went by between the queries
}

TEST(cd_lib, a_drive_that_never_answers_times_out_and_clears_the_engine) {
    disc_sound_machine t;
    ASSERT_TRUE(t.start_drive());
    auto& puts = stub_at<debug_puts>();
    cd_register1_word.set(t.ctx, 0x80190400);  // commands go nowhere
    const s32 vblank_before = vblank_counter(t.ctx);
    EXPECT_EQ(call<cd_command_write>(t.ctx, cd_cmd_status, 0, 0, 0), (u32)-1);
    ASSERT_EQ(puts.calls.size(), 1u);
    EXPECT_EQ(puts.calls[0].a[0], msg_cd_timeout);
    EXPECT_EQ(cd_wait_name(t.ctx), cd_name_ack_wait);
    EXPECT_EQ(cd_wait_passes(t.ctx), cd_wait_pass_limit + 2);
    EXPECT_GT(vblank_counter(t.ctx), vblank_before + 100);  // guest time went by
    EXPECT_EQ(cd_sync_state(t.ctx), cd_state_complete);
    // Sent without waiting, the next command still returns 0 at once.
    EXPECT_EQ(call<cd_command_write>(t.ctx, cd_cmd_status, 0, 0, 1), 0u);
}

TEST(cd_lib, background_reads_land_in_memory) {
    disc_sound_machine t;
    ASSERT_TRUE(t.start_drive());
    u32 sector = 0, size = 0;
    ASSERT_TRUE(iso_find("/DATA/BIG.DAT", sector, size));
    std::vector<u8> want;
    ASSERT_TRUE(iso_read_file("/DATA/BIG.DAT", want));
    const u32 count = (size + 2047) / 2048;
    ASSERT_GT(count, 3u);

    auto& end = stub_at(0x80190500);
    cd_read_end_callback.set(t.ctx, 0x80190500);
    set_position(t.ctx, sector);
    ASSERT_EQ(call<cd_command_wait>(t.ctx, cd_command_set_position, position, 0), 1u);
    ASSERT_EQ(call<cd_read_start>(t.ctx, count, buffer, cd_read_mode_data), 1u);
    EXPECT_EQ(cd_ready_callback(t.ctx), cd_read_ready_handler::address);
    EXPECT_EQ(cd_complete_callback(t.ctx), 0u);
    // Polling: sectors to come, then 1 while the pause is still to be acknowledged.
    bool pause_seen = false;
    for (s32 left = 1; left != 0;) {
        left = (s32)call<cd_read_sync>(t.ctx, 1, result);
        ASSERT_GE(left, 0);
        if (cd_request(t.ctx).remaining() == 0 && cd_request(t.ctx).pause_pending()) {
            EXPECT_EQ(left, 1);
            pause_seen = true;
        }
        t.ctx.cycles += 500;
        run_events(t.ctx);
    }
    EXPECT_TRUE(pause_seen);
    EXPECT_EQ(call<cd_read_sync>(t.ctx, 0, result), 0u);
    EXPECT_EQ(peek_bytes(buffer, size), want);
    ASSERT_EQ(end.calls.size(), 1u);
    EXPECT_EQ(end.calls[0].a[0], 2u);
    // The caller's callbacks are back once the pause is acknowledged.
    EXPECT_EQ(cd_ready_callback(t.ctx), cd_ready_event_forward::address);
    EXPECT_EQ(cd_complete_callback(t.ctx), cd_complete_event_forward::address);
    EXPECT_EQ(cd_request(t.ctx).pause_pending(), 0u);
}

TEST(cd_lib, a_read_of_no_sectors_ends_at_the_first_one) {
    disc_sound_machine t;
    ASSERT_TRUE(t.start_drive());
    auto& end = stub_at(0x80190500);
    cd_read_end_callback.set(t.ctx, 0x80190500);
    poke32(buffer, 0x5a5a5a5a);
    set_position(t.ctx, 20);
    ASSERT_EQ(call<cd_command_wait>(t.ctx, cd_command_set_position, position, 0), 1u);
    EXPECT_EQ(call<cd_read_start>(t.ctx, 0, buffer, cd_read_mode_data), 0u);
    EXPECT_EQ(call<cd_read_sync>(t.ctx, 1, result), 0u);  // nothing to come, no pause yet
    for (int i = 0; i < 1000 && end.calls.empty(); ++i) {
        t.ctx.cycles += 5000;
        run_events(t.ctx);
    }
    ASSERT_EQ(end.calls.size(), 1u);
    EXPECT_EQ(end.calls[0].a[0], 2u);
    EXPECT_EQ(peek32(buffer), 0x5a5a5a5au);
}

TEST(cd_lib, a_wrong_sector_restarts_the_whole_read) {
    disc_sound_machine t;
    ASSERT_TRUE(t.start_drive());
    u32 sector = 0, size = 0;
    ASSERT_TRUE(iso_find("/DATA/BIG.DAT", sector, size));
    std::vector<u8> want;
    ASSERT_TRUE(iso_read_file("/DATA/BIG.DAT", want));
    auto& puts = stub_at<debug_puts>();
    set_position(t.ctx, sector);
    ASSERT_EQ(call<cd_command_wait>(t.ctx, cd_command_set_position, position, 0), 1u);
    ASSERT_EQ(call<cd_read_start>(t.ctx, 3, buffer, cd_read_mode_data), 1u);
    cd_request(t.ctx).set_expected_sector((s32)sector + 1);  // the first header will not match
    EXPECT_EQ(call<cd_read_sync>(t.ctx, 0, result), 0u);
    ASSERT_GE(puts.calls.size(), 2u);
    EXPECT_EQ(puts.calls[0].a[0], msg_cd_wrong_sector);
    EXPECT_EQ(puts.calls[1].a[0], msg_cd_read_restart);
    EXPECT_EQ(peek_bytes(buffer, 3 * 2048), std::vector<u8>(want.begin(), want.begin() + 3 * 2048));
}

TEST(cd_lib, a_read_without_sectors_restarts_then_times_out_with_the_callbacks_back) {
    disc_sound_machine t;
    ASSERT_TRUE(t.start_drive());
    auto& end = stub_at(0x80190500);
    cd_read_end_callback.set(t.ctx, 0x80190500);
    int& restarts = count_calls<cd_read_restart>();
    set_position(t.ctx, 30);
    ASSERT_EQ(call<cd_command_wait>(t.ctx, cd_command_set_position, position, 0), 1u);
    ASSERT_EQ(call<cd_read_start>(t.ctx, 2, buffer, cd_read_mode_data), 1u);
    cd_ready_callback.set(t.ctx, 0);  // the sectors arrive but nobody takes them
    // A stalled read restarts and reports the whole count again...
    s32 left = 0;
    for (int i = 0; i < 100000 && restarts < 2; ++i) {
        left = (s32)call<cd_read_sync>(t.ctx, 1, result);
        t.ctx.cycles += 20000;
        run_events(t.ctx);
    }
    EXPECT_GE(restarts, 2);
    EXPECT_EQ(left, 2);
    cd_ready_callback.set(t.ctx, 0);
    cd_request(t.ctx).set_start_time(vblank_counter(t.ctx) - 1201);
    // ...and past the time limit the wait ends it as the handler would.
    EXPECT_EQ(call<cd_read_sync>(t.ctx, 0, result), (u32)-1);
    ASSERT_EQ(end.calls.size(), 1u);
    EXPECT_EQ(end.calls[0].a[0], 5u);
    EXPECT_EQ(cd_ready_callback(t.ctx), cd_ready_event_forward::address);
    EXPECT_EQ(call<cd_read_sync>(t.ctx, 0, result), (u32)-1);
    EXPECT_EQ(end.calls.size(), 1u);  // ended once
}

TEST(cd_lib, file_search_walks_nested_folders_through_its_caches) {
    disc_sound_machine t;
    ASSERT_TRUE(t.start_drive());
    int& reads = count_calls<cd_sectors_read>();
    cd_path_cache_lid_count.set(t.ctx, 0xffffffff);  // as the executable starts: nothing cached
    const u32 record = 0x80118100;
    u32 sector = 0, size = 0;
    ASSERT_TRUE(iso_find("/DATA/SUB/DEEP.TXT", sector, size));
    poke_string(0x80118200, "\\DATA\\SUB\\DEEP.TXT;1");
    u32 entry = call<cd_file_search>(t.ctx, record, 0x80118200);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(call<cd_position_to_sector>(t.ctx, record), sector);
    EXPECT_EQ(cd_file_record(t.ctx, record).size(), size);
    EXPECT_EQ(peek_string(cd_file_record(t.ctx, record).name_address()), "DEEP.TXT;1");
    EXPECT_EQ(reads, 3);  // volume descriptor, path table, directory
    EXPECT_EQ(cd_path_cache_lid_count(t.ctx), cd_lid_open_count(t.ctx));

    // The same directory again reads nothing; a 12-character match is enough.
    reads = 0;
    EXPECT_EQ(call<cd_file_search>(t.ctx, record, 0x80118200), entry);
    EXPECT_EQ(reads, 0);

    struct case_ {
        const char* path;
        bool found;
    } cases[] = {
        {"\\DATA\\BIG.DAT;1", true},    {"\\DATA\\BIG.DAT", false},     // short names need the suffix
        {"DATA\\BIG.DAT;1", false},     {"\\", false},                  // no leading backslash, no name
        {"\\data\\BIG.DAT;1", false},   {"\\DATA\\NONE\\X.TXT;1", false},  // folders compare exactly
        {"\\MANY\\F00.TXT;1", true},    {"\\MANY\\F79.TXT;1", false},   // only the first directory sector
        {"\\README.TXT;1", true},
        {"\\DATA\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\\X;1", false},  // longer than any folder name
    };
    for (auto c : cases) {
        poke_string(0x80118200, c.path);
        EXPECT_EQ(call<cd_file_search>(t.ctx, record, 0x80118200) != 0, c.found) << c.path;
    }
}

// A directory entry holds a file identifier of up to 15 characters with its
// NUL; a longer one keeps its first 15, still NUL-terminated in the field.
TEST(cd_lib, a_directory_entry_keeps_at_most_15_characters_of_an_identifier) {
    disc_sound_machine t;
    const char* names[] = {"\0", "\1", "ABCDEFGHIJ.TX;1", "KLMNOPQRSTU.TX;1", "VWXYZABCDEFGHIJKLM;1", "END.TXT;1"};
    stub_at<cd_sectors_read>([&](guest_context& c) {
        EXPECT_EQ(c.a1(), 300u);
        u32 at = c.a2();
        for (u32 i = 0; i < 6; ++i) {
            const std::string name = i < 2 ? std::string(1, (char)i) : std::string(names[i]);
            const u32 length = (33 + (u32)name.size() + 1) & ~1u;
            for (u32 k = 0; k < length; ++k) guest_write8(c, at + k, 0);
            guest_write8(c, at, (u8)length);
            guest_write8(c, at + 2, (u8)(1000 + i)), guest_write8(c, at + 3, (u8)((1000 + i) >> 8));
            guest_write8(c, at + 10, (u8)(10 * i));
            guest_write8(c, at + 32, (u8)name.size());
            for (u32 k = 0; k < name.size(); ++k) guest_write8(c, at + 33 + k, (u8)name[k]);
            at += length;
        }
        guest_write8(c, at, 0);
        c.v0() = 1;
    });
    cd_cached_directory.set(t.ctx, 0);
    cd_path_cache(t.ctx, 4).set_extent(300);
    ASSERT_EQ(call<cd_directory_load>(t.ctx, 5), 1u);
    const char* kept[] = {"ABCDEFGHIJ.TX;1", "KLMNOPQRSTU.TX;", "VWXYZABCDEFGHIJ", "END.TXT;1"};
    for (u32 i = 2; i < 6; ++i) {
        const cd_file_record e = cd_directory_cache(t.ctx, i);
        EXPECT_EQ(peek_string(e.name_address()), kept[i - 2]) << i;
        if (i < 5) {
            EXPECT_EQ(e.name(15), 0u) << i;  // 15 characters and the NUL fill the field
        }
        EXPECT_EQ(call<cd_position_to_sector>(t.ctx, e.position_address()), 1000 + i) << i;
        EXPECT_EQ(e.size(), 10 * i) << i;
    }
    EXPECT_EQ(cd_directory_cache(t.ctx, 6).name(0), 0u);  // the list ends
}

TEST(cd_lib, file_search_stops_at_the_eighth_folder) {
    disc_sound_machine t;
    // A path cache of nested folders A\A\A...; no disc reads needed.
    cd_path_cache_lid_count.set(t.ctx, cd_lid_open_count(t.ctx));
    for (u32 i = 0; i < 9; ++i) {
        cd_path_record e = cd_path_cache(t.ctx, i);
        e.set_number(i + 1);
        e.set_parent(i == 0 ? 1 : i);
        poke_string(e.name_address(), i == 0 ? "" : "A");
    }
    auto& load = stub_at<cd_directory_load>(0);
    poke_string(0x80118200, "\\A\\A\\A\\A\\A\\A\\F;1");
    EXPECT_EQ(call<cd_file_search>(t.ctx, 0x80118100, 0x80118200), 0u);
    ASSERT_EQ(load.calls.size(), 1u);  // six folders below the root still load
    EXPECT_EQ(load.calls[0].a[0], 7u);
    poke_string(0x80118200, "\\A\\A\\A\\A\\A\\A\\A\\F;1");
    EXPECT_EQ(call<cd_file_search>(t.ctx, 0x80118100, 0x80118200), 0u);
    EXPECT_EQ(load.calls.size(), 1u);
}

// The interrupt service on register words pointed at plain RAM: no response
// bytes wait, and the cause byte is what the test leaves there.
TEST(cd_lib, interrupt_causes_set_the_states) {
    fresh_machine m;
    constexpr u32 regs = 0x80190800;
    cd_index_register_word.set(m.ctx, regs);
    cd_register1_word.set(m.ctx, regs + 1);
    cd_register2_word.set(m.ctx, regs + 2);
    const u32 cause_register = regs + 3;  // single byte registers, not a record
    cd_register3_word.set(m.ctx, cause_register);
    auto& puts = stub_at<debug_puts>();
    struct case_ {
        u8 cause;
        u32 result, sync, ready, data_end;
    } cases[] = {{0, 0, 9, 9, 9}, {1, 4, 9, 1, 9}, {2, 2, 2, 9, 9}, {3, 2, 2, 9, 9},
                 {4, 4, 9, 4, 4}, {5, 6, 5, 5, 9}, {6, 0, 9, 9, 9}, {7, 0, 9, 9, 9}};
    for (auto c : cases) {
        cd_sync_state.set(m.ctx, 9);
        cd_ready_state.set(m.ctx, 9);
        cd_data_end_state.set(m.ctx, 9);
        guest_write8(m.ctx, cause_register, c.cause);
        EXPECT_EQ(call<cd_irq_service>(m.ctx), c.result) << (int)c.cause;
        EXPECT_EQ(cd_sync_state(m.ctx), c.sync) << (int)c.cause;
        EXPECT_EQ(cd_ready_state(m.ctx), c.ready) << (int)c.cause;
        EXPECT_EQ(cd_data_end_state(m.ctx), c.data_end) << (int)c.cause;
    }
    EXPECT_EQ(puts.calls.size(), 2u);  // causes 6 and 7

    // An acknowledge of a command with a completion to come.
    cd_last_command.set(m.ctx, 0x09);
    cd_command_has_completion.set(m.ctx, 0x09, 1);
    guest_write8(m.ctx, cause_register, 3);
    EXPECT_EQ(call<cd_irq_service>(m.ctx), 1u);
    EXPECT_EQ(cd_sync_state(m.ctx), cd_state_acknowledged);

    // The data end is reported first; the ready state it left comes next.
    cd_ready_state.set(m.ctx, 0);
    cd_data_end_state.set(m.ctx, 0);
    guest_write8(m.ctx, cause_register, 4);
    call<cd_irq_service>(m.ctx);
    EXPECT_EQ(call<cd_ready_state_wait>(m.ctx, 1, 0), 4u);
    EXPECT_EQ(cd_data_end_state(m.ctx), 0u);
    EXPECT_EQ(call<cd_ready_state_wait>(m.ctx, 1, 0), 4u);
    EXPECT_EQ(call<cd_ready_state_wait>(m.ctx, 1, 0), 0u);
}
