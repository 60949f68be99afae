/*
 * Turns a cue sheet and its raw track files into one run of disc sectors, finds files in the ISO
 * 9660 tree on it, and overlays replacement bytes on what is read. The open descriptors, tracks,
 * patches, sector total and last problem text are shared state for one disc at a time, so cue_load
 * must succeed before lookups or patches make sense. Reads go through layers: disc_read_raw takes
 * bytes from a track file, disc_read_sector lays the patches over them, and disc_read_user_data
 * cuts out the 2048 data bytes that iso_find, iso_read_file and disc_patch_add work on.
 */
#include "runtime/devices/disc.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "runtime/core/log.h"
#include "runtime/core/safe_file.h"

namespace {
std::vector<int> track_files;      // open descriptors, in FILE order
// In sheet order. The file field of each entry indexes track_files, so the two lists must be
// cleared together.
std::vector<disc_track> tracks;
// In the order they were added, which is also the order they are applied: on a shared sector the
// later patch wins.
std::vector<disc_patch> patches;
// One past the last sector of the last opened file. It counts files that no TRACK line refers to
// as well.
u32 sector_total;
std::string problem;  // why the last sheet or file lookup failed

// A disc holds at most 99 tracks; a sheet naming more is not a disc.
constexpr size_t most_tracks = 99;
// Positions are minute:second:frame + 150 on the drive: keep every sector
// number well inside that scale (and far from wrapping a u32).
constexpr u64 most_sectors = 100u * 60 * 75;
// Characters past this length are read and dropped, so an overlong line is cut but the next one
// still starts at its proper place.
constexpr size_t longest_line = 4096;

// Built byte by byte because the fields of directory records can sit at odd addresses.
u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

void close_files() {
    for (int fd : track_files) ::close(fd);
    track_files.clear();
}

// Opens folder + name; when the exact name is missing, each path component is
// matched without regard to case in the folder it should be in (sheets made on
// Windows often differ from the files in case).
int open_track_file(const std::string& folder, const std::string& name, std::string& full) {
    // The caller uses this path in its messages, so it is filled in before anything can fail.
    full = folder + name;
    int fd = file_open_read(full.c_str());
    // Only a missing file starts the search by case. Any other error goes back with errno intact,
    // because cue_load picks its message from it.
    if (fd >= 0 || errno != ENOENT) return fd;
    namespace fs = std::filesystem;
    fs::path at = folder.empty() ? fs::path(".") : fs::path(folder);
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Stepping one past the end after the last component stops the loop. For "data/Track.bin"
        // start goes 0, 5, then 15, against a size of 14.
        start = slash == std::string::npos ? name.size() + 1 : slash + 1;
        if (part.empty() || part == ".") continue;
        std::error_code ec;
        fs::path exact = at / part;
        if (fs::exists(exact, ec)) {
            at = exact;
            continue;
        }
        bool found = false;
        // The error_code overloads keep an unreadable folder from throwing: the loop just ends and
        // the name counts as not found.
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec))
            if (strcasecmp(it->path().filename().c_str(), part.c_str()) == 0) {
                at = it->path();
                found = true;
                break;
            }
        if (!found) {
            // The directory calls may have changed errno, so it is set again for the caller's
            // test.
            errno = ENOENT;
            return -1;
        }
    }
    full = at.string();
    return file_open_read(at.c_str());
}

// Returns false only when the end of the file comes before any character. An empty line gives true
// with an empty string, and a last line without a line feed is still delivered.
bool read_line(FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < longest_line) line.push_back((char)c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// The extra %c detects what follows the frame number. Four conversions mean the line ended there,
// and a fifth is accepted only if it is a blank, so "00:02:00x" is refused while "00:02:00 "
// passes.
bool read_index(const char* text, int& number, int& m, int& s, int& f) {
    char tail;
    return std::sscanf(text, "INDEX %d %d:%d:%d%c", &number, &m, &s, &f, &tail) == 4 ||
           (std::sscanf(text, "INDEX %d %d:%d:%d%c", &number, &m, &s, &f, &tail) == 5 &&
            (tail == ' ' || tail == '\t'));
}

// The name of a FILE line: quoted, or (as cue sheets also allow) the first
// word when it is not quoted. False when the line names nothing.
bool file_line_name(const std::string& line, size_t at, std::string& name) {
    size_t q1 = line.find('"', at);
    if (q1 != std::string::npos) {
        size_t q2 = line.find('"', q1 + 1);
        if (q2 == std::string::npos) return false;
        name = line.substr(q1 + 1, q2 - q1 - 1);
        return !name.empty();
    }
    size_t from = line.find_first_not_of(" \t", at + 4);
    // A first non-blank directly after the four letters means the word was longer than FILE, such
    // as "FILES", so the line names nothing.
    if (from == std::string::npos || from == at + 4) return false;
    size_t to = line.find_first_of(" \t", from);
    name = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
    return true;
}

// Whether a line begins with one of the commands of a cue sheet.
bool is_sheet_command(const char* text) {
    static const char* const commands[] = {"FILE",  "TRACK",   "INDEX",      "REM",        "CATALOG",
                                           "TITLE", "PERFORMER", "SONGWRITER", "CDTEXTFILE", "FLAGS",
                                           "ISRC",  "PREGAP",  "POSTGAP"};
    for (const char* command : commands) {
        const size_t n = std::strlen(command);
        // The character after the word must be a blank or the end, so "FILENAME" does not count as
        // FILE. Reading text[n] is in bounds because the n characters before it matched.
        if (!std::strncmp(text, command, n) && (text[n] == ' ' || text[n] == '\t' || text[n] == '\0')) return true;
    }
    return false;
}

// Always returns false, so a caller can record the reason and give up in one statement.
bool fail(std::string text) {
    problem = std::move(text);
    return false;
}

// One unsigned comparison checks both ends: with file_start 1000, sector 999 wraps to 4294967295
// and fails the test. A track without a file holds nothing.
bool holds(const disc_track& t, u32 sector) { return t.file >= 0 && sector - t.file_start < t.sector_count; }
}  // namespace

// Also the first step of cue_load, so a failed load leaves the previous disc closed and its
// patches gone.
void disc_reset() {
    problem.clear();
    close_files();
    tracks.clear();
    patches.clear();
    sector_total = 0;
}

bool cue_load(const char* sheet_path) {
    disc_reset();
    FILE* sheet = file_read_stream(sheet_path);
    if (!sheet) {
        problem = errno == EINVAL ? "the sheet is not a file" : std::string("the sheet cannot be read: ") + std::strerror(errno);
        return false;
    }
    std::string path = sheet_path;
    size_t cut = path.find_last_of("/\\");
    // Keeps the trailing separator so names can be appended directly. It is empty when the sheet
    // path has no folder, which open_track_file takes as the current one.
    std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);

    int current_file = -1;
    u32 file_start = 0, file_count = 0;
    bool ok = true;
    std::string line;
    bool first_line = true;
    bool sheet_lines = false;  // a line with a sheet's command: the file is a sheet
    while (ok && read_line(sheet, line)) {
        // A track file given in the sheet's place is not read to its end.
        if (!sheet_lines && std::ftell(sheet) > 65536) break;
        // Sheets saved as UTF-8 by some editors begin with a byte-order mark.
        if (first_line && line.compare(0, 3, "\xef\xbb\xbf") == 0) line.erase(0, 3);
        first_line = false;
        size_t a = line.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        const char* rest = line.c_str() + a;
        sheet_lines = sheet_lines || is_sheet_command(rest);
        if (!std::strncmp(rest, "FILE", 4)) {
            std::string name;
            if (!file_line_name(line, a, name)) continue;
            // Folder separators written in the Windows way become '/', the one open_track_file
            // splits on.
            for (char& c : name)
                if (c == '\\') c = '/';
            std::string full;
            int fd = open_track_file(folder, name, full);
            if (fd < 0) {
                if (errno == EINVAL) {
                    log_printf("cue: %s is not a file\n", full.c_str());
                    ok = fail(full + " is not a file");
                } else if (errno == ENOENT) {
                    log_printf("cue: cannot open %s\n", (folder + name).c_str());
                    ok = fail("the .bin files must be next to the .cue");
                } else {
                    log_printf("cue: cannot open %s\n", (folder + name).c_str());
                    ok = fail(full + " cannot be read: " + std::strerror(errno));
                }
                break;
            }
            struct stat st;
            // A partial sector at the end of the file is not counted, and a failed fstat or an
            // empty file gives 0.
            u64 count = ::fstat(fd, &st) == 0 && st.st_size > 0 ? (u64)st.st_size / raw_sector_size : 0;
            // Files are laid end to end: if the first holds 1000 sectors, the second starts at
            // sector 1000. The sum stays in 64 bits until the limit check has passed, which makes
            // the later narrowing to u32 lossless.
            u64 start = (u64)file_start + file_count;
            if (start + count > most_sectors || track_files.size() >= most_tracks) {
                log_printf("cue: %s makes the disc too large\n", full.c_str());
                ::close(fd);
                ok = fail(track_files.size() >= most_tracks ? "the sheet names more than 99 track files"
                                                             : full + " makes the disc larger than a CD");
                break;
            }
            // Such a file still takes its place in the list, but covers no sector, so the next
            // file starts at the same number.
            if (count == 0) log_printf("cue: %s holds no whole sector\n", full.c_str());
            track_files.push_back(fd);
            current_file = (int)track_files.size() - 1;
            file_start = (u32)start;
            file_count = (u32)count;
        } else if (!std::strncmp(rest, "TRACK", 5)) {
            if (tracks.size() >= most_tracks) {
                log_printf("cue: more than %zu tracks\n", most_tracks);
                ok = fail("the sheet names more than 99 tracks");
                break;
            }
            disc_track t;
            // A track belongs to the latest FILE line before it, so several tracks can share one
            // file and its whole sector range.
            t.file = current_file;
            t.audio = std::strstr(rest, "AUDIO") ? 1 : 0;
            t.file_start = current_file >= 0 ? file_start : 0;
            // Stands unless a valid INDEX 01 line follows for this track.
            t.index1 = t.file_start;
            t.sector_count = current_file >= 0 ? file_count : 0;
            tracks.push_back(t);
        } else if (!std::strncmp(rest, "INDEX", 5)) {
            int number, m, s, f;
            if (tracks.empty() || !read_index(rest, number, m, s, f) || number != 1) continue;
            disc_track& t = tracks.back();
            // The fields are bounded before the arithmetic, so the largest value is 99 * 4500 + 59
            // * 75 + 74 = 449999 and cannot overflow. An index outside the file is logged and
            // ignored without failing the sheet.
            if (m < 0 || m > 99 || s < 0 || s > 59 || f < 0 || f > 74 ||
                (u32)(m * 4500 + s * 75 + f) >= t.sector_count) {
                log_printf("cue: INDEX 01 %02d:%02d:%02d outside its file\n", m, s, f);
                continue;
            }
            // Sheet times count from the start of the file: 00:02:00 is 150 sectors, so in a file
            // starting at sector 1000 the index lies at 1150.
            t.index1 = t.file_start + (u32)(m * 4500 + s * 75 + f);
        }
    }
    std::fclose(sheet);
    sector_total = file_start + file_count;
    // A track file or an empty file given in the sheet's place.
    if (ok && tracks.empty())
        ok = fail(sheet_lines ? "the sheet names no track"
                              : "this is not a cue sheet: give the .cue file, the small text file beside the .bin "
                                "track files that names them in lines such as FILE \"qel.bin\" BINARY, TRACK 01 "
                                "MODE2/2352 and INDEX 01 00:00:00");
    return ok;
}

bool disc_open(const char* sheet_path) {
    if (!cue_load(sheet_path)) return false;
    log_printf("disc: %d tracks, %u sectors\n", (int)tracks.size(), sector_total);
    return true;
}

const std::vector<disc_track>& disc_tracks() { return tracks; }
const std::string& disc_problem() { return problem; }
u32 disc_sector_count() { return sector_total; }
const std::vector<disc_patch>& disc_patches() { return patches; }

// Tracks of one file carry the same range, so the first match is enough. The buffer is always
// filled completely, with zeros for whatever could not be read.
bool disc_read_raw(u32 sector, u8* buffer) {
    for (const disc_track& t : tracks) {
        if (!holds(t, sector)) continue;
        off_t at = (off_t)(sector - t.file_start) * raw_sector_size;
        size_t done = 0;
        while (done < raw_sector_size) {
            ssize_t n = ::pread(track_files[t.file], buffer + done, raw_sector_size - done, at + done);
            // An interrupted read is retried, and a short one continues from the bytes already
            // done. End of file or any other error leaves the loop.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += (size_t)n;
        }
        if (done < raw_sector_size) std::memset(buffer + done, 0, raw_sector_size - done);
        return done == raw_sector_size;
    }
    std::memset(buffer, 0, raw_sector_size);
    return false;
}

// Only the user data is replaced; the bytes around it stay as the track file has them. A patch is
// laid over a failed read too, but the result still reports the failure.
bool disc_read_sector(u32 sector, u8* buffer) {
    bool ok = disc_read_raw(sector, buffer);
    for (const disc_patch& p : patches) {
        // The unsigned difference below wraps for sectors before the patch, so one comparison
        // rejects both sides.
        u32 covered = (u32)(p.data.size() / user_data_size);
        if (sector - p.first_sector < covered)
            std::memcpy(buffer + user_data_offset, p.data.data() + (size_t)(sector - p.first_sector) * user_data_size,
                        user_data_size);
    }
    return ok;
}

bool disc_read_user_data(u32 sector, u8* out) {
    u8 raw[raw_sector_size];
    if (!disc_read_sector(sector, raw)) return false;
    std::memcpy(out, raw + user_data_offset, user_data_size);
    return true;
}

// Walks the path one component at a time from the root, with at and length describing the current
// folder. An empty path yields the root itself, and the outputs are written only on success.
bool iso_find(const std::string& path, u32& sector, u32& size) {
    problem.clear();
    u8 data[user_data_size];
    if (!disc_read_user_data(16, data)) return fail("the disc image is cut short: it ends before its file system");
    if (std::memcmp(data + 1, "CD001", 5) != 0) return fail("the disc holds no ISO 9660 file system");
    // The volume descriptor in sector 16 holds the root's directory record at byte 156, with the
    // extent 2 bytes into it and the size 10 bytes in.
    u32 at = le32(data + 158), length = le32(data + 166);

    // A record's extent must lie on the disc: a directory is read sector by
    // sector and a file is read whole into memory.
    auto on_disc = [](u32 first, u32 bytes) {
        // Rounded up to whole sectors in 64 bits, so neither this nor the sum below can wrap on
        // damaged values.
        u64 sectors = ((u64)bytes + user_data_size - 1) / user_data_size;
        return (u64)first + sectors <= sector_total;
    };
    if (!on_disc(at, length)) {
        log_printf("iso: root directory %u+%u lies beyond the disc\n", at, length);
        return fail("the disc image is cut short: its root folder lies beyond its end");
    }

    size_t start = path.find_first_not_of("/\\");
    while (start != std::string::npos && start < path.size()) {
        size_t end = path.find_first_of("/\\", start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? std::string::npos : path.find_first_not_of("/\\", end);

        bool matched = false;
        u32 pos = 0;
        while (pos < length && !matched) {
            if (!disc_read_user_data(at + pos / user_data_size, data))
                return fail("the disc image is cut short: a folder lies beyond its end");
            u32 in = pos % user_data_size;
            u32 record = data[in];
            if (record == 0) {  // the rest of this sector is padding
                // Records do not cross sectors, so the scan moves to the next boundary: from pos
                // 1900, 148 bytes on to 2048.
                pos += user_data_size - in;
                continue;
            }
            // 33 fixed bytes plus at least one name byte, all inside this sector.
            if (record < 34 || in + record > user_data_size) {
                log_printf("iso: bad directory record at sector %u byte %u\n", at + pos / user_data_size, in);
                return fail("the disc image is damaged: a bad folder record");
            }
            u32 name_length = data[in + 32];
            if (name_length > record - 33) {
                log_printf("iso: bad directory record at sector %u byte %u\n", at + pos / user_data_size, in);
                return fail("the disc image is damaged: a bad folder record");
            }
            const char* name = (const char*)data + in + 33;
            // The comparison stops at the ';' that starts the version suffix, so "QEL.BIN;1"
            // matches "qel.bin".
            u32 shown = 0;
            while (shown < name_length && name[shown] != ';') ++shown;
            if (shown == part.size() && strncasecmp(name, part.c_str(), shown) == 0) {
                u32 first = le32(data + in + 2), bytes = le32(data + in + 10);
                if (!on_disc(first, bytes)) {
                    log_printf("iso: %s lies beyond the disc\n", part.c_str());
                    return fail("the disc image is cut short: " + part + " lies beyond its end");
                }
                // The match becomes the folder searched for the next component, or the result if
                // this was the last.
                at = first;
                length = bytes;
                matched = true;
            }
            pos += record;
        }
        // Plain absence leaves the problem text empty, which tells it apart from a damaged or cut
        // image.
        if (!matched) return false;
    }
    sector = at;
    size = length;
    return true;
}

// Reads into a local buffer and swaps at the end, so the caller's vector is unchanged on failure.
// Its size is bounded because iso_find has checked the extent against the disc.
bool iso_read_file(const std::string& path, std::vector<u8>& bytes) {
    u32 first, size;
    if (!iso_find(path, first, size)) return false;
    u32 sectors = (u32)(((u64)size + user_data_size - 1) / user_data_size);
    std::vector<u8> all((size_t)sectors * user_data_size);
    for (u32 i = 0; i < sectors; ++i)
        if (!disc_read_user_data(first + i, all.data() + (size_t)i * user_data_size))
            return fail("the disc image is cut short: " + path + " lies beyond its end");
    // Drops the padding after the file's last byte.
    all.resize(size);
    bytes.swap(all);
    return true;
}

// Stores whole sectors: the current contents are read first and the new bytes copied over them.
// That read includes earlier patches, so overlapping ones add up. The disc must be loaded
// beforehand, since loading clears the patches.
bool disc_patch_add(const std::string& path, u32 offset, const u8* bytes, size_t length) {
    u32 first, size;
    if (!iso_find(path, first, size)) return false;
    // The limit is the end of the file's last sector, not its size: a 3000-byte file can be
    // patched up to byte 4096.
    u64 rounded = ((u64)size + user_data_size - 1) / user_data_size * user_data_size;
    if (offset >= rounded) return false;
    if ((u64)offset + length > rounded) length = (size_t)(rounded - offset);
    u32 from = offset / user_data_size;
    // Rounded up so a patch across a boundary gets both sectors: offset 2040 with 16 bytes gives
    // from 0 and to 2, and the bytes land at 2040 to 2055.
    u32 to = (u32)(((u64)offset + length + user_data_size - 1) / user_data_size);
    disc_patch p;
    p.first_sector = first + from;
    p.data.resize((size_t)(to - from) * user_data_size);
    for (u32 i = 0; i < to - from; ++i)
        disc_read_user_data(p.first_sector + i, p.data.data() + (size_t)i * user_data_size);
    if (length) std::memcpy(p.data.data() + offset % user_data_size, bytes, length);
    patches.push_back(std::move(p));
    return true;
}
