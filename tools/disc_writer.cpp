// Writes a test disc image: the 2056-byte XA sectors of an ISO 9660 image
// (genisoimage -sectype xa1) become raw 2352-byte Mode 2 sectors of track 1;
// each further argument is raw CD audio (16-bit little-endian stereo, 44.1 kHz)
// that follows as an audio track with a two-second pregap of silence.
//
// `--xa PATH=FILE` puts XA sound sectors on the disc: FILE holds raw 2352-byte
// Mode 2 Form 2 sectors (as the test tools' XA encoder writes them), PATH names
// a placeholder file of the ISO image with 2048 bytes for each of them. Every
// sector of the placeholder becomes the matching Form 2 sector with its own
// subheader and 2324 data bytes, re-addressed and with a new EDC, and the
// directory record's XA attributes say Form 2, interleaved.
//
//   disc_writer [--xa PATH=FILE]... image.xa out.bin out.cue [audio.raw ...]
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/cd_sector.h"

namespace {
bool read_file(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The user data of sector `lba` of the 2056-byte-sector image; null outside it.
const uint8_t* image_data(const std::vector<uint8_t>& xa, uint32_t lba) {
    size_t at = (size_t)lba * cd_sector::xa_size;
    return at + cd_sector::xa_size <= xa.size() ? xa.data() + at + 8 : nullptr;
}

std::string upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// Finds `path` in the ISO 9660 file system of the image: its extent, size and
// the image offset of its directory record.
bool iso_locate(std::vector<uint8_t>& xa, const std::string& path, uint32_t& extent, uint32_t& size,
                size_t& record_at) {
    const uint8_t* pvd = image_data(xa, 16);
    if (!pvd || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    extent = le32(pvd + 156 + 2);
    size = le32(pvd + 156 + 10);
    size_t from = 0;
    while (from < path.size()) {
        size_t slash = path.find('/', from);
        std::string name = upper(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        from = slash == std::string::npos ? path.size() : slash + 1;
        bool found = false;
        for (uint32_t offset = 0; offset < size && !found;) {
            const uint8_t* sector = image_data(xa, extent + offset / 2048);
            if (!sector) return false;
            const uint8_t* r = sector + offset % 2048;
            uint32_t length = r[0];
            if (length < 34 || offset % 2048 + length > 2048) {
                offset = (offset / 2048 + 1) * 2048;
                continue;
            }
            std::string entry((const char*)r + 33, std::min<uint32_t>(r[32], length - 33));
            entry = entry.substr(0, entry.find(';'));
            if (upper(entry) == name) {
                found = true;
                record_at = (size_t)(r - xa.data());
                extent = le32(r + 2);
                size = le32(r + 10);
            }
            offset += length;
        }
        if (!found) return false;
    }
    return true;
}

// Marks the file's XA attributes (big-endian, 4 bytes into the system use
// area after the name) as Mode 2 Form 2, interleaved, with its file number.
void mark_form2(std::vector<uint8_t>& xa, size_t record_at, uint8_t file_number) {
    if (record_at == 0) return;  // the root itself has no record of its own here
    uint8_t* r = xa.data() + record_at;
    size_t system_use = 33 + r[32] + ((r[32] & 1) ? 0 : 1);
    if (system_use + 14 > r[0] || r[system_use + 6] != 'X' || r[system_use + 7] != 'A') return;
    uint32_t attributes = (uint32_t)(r[system_use + 4] << 8 | r[system_use + 5]);
    attributes = (attributes & ~0x0800u) | 0x1000u | 0x2000u;
    r[system_use + 4] = (uint8_t)(attributes >> 8);
    r[system_use + 5] = (uint8_t)attributes;
    r[system_use + 8] = file_number;
}

// One `--xa PATH=FILE`: the sectors of FILE by disc sector, or false with a message.
bool place_xa_file(std::vector<uint8_t>& xa, const std::string& spec,
                   std::map<uint32_t, std::vector<uint8_t>>& form2_sectors) {
    size_t equals = spec.find('=');
    if (equals == std::string::npos) {
        std::fprintf(stderr, "disc_writer: --xa wants PATH=FILE, not %s\n", spec.c_str());
        return false;
    }
    std::string path = spec.substr(0, equals), file = spec.substr(equals + 1);
    std::vector<uint8_t> raw;
    if (!read_file(file.c_str(), raw) || raw.empty() || raw.size() % cd_sector::raw_size) {
        std::fprintf(stderr, "disc_writer: %s is not a whole number of 2352-byte sectors\n", file.c_str());
        return false;
    }
    const uint32_t count = (uint32_t)(raw.size() / cd_sector::raw_size);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = raw.data() + (size_t)i * cd_sector::raw_size;
        if (s[15] != 2 || std::memcmp(s + 16, s + 20, 4) != 0 || !(s[18] & 0x20)) {
            std::fprintf(stderr, "disc_writer: sector %u of %s is not a Mode 2 Form 2 sector\n", i, file.c_str());
            return false;
        }
    }
    uint32_t extent, size;
    size_t record_at = 0;
    if (!iso_locate(xa, path, extent, size, record_at)) {
        std::fprintf(stderr, "disc_writer: %s is not in the file system\n", path.c_str());
        return false;
    }
    if (size != count * 2048u || !image_data(xa, extent + count - 1)) {
        std::fprintf(stderr, "disc_writer: %s holds %u bytes, %u sectors need a placeholder of %u\n", path.c_str(),
                     size, count, count * 2048u);
        return false;
    }
    mark_form2(xa, record_at, raw[16]);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = raw.data() + (size_t)i * cd_sector::raw_size;
        form2_sectors[extent + i].assign(s + 16, s + 24 + cd_sector::form2_data_size);
    }
    return true;
}

std::string msf(uint32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60, sectors % 75);
    return text;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> xa_specs;
    while (argc >= 3 && std::strcmp(argv[1], "--xa") == 0) {
        xa_specs.push_back(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: disc_writer [--xa PATH=FILE]... image.xa out.bin out.cue [audio.raw ...]\n");
        return 2;
    }
    std::vector<uint8_t> xa;
    if (!read_file(argv[1], xa) || xa.empty() || xa.size() % cd_sector::xa_size) {
        std::fprintf(stderr, "disc_writer: %s is not a whole number of 2056-byte XA sectors\n", argv[1]);
        return 1;
    }
    std::map<uint32_t, std::vector<uint8_t>> form2_sectors;  // subheader (8) + data (2324)
    for (const std::string& spec : xa_specs)
        if (!place_xa_file(xa, spec, form2_sectors)) return 1;
    FILE* bin = std::fopen(argv[2], "wb");
    if (!bin) {
        std::perror(argv[2]);
        return 1;
    }
    std::string bin_name = argv[2];
    size_t slash = bin_name.find_last_of('/');
    if (slash != std::string::npos) bin_name.erase(0, slash + 1);
    std::string cue = "FILE \"" + bin_name + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";

    uint8_t sector[cd_sector::raw_size];
    uint32_t lba = 0;
    bool ok = true;
    for (size_t at = 0; at < xa.size(); at += cd_sector::xa_size, ++lba) {
        auto form2 = form2_sectors.find(lba);
        if (form2 != form2_sectors.end())
            cd_sector::encode_form2(lba, form2->second.data(), form2->second.data() + 8, sector);
        else
            cd_sector::encode_mode2(lba, xa.data() + at, sector);
        ok = ok && std::fwrite(sector, 1, sizeof sector, bin) == sizeof sector;
    }
    for (int i = 4; i < argc; ++i) {
        std::vector<uint8_t> audio;
        if (!read_file(argv[i], audio)) {
            std::perror(argv[i]);
            return 1;
        }
        audio.resize((audio.size() + cd_sector::raw_size - 1) / cd_sector::raw_size * cd_sector::raw_size);
        char track[64];
        std::snprintf(track, sizeof track, "  TRACK %02d AUDIO\n", i - 2);
        cue += track;
        cue += "    INDEX 00 " + msf(lba) + "\n";
        std::vector<uint8_t> silence(150 * cd_sector::raw_size, 0);
        ok = ok && std::fwrite(silence.data(), 1, silence.size(), bin) == silence.size();
        lba += 150;
        cue += "    INDEX 01 " + msf(lba) + "\n";
        ok = ok && std::fwrite(audio.data(), 1, audio.size(), bin) == audio.size();
        lba += (uint32_t)(audio.size() / cd_sector::raw_size);
    }
    ok = (std::fclose(bin) == 0) && ok;
    FILE* sheet = std::fopen(argv[3], "w");
    ok = sheet && std::fputs(cue.c_str(), sheet) >= 0 && ok;
    if (sheet) ok = (std::fclose(sheet) == 0) && ok;
    if (!ok) {
        std::fprintf(stderr, "disc_writer: could not write %s / %s\n", argv[2], argv[3]);
        return 1;
    }
    return 0;
}
