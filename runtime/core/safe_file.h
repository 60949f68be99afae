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

// Set by start-up when the program has no folder for its own files (no
// qel.ini found, and the user's data folder cannot be made): its files are
// named relative to the working folder, which is then wherever the program
// was started (its own folder, perhaps), so none is made, replaced or removed
// there. Creating, replacing or removing a file or folder by a relative name
// then fails with EROFS; absolute paths (the user's own, from the command
// line) are not touched by this. Off in the program's normal run.
extern bool own_files_refused;
// True (errno EROFS) when `path` is one of the program's own files while
// they are refused.
bool own_file_refused(const char* path);
// The reason for a failure as the user reads it: the system's text, or that
// the program has no folder for its files.
const char* file_error_text(int error);

// Makes one folder (an existing folder is no error); -1 with errno set.
int folder_create(const char* path, mode_t mode);
// Removes a file (a missing one is no error); -1 with errno set.
int file_remove(const char* path);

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

// Copies the whole regular file `from` into `to`, created new as by
// file_create_new, and syncs the copy. False with errno set when any step
// failed; a partial copy is then removed, and `from` is never changed.
bool file_copy(const char* from, const char* to, mode_t mode);

// Renames `from` to `to` only while no file has the name `to` (EEXIST when
// one has: nothing is replaced), then syncs the folder; where the file system
// has no such rename, through a new link. False with errno set.
bool file_rename_new(const char* from, const char* to);

// Writes `size` bytes to path + ".tmp", syncs it, runs `before_rename` (tests
// stop a writer there), renames it over `path` and syncs the folder. False with
// errno set when any step failed; the temporary file is then removed and the
// old file is left as it was.
bool file_replace(const char* path, const void* data, size_t size, mode_t mode,
                  void (*before_rename)() = nullptr);
