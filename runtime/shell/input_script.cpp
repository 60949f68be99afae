/*
 * Plays back scripted pad input: text lines become entries that hold buttons and mouse movement
 * over frame ranges, and a lookup returns their combined effect for one frame. Loading appends to
 * the shared input_script vector. The first lookup after its size changes flattens the overlapping
 * entries into script_runs, and later lookups only search those.
 */
#include "runtime/shell/input_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runtime/core/log.h"
#include "runtime/core/safe_file.h"

std::vector<input_script_entry> input_script;

namespace {

struct script_token {
    const char* name;
    int bit;
};
constexpr script_token script_tokens[] = {
    {"SELECT", 0},    {"L3", 1},      {"R3", 2},      {"START", 3},    {"UP", 4},      {"RIGHT", 5},
    {"DOWN", 6},      {"LEFT", 7},    {"L2", 8},      {"R2", 9},       {"L1", 10},     {"R1", 11},
    {"TRIANGLE", 12}, {"CIRCLE", 13}, {"CROSS", 14},  {"SQUARE", 15},  {"RSLEFT", 16}, {"RSRIGHT", 17},
    {"RSUP", 18},     {"RSDOWN", 19},
};

// The script's combined entries frame by frame: runs of frames over which the
// same entries apply, found by a binary search on every poll. Rebuilt when
// the script changes size.
struct script_run {
    s64 first;  // up to the next run's first frame
    s32 bits, mouse_x, mouse_y;
};
std::vector<script_run> script_runs;
size_t script_runs_of = 0;

// Each entry adds its effect at its first frame and takes it back one past its last. Entries
// 10..20 CROSS and 15..30 UP give runs starting at 10 (CROSS), 15 (both), 21 (UP) and 31
// (nothing).
void index_input_script() {
    struct edge {
        s64 frame;
        int sign;
        const input_script_entry* entry;
    };
    std::vector<edge> edges;
    edges.reserve(input_script.size() * 2);
    for (const input_script_entry& e : input_script) {
        if (e.first > e.last) continue;  // never applies
        edges.push_back({e.first, 1, &e});
        // Widened before adding, since last may be the largest s32.
        edges.push_back({(s64)e.last + 1, -1, &e});
    }
    std::sort(edges.begin(), edges.end(), [](const edge& a, const edge& b) { return a.frame < b.frame; });
    script_runs.clear();
    // Counted per bit, so a button held by two overlapping entries stays down when the first of
    // them ends.
    int held[32] = {};
    u32 mx = 0, my = 0;  // sums wrap as 32-bit values
    for (size_t i = 0; i < edges.size();) {
        const s64 frame = edges[i].frame;
        for (; i < edges.size() && edges[i].frame == frame; ++i) {
            const input_script_entry& e = *edges[i].entry;
            for (int b = 0; b < 32; ++b)
                if ((u32)e.buttons >> b & 1) held[b] += edges[i].sign;
            mx += (u32)e.mouse_x * (u32)edges[i].sign;
            my += (u32)e.mouse_y * (u32)edges[i].sign;
        }
        u32 bits = 0;
        for (int b = 0; b < 32; ++b)
            if (held[b] > 0) bits |= 1u << b;
        script_runs.push_back({frame, (s32)bits, (s32)mx, (s32)my});
    }
    script_runs_of = input_script.size();
}

}  // namespace

bool parse_input_script_line(const char* line, input_script_entry& out) {
    int first = 0, last = 0;
    char rest[200] = {};
    if (std::sscanf(line, "%d %d %199[^\n]", &first, &last, rest) != 3) return false;
    out = {first, last, 0, 0, 0};
    // "10 20 CROSS+L1 MX-5" sets bits 14 and 10 (0x4400) and mouse_x to -5. A plus sign separates
    // tokens, so positive movement is written without one, as MX5; unknown names are ignored.
    for (char* save = nullptr, *tok = strtok_r(rest, " +,\r", &save); tok; tok = strtok_r(nullptr, " +,\r", &save)) {
        if (!strncasecmp(tok, "MX", 2)) {
            out.mouse_x = int(std::strtol(tok + 2, nullptr, 10));
            continue;
        }
        if (!strncasecmp(tok, "MY", 2)) {
            out.mouse_y = int(std::strtol(tok + 2, nullptr, 10));
            continue;
        }
        for (const script_token& t : script_tokens)
            if (!strcasecmp(tok, t.name)) out.buttons |= 1 << t.bit;
    }
    return true;
}

bool load_input_script(const char* path) {
    FILE* f = file_read_stream(path);  // a pipe or device named here never waits
    if (!f) {
        log_printf("input: cannot open %s\n", path);
        return false;
    }
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        input_script_entry e;
        if (parse_input_script_line(line, e)) input_script.push_back(e);
    }
    std::fclose(f);
    return true;
}

input_script_frame input_script_at(s64 frame) {
    if (script_runs_of != input_script.size()) index_input_script();
    input_script_frame out;
    // Finds the first run that starts after the frame; the one before it is in force. With runs at
    // 10, 15, 21 and 31, frame 18 finds 21 and steps back to 15, while frame 9 has no run before
    // it and stays all zero.
    auto run = std::upper_bound(script_runs.begin(), script_runs.end(), frame,
                                [](s64 f, const script_run& r) { return f < r.first; });
    if (run != script_runs.begin()) {
        --run;
        out.buttons = run->bits;
        out.mouse_x = run->mouse_x;
        out.mouse_y = run->mouse_y;
    }
    return out;
}

void input_script_reset() {
    input_script.clear();
    script_runs.clear();
    // Without this, a new script with as many entries as the old one would pass for already
    // indexed.
    script_runs_of = 0;
}
