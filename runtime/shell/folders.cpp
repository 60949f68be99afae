/*
 * Lists folders, creates missing ones and makes paths absolute, reporting file errors without
 * exceptions: listings come back empty or short, folders_make explains in words, and full_path
 * falls back to the path it was given.
 */
#include "runtime/shell/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

std::vector<std::string> folder_files_sorted(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // An entry that cannot be examined is skipped; the increment then overwrites its error, so
        // the listing goes on.
        if (!it->is_regular_file(error)) continue;
        std::string name = it->path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> folder_entries_sorted(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool folders_make(const std::string& path, unsigned mode, std::string& problem) {
    problem.clear();
    if (path.empty()) {
        problem = "no folder named";
        return false;
    }
    // Each prefix ending before a '/', then the whole path.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        // /a/b gives /a, then /a/b; the search starts at 1 so that the root slash yields no empty
        // part.
        const std::string part = path.substr(0, end);
        const bool last = end == std::string::npos;
        // Skips prefixes ending in a slash, as from a//b or a/, whose folder was already handled.
        if (!part.empty() && part.back() != '/') {
            // EEXIST from mkdir is accepted below: another process may create the folder after
            // stat looked.
            struct stat st;
            if (stat(part.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) {
                    problem = part + " is not a folder";
                    return false;
                }
            } else if (errno != ENOENT) {
                problem = part + ": " + std::strerror(errno);
                return false;
            } else if (mkdir(part.c_str(), (mode_t)mode) != 0 && errno != EEXIST) {
                problem = "cannot create " + part + ": " + std::strerror(errno);
                return false;
            }
        }
        if (last) return true;
    }
}

// Does not ask whether the path exists and leaves .. as it is. From /home, ./x/ becomes /home/x
// and . becomes /home.
std::string full_path(const std::string& path) {
    std::string relative = path;
    while (relative.size() > 1 && relative.back() == '/') relative.pop_back();
    if (!relative.empty() && relative[0] == '/') return relative;
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) return relative;
    while (relative.compare(0, 2, "./") == 0) relative.erase(0, 2);
    if (relative.empty() || relative == ".") return buffer;
    // In the root the current folder already ends in a slash, so none is added.
    return std::string(buffer) + (std::strcmp(buffer, "/") == 0 ? "" : "/") + relative;
}
