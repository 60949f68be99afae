/*
 * Drives the memory card the way guest code does: arguments go into guest registers, and results,
 * events, log lines and the bytes of saves/card1.mcd are compared with expected values. The card
 * is global state, and card_reset makes the next access load the file again, which separates what
 * reached the disk from what was only in memory. Strings pass through fixed guest addresses, and
 * open_path overwrites text_a, so the order of calls around it matters. Later tests make a store
 * fail through file_fault, own_files_refused or a killed child process and check which file
 * survives.
 */
#include "runtime/devices/memcard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/safe_file.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/device_links.h"
#include "tests/support/adpcm_tools.h"
#include "tests/support/fresh_machine.h"

namespace {

// Kept at namespace scope because the handler in event_capture captures nothing and can reach only
// variables with static lifetime.
std::vector<std::pair<u32, u32>> events;

// Records delivered events for as long as it lives. The constructor empties the list first, so
// events of an earlier test never count, and the destructor unhooks the handler. Tests also clear
// the list themselves before a step whose exact events they compare.
struct event_capture {
    event_capture() {
        events.clear();
        device_links.deliver_event = [](u32 c, u32 s) { events.emplace_back(c, s); };
    }
    ~event_capture() { device_links.deliver_event = nullptr; }
};

// The two texts are 512 bytes apart, and buffer has 65536 bytes before record, enough for the
// largest transfer asked for here, 20000 bytes.
constexpr u32 text_a = 0x80100000, text_b = 0x80100200, buffer = 0x80110000, record = 0x80120000;

// Copies the terminating zero too, since the test for the end comes after the write. A shorter
// text therefore ends properly where a longer one stood before.
void put_text(guest_context& ctx, u32 at, const char* s) {
    for (u32 i = 0;; ++i) {
        guest_write8(ctx, at + i, (u8)s[i]);
        if (!s[i]) break;
    }
}

// Passes the function number both in t1 and as an argument, then reads v0 as signed so that a
// failure compares equal to -1. Arguments left out are set to 0, so nothing carries over from the
// previous call.
s32 call(guest_context& ctx, u32 function, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0) {
    ctx.r[reg_t1] = function;
    ctx.r[reg_a0] = a0;
    ctx.r[reg_a1] = a1;
    ctx.r[reg_a2] = a2;
    card_file_call(ctx, function);
    return (s32)ctx.r[reg_v0];
}

// Leaves the path in text_a after the call. Some tests rely on that and pass text_a again to a
// later call without writing it.
s32 open_path(guest_context& ctx, const char* path, u32 mode) {
    put_text(ctx, text_a, path);
    return call(ctx, 0x32, text_a, mode);
}

// Asks for one byte more than a card holds, so a file that is too long comes back as
// card_image_size + 1 bytes and fails a size comparison instead of looking like a whole card. A
// missing file gives an empty vector.
std::vector<u8> card_file() {
    std::vector<u8> bytes;
    if (FILE* f = std::fopen("saves/card1.mcd", "rb")) {
        bytes.resize(card_image_size + 1);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

// The top byte is made unsigned before its shift: as an int, a byte of 0x80 or more moved up by 24
// would not fit.
u32 le32(const std::vector<u8>& b, u32 at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (u32)b[at + 3] << 24; }
u16 le16(const std::vector<u8>& b, u32 at) { return (u16)(b[at] | b[at + 1] << 8); }

// The directory as stored: header, entries, replacement records, copy of the header.
void check_layout(const std::vector<u8>& img, const std::vector<std::tuple<int, u32, u32, u16, std::string>>& used) {
    // A shorter image would make the indexing below run past its end, so the helper returns here.
    // The calling test goes on, as a fatal check leaves only the function it is in.
    ASSERT_EQ(img.size(), card_image_size);
    // The last byte of a 128-byte frame is the XOR of the 127 before it. The header holds only 'M'
    // (0x4d) and 'C' (0x43), so its last byte is 0x4d ^ 0x43 = 0x0e.
    auto frame_ok = [&](u32 f) {
        u8 x = 0;
        for (u32 i = 0; i < 127; ++i) x ^= img[f * 128 + i];
        return x == img[f * 128 + 127];
    };
    EXPECT_EQ(img[0], 'M');
    EXPECT_EQ(img[1], 'C');
    for (u32 i = 2; i < 127; ++i) EXPECT_EQ(img[i], 0);
    EXPECT_TRUE(frame_ok(0));
    EXPECT_EQ(std::memcmp(&img[63 * 128], &img[0], 128), 0);
    for (int e = 0; e < 15; ++e) {
        // Entry e lies in frame e + 1, because frame 0 is the header: entry 0 starts at byte 128
        // and entry 14 at byte 1920.
        u32 at = (u32)(e + 1) * 128;
        EXPECT_TRUE(frame_ok((u32)e + 1)) << "entry " << e;
        bool found = false;
        for (const auto& [entry, state, size, next, name] : used) {
            if (entry != e) continue;
            found = true;
            EXPECT_EQ(le32(img, at), state) << e;
            EXPECT_EQ(le32(img, at + 4), size) << e;
            EXPECT_EQ(le16(img, at + 8), next) << e;
            // The name field starts at byte 10 and may have no zero within reach, so the length is
            // limited to 21 bytes instead of trusting a terminator.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[at + 10]), strnlen(reinterpret_cast<const char*>(&img[at + 10]), 21)), name) << e;
        }
        // An entry that the caller did not list must be free: state 0xa0, no next entry, and zeros
        // from byte 10 up to the check byte. Its size word is not compared.
        if (!found) {
            EXPECT_EQ(le32(img, at), 0xa0u) << e;
            EXPECT_EQ(le16(img, at + 8), 0xffff) << e;
            for (u32 i = 10; i < 127; ++i) ASSERT_EQ(img[at + i], 0) << e;
        }
    }
    // The 20 replacement records in frames 16 to 35 directly follow the last entry, so a chain
    // that ran on past entry 14 would damage them first.
    for (u32 f = 16; f < 36; ++f) {
        EXPECT_EQ(le32(img, f * 128), 0xffffffffu);
        EXPECT_EQ(le16(img, f * 128 + 8), 0xffff);
        EXPECT_TRUE(frame_ok(f));
    }
    for (u32 i = 36 * 128; i < 63 * 128; ++i) ASSERT_EQ(img[i], 0) << i;
}

}  // namespace

TEST(memcard, files_are_created_written_listed_read_renamed_and_deleted) {
    fresh_machine m;
    event_capture capture;
    guest_context& ctx = m.ctx;
    // The saves folder appears only with the first store, which the open below causes by creating
    // a file.
    EXPECT_FALSE(std::filesystem::exists("saves"));
    // The shift binds before the OR, so the mode is 0x20200: the create bit 0x200 with the number
    // of blocks, 2, in the upper half.
    s32 d = open_path(ctx, "bu00:BASLUS-01234QEL0", 0x200 | 2 << 16);
    ASSERT_EQ(d, 3);
    EXPECT_NE(m.read_file("qel.log").find("memcard: new empty card (saves/card1.mcd is written on the first save)\n"),
              std::string::npos);
    // The first entry carries the name and links to entry 1. The last entry of the chain has state
    // 0x53, no name and next entry 0xffff, and here it repeats the size of the whole file.
    check_layout(card_file(), {{0, 0x51, 16384, 1, "BASLUS-01234QEL0"}, {1, 0x53, 16384, 0xffff, ""}});

    // 10000 bytes run from the first block into the second.
    for (u32 i = 0; i < 10000; ++i) guest_write8(ctx, buffer + i, (u8)(i * 7 + 3));
    // A block is 8192 bytes, so the first takes 8192 of these bytes and the second the other 1808.
    // The write has to follow the link from entry 0 to entry 1 to place them.
    EXPECT_EQ(call(ctx, 0x35, (u32)d, buffer, 10000), 10000);
    std::vector<u8> img = card_file();
    // Data starts at byte 8192, since the directory takes the first block of the card and entry 0
    // owns the block after it.
    for (u32 i = 0; i < 10000; ++i) ASSERT_EQ(img[8192 + i], (u8)(i * 7 + 3)) << i;
    // Goes back to the start before reading, as the write moved the position on by 10000.
    EXPECT_EQ(call(ctx, 0x33, (u32)d, 0, 0), 0);
    // Clears the guest memory so that the comparison below can pass only with bytes that the read
    // brought back.
    for (u32 i = 0; i < 10000; ++i) guest_write8(ctx, buffer + i, 0);
    EXPECT_EQ(call(ctx, 0x34, (u32)d, buffer, 20000), 16384 - 0) << "stops at the file size";
    for (u32 i = 0; i < 10000; ++i) ASSERT_EQ(guest_read8(ctx, buffer + i), (u8)(i * 7 + 3)) << i;
    // Closing answers with the descriptor itself, and a second close of the same one fails.
    EXPECT_EQ(call(ctx, 0x36, (u32)d), d);
    EXPECT_EQ(call(ctx, 0x36, (u32)d), -1);

    // More files, then a listing with wildcards.
    for (const char* name : {"bu00:BAX", "bu00:ba2", "bu00:Q", "bu00:CD"}) {
        // No block count is given, which makes a file of one block. The long file holds entries 0
        // and 1, so these four take entries 2 to 5 in this order, as the layout check further down
        // expects.
        s32 f = open_path(ctx, name, 0x200);
        ASSERT_GE(f, 3) << name;
        call(ctx, 0x36, (u32)f);
    }
    // Runs a whole search: 0x42 starts it with the pattern and 0x43 continues it. Both return the
    // record's address for a match and 0 at the end, and both fill the same record, so the name is
    // copied out before the next step.
    auto list = [&](const char* pattern) {
        std::vector<std::string> names;
        put_text(ctx, text_a, pattern);
        for (u32 r = (u32)call(ctx, 0x42, text_a, record); r; r = (u32)call(ctx, 0x43, record)) {
            std::string name;
            // A name of 20 characters fills the field up to the word at offset 20, so the loop
            // stops at 20 even where no zero was found.
            for (u32 i = 0; i < 20 && guest_read8(ctx, r + i); ++i) name.push_back((char)guest_read8(ctx, r + i));
            EXPECT_EQ(guest_read32(ctx, r + 20), 0x50u);
            names.push_back(name);
        }
        return names;
    };
    // Matches come in directory order and ignore case, which is why ba2 answers to BA*. The long
    // file appears once, as its second entry is not a file of its own.
    EXPECT_EQ(list("bu00:BA*"), (std::vector<std::string>{"BASLUS-01234QEL0", "BAX", "ba2"}));
    EXPECT_EQ(list("bu00:?"), (std::vector<std::string>{"Q"}));
    // A path with nothing after the colon lists the whole card.
    EXPECT_EQ(list("bu00:"), (std::vector<std::string>{"BASLUS-01234QEL0", "BAX", "ba2", "Q", "CD"}));
    EXPECT_EQ(list("bu00:c?"), (std::vector<std::string>{"CD"}));
    EXPECT_EQ(list("bu00:CD?"), (std::vector<std::string>{})) << "'?' does not match the end";
    EXPECT_EQ(list("bu00:CD?*"), (std::vector<std::string>{})) << "not even with '*' after it";
    EXPECT_EQ(events.back(), std::make_pair(0xf0000011u, 4u)) << "end of the listing";

    // Rename onto an existing name fails; to a free name works.
    put_text(ctx, text_a, "bu00:BAX");
    put_text(ctx, text_b, "bu00:Q");
    EXPECT_EQ(call(ctx, 0x44, text_a, text_b), 0);
    put_text(ctx, text_b, "bu00:RENAMED");
    EXPECT_EQ(call(ctx, 0x44, text_a, text_b), 1);
    put_text(ctx, text_a, "bu00:BASLUS-01234QEL0");
    // The first delete must free both entries of the two-block file. The second finds no such name
    // and answers 0.
    EXPECT_EQ(call(ctx, 0x45, text_a), 1);
    EXPECT_EQ(call(ctx, 0x45, text_a), 0);
    // Entries 0 and 1 are not listed, so check_layout demands that they are free again. The other
    // files keep their entries: a delete moves nothing.
    check_layout(card_file(), {{2, 0x51, 8192, 0xffff, "RENAMED"},
                               {3, 0x51, 8192, 0xffff, "ba2"},
                               {4, 0x51, 8192, 0xffff, "Q"},
                               {5, 0x51, 8192, 0xffff, "CD"}});
    EXPECT_NE(m.read_file("qel.log").find("memcard: delete bu00:BASLUS-01234QEL0 -> 0\n"), std::string::npos);

    // A new run loads the stored card.
    card_reset();
    // The names in memory are gone after the reset, so RENAMED can only come from the stored file.
    EXPECT_EQ(list("bu00:R*"), (std::vector<std::string>{"RENAMED"}));
    EXPECT_NE(m.read_file("qel.log").find("memcard: loaded saves/card1.mcd\n"), std::string::npos);
}

TEST(memcard, sizes_slots_events_and_sector_access) {
    fresh_machine m;
    event_capture capture;
    guest_context& ctx = m.ctx;
    EXPECT_EQ(open_path(ctx, "bu00:BIG", 0x200 | 16 << 16), -1) << "15 blocks on a card";
    s32 d = open_path(ctx, "bu00:ONE", 0x200 | 0 << 16);
    ASSERT_EQ(d, 3);
    EXPECT_EQ(card.descriptors[d].size, 8192u) << "0 blocks make one";
    EXPECT_EQ(call(ctx, 0x33, (u32)d, 8000, 0), 8000);
    // The last argument chooses the base: 0 counts from the start, 1 from the current position, so
    // 8000 + 100 gives 8100. The read below asks for 200 and gets 8192 - 8100 = 92.
    EXPECT_EQ(call(ctx, 0x33, (u32)d, 100, 1), 8100);
    EXPECT_EQ(call(ctx, 0x34, (u32)d, buffer, 200), 92);

    // The slot-2 path names the same card.
    EXPECT_EQ(open_path(ctx, "BU10:ONE", 0), 4);
    events.clear();
    // With 0x8000 in the mode the outcome is told by events, and the return value is -1 even on
    // success. The second event separates the cases: 4 for the file that exists, 0x100 for the
    // missing one below.
    EXPECT_EQ(open_path(ctx, "bu00:ONE", 0x200 | 0x8000), -1);
    EXPECT_EQ(events, (std::vector<std::pair<u32, u32>>{{0xf0000011, 4}, {0xf4000001, 4}}))
        << "an existing file answers -1 with the success events";
    events.clear();
    EXPECT_EQ(open_path(ctx, "bu00:NONE", 0x8000), -1);
    EXPECT_EQ(events, (std::vector<std::pair<u32, u32>>{{0xf0000011, 4}, {0xf4000001, 0x100}}));
    EXPECT_EQ(open_path(ctx, "cdrom:NONE", 0), -1);

    // Raw frames: port 0x10 times out, port 0 reads and writes.
    events.clear();
    // The return value is 1 although the port does not answer, so only the event with 0x100 shows
    // the failure.
    EXPECT_EQ(card_sector_access(ctx, 0x10, 1, buffer, false), 1);
    EXPECT_EQ(events, (std::vector<std::pair<u32, u32>>{{0xf0000011, 0x100}}));
    card_sector_access(ctx, 0, 1, buffer, false);
    // Frame 1 is directory entry 0. Its first word is the state 0x51 of ONE, the first file
    // created on this card.
    EXPECT_EQ(guest_read32(ctx, buffer), 0x51u);
    for (u32 i = 0; i < 128; ++i) guest_write8(ctx, buffer + i, (u8)i);
    // Frame 40 lies behind the replacement records and before the header copy, where no file data
    // or directory entry is kept. The write reaches the file at once, without a close.
    card_sector_access(ctx, 0, 40, buffer, true);
    std::vector<u8> img = card_file();
    for (u32 i = 0; i < 128; ++i) ASSERT_EQ(img[40 * 128 + i], i);
    card_info_events(0x10);
    EXPECT_EQ(events.back(), std::make_pair(0xf4000001u, 0x100u));
    // Frame 1023 is the card's last; 1024 is past it and moves nothing.
    for (u32 i = 0; i < 128; ++i) guest_write8(ctx, buffer + i, 0x5a);
    card_sector_access(ctx, 0, 1023, buffer, true);
    // 1023 * 128 + 127 = 131071, the last byte of the card.
    EXPECT_EQ(card_file()[1023 * 128 + 127], 0x5a);
    // The pattern differs from what frame 1023 now holds, so a read that wrapped round or was
    // clamped to the last frame would show.
    for (u32 i = 0; i < 128; ++i) guest_write8(ctx, buffer + 0x1000 + i, 0xa5);
    card_sector_access(ctx, 0, 1024, buffer + 0x1000, false);
    for (u32 i = 0; i < 128; ++i) ASSERT_EQ(guest_read8(ctx, buffer + 0x1000 + i), 0xa5u) << i;

    // The console output descriptor.
    for (u32 i = 0; i < 4; ++i) guest_write8(ctx, buffer + i, (u8)"hi\n"[i]);
    EXPECT_EQ(call(ctx, 0x35, 1, buffer, 3), 3);
    // Output is gathered until a newline and then logged as one line.
    EXPECT_NE(m.read_file("qel.log").find("[tty] hi\n"), std::string::npos);
    // Exactly the length asked for, and at most 1000 bytes of it.
    for (u32 i = 0; i < 3; ++i) guest_write8(ctx, buffer + i, (u8)"abX"[i]);
    // The X behind the two bytes must not reach the log, so the length decides and not a
    // terminating zero.
    EXPECT_EQ(call(ctx, 0x35, 1, buffer, 2), 2);
    for (u32 i = 0; i < 1001; ++i) guest_write8(ctx, buffer + i, 'x');
    // The answer is the full 1001 although only 1000 bytes are kept, so the guest does not see a
    // short write.
    EXPECT_EQ(call(ctx, 0x35, 1, buffer, 1001), 1001);
    guest_write8(ctx, buffer, '\n');
    call(ctx, 0x35, 1, buffer, 1);
    // Both earlier writes appear in one line, since neither had a newline.
    EXPECT_NE(m.read_file("qel.log").find("[tty] ab" + std::string(1000, 'x') + "\n"), std::string::npos);
}

// A file name keeps 20 characters with a terminating zero: a longer name is cut and found by
// the name it was given, also where the byte after the 20 characters is not zero.
TEST(memcard, file_names_keep_20_characters) {
    fresh_machine m;
    event_capture capture;
    guest_context& ctx = m.ctx;
    // The name has 21 letters, A to U. The directory keeps A to T, and the last letter is dropped.
    s32 d = open_path(ctx, "bu00:ABCDEFGHIJKLMNOPQRSTU", 0x200 | 1 << 16);
    ASSERT_EQ(d, 3);
    call(ctx, 0x36, (u32)d);
    check_layout(card_file(), {{0, 0x51, 8192, 0xffff, "ABCDEFGHIJKLMNOPQRST"}});
    d = open_path(ctx, "bu00:ABCDEFGHIJKLMNOPQRSTU", 0);
    EXPECT_EQ(d, 3) << "the 21-character name finds its file";
    call(ctx, 0x36, (u32)d);
    card_sector_access(ctx, 0, 1, buffer, false);
    // The name starts at byte 10, so its 20 characters fill bytes 10 to 29 and byte 30 is the
    // terminator. With an X there, a comparison that ran until a zero would no longer find the
    // file.
    guest_write8(ctx, buffer + 30, 'X');
    card_sector_access(ctx, 0, 1, buffer, true);
    EXPECT_EQ(open_path(ctx, "bu00:ABCDEFGHIJKLMNOPQRST", 0), 3);
}

// Deleting frees the whole chain of a file of all 15 blocks; a next entry of 15 or more ends a
// chain, so a damaged one never reaches the frames after the directory.
TEST(memcard, deleting_frees_up_to_15_entries_and_stops_at_entry_15) {
    fresh_machine m;
    event_capture capture;
    guest_context& ctx = m.ctx;
    // One file over all 15 blocks links entries 0 to 14, the longest chain the directory can hold.
    s32 d = open_path(ctx, "bu00:ALL", 0x200 | 15 << 16);
    ASSERT_EQ(d, 3);
    call(ctx, 0x36, (u32)d);
    put_text(ctx, text_a, "bu00:ALL");
    EXPECT_EQ(call(ctx, 0x45, text_a), 1);
    check_layout(card_file(), {});
    d = open_path(ctx, "bu00:ONE", 0x200 | 1 << 16);
    ASSERT_EQ(d, 3);
    call(ctx, 0x36, (u32)d);
    card_sector_access(ctx, 0, 1, buffer, false);
    // Bytes 8 and 9 hold the next entry. Following 15 would lead to frame 16, the first
    // replacement record. The layout check after the delete proves that this frame was left alone.
    guest_write16(ctx, buffer + 8, 15);
    card_sector_access(ctx, 0, 1, buffer, true);
    put_text(ctx, text_a, "bu00:ONE");
    EXPECT_EQ(call(ctx, 0x45, text_a), 1);
    check_layout(card_file(), {});
    // Reading follows the chain the same way: the second block of a file whose next entry is
    // 15 has no place on the card, and the read stops after the first.
    d = open_path(ctx, "bu00:TWO", 0x200 | 2 << 16);
    ASSERT_EQ(d, 3);
    card_sector_access(ctx, 0, 1, buffer, false);
    guest_write16(ctx, buffer + 8, 15);
    card_sector_access(ctx, 0, 1, buffer, true);
    // The size word still says 16384, so it is the broken link and not the size that ends this
    // read at 8192.
    EXPECT_EQ(call(ctx, 0x34, (u32)d, buffer, 16384), 8192);
    call(ctx, 0x36, (u32)d);
    // And it stops at the size word, also one that is short of the blocks.
    card_sector_access(ctx, 0, 1, buffer, false);
    // The size word is at byte 4 of the entry. With 100 there, a read of 200 stops at 100 although
    // the block goes on.
    guest_write32(ctx, buffer + 4, 100);
    card_sector_access(ctx, 0, 1, buffer, true);
    d = open_path(ctx, "bu00:TWO", 0);
    ASSERT_EQ(d, 3);
    EXPECT_EQ(call(ctx, 0x34, (u32)d, buffer, 200), 100);
}

// Descriptors 3 to 15 serve open files: the thirteenth open takes 15, a fourteenth finds none.
TEST(memcard, thirteen_files_open_at_once) {
    fresh_machine m;
    event_capture capture;
    guest_context& ctx = m.ctx;
    // The thirteen files take 13 of the 15 blocks, so the fourteenth open below fails for want of
    // a descriptor and not of room.
    for (int i = 0; i < 13; ++i) {
        const std::string path = "bu00:F" + std::to_string(i);
        EXPECT_EQ(open_path(ctx, path.c_str(), 0x200 | 1 << 16), 3 + i) << path;
    }
    EXPECT_EQ(open_path(ctx, "bu00:F13", 0x200 | 1 << 16), -1);
    EXPECT_EQ(open_path(ctx, "bu00:F0", 0), -1) << "an existing file finds no descriptor either";
    EXPECT_EQ(call(ctx, 0x36, 16), -1) << "no descriptor 16";
    // Closing one descriptor makes it available again, and the next open takes exactly that one.
    EXPECT_EQ(call(ctx, 0x36, 15), 15);
    EXPECT_EQ(open_path(ctx, "bu00:F0", 0), 15);
}

// Like card_file, but for any path and with room for 2 MiB, so the files of one megabyte used
// below come back whole. A missing file gives an empty vector.
std::vector<u8> file_bytes(const char* path) {
    std::vector<u8> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        bytes.resize(size_t(2) << 20);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Moves on by one character after a match, so overlapping matches count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(memcard, damaged_cards_are_kept_aside_under_names_of_their_own) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    std::filesystem::create_directory("saves");
    for (u8 fill : {0x5a, 0x6b, 0x7c}) {
        card_reset();
        // 1000 bytes are too few for a card. The reset before it matters: a card already loaded
        // would not look at the new file.
        write_bytes("saves/card1.mcd", std::vector<u8>(1000, fill));
        EXPECT_EQ(open_path(ctx, "bu00:NEW", 0x200), 3);
        // Frees the descriptor directly, without a call into the card.
        card.descriptors[3].used = 0;
        EXPECT_EQ(card_file().size(), card_image_size);
    }
    // The first damaged file keeps the plain name and later ones get a number, so no copy replaces
    // an older one. The three fill values show which file went where.
    EXPECT_EQ(file_bytes("saves/card1.mcd.bak"), std::vector<u8>(1000, 0x5a));
    EXPECT_EQ(file_bytes("saves/card1.mcd.bak2"), std::vector<u8>(1000, 0x6b));
    EXPECT_EQ(file_bytes("saves/card1.mcd.bak3"), std::vector<u8>(1000, 0x7c));
    EXPECT_NE(m.read_file("qel.log").find("memcard: unusable saves/card1.mcd kept as saves/card1.mcd.bak3\n"),
              std::string::npos);
}

// A card file that is there but cannot be read is never taken for a damaged
// one: the run has no card, and the file stays as it is.
TEST(memcard, an_unreadable_card_is_a_start_up_message_and_never_replaced) {
    // A directory and a FIFO both exist under the card's name and cannot be read as a card, by
    // different routes.
    for (bool fifo : {false, true}) {
        fresh_machine m;
        event_capture capture;
        guest_context& ctx = m.ctx;
        std::vector<std::string> notices;
        // The notice handler captures nothing, so it reaches the local list through a static
        // pointer. The pointer is set again in the next round because the list is a new one.
        static std::vector<std::string>* seen;
        seen = &notices;
        device_links.user_notice = [](const char* text) { seen->push_back(text); };
        std::filesystem::create_directory("saves");
        if (fifo)
            ASSERT_EQ(mkfifo("saves/card1.mcd", 0600), 0);  // opening it for reading must not wait
        else
            std::filesystem::create_directory("saves/card1.mcd");
        EXPECT_FALSE(card_probe());
        EXPECT_NE(m.read_file("qel.log").find("memcard: saves/card1.mcd cannot be read ("), std::string::npos);
        EXPECT_NE(m.read_file("qel.log").find("the game runs without a memory card\n"), std::string::npos);
        EXPECT_EQ(notices.size(), 1u);

        events.clear();
        EXPECT_EQ(open_path(ctx, "bu00:NEW", 0x200 | 0x8000), -1);
        EXPECT_EQ(events, (std::vector<std::pair<u32, u32>>{{0xf0000011, 4}, {0xf4000001, 0x100}}));
        // text_a still holds bu00:NEW from the open above.
        EXPECT_EQ(call(ctx, 0x41, text_a), 0) << "format";
        EXPECT_EQ(card_sector_access(ctx, 0, 40, buffer, true), 1);
        EXPECT_EQ(events.back(), std::make_pair(0xf0000011u, 0x100u));
        card_info_events(0);
        EXPECT_EQ(events.back(), std::make_pair(0xf4000001u, 0x100u));
        // The kind of the path is checked and not only that it exists, since a store could have
        // put a regular file in its place.
        EXPECT_EQ(fifo ? std::filesystem::is_fifo("saves/card1.mcd") : std::filesystem::is_directory("saves/card1.mcd"), true);
        EXPECT_FALSE(std::filesystem::exists("saves/card1.mcd.bak"));
        // Unhooked before the round ends, as the list behind the pointer is destroyed with it.
        device_links.user_notice = nullptr;
    }
}

// These two choose the step that fails and the error it gives. They are globals because the
// file_fault handler captures nothing.
int injected_errno;
file_step injected_step;

// A card folder that is read-only, full or failing: the game is told, the card
// in memory keeps every change, and the next store writes them all.
TEST(memcard, a_failed_store_is_reported_to_the_game_and_retried_at_the_next_change) {
    struct case_ {
        file_step step;
        int error;
    };
    for (case_ c : {case_{file_step::create, EROFS}, case_{file_step::write, ENOSPC}, case_{file_step::sync, EIO},
                    case_{file_step::rename, EACCES}}) {
        fresh_machine m;
        event_capture capture;
        guest_context& ctx = m.ctx;
        int notices = 0;
        static int* notice_count;
        notice_count = &notices;
        device_links.user_notice = [](const char*) { ++*notice_count; };
        ASSERT_EQ(open_path(ctx, "bu00:GAME", 0x200 | 2 << 16), 3);
        ASSERT_EQ(open_path(ctx, "bu00:OLD", 0x200), 4);
        // GAME holds entries 0 and 1 with descriptor 3, and OLD holds entry 2 with descriptor 4.
        // This image is what the disk must still show after the failed changes.
        std::vector<u8> stored = card_file();

        injected_errno = c.error;
        injected_step = c.step;
        // Steps other than the chosen one return 0 and go ahead, so in the rename round the
        // temporary file is fully written before the failure.
        file_fault = [](file_step step) { return step == injected_step ? injected_errno : 0; };
        for (u32 i = 0; i < 128; ++i) guest_write8(ctx, buffer + i, 0x42);
        events.clear();
        EXPECT_EQ(call(ctx, 0x35, 3, buffer, 128), -1) << c.error;
        EXPECT_EQ(events, (std::vector<std::pair<u32, u32>>{{0xf0000011, 4}, {0xf4000001, 0x100}}));
        EXPECT_EQ(open_path(ctx, "bu00:MORE", 0x200), -1) << "create";
        put_text(ctx, text_b, "bu00:RENAMED");
        // text_a still names bu00:MORE, because the failed create above wrote it there. The file
        // is in memory in spite of the -1, so there is something to rename.
        EXPECT_EQ(call(ctx, 0x44, text_a, text_b), 0) << "rename";
        put_text(ctx, text_a, "bu00:OLD");
        EXPECT_EQ(call(ctx, 0x45, text_a), 0) << "delete";
        events.clear();
        card_sector_access(ctx, 0, 40, buffer, true);
        EXPECT_EQ(events, (std::vector<std::pair<u32, u32>>{{0xf0000011, 0x100}})) << "raw frame write";
        EXPECT_EQ(card_file(), stored) << "the file on disk is the last good one";
        // A failed store removes its temporary file, whichever step it stopped at.
        EXPECT_FALSE(std::filesystem::exists("saves/card1.mcd.tmp"));
        std::string log = m.read_file("qel.log");
        // Five changes failed to reach the disk by now, but the message is logged once and the
        // user is told once.
        EXPECT_EQ(count_of(log, "memcard: saves are not reaching the disk (" + std::string(std::strerror(c.error))), 1u);
        EXPECT_EQ(notices, 1);

        // The folder works again: the next change stores everything made meanwhile.
        file_fault = nullptr;
        // Sets the position outright, so the next byte lands at 8192 + 128 whatever the failed
        // write did to it.
        call(ctx, 0x33, 3, 128, 0);
        EXPECT_EQ(call(ctx, 0x35, 3, buffer, 1), 1);
        std::vector<u8> now = card_file();
        ASSERT_EQ(now.size(), card_image_size);
        EXPECT_EQ(now[8192], 0x42) << "the write that failed to reach the disk";
        EXPECT_EQ(now[8192 + 128], 0x42);
        EXPECT_EQ(now[40 * 128], 0x42) << "the raw frame";
        // Drops the card in memory, so the two opens below answer from the stored file.
        card_reset();
        EXPECT_EQ(open_path(ctx, "bu00:RENAMED", 0), 3) << "the created and renamed file";
        EXPECT_EQ(open_path(ctx, "bu00:OLD", 0), -1) << "the deleted one";
        device_links.user_notice = nullptr;
    }
}

TEST(memcard, the_temporary_card_file_never_follows_a_planted_link) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    std::filesystem::create_directory("saves");
    write_bytes("victim", std::vector<u8>(10, 0x33));
    // The target is absolute because a relative one would be looked up from the saves folder,
    // where the link lies, and would miss the file.
    std::filesystem::create_symlink(std::filesystem::absolute("victim"), "saves/card1.mcd.tmp");
    ASSERT_EQ(open_path(ctx, "bu00:NEW", 0x200), 3);
    EXPECT_EQ(file_bytes("victim"), std::vector<u8>(10, 0x33));
    EXPECT_EQ(card_file().size(), card_image_size);
    // A link that was kept and renamed would now stand under the card's name.
    EXPECT_FALSE(std::filesystem::is_symlink("saves/card1.mcd"));
}

// A file longer than a card (one byte more, or a megabyte) loads its first
// 131072 bytes; before the first save cuts it to a card's size the whole
// file is kept aside, said in the log.
TEST(memcard, a_card_file_with_bytes_after_the_image_is_loaded_and_kept_aside_whole) {
    for (size_t size : {size_t(card_image_size) + 1, size_t(1) << 20}) {
        fresh_machine m;
        guest_context& ctx = m.ctx;
        ASSERT_EQ(open_path(ctx, "bu00:KEEP", 0x200), 3);
        card.descriptors[3].used = 0;
        std::vector<u8> longer = card_file();
        // Only the added tail is 0x77; the first 131072 bytes stay a valid card that holds KEEP.
        longer.resize(size, 0x77);
        write_bytes("saves/card1.mcd", longer);
        card_reset();
        EXPECT_EQ(open_path(ctx, "bu00:KEEP", 0), 3) << "the first 131072 bytes are the card";
        // Frees descriptor 3 so that the next open, which has no reset before it, gets 3 again.
        card.descriptors[3].used = 0;
        const std::string log = m.read_file("qel.log");
        EXPECT_NE(log.find("memcard: saves/card1.mcd is longer than a card: its first 131072 bytes are the card, "
                           "and the file is kept aside before the first save\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(file_bytes("saves/card1.mcd"), longer) << "nothing changes before a save";

        // Creating a file is the first change and so the first store, which has to keep the long
        // file before it replaces it.
        ASSERT_EQ(open_path(ctx, "bu00:NEW", 0x200), 3);
        EXPECT_EQ(file_bytes("saves/card1.mcd.bak"), longer);
        EXPECT_EQ(card_file().size(), card_image_size);
        EXPECT_NE(m.read_file("qel.log").find(
                      "memcard: saves/card1.mcd (longer than a card) kept as saves/card1.mcd.bak\n"),
                  std::string::npos);
        card_reset();
        EXPECT_EQ(open_path(ctx, "bu00:KEEP", 0), 3) << "the card saved holds the file's card";
    }
}

namespace {
// Choose which call of which step fails. The counter must go back to 0 before the handler is set,
// or calls of an earlier round would count.
file_step failing_step;
int failing_call, calls_of_step;

// A card file longer than a card, its first 131072 bytes a card holding KEEP.
std::vector<u8> make_longer_card(guest_context& ctx) {
    EXPECT_EQ(open_path(ctx, "bu00:KEEP", 0x200), 3);
    card.descriptors[3].used = 0;
    std::vector<u8> longer = card_file();
    longer.resize(size_t(card_image_size) + 5000, 0x77);
    write_bytes("saves/card1.mcd", longer);
    card_reset();
    return longer;
}
}  // namespace

// The save that cuts a longer file to a card's size fails at any step of
// keeping the copy or of writing the new card: the long file is still the
// card file, whole, and the next save keeps its copy and writes the card.
TEST(memcard, a_longer_card_file_stays_whole_until_its_new_card_is_written) {
    struct case_ {
        file_step step;
        int call;  // which call of that step fails: 1 the copy, 2 the new card
    };
    for (case_ c : {case_{file_step::create, 1}, case_{file_step::write, 1}, case_{file_step::sync, 1},
                    case_{file_step::rename, 1}, case_{file_step::create, 2}, case_{file_step::write, 2},
                    case_{file_step::sync, 2}, case_{file_step::rename, 2}}) {
        fresh_machine m;
        guest_context& ctx = m.ctx;
        const std::vector<u8> longer = make_longer_card(ctx);
        failing_step = c.step;
        failing_call = c.call;
        calls_of_step = 0;
        // The counter moves only for the chosen step. With write and 2, the first write, for the
        // copy, counts 1 and passes; the second, for the new card, counts 2 and fails.
        file_fault = [](file_step step) { return step == failing_step && ++calls_of_step == failing_call ? ENOSPC : 0; };
        EXPECT_EQ(open_path(ctx, "bu00:NEW", 0x200), -1) << (int)c.step << " " << c.call;
        file_fault = nullptr;
        EXPECT_EQ(file_bytes("saves/card1.mcd"), longer) << (int)c.step << " " << c.call;
        EXPECT_FALSE(std::filesystem::exists("saves/card1.mcd.bak.tmp"));
        EXPECT_FALSE(std::filesystem::exists("saves/card1.mcd.tmp"));

        // The open that failed left no descriptor in use, so this one gets 3.
        EXPECT_EQ(open_path(ctx, "bu00:NEXT", 0x200), 3);
        card.descriptors[3].used = 0;
        EXPECT_EQ(file_bytes("saves/card1.mcd.bak"), longer) << (int)c.step << " " << c.call;
        // Where the failed save had already finished its copy, the retry must not add a second
        // one.
        EXPECT_FALSE(std::filesystem::exists("saves/card1.mcd.bak2"));
        // The mask can be read only by setting it, so it is put back at once.
        const mode_t mask = umask(0);
        umask(mask);
        struct stat kept;
        ASSERT_EQ(stat("saves/card1.mcd.bak", &kept), 0);
        // With a mask of 022, for example, the copy must have mode 0644.
        EXPECT_EQ(kept.st_mode & 07777, 0666 & ~mask) << "the copy is a card file like the others";
        EXPECT_EQ(card_file().size(), card_image_size);
        card_reset();
        for (const char* name : {"bu00:KEEP", "bu00:NEW", "bu00:NEXT"}) {
            EXPECT_EQ(open_path(ctx, name, 0), 3) << name << ": the card saved holds the file's card and both saves";
            card.descriptors[3].used = 0;
        }
    }
}

// Runs `writing` in a child process that is killed the moment the card's new
// file is complete, before it takes the card's name.
template <class F>
void kill_writer_at_store(F writing) {
    // The pipe tells the parent that the child has reached the point just before the rename, so
    // the kill does not depend on timing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static int signal_fd;
        signal_fd = ready[1];
        // The hook sends one byte and then waits for ever, which holds the child between the
        // finished temporary file and the rename.
        card_store_written = [] {
            char c = 1;
            if (write(signal_fd, &c, 1) != 1) _exit(2);
            for (;;) pause();
        };
        writing();
        // Reached only if no store took place. _exit ends the child at once, so it does not go on
        // to run the remaining tests as a second test program.
        _exit(1);
    }
    close(ready[1]);  // a child that ends without its signal ends the read too
    char c = 0;
    // Waits for the byte, giving 1, or for the end of the pipe, giving 0 when the child ended
    // without sending it.
    const ssize_t signalled = read(ready[0], &c, 1);
    close(ready[0]);
    // SIGKILL cannot be caught, so the child gets no chance to remove its temporary file.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Checked only after waitpid, so a failure here leaves no child behind.
    ASSERT_EQ(signalled, 1) << "the writer ended before its file was written";
    EXPECT_TRUE(WIFSIGNALED(status));
}

// A kill while the new card is written (its temporary file complete, not yet
// renamed) leaves the long file as the card; the copy is already whole.
TEST(memcard, a_writer_killed_while_cutting_a_longer_card_leaves_the_long_file) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    const std::vector<u8> longer = make_longer_card(ctx);
    // A fatal failure in the helper returns only from the helper. This wrapper ends the test too,
    // as the checks below mean nothing without the kill.
    ASSERT_NO_FATAL_FAILURE(kill_writer_at_store([&] { open_path(ctx, "bu00:NEW", 0x200); }));
    EXPECT_EQ(file_bytes("saves/card1.mcd"), longer);
    EXPECT_EQ(file_bytes("saves/card1.mcd.bak"), longer);

    // The next run loads the long file's card and keeps another copy of it.
    card_reset();
    EXPECT_EQ(open_path(ctx, "bu00:KEEP", 0), 3);
    card.descriptors[3].used = 0;
    EXPECT_EQ(open_path(ctx, "bu00:NEW", 0x200), 3);
    EXPECT_EQ(card_file().size(), card_image_size);
    // The copy of the killed run is already there under the first name, and this run knows nothing
    // of it, so its own copy takes the next free name.
    EXPECT_EQ(file_bytes("saves/card1.mcd.bak2"), longer);
}

// With no folder for the program's files the card is a new one in memory: a
// card file in the working folder is neither read nor replaced, and the
// first save says that saves are not kept, once.
TEST(memcard, without_a_folder_for_its_files_the_card_lives_in_memory) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    ASSERT_EQ(open_path(ctx, "bu00:THEIRS", 0x200), 3);
    card.descriptors[3].used = 0;
    const std::vector<u8> theirs = card_file();
    // The card must be loaded anew with the folder refused; otherwise THEIRS would still be found
    // in memory.
    card_reset();
    std::vector<std::string> notices;
    static std::vector<std::string>* seen;
    seen = &notices;
    device_links.user_notice = [](const char* text) { seen->push_back(text); };
    own_files_refused = true;
    // The file on disk has THEIRS, so -1 shows that it was not read.
    EXPECT_EQ(open_path(ctx, "bu00:THEIRS", 0), -1);
    EXPECT_EQ(open_path(ctx, "bu00:MINE", 0x200), -1) << "the game learns the save did not stay";
    EXPECT_EQ(open_path(ctx, "bu00:MINE", 0), 3) << "the card in memory holds it";
    EXPECT_EQ(open_path(ctx, "bu00:MORE", 0x200), -1);
    own_files_refused = false;
    device_links.user_notice = nullptr;
    EXPECT_EQ(file_bytes("saves/card1.mcd"), theirs);
    EXPECT_FALSE(std::filesystem::exists("saves/card1.mcd.tmp"));
    const std::string log = m.read_file("qel.log");
    EXPECT_NE(log.find("memcard: new empty card, kept in memory only: the program has no folder for its files, so "
                       "saves/card1.mcd is neither read nor written\n"),
              std::string::npos)
        << log;
    // Two creates failed to be kept, but the list holds a single notice.
    EXPECT_EQ(notices, std::vector<std::string>{"memory card: saves are kept only until the program ends"});
}

TEST(memcard, a_writer_killed_before_the_rename_leaves_the_old_card) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    ASSERT_EQ(open_path(ctx, "bu00:KEEP", 0x200), 3);
    for (u32 i = 0; i < 64; ++i) guest_write8(ctx, buffer + i, 0x11);
    ASSERT_EQ(call(ctx, 0x35, 3, buffer, 64), 64);
    std::vector<u8> stored = card_file();

    ASSERT_NO_FATAL_FAILURE(kill_writer_at_store([&] {
        for (u32 i = 0; i < 64; ++i) guest_write8(ctx, buffer + i, 0x22);
        // Goes back to the start so that the child's write covers the same 64 bytes as the stored
        // ones.
        call(ctx, 0x33, 3, 0, 0);
        call(ctx, 0x35, 3, buffer, 64);
    }));
    // Proves that the child died at the intended point; without the left-over file the unchanged
    // card would show nothing.
    EXPECT_TRUE(std::filesystem::exists("saves/card1.mcd.tmp")) << "killed between write and rename";
    EXPECT_EQ(card_file(), stored);

    // The next run reads the old card and stores over the left-over file.
    card_reset();
    ASSERT_EQ(open_path(ctx, "bu00:KEEP", 0), 3);
    EXPECT_EQ(call(ctx, 0x34, 3, buffer, 64), 64);
    EXPECT_EQ(guest_read8(ctx, buffer), 0x11u);
    call(ctx, 0x33, 3, 0, 0);
    // The temporary file of the killed run must not block a later store, which ends with its
    // rename and so leaves none behind.
    EXPECT_EQ(call(ctx, 0x35, 3, buffer, 64), 64);
    EXPECT_FALSE(std::filesystem::exists("saves/card1.mcd.tmp"));
}

TEST(memcard, state_section_keeps_descriptors_and_search_and_rejects_bad_indices) {
    fresh_machine m;
    guest_context& ctx = m.ctx;
    ASSERT_EQ(open_path(ctx, "bu00:A", 0x200), 3);
    ASSERT_EQ(open_path(ctx, "bu00:B", 0x200), 4);
    put_text(ctx, text_a, "bu00:*");
    // The search has returned A, entry 0, and stands before entry 1. The state must keep that
    // position.
    ASSERT_EQ(call(ctx, 0x42, text_a, record), (s32)record);
    std::string path = (m.folder / "mc.state").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    // The second value sets the direction: 0 writes the section, 1 reads it.
    state_stream out{f, 0, 1};
    card_state_section(out);
    std::fclose(f);
    ASSERT_TRUE(out.ok);
    // The 320 bytes are 16 descriptors of 20 bytes. After them come the pattern's length, 4 bytes,
    // and its one character, the star. The word after that, at offset 333, is the next entry of
    // the search, and the section has 337 bytes in all.
    EXPECT_EQ(std::filesystem::file_size(path), 4u + 320 + 4 + 1 + 4 + 4);

    card_reset();
    f = std::fopen(path.c_str(), "rb");
    state_stream in{f, 1, 1};
    card_state_section(in);
    std::fclose(f);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(card.descriptors[4].first_entry, 1);
    EXPECT_EQ(card.pattern, "*");
    // Going on with the search needs both the pattern and the position from the state: it gives B
    // and not A again.
    EXPECT_EQ(call(ctx, 0x43, record), (s32)record);
    EXPECT_EQ(guest_read8(ctx, record), 'B');

    struct patch {
        long at;
        u32 value;
    };
    std::vector<u8> bytes(std::filesystem::file_size(path));
    f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    // Three bad values: at offset 68 an entry of 15 in descriptor 3, where 14 is the last; at 324
    // a pattern length of 5000, far more than the file holds; at 333 a next entry of 16.
    for (patch p : {patch{4 + 3 * 20 + 4, 15}, patch{4 + 320, 5000}, patch{4 + 320 + 4 + 1 + 4, 16}}) {
        std::vector<u8> copy = bytes;
        // Copied byte by byte because offset 333 is not aligned for a 32-bit store.
        std::memcpy(&copy[p.at], &p.value, 4);
        write_bytes("bad.state", copy);
        f = std::fopen("bad.state", "rb");
        state_stream s{f, 1, 1};
        card_state_section(s);
        std::fclose(f);
        EXPECT_FALSE(s.ok) << "offset " << p.at;
    }
    // A listing that went past entry 14 keeps 15 as its next entry.
    std::vector<u8> at_end = bytes;
    const u32 past_last = 15;
    // The same word that was refused with 16 above: 15 is its upper limit and means that nothing
    // is left to list.
    std::memcpy(&at_end[4 + 320 + 4 + 1 + 4], &past_last, 4);
    write_bytes("end.state", at_end);
    f = std::fopen("end.state", "rb");
    state_stream end_in{f, 1, 1};
    card_state_section(end_in);
    std::fclose(f);
    EXPECT_TRUE(end_in.ok);
    // A card no one searched has an empty pattern, which loads too.
    card_reset();
    // Replaces the earlier state file, whose bytes are no longer needed. This section has a
    // pattern length of 0 and no characters after it.
    f = std::fopen(path.c_str(), "wb");
    state_stream idle_out{f, 0, 1};
    card_state_section(idle_out);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    state_stream idle_in{f, 1, 1};
    card_state_section(idle_in);
    std::fclose(f);
    EXPECT_TRUE(idle_in.ok);
    EXPECT_EQ(card.pattern, "");
}
