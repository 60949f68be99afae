/*
 * Emulates one memory card as an image in memory, backed by a single file, and serves the guest's
 * file calls, raw frame access and card events from it. Operations that need the card first call
 * card_image_load, which does its work once until card_reset and decides whether the card is
 * usable. Changes are made in the image, then card_image_store replaces the whole file; when that
 * fails the change stays in memory and the guest is told of the failure. Directory entry e
 * describes data block e + 1, and files are chains of entries.
 */
#include "runtime/devices/memcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/log.h"
#include "runtime/core/safe_file.h"
#include "runtime/core/guest_string.h"
#include "runtime/core/memory.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/device_links.h"

card_state card;
// Handed to file_replace at each store. card_reset clears it, so it has to be set again after a
// reset.
void (*card_store_written)() = nullptr;

namespace {

constexpr const char* card_folder = "saves";
constexpr const char* card_path = "saves/card1.mcd";

// Directory states: a file has one first entry, then middle entries and a last one. A one-block
// file has only the first.
constexpr u32 state_first = 0x51, state_middle = 0x52, state_last = 0x53, state_free = 0xa0;
constexpr u32 event_card_hw = 0xf0000011, event_card_fw = 0xf4000001;
constexpr u32 spec_done = 4, spec_timeout = 0x100;

u8* frame_at(u32 frame) { return card.image + frame * card_frame_size; }
u8* entry_frame(int e) { return frame_at((u32)e + 1); }

// Built byte by byte, so the card's little-endian layout holds on any host and p needs no
// alignment.
u32 get32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
void put32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = (u8)(v >> (8 * i));
}
u16 get16(const u8* p) { return (u16)(p[0] | p[1] << 8); }
void put16(u8* p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// Has to be the last step of any frame edit, because the checksum in byte 127 covers bytes 0-126.
void seal(u8* frame) { frame[127] = card_frame_checksum(frame); }

void reset_entry(int e) {
    u8* f = entry_frame(e);
    std::memset(f, 0, card_frame_size);
    put32(f, state_free);
    // 0xffff ends a chain: read back as 65535 it is outside the entry range, which stops the chain
    // walks.
    put16(f + 8, 0xffff);
    seal(f);
}

std::string entry_name(int e) {
    const u8* f = entry_frame(e) + 10;
    std::string name;
    // A name of the full 20 characters has no terminator, so the length limit is what ends it.
    for (int i = 0; i < 20 && f[i]; ++i) name.push_back((char)f[i]);
    return name;
}

int find_file(const std::string& name) {
    // The directory holds at most 20 characters, so a longer name is cut before comparing. The
    // comparison is exact in case, unlike card_name_matches, and only first entries count, so
    // later blocks of a file are never taken for files.
    std::string wanted = name.substr(0, 20);
    for (int e = 0; e < card_entry_count; ++e)
        if (get32(entry_frame(e)) == state_first && entry_name(e) == wanted) return e;
    return -1;
}

void write_name(u8* frame, const std::string& name) {
    // Writes neither a terminator nor padding: the caller has to clear the name field first, or
    // the tail of a longer old name would remain.
    for (size_t i = 0; i < name.size() && i < 20; ++i) frame[10 + i] = (u8)name[i];
}

int create_file(const std::string& name, u32 blocks) {
    // A request for zero blocks still gets one, since a file needs at least its first entry.
    const u32 n = blocks ? blocks : 1;
    int chain[card_entry_count];
    u32 found = 0;
    // Free entries are collected before anything is written, so a card with too little room is
    // left untouched. The mask accepts every state from 0xa0 to 0xaf as free.
    for (int e = 0; e < card_entry_count && found < n; ++e)
        if ((get32(entry_frame(e)) & 0xf0) == state_free) chain[found++] = e;
    if (found < n) return -1;
    for (u32 k = 0; k < n; ++k) {
        u8* f = entry_frame(chain[k]);
        std::memset(f, 0, card_frame_size);
        // Example: three blocks on entries 2, 5 and 6 get the states first, middle and last, and
        // the links 5, 6 and 0xffff.
        put32(f, k == 0 ? state_first : (k == n - 1 ? state_last : state_middle));
        put32(f + 4, n * card_block_size);
        put16(f + 8, k + 1 < n ? (u16)chain[k + 1] : 0xffff);
        if (k == 0) write_name(f, name);
        seal(f);
        // Clears the data too, because deleting a file frees only its entries and leaves the old
        // bytes in the block.
        std::memset(card.image + (u32)(chain[k] + 1) * card_block_size, 0, card_block_size);
    }
    return chain[0];
}

void free_chain(int first) {
    int e = first;
    // The step limit ends the walk even if a damaged card links a chain into a loop.
    for (int step = 0; step < card_entry_count && e >= 0 && e < card_entry_count; ++step) {
        // The link must be read before reset_entry overwrites it.
        int next = get16(entry_frame(e) + 8);
        reset_entry(e);
        e = next;
    }
}

// Image offset of a file position; -1 when the chain ends before it.
long image_offset(int first, u32 position) {
    int e = first;
    // Follows one link for each whole block before the position. Position card_block_size + 5
    // takes one hop and lands 5 bytes into the second entry's block. Each link is range-checked
    // before it is used as an entry.
    for (u32 k = 0; k < position / card_block_size; ++k) {
        if (e < 0 || e >= card_entry_count) return -1;
        e = get16(entry_frame(e) + 8);
    }
    if (e < 0 || e >= card_entry_count) return -1;
    return (long)(e + 1) * card_block_size + position % card_block_size;
}

void card_event_deliver(bool ok) {
    // The first event reports completion even on failure; success or timeout is told by the second
    // one alone.
    link_deliver_event(event_card_hw, spec_done);
    link_deliver_event(event_card_fw, ok ? spec_done : spec_timeout);
}

// The value comes from the guest. As an unsigned number a negative descriptor becomes huge and
// fails the range test before the array is indexed.
bool descriptor_valid(u32 d) { return d < (u32)card_descriptor_count && card.descriptors[d].used; }

u32 next_match(guest_context& ctx) {
    // Resumes at next_entry, which is left one past the last match, so repeated calls list each
    // matching file once. A result of 0 means no further match.
    for (u32 e = card.next_entry; e < (u32)card_entry_count; ++e) {
        const u8* f = entry_frame((int)e);
        if (get32(f) != state_first) continue;
        std::string name = entry_name((int)e);
        if (!card_name_matches(card.pattern, name)) continue;
        // The 40-byte record is cleared first, then holds the name at 0, the constant 0x50 at 20
        // and the file size at 24. A 20-character name fills bytes 0-19 and so ends just before
        // the constant.
        for (u32 i = 0; i < 40; ++i) guest_write8(ctx, card.record_address + i, 0);
        for (size_t i = 0; i < name.size(); ++i) guest_write8(ctx, card.record_address + (u32)i, (u8)name[i]);
        guest_write32(ctx, card.record_address + 20, 0x50);
        guest_write32(ctx, card.record_address + 24, get32(f + 4));
        card.next_entry = e + 1;
        return card.record_address;
    }
    return 0;
}

s32 card_open(guest_context& ctx, const std::string& path, u32 mode) {
    s32 result = -1;
    std::string name;
    if (!card_path_name(path, name)) {
        if (log_level >= 2) log_printf("open(%s): no such device\n", path.c_str());
        return -1;
    }
    (void)ctx;
    // Needed before find_file: until the load has run, the image does not hold the card and
    // unavailable is not settled.
    card_image_load();
    if (card.unavailable) {
        log_printf("memcard: open %s mode %x -> fail (no card)\n", path.c_str(), mode);
        if (mode & 0x8000) card_event_deliver(false);
        return -1;
    }
    int first = find_file(name);
    // Bit 0x200 asks for a new file and the upper half of mode gives its blocks: 0x00030200
    // creates one of three blocks. An existing name fails the call but still delivers the events
    // as completed.
    if (mode & 0x200) {
        if (first >= 0) {
            log_printf("memcard: create %s: exists\n", name.c_str());
            card_event_deliver(true);
            return -1;
        }
        first = create_file(name, mode >> 16);
        // The new file stays on the card in memory; the guest learns that it
        // did not reach the disk.
        if (first >= 0 && !card_image_store()) first = -1;
    }
    if (first >= 0) {
        // Numbers start at 3; card_file_call treats a write to descriptor 1 as console output.
        // With no free descriptor the result stays -1.
        for (u32 d = 3; d < (u32)card_descriptor_count; ++d) {
            card_descriptor& desc = card.descriptors[d];
            if (desc.used) continue;
            std::memset(&desc, 0, sizeof desc);
            desc.used = 1;
            desc.first_entry = first;
            desc.size = get32(entry_frame(first) + 4);
            desc.position = 0;
            // Bit 0x8000 makes later transfers return 0 instead of a byte count, with the events
            // announcing completion.
            desc.asynchronous = (mode & 0x8000) != 0;
            result = (s32)d;
            break;
        }
    }
    log_printf("memcard: open %s mode %x -> %s\n", path.c_str(), mode, result >= 0 ? "ok" : "fail");
    if (mode & 0x8000) card_event_deliver(result != -1);
    return result;
}

s32 card_transfer(guest_context& ctx, u32 d, u32 buffer, u32 length, bool write) {
    if (!descriptor_valid(d)) return -1;
    card_descriptor& desc = card.descriptors[d];
    u32 count = 0;
    // Stops at the size recorded when the file was opened, so a write cannot make a file grow; the
    // count then falls short of length. A chain that ends early stops it too.
    while (count < length && desc.position < desc.size) {
        long at = image_offset(desc.first_entry, desc.position);
        if (at < 0) break;
        if (write)
            card.image[at] = (u8)guest_read8(ctx, buffer + count);
        else
            guest_write8(ctx, buffer + count, card.image[at]);
        ++count;
        ++desc.position;
    }
    // Reads skip the store. For a write the image and position have already moved on when the
    // store fails, and the guest gets -1 and a timeout event.
    const bool stored = !write || card_image_store();
    log_printf("memcard: %s %u bytes -> %u\n", write ? "write" : "read", length, count);
    card_event_deliver(stored);
    if (!stored) return -1;
    return desc.asynchronous ? 0 : (s32)count;
}

}  // namespace

u8 card_frame_checksum(const u8* frame) {
    u8 x = 0;
    // Example: the header frame holds only 'M' (0x4d) and 'C' (0x43), so its checksum is 0x0e.
    for (u32 i = 0; i < 127; ++i) x ^= frame[i];
    return x;
}

bool card_path_name(const std::string& path, std::string& name) {
    // Guarantees that indexes 0-4 exist. "bu00:" alone passes and yields an empty name.
    if (path.size() < 5) return false;
    if (std::tolower((unsigned char)path[0]) != 'b' || std::tolower((unsigned char)path[1]) != 'u') return false;
    // "bu00:" is slot 1 and "bu10:" slot 2: the slot digit is not examined.
    if (path[3] != '0' || path[4] != ':') return false;
    name = path.substr(5);
    return true;
}

bool card_name_matches(const std::string& pattern, const std::string& name) {
    size_t i = 0;
    for (; i < pattern.size(); ++i) {
        char p = pattern[i];
        // A star accepts whatever is left, so pattern text after it is not looked at. Without one
        // the lengths must agree: "AB?" matches "ABC" but not "AB".
        if (p == '*') return true;
        if (i >= name.size()) return false;
        if (p == '?') continue;
        if (std::toupper((unsigned char)p) != std::toupper((unsigned char)name[i])) return false;
    }
    return i == name.size();
}

void card_reset() {
    // The image itself is not cleared; dropping this flag makes the next card_image_load read the
    // file again.
    card.loaded = false;
    card.unavailable = false;
    card.keep_damaged_file = false;
    card.damaged_file_longer = false;
    card.store_failing = false;
    card.failure_told = false;
    std::memset(card.descriptors, 0, sizeof card.descriptors);
    card.pattern.clear();
    card.record_address = 0;
    card.next_entry = 0;
    card_store_written = nullptr;
}

void card_image_format() {
    std::memset(card.image, 0, card_image_size);
    card.image[0] = 'M';
    card.image[1] = 'C';
    seal(frame_at(0));
    for (int e = 0; e < card_entry_count; ++e) reset_entry(e);
    for (u32 f = 16; f < 36; ++f) {
        u8* frame = frame_at(f);
        put32(frame, 0xffffffff);
        put16(frame + 8, 0xffff);
        seal(frame);
    }
    // Copied after the header was sealed, so the duplicate carries a valid checksum. Formatting
    // changes memory only; the caller decides whether to store.
    std::memcpy(frame_at(63), frame_at(0), card_frame_size);
}

namespace {

// Keeps a copy of the card file under the next free name: "card1.mcd.bak",
// then ".bak2", ".bak3"... The card file itself stays until the new card
// replaces it whole, so a write that never completes (a full disk, a kill)
// leaves it as it was; an existing backup is never replaced.
bool keep_aside(std::string& kept) {
    // The copy is completed under a temporary name and then renamed, so a backup name never holds
    // half a file.
    const std::string copy = std::string(card_path) + ".bak.tmp";
    if (!file_copy(card_path, copy.c_str(), 0666)) return false;
    for (int n = 1; n < 1000; ++n) {
        kept = std::string(card_path) + ".bak" + (n == 1 ? "" : std::to_string(n));
        if (file_rename_new(copy.c_str(), kept.c_str())) return true;
        // Only a taken name is worth another try: ".bak" is followed by ".bak2". Any other error
        // would repeat for each number.
        if (errno != EEXIST) break;
    }
    // unlink may change errno, and card_image_store reads it to tell a vanished file from a real
    // failure.
    const int cause = errno;
    ::unlink(copy.c_str());
    errno = cause;
    return false;
}

void tell_user_once(const char* cause) {
    // The flag is cleared by the next successful store, so each new run of failures is told once.
    // cause may be null only when own_files_refused is set, as that branch does not use it.
    if (card.failure_told) return;
    card.failure_told = true;
    if (own_files_refused) {
        log_error("memcard: saves are not kept: the program has no folder for its files (see the first lines of "
                  "the log); the card is kept in memory for this run only\n");
        link_user_notice("memory card: saves are kept only until the program ends");
        return;
    }
    log_printf("memcard: saves are not reaching the disk (%s); the card is kept in memory and written again at the next save\n",
               cause);
    link_user_notice("memory card: saves are not reaching the disk");
}

}  // namespace

card_read_result card_file_read(u8* image) {
    // O_NONBLOCK keeps the open from hanging when a pipe with no writer has the card's name. Only
    // a missing file is reported as such, because that result lets the loader start a new card.
    int fd = ::open(card_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? card_read_result::missing : card_read_result::unreadable;
    struct stat st;
    // A folder, device or pipe under the card's name is not a card to replace.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which could change errno; card_image_load turns it into the logged
        // cause.
        errno = EISDIR;
        return card_read_result::unreadable;
    }
    size_t have = 0;
    // read may return fewer bytes than asked, so it repeats until the image is full or the file
    // ends. On failure image can be partly filled, which is why the loader formats it afterwards.
    while (have < card_image_size) {
        ssize_t n = ::read(fd, image + have, card_image_size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            errno = e;
            return card_read_result::unreadable;
        }
        if (n == 0) break;
        have += (size_t)n;
    }
    // One byte more tells a card from a longer file.
    u8 more;
    ssize_t extra;
    do extra = ::read(fd, &more, 1);
    while (extra < 0 && errno == EINTR);
    ::close(fd);
    // A short file or one without the "MC" mark is malformed. With a full image, one byte beyond
    // it makes the file oversized.
    if (have != card_image_size || image[0] != 'M' || image[1] != 'C') return card_read_result::malformed;
    return extra > 0 ? card_read_result::oversized : card_read_result::good;
}

bool card_probe() {
    // Probing reads into its own buffer so that card.image is not touched before a real load.
    static u8 scratch[card_image_size];
    if (own_files_refused) {
        card_image_load();  // said at start: the card lives in memory
        return true;
    }
    if (card.loaded || card_file_read(scratch) != card_read_result::unreadable) return true;
    // Loads right away so that the card is marked unavailable and the user hears of it now, not at
    // the first access.
    card_image_load();
    return false;
}

void card_image_load() {
    if (card.loaded) return;
    // Set before the outcome is known: a failed load is not tried again until card_reset.
    card.loaded = true;
    card.keep_damaged_file = false;
    card.damaged_file_longer = false;
    card.unavailable = false;
    if (own_files_refused) {
        // A card file in whatever folder the program was started from is
        // not the user's card.
        card_image_format();
        log_printf("memcard: new empty card, kept in memory only: the program has no folder for its files, so %s "
                   "is neither read nor written\n",
                   card_path);
        return;
    }
    switch (card_file_read(card.image)) {
        case card_read_result::good:
            log_printf("memcard: loaded %s\n", card_path);
            return;
        case card_read_result::oversized:
            // The card is its first 131072 bytes; the whole file is kept
            // aside before the first store writes a card's worth.
            card.keep_damaged_file = card.damaged_file_longer = true;
            log_printf("memcard: %s is longer than a card: its first %u bytes are the card, and the file is kept "
                       "aside before the first save\n",
                       card_path, card_image_size);
            return;
        case card_read_result::unreadable: {
            // Never replaced: the game runs without a card until the next run.
            const char* cause = std::strerror(errno);
            // From here card_image_store refuses to write, which protects the file. The image is
            // still formatted so that it holds no partly read data.
            card.unavailable = true;
            card_image_format();
            log_error("memcard: %s cannot be read (%s); the game runs without a memory card\n", card_path, cause);
            link_user_notice("memory card file cannot be read: the game runs without a card");
            return;
        }
        case card_read_result::malformed:
            // Read and found damaged: kept aside at the first store.
            card.keep_damaged_file = true;
            break;
        case card_read_result::missing:
            break;
    }
    // Reached for a missing or malformed file. The disk stays as it is until the first store.
    card_image_format();
    log_printf("memcard: new empty card (%s is written on the first save)\n", card_path);
}

bool card_image_store() {
    if (card.unavailable) return false;
    // A folder failure ends the store here only when the program has no folder at all; otherwise
    // file_replace goes ahead and reports its own error.
    if (folder_create(card_folder, 0777) != 0 && own_files_refused) {
        card.store_failing = true;
        tell_user_once(nullptr);
        return false;
    }
    // Must come before file_replace, which would otherwise destroy the only copy of the old file.
    // If the copy fails nothing is written, unless the file has vanished (ENOENT) and there is
    // nothing to keep.
    if (card.keep_damaged_file) {
        std::string kept;
        if (keep_aside(kept)) {
            log_printf(card.damaged_file_longer ? "memcard: %s (longer than a card) kept as %s\n"
                                                : "memcard: unusable %s kept as %s\n",
                       card_path, kept.c_str());
        } else if (errno != ENOENT) {
            const char* cause = std::strerror(errno);
            log_printf("memcard: cannot keep %s aside (%s), not written\n", card_path, cause);
            card.store_failing = true;
            tell_user_once(cause);
            return false;
        }
        // One backup is enough: from now on the file holds what this program wrote.
        card.keep_damaged_file = false;
    }
    if (!file_replace(card_path, card.image, card_image_size, 0666, card_store_written)) {
        const char* cause = std::strerror(errno);
        log_printf("memcard: cannot write %s (%s)\n", card_path, cause);
        card.store_failing = true;
        tell_user_once(cause);
        return false;
    }
    if (card.store_failing) log_printf("memcard: %s written again\n", card_path);
    card.store_failing = false;
    card.failure_told = false;
    return true;
}

void card_file_call(guest_context& ctx, u32 function) {
    const u32 a0 = ctx.r[reg_a0], a1 = ctx.r[reg_a1], a2 = ctx.r[reg_a2];
    s32 v0 = -1;
    // Most calls answer to two numbers with the same behaviour. An unknown number returns the -1
    // set above.
    switch (function & 0xff) {
        case 0x00:
        case 0x32:
            v0 = card_open(ctx, guest_string(ctx, a0, 128), a1);
            break;
        case 0x01:
        case 0x33:
            if (descriptor_valid(a0)) {
                card_descriptor& d = card.descriptors[a0];
                // A relative move relies on unsigned wraparound: from position 100, an offset of
                // -10 (0xfffffff6) gives 90. A position past the end is accepted, and transfers
                // there move nothing.
                d.position = a2 == 1 ? d.position + a1 : a1;
                v0 = (s32)d.position;
            }
            break;
        case 0x02:
        case 0x34:
            v0 = card_transfer(ctx, a0, a1, a2, false);
            break;
        case 0x03:
        case 0x35:
            if (a0 == 1) {
                // Console output joins the firmware's one console line, so
                // text reaches the log the same way whichever call wrote it.
                for (u32 i = 0; i < a2 && i < 1000; ++i) {
                    u8 c = (u8)guest_read8(ctx, a1 + i);
                    if (!c) break;
                    link_tty_putc(c);
                }
                v0 = (s32)a2;
            } else {
                v0 = card_transfer(ctx, a0, a1, a2, true);
            }
            break;
        case 0x04:
        case 0x36:
            if (descriptor_valid(a0)) {
                // Nothing needs flushing, since each write has already stored the image.
                card.descriptors[a0].used = 0;
                v0 = (s32)a0;
            }
            break;
        case 0x41:
            // Loading first settles whether the file may be replaced or must be kept aside; a load
            // after the format would overwrite the fresh image.
            card_image_load();
            v0 = 0;
            if (card.unavailable) break;
            card_image_format();
            v0 = card_image_store() ? 1 : 0;
            break;
        case 0x42: {
            v0 = 0;
            std::string name;
            if (!card_path_name(guest_string(ctx, a0, 128), name)) break;
            card_image_load();
            if (card.unavailable) {
                link_deliver_event(event_card_hw, spec_timeout);
                break;
            }
            // An empty pattern would match only an empty name, so a bare "bu00:" is turned into a
            // star to list every file.
            card.pattern = name.empty() ? "*" : name;
            card.record_address = a1;
            card.next_entry = 0;
            v0 = (s32)next_match(ctx);
            if (v0 == 0) link_deliver_event(event_card_hw, spec_done);
            break;
        }
        case 0x43:
            if (card.unavailable) {
                v0 = 0;
                link_deliver_event(event_card_hw, spec_timeout);
                break;
            }
            // Only the record address is new; pattern and next_entry carry over from the search
            // that call 0x42 began.
            card.record_address = a0;
            v0 = (s32)next_match(ctx);
            if (v0 == 0) link_deliver_event(event_card_hw, spec_done);
            break;
        case 0x44: {
            v0 = 0;
            std::string old_name, new_name;
            if (!card_path_name(guest_string(ctx, a0, 128), old_name) || !card_path_name(guest_string(ctx, a1, 128), new_name))
                break;
            card_image_load();
            if (card.unavailable) break;
            int e = find_file(old_name);
            // Refuses a new name already in use, since find_file would only ever reach the first
            // of two equal names.
            if (e < 0 || find_file(new_name) >= 0) break;
            u8* f = entry_frame(e);
            // Only the first entry of a chain carries the name, so one frame changes. Clearing it
            // first removes the rest of a longer old name.
            std::memset(f + 10, 0, 21);
            write_name(f, new_name);
            seal(f);
            v0 = card_image_store() ? 1 : 0;
            break;
        }
        case 0x45: {
            v0 = 0;
            std::string path = guest_string(ctx, a0, 128), name;
            if (card_path_name(path, name)) {
                card_image_load();
                int e = card.unavailable ? -1 : find_file(name);
                if (e >= 0) {
                    free_chain(e);
                    v0 = card_image_store() ? 1 : 0;
                }
            }
            log_printf("memcard: delete %s -> %d\n", path.c_str(), v0);
            if (v0 == 0) link_deliver_event(event_card_hw, spec_done);
            break;
        }
        default:
            break;
    }
    ctx.r[reg_v0] = (u32)v0;
}

int card_sector_access(guest_context& ctx, u32 port, u32 frame, u32 buffer, bool write) {
    if (port & 0x10) {
        link_deliver_event(event_card_hw, spec_timeout);
        return 1;
    }
    card_image_load();
    bool ok = !card.unavailable;
    // A null buffer or a frame outside the card moves no data, yet ok stays true and the call is
    // announced as done.
    if (ok && buffer != 0 && frame < card_image_size / card_frame_size) {
        u8* f = frame_at(frame);
        if (write) {
            // The frame is taken as the guest sends it, checksum included; nothing is sealed here.
            for (u32 i = 0; i < card_frame_size; ++i) f[i] = (u8)guest_read8(ctx, buffer + i);
            ok = card_image_store();
            log_printf("memcard: directory sector %u written\n", frame);
        } else {
            for (u32 i = 0; i < card_frame_size; ++i) guest_write8(ctx, buffer + i, f[i]);
        }
    }
    // A frame that did not reach the disk answers as a card that timed out.
    link_deliver_event(event_card_hw, ok ? spec_done : spec_timeout);
    return 1;
}

void card_info_events(u32 port) {
    // Loading first makes the answer reflect whether the card file could be read.
    if (!(port & 0x10)) card_image_load();
    card_event_deliver(!(port & 0x10) && !card.unavailable);
}

void card_state_section(state_stream& s) {
    stream_section(s, "MCRD");
    // Descriptors and search state are streamed here, not the card image, so a restored descriptor
    // refers to the card as it is now.
    for (card_descriptor& d : card.descriptors) {
        stream_value(s, d);
        // An open descriptor's first entry picks a directory frame.
        if (s.reading && s.ok && (d.used > 1 || (d.used && (d.first_entry < 0 || d.first_entry >= card_entry_count))))
            s.ok = 0;
    }
    u32 length = (u32)card.pattern.size();
    stream_checked<u32>(s, length, 0, 4096);
    if (s.reading) {
        // The length was limited to 4096 before it sizes this buffer, and the pattern is replaced
        // only after a good read.
        std::string text(s.ok ? length : 0, '\0');
        stream_bytes(s, text.data(), text.size());
        if (s.ok) card.pattern = text;
    } else {
        stream_bytes(s, card.pattern.data(), length);
    }
    stream_value(s, card.record_address);
    // card_entry_count itself is allowed: it marks a search that has passed the last entry, and
    // next_match then returns 0.
    stream_checked<u32>(s, card.next_entry, 0, card_entry_count);
}
