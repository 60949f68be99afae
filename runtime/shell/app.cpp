#include "runtime/shell/app.h"

#include <SDL2/SDL.h>
#include <sys/personality.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/context.h"
#include "runtime/core/coroutine.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fibre.h"
#include "runtime/core/log.h"
#include "runtime/core/safe_file.h"
#include "runtime/machine/boot.h"
#include "runtime/machine/machine.h"
#include "runtime/machine/self_check.h"
#include "runtime/devices/disc.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/devices_start.h"
#include "runtime/shell/error_box_focus.h"
#include "runtime/shell/folders.h"
#include "runtime/shell/profiler.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/state_requests.h"
#include "runtime/shell/shell_reset.h"
#include "runtime/shell/window.h"

std::string message_no_disc(const std::string& ini_path, bool ini_exists, bool no_dialog_program) {
    std::string text = "No disc image selected.\nGive one with --disc <path to .cue>, or " +
                       (ini_exists ? "set cue_usa=<path to .cue> in " + ini_path + "."
                                   : "write the line cue_usa=<path to .cue> into a new file " + ini_path + ".");
    if (no_dialog_program) text += "\nTo choose the disc in a file dialog, install zenity or kdialog.";
    return text;
}
std::string message_disc_not_found(const std::string& disc_path, const std::string& ini_path) {
    return "disc image not found: " + disc_path + " (cue_usa= in " + ini_path + ")";
}
std::string message_not_us_disc(const std::string& ini_path) {
    return "This disc is not Qel: Iron Dusk (USA, VRNU-40127). qel_usa plays the US release (cue_usa= in " +
           ini_path + "); qel the European one.";
}
const char* const message_no_window = "Could not create the game window.";
const char* const error_box_title = "Qel: Iron Dusk";
const char* const message_links_missing = "This build is incomplete: these links between its parts are not connected: ";

namespace {

constexpr const char* boot_file_us = "VRNU_401.27";
constexpr const char* boot_file_europe = "VRNE_401.28";

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool file_readable(const std::string& path) { return file_exists(path) && access(path.c_str(), R_OK) == 0; }

std::string current_folder() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// The first executable of that name on PATH ("" when none).
std::string find_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Runs a dialog program with an argument vector (no shell) and returns what it
// printed; false when it could not run or the user cancelled.
bool run_dialog(const std::string& program, const std::vector<std::string>& args, std::string& output) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    char buffer[512];
    ssize_t n;
    output.clear();
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !output.empty();
}

void guest_main_entry(void*) {
    call_guest_native(guest_cpu, guest_cpu.pc);
    log_printf("guest main returned\n");
    std::exit(0);
}

// The guest's main thread is fibre 0, whose stack a save state holds.
void yield_to_host() { coroutine_switch(guest_main_coroutine(), host_coroutine()); }

[[noreturn]] void host_loop(coroutine_entry entry) {
    if (!coroutine_stacks_init()) fatal_error("could not reserve the coroutine stacks");
    coroutine_create(guest_main_coroutine(), 0, entry, nullptr);
    state_yield_to_host = yield_to_host;
    if (save_state_at < 0 && load_state_at < 0 && !state_file.empty()) request_state_load(state_file.c_str());
    for (;;) {
        coroutine_switch(host_coroutine(), guest_main_coroutine());
        // Served here, on the host's own stack, never inside guest code.
        state_request request = pending_state_request;
        pending_state_request.kind = state_request_none;
        if (request.kind == state_request_save)
            save_state_file(request.path);
        else if (request.kind == state_request_load)
            load_state_file(request.path);
    }
}

}  // namespace

std::string start_links_problem() {
    const std::string missing = machine_links_missing();
    return missing.empty() ? std::string() : message_links_missing + missing;
}

std::string error_box_lines(const std::string& text, size_t width) {
    std::string out;
    size_t line = 0;  // where the line being filled begins in `out`
    for (size_t at = 0; at < text.size();) {
        const size_t blank = text.find_first_of(" \n", at);
        const size_t end = blank == std::string::npos ? text.size() : blank;
        const std::string word = text.substr(at, end - at);
        if (out.size() > line && out.size() - line + 1 + word.size() > width) {
            out += '\n';
            line = out.size();
        } else if (out.size() > line) {
            out += ' ';
        }
        out += word;
        if (end < text.size() && text[end] == '\n') {
            out += '\n';
            line = out.size();
        }
        at = end + 1;
    }
    return out;
}

void show_error_box(const char* text) {
    log_error("%s\n", text);  // on standard error, for a run without a window too
    if (settings.headless) return;
    // One button, taken by Return (and Esc); the box gets the keyboard.
    SDL_MessageBoxButtonData ok{};
    ok.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    ok.text = "OK";
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.window = window_handle();
    box.title = error_box_title;
    // The box shows each line whole, however long: broken at blanks here.
    const std::string lines = error_box_lines(text, error_box_width);
    box.message = lines.c_str();
    box.numbuttons = 1;
    box.buttons = &ok;
    int pressed = -1;
    error_box_focus_start(error_box_title);
    SDL_ShowMessageBox(&box, &pressed);
    error_box_focus_stop();
}

std::string program_path() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    return std::string(buffer, size_t(n));
}

std::string folder_of(const std::string& path) {
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return path;
    if (cut == 0) return "/";
    return path.substr(0, cut);
}

std::string user_data_folder() {
    // Relative values are to be ignored (the base directory rules).
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/qel_usa";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/qel_usa";
    return "";
}

std::string user_data_folder_problem() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const bool data_set = data && *data, home_set = home && *home;
    if (!data_set && !home_set) return "neither XDG_DATA_HOME nor HOME is set";
    auto said = [](const char* name, const char* value) {
        return value && *value ? std::string(name) + "=" + value + " is not a full path, so it is not used"
                               : std::string(name) + " is not set";
    };
    return said("XDG_DATA_HOME", data) + ", and " + said("HOME", home);
}

folder_choice choose_working_folder(const std::string& program) {
    auto here = [](const std::string& why) {
        return folder_choice{"settings, saves and states are in " + current_folder() + " (" + why + ")", false};
    };
    if (file_exists("qel.ini")) return here("its qel.ini");
    const std::string folder = program.empty() ? std::string() : folder_of(program), parent = folder_of(folder);
    for (const std::string& candidate : {folder, parent}) {
        if (candidate.empty() || !file_exists(candidate + "/qel.ini")) continue;
        if (chdir(candidate.c_str()) != 0) {
            // Not the start folder either: its files would be someone else's.
            own_files_refused = true;
            return {"cannot enter " + candidate + " (" + std::strerror(errno) +
                        "), which holds qel.ini: nothing is written, the memory card is kept in memory for this run",
                    true};
        }
        return here("its qel.ini");
    }
    // No settings file anywhere: the user's own files go to the user's data
    // folder, never beside the program (a build folder is deleted at will).
    const std::string data = user_data_folder();
    std::string problem = data.empty() ? user_data_folder_problem() : std::string();
    if (!data.empty() && folders_make(data, 0700, problem)) {
        if (chdir(data.c_str()) == 0)
            return here("no qel.ini in the start folder, " +
                        (folder.empty() ? std::string("and the program's folder is unknown") : folder + " or " + parent));
        problem = "cannot enter " + data + ": " + std::strerror(errno);
    }
    // Nowhere to write: the start folder stays current for what is read (the
    // mods, a texture pack), and nothing is written.
    own_files_refused = true;
    return {"no folder for the user's files (" + problem +
                "): nothing is written (no qel.log, saves or states), the memory card is kept in memory for this run",
            true};
}

bool file_dialog_available() { return !find_on_path("zenity").empty() || !find_on_path("kdialog").empty(); }

bool ask_for_disc_image() {
    const char* title = "Select the disc image of Qel: Iron Dusk (USA)";
    std::string chosen;
    std::string zenity = find_on_path("zenity"), kdialog = find_on_path("kdialog");
    bool ok = false;
    if (!zenity.empty())
        ok = run_dialog(zenity,
                        {"--file-selection", std::string("--title=") + title,
                         "--file-filter=PlayStation disc image (*.cue) | *.cue *.CUE"},
                        chosen);
    else if (!kdialog.empty())
        ok = run_dialog(kdialog,
                        {"--title", title, "--getopenfilename", ".", "PlayStation disc image (*.cue *.CUE)"},
                        chosen);
    if (!ok || !file_exists(chosen)) return false;
    settings.cue_usa = chosen;
    return true;
}

bool start_europe_build(int argc, char** argv, const std::string& program, const std::string& start_folder) {
    if (program.empty()) return false;
    std::string path = folder_of(program) + "/qel";
    if (access(path.c_str(), X_OK) != 0) return false;
    // The other build reads the same arguments: from the folder they were given in.
    const std::string working_folder = current_folder();
    if (!start_folder.empty() && chdir(start_folder.c_str()) != 0) log_printf("cannot enter %s\n", start_folder.c_str());
    std::vector<char*> args;
    args.push_back(const_cast<char*>(path.c_str()));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(nullptr);
    // The other build takes over this process: its exit code is ours.
    execv(path.c_str(), args.data());
    if (!working_folder.empty() && chdir(working_folder.c_str()) != 0) log_printf("cannot enter %s\n", working_folder.c_str());
    log_printf("cannot start %s\n", path.c_str());
    return false;
}

// Mods are loaded wherever the system puts them, and a save state made with
// mods loads only with each at the same address. With address randomisation
// off they land at the same addresses in every run, so the program starts
// itself again once that way when there are mods (from the folder it was
// started in, with the same arguments). Where that cannot be done it goes on
// as it is: its states then load only within the same run.
static void run_again_with_fixed_addresses(char** argv, const std::string& program, const std::string& start_folder) {
    if (program.empty() || folder_files_sorted(settings.mods, ".so").empty()) return;
    int current = personality(0xffffffff);
    if (current < 0 || (current & ADDR_NO_RANDOMIZE)) return;
    if (personality((unsigned long)current | ADDR_NO_RANDOMIZE) < 0) return;
    const std::string working_folder = current_folder();
    if (!start_folder.empty() && chdir(start_folder.c_str()) != 0) return;
    std::fflush(nullptr);
    execv(program.c_str(), argv);
    personality((unsigned long)current);
    if (!working_folder.empty() && chdir(working_folder.c_str()) != 0) log_printf("cannot enter %s\n", working_folder.c_str());
}

int app_start(int argc, char** argv) {
    // --help and --version answer at once: no folder is entered or made.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(command_line_help().c_str(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("qel_usa %s\n", program_version());
            return 0;
        }
    }

    // 1-4. The process. Paths on the command line are the user's, relative to
    // the folder the program was started in, not to the settings folder.
    crash_report_install();
    const std::string program = program_path();
    const std::string start_folder = current_folder();
    // Start-up may begin again in a new process (mods): until that is
    // decided its lines are held, so that each is said once.
    log_hold();
    const folder_choice folder = choose_working_folder(program);
    if (folder.problem)
        log_error("%s\n", folder.note.c_str());
    else
        log_printf("%s\n", folder.note.c_str());
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string working_folder = current_folder();
    const std::string ini_path = working_folder.empty() ? "qel.ini" : working_folder + "/qel.ini";

    // 5-6. Settings, then the command line over them.
    bindings_set_defaults();
    load_ini_file(ini_path.c_str());
    command_line options = parse_command_line(argc, argv, start_folder);
    // A headless run does not start with an argument it cannot use (its line
    // is said): it would run on without what was asked, perhaps without end.
    if ((settings.headless || options.save_config) && !options.unusable.empty()) {
        log_release();
        return 1;
    }

    // 7. --save-config needs no disc; it writes the values given with it.
    if (options.save_config) {
        log_release();
        return write_ini_file(ini_path.c_str(), values_given::written) ? 0 : 1;
    }
    // The mods folder is made on first use: the user then finds where mods go
    // (the log names it in full when the mods are loaded).
    if (!own_files_refused && folder_create(settings.mods.c_str(), 0777) != 0)
        log_printf("mods: cannot make the folder %s (%s)\n", full_path(settings.mods).c_str(),
                   file_error_text(errno));
    run_again_with_fixed_addresses(argv, program, start_folder);
    log_release();

    // 8-9. The disc image. One named on the command line must open; the
    // dialog is for a run that names none.
    if (!options.disc.empty()) {
        if (!file_readable(options.disc)) {
            std::string text = "cannot open disc image " + options.disc;
            show_error_box(text.c_str());
            return 1;
        }
        setting_give_for_run("cue_usa", options.disc);  // for this run: the menu's save keeps the file's
    }
    bool chosen_in_dialog = false;
    if (settings.cue_usa.empty() || !file_exists(settings.cue_usa)) {
        if (!settings.headless && ask_for_disc_image()) {
            chosen_in_dialog = true;
        } else {
            // A disc named in the settings that is not there is said so.
            const std::string& named = settings.cue_usa;
            const std::string text = named.empty() ? message_no_disc(ini_path, file_exists(ini_path),
                                                                     !settings.headless && !file_dialog_available())
                                                   : message_disc_not_found(named[0] == '/' || working_folder.empty()
                                                                                ? named
                                                                                : working_folder + "/" + named,
                                                                            ini_path);
            show_error_box(text.c_str());
            return 1;
        }
    }

    // 10-12. The screenshot folder, with every folder above it.
    if (!settings.shots.empty()) {
        std::string problem;
        if (!folders_make(settings.shots, 0777, problem)) {
            const std::string text = "cannot make the screenshot folder " + settings.shots + " (" + problem + ")";
            show_error_box(text.c_str());
            return 1;
        }
    }
    machine_host_set(shell_host_links());  // the shell's links, connected at every machine reset
    machine_reset();
    host_shell_reset();           // the shell resets itself, the machine only the machine
    const std::string links_problem = start_links_problem();
    if (!links_problem.empty()) {
        show_error_box(links_problem.c_str());
        return 1;
    }
    settings_apply_to_machine();  // the settings' copies in the machine, which its reset restored
    self_check_start();           // with `self_check` set; its report is written at any end of the run
    if (self_check_running()) std::atexit(self_check_finish);
    settings_apply_video();
    profiler_start();  // QEL_PROFILE

    // 13. Open the disc.
    if (!disc_open(settings.cue_usa.c_str())) {
        std::string text = "Cannot open the disc image:\n" + settings.cue_usa + "\n(" + disc_problem() + ")";
        show_error_box(text.c_str());
        return 1;
    }

    // 14. A European disc given with --disc goes to the European build.
    u32 sector = 0, size = 0;
    if (!options.disc.empty() && !iso_find(boot_file_us, sector, size) && iso_find(boot_file_europe, sector, size))
        start_europe_build(argc, argv, program, start_folder);

    // 15. The boot executable.
    // A disc that cannot be read is said to be damaged, not to be another game.
    std::vector<u8> boot;
    if (!iso_read_file(boot_file_us, boot) && !disc_problem().empty()) {
        std::string text = "Cannot read the disc image:\n" + settings.cue_usa + "\n(" + disc_problem() + ")";
        show_error_box(text.c_str());
        return 1;
    }
    if (boot.empty() || !boot_executable_load(guest_cpu, boot.data(), boot.size())) {
        show_error_box(message_not_us_disc(ini_path).c_str());
        return 1;
    }

    // 16-19.
    update_horizontal_scale();
    if (chosen_in_dialog) write_ini_file(ini_path.c_str());
    if (!window_open()) {
        show_error_box(message_no_window);
        return 1;
    }
    update_horizontal_scale();

    // 20-21. Devices, game hooks, mods, renderer.
    devices_start(options);

    // 22-23.
    log_printf("boot: pc=%08x sp=%08x\n", guest_cpu.pc, guest_cpu.r[reg_sp]);
    host_loop(guest_main_entry);
}
