// Writes a test disc image: the 2056-byte XA sectors of an ISO 9660 image
// (genisoimage -sectype xa1) become raw 2352-byte Mode 2 sectors of track 1;
// each further argument is raw CD audio (16-bit little-endian stereo, 44.1 kHz)
// that follows as an audio track with a two-second pregap of silence.
//
//   disc_writer image.xa out.bin out.cue [audio.raw ...]
#include <cstdio>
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
    // A read of zero bytes means either end of file or an error; only the stream's error flag
    // tells them apart, and it must be asked before the close.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Minutes, seconds and frames at 75 sectors a second: 5000 sectors give 01:06:50.
std::string msf(uint32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60, sectors % 75);
    return text;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: disc_writer image.xa out.bin out.cue [audio.raw ...]\n");
        return 2;
    }
    std::vector<uint8_t> xa;
    if (!read_file(argv[1], xa) || xa.empty() || xa.size() % cd_sector::xa_size) {
        std::fprintf(stderr, "disc_writer: %s is not a whole number of 2056-byte XA sectors\n", argv[1]);
        return 1;
    }
    FILE* bin = std::fopen(argv[2], "wb");
    if (!bin) {
        std::perror(argv[2]);
        return 1;
    }
    // The cue sheet names the image without its folder, so the two files can be moved together:
    // out/disc.bin becomes disc.bin.
    std::string bin_name = argv[2];
    size_t slash = bin_name.find_last_of('/');
    if (slash != std::string::npos) bin_name.erase(0, slash + 1);
    std::string cue = "FILE \"" + bin_name + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";

    uint8_t sector[cd_sector::raw_size];
    // Counts sectors from the start of the output file, which is also what the cue times count
    // from; the encoder adds its own 150 for the sector headers.
    uint32_t lba = 0;
    bool ok = true;
    for (size_t at = 0; at < xa.size(); at += cd_sector::xa_size, ++lba) {
        cd_sector::encode_mode2(lba, xa.data() + at, sector);
        // After the first failed write nothing more is written; the loops run on and the failure
        // is reported once at the end.
        ok = ok && std::fwrite(sector, 1, sizeof sector, bin) == sizeof sector;
    }
    for (int i = 4; i < argc; ++i) {
        std::vector<uint8_t> audio;
        if (!read_file(argv[i], audio)) {
            std::perror(argv[i]);
            return 1;
        }
        // Rounds up to whole sectors and fills the tail with zeros, which is silence: 2353 bytes
        // become 4704. Without this the next track would start in the middle of a sector.
        audio.resize((audio.size() + cd_sector::raw_size - 1) / cd_sector::raw_size * cd_sector::raw_size);
        char track[64];
        // The first audio argument is argv[4] and becomes track 2, after the data track.
        std::snprintf(track, sizeof track, "  TRACK %02d AUDIO\n", i - 2);
        cue += track;
        cue += "    INDEX 00 " + msf(lba) + "\n";
        // The pregap is really stored in the file, so it moves the sector count on before INDEX
        // 01. After a 1000-sector data track, INDEX 00 is 00:13:25 and INDEX 01 is 00:15:25.
        std::vector<uint8_t> silence(150 * cd_sector::raw_size, 0);
        ok = ok && std::fwrite(silence.data(), 1, silence.size(), bin) == silence.size();
        lba += 150;
        cue += "    INDEX 01 " + msf(lba) + "\n";
        ok = ok && std::fwrite(audio.data(), 1, audio.size(), bin) == audio.size();
        lba += (uint32_t)(audio.size() / cd_sector::raw_size);
    }
    // The close comes first in the expression so that it runs even after a failure; it also
    // flushes buffered data, so its own result counts.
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
