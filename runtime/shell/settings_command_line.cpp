// The command line: start-up flags, the options that are settings keys
// (--key value) and the debugging options (--bioslog, --watch, --peek); the
// help text made from them.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/dispatch.h"
#include "runtime/firmware/firmware.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/settings_internal.h"

using namespace settings_parts;

namespace {

// Turns argv into settings and a command_line record, and builds the help text from the same
// tables the parser consults. An argument is a flag, an option handled by name, a mod's setting or
// a key of the settings table, whose value goes through apply_row_for_run so that a written file
// can hold the earlier value instead. An unreadable value does not end the loop: problems gather
// in the record's unusable list and are logged after it, because their wording depends on
// --headless and --save-config wherever those stand. The watch address outlives the parsing so
// that settings_apply_to_machine can set it again.
u32 watch_option = 0;  // --watch, applied again after a machine reset

#ifndef QEL_VERSION
// Stands in when the build defines no version, so program_version() has a string in either case.
#define QEL_VERSION "unknown"
#endif

// The options that are not keys of the settings table, with their line in
// the help text (the parser below reads each of them).
struct option_help {
    // Written without the leading "--", since the parser compares names after cutting it off; the
    // help puts it back.
    const char* name;
    const char* value;  // null for a flag
    const char* help;
};
// An entry here makes a name known to the parser but does not make it work: parse_command_line
// needs a branch for it too. Without one the name would fall through to the table lookup at the
// end, whose result is dereferenced.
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

// The word shows the form a value takes, so the help reads "--aspect W:H" or "--bind_up KEY,KEY".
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
    // Reached for the ignored type, and for a type added later without a case above.
    return "VALUE";
}

// Compares whole names, so "watch" is found and "store_watch" is not. The help uses it as well, to
// leave out a table row already listed as an option, which is the case for "headless".
bool is_option_not_setting(const char* key) {
    for (const option_help& o : options_not_settings)
        if (std::strcmp(o.name, key) == 0) return true;
    return false;
}

void help_line(std::string& out, const std::string& option, const char* help) {
    constexpr size_t column = 30;
    std::string line = "  " + option;
    // "--peek ADDRESS OFFSET" makes a line of 23 characters and gets 7 blanks. At 30 or more the
    // line gets 2 blanks, as the subtraction would come to 0 or wrap around in size_t.
    line += line.size() < column ? std::string(column - line.size(), ' ') : std::string(2, ' ');
    out += line + (help ? help : "") + "\n";
}

}  // namespace

const char* program_version() { return QEL_VERSION; }

// The options and keys come from the two tables, so a new row appears here by itself. The window
// keys, key numbers and environment are fixed text and have to be kept in step by hand.
std::string command_line_help() {
    std::string o =
        "Usage: qel_usa [options]\n"
        "Plays Qel: Iron Dusk (USA) from its disc image. Settings are read from qel.ini (in the start\n"
        "folder, the program's folder or its parent; else in the user's data folder) and every\n"
        "setting can be given here as --key value, which wins over the file.\n\n"
        "Options:\n";
    for (const option_help& opt : options_not_settings)
        help_line(o, std::string("--") + opt.name + (opt.value ? std::string(" ") + opt.value : ""), opt.help);
    // The keys under headings as the settings file has them, each heading
    // once, in the order the table first names it; the keys the file never
    // writes last.
    auto heading_of = [](const setting_row& r) -> std::string {
        // An empty section name is still a section: the disc image rows use it, and it is shown as
        // "disc". A null one marks a row that the settings file does not write.
        return r.section ? (*r.section ? r.section : "disc")
               : (r.flags & setting_command_line_only) ? "command line only"
                                                        : "read from qel.ini, never written";
    };
    // A row without a target is a key that is accepted and not kept, and a prefix row stands for
    // many names, so neither can be offered as one option.
    auto listed = [](const setting_row& r) {
        return r.target && !(r.flags & setting_prefix) && !is_option_not_setting(r.key);
    };
    std::vector<std::string> headings;
    for (const setting_row& r : settings_rows())
        if (listed(r) && std::find(headings.begin(), headings.end(), heading_of(r)) == headings.end())
            headings.push_back(heading_of(r));
    // One pass over the table for each heading brings together rows that stand apart in it, such
    // as vr_test, which comes after the command-line-only rows.
    for (const std::string& heading : headings) {
        o += "\nSettings: " + heading + "\n";
        for (const setting_row& r : settings_rows())
            if (listed(r) && heading_of(r) == heading)
                help_line(o, std::string("--") + r.key + " " + value_name(r), r.help ? r.help : r.note);
    }
    o += "\nSettings of the mods:\n";
    help_line(o, "--mod.MOD.SETTING VALUE", "a setting a mod registered (mod.MOD.SETTING= in qel.ini)");
    o += "\nKeys in the game window:\n";
    help_line(o, "Esc, F1", "the settings menu (Controls: the game's keys, click a key to set it)");
    help_line(o, "F5, F9", "save, load the state in the current slot (in states/)");
    help_line(o, "F6, F7", "previous, next save-state slot (1 to 9)");
    help_line(o, "Tab", "classic or remastered picture");
    help_line(o, "` (backquote)", "fast-forward while held");
    help_line(o, "F11, Alt+Enter", "full screen");
    o += "\nKey numbers (bind_BUTTON=KEY,KEY in qel.ini): the keys are numbered as this program reads them:\n"
         "  A-Z 65-90 and 0-9 48-57 (their capitals' character codes), F1-F12 112-123, Left 37, Up 38,\n"
         "  Right 39, Down 40, Enter 13, Space 32, Backspace 8, left and right Shift 160 and 161, Ctrl 162\n"
         "  and 163, Alt 164 and 165; mouse buttons left 1, right 2, middle 4, side 5 and 6; 0 = none.\n";
    o += "\nEnvironment:\n";
    help_line(o, "QEL_PROFILE=1", "sample the program every millisecond; profile.txt at the end");
    return o;
}

// Settings are applied while reading, so a key given twice ends with its later value. Problems are
// only collected and logged here; acting on them is left to the caller, through the unusable list.
command_line parse_command_line(int argc, const char* const* argv, const std::string& start_folder) {
    command_line c;
    // Each problem has two wordings: the first only names it, for a run that does not start or a
    // file that is not written; the second also says what became of the argument.
    auto unusable = [&c](std::string problem, std::string said) {
        c.unusable.push_back({std::move(problem), std::move(said)});
    };
    // A value that does not read whole is said; the number read is used.
    auto number = [&](const std::string& option, const std::string& value) {
        const char* p = value.c_str();
        bool found, overflow;
        // p is moved past the number, so whatever is left after the trailing blanks shows that the
        // value did not read whole, as the "x" of "4x".
        s64 v = leading_integer(p, found, overflow);
        while (is_blank(*p)) ++p;
        // A value beyond 64 bits arrives as the nearest 64-bit end, so clamping changes it too and
        // used != v catches both cases: 3000000000 becomes 2147483647 and is reported.
        const s32 used = (s32)std::clamp<s64>(v, INT32_MIN, INT32_MAX);
        if (!found || *p || used != v) {
            std::string problem;
            appendf(problem, "%s %.200s: %s", option.c_str(), value.c_str(),
                    !found ? "not a number" : *p ? "not a number as a whole" : "out of range");
            std::string said;
            appendf(said, "%s %.200s: not a number%s; %d is used", option.c_str(), value.c_str(),
                    found ? " as a whole" : "", used);
            unusable(problem, said);
        }
        return used;
    };
    auto hex = [&](const std::string& option, const char* value) {
        bool overflow;
        const u32 v = leading_hex(value, overflow);
        // leading_hex does not tell where it stopped, so the text is walked a second time: blanks,
        // an optional 0x, digits, blanks, end. "8001g" stops at the g and is reported, and so is
        // "0x" with no digit after it.
        const char* p = value;
        while (is_blank(*p)) ++p;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
        const char* digits = p;
        while (std::isxdigit((unsigned char)*p)) ++p;
        const char* end = p;
        while (is_blank(*p)) ++p;
        if (digits == end || *p || overflow) {
            std::string problem;
            appendf(problem, "%s %.200s: not a hexadecimal number", option.c_str(), value);
            std::string said = problem;
            appendf(said, "; %x is used", v);
            unusable(problem, said);
        }
        return v;
    };
    // argv[0] is the program's name. The body moves i further for options that take values.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!starts_with(a, "--")) {
            // Kept as the program has always taken them (passed over), but said.
            std::string problem, said;
            appendf(problem, "%.200s: options begin with \"--\" (--help lists them)", a.c_str());
            appendf(said, "%.200s ignored: options begin with \"--\" (--help lists them)", a.c_str());
            unusable(problem, said);
            continue;
        }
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
            // Both values must be there before either is read: with argc 4 and --peek at index 2,
            // i + 2 is 4, which is no longer an argument.
            if (i + 2 >= argc) {
                unusable("option " + a + " needs two values", "option " + a + " needs two values");
                break;
            }
            c.peek = true;
            c.peek_address = hex(a, argv[i + 1]);
            c.peek_offset = hex(a, argv[i + 2]);
            i += 2;
            continue;
        }
        // Prefix rows count as known too, so a name beginning "n3_" that has no row of its own is
        // accepted with its value and changes nothing.
        const bool known = is_option_not_setting(name.c_str()) || starts_with(name, mod_key_prefix) ||
                           setting_find(name) != nullptr;
        if (!known) {
            // Said once. A value after it is passed over (and said) as every
            // argument not beginning "--" is; the next option is never taken
            // for one.
            std::string problem, said;
            appendf(problem, "unknown option %.200s (--help lists the options)", a.c_str());
            appendf(said, "unknown option %.200s ignored (--help lists the options)", a.c_str());
            unusable(problem, said);
            continue;
        }
        if (i + 1 >= argc) {
            unusable("option " + a + " needs a value", "option " + a + " needs a value");
            break;
        }
        // Taken whatever it begins with, so negative numbers work; in "--frames --sw" the second
        // word is read as the frame count and not as a flag.
        std::string value = argv[++i];
        if (name == "disc" || name == "pcm") {
            if (!text_acceptable(value)) {
                unusable(a + ": a value with control characters", a + ": a value with control characters refused");
                continue;
            }
            (name == "disc" ? c.disc : c.pcm) = resolved_path(value, start_folder);
        } else if (name == "bioslog") {
            firmware_log_frame = number(a, value);
        } else if (name == "watch") {
            // Remembered as well as set, for command_line_watch_apply.
            watch_option = hex(a, value.c_str());
            watch_set(watch_option);
        } else if (starts_with(name, mod_key_prefix)) {
            // Written back to the settings file as a line of its own.
            if (!text_acceptable(name) || !text_acceptable(value) || name.find('=') != std::string::npos) {
                unusable(a + ": a key or value with control characters or \"=\"",
                         a + ": a key or value with control characters or \"=\" refused");
                continue;
            }
            mod_setting_give_for_run(name, value);
        } else {
            option_use use{a.c_str(), {}};
            // setting_find cannot give null here: the name is known, and the options without a
            // usable row were all handled in the branches above.
            apply_row_for_run(*setting_find(name), value, start_folder, &use);
            if (!use.met.problem.empty()) c.unusable.push_back(std::move(use.met));
        }
    }
    // A run with a window goes on and says each; a headless run, which no one
    // watches, does not start (app_start), and says why in one line. Nor is
    // qel.ini written from an argument that cannot be used: the file would
    // keep what was taken of it (0 for "abc") in place of the user's value.
    if (settings.headless && !c.unusable.empty())
        log_error("settings: %s; a headless run does not start with an argument it cannot use\n",
                  c.unusable.front().problem.c_str());
    else if (c.save_config && !c.unusable.empty())
        log_error("settings: %s; qel.ini is not written from an argument that cannot be used\n",
                  c.unusable.front().problem.c_str());
    else
        for (const argument_problem& p : c.unusable) log_error("settings: %s\n", p.said.c_str());
    return c;
}

namespace settings_parts {

void command_line_watch_apply() {
    // 0 stands for no address, so a run without --watch leaves the machine's watch alone.
    if (watch_option) watch_set(watch_option);
}

void command_line_reset() { watch_option = 0; }

}  // namespace settings_parts
