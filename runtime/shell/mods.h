// The mods host: replacement disc files from the mods folder's "disc"
// subfolder, the mod API record, loading the mod libraries ("*.so", in name
// order) and calling their `qel_mod_init`, the mods' settings ("mod." keys of
// qel.ini), their per-frame and state-loaded callbacks, and what a save state
// records of the loaded libraries.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/types.h"
#include "runtime/shell/mod_api.h"

struct mod_setting {
    std::string name;
    std::string description;
    int* flag = nullptr;     // boolean settings
    float* number = nullptr; // float settings
    float minimum = 0, maximum = 0;
};

struct mod_record {
    std::string name;
    std::string description;
    int* enabled = nullptr;  // may be absent: the mod then counts as enabled
    std::vector<mod_setting> settings;
};

// What a save state records of one loaded library: where it is, which build
// and how large its loaded image is.
struct module_identity {
    u64 load_address = 0;
    u32 stamp = 0;  // from the library's build id
    u32 size = 0;   // extent of its loaded segments
};

// The most libraries a save state can record.
constexpr int mod_modules_max = 16;

// Start-up, after the game hooks are installed: disc patches, the record, the libraries.
void load_mods();
void apply_disc_patches(const std::string& folder, const std::string& disc_prefix);
// Fills the mod API record (the members that need no library).
void mod_api_fill(qel_mod_api& api);
extern qel_mod_api mod_api;

void run_frame_callbacks();
void run_state_loaded_callbacks();

// "mod." + mod + "." + setting, blanks and "=" made "_".
std::string mod_setting_key(const std::string& mod, const std::string& setting);
// A "mod." key of the settings file.
void mod_setting_store(const std::string& key, const std::string& value);
// A "mod." key of the command line: in force for this run, over the file's.
void mod_setting_give_for_run(const std::string& key, const std::string& value);
// Forgets the stored "mod." keys (a settings reset).
void mod_settings_forget();
// The mods block of the settings file ("" when it has no line): each
// registered mod's settings as they are now, then every other stored key as
// it was read, so the settings of a mod not loaded in this run are kept.
// Without `values_given`, a key given on the command line whose value is
// still the one given is written as the settings file had it (not at all
// when it had none).
std::string mod_settings_text(bool values_given);

// The "Mods" tab of the settings menu, drawn through the menu's widgets (set
// by the menu; nothing is drawn while they are unset).
struct mod_settings_widgets {
    void (*push_id)(const char* id);
    void (*pop_id)();
    bool (*checkbox)(const char* label, int* value);
    bool (*slider)(const char* label, float* value, float minimum, float maximum, const char* format);
    void (*text)(const char* text);
    void (*indent)();
    void (*unindent)();
    void (*begin_disabled)(bool disabled);
    void (*end_disabled)();
    void (*separator)();
};
extern mod_settings_widgets mod_widgets;
void draw_mod_settings();
int mod_count();
const std::vector<mod_record>& mod_records();

// The loaded libraries with an init export, in load order; at most `max`
// written, the number loaded returned.
int mod_modules_list(module_identity* out, int max);
// The identity of the shared object (or program) holding `address`.
module_identity module_identity_of(const void* address);

// Forgets the registered mods, callbacks and libraries (not the stored keys).
void mods_reset();
