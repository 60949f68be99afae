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

// Logs the text and, unless headless, shows it in an error box.
void show_error_box(const char* text);

// The full path of the running program ("" when the system does not say).
std::string program_path();
// The folder of a path (cut before the last '/'), or the path itself when it
// has no separator.
std::string folder_of(const std::string& path);
// Makes the folder holding "qel.ini" the current one: the current folder,
// else the program's folder, else its parent, else the program's folder.
void choose_working_folder(const std::string& program);
// Asks for the disc image with zenity or kdialog (when present); true when
// the user chose a file, which is stored in `cue_usa`.
bool ask_for_disc_image();
// Runs the program "qel" from the program's folder in this process's place,
// with the same arguments, from the folder this program was started in.
// Returns false when it is missing or cannot start.
bool start_europe_build(int argc, char** argv, const std::string& program, const std::string& start_folder);

// The messages of the start-up failures.
extern const char* const message_no_disc;
extern const char* const message_not_us_disc;
extern const char* const message_no_window;
extern const char* const message_links_missing;  // followed by the names of the missing links
