// Writes seed inputs of the fuzz targets that no test disc holds: each state
// section of a fresh machine, a formatted memory card, a written qel.ini, an
// input script and small images of the HD pack's formats. Usage: fuzz_seeds <folder>; it makes <folder>/<target>/.
#define QEL_FUZZ_SEEDS 1
#include "tests/fuzz/fuzz_state_sections.cpp"

#include <filesystem>
#include <string>

#include "runtime/shell/settings.h"
#include "tests/support/image_samples.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    fuzz_setup();
    for (const char* target : {"state_sections", "card", "ini", "input_script"})
        std::filesystem::create_directories(out / target);
    const size_t count = sizeof state_section_routines / sizeof state_section_routines[0];
    for (size_t i = 0; i < count; ++i) {
        machine_reset();
        std::string path = (out / "state_sections" / ("section" + std::to_string(i))).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputc((int)i, f);
        state_stream s{f, 0, 1};
        state_section_routines[i](s);
        std::fclose(f);
    }
    card_image_format();
    FILE* f = std::fopen((out / "card" / "empty").c_str(), "wb");
    std::fwrite(card.image, 1, card_image_size, f);
    std::fclose(f);
    settings_reset();
    std::string ini = ini_file_text();
    f = std::fopen((out / "ini" / "written").c_str(), "wb");
    std::fwrite(ini.data(), 1, ini.size(), f);
    std::fclose(f);
    const char script[] = "300 360 CROSS+UP MX5\n10 12 start,rsleft MY-3\n5 2 SQUARE\nnot a line\n";
    f = std::fopen((out / "input_script" / "example").c_str(), "wb");
    std::fwrite(script, 1, sizeof script - 1, f);
    std::fclose(f);
    for (const char* format : {"png", "jpeg", "bmp", "tga"}) {
        std::filesystem::create_directories(out / format);
        for (const auto& [name, bytes] : image_seeds(format)) {
            f = std::fopen((out / format / name).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
