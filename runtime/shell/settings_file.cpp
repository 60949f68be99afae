// The settings file "qel.ini": its lines read into the settings, and the
// settings written back as its text (through a temporary file and a rename).

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/core/log.h"
#include "runtime/core/safe_file.h"
#include "runtime/shell/folders.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/settings_internal.h"
#include "runtime/shell/toast.h"

using namespace settings_parts;

namespace {

// Lines longer than this are no settings line the program writes; they are
// skipped whole instead of being split into pieces that read as lines.
constexpr size_t longest_line = 65536;

// Value part of a settings line: a note after a blank and "#" is cut, blanks
// around the value go, and a value in double quotes is taken as written.
std::string line_value(const std::string& rest) {
    size_t a = 0;
    while (a < rest.size() && is_blank(rest[a])) ++a;
    if (a < rest.size() && rest[a] == '"') {
        size_t close = rest.find('"', a + 1);
        if (close != std::string::npos) return rest.substr(a + 1, close - a - 1);
    }
    std::string value = rest;
    for (size_t i = 1; i < value.size(); ++i)
        if (value[i] == '#' && is_blank(value[i - 1])) {
            value.resize(i);
            break;
        }
    while (!value.empty() && (is_blank(value.back()) || value.back() == '\r' || value.back() == '\n')) value.pop_back();
    size_t b = 0;
    while (b < value.size() && (is_blank(value[b]) || value[b] == '"')) ++b;
    value.erase(0, b);
    while (!value.empty() && value.back() == '"') value.pop_back();
    return value;
}

void apply_line(const std::string& line) {
    size_t a = 0;
    while (a < line.size() && is_blank(line[a])) ++a;
    if (a == line.size() || line[a] == '#' || line[a] == ';' || line[a] == '[') return;
    size_t eq = line.find('=', a);
    if (eq == std::string::npos) return;
    std::string key = line.substr(a, eq - a);
    while (!key.empty() && is_blank(key.back())) key.pop_back();
    apply_setting(key, line_value(line.substr(eq + 1)));
}

}  // namespace

bool apply_setting(const std::string& key, const std::string& value) {
    if (starts_with(key, mod_key_prefix)) {
        mod_setting_store(key, value);
        return true;
    }
    const setting_row* r = setting_find(key);
    if (!r || (r->flags & setting_command_line_only)) return false;
    return apply_row(*r, value, "");
}

void load_ini_file(const char* path) {
    FILE* f = file_read_stream(path);  // a pipe or device named here never waits
    if (!f) return;
    std::string line;
    bool too_long = false;
    char chunk[1024];
    while (std::fgets(chunk, sizeof chunk, f)) {
        size_t n = std::strlen(chunk);
        bool ends = n > 0 && chunk[n - 1] == '\n';
        if (!too_long) line.append(chunk, n);
        if (line.size() > longest_line) {
            too_long = true;
            line.clear();
        }
        if (!ends && !std::feof(f)) continue;
        if (too_long)
            log_printf("settings: %s: a line over %zu characters skipped\n", full_path(path).c_str(), longest_line);
        else
            apply_line(line);
        line.clear();
        too_long = false;
    }
    std::fclose(f);
}

std::string ini_file_text(values_given given) {
    // While the classic view is on, the user's own values of its seven fields
    // are written: record members are read from a copy that has them back.
    const settings_record c = settings_as_chosen();
    const char* record = reinterpret_cast<const char*>(&settings);
    std::string o = "# Qel: Iron Dusk - recompiled. F1 or Esc in game opens the settings menu.\n";
    const char* section = nullptr;
    for (const setting_row& r : settings_rows()) {
        if (!r.section) continue;
        if (section != nullptr && std::strcmp(section, r.section) != 0) appendf(o, "\n# --- %s ---\n", r.section);
        section = r.section;
        if (r.lead) appendf(o, "# %s\n", r.lead);
        const char* at = static_cast<const char*>(r.target);
        const void* v = at >= record && at < record + sizeof settings
                            ? static_cast<const void*>(reinterpret_cast<const char*>(&c) + (at - record))
                            : r.target;
        if (given == values_given::not_written) v = value_before_run(r, v);
        std::string value = value_text(r.type, v);
        if (value.size() < r.value_width) value.resize(r.value_width, ' ');
        appendf(o, "%s=%s", r.key, value.c_str());
        if (r.note) appendf(o, "%*s# %s", (int)r.note_gap, "", r.note);
        o += '\n';
    }
    return o + mod_settings_text(given == values_given::written);
}

bool write_ini_file(const char* path, values_given given) {
    std::string text = ini_file_text(given);
    // Where the program has no folder for its files, qel.ini is not made in
    // the folder it was started from either.
    if (own_files_refused || !file_replace(path, text.data(), text.size(), 0644)) {
        const int error = own_files_refused ? EROFS : errno;
        log_error("settings: could not write %s (%s)\n", full_path(path).c_str(), file_error_text(error));
        show_toast("could not write qel.ini");
        return false;
    }
    show_toast("settings saved");
    return true;
}

