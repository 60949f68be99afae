// Folder listings in name order: the system lists entries in no particular
// order, and where the order matters (mods loaded later win a hook) every run
// must see the same one.
#pragma once
#include <string>
#include <vector>

// Names of the regular files in `folder` ending in `suffix` ("" for all),
// sorted by byte value. Empty when the folder is missing.
std::vector<std::string> folder_files_sorted(const std::string& folder, const std::string& suffix);

// Names of every entry of `folder` (files, folders, links, anything) except
// "." and "..", sorted by byte value. Empty when the folder is missing.
std::vector<std::string> folder_entries_sorted(const std::string& folder);

// Makes `path` and every missing folder above it (as "mkdir -p"), new ones
// with `mode` (less the umask). True when it is a folder at the end; else
// `problem` names the part that failed and why ("/a/b is a file", or the
// system's reason).
bool folders_make(const std::string& path, unsigned mode, std::string& problem);

// `path` as a full path: itself when it begins with '/', else the current
// folder's path, '/' and `path` (a leading "./" and trailing '/' left out).
std::string full_path(const std::string& path);
