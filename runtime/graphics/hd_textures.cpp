#include "runtime/graphics/hd_textures.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/graphics/hd_image_decode.h"
#include "runtime/graphics/hw_device.h"

hd_options_record hd_options;
hd_statistics hd_stats;

namespace {

constexpr int pack_depth_limit = 6;
constexpr int textures_per_frame = 4;
// Images larger than this on either side are refused before they are decoded.
constexpr s32 image_side_limit = 16384;
// Records the "HDTX" section may hold: one per VRAM pixel at most.
constexpr u32 upload_record_limit = (u32)vram_width * vram_height;

// What the loader thread shares with the main thread. Never destroyed: the
// detached loader may still be inside it while the program exits.
struct loader_record {
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<hd_pack_entry*> queue;
    hd_pack_entry* busy = nullptr;
    bool started = false;
    s32 side_limit = image_side_limit;
    // Bytes of decoded pixels not yet made into a texture or dropped: taken
    // by the loader when a header is admitted, given back by whoever frees
    // the pixels.
    std::atomic<u64> held{0};
    std::atomic<u64> budget{hd_decoded_budget};
    std::atomic<bool> refused{false};  // the budget turned an image away
};
loader_record& loader = *new loader_record;

struct pack_record {
    std::deque<hd_pack_entry> entries;  // stable addresses
    std::unordered_multimap<u64, hd_pack_entry*> index;  // texture key ^ 8-bit flag
    std::vector<upload_record> uploads;
    std::unordered_map<u64, std::vector<hd_candidate>> candidates;  // by page key
    s32 created_frame = -1;
    s32 created_count = 0;
    // Entries asked for whose request is outstanding or whose pixels are
    // held; looked over once a frame.
    std::vector<hd_pack_entry*> pending;
    s32 swept_frame = -1;
    bool budget_logged = false;
};
pack_record& pack = *new pack_record;

// --- File names ---

bool take(const char*& p, const char* text) {
    const size_t n = std::strlen(text);
    if (std::strncmp(p, text, n) != 0) return false;
    p += n;
    return true;
}

// A decimal number with an optional sign, as %d reads it, refused when it
// would not fit 32 bits.
bool take_int(const char*& p, s32& out) {
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    s64 value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > 0x7fffffff) return false;
    }
    out = (s32)(negative ? -value : value);
    return true;
}

bool take_hex(const char*& p, u64& out) {
    int digits = 0;
    out = 0;
    for (; digits < 16; ++digits) {
        const char c = *p;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else break;
        out = out << 4 | (u64)v;
        ++p;
    }
    return digits > 0;
}

// --- Upload list and candidates ---

bool overlaps(const upload_record& r, s32 x, s32 y, s32 w, s32 h) {
    return r.x < x + w && x < r.x + r.width && r.y < y + h && y < r.y + r.height;
}

// Removes every live upload under the rectangle; true when one was.
bool uploads_remove(s32 x, s32 y, s32 w, s32 h) {
    const size_t before = pack.uploads.size();
    pack.uploads.erase(std::remove_if(pack.uploads.begin(), pack.uploads.end(),
                                      [&](const upload_record& r) { return overlaps(r, x, y, w, h); }),
                       pack.uploads.end());
    return pack.uploads.size() != before;
}

// Loader thread: room in the budget for an image of this size? Granted when
// it fits beside what is held, or when nothing is held (so an image larger
// than the whole budget is still shown, alone).
bool budget_admit(void* context, s32 width, s32 height) {
    hd_pack_entry& e = *static_cast<hd_pack_entry*>(context);
    const u64 need = (u64)width * (u64)height * 4u;
    const u64 budget = loader.budget.load(std::memory_order_relaxed);
    u64 held = loader.held.load(std::memory_order_relaxed);
    for (;;) {
        if (held != 0 && (need > budget || held > budget - need)) {
            e.refused_bytes = need;
            loader.refused.store(true, std::memory_order_relaxed);
            return false;
        }
        if (loader.held.compare_exchange_weak(held, held + need, std::memory_order_relaxed)) break;
    }
    e.budget_bytes = need;
    e.refused_bytes = 0;
    return true;
}

void budget_release(hd_pack_entry& e) {
    loader.held.fetch_sub(e.budget_bytes, std::memory_order_relaxed);
    e.budget_bytes = 0;
}

void loader_main() {
    std::unique_lock<std::mutex> lock(loader.mutex);
    for (;;) {
        loader.wake.wait(lock, [] { return !loader.queue.empty(); });
        hd_pack_entry& e = *loader.queue.front();
        loader.queue.pop_front();
        loader.busy = &e;
        hd_decode_limits limits;
        limits.side_limit = loader.side_limit;
        limits.admit = budget_admit;
        limits.admit_context = &e;
        lock.unlock();
        // The header's size is checked, and admitted by the budget, before
        // any pixel memory is taken.
        hd_image image;
        const hd_decode_result result = hd_image_decode_file(e.path.c_str(), limits, image);
        s32 state = hd_decode_failed;
        if (result == hd_decode_ok) {
            e.pixels = std::move(image.pixels);
            e.width = image.width;
            e.height = image.height;
            state = hd_decoded;
        } else {
            if (e.budget_bytes) budget_release(e);
            std::vector<u8>().swap(e.pixels);
            // Turned away by the budget: asked for again when there is room.
            if (result == hd_decode_refused) state = hd_idle;
        }
        e.load_state.store(state, std::memory_order_release);
        lock.lock();
        loader.busy = nullptr;
        if (loader.queue.empty()) loader.idle.notify_all();
    }
}

void load_request(hd_pack_entry& e) {
    s32 expected = hd_idle;
    if (!e.load_state.compare_exchange_strong(expected, hd_queued)) return;
    if (!e.pending) {
        e.pending = 1;
        pack.pending.push_back(&e);
    }
    std::lock_guard<std::mutex> lock(loader.mutex);
    if (!loader.started) {
        std::thread(loader_main).detach();  // a failure to start throws: the program ends
        loader.started = true;
    }
    loader.queue.push_back(&e);
    loader.wake.notify_one();
}

// Main thread: the decoded pixels are let go (made into a texture, or not
// wanted any more).
void pixels_release(hd_pack_entry& e) {
    std::vector<u8>().swap(e.pixels);
    budget_release(e);
}

// Main thread: a texture may still be made this frame (at most 4 a frame).
bool texture_slot() {
    if (pack.created_frame != frame_counter) {
        pack.created_frame = frame_counter;
        pack.created_count = 0;
    }
    if (pack.created_count >= textures_per_frame) return false;
    ++pack.created_count;
    return true;
}

// Main thread: the decoded entry's texture; without it the entry has failed.
void texture_make(hd_pack_entry& e) {
    e.failed = 1;
    if (hw_device_ready()) {
        e.texture = hw_image_texture_create(e.width, e.height, e.pixels.data());
        if (e.texture) {
            ++hd_stats.images_loaded;
            e.failed = 0;
        }
    }
    pixels_release(e);
}

// Main thread, once a frame: decoded pixels no draw asked for lately are
// dropped and queued requests nobody waits for any more are withdrawn, both
// going back to idle (the next draw that wants them asks again); finished
// entries leave the list.
void pending_sweep() {
    if (pack.swept_frame == frame_counter) return;
    pack.swept_frame = frame_counter;
    if (!pack.budget_logged && loader.refused.load(std::memory_order_relaxed)) {
        pack.budget_logged = true;
        const u64 budget = loader.budget.load(std::memory_order_relaxed);
        if (budget % (1u << 20) == 0)
            log_printf("hd textures: decoded images over the %llu MB budget - some are skipped for now\n",
                       (unsigned long long)(budget >> 20));
        else
            log_printf("hd textures: decoded images over the %llu byte budget - some are skipped for now\n",
                       (unsigned long long)budget);
    }
    size_t kept = 0;
    for (hd_pack_entry* p : pack.pending) {
        hd_pack_entry& e = *p;
        const bool stale = frame_counter - e.wanted_frame > hd_unused_frame_limit;
        const s32 state = e.load_state.load(std::memory_order_acquire);
        if (state == hd_decoded && !e.texture && !e.failed && stale) {
            // Asked for again after a drop, the image is drawn now and then
            // (a palette cycle, a blinking sprite): it is made into its
            // texture rather than dropped once more, so it is shown at all.
            if (e.dropped) {
                if (texture_slot()) texture_make(e);
            } else {
                pixels_release(e);
                e.load_state.store(hd_idle, std::memory_order_relaxed);
                e.dropped = 1;
                ++hd_stats.images_dropped;
            }
        } else if (state == hd_queued && stale) {
            std::lock_guard<std::mutex> lock(loader.mutex);
            auto it = std::find(loader.queue.begin(), loader.queue.end(), &e);
            if (it != loader.queue.end()) {
                loader.queue.erase(it);
                e.load_state.store(hd_idle, std::memory_order_relaxed);
                if (loader.queue.empty() && !loader.busy) loader.idle.notify_all();
            }
        }
        const s32 now = e.load_state.load(std::memory_order_acquire);
        if (now == hd_queued || (now == hd_decoded && !e.texture && !e.failed && !e.pixels.empty())) {
            pack.pending[kept++] = &e;
        } else {
            e.pending = 0;
        }
    }
    pack.pending.resize(kept);
}

// Main thread: the entry's texture exists, or is on its way (false).
bool entry_ready(hd_pack_entry& e) {
    if (e.texture) return true;
    if (e.failed) return false;
    e.wanted_frame = frame_counter;
    switch (e.load_state.load(std::memory_order_acquire)) {
    case hd_idle:
        // Turned away by the budget before: asked again once it has room.
        if (e.refused_bytes) {
            const u64 held = loader.held.load(std::memory_order_relaxed);
            const u64 budget = loader.budget.load(std::memory_order_relaxed);
            if (held != 0 && (e.refused_bytes > budget || held > budget - e.refused_bytes)) return false;
        }
        load_request(e);
        return false;
    case hd_queued: return false;
    case hd_decode_failed: e.failed = 1; return false;
    default: break;
    }
    if (!texture_slot()) return false;
    texture_make(e);
    return e.texture != 0;
}

bool palette_matches(const hd_pack_entry& e, s32 clut_x, s32 clut_y) {
    if (clut_x + e.palette_last > vram_width - 1) return false;
    return hd_palette_key(clut_x, clut_y, e.palette_last - e.palette_first + 1) == e.palette_key;
}

std::vector<hd_candidate>& candidates_for(const draw_state& s) {
    const u64 depth = (u64)s.colour_depth;
    const u64 page_key = (u64)s.page_x | (u64)s.page_y << 10 | (u64)s.palette_x << 20 | (u64)s.palette_y << 30 |
                         depth << 40;
    auto found = pack.candidates.find(page_key);
    if (found != pack.candidates.end()) return found->second;
    std::vector<hd_candidate>& list = pack.candidates[page_key];
    const s32 page_width = depth ? 128 : 64, texels = depth ? 2 : 4;
    for (const upload_record& r : pack.uploads) {
        if (!overlaps(r, s.page_x, s.page_y, page_width, 256)) continue;
        auto range = pack.index.equal_range(r.key ^ depth);
        for (auto it = range.first; it != range.second; ++it) {
            hd_pack_entry& e = *it->second;
            if (e.texture_key != r.key || e.eight_bit != depth || e.upload_width != r.width ||
                e.upload_height != r.height || !palette_matches(e, s.palette_x, s.palette_y))
                continue;
            list.push_back({(r.x - s.page_x) * texels + e.region_x, r.y - s.page_y + e.region_y, e.region_width,
                            e.region_height, e.semi_from_image, &e, e.texture});
        }
    }
    return list;
}

void textures_release() {
    for (hd_pack_entry& e : pack.entries)
        if (e.texture) hw_texture_release(e.texture);
}

}  // namespace

bool hd_parse_name(const char* full_name, hd_name& out) {
    // At most the first 299 characters count.
    char name[300];
    std::strncpy(name, full_name, sizeof name - 1);
    name[sizeof name - 1] = 0;
    const char* p = name;
    if (!take(p, "texupload-")) return false;
    char kind[16];
    int n = 0;
    while (n < 15 && ((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9'))) kind[n++] = *p++;
    kind[n] = 0;
    hd_name r{};
    const char* k = kind;
    r.semi_from_image = take(k, "ST");
    if (std::strcmp(k, "P4") == 0)
        r.eight_bit = 0;
    else if (std::strcmp(k, "P8") == 0)
        r.eight_bit = 1;
    else
        return false;
    if (!(take(p, "-") && take_hex(p, r.texture_key) && take(p, "-") && take_hex(p, r.palette_key) && take(p, "-") &&
          take_int(p, r.upload_width) && take(p, "x") && take_int(p, r.upload_height) && take(p, "-") &&
          take_int(p, r.region_x) && take(p, "-") && take_int(p, r.region_y) && take(p, "-") &&
          take_int(p, r.region_width) && take(p, "x") && take_int(p, r.region_height) && take(p, "-P") &&
          take_int(p, r.palette_first) && take(p, "-") && take_int(p, r.palette_last)))
        return false;
    if (r.region_width <= 0 || r.region_height <= 0) return false;
    // A palette range must lie inside the palette: 16 entries for 4-bit
    // textures, 256 for 8-bit.
    const s32 last_entry = r.eight_bit ? 255 : 15;
    if (r.palette_first < 0 || r.palette_last < r.palette_first || r.palette_last > last_entry) return false;
    out = r;
    return true;
}

u64 hd_texture_key(s32 x, s32 y, s32 width, s32 height) {
    // Small rectangles (icons, palettes) are gathered and hashed in one go:
    // the streaming state costs more than the copy for rows of a few bytes.
    static u16 gathered[4096];
    if ((s64)width * height <= (s64)std::size(gathered)) {
        for (s32 j = 0; j < height; ++j)
            std::memcpy(gathered + (size_t)j * width, vram_mirror + (size_t)(y + j) * vram_width + x,
                        sizeof(u16) * (size_t)width);
        return XXH3_64bits(gathered, sizeof(u16) * (size_t)width * (size_t)height);
    }
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    for (s32 j = 0; j < height; ++j)
        XXH3_64bits_update(&state, vram_mirror + (size_t)(y + j) * vram_width + x, sizeof(u16) * (size_t)width);
    return XXH3_64bits_digest(&state);
}

u64 hd_palette_key(s32 clut_x, s32 clut_y, s32 count) {
    count = std::clamp(count, 0, vram_width - clut_x);
    return XXH3_64bits(vram_mirror + (size_t)clut_y * vram_width + clut_x, sizeof(u16) * (size_t)count);
}

void hd_index_pack(const std::string& folder) {
    if (folder.empty()) return;
    namespace fs = std::filesystem;
    size_t added = 0;
    // Every folder is read once, known by device and inode: links back up
    // the tree (or to ".") lead nowhere new, so the scan costs what the
    // folders hold, not the number of paths to them.
    std::set<std::pair<u64, u64>> visited;
    // Sorted at every level, so the index order does not depend on the file system.
    auto scan = [&](auto& self, const fs::path& dir, int depth) -> void {
        struct stat folder_info {};
        if (stat(dir.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode)) return;
        if (!visited.emplace((u64)folder_info.st_dev, (u64)folder_info.st_ino).second) return;
        std::error_code ec;
        std::vector<fs::directory_entry> items;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
        std::sort(items.begin(), items.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
        for (const auto& item : items) {
            std::error_code type_error;
            if (item.is_directory(type_error)) {
                if (depth < pack_depth_limit) self(self, item.path(), depth + 1);
                continue;
            }
            hd_name parsed;
            if (!hd_parse_name(item.path().filename().c_str(), parsed) || !item.is_regular_file(type_error)) continue;
            hd_pack_entry& e = pack.entries.emplace_back();
            e.texture_key = parsed.texture_key;
            e.palette_key = parsed.palette_key;
            e.eight_bit = parsed.eight_bit;
            e.semi_from_image = parsed.semi_from_image;
            e.upload_width = parsed.upload_width;
            e.upload_height = parsed.upload_height;
            e.region_x = parsed.region_x;
            e.region_y = parsed.region_y;
            e.region_width = parsed.region_width;
            e.region_height = parsed.region_height;
            e.palette_first = parsed.palette_first;
            e.palette_last = parsed.palette_last;
            e.path = item.path().string();
            pack.index.emplace(e.texture_key ^ e.eight_bit, &e);
            ++added;
        }
    };
    {
        std::lock_guard<std::mutex> lock(loader.mutex);
        const s32 device_limit = hw_device_ready() ? hw_device_limits().texture_size : image_side_limit;
        loader.side_limit = std::min(image_side_limit, device_limit);
    }
    scan(scan, fs::path(folder), 0);
    log_printf("hd textures: %d replacement images indexed from %s\n", (int)added, folder.c_str());
}

bool hd_active() { return !pack.index.empty(); }
size_t hd_entry_count() { return pack.entries.size(); }
const std::vector<upload_record>& hd_live_uploads() { return pack.uploads; }
u64 hd_decoded_bytes() { return loader.held.load(std::memory_order_relaxed); }
void hd_set_decoded_budget(u64 bytes) { loader.budget.store(bytes, std::memory_order_relaxed); }

void hd_track_upload(s32 x, s32 y, s32 width, s32 height) {
    if (!hd_active()) return;
    width = std::min(width, vram_width - x);
    height = std::min(height, vram_height - y);
    if (width <= 0 || height <= 0) return;
    uploads_remove(x, y, width, height);
    const u64 key = hd_texture_key(x, y, width, height);
    pack.uploads.push_back({x, y, width, height, key});
    pack.candidates.clear();
    ++hd_stats.uploads_seen;
    // Nothing is decoded yet: only a draw, which knows the palette, asks
    // for an image.
    if (pack.index.count(key) || pack.index.count(key ^ 1)) ++hd_stats.uploads_matched;
    pending_sweep();
}

void hd_invalidate_rect(s32 x, s32 y, s32 width, s32 height) {
    if (!hd_active() || pack.uploads.empty()) return;
    if (uploads_remove(x, y, width, height)) pack.candidates.clear();
}

const hd_candidate* hd_find_replacement(const draw_state& s, s32 u_min, s32 v_min, s32 u_max, s32 v_max) {
    if (!hd_active() || !hd_options.enabled || !s.textured || s.colour_depth >= 2 || s.window_mask_x ||
        s.window_mask_y)
        return nullptr;
    pending_sweep();
    std::vector<hd_candidate>& list = candidates_for(s);
    hd_candidate* chosen = nullptr;
    for (hd_candidate& c : list) {
        if (u_min < c.x || v_min < c.y || u_max >= c.x + c.width || v_max >= c.y + c.height) continue;
        if (!chosen || c.semi_from_image == s.semi_transparent) chosen = &c;
    }
    if (!chosen) return nullptr;
    if (chosen->texture) return chosen;
    if (!entry_ready(*chosen->entry)) return nullptr;
    chosen->texture = chosen->entry->texture;
    return chosen;
}

void hd_loader_wait_idle() {
    std::unique_lock<std::mutex> lock(loader.mutex);
    loader.idle.wait(lock, [] { return loader.queue.empty() && !loader.busy; });
}

void hd_state_section(state_stream& s) {
    stream_section(s, "HDTX");
    u32 count = (u32)pack.uploads.size();
    stream_checked(s, count, 0u, upload_record_limit);
    if (!s.ok) return;
    if (!s.reading) {
        for (upload_record& r : pack.uploads) stream_value(s, r);
        return;
    }
    std::vector<upload_record> loaded(count);
    for (upload_record& r : loaded) {
        stream_value(s, r);
        stream_require(s, r.x >= 0 && r.x < vram_width && r.y >= 0 && r.y < vram_height && r.width >= 1 &&
                              r.width <= vram_width - r.x && r.height >= 1 && r.height <= vram_height - r.y);
        if (!s.ok) return;
    }
    pack.uploads.swap(loaded);
    pack.candidates.clear();
}

void hd_report() {
    if (hd_active())
        log_printf("hd textures: %d uploads seen, %d matched the pack, %d images loaded\n", hd_stats.uploads_seen,
                   hd_stats.uploads_matched, hd_stats.images_loaded);
}

void hd_device_closing() {
    for (hd_pack_entry& e : pack.entries)
        if (e.texture) {
            hw_texture_release(e.texture);
            e.failed = 1;
        }
    pack.candidates.clear();
}

void hd_reset() {
    hd_loader_wait_idle();
    {
        std::lock_guard<std::mutex> lock(loader.mutex);
        loader.queue.clear();
        loader.held.store(0, std::memory_order_relaxed);
        loader.budget.store(hd_decoded_budget, std::memory_order_relaxed);
        loader.refused.store(false, std::memory_order_relaxed);
    }
    textures_release();
    pack.index.clear();
    pack.entries.clear();
    pack.uploads.clear();
    pack.candidates.clear();
    pack.pending.clear();
    pack.created_frame = -1;
    pack.created_count = 0;
    pack.swept_frame = -1;
    pack.budget_logged = false;
    hd_stats = hd_statistics{};
    hd_options = hd_options_record{};
}
