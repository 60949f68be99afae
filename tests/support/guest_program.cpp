/*
 * Runs a test program in the guest machine, or its Linux build under qemu, and returns the result
 * words either way. The guest run loads the program, puts the rounds in the first result word,
 * calls the entry, then reads count and words from fixed addresses. The reference run parses a
 * decimal count and hex words from the program's output.
 */
#include "tests/support/guest_program.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/exe_loader.h"
#include "runtime/core/memory.h"
#include "runtime/machine/boot.h"
#include "tests/support/file_bytes.h"

std::string guest_program_path(const std::string& name, const char* suffix) {
    return std::string(QEL_GUEST_DIR) + "/" + name + suffix;
}

bool guest_program_load(guest_context& ctx, const std::string& name, game_bodies bodies) {
    if (bodies == game_bodies::native) return exe_load_file(ctx, guest_program_path(name).c_str());
    const std::vector<u8> image = file_bytes(guest_program_path(name));
    return boot_executable_load(ctx, image.data(), image.size());  // an unreadable file is empty: refused
}

std::vector<u32> guest_program_run(guest_context& ctx, const std::string& name, game_bodies bodies, u32 rounds) {
    if (!guest_program_load(ctx, name, bodies)) return {};
    guest_write32(ctx, guest_results_address, rounds);
    call_guest_native(ctx, ctx.pc);
    u32 count = guest_read32(ctx, guest_result_count_address);
    std::vector<u32> words;
    // The cap of 65536 words keeps a garbage count from reading on through guest memory.
    for (u32 i = 0; i < count && i < 0x10000; ++i) words.push_back(guest_read32(ctx, guest_results_address + 4 * i));
    return words;
}

#ifdef QEMU_MIPSEL
std::vector<u32> reference_program_run(const std::string& name, bool& ok, u32 rounds) {
    ok = false;
    std::vector<u32> words;
    if (!*QEMU_MIPSEL) return words;
    std::string command = std::string(QEMU_MIPSEL) + " " + guest_program_path(name, ".linux");
    if (rounds) command += " " + std::to_string(rounds);
    FILE* p = popen(command.c_str(), "r");
    if (!p) return words;
    int count = 0;
    if (std::fscanf(p, "%d", &count) == 1) {
        unsigned v;
        while ((int)words.size() < count && std::fscanf(p, "%x", &v) == 1) words.push_back(v);
    }
    // pclose stands first so that the pipe is closed even when the count does not match.
    ok = pclose(p) == 0 && (int)words.size() == count;
    return words;
}
#endif
