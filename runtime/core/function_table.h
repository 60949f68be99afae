// Ties recompiled native functions to guest addresses: the main function table
// with its direct lookup, the hook slots, the overlay descriptors with the list
// of loaded overlays (the entry wrappers and the shadow call stack they keep
// are in guest_entry.h).
#pragma once
#include <span>
#include <vector>

#include "runtime/core/guest_entry.h"

struct function_table_row {
    u32 address;
    u32 reserved;
    guest_entry entry;
};

struct overlay_descriptor {
    const char* name;
    u32 image_size;
    u32 word_sum;                         // 32-bit wrapping sum of the image's whole words
    const function_table_row* rows;       // offsets ascending
    u64 row_count;
    u32* base;                            // base-address variable read by the wrappers
};

struct loaded_overlay {
    int descriptor;                       // index into the active descriptors
    u32 base;                             // image start with bit 31 set
    std::vector<guest_entry> table;       // per word of the image, null where no function starts
};

// Builds the main table, the direct lookup and the overlay rows from every
// registered function, restores the registered overlay descriptors (the
// game's overlay list, see GUEST_OVERLAY_LIST) and clears
// hooks, the overlay list and the shadow stack; overlays run natively again
// (`overlays_native` = 1) and so does the main executable (`main_natives` = 1). Duplicate or misplaced
// registrations end the program at start-up.
void function_tables_init();

const std::vector<function_table_row>& main_function_table();
// Every registration record (main executable and overlays), in link order.
std::span<const guest_function_record* const> guest_function_records();
// Every record of a function without a native body that the code names
// (GUEST_IMPORT, GUEST_OVERLAY_IMPORT, GUEST_INTERPRETED, IMAGE_INTERPRETED),
// in link order.
std::span<const guest_interpreted_record* const> guest_interpreted_records();
const std::vector<overlay_descriptor>& overlay_descriptors();
const std::vector<loaded_overlay>& loaded_overlays();
// The overlays registered by GUEST_OVERLAY_LIST: the first descriptors, in
// list order (their indexes are kept in save states).
int registered_overlay_count();

// Adds a descriptor of the caller's own (tests: the real word sums only match
// the user's disc); its rows come from functions registered under its name.
// Returns its index. Cleared again by function_tables_init.
int overlay_descriptor_add(const char* name, u32 image_size, u32 word_sum, u32* base);

guest_entry host_function_for(u32 address);
bool hook_set(u32 address, guest_hook hook);
void overlay_register(u32 start, u32 end);

// Replaces the loaded-overlay list (state loading): each entry is rebuilt from
// its descriptor. Indexes must be valid.
struct overlay_binding {
    int descriptor;
    u32 base;
};
void loaded_overlays_restore(const std::vector<overlay_binding>& list);

// Setting `overlays_native` (default 1): 0 interprets every overlay.
extern int overlays_native;

// 1 (function_tables_init): the main window's native bodies run; 0: every
// address of the main executable runs in the interpreter. The boot turns it
// off for an executable that is not the game's (runtime/machine/boot.h).
extern int main_natives;
