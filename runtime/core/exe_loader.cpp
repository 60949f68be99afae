#include "runtime/core/exe_loader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace {
constexpr size_t header_size = 2048;
constexpr u32 default_stack = 0x801ffff0;

u32 header_word(const u8* image, size_t offset) {
    u32 v;
    std::memcpy(&v, image + offset, 4);
    return v;
}
}  // namespace

bool exe_load(guest_context& ctx, const u8* image, size_t size, exe_header* header) {
    // Not an executable: the caller reports it as a wrong disc, so no line here.
    if (!image || size < header_size || std::memcmp(image, "PS-X EXE", 8) != 0) return false;
    u32 pc = header_word(image, 0x10), gp = header_word(image, 0x14);
    u32 load = header_word(image, 0x18), length = header_word(image, 0x1c);
    u32 sp = header_word(image, 0x30);
    // The header's size is outside input: it must fit both the 2 MB of RAM
    // from the load address and the file itself.
    u32 p = load & physical_mask;
    if (p > guest_ram_size || length > guest_ram_size - p) {
        log_printf("exe: refused: %x bytes at %08x do not fit in guest RAM\n", length, load);
        return false;
    }
    if (length > size - header_size) {
        log_printf("exe: refused: header promises %x bytes, file holds %zx\n", length, size - header_size);
        return false;
    }
    std::memcpy(guest_ram + p, image + header_size, length);
    ctx.pc = pc;
    ctx.r[reg_gp] = gp;
    ctx.r[reg_sp] = sp ? sp : default_stack;
    ctx.r[reg_fp] = ctx.r[reg_sp];
    if (header) *header = {pc, gp, load, length, sp};
    return true;
}

bool exe_load_file(guest_context& ctx, const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        log_printf("exe: cannot open %s\n", path);
        return false;
    }
    std::vector<u8> data;
    u8 buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return exe_load(ctx, data.data(), data.size());
}
