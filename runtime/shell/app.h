// Program start-up and the host loop.
#pragma once
#include <string>

// The program's entry: prepares the process, reads the settings and the
// command line, checks the disc, opens the window and the devices, then runs
// the host loop. Returns only on the failure paths (1) and after
// --save-config (0); otherwise the process ends from inside the loop.
int app_start(int argc, char** argv);

// After the machine reset: "" when every required link of the machine is
// connected, else the start-up failure's message naming the missing ones
// (message_links_missing followed by machine_links_missing's list).
std::string start_links_problem();

// Logs the text (on standard error in place of standard output) and, unless
// headless, shows it in an error box.
void show_error_box(const char* text);
// The text as the box shows it: each line broken at blanks into lines of at
// most `width` characters (a longer word, such as a path, stays whole on a
// line of its own); the lines of the text stay.
constexpr size_t error_box_width = 72;
std::string error_box_lines(const std::string& text, size_t width);

// The full path of the running program ("" when the system does not say).
std::string program_path();
// The folder of a path (cut before the last '/'), or the path itself when it
// has no separator.
std::string folder_of(const std::string& path);
// The user's data folder: "$XDG_DATA_HOME/qel_usa", else
// "$HOME/.local/share/qel_usa" ("" when neither is set to a full path).
std::string user_data_folder();
// Why user_data_folder() is "": which of the two is not set, and which is set
// to a relative path (such a value is not used).
std::string user_data_folder_problem();
// Makes the folder of the user's files the current one: the first of the
// current folder, the program's folder and its parent that holds "qel.ini";
// else the user's data folder, made (mode 0700) when missing. When there is
// none (or it cannot be made or entered), the start folder stays current and
// the program's own files are refused (own_files_refused): nothing is
// written beside the program or wherever it was started. The note names the
// folder or says what failed (`problem`), for the log once it can be written.
struct folder_choice {
    std::string note;
    bool problem;
};
folder_choice choose_working_folder(const std::string& program);
// Asks for the disc image with zenity or kdialog (when present); true when
// the user chose a file, which is stored in `cue_usa`.
bool ask_for_disc_image();
// True when zenity or kdialog is on PATH (ask_for_disc_image has a dialog to show).
bool file_dialog_available();
// Runs the program "qel" from the program's folder in this process's place,
// with the same arguments, from the folder this program was started in.
// Returns false when it is missing or cannot start.
bool start_europe_build(int argc, char** argv, const std::string& program, const std::string& start_folder);

// The messages of the start-up failures; those that name the settings file
// give its full path.
// The one without a disc names --disc, and the settings file (to be made when
// it does not exist); `no_dialog_program`: no file dialog could be shown.
std::string message_no_disc(const std::string& ini_path, bool ini_exists, bool no_dialog_program);
std::string message_disc_not_found(const std::string& disc_path, const std::string& ini_path);
std::string message_not_us_disc(const std::string& ini_path);
extern const char* const message_no_window;
extern const char* const error_box_title;  // the box's, "Qel: Iron Dusk"
extern const char* const message_links_missing;  // followed by the names of the missing links
