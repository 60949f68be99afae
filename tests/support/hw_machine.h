// A fresh machine whose GPU draws through the hardware renderer, built at the
// given internal scale in an EGL surfaceless context (Mesa's llvmpipe when
// there is no GPU). `ready` is false when no context or renderer could be had.
#pragma once
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/shell/hw_start.h"
#include "tests/support/fresh_machine.h"

struct hw_machine : fresh_machine {
    explicit hw_machine(int scale = 1) {
        ready = headless_gl_open() && hw_init(headless_gl_proc, false, headless_gl_context(), scale);
        if (ready) gpu_set_backend(&hw_backend);
    }
    ~hw_machine() {
        gpu_set_backend(nullptr);
        hw_shutdown();
    }
    bool ready = false;
};
