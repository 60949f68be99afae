/*
 * Resets the shell's modules one after another in a fixed order, keeping no state and checking no
 * result; a new module with state of its own needs its step added here.
 */
#include "runtime/shell/shell_reset.h"

#include "runtime/shell/audio_out.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/frame_end.h"
#include "runtime/shell/input.h"
#include "runtime/shell/menu.h"
#include "runtime/shell/mods.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/state_requests.h"
#include "runtime/shell/toast.h"
#include "runtime/shell/window.h"

void host_shell_reset() {
    window_reset();
    audio_reset();
    input_reset();
    pacing_reset();
    state_requests_reset();
    frame_end_reset();
    menu_reset();
    toast_reset();
    eye_view_reset();
    mods_reset();
}
