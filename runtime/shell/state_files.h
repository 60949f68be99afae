// Save-state files: a 296-byte header that ties the state to this build, its
// memory layout and the loaded mod libraries; the machine's sections in their
// fixed order; "END!"; and the installation's keyed tag over all of it.
// A file is read whole and checked (header, then tag) before any section
// touches the machine; the sections are then loaded over a copy of the
// machine kept in memory, which comes back if any value read is refused.
#pragma once
#include <string>

#include "runtime/core/types.h"

struct state_stream;

constexpr u32 state_format_version = 3;
constexpr int state_header_size = 296;
// The largest state file read back (a state is a few megabytes).
constexpr size_t state_file_size_max = 64u << 20;

#pragma pack(push, 1)
struct state_file_header {
    char magic[4];            // "QELS"
    u32 version;              // state_format_version
    u32 program_stamp;        // from the program's build id
    u32 program_size;         // extent of its loaded segments
    u64 program_address;      // where it is loaded
    u64 stack_area;           // base of the coroutine stack area
    u32 mod_count;            // loaded mod libraries, at most 16
    u32 zero;
    u64 mod_address[16];
    u32 mod_stamp[16];
    u32 mod_size[16];
};
#pragma pack(pop)
static_assert(sizeof(state_file_header) == state_header_size);

// False when more mod libraries are loaded than a header can record.
bool fill_state_header(state_file_header& out);
// All sections in file order, then the end tag.
void state_sections(state_stream& s);

// False when the file could not be written (logged); `problem` (when given)
// then says why, for the user: "no room" when the disc is full.
bool write_state_file(const char* path, std::string* problem = nullptr);
// 0 loaded, 1 refused (message set, nothing changed), 2 damaged (a section
// refused a value; the machine is back as it was before the call), 3 damaged
// and the machine could not be brought back (partly loaded).
int check_and_load_state(const char* path, std::string& message);

// The undo state written before every load.
constexpr const char* undo_state_path = "states/undo.qels";
