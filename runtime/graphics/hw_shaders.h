// The hardware renderer's shaders (GLSL 4.50, compiled at run time).
#pragma once

struct hw_shader_source {
    const char* name;    // for the log: "shader %s: %s"
    const char* source;
};

extern const hw_shader_source vs_prim;    // console primitives (VRAM pixels) and native triangles (clip space)
extern const hw_shader_source ps_prim;    // texel fetch, modulation, semi-transparency, dual-source factor
extern const hw_shader_source vs_full;    // the full-screen triangle from the vertex number
extern const hw_shader_source ps_upload;  // upload texture into VRAM, each console pixel an s x s block
extern const hw_shader_source ps_present; // the display area (15-bit or 24-bit) into a picture
extern const hw_shader_source ps_blit;    // one texture into a target with the bound sampler
extern const hw_shader_source ps_copy;    // a rectangle of one picture into another, pixel for pixel
