// Files the program creates. A file is always created new: whatever stands
// under its name (a stale temporary file, a link planted in an unpacked save
// pack) is removed first and never followed, so a write can only ever reach
// the program's own file. A file that is replaced (the memory card, qel.ini,
// save states) is written whole into a new temporary file beside it, synced
// and renamed over the old one, so a crash never leaves it half written.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdio>

// The steps of a replacement, for tests that make one fail.
enum class file_step { create, write, sync, rename };
// When set, asked before each step: a non-zero errno makes that step fail with
// it (a full disk, a read-only folder, an I/O error). Null in the program.
extern int (*file_fault)(file_step step);

// Creates `path` as a new file for writing (O_EXCL, O_NOFOLLOW): a file or link
// already there is unlinked first (the link itself, not what it names); a
// folder, device or pipe under the name makes it fail with EEXIST.
// Returns the descriptor, or -1 with errno set.
int file_create_new(const char* path, mode_t mode);

// file_create_new as a stdio stream ("w" or "wb" meaning); null with errno set.
FILE* file_open_new(const char* path, mode_t mode = 0644);

// Opens `path` for appending, creating it when missing; a link is refused.
FILE* file_open_append(const char* path, mode_t mode = 0644);

// Opens an outside file for reading: only a regular file, and never waiting
// (a pipe or device named by a sheet or setting would block start-up). Returns
// the descriptor, or -1 with errno set (EINVAL for something not a file).
int file_open_read(const char* path);
// The same as a stdio stream ("rb").
FILE* file_read_stream(const char* path);

// Writes `size` bytes to path + ".tmp", syncs it, runs `before_rename` (tests
// stop a writer there), renames it over `path` and syncs the folder. False with
// errno set when any step failed; the temporary file is then removed and the
// old file is left as it was.
bool file_replace(const char* path, const void* data, size_t size, mode_t mode,
                  void (*before_rename)() = nullptr);
