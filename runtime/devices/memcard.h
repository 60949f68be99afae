// The memory card: one 128 KB card image, "saves/card1.mcd", answered at the
// level of the firmware's file functions on the card device ("bu00:name") and
// its raw frame calls. The image is loaded at the first card operation, kept
// in memory, and written back whole after every change. Save states hold the
// open descriptors and the directory search, never the card itself.
#pragma once
#include <string>

#include "runtime/core/context.h"

struct state_stream;

constexpr u32 card_image_size = 131072;
constexpr u32 card_block_size = 8192;
constexpr u32 card_frame_size = 128;
constexpr int card_entry_count = 15;
constexpr int card_descriptor_count = 16;

struct card_descriptor {
    u8 used;
    u8 padding0[3];
    s32 first_entry;
    u32 size;
    u32 position;
    u8 asynchronous;
    u8 padding1[3];
};
static_assert(sizeof(card_descriptor) == 20, "the save state keeps 20 bytes a descriptor");

struct card_state {
    u8 image[card_image_size];
    bool loaded;
    // The file is there but could not be read (no permission, an I/O error, not
    // a file): the run goes on without a card and the file is never replaced.
    bool unavailable;
    // The file was read and found malformed or longer than a card: it is kept
    // aside under a backup name of its own ("card1.mcd.bak", ".bak2", ...)
    // before the first store.
    bool keep_damaged_file;
    bool damaged_file_longer;  // the kept file was longer than a card, not malformed
    // The last store failed: the image in memory holds changes the file lacks
    // (the next change stores it whole again); the user was told once.
    bool store_failing;
    bool failure_told;
    card_descriptor descriptors[card_descriptor_count];
    std::string pattern;  // of the last first-file call
    u32 record_address;   // caller's directory record
    u32 next_entry;
};

extern card_state card;

// Forgets the image (the next operation loads it again) and every descriptor.
void card_reset();

// Firmware file functions A(00h)-A(04h), B(32h)-B(36h), B(41h)-B(45h): the
// number's low byte selects the operation; arguments in a0-a3, result in v0.
void card_file_call(guest_context& ctx, u32 function);
// B(4Eh)/B(4Fh): one 128-byte frame between the card and guest memory. Returns 1.
int card_sector_access(guest_context& ctx, u32 port, u32 frame, u32 buffer, bool write);
// A(ABh)/A(ACh).
void card_info_events(u32 port);

enum class card_read_result { good, oversized, missing, malformed, unreadable };
// Reads "saves/card1.mcd" into `image` (card_image_size bytes); errno tells why
// a file is unreadable. Never blocks: a pipe or device is unreadable. A file
// longer than a card that begins as one is oversized: `image` holds its start.
card_read_result card_file_read(u8* image);
// At start-up: false when the card file exists but cannot be read (logged and
// told to the user; the run then has no card). Where the program has no
// folder for its files the card is made in memory at once (and said).
bool card_probe();
void card_image_load();
// False when the image could not be written (logged, the user told once; the
// image in memory stays and is stored whole at the next change).
bool card_image_store();
void card_image_format();
u8 card_frame_checksum(const u8* frame);
void card_state_section(state_stream& s);

// Card path: "bu" in either case, the slot digit (not examined, so both slots
// name the one card), '0', ':' and the name.
bool card_path_name(const std::string& path, std::string& name);
bool card_name_matches(const std::string& pattern, const std::string& name);

// Called after a new image is written and synced to "card1.mcd.tmp" and before
// it replaces "card1.mcd" (tests stop a writer there); normally null, and
// null again after card_reset.
extern void (*card_store_written)();
