#include "runtime/devices/disc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/support/file_bytes.h"
#include "tests/support/fresh_machine.h"

namespace {
std::string disc_path(const char* suffix) { return std::string(QEL_TEST_DISC_DIR) + "/testdisc" + suffix; }

// A track file of `count` raw sectors; each carries its file-relative number
// plus `tag` in its first user-data word.
void write_track_file(const std::filesystem::path& path, u32 count, u32 tag, size_t extra_bytes = 0) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<u8> sector(raw_sector_size, 0);
    for (u32 i = 0; i < count; ++i) {
        u32 v = tag + i;
        std::memcpy(sector.data() + user_data_offset, &v, 4);
        out.write((const char*)sector.data(), sector.size());
    }
    out.write(std::string(extra_bytes, '\0').data(), (std::streamsize)extra_bytes);
}

void write_text(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

u32 tag_of(u32 sector) {
    u8 data[user_data_size];
    if (!disc_read_user_data(sector, data)) return 0xdeadbeef;
    u32 v;
    std::memcpy(&v, data, 4);
    return v;
}

std::string big_file_text() {
    std::string text;
    for (int i = 1; i <= 2000; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// --- an independent check of the raw sectors the test-disc writer makes ---

// EDC: the CRC computed bit by bit from its polynomial
// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1 (reflected: 0xD8018001).
u32 crc_bitwise(const u8* data, size_t n) {
    u32 crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
    return crc;
}

// GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1 through log and antilog tables.
struct galois {
    u8 exp[512];
    int log[256];
    galois() {
        u32 x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = exp[i + 255] = (u8)x;
            log[x] = i;
            x <<= 1;
            if (x & 0x100) x ^= 0x11d;
        }
    }
    u8 mul(u8 a, int alpha_power) const { return a ? exp[log[a] + alpha_power % 255] : 0; }
};

// Syndromes of one Reed-Solomon code word c[0..n-1] of the CD-ROM P or Q
// code: S0 = sum c[k], S1 = sum c[k] * alpha^(n-1-k); both zero when valid.
bool code_word_valid(const galois& g, const u8* c, int n) {
    u8 s0 = 0, s1 = 0;
    for (int k = 0; k < n; ++k) {
        s0 ^= c[k];
        s1 ^= g.mul(c[k], n - 1 - k);
    }
    return s0 == 0 && s1 == 0;
}

// Checks P (columns of 26 bytes) and Q (diagonals of 45 bytes) over the
// 2340 bytes from the header on, with the Mode 2 header taken as zero.
bool ecc_valid(const u8* sector) {
    static const galois g;
    u8 b[2340];
    std::memcpy(b, sector + 12, sizeof b);
    std::memset(b, 0, 4);
    for (int column = 0; column < 86; ++column) {
        u8 c[26];
        for (int row = 0; row < 26; ++row) c[row] = b[column + 86 * row];
        if (!code_word_valid(g, c, 26)) return false;
    }
    for (int diagonal = 0; diagonal < 52; ++diagonal) {
        u8 c[45];
        int start = (diagonal >> 1) * 86 + (diagonal & 1);
        for (int k = 0; k < 43; ++k) c[k] = b[(start + 88 * k) % 2236];
        c[43] = b[2236 + diagonal];
        c[44] = b[2236 + 52 + diagonal];
        if (!code_word_valid(g, c, 45)) return false;
    }
    return true;
}

u8 bcd(u32 v) { return (u8)((v / 10) << 4 | (v % 10)); }
}  // namespace

TEST(disc_writer, raw_sectors_carry_valid_headers_edc_and_ecc) {
    std::vector<u8> image = file_bytes(disc_path(".bin"));
    ASSERT_EQ(image.size() % raw_sector_size, 0u);
    const u8 sync[12] = {0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
    u32 data_sectors = 0;
    for (u32 lba = 0; lba * raw_sector_size < image.size(); ++lba) {
        const u8* s = image.data() + (size_t)lba * raw_sector_size;
        if (std::memcmp(s, sync, 12) != 0) break;  // the audio tracks follow the data track
        ++data_sectors;
        u32 position = lba + 150;
        ASSERT_EQ(s[12], bcd(position / 4500)) << lba;
        ASSERT_EQ(s[13], bcd(position / 75 % 60)) << lba;
        ASSERT_EQ(s[14], bcd(position % 75)) << lba;
        ASSERT_EQ(s[15], 2) << lba;
        ASSERT_EQ(std::memcmp(s + 16, s + 20, 4), 0) << lba;
        ASSERT_FALSE(s[18] & 0x20) << "genisoimage writes Form 1 sectors";
        u32 stored = s[2072] | s[2073] << 8 | s[2074] << 16 | (u32)s[2075] << 24;
        ASSERT_EQ(stored, crc_bitwise(s + 16, 2056)) << lba;
        ASSERT_TRUE(ecc_valid(s)) << lba;
    }
    EXPECT_GT(data_sectors, 100u);

    // The checker itself notices a single changed byte, in the data and in the parity.
    std::vector<u8> s(image.begin() + 16 * raw_sector_size, image.begin() + 17 * raw_sector_size);
    s[1000] ^= 0x40;
    EXPECT_FALSE(ecc_valid(s.data()));
    s[1000] ^= 0x40;
    s[2300] ^= 1;
    EXPECT_FALSE(ecc_valid(s.data()));
}

// An XA sound file on a test disc: the encoder's Form 2 sectors, re-addressed,
// with their subheaders and 2324 data bytes and an EDC over both; libcdio reads
// the sectors back and lists the file as Form 2, interleaved, file number 1.
TEST(disc_writer, xa_file_is_written_as_form2_sectors) {
    fresh_machine m;
    const std::string dir = QEL_TEST_DISC_DIR, cue = dir + "/cdtest.cue";
    ASSERT_TRUE(disc_open(cue.c_str()));
    u32 first, size;
    ASSERT_TRUE(iso_find("XA/VOICE.XA", first, size));
    std::vector<u8> source = file_bytes(dir + "/cdtest_voice.xa"), image = file_bytes(dir + "/cdtest.bin");
    const u32 count = (u32)(source.size() / raw_sector_size);
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(size, count * 2048);
    ASSERT_LE((size_t)(first + count) * raw_sector_size, image.size());
    for (u32 i = 0; i < count; ++i) {
        const u8* s = image.data() + (size_t)(first + i) * raw_sector_size;
        const u8* from = source.data() + (size_t)i * raw_sector_size;
        const u32 position = first + i + 150;
        ASSERT_EQ(s[12], bcd(position / 4500)) << i;
        ASSERT_EQ(s[13], bcd(position / 75 % 60)) << i;
        ASSERT_EQ(s[14], bcd(position % 75)) << i;
        ASSERT_EQ(s[15], 2) << i;
        ASSERT_EQ(std::memcmp(s + 16, from + 16, 8 + 2324), 0) << "subheader and data of sector " << i;
        ASSERT_TRUE(s[18] & 0x20) << "Form 2";
        u32 stored = s[2348] | s[2349] << 8 | s[2350] << 16 | (u32)s[2351] << 24;
        ASSERT_EQ(stored, crc_bitwise(s + 16, 8 + 2324)) << i;
    }
    EXPECT_EQ(image[(size_t)(first + count - 1) * raw_sector_size + 18] & 0x81, 0x81) << "end of record and file";

    // libcdio's Form 2 read gives the 2324 bytes from the subheader on.
    std::string out = (m.folder / "xa.m2f2").string();
    std::string read = "cd-read --no-header -m m2f2 -c '" + cue + "' -s " + std::to_string(first) + " -n " +
                       std::to_string(count) + " -o '" + out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(read.c_str()), 0) << "cd-read is needed (libcdio-utils)";
    std::vector<u8> back = file_bytes(out);
    ASSERT_EQ(back.size(), (size_t)count * 2324);
    for (u32 i = 0; i < count; ++i)
        EXPECT_EQ(std::memcmp(back.data() + (size_t)i * 2324, source.data() + (size_t)i * raw_sector_size + 16, 2324), 0) << i;
    std::string list = "cd-info --no-header --no-device-info --iso9660 -c '" + cue + "' 2>/dev/null";
    FILE* p = popen(list.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string listing;
    char line[512];
    while (std::fgets(line, sizeof line, p)) listing += line;
    pclose(p);
    size_t at = listing.find("voice.xa");
    ASSERT_NE(at, std::string::npos) << listing;
    std::string entry = listing.substr(listing.rfind('\n', at) + 1, at - listing.rfind('\n', at));
    EXPECT_NE(entry.find("--i2"), std::string::npos) << entry;
    EXPECT_NE(entry.find("[fn 01]"), std::string::npos) << entry;
    char lsn[32];
    std::snprintf(lsn, sizeof lsn, "[LSN %6u]", first);
    EXPECT_NE(entry.find(lsn), std::string::npos) << entry;
}

TEST(disc, test_disc_tracks_and_iso_lookup) {
    fresh_machine m;
    ASSERT_TRUE(disc_open(disc_path(".cue").c_str()));
    const auto& t = disc_tracks();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].audio, 0u);
    EXPECT_EQ(t[1].audio, 1u);
    EXPECT_EQ(t[1].file_start, 0u);  // one file: every track carries its whole range
    EXPECT_EQ(t[1].sector_count, disc_sector_count());
    EXPECT_EQ(t[2].index1 - t[1].index1, 75u + 150u);  // one second of audio, then the next pregap
    EXPECT_NE(m.read_file("qel.log").find("disc: 3 tracks, "), std::string::npos);

    u32 sector, size;
    ASSERT_TRUE(iso_find("DATA/SUB/DEEP.TXT", sector, size));
    EXPECT_EQ(size, 24u);
    u32 again_sector, again_size;
    ASSERT_TRUE(iso_find("\\data\\Sub\\deep.txt", again_sector, again_size));
    EXPECT_EQ(again_sector, sector);
    EXPECT_TRUE(iso_find("/MANY/F00.TXT", sector, size));
    EXPECT_TRUE(iso_find("/MANY/F79.TXT", sector, size));  // in the third sector of its directory
    EXPECT_EQ(size, 8u);
    EXPECT_FALSE(iso_find("README.TXT;1", sector, size));   // only the disc's names lose ";1"
    EXPECT_FALSE(iso_find("DATA/NOPE.TXT", sector, size));
    EXPECT_FALSE(iso_find("README.TXT/MORE", sector, size));  // a file read as a folder

    std::vector<u8> bytes;
    ASSERT_TRUE(iso_read_file("DATA/BIG.DAT", bytes));
    std::string big = big_file_text();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
    ASSERT_TRUE(iso_read_file("VRNU_401.27", bytes));
    std::vector<u8> boot = file_bytes(std::string(QEL_GUEST_DIR) + "/firmware.exe");
    EXPECT_EQ(bytes, boot);

    u8 raw[raw_sector_size];
    EXPECT_FALSE(disc_read_raw(disc_sector_count(), raw));
    EXPECT_EQ(raw[0] | raw[100] | raw[2351], 0);
}

TEST(disc, patches_lie_over_file_sectors) {
    fresh_machine m;
    ASSERT_TRUE(disc_open(disc_path(".cue").c_str()));
    std::string big = big_file_text();  // 18893 bytes: 10 sectors rounded
    const u8 ten[10] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
    ASSERT_TRUE(disc_patch_add("DATA/BIG.DAT", 2040, ten, 10));
    ASSERT_EQ(disc_patches().size(), 1u);
    EXPECT_EQ(disc_patches()[0].data.size(), 2u * user_data_size);
    const u8 two[2] = {'x', 'y'};
    ASSERT_TRUE(disc_patch_add("DATA/BIG.DAT", 2046, two, 2));  // built over the first patch
    EXPECT_FALSE(disc_patch_add("DATA/BIG.DAT", 10 * 2048, two, 2));
    EXPECT_FALSE(disc_patch_add("DATA/NONE.DAT", 0, two, 2));
    std::vector<u8> tail(3000, 'z');
    ASSERT_TRUE(disc_patch_add("DATA/BIG.DAT", 18393, tail.data(), tail.size()));  // cut at the rounded size
    EXPECT_EQ(disc_patches().back().data.size(), 2 * user_data_size);

    std::string want = big;
    std::memcpy(want.data() + 2040, "ABCDEFxyIJ", 10);
    std::vector<u8> bytes;
    ASSERT_TRUE(iso_read_file("DATA/BIG.DAT", bytes));
    ASSERT_EQ(bytes.size(), big.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 18393), want.substr(0, 18393));
    EXPECT_EQ(std::string(bytes.begin() + 18393, bytes.end()), std::string(500, 'z'));
    u32 sector, size;
    ASSERT_TRUE(iso_find("DATA/BIG.DAT", sector, size));
    EXPECT_EQ(size, big.size());  // the size on the disc stays
}

TEST(disc, cue_sheets) {
    fresh_machine m;
    auto& f = m.folder;
    write_track_file(f / "one.bin", 1000, 0);
    write_track_file(f / "two.bin", 500, 0x10000);
    write_track_file(f / "sub" / "track one.bin", 20, 0x20000);
    write_track_file(f / "short.bin", 0, 0, 100);
    write_track_file(f / "partial.bin", 3, 0x30000, 1000);  // a broken last sector is not counted

    write_text(f / "two.cue",
               "REM two files\n"
               "FILE \"one.bin\" BINARY\n"
               "  TRACK 01 MODE2/2352\n"
               "    INDEX 01 00:00:00\n"
               "FILE \"two.bin\" BINARY\r\n"
               "  TRACK 02 AUDIO\r\n"
               "    PREGAP 00:02:00\r\n"
               "    INDEX 00 00:00:00\r\n"
               "    INDEX 01 00:02:10\r\n");
    ASSERT_TRUE(cue_load((f / "two.cue").c_str()));
    ASSERT_EQ(disc_tracks().size(), 2u);
    EXPECT_EQ(disc_sector_count(), 1500u);
    EXPECT_EQ(disc_tracks()[1].file_start, 1000u);
    EXPECT_EQ(disc_tracks()[1].index1, 1000u + 160);
    EXPECT_EQ(disc_tracks()[1].audio, 1u);
    EXPECT_EQ(tag_of(999), 999u);
    EXPECT_EQ(tag_of(1000), 0x10000u);
    EXPECT_EQ(tag_of(1499), 0x10000u + 499);
    EXPECT_EQ(tag_of(1500), 0xdeadbeefu);

    // One file, several tracks: the same range, different INDEX 01 sectors.
    write_text(f / "multi.cue",
               "FILE \"one.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               " TRACK 02 AUDIO\n  INDEX 00 00:10:00\n  INDEX 01 00:12:00\n"
               " TRACK 03 AUDIO\n  INDEX 01 00:13:05  \n");
    ASSERT_TRUE(cue_load((f / "multi.cue").c_str()));
    ASSERT_EQ(disc_tracks().size(), 3u);
    for (const disc_track& t : disc_tracks()) {
        EXPECT_EQ(t.file_start, 0u);
        EXPECT_EQ(t.sector_count, 1000u);
    }
    EXPECT_EQ(disc_tracks()[1].index1, 900u);
    EXPECT_EQ(disc_tracks()[2].index1, 980u);

    // Sheets written on Windows: back-slashes and other case.
    write_text(f / "windows.cue", "FILE \"SUB\\Track One.BIN\" BINARY\n  TRACK 01 MODE2/2352\n");
    ASSERT_TRUE(cue_load((f / "windows.cue").c_str()));
    EXPECT_EQ(disc_sector_count(), 20u);
    EXPECT_EQ(tag_of(19), 0x20000u + 19);

    // A track before any FILE and a file without a whole sector: no sector
    // matches them (a count of zero must not wrap into "every sector").
    write_text(f / "empty.cue",
               "TRACK 01 MODE2/2352\nFILE \"short.bin\" BINARY\nTRACK 02 MODE2/2352\n"
               "FILE \"partial.bin\" BINARY\nTRACK 03 MODE2/2352\n");
    ASSERT_TRUE(cue_load((f / "empty.cue").c_str()));
    EXPECT_EQ(disc_sector_count(), 3u);
    EXPECT_EQ(tag_of(0), 0x30000u);
    EXPECT_EQ(tag_of(2), 0x30002u);
    EXPECT_EQ(tag_of(3), 0xdeadbeefu);
    EXPECT_EQ(tag_of(0xffffffffu), 0xdeadbeefu);
    EXPECT_NE(m.read_file("qel.log").find("holds no whole sector"), std::string::npos);
}

TEST(disc, bad_sheets_fail_cleanly) {
    fresh_machine m;
    auto& f = m.folder;
    write_track_file(f / "one.bin", 10, 0);
    EXPECT_FALSE(cue_load((f / "none.cue").c_str()));
    EXPECT_EQ(m.read_file("qel.log"), "");

    write_text(f / "missing.cue", "FILE \"one.bin\" BINARY\nTRACK 01 MODE2/2352\nFILE \"gone.bin\" BINARY\n");
    EXPECT_FALSE(cue_load((f / "missing.cue").c_str()));
    EXPECT_NE(m.read_file("qel.log").find("cue: cannot open " + (f / "gone.bin").string()), std::string::npos);

    struct case_ {
        const char* sheet;
        bool loads;
        u32 index1;
    };
    const case_ cases[] = {
        {"", false, 0},
        {"FILE one.bin BINARY\nTRACK 01 MODE2/2352\n", true, 0},  // FILE without quotes is skipped
        {"FILE \"one.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 99:99:99\n", true, 0},
        {"FILE \"one.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 -1:00:05\n", true, 0},
        {"FILE \"one.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:05\n", true, 5},
        {"FILE \"one.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:10\n", true, 0},  // past the file
        {"FILE \"one.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 garbage\n", true, 0},
        {"INDEX 01 00:00:01\nfile \"one.bin\" BINARY\ntrack 01\n", false, 0},  // keywords are upper case
        {"FILE \"one.bin\nTRACK 01 MODE2/2352\n", true, 0},
    };
    for (const case_& c : cases) {
        write_text(f / "case.cue", c.sheet);
        EXPECT_EQ(cue_load((f / "case.cue").c_str()), c.loads) << c.sheet;
        if (c.loads && !disc_tracks().empty()) {
            EXPECT_EQ(disc_tracks()[0].index1, c.index1) << c.sheet;
        }
    }

    // A file with no line of a sheet (a track file, an empty file) is said
    // not to be one; a sheet without a track says that.
    const std::pair<std::filesystem::path, const char*> not_sheets[] = {
        {f / "one.bin", "this is not a cue sheet: "}, {f / "empty.cue", "this is not a cue sheet: "},
        {f / "rem.cue", "the sheet names no track"}, {f / "lower.cue", "the sheet names no track"},
        {f / "catalog.cue", "the sheet names no track"}, {f / "prefix.cue", "this is not a cue sheet: "}};
    write_text(f / "empty.cue", "");
    write_text(f / "rem.cue", "REM COMMENT made by hand\n");
    write_text(f / "lower.cue", "INDEX 01 00:00:01\nfile \"one.bin\" BINARY\n");
    write_text(f / "catalog.cue", "CATALOG 0000000000000\n");
    write_text(f / "prefix.cue", "REMARKS\nFILES\n");
    for (const auto& [sheet, problem] : not_sheets) {
        EXPECT_FALSE(cue_load(sheet.c_str())) << sheet;
        EXPECT_EQ(disc_problem().rfind(problem, 0), 0u) << sheet << ": " << disc_problem();
    }

    std::string many = "FILE \"one.bin\" BINARY\n";
    for (int i = 0; i < 120; ++i) many += "TRACK 01 AUDIO\n";
    write_text(f / "many.cue", many);
    EXPECT_FALSE(cue_load((f / "many.cue").c_str()));
    std::string long_line = "FILE \"" + std::string(100000, 'a') + "\" BINARY\nTRACK 01\n";
    write_text(f / "long.cue", long_line);
    cue_load((f / "long.cue").c_str());  // the cut FILE line names no file
    EXPECT_EQ(disc_sector_count(), 0u);
}

TEST(disc, malformed_file_system_is_not_found) {
    fresh_machine m;
    // A 24-sector image: volume descriptor at 16, root directory at 18.
    std::vector<u8> image(24 * raw_sector_size, 0);
    auto user = [&](u32 sector) { return image.data() + (size_t)sector * raw_sector_size + user_data_offset; };
    auto put32 = [](u8* p, u32 v) { std::memcpy(p, &v, 4); };
    u8* pvd = user(16);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    put32(pvd + 158, 18);
    put32(pvd + 166, 2048);
    auto record = [&](u8* at, u8 length, const char* name, u32 extent, u32 size) {
        at[0] = length;
        put32(at + 2, extent);
        put32(at + 10, size);
        at[32] = (u8)std::strlen(name);
        std::memcpy(at + 33, name, std::strlen(name));
    };
    u8* root = user(18);
    record(root, 48, "GOOD.TXT;1", 20, 100);
    record(root + 48, 48, "FAR.TXT;1", 23, 5000);       // runs past the disc's last sector
    record(root + 96, 48, "HUGE.DAT;1", 20, 0xffffffffu);
    record(root + 144, 34, "LONGNAME.TXT", 20, 1);       // name longer than its record
    auto write_image = [&](const char* name) {
        std::ofstream(m.folder / name, std::ios::binary).write((const char*)image.data(), image.size());
        std::ofstream(m.folder / "fs.cue") << "FILE \"" << name << "\" BINARY\nTRACK 01 MODE2/2352\n";
        return cue_load((m.folder / "fs.cue").c_str());
    };
    ASSERT_TRUE(write_image("fs.bin"));
    u32 sector, size;
    EXPECT_TRUE(iso_find("GOOD.TXT", sector, size));
    EXPECT_FALSE(iso_find("FAR.TXT", sector, size));
    std::vector<u8> bytes;
    EXPECT_FALSE(iso_read_file("HUGE.DAT", bytes));
    EXPECT_FALSE(iso_find("LONGNAME.TXT", sector, size));
    EXPECT_NE(m.read_file("qel.log").find("lies beyond the disc"), std::string::npos);

    // A record that runs past the end of its sector, and one too short to hold a name.
    u32 at = 144;
    for (; at + 48 <= 2016; at += 48) record(root + at, 48, "PAD", 20, 1);
    record(root + at, (u8)(2048 - at + 8), "EDGE.TXT", 20, 1);
    ASSERT_TRUE(write_image("fs2.bin"));
    EXPECT_FALSE(iso_find("EDGE.TXT", sector, size));
    std::memset(root + 144, 0, 2048 - 144);
    root[144] = 20;
    ASSERT_TRUE(write_image("fs3.bin"));
    EXPECT_FALSE(iso_find("ANY.TXT", sector, size));
    EXPECT_TRUE(iso_find("GOOD.TXT", sector, size));

    // No "CD001": nothing is found.
    pvd[1] = 'X';
    ASSERT_TRUE(write_image("fs4.bin"));
    EXPECT_FALSE(iso_find("GOOD.TXT", sector, size));
    EXPECT_FALSE(disc_patch_add("GOOD.TXT", 0, pvd, 1));
}
