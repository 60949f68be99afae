// The disc image: a cue sheet with raw 2352-byte track files, numbered on one
// disc-wide sector scale, the ISO 9660 file lookup on it and the disc patches
// that replace parts of disc files.
//
// Sheets and track files are outside input: every count, size and offset read
// from them is range-checked, and a malformed sheet or file system fails with
// a log line.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/types.h"

constexpr u32 raw_sector_size = 2352;
constexpr u32 user_data_offset = 24;
constexpr u32 user_data_size = 2048;

struct disc_track {
    int file;             // index into the open track files; -1 when the sheet named none
    u32 audio;            // 1 when the TRACK line says AUDIO
    u32 file_start;       // disc sector of the first sector of the track's file
    u32 index1;           // disc sector of INDEX 01
    u32 sector_count;     // sectors of the whole track file
};

struct disc_patch {
    u32 first_sector;
    std::vector<u8> data;  // whole 2048-byte sectors of user data
};

// Parses the sheet and opens its track files; false when nothing usable was
// entered. Replaces any disc opened before.
bool cue_load(const char* sheet_path);
// cue_load, then the line "disc: %d tracks, %u sectors".
bool disc_open(const char* sheet_path);

const std::vector<disc_track>& disc_tracks();
// Why the last cue_load, iso_find or iso_read_file failed, for the user ("" when
// it succeeded or a file was simply not there).
const std::string& disc_problem();
u32 disc_sector_count();

// The raw sector from its track file; zeros and false outside every track.
bool disc_read_raw(u32 sector, u8* buffer2352);
// disc_read_raw with the patches laid over bytes 24-2071.
bool disc_read_sector(u32 sector, u8* buffer2352);
// The 2048 user-data bytes; the buffer is left untouched on failure.
bool disc_read_user_data(u32 sector, u8* buffer2048);

// Finds a file or folder by path ('/' or '\\', any case, no version suffix).
bool iso_find(const std::string& path, u32& sector, u32& size);
bool iso_read_file(const std::string& path, std::vector<u8>& bytes);

// Replacement bytes for part of a disc file; false when the file is not on the
// disc or the offset lies past its last sector. Bytes past it are dropped.
bool disc_patch_add(const std::string& path, u32 offset, const u8* bytes, size_t length);
const std::vector<disc_patch>& disc_patches();

// Closes the track files and forgets tracks and patches.
void disc_reset();
