/*
 * Loads the image, then decides who runs it: the game's recognition hook is asked first, the
 * environment override second, and when neither accepts, the native bodies and three game links
 * are dropped.
 */
#include "runtime/machine/boot.h"

#include <cstdlib>

#include "runtime/core/exe_loader.h"
#include "runtime/core/function_table.h"
#include "runtime/core/game_hook_links.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/log.h"

namespace {

bool natives_asked_for() {
    // Unset, empty or starting with '0' means no, so "01" counts as off too.
    const char* ask = std::getenv("QEL_TEST_NATIVE_BODIES");
    return ask && *ask && *ask != '0';
}

}  // namespace

bool boot_executable_load(guest_context& ctx, const u8* image, size_t size) {
    exe_header header {};
    if (!exe_load(ctx, image, size, &header)) return false;
    const char* idle = std::getenv("QEL_TEST_IDLE_SKIP");
    if (idle && *idle == '0') {
        interpreter_idle_skip = false;
        log_printf("idle loops run every pass (QEL_TEST_IDLE_SKIP=0)\n");
    }
    // Must follow exe_load, which fills the header; a null hook counts as not recognised.
    if (game_links.executable_recognised && game_links.executable_recognised(ctx, header)) {
        log_printf("main executable: %u native functions\n", (unsigned)main_function_table().size());
        return true;
    }
    if (natives_asked_for()) {
        log_printf("main executable: not the game's, native functions kept (QEL_TEST_NATIVE_BODIES)\n");
        return true;
    }
    main_natives = 0;
    // These links expect the game's own memory layout, which another program does not have.
    game_links.turret_view = nullptr;
    game_links.direct_aim = nullptr;
    game_links.screen_state = nullptr;
    log_printf("main executable: image differs from the recompiled one (another program or modded?) - "
               "interpreting it\n");
    return true;
}
