// The command line: start-up flags, the options that are settings keys
// (--key value) and the debugging options (--bioslog, --watch, --peek).
#include <algorithm>

#include "runtime/core/log.h"
#include "runtime/core/dispatch.h"
#include "runtime/firmware/firmware.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/settings_internal.h"

using namespace settings_parts;

namespace {

u32 watch_option = 0;  // --watch, applied again after a machine reset

}  // namespace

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
        if (name == "peek") {
            if (i + 2 >= argc) break;
            bool overflow;
            c.peek = true;
            c.peek_address = leading_hex(argv[i + 1], overflow);
            c.peek_offset = leading_hex(argv[i + 2], overflow);
            i += 2;
            continue;
        }
        if (i + 1 >= argc) break;  // an option without its value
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
            const setting_row* r = setting_find(name);
            if (!r || !apply_row(*r, value, start_folder))
                log_printf("settings: option %s not known or refused\n", a.c_str());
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
