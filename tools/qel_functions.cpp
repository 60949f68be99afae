// qel_functions: what the program's function tables say about guest code.
//
//   qel_functions where 0x8009ba7c     where the body of the function at that
//   qel_functions where tovak1+1f00    address (or image and offset, or name)
//   qel_functions where heap_alloc     is, or why it has none
//   qel_functions list                 the list of guest code without a native
//                                      body, per image (docs/interpreted.md)
//   qel_functions check FILE           fails when FILE differs from that list
//
// It reads the registration records the program is linked from (the native
// bodies, the imports and the routines recorded as interpreted, the images'
// row lists); it needs no disc.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/declarations/overlays/image_rows_decl.h"
#include "game/declarations/overlays/overlay_list_decl.h"
#include "game/kernel/executable_identity.h"
#include "runtime/core/function_table.h"

namespace {

// Shared by the list's introduction and the message of the check command, so both give the same
// command.
const char* const regenerate = "build/qel_functions list > docs/interpreted.md";

struct image_info {
    const char* name;   // null: the main executable
    u32 size;
    // All rows of the image's function table, native or not; the list subtracts what it knows from
    // this.
    u32 function_count;
};

// The main executable comes first, then the overlays in the order of QEL_OVERLAYS, which fixes the
// order of the sections in the list. The macro turns each overlay's name into a string and drops
// the checksum column.
std::vector<image_info> images() {
    std::vector<image_info> all{{nullptr, main_window_size, main_executable_function_count}};
#define QEL_IMAGE_INFO(name, size, sum, count) all.push_back({#name, size, count});
    QEL_OVERLAYS(QEL_IMAGE_INFO)
#undef QEL_IMAGE_INFO
    return all;
}

// A null name stands for the main executable and equals only another null; strcmp must not be
// given one.
bool same_image(const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); }

// A source path as the compiler saw it, from the tree's root ("game/...").
std::string source_path(const char* file) {
    const std::string f = file ? file : "";
    // The leftmost root that starts a path component wins, so /home/a/game/kernel/x.cpp becomes
    // game/kernel/x.cpp, while the "game/" inside minigame/x.cpp is passed over. A path without a
    // root is returned whole. This keeps the list the same wherever the tree was built.
    size_t best = std::string::npos;
    for (const char* root : {"game/", "runtime/", "mods/", "tools/"})
        for (size_t at = f.find(root); at != std::string::npos; at = f.find(root, at + 1))
            if (at == 0 || f[at - 1] == '/') {
                best = std::min(best, at);
                break;
            }
    return best == std::string::npos ? f : f.substr(best);
}

std::string hex(u32 v, bool prefix) {
    char b[16];
    std::snprintf(b, sizeof b, prefix ? "0x%08x" : "%x", v);
    return b;
}

std::string place(const char* image, u32 address) {
    // The main executable is shown by full address, 0x8009ba7c, an overlay by name and offset,
    // tovak1+1f00. The unknown-offset marker is looked for only in overlays, where it prints as a
    // question mark.
    if (!image) return hex(address, true);
    if (address == image_offset_unknown) return std::string(image) + "+?";
    return std::string(image) + "+" + hex(address, false);
}

const char* reason_words(no_body_reason r) {
    switch (r) {
        case no_body_reason::disc_code: return "disc code";
        case no_body_reason::image_data: return "image data";
        case no_body_reason::not_written: return "not written";
    }
    // Reached only by a value outside the three cases above.
    return "?";
}

std::vector<const guest_function_record*> natives_of(const char* image) {
    std::vector<const guest_function_record*> out;
    for (const guest_function_record* r : guest_function_records())
        if (same_image(r->overlay, image)) out.push_back(r);
    // Ascending order matters to the search for the nearest body below an address, which keeps the
    // last record it passes.
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->address < b->address; });
    return out;
}

// One line of the list: every record at one place of one image (one name is
// usual; two declarations of one routine under two names are one line).
struct entry {
    u32 address;
    no_body_reason reason;
    // In the order the records are met; the first one is used when an inconsistency is reported.
    std::vector<std::string> names;
    std::string note;
    // A set, so a file that declares the routine twice is shown once, and the files come out
    // sorted.
    std::set<std::string> files;
};

// Merges the records of one image into lines. The map is ordered by address and then by key, so
// the list does not depend on the order in which records were registered.
std::vector<entry> interpreted_of(const char* image) {
    std::map<std::pair<u32, std::string>, entry> by_place;  // unknown offsets keep one line per name
    for (const guest_interpreted_record* r : guest_interpreted_records()) {
        if (!same_image(r->overlay, image)) continue;
        // At a known address the key is empty, so two names there share one line. Unknown offsets
        // all carry the same marker value, and the name keeps those lines apart.
        const std::string key = r->address == image_offset_unknown ? std::string(r->name) : std::string();
        entry& e = by_place[{r->address, key}];
        // A new map entry has no names yet, which marks it as unfilled. The reason comes from the
        // first record met and stays.
        if (e.names.empty()) e = {r->address, r->reason, {}, r->note, {}};
        if (std::find(e.names.begin(), e.names.end(), r->name) == e.names.end()) e.names.push_back(r->name);
        // The first note that is not empty wins.
        if (e.note.empty()) e.note = r->note;
        e.files.insert(source_path(r->file));
    }
    std::vector<entry> out;
    for (auto& [place, e] : by_place) out.push_back(e);
    return out;
}

// What the tables say against each other: a routine recorded as interpreted
// where a native body is registered, a listed row without a body, a native
// overlay function no module lists. Each is a line; none is usual.
std::vector<std::string> inconsistencies() {
    std::vector<std::string> out;
    for (const image_info& im : images()) {
        const auto natives = natives_of(im.name);
        std::set<u32> native_at;
        for (auto* r : natives) native_at.insert(r->address);
        for (const entry& e : interpreted_of(im.name))
            if (native_at.count(e.address))
                out.push_back(place(im.name, e.address) + " " + e.names[0] +
                              " is recorded as without a native body, but one is registered there");
        // The main executable has no row lists from modules, so the two row checks below apply to
        // overlays only.
        if (!im.name) continue;
        const image_row_set rows{im.name};
        // Copied into a set so that a row listed more than once is reported once and lookups are
        // quick.
        std::set<u32> listed(rows.begin(), rows.end());
        for (u32 row : listed)
            if (!native_at.count(row)) out.push_back(place(im.name, row) + " is a listed row without a native body");
        for (auto* r : natives)
            if (!listed.count(r->address))
                out.push_back(place(im.name, r->address) + " " + r->name + " has a body but no module lists its row");
    }
    return out;
}

// Builds the whole document in memory, for printing and for comparing. The check command compares
// it character by character, so a change to any wording here makes the checked-in file out of date
// until it is regenerated.
std::string list_text() {
    std::ostringstream o;
    o << "# Guest code without a native body\n\n"
         "Calls to these routines run the disc's own code in the MIPS interpreter: the game behaves the\n"
         "same, a little slower. Written by `qel_functions list` from the program's function tables; the\n"
         "test `docs.interpreted_list_is_current` fails when this file differs from them. After a change,\n"
         "regenerate it with `"
      << regenerate
      << "`.\n\n"
         "Why a routine has no native body:\n\n"
         "- disc code: none is written by design; the game's own code is the behaviour, and the program's\n"
         "  native code only relies on what it leaves behind;\n"
         "- image data: a body needs data of that image that is not known (the case labels of a switch, a\n"
         "  table's place, the offsets of a module's copy), so the image's own code runs;\n"
         "- not written: a body could be written from what is known; none is yet.\n\n"
         "Each image's heading gives its functions (the rows of its function table) and how many of them\n"
         "have a native body. A row whose offset is \"not known\" stands for a whole module's copy.\n"
         "`qel_functions where ADDRESS` (or `IMAGE+OFFSET`, or a name) shows where a body is.\n";
    for (const image_info& im : images()) {
        const auto natives = natives_of(im.name);
        const auto list = interpreted_of(im.name);
        o << "\n## " << (im.name ? im.name : "main executable") << ": " << natives.size() << " of "
          << im.function_count << " functions native\n\n";
        if (list.empty()) {
            o << "Every routine the code names has a native body.\n";
        } else {
            o << "| " << (im.name ? "offset" : "address") << " | name | why | declared in |\n|---|---|---|---|\n";
            for (const entry& e : list) {
                std::string names, files;
                for (const std::string& n : e.names) names += (names.empty() ? "`" : ", `") + n + "`";
                for (const std::string& f : e.files) files += (files.empty() ? "" : ", ") + f;
                o << "| " << (!im.name ? hex(e.address, true)
                              : e.address == image_offset_unknown ? std::string("not known")
                                                                  : "+" + hex(e.address, false))
                  << " | " << names << " | " << reason_words(e.reason) << (e.note.empty() ? "" : ": ") << e.note
                  << " | " << files << " |\n";
            }
        }
        // Each line of the list counts as one function, also a line with an unknown offset. With
        // 100 functions, 60 native bodies and 15 lines, 25 are left to mention.
        const size_t known = natives.size() + list.size();
        // The comparison also guards the unsigned subtraction below, which would wrap to a huge
        // number if more were known than the table counts.
        if (im.function_count > known)
            o << "\n" << im.function_count - known << " more of its functions have no native body and no row of "
              << "their own above (the code does not name them).\n";
    }
    return o.str();
}

std::string read_file(const char* path, bool& ok) {
    // Opened as binary so that line ends reach the comparison unchanged.
    std::ifstream in(path, std::ios::binary);
    // Taken right after opening, so it tells whether the file could be opened; an empty file still
    // counts as read.
    ok = (bool)in;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Accepts one to eight hex digits with an optional 0x, so the value always fits in 32 bits. The
// digits are checked first because strtoul by itself would also take spaces and signs. On failure
// the value is left untouched.
bool parse_hex(const std::string& text, u32& value) {
    std::string t = text;
    if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) t = t.substr(2);
    if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = (u32)std::strtoul(t.c_str(), nullptr, 16);
    return true;
}

void say_native(const guest_function_record* r) {
    std::printf("%s %s: native body at %s:%u\n", place(r->overlay, r->address).c_str(), r->name,
                source_path(r->file).c_str(), r->line);
}

void say_interpreted(const guest_interpreted_record* r) {
    std::printf("%s %s: no native body (%s%s%s), declared at %s:%u; calls run the disc's code\n",
                place(r->overlay, r->address).c_str(), r->name, reason_words(r->reason), *r->note ? ": " : "",
                r->note, source_path(r->file).c_str(), r->line);
}

// Tries the text as image and offset when it holds a plus sign, then as a hex address, and last as
// a name; a text made only of hex digits, such as face, is therefore read as an address. Returns 0
// when something was found, 1 when nothing was, and 2 when the image or offset cannot be read.
int where(const std::string& what) {
    const char* image = nullptr;
    std::string image_name;
    u32 address = 0;
    bool by_place = false;
    const size_t plus = what.find('+');
    if (plus != std::string::npos) {
        image_name = what.substr(0, plus);
        bool known = false;
        for (const image_info& im : images())
            if (im.name && image_name == im.name) known = true;
        if (!known || !parse_hex(what.substr(plus + 1), address)) {
            std::fprintf(stderr, "qel_functions: %s: not an image and offset (tovak1+1f00)\n", what.c_str());
            return 2;
        }
        // Points into image_name, which must stay unchanged until the function returns.
        image = image_name.c_str();
        by_place = true;
    } else if (parse_hex(what, address)) {
        // Sets the top bit, so an address typed without it works too: 9ba7c means 0x8009ba7c.
        address |= 0x80000000u;
        by_place = true;
        // The unsigned subtraction checks both ends at once: an address below the window's start
        // wraps to a large number and fails as well.
        if (address - main_window_start >= main_window_size) {
            std::printf("%s: not in the main executable (an overlay's code is named by image and offset: "
                        "tovak1+1f00)\n", hex(address, true).c_str());
            return 1;
        }
    }
    int found = 0;
    // Both record lists are searched to the end, since one name can occur in several images and
    // one place can have several declarations. Every match is printed.
    for (const guest_function_record* r : guest_function_records())
        if (by_place ? same_image(r->overlay, image) && r->address == address : what == r->name) say_native(r), ++found;
    for (const guest_interpreted_record* r : guest_interpreted_records())
        if (by_place ? same_image(r->overlay, image) && r->address == address : what == r->name)
            say_interpreted(r), ++found;
    if (found) return 0;
    if (by_place) {
        const guest_function_record* below = nullptr;
        // Records come in ascending order, so the last one kept is the nearest. With no body below
        // the address the pointer stays null and the second half of the message is left out.
        for (const guest_function_record* r : natives_of(image))
            if (r->address < address) below = r;
        std::printf("%s: no function of the program starts there", place(image, address).c_str());
        if (below)
            std::printf("; the nearest native body below is %s %s at %s:%u", place(image, below->address).c_str(),
                        below->name, source_path(below->file).c_str(), below->line);
        std::printf("\n");
    } else {
        std::printf("%s: no guest function of that name\n", what.c_str());
    }
    return 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: qel_functions where ADDRESS|IMAGE+OFFSET|NAME\n"
                 "       qel_functions list\n"
                 "       qel_functions check FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The argument count must match exactly; a command with too few or too many arguments falls
    // through to the usage text and exit code 2.
    if (argc == 3 && std::strcmp(argv[1], "where") == 0) return where(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
        const auto bad = inconsistencies();
        // Goes to the error stream because the standard output is normally redirected into the
        // document. The list is still printed in full, but the exit code becomes 1.
        for (const std::string& b : bad) std::fprintf(stderr, "qel_functions: %s\n", b.c_str());
        std::fputs(list_text().c_str(), stdout);
        return bad.empty() ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
        bool ok = false;
        const std::string checked_in = read_file(argv[2], ok);
        // Inconsistencies are printed before the file is judged, so they show even when it cannot
        // be read.
        const auto bad = inconsistencies();
        for (const std::string& b : bad) std::fprintf(stderr, "qel_functions: %s\n", b.c_str());
        if (!ok) {
            std::fprintf(stderr, "qel_functions: cannot read %s\n", argv[2]);
            return 1;
        }
        if (checked_in != list_text()) {
            std::fprintf(stderr,
                         "%s differs from what the function tables give now (a body written, an import or an\n"
                         "interpreted routine added or moved). Regenerate it from the tree's root with\n"
                         "    cmake --build build --target qel_functions && %s\n"
                         "and commit it.\n",
                         argv[2], regenerate);
            return 1;
        }
        // A file that matches the list still fails the check while the tables contradict each
        // other.
        return bad.empty() ? 0 : 1;
    }
    return usage();
}
