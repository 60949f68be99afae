// A value of the settings read into its row, and written back as the
// settings file holds it.
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/log.h"
#include "runtime/shell/settings_internal.h"

namespace settings_parts {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

s64 leading_integer(const char*& p, bool& found, bool& overflow) {
    while (is_blank(*p)) ++p;
    const char* q = p;
    bool negative = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    found = *q >= '0' && *q <= '9';
    overflow = false;
    u64 v = 0;
    while (*q >= '0' && *q <= '9') {
        u64 d = (u64)(*q++ - '0');
        if (v > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
    }
    if (!found) return 0;
    p = q;
    const u64 limit = negative ? (u64)INT64_MAX + 1 : (u64)INT64_MAX;
    if (overflow || v > limit) {
        overflow = true;
        return negative ? INT64_MIN : INT64_MAX;
    }
    return negative ? (s64)(0 - v) : (s64)v;
}

double leading_decimal(const char*& p, bool& found) {
    while (is_blank(*p)) ++p;
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    int digits = 0;
    while (*q >= '0' && *q <= '9') ++q, ++digits;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') ++q, ++digits;
    }
    found = digits > 0;
    if (!found) return 0;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            q = e;
        }
    }
    std::string number(p, q);
    p = q;
    return std::strtod(number.c_str(), nullptr);  // beyond the double range: +-HUGE_VAL
}

u32 leading_hex(const std::string& value, bool& overflow) {
    const char* p = value.c_str();
    while (is_blank(*p)) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit((unsigned char)p[2])) p += 2;
    u64 v = 0;
    overflow = false;
    for (; std::isxdigit((unsigned char)*p); ++p) {
        int c = (unsigned char)*p;
        v = v << 4 | (u64)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (v > 0xffffffffull) overflow = true, v = 0xffffffffull;
    }
    return (u32)v;
}

bool text_acceptable(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string resolved_path(const std::string& path, const std::string& folder) {
    if (path.empty() || path[0] == '/' || folder.empty()) return path;
    return folder + "/" + path;
}

}  // namespace settings_parts

using namespace settings_parts;

namespace {

using t = setting_type;

void clamped(const setting_row& r, const std::string& value, const char* used) {
    log_error("settings: %s: \"%.200s\" limited to %s\n", r.key, value.c_str(), used);
}

// What reading a value met, said once when it is applied.
struct reading {
    bool clamped = false;
    std::string used;  // the clamped value as the message gives it
    bool unread = false;  // the text is not a value of the type (or has more after it)
};

// A number within the row's limits and its type's range.
double limited(const setting_row& r, double v, double type_low, double type_high, reading& seen) {
    double low = std::fmax(r.low, type_low), high = std::fmin(r.high, type_high);
    double used = std::fmin(std::fmax(v, low), high);
    if (used != v && !seen.clamped) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", used);
        seen.clamped = true;
        seen.used = text;
    }
    return used;
}

s32 read_i32(const setting_row& r, const char*& p, bool& found, reading& seen) {
    bool overflow;
    s64 v = leading_integer(p, found, overflow);
    if (overflow) v = v < 0 ? INT32_MIN - 1ll : INT32_MAX + 1ll;  // still out of range: clamped below
    return (s32)limited(r, (double)v, INT32_MIN, INT32_MAX, seen);
}

// Only blanks after what was read.
bool read_to_end(const char* p) {
    while (is_blank(*p)) ++p;
    return *p == '\0';
}

// "%d,%d,..." as the C library reads it: each number that reads is stored,
// reading stops at the first that does not.
void read_int_list(const setting_row& r, const std::string& value, s32* out, int count, reading& seen) {
    const char* p = value.c_str();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (*p != ',') break;
            ++p;
        }
        bool found;
        s32 v = read_i32(r, p, found, seen);
        if (!found) {
            seen.unread = true;
            return;
        }
        out[i] = v;
    }
    if (!read_to_end(p)) seen.unread = true;
}

// Whether a hexadecimal value reads whole ("0x" allowed).
bool hex_reads(const std::string& value) {
    const char* p = value.c_str();
    while (is_blank(*p)) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit((unsigned char)p[2])) p += 2;
    if (!std::isxdigit((unsigned char)*p)) return false;
    while (std::isxdigit((unsigned char)*p)) ++p;
    return read_to_end(p);
}

// What a value that does not read is not.
const char* unread_text(setting_type type, bool number_found) {
    switch (type) {
    case t::address:
    case t::hex32: return "not a hexadecimal number";
    case t::aspect: return "not an aspect ratio";
    case t::key_pair: return "not two key numbers (KEY,KEY)";
    case t::int_list4: return "not four numbers (N,N,N,N)";
    default: return number_found ? "not a number as a whole" : "not a number";
    }
}

std::string aspect_text(double aspect) {
    if (!(aspect > 0)) return "auto";
    if (std::fabs(aspect - 16.0 / 9.0) < 0.001) return "16:9";
    if (std::fabs(aspect - 7.0 / 3.0) < 0.001) return "21:9";
    if (std::fabs(aspect - 32.0 / 9.0) < 0.001) return "32:9";
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", aspect);
    return text;
}

}  // namespace

namespace settings_parts {

bool apply_row(const setting_row& r, const std::string& value, const std::string& start_folder, option_use* use) {
    if (r.type == t::ignored) return true;
    const char* p = value.c_str();
    bool found = true;
    reading seen;
    switch (r.type) {
    case t::text:
    case t::path:
        // A line break would end the line in the written file and start another.
        if (!text_acceptable(value)) {
            if (!use) {
                log_error("settings: %s: a value with control characters refused\n", r.key);
                return false;
            }
            use->met.problem = std::string(use->option) + ": a value with control characters";
            use->met.said = std::string(r.key) + ": a value with control characters refused";
            return false;
        }
        if (value.empty() && (r.flags & setting_keep_on_empty)) return true;
        *static_cast<std::string*>(r.target) = r.type == t::path ? resolved_path(value, start_folder) : value;
        break;
    case t::i32:
        *static_cast<s32*>(r.target) = read_i32(r, p, found, seen);
        seen.unread = !found || !read_to_end(p);
        break;
    case t::f32:
        *static_cast<float*>(r.target) = (float)limited(r, leading_decimal(p, found), -FLT_MAX, FLT_MAX, seen);
        seen.unread = !found || !read_to_end(p);
        break;
    case t::f64:
        *static_cast<double*>(r.target) = limited(r, leading_decimal(p, found), -DBL_MAX, DBL_MAX, seen);
        seen.unread = !found || !read_to_end(p);
        break;
    case t::address: {
        bool overflow;
        u32 v = leading_hex(value, overflow);
        if (overflow) seen.clamped = true, seen.used = "ffffffff";
        *static_cast<u32*>(r.target) = v & 0x1fffff;
        seen.unread = !hex_reads(value);
        break;
    }
    case t::hex32: {
        bool overflow;
        u32 v = leading_hex(value, overflow);
        if (overflow) seen.clamped = true, seen.used = "ffffffff";
        *static_cast<u32*>(r.target) = v;
        seen.unread = !hex_reads(value);
        break;
    }
    case t::aspect:
        *static_cast<double*>(r.target) = parse_aspect_value(value);
        seen.unread = !aspect_value_reads(value);
        break;
    case t::key_pair: read_int_list(r, value, &static_cast<key_binding*>(r.target)->first, 2, seen); break;
    case t::int_list4: read_int_list(r, value, static_cast<s32*>(r.target), 4, seen); break;
    case t::ignored: break;
    }
    // One line for the value. The settings file keeps its old wording; on the
    // command line a value that does not read as one is said too, with what
    // is used in its place.
    if (use && seen.unread) {
        appendf(use->met.problem, "%s %.200s: %s", use->option, value.c_str(), unread_text(r.type, found));
        use->met.said = use->met.problem + "; " + value_text(r.type, r.target) + " is used";
    } else if (use && seen.clamped) {
        appendf(use->met.problem, "%s %.200s: out of range (the nearest value it takes is %s)", use->option,
                value.c_str(), seen.used.c_str());
        appendf(use->met.said, "%s %.200s: limited to %s", use->option, value.c_str(), seen.used.c_str());
    } else if (seen.clamped) {
        clamped(r, value, seen.used.c_str());
    }
    push_mirror(r);
    return true;
}

void appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        size_t at = out.size();
        out.resize(at + n + 1);
        std::vsnprintf(out.data() + at, n + 1, format, again);
        out.resize(at + n);
    }
    va_end(again);
}

// A text value as the settings file holds it: as it stands, or in double
// quotes where a note sign after a blank, or blanks at either end, would not
// read back as the same value.
std::string ini_text(const std::string& value) {
    bool quote = !value.empty() && (is_blank(value.front()) || is_blank(value.back()));
    for (size_t i = 1; i < value.size() && !quote; ++i) quote = value[i] == '#' && is_blank(value[i - 1]);
    return quote ? '"' + value + '"' : value;
}

std::string value_text(setting_type type, const void* v) {
    std::string o;
    switch (type) {
    case t::text:
    case t::path: return ini_text(*static_cast<const std::string*>(v));
    case t::i32: appendf(o, "%d", *static_cast<const s32*>(v)); break;
    case t::f32: appendf(o, "%.2f", *static_cast<const float*>(v)); break;
    case t::f64: appendf(o, "%.2f", *static_cast<const double*>(v)); break;
    case t::address:
    case t::hex32: appendf(o, "%x", *static_cast<const u32*>(v)); break;
    case t::aspect: return aspect_text(*static_cast<const double*>(v));
    case t::key_pair: {
        const key_binding* k = static_cast<const key_binding*>(v);
        appendf(o, "%d,%d", k->first, k->second);
        break;
    }
    case t::int_list4: {
        const s32* l = static_cast<const s32*>(v);
        appendf(o, "%d,%d,%d,%d", l[0], l[1], l[2], l[3]);
        break;
    }
    case t::ignored: break;
    }
    return o;
}

}  // namespace settings_parts
