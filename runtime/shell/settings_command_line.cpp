// The command line: start-up flags, the options that are settings keys
// (--key value) and the debugging options (--bioslog, --watch, --peek); the
// help text made from them.
#include <algorithm>
#include <cstring>

#include "runtime/core/log.h"
#include "runtime/core/dispatch.h"
#include "runtime/firmware/firmware.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/settings_internal.h"

using namespace settings_parts;

namespace {

u32 watch_option = 0;  // --watch, applied again after a machine reset

#ifndef QEL_VERSION
#define QEL_VERSION "unknown"
#endif

// The options that are not keys of the settings table, with their line in
// the help text (the parser below reads each of them).
struct option_help {
    const char* name;
    const char* value;  // null for a flag
    const char* help;
};
constexpr option_help options_not_settings[] = {
    {"disc", "FILE.cue", "disc image to play (in place of cue_usa)"},
    {"headless", nullptr, "no window, sound device or dialog (tests, recordings)"},
    {"sw", nullptr, "keep the software renderer"},
    {"hw", nullptr, "the hardware renderer, also when headless"},
    {"save-config", nullptr, "write qel.ini with the settings as given, then end"},
    {"pcm", "FILE", "the sound output as raw 16-bit stereo at 44100 Hz"},
    {"peek", "ADDRESS OFFSET", "guest dump at the end of a --frames run (hexadecimal)"},
    {"bioslog", "FRAME", "with log=2, firmware calls from this frame on"},
    {"watch", "ADDRESS", "log each change of this guest word (hexadecimal)"},
    {"help", nullptr, "this text"},
    {"version", nullptr, "the program's version"},
};

const char* value_name(const setting_row& r) {
    switch (r.type) {
    case setting_type::text: return "TEXT";
    case setting_type::path: return "PATH";
    case setting_type::i32: return "N";
    case setting_type::f32:
    case setting_type::f64: return "NUMBER";
    case setting_type::address:
    case setting_type::hex32: return "HEX";
    case setting_type::aspect: return "W:H";
    case setting_type::key_pair: return "KEY,KEY";
    case setting_type::int_list4: return "N,N,N,N";
    case setting_type::ignored: break;
    }
    return "VALUE";
}

bool is_option_not_setting(const char* key) {
    for (const option_help& o : options_not_settings)
        if (std::strcmp(o.name, key) == 0) return true;
    return false;
}

void help_line(std::string& out, const std::string& option, const char* help) {
    constexpr size_t column = 30;
    std::string line = "  " + option;
    line += line.size() < column ? std::string(column - line.size(), ' ') : std::string(2, ' ');
    out += line + (help ? help : "") + "\n";
}

}  // namespace

const char* program_version() { return QEL_VERSION; }

std::string command_line_help() {
    std::string o =
        "Usage: qel_usa [options]\n"
        "Plays Qel: Iron Dusk (USA) from its disc image. Settings are read from qel.ini (in the start\n"
        "folder, the program's folder or its parent; else in the user's data folder) and every\n"
        "setting can be given here as --key value, which wins over the file.\n\n"
        "Options:\n";
    for (const option_help& opt : options_not_settings)
        help_line(o, std::string("--") + opt.name + (opt.value ? std::string(" ") + opt.value : ""), opt.help);
    const char* section = "";
    for (const setting_row& r : settings_rows()) {
        if (!r.target || (r.flags & setting_prefix) || is_option_not_setting(r.key)) continue;
        // Headings as the settings file has them; the keys it never writes last.
        const char* heading = r.section ? (*r.section ? r.section : "disc")
                              : (r.flags & setting_command_line_only) ? "command line only"
                                                                       : "read from qel.ini, never written";
        if (std::strcmp(heading, section) != 0) {
            o += std::string("\nSettings: ") + heading + "\n";
            section = heading;
        }
        help_line(o, std::string("--") + r.key + " " + value_name(r), r.help ? r.help : r.note);
    }
    o += "\nSettings of the mods:\n";
    help_line(o, "--mod.MOD.SETTING VALUE", "a setting a mod registered (mod.MOD.SETTING= in qel.ini)");
    return o;
}

command_line parse_command_line(int argc, const char* const* argv, const std::string& start_folder) {
    command_line c;
    auto number = [](const std::string& value) {
        const char* p = value.c_str();
        bool found, overflow;
        s64 v = leading_integer(p, found, overflow);
        return (s32)std::clamp<s64>(v, INT32_MIN, INT32_MAX);
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!starts_with(a, "--")) continue;
        std::string name = a.substr(2);
        if (name == "headless") {
            settings.headless = 1;
            continue;
        }
        if (name == "sw") {
            c.software_renderer = true;
            continue;
        }
        if (name == "hw") {
            c.hardware_renderer = true;
            continue;
        }
        if (name == "save-config") {
            c.save_config = true;
            continue;
        }
        if (name == "help" || name == "version") continue;  // answered before start-up
        if (name == "peek") {
            if (i + 2 >= argc) {
                log_printf("settings: option %s needs two values\n", a.c_str());
                break;
            }
            bool overflow;
            c.peek = true;
            c.peek_address = leading_hex(argv[i + 1], overflow);
            c.peek_offset = leading_hex(argv[i + 2], overflow);
            i += 2;
            continue;
        }
        const bool known = is_option_not_setting(name.c_str()) || starts_with(name, mod_key_prefix) ||
                           setting_find(name) != nullptr;
        if (!known) {
            // Said once. A value after it is passed over as every argument
            // not beginning "--" is; the next option is never taken for one.
            log_printf("settings: unknown option %s (--help lists the options)\n", a.c_str());
            continue;
        }
        if (i + 1 >= argc) {
            log_printf("settings: option %s needs a value\n", a.c_str());
            break;
        }
        std::string value = argv[++i];
        if (name == "disc" || name == "pcm") {
            if (!text_acceptable(value)) {
                log_printf("settings: %s: a value with control characters refused\n", a.c_str());
                continue;
            }
            (name == "disc" ? c.disc : c.pcm) = resolved_path(value, start_folder);
        } else if (name == "bioslog") {
            firmware_log_frame = number(value);
        } else if (name == "watch") {
            bool overflow;
            watch_option = leading_hex(value, overflow);
            watch_set(watch_option);
        } else {
            if (starts_with(name, mod_key_prefix)) {
                mod_setting_store(name, value);
                continue;
            }
            // A refused value is logged by the row itself, once.
            apply_row(*setting_find(name), value, start_folder);
        }
    }
    return c;
}

namespace settings_parts {

void command_line_watch_apply() {
    if (watch_option) watch_set(watch_option);
}

void command_line_reset() { watch_option = 0; }

}  // namespace settings_parts
