// Addresses of the game's European build translated to this (US) build. The
// native replacements, the runtime's reads of game data and the mods name game
// functions and data by their European-build addresses; each is passed through
// pal_to_us_address once before use. The runtime reaches it through the game's
// registered record (game_links.european_address, runtime/core/game_hook_links.h).
#pragma once
#include <cstddef>

#include "runtime/core/types.h"

// A stretch of the European main executable and where it lies in this build.
// exact = 0: the builds differ inside it, only its start maps exactly.
struct region_range {
    u32 european, us, length, exact;
};
// A single matched point (data and globals as a rule).
struct region_anchor {
    u32 european, us;
};

// Translates one European-build address, from the cache when it was asked for
// before; an inexact translation is logged once per address. A physical RAM
// offset (below 0x200000) is translated as its cached address and comes back
// as an offset.
u32 pal_to_us_address(u32 address);

// The table lookup alone: no cache, no report.
u32 lookup_region_tables(u32 address, bool& exact);

// Every pair of the two builds known by name; each translates exactly.
extern const region_anchor known_address_pairs[];
extern const size_t known_address_pair_count;

// Forgets the cached translations (and so which addresses were reported).
void address_map_reset();
