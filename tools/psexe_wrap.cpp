// Wraps a raw MIPS binary as a console executable: a 2048-byte "PS-X EXE"
// header (pc at 0x10, gp at 0x14, load address at 0x18, code size at 0x1c,
// stack at 0x30), then the code padded to a multiple of 2048 bytes.
//
//   psexe_wrap input.bin output.exe load_address pc [gp] [sp]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static void put32(std::vector<unsigned char>& out, size_t at, unsigned long v) {
    for (int i = 0; i < 4; ++i) out[at + i] = (unsigned char)(v >> (8 * i));
}

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: psexe_wrap input.bin output.exe load_address pc [gp] [sp]\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> code;
    int c;
    while ((c = std::fgetc(in)) != EOF) code.push_back((unsigned char)c);
    std::fclose(in);
    size_t padded = (code.size() + 2047) / 2048 * 2048;
    std::vector<unsigned char> out(2048 + padded, 0);
    std::memcpy(out.data(), "PS-X EXE", 8);
    put32(out, 0x10, std::strtoul(argv[4], nullptr, 0));
    put32(out, 0x14, argc > 5 ? std::strtoul(argv[5], nullptr, 0) : 0);
    put32(out, 0x18, std::strtoul(argv[3], nullptr, 0));
    put32(out, 0x1c, padded);
    put32(out, 0x30, argc > 6 ? std::strtoul(argv[6], nullptr, 0) : 0);
    std::memcpy(out.data() + 2048, code.data(), code.size());
    FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
        std::perror(argv[2]);
        return 1;
    }
    std::fclose(f);
    return 0;
}
