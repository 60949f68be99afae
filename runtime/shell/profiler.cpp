/*
 * A timer raises SIGPROF on the thread that called profiler_start, and the handler appends the
 * interrupted instruction address to a fixed array. profiler_report, run from the exit handlers,
 * stops the timer before it reads the array, groups equal addresses, names them through the
 * program's symbol table or dladdr, and writes the totals. File access, allocation and naming are
 * left to the report, because a signal handler may interrupt the main thread inside any of them.
 */
#include "runtime/shell/profiler.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "runtime/core/log.h"
#include "runtime/core/safe_file.h"

namespace {

// Written only by the signal handler on the main thread (and by tests);
// a fixed array, so the handler never allocates.
u64 samples[profiler_capacity];
// Published with release after the sample is stored, so a reader that loads n with acquire finds
// the first n entries filled.
std::atomic<u32> sample_count{0};
// True from a successful start until the report or a reset. Both stop through exchange(false), so
// the timer is deleted once.
std::atomic<bool> running{false};
// Stays true after a report or a reset, so sampling cannot be started a second time in the
// process.
bool started = false;
timer_t sample_timer;

void on_sample(int, siginfo_t*, void* context) {
    // The saved context holds the registers at the moment of interruption; REG_RIP exists on
    // x86-64 only.
    const auto* uc = static_cast<const ucontext_t*>(context);
    profiler_record(u64(uc->uc_mcontext.gregs[REG_RIP]));
}

void report_at_exit() { profiler_report(); }

// The program's function symbols, sorted by address.
struct function_symbol {
    // An address in the running process: the load bias is already added.
    u64 start;
    u64 size;
    const char* name;  // into the mapped file
    int rank;          // among aliases of one start: 0 global, 1 weak, 2 local
};

int binding_rank(unsigned char info) {
    switch (ELF64_ST_BIND(info)) {
    case STB_GLOBAL: return 0;
    case STB_WEAK: return 1;
    default: return 2;
    }
}

// The names in `functions` point into the mapping, so the table must live as long as they are
// used, and a copy would unmap the same memory twice.
struct symbol_table {
    void* map = MAP_FAILED;
    size_t map_size = 0;
    u64 bias = 0;
    std::vector<function_symbol> functions;

    ~symbol_table() {
        if (map != MAP_FAILED) munmap(map, map_size);
    }

    // Reads the .symtab of the running program (every bound checked: a
    // stripped or odd file just gives no names).
    void load() {
        int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            map_size = size_t(st.st_size);
            map = mmap(nullptr, map_size, PROT_READ, MAP_PRIVATE, fd, 0);
        }
        // The mapping stays valid after its descriptor is closed.
        close(fd);
        if (map == MAP_FAILED || map_size < sizeof(Elf64_Ehdr)) return;
        const auto* base = static_cast<const u8*>(map);
        const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
        // The offset is compared with the file size before it is subtracted from it, so the
        // unsigned difference cannot wrap round.
        if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
            eh->e_shentsize != sizeof(Elf64_Shdr) || eh->e_shoff > map_size ||
            u64(eh->e_shnum) * sizeof(Elf64_Shdr) > map_size - eh->e_shoff)
            return;
        // A position-independent program has symbol values relative to its load base, which dladdr
        // gives for a function of our own. With base 0x555555554000, a value of 0x1200 becomes
        // 0x555555555200. A fixed-address program keeps bias 0.
        if (eh->e_type == ET_DYN) {
            Dl_info info{};
            if (dladdr(reinterpret_cast<void*>(&profiler_start), &info)) bias = u64(info.dli_fbase);
        }
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
        for (int i = 0; i < eh->e_shnum; ++i) {
            const Elf64_Shdr& s = sections[i];
            if (s.sh_type != SHT_SYMTAB || s.sh_link >= eh->e_shnum) continue;
            const Elf64_Shdr& strings = sections[s.sh_link];
            if (s.sh_offset > map_size || s.sh_size > map_size - s.sh_offset || strings.sh_offset > map_size ||
                strings.sh_size > map_size - strings.sh_offset || strings.sh_size == 0)
                continue;
            const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + s.sh_offset);
            const char* names = reinterpret_cast<const char*>(base + strings.sh_offset);
            if (names[strings.sh_size - 1] != 0) continue;  // every name must end inside the table
            for (size_t k = 0; k < s.sh_size / sizeof(Elf64_Sym); ++k) {
                const Elf64_Sym& y = syms[k];
                // Imported functions have the value 0 here and no code in this file, so they are
                // left out.
                if (ELF64_ST_TYPE(y.st_info) != STT_FUNC || y.st_value == 0 || y.st_name >= strings.sh_size)
                    continue;
                functions.push_back({y.st_value + bias, y.st_size, names + y.st_name, binding_rank(y.st_info)});
            }
        }
        // Aliases of one start in a fixed order (global before weak before
        // local, then by name), so an address is named the same in every build.
        std::sort(functions.begin(), functions.end(), [](const function_symbol& a, const function_symbol& b) {
            if (a.start != b.start) return a.start < b.start;
            if (a.rank != b.rank) return a.rank < b.rank;
            return std::strcmp(a.name, b.name) < 0;
        });
    }

    const char* find(u64 address) const {
        // The entry before the first start above the address is the nearest one at or below it.
        auto end = std::upper_bound(functions.begin(), functions.end(), address,
                                    [](u64 a, const function_symbol& f) { return a < f.start; });
        if (end == functions.begin()) return nullptr;
        // The first of the aliases at the nearest start whose size covers the address.
        const u64 start = std::prev(end)->start;
        auto it = std::lower_bound(functions.begin(), end, start,
                                   [](const function_symbol& f, u64 s) { return f.start < s; });
        // A size of 0 counts as one byte. For a function at 0x100 with size 0x20, address 0x11f is
        // found and 0x120 is not, which leaves it to the caller's other lookups.
        for (; it != end; ++it)
            if (address < it->start + std::max<u64>(it->size, 1)) return it->name;
        return nullptr;
    }
};

symbol_table& program_symbols() {
    static symbol_table table;
    static bool loaded = false;
    if (!loaded) {
        // Set before loading, so a file that gives no symbols is not read again for every address.
        loaded = true;
        table.load();
    }
    return table;
}

std::string demangled(const char* symbol) {
    // A symbol's version ("strlen@GLIBC_2.2.5") is no part of its name.
    std::string name = symbol;
    name = name.substr(0, name.find('@'));
    int status = 0;
    // Returns memory from malloc, or null with a nonzero status for a plain C name such as "main",
    // which is then kept as it is. Freeing null is harmless.
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : name;
    std::free(text);
    // Keeps a report line within its 320-byte buffer: percentage, blanks, 255 characters, line end
    // and terminator need 266.
    if (out.size() > 255) out.resize(255);
    return out;
}

}  // namespace

// Only the first character counts: "01" means off, and "off" means on.
bool profiler_wanted(const char* value) { return value && value[0] != 0 && value[0] != '0'; }

void profiler_record(u64 address) {
    // Relaxed is enough because the one writer reads back its own count.
    u32 n = sample_count.load(std::memory_order_relaxed);
    if (n >= profiler_capacity) return;
    samples[n] = address;
    sample_count.store(n + 1, std::memory_order_release);
}

u32 profiler_sample_count() { return sample_count.load(std::memory_order_acquire); }
const u64* profiler_samples() { return samples; }
bool profiler_running() { return running.load(); }

void profiler_start() {
    if (started || !profiler_wanted(std::getenv("QEL_PROFILE"))) return;
    struct sigaction action {};
    action.sa_sigaction = on_sample;
    // SA_RESTART lets interrupted system calls resume where the system supports it, instead of
    // failing with EINTR every millisecond.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The handler must be in place before the timer runs, since the default action of SIGPROF ends
    // the process.
    if (sigaction(SIGPROF, &action, nullptr) != 0) {
        log_printf("profiler: no signal handler, not sampling\n");
        return;
    }
    // The signal goes to this (the main) thread only, never to the audio
    // library's threads.
    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGPROF;
    // The timer is tied to the calling thread, so this function has to be called on the main
    // thread.
    event._sigev_un._tid = pid_t(syscall(SYS_gettid));
    if (timer_create(CLOCK_MONOTONIC, &event, &sample_timer) != 0) {
        log_printf("profiler: no timer, not sampling\n");
        return;
    }
    started = true;
    running = true;
    std::atexit(report_at_exit);
    itimerspec period {};
    period.it_interval.tv_nsec = 1000000;
    // The first expiry must be nonzero too: a zero it_value would leave the timer disarmed.
    period.it_value.tv_nsec = 1000000;
    timer_settime(sample_timer, 0, &period, nullptr);
}

std::string profiler_symbol_name(u64 address) {
    // The program's own table comes first because dladdr knows only dynamic symbols, not local
    // functions.
    if (const char* name = program_symbols().find(address)) return demangled(name);
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) && info.dli_fname) {
        if (info.dli_sname) return demangled(info.dli_sname);
        const char* slash = std::strrchr(info.dli_fname, '/');
        return std::string("[") + (slash ? slash + 1 : info.dli_fname) + "]";
    }
    return "[?]";
}

std::vector<std::pair<std::string, u64>> profiler_rank(const u64* sampled, u32 count) {
    // Sorting a copy brings equal addresses together, so each distinct address is looked up once:
    // {5, 3, 5} becomes 3, 5, 5 and adds 1 and 2 to the totals of their names.
    std::vector<u64> sorted(sampled, sampled + count);
    std::sort(sorted.begin(), sorted.end());
    std::map<std::string, u64> totals;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        totals[profiler_symbol_name(sorted[i])] += j - i;
        i = j;
    }
    std::vector<std::pair<std::string, u64>> ranked(totals.begin(), totals.end());
    // The map delivers the names in order and the stable sort keeps that order among equal totals.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return ranked;
}

std::string profiler_report_text(u32 count, const std::vector<std::pair<std::string, u64>>& ranked) {
    char line[320];
    std::snprintf(line, sizeof line, "%u samples (1 ms) of the main thread\n", count);
    std::string text = line;
    // Avoids a division by zero when no sample was taken. The share is of all samples, so 250 of
    // 1000 prints as 25.00%.
    const double d = count < 2 ? 1.0 : double(count);
    for (size_t i = 0; i < ranked.size() && i < size_t(profiler_report_lines); ++i) {
        std::snprintf(line, sizeof line, "%6.2f%%  %s\n", double(ranked[i].second) * 100.0 / d, ranked[i].first.c_str());
        text += line;
    }
    return text;
}

void profiler_report() {
    // A second call, such as the exit handler after an explicit report, returns here.
    if (!running.exchange(false)) return;
    timer_delete(sample_timer);
    signal(SIGPROF, SIG_IGN);  // a signal already on its way finds no handler to run
    const u32 n = profiler_sample_count();
    std::string text = profiler_report_text(n, profiler_rank(samples, n));
    if (!file_replace("profile.txt", text.data(), text.size(), 0644))
        log_printf("profiler: could not write profile.txt (%s)\n", file_error_text(errno));
}

void profiler_reset() {
    if (running.exchange(false)) {
        timer_delete(sample_timer);
        signal(SIGPROF, SIG_IGN);
    }
    // The old addresses stay in the array; the count alone says how many are valid.
    sample_count = 0;
}
