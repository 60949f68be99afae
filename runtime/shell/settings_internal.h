// What the settings' files share among themselves (not for other modules):
// the text helpers, the reading of a value into its row, the writing of a
// value as the settings file holds it, and the state each file keeps.
//
//   settings_table.cpp         the settings record, the table of keys, defaults and reset
//   settings_values.cpp        a value read into its row and written back as text
//   settings_file.cpp          the settings file "qel.ini": reading and writing
//   settings_command_line.cpp  the command line
//   settings_view.cpp          the aspect, the wide-screen scale and the classic view preset
#pragma once
#include <string>

#include "runtime/shell/settings.h"

namespace settings_parts {

bool is_blank(char c);
bool starts_with(const std::string& text, const char* prefix);
// False when the text holds a control character (it would end the line).
bool text_acceptable(const std::string& value);
// `path` relative to `folder` (when both are given and the path is relative).
std::string resolved_path(const std::string& path, const std::string& folder);
// Keys of the mods' settings begin with this.
constexpr const char* mod_key_prefix = "mod.";

// The leading decimal integer of a text ("4x" gives 4, none gives 0);
// `overflow` is set when it lies outside 64 bits (then it is the nearest end).
s64 leading_integer(const char*& p, bool& found, bool& overflow);
// The leading decimal number (sign, digits, fraction, exponent); no "inf",
// "nan" or hexadecimal floats. 0 when there is none.
double leading_decimal(const char*& p, bool& found);
// The leading hexadecimal number ("0x" allowed); beyond 32 bits it is clamped.
u32 leading_hex(const std::string& value, bool& overflow);

// An option of the command line being applied: the option as given, and
// what its value met (an empty problem when it reads whole and in range).
struct option_use {
    const char* option;
    argument_problem met;
};

// The value text read into the row's target (paths relative to
// `start_folder`), then pushed into the machine's copy. False when a text
// holds a control character (nothing changes). Read from the settings file
// (`use` null) a value beyond the row's range is said with a log line; on the
// command line what the value met, also a value that does not read whole,
// goes to `use` instead, for the command line to say.
bool apply_row(const setting_row& r, const std::string& value, const std::string& start_folder,
               option_use* use = nullptr);
// apply_row for a value given for this run only (the command line's): the
// value the row held before is kept for the files written in this run.
bool apply_row_for_run(const setting_row& r, const std::string& value, const std::string& start_folder,
                       option_use* use = nullptr);
// What a written file holds for the row whose value is at `now`: while it
// holds the value given for this run, the value it had before; else `now`.
const void* value_before_run(const setting_row& r, const void* now);
// Whether an aspect value reads whole ("auto", a number, or two numbers
// with ":", "/" or "x" between them, giving a ratio parse_aspect_value takes).
bool aspect_value_reads(const std::string& text);

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A value of the type as the settings file writes it.
std::string value_text(setting_type type, const void* v);
// A text value as the settings file holds it (quoted where it must be).
std::string ini_text(const std::string& value);

// The machine's copies of every row that has one.
void push_mirror(const setting_row& r);
void push_mirrors();

// The settings as the user chose them: while the classic view is on, its
// fields are the user's own again (settings_view.cpp).
settings_record settings_as_chosen();
// The classic view off, its backup and the remembered window shape cleared.
void view_presets_reset();

// The --watch address applied again (after a machine reset), or forgotten.
void command_line_watch_apply();
void command_line_reset();

}  // namespace settings_parts
