// A renderer backend for tests: records every call it gets (with the draw
// state as it was) and, when asked, passes the drawing on to the software
// rasteriser so the picture can be checked too.
#pragma once
#include <string>
#include <vector>

#include "runtime/graphics/renderer.h"

struct backend_call {
    std::string op;           // "triangle", "sprite", "segment", "fill", "copy", "upload", ...
    std::vector<s32> args;    // integer arguments in order
    std::vector<gpu_vertex> corners;
    std::vector<u16> data;    // uploaded halfwords
    draw_state state{};
    float depth = 0;          // primitive depth during the call
};

struct recording_backend {
    static inline std::vector<backend_call> calls;
    static inline bool draw_too = false;     // pass drawing on to the software backend
    static inline bool with_target = false;  // offer select_target
    // The table to install; select_target only when with_target is set.
    static const renderer_backend* table();
    static std::vector<backend_call> of(const std::string& op);
    static void clear() { calls.clear(); }
};

// A fresh machine whose GPU draws through the recording backend (the machine
// reset has brought the GPU's options and links, the primitive filter and the
// mod options to their start values).
#include "runtime/graphics/gpu.h"
#include "tests/support/fresh_machine.h"

struct gpu_machine : fresh_machine {
    explicit gpu_machine(bool draw_too = true) {
        recording_backend::clear();
        recording_backend::draw_too = draw_too;
        recording_backend::with_target = false;
        gpu_set_backend(recording_backend::table());
    }
};
