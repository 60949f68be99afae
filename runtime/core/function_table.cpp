/*
 * Maps guest addresses to native function bodies. function_tables_init sorts the linker-collected
 * records into the main table, a per-word lookup and rows for each overlay descriptor. When an
 * overlay image arrives in guest RAM, overlay_register matches it to a descriptor by size and word
 * sum and adds an entry table to the loaded list. host_function_for answers from the per-word
 * lookup and that list, and a null answer means no native body. All of this is shared file-level
 * state, so initialisation has to come before lookups, hooks and overlay registration.
 */
#include "runtime/core/function_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/guest_function.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

// Bounds of the registration section, provided by the linker.
extern "C" const guest_function_record* const __start_qel_guest_functions[] __attribute__((weak));
// Weak, so a program without such records still links: both bounds are then null and the loops
// over them run zero times.
extern "C" const guest_function_record* const __stop_qel_guest_functions[] __attribute__((weak));

// Bounds of the overlay-list section (GUEST_OVERLAY_LIST).
extern "C" const overlay_list_record* const __start_qel_guest_overlays[] __attribute__((weak));
extern "C" const overlay_list_record* const __stop_qel_guest_overlays[] __attribute__((weak));

u32 shadow_main_ring[shadow_ring_size];
u32* shadow_ring = shadow_main_ring;
u32 shadow_depth;
uintptr_t native_stack_floor;
int overlays_native = 1;
int main_natives = 1;
void (*native_entry_check)(guest_context& ctx, u32 address, guest_hook hook, guest_body body);
void (*guest_sp_watch)(u32 sp);

namespace {

constexpr u32 lookup_words = main_window_size / 4;

int registered_overlays;  // descriptors that came from the overlay lists

std::vector<function_table_row> main_rows;
std::vector<guest_hook*> hook_table;  // parallel to main_rows: each function's hook slot
guest_entry direct_lookup[lookup_words];
std::vector<overlay_descriptor> descriptors;
std::vector<std::vector<function_table_row>> descriptor_rows;  // parallel to descriptors
std::vector<loaded_overlay> loaded;

[[noreturn]] void bad_registration(const char* what, const guest_function_record& r) {
    log_printf("function table: %s: %s at %08x\n", what, r.name, r.address);
    std::exit(1);
}

using record_iterator = const guest_function_record* const*;
record_iterator records_begin() { return __start_qel_guest_functions; }
record_iterator records_end() { return __stop_qel_guest_functions; }

bool overlay_name_before(const guest_function_record* a, const guest_function_record* b) {
    return std::strcmp(a->overlay, b->overlay) < 0;
}

// The overlays' records in the order of their overlay's name. The linker's
// section does not change while the program runs, so this is found once;
// every machine reset then finds an overlay's rows without a pass over all
// records.
const std::vector<const guest_function_record*>& overlay_records_by_name() {
    static const std::vector<const guest_function_record*> list = [] {
        std::vector<const guest_function_record*> records;
        for (record_iterator it = records_begin(); it != records_end(); ++it)
            if ((*it)->overlay) records.push_back(*it);
        // The sort uses the same comparison as the equal_range search in fill_overlay_rows, which
        // depends on this order.
        std::stable_sort(records.begin(), records.end(), overlay_name_before);
        return records;
    }();
    return list;
}

void fill_overlay_rows(int index) {
    auto& rows = descriptor_rows[index];
    rows.clear();
    const auto& named = overlay_records_by_name();
    // A probe for the search: the comparison reads nothing but its overlay name.
    guest_function_record key{};
    key.overlay = descriptors[index].name;
    const auto [first, last] = std::equal_range(named.begin(), named.end(), &key, overlay_name_before);
    for (auto it = first; it != last; ++it) {
        const guest_function_record* r = *it;
        if (r->address & 3) bad_registration("unaligned overlay offset", *r);
        if (r->address >= descriptors[index].image_size) bad_registration("offset outside its overlay", *r);
        rows.push_back({r->address, 0, r->entry});
    }
    std::sort(rows.begin(), rows.end(),
              [](const function_table_row& a, const function_table_row& b) { return a.address < b.address; });
    // After the sort, two functions at one offset are neighbours, so comparing each row with the
    // one before finds every duplicate.
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].address == rows[i - 1].address) {
            log_printf("function table: two functions at offset %x of overlay %s\n", rows[i].address,
                       descriptors[index].name);
            std::exit(1);
        }
    // Taken only after the last push_back and the sort, because growing the vector could move its
    // buffer and leave the descriptor pointing at freed memory.
    descriptors[index].rows = rows.data();
    descriptors[index].row_count = rows.size();
}

loaded_overlay build_loaded(int index, u32 base) {
    const overlay_descriptor& d = descriptors[index];
    // The extra element covers an image size that is not a multiple of 4: with size 10, offset 8
    // is still inside the image and needs index 2, while 10 / 4 gives only 2 elements.
    loaded_overlay entry{index, base, std::vector<guest_entry>(d.image_size / 4 + 1, nullptr)};
    for (u64 i = 0; i < d.row_count; ++i) entry.table[d.rows[i].address / 4] = d.rows[i].entry;
    return entry;
}

}  // namespace

int shadow_newest(u32* out, int count) {
    int n = 0;
    // At depth 3 this copies slots 2, 1 and 0. Masking wraps the index and needs a power-of-two
    // ring size; a count above that size would return the same slots again.
    for (u32 i = 0; i < (u32)count && i < shadow_depth; ++i)
        out[n++] = shadow_ring[(shadow_depth - 1 - i) & (shadow_ring_size - 1)];
    return n;
}

void function_tables_init() {
    overlays_native = 1;
    main_natives = 1;
    main_rows.clear();
    hook_table.clear();
    std::vector<const guest_function_record*> mains;
    for (record_iterator it = records_begin(); it != records_end(); ++it) {
        const guest_function_record* r = *it;
        *r->hook = nullptr;
        // Overlay records only have their hook slot cleared in this loop; their rows are filled
        // when their descriptor is added below.
        if (r->overlay) continue;
        if (r->address & 3) bad_registration("unaligned guest address", *r);
        // The subtraction is unsigned, so an address below the window wraps to a huge value and
        // this one comparison rejects both sides.
        if (r->address - main_window_start >= main_window_size)
            bad_registration("guest address outside the main executable", *r);
        mains.push_back(r);
    }
    std::sort(mains.begin(), mains.end(),
              [](const guest_function_record* a, const guest_function_record* b) { return a->address < b->address; });
    for (size_t i = 0; i < mains.size(); ++i) {
        if (i > 0 && mains[i]->address == mains[i - 1]->address) bad_registration("registered twice", *mains[i]);
        main_rows.push_back({mains[i]->address, 0, mains[i]->entry});
        hook_table.push_back(mains[i]->hook);
    }
    std::fill(std::begin(direct_lookup), std::end(direct_lookup), nullptr);
    // The index is the word offset in the window, so a function 0x20 bytes past its start lands in
    // cell 8; the checks above keep it in range.
    for (const auto& row : main_rows) direct_lookup[(row.address - main_window_start) / 4] = row.entry;

    // Both vectors are cleared together because one index addresses a descriptor and its rows.
    descriptors.clear();
    descriptor_rows.clear();
    for (const overlay_list_record* const* list = __start_qel_guest_overlays; list != __stop_qel_guest_overlays;
         ++list)
        for (u32 i = 0; i < (*list)->count; ++i) {
            const overlay_registration& o = (*list)->overlays[i];
            *o.base = 0;
            overlay_descriptor_add(o.name, o.image_size, o.word_sum, o.base);
        }
    // Counted here, before a caller can add descriptors of its own, so the registered ones are the
    // indexes below this number.
    registered_overlays = (int)descriptors.size();
    loaded.clear();
    shadow_ring = shadow_main_ring;
    shadow_depth = 0;
    std::memset(shadow_main_ring, 0, sizeof shadow_main_ring);
}

int overlay_descriptor_add(const char* name, u32 image_size, u32 word_sum, u32* base) {
    descriptors.push_back({name, image_size, word_sum, nullptr, 0, base});
    descriptor_rows.emplace_back();
    // The other descriptors' rows stay put: each lies in a vector of its own,
    // whose buffer a move of descriptor_rows hands over as it is.
    const int index = (int)descriptors.size() - 1;
    // Runs after both vectors have grown, since it reads the name from one and writes the rows to
    // the other at this index.
    fill_overlay_rows(index);
    return index;
}

int registered_overlay_count() { return registered_overlays; }

const std::vector<function_table_row>& main_function_table() { return main_rows; }
std::span<const guest_function_record* const> guest_function_records() {
    return {records_begin(), (size_t)(records_end() - records_begin())};
}
namespace {
// Built while the program's static variables are initialised (one entry per
// record, whichever file's copy of an inline record runs).
std::vector<const guest_interpreted_record*>& interpreted_list() {
    // A function-local static is constructed on first use, so the list exists whichever source
    // file's static initialiser registers first.
    static std::vector<const guest_interpreted_record*> list;
    return list;
}
}  // namespace

// Keeps the record's address, not a copy, so the record must live as long as the list is used.
bool guest_interpreted_add(const guest_interpreted_record& record) {
    interpreted_list().push_back(&record);
    return true;
}

std::span<const guest_interpreted_record* const> guest_interpreted_records() { return interpreted_list(); }
const std::vector<overlay_descriptor>& overlay_descriptors() { return descriptors; }
const std::vector<loaded_overlay>& loaded_overlays() { return loaded; }

guest_entry host_function_for(u32 address) {
    // Setting bit 31 makes 0x00012340 and 0x80012340 the same address. The unsigned difference
    // then lets one comparison test both ends of the window.
    u32 a = (address | 0x80000000u) - main_window_start;
    // An address inside the main window is settled here and never reaches the overlay search, even
    // when the answer is null.
    if (a < main_window_size) return (address & 3) || !main_natives ? nullptr : direct_lookup[a / 4];
    for (const auto& entry : loaded) {
        u32 off = (address | 0x80000000u) - entry.base;
        if (off < descriptors[entry.descriptor].image_size)
            return (off & 3) ? nullptr : entry.table[off / 4];
    }
    return nullptr;
}

bool hook_set(u32 address, guest_hook hook) {
    // The binary search relies on function_tables_init having left main_rows in ascending address
    // order.
    auto it = std::lower_bound(main_rows.begin(), main_rows.end(), address,
                               [](const function_table_row& row, u32 a) { return row.address < a; });
    // The address must equal a main-table row exactly: one in the middle of a function, with bit
    // 31 missing, or inside an overlay is refused.
    if (it == main_rows.end() || it->address != address) {
        log_printf("hook_set: %08x is not a recompiled function\n", address);
        return false;
    }
    *hook_table[it - main_rows.begin()] = hook;
    return true;
}

void overlay_register(u32 start, u32 end) {
    // Compare in one address view: list bases carry bit 31, so the start does too.
    u32 s = start & physical_mask;
    u32 size = (end & physical_mask) - s;
    u32 lo = s | 0x80000000u;
    u32 hi = lo + size;
    // Drops the overlays whose memory the new image overlaps. Ranges are half-open, so an overlay
    // at 0x80100000 of size 0x1000 survives a new image starting at 0x80101000. This precedes
    // every early return, because the old native code no longer matches that memory even if the
    // new image ends up interpreted.
    std::erase_if(loaded, [&](const loaded_overlay& e) {
        return !(e.base >= hi || lo >= e.base + descriptors[e.descriptor].image_size);
    });
    if (!overlays_native) return;
    // Keeps the word sum below from reading past guest RAM, and refuses a range whose end lies
    // before its start, for which size has wrapped.
    if ((end & physical_mask) > guest_ram_size || s > (end & physical_mask)) return;
    int found = -1;
    for (size_t i = 0; i < descriptors.size(); ++i)
        if (descriptors[i].image_size == size) {
            found = (int)i;
            break;
        }
    if (found < 0) {
        log_printf("overlay at %08x (size %x) is not a known image - interpreting it\n", start, size);
        return;
    }
    const overlay_descriptor& d = descriptors[found];
    u32 sum = 0;
    // Only whole words count, so a size of 10 sums two words; the sum wraps at 32 bits, as the
    // descriptor's word_sum does.
    for (u32 i = 0; i < size / 4; ++i) {
        u32 w;
        std::memcpy(&w, guest_ram + s + 4 * i, 4);
        sum += w;
    }
    // Returning before the push leaves the image out of the loaded list, so host_function_for
    // finds no native body for it.
    if (sum != d.word_sum) {
        log_printf("overlay %s: image differs from the recompiled one (modded?) - interpreting it\n", d.name);
        return;
    }
    // A descriptor has a single base variable, so it can be loaded at only one place: an earlier
    // copy elsewhere is dropped before the base moves.
    std::erase_if(loaded, [&](const loaded_overlay& e) { return e.descriptor == found; });
    *d.base = lo;
    loaded.push_back(build_loaded(found, lo));
    log_printf("overlay %s: %u native functions at %08x\n", d.name, (unsigned)d.row_count, start);
}

// A binding holds just an index and a base; the native entry pointers are built afresh from the
// descriptor's rows, so the descriptors must already be in place.
void loaded_overlays_restore(const std::vector<overlay_binding>& list) {
    std::vector<loaded_overlay> rebuilt;
    for (const auto& b : list) rebuilt.push_back(build_loaded(b.descriptor, b.base));
    loaded = std::move(rebuilt);
}
