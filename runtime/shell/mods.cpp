#include "runtime/shell/mods.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "runtime/core/context.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_file.h"
#include "runtime/devices/disc.h"
#include "runtime/graphics/enhance/primitive_filter.h"
#include "runtime/graphics/gpu.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/eye_view_seam.h"
#include "runtime/shell/folders.h"
#include "runtime/shell/input.h"
#include "runtime/shell/settings.h"

qel_mod_api mod_api;
mod_settings_widgets mod_widgets;

namespace {

// A callback with the mod that registered it (its index in load order).
struct mod_callback {
    qel_callback_fn fn;
    s32 mod;
};

std::vector<mod_record> mods;
std::map<std::string, std::string> stored_mod_settings;  // the file's keys, the command line's over them

// A key the command line gave: its value, and the file's before it.
struct mod_value_for_run {
    std::string given;
    bool in_file = false;
    std::string file;
};
std::map<std::string, mod_value_for_run> mod_values_for_run;
std::vector<mod_callback> frame_callbacks, state_loaded_callbacks;
std::vector<module_identity> loaded_modules;

// The mod whose code is running (it is the one calling the API).
s32 calling_mod() { return crash_report_mod_mark().mod; }

// --- hooks ---

// A mod's hook runs through one of these slots, which marks it as the mod's
// for the fault handler and hands the mod a body that runs as the
// program's. One slot per hooked function; a later hook of the same
// function takes its slot over.
struct hook_slot {
    u32 address;   // this build's
    u32 european;  // as the mod gave it
    s32 mod;
    qel_hook_fn fn;
    guest_body body;  // the function's own, learnt at its first call
};
constexpr size_t hook_slots_max = 512;
hook_slot hook_slots[hook_slots_max];
size_t hook_slots_used = 0;

template <size_t N>
void hook_slot_body(qel_guest_context* ctx) {
    mod_call_scope game({});
    hook_slots[N].body(*reinterpret_cast<guest_context*>(ctx));
}

template <size_t N>
void hook_slot_entry(guest_context& ctx, guest_body body) {
    hook_slot& slot = hook_slots[N];
    slot.body = body;
    mod_call_scope in_mod({slot.mod, mod_entry::hook, slot.european});
    slot.fn(reinterpret_cast<qel_guest_context*>(&ctx), &hook_slot_body<N>);
}

template <size_t... N>
constexpr std::array<guest_hook, sizeof...(N)> hook_slot_entries(std::index_sequence<N...>) {
    return {&hook_slot_entry<N>...};
}
constexpr std::array<guest_hook, hook_slots_max> hook_entries =
    hook_slot_entries(std::make_index_sequence<hook_slots_max>());

// A patch folder is walked this deep at most, and never through a link.
constexpr int disc_folder_depth_max = 16;
constexpr size_t sector_bytes = 2048;

const char* text_or(const char* text, const char* otherwise) { return text ? text : otherwise; }

// --- members ---

void api_log(const char* text) { log_printf("[mod] %s\n", text_or(text, "")); }

int api_hook(u32 address, qel_hook_fn fn) {
    if (!fn) return 0;
    const u32 target = game_links.european_address(address);
    size_t n = 0;
    while (n < hook_slots_used && hook_slots[n].address != target) ++n;
    if (n == hook_slots_max) {
        // Beyond the slots the hook runs without its mark: a fault in it is
        // reported as the program's. A C function taking a pointer is
        // called exactly as one taking a reference.
        log_printf("mod: more than %zu functions hooked; a fault in the hook of %08x is not named\n",
                   hook_slots_max, address);
        guest_hook hook;
        static_assert(sizeof hook == sizeof fn);
        std::memcpy(&hook, &fn, sizeof hook);
        return hook_set(target, hook) ? 1 : 0;
    }
    const hook_slot before = hook_slots[n];
    hook_slots[n] = {target, address, calling_mod(), fn, before.body};
    if (!hook_set(target, hook_entries[n])) {
        hook_slots[n] = before;
        return 0;
    }
    if (n == hook_slots_used) ++hook_slots_used;
    return 1;
}

void api_call(u32 address) {
    mod_call_scope game({});  // the game's code: a fault there is the program's
    u32 ra = guest_cpu.r[reg_ra];
    call_guest_native(guest_cpu, game_links.european_address(address));
    guest_cpu.r[reg_ra] = ra;
}

// The word in RAM only when all four bytes lie in RAM; else the slow path.
u32 api_read32(u32 address) {
    u32 physical = address & 0x1fffffff;
    if (physical <= guest_ram_size - 4) {
        u32 v;
        std::memcpy(&v, guest_ram + physical, 4);
        return v;
    }
    return mem_read32_slow(guest_cpu, address);
}

void api_write32(u32 address, u32 value) {
    u32 physical = address & 0x1fffffff;
    if (physical == store_watch_address && physical != 0) store_trace(guest_cpu, address, value);
    if (physical <= guest_ram_size - 4) {
        std::memcpy(guest_ram + physical, &value, 4);
        return;
    }
    mem_write32_slow(guest_cpu, address, value);
}

void api_on_frame(qel_callback_fn fn) {
    if (fn) frame_callbacks.push_back({fn, calling_mod()});
}
void api_on_state_loaded(qel_callback_fn fn) {
    if (fn) state_loaded_callbacks.push_back({fn, calling_mod()});
}

// Each in order; one registered while they run runs too.
void run_callbacks(const std::vector<mod_callback>& list, mod_entry entry) {
    for (size_t i = 0; i < list.size(); ++i) {
        const mod_callback c = list[i];
        mod_call_scope in_mod({c.mod, entry, 0});
        c.fn();
    }
}

int api_patch_disc_file(const char* path, u32 offset, const void* data, u32 size) {
    if (!path || (!data && size)) return 0;
    return disc_patch_add(path, offset, static_cast<const u8*>(data), size) ? 1 : 0;
}

const std::string* stored(const std::string& key) {
    auto it = stored_mod_settings.find(key);
    return it == stored_mod_settings.end() ? nullptr : &it->second;
}

void api_register_mod(const char* name, const char* description, int* enabled) {
    mod_record m;
    m.name = text_or(name, "mod");
    m.description = text_or(description, "");
    m.enabled = enabled;
    if (enabled)
        if (const std::string* v = stored(mod_setting_key(m.name, "enabled"))) *enabled = std::atoi(v->c_str());
    mods.push_back(std::move(m));
}

void api_add_bool(const char* name, const char* description, int* value) {
    if (mods.empty() || !value || !name || !description) return;
    mod_record& m = mods.back();
    mod_setting s;
    s.name = name;
    s.description = description;
    s.flag = value;
    if (const std::string* v = stored(mod_setting_key(m.name, name))) *value = std::atoi(v->c_str());
    m.settings.push_back(std::move(s));
}

void api_add_float(const char* name, const char* description, float* value, float minimum, float maximum) {
    if (mods.empty() || !value || !name || !description) return;
    mod_record& m = mods.back();
    mod_setting s;
    s.name = name;
    s.description = description;
    s.number = value;
    s.minimum = minimum;
    s.maximum = maximum;
    if (const std::string* v = stored(mod_setting_key(m.name, name))) *value = std::strtof(v->c_str(), nullptr);
    m.settings.push_back(std::move(s));
}

void api_set_view_scale(float s) {
    float v = !(s >= 0.3f) ? 0.3f : std::min(s, 3.0f);
    hook_options.view_scale = v;
    gte_view_scale = v;
}

int api_set_option(const char* name, int value) {
    if (!name) return -1;
    struct option {
        const char* name;
        s32* value;
        s32* mirror;
    };
    const option options[] = {
        {"cam_autocenter", &settings.cam_autocenter, &hook_options.cam_autocenter},
        {"mouse_direct_cam", &settings.mouse_direct_cam, &hook_options.mouse_direct_cam},
        {"interp", &settings.interp, &gpu_options.interp},
        {"scope_overlay", &scope_overlay, nullptr},
        {"aim_to_view", &aim_view.aim_to_view, nullptr},
        {"pad_forward", &pad_forward, nullptr},
        {"laser_beam", &laser_beam, nullptr},
        {"pad_dir", &pad_dir, nullptr},
    };
    for (const option& o : options)
        if (std::strcmp(name, o.name) == 0) {
            int old = *o.value;
            *o.value = value;
            if (o.mirror) *o.mirror = value;
            return old;
        }
    return -1;
}

void api_take_mouse(float* x, float* y) {
    float factor = settings.mouse_sens * 0.55f;
    if (x) *x = (float)mouse_look_input.dx * factor;
    if (y) *y = (float)mouse_look_input.dy * factor;
    mouse_look_input.dx = mouse_look_input.dy = 0;
}

u32 api_get_pad(int* x, int* y) {
    u8 sticks[4];
    pad_raw_sticks_get(sticks);
    if (x) *x = (int)sticks[2] - 128;
    if (y) *y = (int)sticks[3] - 128;
    return pad_raw_buttons_get();
}

void api_set_aim_origin(int on, int x, int y, int z) {
    aim_view.origin_on = on;
    aim_view.origin[0] = x;
    aim_view.origin[1] = y;
    aim_view.origin[2] = z;
}

u32 api_map_address(u32 address) { return game_links.european_address(address); }

// --- module identity ---

struct phdr_search {
    uintptr_t base;
    module_identity* out;
    bool found;
};

u32 build_id_stamp(const u8* bytes, size_t n) {
    u32 h = 2166136261u;  // FNV-1a over the build id
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 16777619u;
    return h;
}

int phdr_visit(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<phdr_search*>(data);
    uintptr_t lowest = UINTPTR_MAX, highest = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD) continue;
        lowest = std::min<uintptr_t>(lowest, info->dlpi_addr + p.p_vaddr);
        highest = std::max<uintptr_t>(highest, info->dlpi_addr + p.p_vaddr + p.p_memsz);
    }
    if (lowest == UINTPTR_MAX || search->base < lowest || search->base >= highest) return 0;
    module_identity& m = *search->out;
    m.load_address = lowest;
    m.size = (u32)(highest - lowest);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_NOTE) continue;
        const u8* at = reinterpret_cast<const u8*>(info->dlpi_addr + p.p_vaddr);
        const u8* end = at + p.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const u8* name = at + sizeof(ElfW(Nhdr));
            const u8* desc = name + ((note->n_namesz + 3) & ~3u);
            if (desc + note->n_descsz > end) break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
                m.stamp = build_id_stamp(desc, note->n_descsz);
            at = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    search->found = true;
    return 1;
}

// A library without a build id: its file's size and time of change stand in.
u32 file_stamp(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return build_id_stamp(reinterpret_cast<const u8*>(&st.st_mtim), sizeof st.st_mtim) ^ (u32)st.st_size;
}

void apply_disc_patches_at(const std::string& folder, const std::string& prefix, int depth) {
    for (const std::string& name : folder_entries_sorted(folder)) {
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < disc_folder_depth_max) apply_disc_patches_at(path, prefix + name + "/", depth + 1);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        std::string disc_path = prefix + name;
        u32 offset = 0;
        size_t at = disc_path.rfind('@');
        if (at != std::string::npos) {
            offset = (u32)std::strtoul(disc_path.c_str() + at + 1, nullptr, 16);
            disc_path.resize(at);
        }
        // Only what the disc file can take is read: its size rounded up to
        // whole sectors, from the offset on.
        u32 first = 0, size = 0;
        std::vector<u8> bytes;
        bool on_disc = iso_find(disc_path, first, size);
        u64 room = on_disc ? ((u64)size + sector_bytes - 1) / sector_bytes * sector_bytes : 0;
        room = room > offset ? room - offset : 0;
        int fd = file_open_read(path.c_str());
        if (fd < 0) continue;
        u64 want = std::min<u64>((u64)st.st_size, room);
        bytes.resize((size_t)want);
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += (size_t)n;
        }
        close(fd);
        bytes.resize(got);
        bool ok = !bytes.empty() && disc_patch_add(disc_path, offset, bytes.data(), bytes.size());
        log_printf("mod: %s -> %s+%x (%u bytes) %s\n", path.c_str(), disc_path.c_str(), offset,
                   (unsigned)bytes.size(), ok ? "ok" : "FAILED (no such disc file?)");
    }
}

}  // namespace

module_identity module_identity_of(const void* address) {
    module_identity m;
    Dl_info info;
    if (!dladdr(address, &info)) return m;
    phdr_search search{reinterpret_cast<uintptr_t>(address), &m, false};
    dl_iterate_phdr(phdr_visit, &search);
    if (m.stamp == 0) m.stamp = file_stamp(info.dli_fname);
    return m;
}

void mod_api_fill(qel_mod_api& api) {
    api = {};
    api.version = QEL_MOD_API_VERSION;
    api.ram = guest_ram;
    api.cpu = reinterpret_cast<qel_guest_context*>(&guest_cpu);
    api.log = api_log;
    api.hook = api_hook;
    api.call = api_call;
    api.read32 = api_read32;
    api.write32 = api_write32;
    api.on_frame = api_on_frame;
    api.patch_disc_file = api_patch_disc_file;
    api.register_mod = api_register_mod;
    api.add_bool = api_add_bool;
    api.add_float = api_add_float;
    api.set_view_scale = api_set_view_scale;
    api.set_option = api_set_option;
    api.take_mouse = api_take_mouse;
    api.get_pad = api_get_pad;
    api.set_aim_origin = api_set_aim_origin;
    api.on_state_loaded = api_on_state_loaded;
    api.map_address = api_map_address;
    api.region = "USA";
    eye_view_api_fill(api);
}

void apply_disc_patches(const std::string& folder, const std::string& disc_prefix) {
    apply_disc_patches_at(folder, disc_prefix, 0);
}

void load_mods() {
    apply_disc_patches(settings.mods + "/disc", "");
    mod_api_fill(mod_api);
    s32 index = 0;
    // Where mods go, in full: the folder a user copies a mod into.
    const std::vector<std::string> found = folder_files_sorted(settings.mods, ".so");
    if (found.empty())
        log_printf("mods: none in %s\n", full_path(settings.mods).c_str());
    else
        log_printf("mods: %zu in %s\n", found.size(), full_path(settings.mods).c_str());
    for (const std::string& name : found) {
        std::string path = settings.mods + "/" + name;
        // A name with a slash is looked up on the library path: always give one.
        std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
        // Said first, and marked for the crash report: a mod that aborts or
        // faults while it starts is named.
        log_printf("mod: loading %s\n", path.c_str());
        crash_report_mod_name(index, path.c_str());
        mod_call_scope starting({index++, mod_entry::starting, 0});
        void* handle = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // The system's reason, without the path it begins with.
            const char* said = dlerror();
            std::string cause = said ? said : "unknown reason";
            if (cause.compare(0, open_path.size() + 2, open_path + ": ") == 0) cause.erase(0, open_path.size() + 2);
            log_error("mod: %s cannot be loaded: %s\n", path.c_str(), cause.c_str());
            continue;
        }
        void* init = dlsym(handle, "qel_mod_init");
        if (!init) {
            log_error("mod: %s has no qel_mod_init export\n", path.c_str());
            continue;
        }
        loaded_modules.push_back(module_identity_of(init));
        int result = reinterpret_cast<qel_mod_init_fn>(init)(&mod_api);
        log_printf("mod: loaded %s (init=%d)\n", path.c_str(), result);
    }
}

void run_frame_callbacks() { run_callbacks(frame_callbacks, mod_entry::frame_callback); }

void run_state_loaded_callbacks() { run_callbacks(state_loaded_callbacks, mod_entry::state_loaded_callback); }

std::string mod_setting_key(const std::string& mod, const std::string& setting) {
    std::string key = "mod." + mod + "." + setting;
    for (char& c : key)
        if (c == ' ' || c == '=') c = '_';
    return key;
}

void mod_setting_store(const std::string& key, const std::string& value) { stored_mod_settings[key] = value; }

void mod_setting_give_for_run(const std::string& key, const std::string& value) {
    auto stored_value = stored_mod_settings.find(key);
    auto [it, first] = mod_values_for_run.try_emplace(key);
    if (first && stored_value != stored_mod_settings.end()) {
        it->second.in_file = true;
        it->second.file = stored_value->second;
    }
    it->second.given = value;
    stored_mod_settings[key] = value;
}

namespace {

// A mod setting's value as the settings file holds it.
std::string flag_text(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}
std::string number_text(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}
// A stored text as a mod registering its setting reads it, in the same form.
std::string flag_text_of(const std::string& v) { return flag_text(std::atoi(v.c_str())); }
std::string number_text_of(const std::string& v) { return number_text(std::strtof(v.c_str(), nullptr)); }

}  // namespace

std::string mod_settings_text(bool values_given) {
    std::string o;
    std::set<std::string> written;
    // One line. Without `values_given`, a key that holds the value the
    // command line gave (`read_as` gives the text that value reads back as;
    // null: the key is no registered setting, so nothing changed it) keeps
    // the file's.
    auto line = [&](const std::string& key, const std::string& now, std::string (*read_as)(const std::string&)) {
        written.insert(key);
        auto run = mod_values_for_run.find(key);
        if (!values_given && run != mod_values_for_run.end() && (!read_as || now == read_as(run->second.given))) {
            if (run->second.in_file) o += key + "=" + run->second.file + "\n";
            return;
        }
        o += key + "=" + now + "\n";
    };
    for (const mod_record& m : mods) {
        if (m.enabled) line(mod_setting_key(m.name, "enabled"), flag_text(*m.enabled), flag_text_of);
        for (const mod_setting& s : m.settings) {
            if (s.flag)
                line(mod_setting_key(m.name, s.name), flag_text(*s.flag), flag_text_of);
            else
                line(mod_setting_key(m.name, s.name), number_text(*s.number), number_text_of);
        }
    }
    // The settings of mods not loaded in this run (and keys no mod took), as
    // read: saving loses none of them.
    for (const auto& [key, value] : stored_mod_settings)
        if (!written.count(key)) line(key, value, nullptr);
    return o.empty() ? o : "\n# --- mods ---\n" + o;
}

void draw_mod_settings() {
    const mod_settings_widgets& w = mod_widgets;
    if (!w.push_id || !w.pop_id || !w.checkbox || !w.slider || !w.text || !w.indent || !w.unindent ||
        !w.begin_disabled || !w.end_disabled || !w.separator)
        return;
    for (mod_record& m : mods) {
        w.push_id(m.name.c_str());
        if (m.enabled)
            w.checkbox(m.name.c_str(), m.enabled);
        else
            w.text(m.name.c_str());
        if (!m.description.empty()) w.text(m.description.c_str());
        bool disabled = m.enabled && !*m.enabled;
        w.indent();
        w.begin_disabled(disabled);
        for (mod_setting& s : m.settings) {
            if (s.flag)
                w.checkbox(s.description.c_str(), s.flag);
            else
                w.slider(s.description.c_str(), s.number, s.minimum, s.maximum, "%.2f");
        }
        w.end_disabled();
        w.unindent();
        w.separator();
        w.pop_id();
    }
}

int mod_count() { return (int)mods.size(); }
const std::vector<mod_record>& mod_records() { return mods; }

int mod_modules_list(module_identity* out, int max) {
    int n = (int)loaded_modules.size();
    for (int i = 0; i < n && i < max; ++i) out[i] = loaded_modules[i];
    return n;
}

void mod_settings_forget() {
    stored_mod_settings.clear();
    mod_values_for_run.clear();
}

void mods_reset() {
    mods.clear();
    frame_callbacks.clear();
    state_loaded_callbacks.clear();
    loaded_modules.clear();
    for (size_t n = 0; n < hook_slots_used; ++n) hook_slots[n] = {};
    hook_slots_used = 0;
    crash_report_mods_forget();
    mod_widgets = {};
    mod_api_fill(mod_api);
}
