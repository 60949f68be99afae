// A synthetic level image registered under one of the level overlays' names,
// with recording stand-ins for the main executable's routines its hooks call.
#pragma once
#include "game/declarations/overlays/level1/level1.h"
#include "tests/game/main/call_recorder.h"

struct level_image_machine : game_machine {
    static constexpr u32 image = 0x80100000;
    static constexpr u32 heap = 0x80140000, heap_size = 0x20000;
    call_recorder rec;

    // Registers `name` at `image` with `size` + 4 bytes (not the listed size).
    level_image_machine(const char* name, u32* base, u32 size) { synthetic_overlay_load(name, base, image, size + 4); }
};

struct tovak1_machine : level_image_machine {
    tovak1_machine() : level_image_machine("tovak1", &overlay_base_tovak1, tovak1_image.size) {}
};

// The calls with the registers past each routine's own argument count
// cleared (a stand-in sees whatever the caller left in them).
inline std::vector<recorded_call> with_args(std::vector<recorded_call> calls,
                                            std::initializer_list<std::pair<u32, u32>> counts) {
    for (recorded_call& c : calls)
        for (const auto& [address, n] : counts)
            if (c.address == address) {
                if (n < 4) c.a3 = 0;
                if (n < 3) c.a2 = 0;
                if (n < 2) c.a1 = 0;
            }
    return calls;
}
