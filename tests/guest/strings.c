/* A speed workload of string handling: words made up and formatted into a
   text, split again, counted in a hash table of strings, sorted through a
   comparison function pointer and searched for. The rounds come from the
   first result word when the caller put one there, else a run of about a
   billion guest instructions. */
#include "guest.h"

#define WORDS 512
#define TEXT_BYTES 16384
#define TABLE_SIZE 1024

static char text[TEXT_BYTES];
static char* words[WORDS];
static char word_store[WORDS * 16];

struct entry {
    const char* key;
    u32 count;
};
static struct entry table[TABLE_SIZE];

static int __attribute__((noinline)) string_length(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return (int)(p - s);
}

static int __attribute__((noinline)) string_compare(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return (int)(u8)*a - (int)(u8)*b;
}

static char* __attribute__((noinline)) string_copy(char* to, const char* from) {
    char* p = to;
    while ((*p++ = *from++) != 0) {
    }
    return p - 1;
}

/* Decimal digits of v at `to`; returns the end. */
static char* __attribute__((noinline)) format_number(char* to, u32 v) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *to++ = digits[--n];
    *to = 0;
    return to;
}

static u32 __attribute__((noinline)) parse_number(const char* s) {
    u32 v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10 + (u32)(*s++ - '0');
    return v;
}

static u32 string_hash(const char* s) {
    u32 h = 2166136261u;
    while (*s) h = (h ^ (u8)*s++) * 16777619u;
    return h;
}

static void __attribute__((noinline)) count_word(const char* w) {
    u32 at = string_hash(w) & (TABLE_SIZE - 1);
    for (;;) {
        struct entry* e = &table[at];
        if (!e->key) {
            e->key = w;
            e->count = 1;
            return;
        }
        if (string_compare(e->key, w) == 0) {
            e->count++;
            return;
        }
        at = (at + 1) & (TABLE_SIZE - 1);
    }
}

static int compare_words(const void* a, const void* b) {
    return string_compare(*(char* const*)a, *(char* const*)b);
}

/* A shell sort of pointers through a comparison function. */
static void __attribute__((noinline)) sort_pointers(char** items, int count, int (*compare)(const void*, const void*)) {
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; ++i) {
            char* v = items[i];
            int j = i;
            while (j >= gap && compare(&items[j - gap], &v) > 0) {
                items[j] = items[j - gap];
                j -= gap;
            }
            items[j] = v;
        }
}

/* Occurrences of `needle` in `hay`. */
static u32 __attribute__((noinline)) find_all(const char* hay, const char* needle) {
    const int length = string_length(needle);
    u32 found = 0;
    for (const char* p = hay; *p; ++p) {
        int k = 0;
        while (k < length && p[k] == needle[k]) ++k;
        if (k == length) ++found;
    }
    return found;
}

static void make_word(char* to, u32* state) {
    static const char letters[] = "etaoinshrdlucmfwyp";
    const int length = 2 + (int)(next_random(state) % 6);
    for (int i = 0; i < length; ++i) to[i] = letters[next_random(state) % 18];
    to[length] = 0;
}

static u32 round_of_work(u32 seed) {
    u32 state = seed;
    /* A text of words and numbers. */
    char* p = text;
    for (int i = 0; i < 1200 && p < text + TEXT_BYTES - 32; ++i) {
        char w[16];
        if (i % 5 == 4) {
            p = format_number(p, next_random(&state) % 100000);
        } else {
            make_word(w, &state);
            p = string_copy(p, w);
        }
        *p++ = (i % 11 == 10) ? '\n' : ' ';
    }
    *p = 0;
    /* Split it into words; numbers are summed. */
    int count = 0;
    u32 numbers = 0;
    char* store = word_store;
    for (const char* s = text; *s && count < WORDS;) {
        while (*s == ' ' || *s == '\n') ++s;
        if (!*s) break;
        if (*s >= '0' && *s <= '9') {
            numbers += parse_number(s);
            while (*s && *s != ' ' && *s != '\n') ++s;
            continue;
        }
        char* w = store;
        while (*s && *s != ' ' && *s != '\n') *store++ = *s++;
        *store++ = 0;
        words[count++] = w;
    }
    /* Count them, sort them, look some up. */
    for (int i = 0; i < TABLE_SIZE; ++i) table[i].key = 0;
    for (int i = 0; i < count; ++i) count_word(words[i]);
    sort_pointers(words, count, compare_words);
    u32 h = 0;
    for (int i = 0; i < count; ++i) h = h * 33 + string_hash(words[i]) + (u32)string_length(words[i]);
    u32 repeated = 0;
    for (int i = 0; i < TABLE_SIZE; ++i)
        if (table[i].key && table[i].count > 1) repeated += table[i].count;
    const u32 hits = find_all(text, "ta") + find_all(text, words[count / 2]);
    return h ^ numbers ^ repeated << 16 ^ hits << 24;
}

int guest_main(u32* out) {
    const u32 rounds = out[0] ? out[0] : 1400;
    u32 total = 0;
    int n = 0;
    for (u32 r = 0; r < rounds; ++r) {
        const u32 v = round_of_work(r * 7919u + 1);
        total = (total << 5 ^ total >> 27) ^ v;
        if (n < 64) out[n++] = v;
    }
    out[n++] = total;
    return n;
}
