/*
 * Translates European-build addresses into US ones by binary search in two tables sorted by
 * European address: stretches first, then single matched points, then the shift of a neighbouring
 * point as an estimate. pal_to_us_address wraps that search in a cache and logs inexact answers,
 * while lookup_region_tables touches neither cache nor log.
 */
#include "game/kernel/address_map.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "runtime/core/log.h"

// Built from the known address pairs of the two builds by tools/address_pairs.py.
#include "game/kernel/address_pairs.inc"

const size_t known_address_pair_count = std::size(known_address_pairs);

namespace {
constexpr u32 window_first = 0x80010000, window_last = 0x801fffff;

// Created on first use and keyed by the address as passed in, so an offset and its 0x80000000 form
// take separate entries.
std::unordered_map<u32, u32>* cache;

constexpr bool ranges_sorted() {
    for (size_t i = 1; i < std::size(region_range_rows); ++i)
        if (region_range_rows[i - 1].european > region_range_rows[i].european) return false;
    return true;
}
// Equal neighbours are refused here, though ranges_sorted lets them pass: an address may have only
// one exact anchor.
constexpr bool anchors_sorted() {
    for (size_t i = 1; i < std::size(region_anchor_rows); ++i)
        if (region_anchor_rows[i - 1].european >= region_anchor_rows[i].european) return false;
    return true;
}
}  // namespace

u32 lookup_region_tables(u32 a, bool& exact) {
    static_assert(ranges_sorted() && anchors_sorted(), "address tables must be sorted by European address");
    exact = true;
    if (a < window_first || a > window_last) return a;

    // The last range row starting at or below a (rows may overlap).
    auto range = std::upper_bound(std::begin(region_range_rows), std::end(region_range_rows), a,
                                  [](u32 v, const region_range& r) { return v < r.european; });
    if (range != std::begin(region_range_rows)) {
        const region_range& r = *(range - 1);
        // Only the row with the latest start is tried; past its end the anchors decide.
        if (a - r.european < r.length) {
            exact = a == r.european || r.exact != 0;
            return r.us + (a - r.european);
        }
    }

    auto next = std::upper_bound(std::begin(region_anchor_rows), std::end(region_anchor_rows), a,
                                 [](u32 v, const region_anchor& r) { return v < r.european; });
    const region_anchor* q = next != std::end(region_anchor_rows) ? next : nullptr;
    const region_anchor* p = next != std::begin(region_anchor_rows) ? next - 1 : nullptr;
    if (p && p->european == a) return p->us;
    // Neighbours with the same shift mean the stretch between them moved as one, so the answer
    // counts as exact: with 0x80020000 to 0x80020100 and 0x80020040 to 0x80020140, 0x80020010
    // gives 0x80020110.
    if (p && q && p->us - p->european == q->us - q->european) return a + (p->us - p->european);
    exact = false;
    // An estimate from here on: the anchor below serves up to 1023 bytes away, then the anchor
    // above, then the address itself.
    if (p && a - p->european < 1024) return a + (p->us - p->european);
    if (q) return a + (q->us - q->european);
    return a;
}

u32 pal_to_us_address(u32 address) {
    if (!cache) cache = new std::unordered_map<u32, u32>();
    auto hit = cache->find(address);
    if (hit != cache->end()) return hit->second;

    bool physical = address < 0x200000;
    u32 looked_up = physical ? address | 0x80000000u : address;
    bool exact;
    u32 found = lookup_region_tables(looked_up, exact);
    if (!exact) log_printf("region: no exact US address for PAL %08x, using %08x\n", looked_up, found);
    u32 result = physical ? found & 0x1fffff : found;
    cache->emplace(address, result);
    return result;
}

void address_map_reset() {
    if (cache) cache->clear();
}
