/*
 * Wraps an OpenGL 4.5 context behind small functions that hand out GL object names as plain u32
 * values, with 0 meaning none. hw_device_open fills a table of entry points through the caller's
 * loader, reads the limits and sets the fixed state; until it succeeds, the calls that create,
 * bind or draw do nothing or return 0 or false. Textures become targets, targets are bound, state
 * and textures are set, and hw_draw issues triangles. A record of current bindings skips repeated
 * driver calls, so code that changes a binding directly must correct that record. Draws, copies
 * and clears mark the GPU busy, which hw_device_idle later resolves with a fence.
 */
#include "runtime/graphics/hw_device.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/core/log.h"

namespace {

// One list drives both the table's fields and the loading loop, so a new entry point needs a
// single line here. Each name is also the string handed to the loader, and a name the loader
// cannot find makes hw_device_open fail.
#define QEL_HW_FUNCTIONS(X)                                                   \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                    \
    X(PFNGLGETERRORPROC, glGetError)                                          \
    X(PFNGLGETSTRINGPROC, glGetString)                                        \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                                      \
    X(PFNGLENABLEPROC, glEnable)                                              \
    X(PFNGLDISABLEPROC, glDisable)                                            \
    X(PFNGLFINISHPROC, glFinish)                                              \
    X(PFNGLCLIPCONTROLPROC, glClipControl)                                    \
    X(PFNGLPROVOKINGVERTEXPROC, glProvokingVertex)                            \
    X(PFNGLCREATETEXTURESPROC, glCreateTextures)                              \
    X(PFNGLTEXTURESTORAGE2DPROC, glTextureStorage2D)                          \
    X(PFNGLTEXTUREPARAMETERIPROC, glTextureParameteri)                        \
    X(PFNGLTEXTURESUBIMAGE2DPROC, glTextureSubImage2D)                        \
    X(PFNGLGENERATETEXTUREMIPMAPPROC, glGenerateTextureMipmap)                \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                              \
    X(PFNGLBINDTEXTUREUNITPROC, glBindTextureUnit)                            \
    X(PFNGLCOPYIMAGESUBDATAPROC, glCopyImageSubData)                          \
    X(PFNGLCLEARTEXSUBIMAGEPROC, glClearTexSubImage)                          \
    X(PFNGLTEXTUREBUFFERPROC, glTextureBuffer)                                \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                        \
    X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)                              \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                                      \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                    \
    X(PFNGLCREATEFRAMEBUFFERSPROC, glCreateFramebuffers)                      \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, glNamedFramebufferTexture)            \
    X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, glCheckNamedFramebufferStatus)    \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                      \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                            \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, glClearNamedFramebufferfv)            \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                      \
    X(PFNGLREADBUFFERPROC, glReadBuffer)                                      \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                  \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                  \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                    \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                          \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                  \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                  \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                    \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                  \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                        \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                      \
    X(PFNGLCREATEBUFFERSPROC, glCreateBuffers)                                \
    X(PFNGLNAMEDBUFFERDATAPROC, glNamedBufferData)                            \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, glNamedBufferSubData)                      \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                      \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                              \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                            \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                            \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)            \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                    \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, glVertexAttribIPointer)                  \
    X(PFNGLCREATESAMPLERSPROC, glCreateSamplers)                              \
    X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                        \
    X(PFNGLSAMPLERPARAMETERFPROC, glSamplerParameterf)                        \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                    \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                        \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                        \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                        \
    X(PFNGLVIEWPORTINDEXEDFPROC, glViewportIndexedf)                          \
    X(PFNGLSCISSORPROC, glScissor)                                            \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                      \
    X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                              \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)

#define QEL_HW_DECLARE(type, name) type name = nullptr;
struct hw_functions {
    QEL_HW_FUNCTIONS(QEL_HW_DECLARE)
};
#undef QEL_HW_DECLARE

// Stays all null while no device is open. hw_device_check tests glGetError here rather than
// opened, because it has to work during opening, before opened is set.
hw_functions gl;
bool opened = false;
// Read only while hw_device_open scans the extensions, so a change takes effect at the next open.
// hw_device_close leaves it as it is.
bool fetch_refused = false;  // framebuffer fetch left unused (tests)
// Work was given to the GPU since it was last known idle; the fence asked
// about it, and whether more was given after the fence.
bool busy = false;
// Owned here: deleted when a newer fence replaces it or when the device closes.
GLsync idle_fence = nullptr;
bool fence_current = false;
// To be called after giving the GPU work that hw_device_idle must wait for. Clearing fence_current
// makes the next idle query place a new fence, since the old one says nothing about work issued
// after it.
inline void submitted() {
    busy = true;
    fence_current = false;
}

// What is bound, so that binding it again costs no driver work (~0 = unknown).
constexpr u32 texture_units = 5;
// Mirrors GL state as last set through this code. An entry may be unknown but must not be wrong,
// because a false match skips the GL call and leaves the wrong object in use.
struct bindings {
    u32 texture[texture_units];
    u32 sampler[texture_units];
    u32 program, layout, uniforms, draw_target;
    int blend, depth;
};
bindings bound;
// Filling with 0xff bytes gives ~0 in the u32 entries and -1 in blend and depth, so the next set
// or bind of each is passed on to GL.
void bindings_forget() { std::memset(&bound, 0xff, sizeof bound); }
hw_limits limits;

// Anything other than rgba8 is treated as 32-bit float depth, so a new colour format needs its own
// case.
GLenum internal_format(hw_format f) {
    switch (f) {
    case hw_format::rgba8: return GL_RGBA8;
    default: return GL_DEPTH_COMPONENT32F;
    }
}

const char* error_name(GLenum e) {
    switch (e) {
    case GL_INVALID_ENUM: return "invalid enum";
    case GL_INVALID_VALUE: return "invalid value";
    case GL_INVALID_OPERATION: return "invalid operation";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "invalid framebuffer operation";
    case GL_OUT_OF_MEMORY: return "out of memory";
    default: return "error";
    }
}

// Attribute layout of prim_vertex: location, components, type, integer, offset.
struct attribute {
    GLuint location;
    // Number of components, not bytes.
    GLint size;
    GLenum type;
    bool integer;
    // Used only when integer is false. It maps the full range of the type to 0..1, so a colour
    // byte of 255 reaches the shader as 1.0.
    bool normalised;
    size_t offset;
};
// Locations must agree with the inputs the vertex shaders declare. The four-component entries read
// onward from the named field, so page and flags each start a run of four 32-bit integers, and
// reordering the fields of prim_vertex changes what the shader receives.
const attribute prim_attributes[] = {
    {0, 4, GL_FLOAT, false, false, offsetof(prim_vertex, x)},
    {1, 4, GL_UNSIGNED_BYTE, false, true, offsetof(prim_vertex, colour)},
    {2, 2, GL_FLOAT, false, false, offsetof(prim_vertex, u)},
    {3, 4, GL_INT, true, false, offsetof(prim_vertex, page)},
    {4, 4, GL_INT, true, false, offsetof(prim_vertex, flags)},
    {5, 4, GL_FLOAT, false, false, offsetof(prim_vertex, limits)},
};

// Returns 0 on failure with the shader object already deleted, so the caller has only a successful
// result to release. The source must end in a null character, because no length is passed.
GLuint shader_compile(GLenum kind, const char* name, const char* source) {
    GLuint s = gl.glCreateShader(kind);
    if (!s) {
        log_printf("shader %s: %s\n", name, "?");
        return 0;
    }
    gl.glShaderSource(s, 1, &source, nullptr);
    gl.glCompileShader(s);
    GLint ok = 0;
    gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok) return s;
    char info[2048] = {};
    gl.glGetShaderInfoLog(s, sizeof info, nullptr, info);
    // A driver may fail a compile without giving a reason; the log then shows a question mark
    // instead of an empty line.
    log_printf("shader %s: %s\n", name, info[0] ? info : "?");
    gl.glDeleteShader(s);
    return 0;
}

}  // namespace

namespace {
// Kept apart from the bindings record: deleting objects does not alter the clip origin, so
// bindings_forget has no need to touch it.
bool clip_lower_left = false;  // the clip origin hw_clip_origin_lower_left set
}  // namespace

// Needs the GL context to be current on the calling thread, and closes any earlier device first,
// even when load is null. On failure the function table is emptied again, so a later call starts
// from nothing.
bool hw_device_open(void* (*load)(const char*)) {
    hw_device_close();
    if (!load) return false;
    // Loading carries on past a missing function, so the log names each one that is absent instead
    // of just the first.
    bool complete = true;
#define QEL_HW_LOAD(type, name)                                   \
    gl.name = reinterpret_cast<type>(load(#name));                \
    if (!gl.name) {                                               \
        log_printf("hw device: no %s\n", #name);                  \
        complete = false;                                         \
    }
    QEL_HW_FUNCTIONS(QEL_HW_LOAD)
#undef QEL_HW_LOAD
    if (!complete) {
        gl = hw_functions{};
        return false;
    }
    GLint major = 0, minor = 0, profile = 0;
    gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
    gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
    gl.glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Version as one number: 4.5 gives 45 and passes, 4.4 gives 44 and is refused.
    if (major * 10 + minor < 45) {
        log_printf("hw device: OpenGL %d.%d, 4.5 needed\n", major, minor);
        gl = hw_functions{};
        return false;
    }
    // GL_MAX_VIEWPORT_DIMS writes two integers, so it needs an array and cannot go straight into
    // one field of limits.
    GLint viewport[2] = {0, 0};
    limits = hw_limits{};
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.texture_size);
    gl.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limits.renderbuffer_size);
    gl.glGetIntegerv(GL_MAX_FRAMEBUFFER_WIDTH, &limits.framebuffer_width);
    gl.glGetIntegerv(GL_MAX_FRAMEBUFFER_HEIGHT, &limits.framebuffer_height);
    gl.glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    gl.glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &limits.texel_buffer_size);
    limits.viewport_width = viewport[0];
    limits.viewport_height = viewport[1];
    GLint extensions = 0;
    gl.glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    // Core profiles list extensions one by one through glGetStringi; asking glGetString for the
    // whole list is an error there.
    for (GLint i = 0; i < extensions && !fetch_refused; ++i) {
        const char* name = (const char*)gl.glGetStringi(GL_EXTENSIONS, (GLuint)i);
        if (name && std::strcmp(name, "GL_EXT_shader_framebuffer_fetch") == 0) limits.framebuffer_fetch = true;
    }
    // The context may have been used before this open, so nothing is assumed about what is bound.
    bindings_forget();
    // Row 0 at the top (texture row = VRAM row), depth 0..1.
    gl.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    clip_lower_left = false;
    gl.glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Geometry outside the depth range is kept with its depth clamped, instead of being cut by the
    // near and far planes.
    gl.glEnable(GL_DEPTH_CLAMP);
    // With these two enabled, a vertex shader has to write clip distances 0 and 1; GL leaves the
    // clipping undefined if it does not.
    gl.glEnable(GL_CLIP_DISTANCE0);
    gl.glEnable(GL_CLIP_DISTANCE0 + 1);
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_DITHER);
    gl.glDisable(GL_MULTISAMPLE);
    // Read-back rows are packed with no padding between them, which hw_target_read relies on for
    // the layout of its output.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    opened = hw_device_check("open");
    if (!opened) gl = hw_functions{};
    if (opened && log_level >= 2)
        log_printf("hw device: %s, %s (profile %d)\n", (const char*)gl.glGetString(GL_RENDERER),
                   (const char*)gl.glGetString(GL_VERSION), profile);
    return opened;
}

bool hw_device_ready() { return opened; }

void hw_device_framebuffer_fetch_refuse(bool refuse) { fetch_refused = refuse; }

// The fence has to go before the table is emptied, since its deletion needs glDeleteSync.
// Textures, buffers and other objects are not deleted here, and once opened is false the release
// functions only zero the caller's name, so release them first.
void hw_device_close() {
    if (opened && idle_fence) gl.glDeleteSync(idle_fence);
    idle_fence = nullptr;
    busy = false;
    fence_current = false;
    gl = hw_functions{};
    opened = false;
    limits = hw_limits{};
}

const hw_limits& hw_device_limits() { return limits; }

// A target is limited by texture size, framebuffer size and viewport size together, so the
// smallest decides. With limits of 16384, 16384 and 8192 for width, a width of 10000 does not fit.
bool hw_target_size_fits(s32 width, s32 height) {
    if (!opened || width < 1 || height < 1) return false;
    const s32 w = std::min({limits.texture_size, limits.framebuffer_width, limits.viewport_width});
    const s32 h = std::min({limits.texture_size, limits.framebuffer_height, limits.viewport_height});
    return width <= w && height <= h;
}

// Drains the GL error queue, logging each error under the given label, and returns true only if
// there was none. Without a loaded glGetError it returns false.
bool hw_device_check(const char* what) {
    if (!gl.glGetError) return false;
    bool good = true;
    // The bound matters because glGetError can go on returning errors, for example when the
    // context is lost, and an open loop would then never end.
    for (int i = 0; i < 16; ++i) {
        GLenum e = gl.glGetError();
        if (e == GL_NO_ERROR) break;
        log_printf("hw device: %s: %s\n", what, error_name(e));
        good = false;
    }
    return good;
}

u32 hw_texture_create(hw_format format, s32 width, s32 height) {
    if (!opened || width < 1 || height < 1 || width > limits.texture_size || height > limits.texture_size)
        return 0;
    // Clears out errors left by earlier calls, so that the check after creation fails only for
    // this texture's own errors.
    hw_device_check("before texture");
    GLuint t = 0;
    gl.glCreateTextures(GL_TEXTURE_2D, 1, &t);
    if (!t) return 0;
    gl.glTextureStorage2D(t, 1, internal_format(format), width, height);
    // The storage has a single level. Restricting the range to level 0 keeps the texture complete
    // whatever filter is used on it.
    gl.glTextureParameteri(t, GL_TEXTURE_BASE_LEVEL, 0);
    gl.glTextureParameteri(t, GL_TEXTURE_MAX_LEVEL, 0);
    const GLint filter = format == hw_format::rgba8 ? GL_LINEAR : GL_NEAREST;
    gl.glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, filter);
    gl.glTextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (!hw_device_check("texture")) {
        gl.glDeleteTextures(1, &t);
        return 0;
    }
    return t;
}

// Makes a mipmapped texture from tightly packed RGBA bytes, so rgba must hold width * height * 4
// bytes. Its own filter blends between levels, which applies when it is bound with sampler 0, as a
// sampler object overrides a texture's own settings.
u32 hw_image_texture_create(s32 width, s32 height, const u8* rgba) {
    if (!opened || !rgba || width < 1 || height < 1 || width > limits.texture_size || height > limits.texture_size)
        return 0;
    hw_device_check("before image");
    // Counts levels down to 1x1. For 256x64 the larger side is 256: 256 >> 8 is still 1 and 256 >>
    // 9 is 0, so there are 9 levels. A 1x1 image gets one.
    s32 levels = 1;
    while ((std::max(width, height) >> levels) > 0) ++levels;
    GLuint t = 0;
    gl.glCreateTextures(GL_TEXTURE_2D, 1, &t);
    if (!t) return 0;
    gl.glTextureStorage2D(t, levels, GL_RGBA8, width, height);
    gl.glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl.glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With an unpack buffer bound, GL would take rgba as an offset into that buffer instead of a
    // memory address.
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTextureSubImage2D(t, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glGenerateTextureMipmap(t);
    if (!hw_device_check("image")) {
        gl.glDeleteTextures(1, &t);
        return 0;
    }
    return t;
}

// GL may give a deleted name to the next texture created. If the record still held the old number,
// binding the new texture would look redundant and be skipped, so matching units are set to
// unknown first.
void hw_texture_release(u32& texture) {
    if (opened && texture) {
        for (u32& t : bound.texture)
            if (t == texture) t = ~0u;
        gl.glDeleteTextures(1, &texture);
    }
    texture = 0;
}

// Copies texels of level 0 directly, without a framebuffer, so scissor and blending play no part.
// Within one texture the two rectangles must not overlap, as GL leaves that result undefined.
void hw_texture_copy(u32 source, s32 source_x, s32 source_y, u32 dest, s32 dest_x, s32 dest_y, s32 width,
                     s32 height) {
    if (!opened || !source || !dest || width < 1 || height < 1) return;
    gl.glCopyImageSubData(source, GL_TEXTURE_2D, 0, source_x, source_y, 0, dest, GL_TEXTURE_2D, 0, dest_x, dest_y,
                          0, width, height, 1);
    submitted();
}

void hw_texture_fill(u32 texture, s32 x, s32 y, s32 width, s32 height, const u8 rgba[4]) {
    if (!opened || !texture || width < 1 || height < 1) return;
    // GL keeps it in order with the work before it; a software GL has done it
    // on return, so it leaves nothing pending behind it.
    gl.glClearTexSubImage(texture, 0, x, y, 0, width, height, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// The target refers to the textures but does not own them: hw_target_release deletes just the
// framebuffer. A depth of 0 makes a target without a depth buffer, while a colour texture is
// required.
u32 hw_target_create(u32 colour, u32 depth) {
    if (!opened || !colour) return 0;
    GLuint f = 0;
    gl.glCreateFramebuffers(1, &f);
    if (!f) return 0;
    gl.glNamedFramebufferTexture(f, GL_COLOR_ATTACHMENT0, colour, 0);
    if (depth) gl.glNamedFramebufferTexture(f, GL_DEPTH_ATTACHMENT, depth, 0);
    if (gl.glCheckNamedFramebufferStatus(f, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE ||
        !hw_device_check("target")) {
        gl.glDeleteFramebuffers(1, &f);
        return 0;
    }
    return f;
}

void hw_target_release(u32& target) {
    if (opened && target) {
        // Deleting the bound framebuffer makes GL fall back to framebuffer 0, and the name may be
        // reused, so the record can no longer be trusted for it.
        if (bound.draw_target == target) bound.draw_target = ~0u;
        gl.glDeleteFramebuffers(1, &target);
    }
    target = 0;
}

// A null colour leaves the colour as it is and a negative depth leaves the depth as it is, so
// either can be cleared alone. The scissor test stays off afterwards until hw_target_bind sets it
// again.
void hw_target_clear(u32 target, const float* colour, float depth) {
    if (!opened) return;
    // Clears obey the scissor and the write masks: open them first.
    gl.glDisable(GL_SCISSOR_TEST);
    if (colour) gl.glClearNamedFramebufferfv(target, GL_COLOR, 0, colour);
    if (depth >= 0) {
        gl.glDepthMask(GL_TRUE);
        gl.glClearNamedFramebufferfv(target, GL_DEPTH, 0, &depth);
    }
    submitted();
}

// Writes width * height * 4 bytes to out, so a 2x2 read needs 16. It waits until the GPU has
// finished the drawing it reads. Target 0 reads the back buffer of the window.
bool hw_target_read(u32 target, s32 x, s32 y, s32 width, s32 height, u8* out) {
    if (!opened || width < 1 || height < 1) return false;
    hw_device_check("before read-back");
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Only the read binding changes here, so the recorded draw target remains correct.
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
    gl.glReadBuffer(target ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    gl.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return hw_device_check("read-back");
}

void hw_target_bind(u32 target, float vx, float vy, float vw, float vh, bool scissor, s32 sx, s32 sy, s32 sw,
                    s32 sh) {
    if (!opened) return;
    if (bound.draw_target != target) gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    bound.draw_target = target;
    // Viewport and scissor are not recorded, so they are set on each call, even when the target is
    // unchanged.
    gl.glViewportIndexedf(0, vx, vy, vw, vh);
    if (scissor) {
        gl.glEnable(GL_SCISSOR_TEST);
        // GL rejects a negative scissor size and would keep the previous rectangle. Clamping to 0
        // gives an empty rectangle, which discards everything drawn.
        gl.glScissor(sx, sy, sw > 0 ? sw : 0, sh > 0 ? sh : 0);
    } else {
        gl.glDisable(GL_SCISSOR_TEST);
    }
}

// Both shaders are compiled before either result is tested, so one attempt logs the errors of
// both. Any failure returns 0 with everything made here deleted.
u32 hw_program_create(const char* vertex_name, const char* vertex_source, const char* fragment_name,
                      const char* fragment_source) {
    if (!opened) return 0;
    GLuint vs = shader_compile(GL_VERTEX_SHADER, vertex_name, vertex_source);
    GLuint fs = shader_compile(GL_FRAGMENT_SHADER, fragment_name, fragment_source);
    GLuint p = 0;
    if (vs && fs) p = gl.glCreateProgram();
    if (p) {
        gl.glAttachShader(p, vs);
        gl.glAttachShader(p, fs);
        gl.glLinkProgram(p);
        GLint linked = 0;
        gl.glGetProgramiv(p, GL_LINK_STATUS, &linked);
        if (!linked) {
            char info[2048] = {};
            gl.glGetProgramInfoLog(p, sizeof info, nullptr, info);
            log_printf("shader %s: %s\n", fragment_name, info[0] ? info : "?");
            gl.glDeleteProgram(p);
            p = 0;
        }
    }
    // A shader attached to a program is only marked for deletion and lives as long as the program
    // does, so this is right after a successful link as well.
    if (vs) gl.glDeleteShader(vs);
    if (fs) gl.glDeleteShader(fs);
    if (p && !hw_device_check("program")) {
        gl.glDeleteProgram(p);
        p = 0;
    }
    return p;
}

// Creates the buffer together with a layout that reads prim_vertex records from it. On failure,
// names already created stay in buffer and layout, so the caller must still release those that are
// not 0.
bool hw_vertex_stream_create(u32 capacity, u32& buffer, u32& layout) {
    buffer = layout = 0;
    if (!opened || capacity == 0) return false;
    gl.glCreateBuffers(1, &buffer);
    if (!buffer) return false;
    gl.glNamedBufferData(buffer, (GLsizeiptr)capacity * sizeof(prim_vertex), nullptr, GL_STREAM_DRAW);
    gl.glGenVertexArrays(1, &layout);
    if (!layout) return false;
    gl.glBindVertexArray(layout);
    // Each attribute pointer call stores the buffer bound at that moment in the layout, so the
    // buffer must be bound before the loop and can be unbound after it.
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (const attribute& a : prim_attributes) {
        gl.glEnableVertexAttribArray(a.location);
        const void* at = reinterpret_cast<const void*>(a.offset);
        // The integer form delivers whole numbers to the shader; the other form would convert them
        // to floats.
        if (a.integer)
            gl.glVertexAttribIPointer(a.location, a.size, a.type, sizeof(prim_vertex), at);
        else
            gl.glVertexAttribPointer(a.location, a.size, a.type, a.normalised ? GL_TRUE : GL_FALSE,
                                     sizeof(prim_vertex), at);
    }
    gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The layout was bound and unbound directly above. Without this correction, hw_draw could find
    // its layout still recorded and draw with none bound.
    bound.layout = 0;
    return hw_device_check("vertex stream");
}

// Orphaning: storage is given up (data null) and new storage written. Handing
// the data to glBufferData itself would, for a store of the same size, let
// Mesa rewrite the old storage in place, which waits for every draw reading it.
static void buffer_orphan_write(GLuint buffer, GLsizeiptr bytes, const void* data, GLenum usage) {
    gl.glNamedBufferData(buffer, bytes, nullptr, usage);
    gl.glNamedBufferSubData(buffer, 0, bytes, data);
}

void hw_vertex_stream_write(u32 buffer, const prim_vertex* vertices, u32 count) {
    if (!opened || !buffer || count == 0) return;
    // Storage of just the batch's size, so no whole-capacity block is cleared.
    buffer_orphan_write(buffer, (GLsizeiptr)count * sizeof(prim_vertex), vertices, GL_STREAM_DRAW);
}

// The limit counts texels, not bytes, and each texel here is one u16 that the shader reads as an
// unsigned integer. The texture refers to the buffer object itself, so it follows later writes
// that replace the storage. On failure, non-zero names are left for the caller to release.
bool hw_texel_buffer_create(u32 texels, u32& buffer, u32& texture) {
    buffer = texture = 0;
    if (!opened || texels == 0 || texels > (u32)limits.texel_buffer_size) return false;
    gl.glCreateBuffers(1, &buffer);
    if (!buffer) return false;
    gl.glNamedBufferData(buffer, (GLsizeiptr)texels * sizeof(u16), nullptr, GL_STREAM_DRAW);
    gl.glCreateTextures(GL_TEXTURE_BUFFER, 1, &texture);
    if (!texture) return false;
    gl.glTextureBuffer(texture, GL_R16UI, buffer);
    return hw_device_check("texel buffer");
}

// One texel is four s32 values, 16 bytes: 100 texels take 1600 bytes, and hw_int_buffer_write then
// reads 400 values. Failure leaves names as hw_texel_buffer_create does.
bool hw_int_buffer_create(u32 texels, u32& buffer, u32& texture) {
    buffer = texture = 0;
    if (!opened || texels == 0 || texels > (u32)limits.texel_buffer_size) return false;
    gl.glCreateBuffers(1, &buffer);
    if (!buffer) return false;
    gl.glNamedBufferData(buffer, (GLsizeiptr)texels * 16, nullptr, GL_STREAM_DRAW);
    gl.glCreateTextures(GL_TEXTURE_BUFFER, 1, &texture);
    if (!texture) return false;
    gl.glTextureBuffer(texture, GL_RGBA32I, buffer);
    return hw_device_check("integer texel buffer");
}

void hw_int_buffer_write(u32 buffer, const s32* values, u32 texels) {
    if (!opened || !buffer || texels == 0) return;
    buffer_orphan_write(buffer, (GLsizeiptr)texels * 16, values, GL_STREAM_DRAW);
}

// The new storage holds exactly count texels, so a shader must not fetch beyond the latest write,
// even if the buffer was created larger.
void hw_texel_buffer_write(u32 buffer, const u16* texels, u32 count) {
    if (!opened || !buffer || count == 0) return;
    buffer_orphan_write(buffer, (GLsizeiptr)count * sizeof(u16), texels, GL_STREAM_DRAW);
}

// A core profile draws nothing without a vertex array bound, even when the vertex shader takes no
// attributes and works from the vertex number alone. This layout serves such draws.
u32 hw_empty_layout_create() {
    if (!opened) return 0;
    GLuint v = 0;
    gl.glGenVertexArrays(1, &v);
    return hw_device_check("empty layout") ? v : 0;
}

u32 hw_uniform_buffer_create(u32 bytes) {
    if (!opened) return 0;
    GLuint b = 0;
    gl.glCreateBuffers(1, &b);
    if (!b) return 0;
    gl.glNamedBufferData(b, bytes, nullptr, GL_DYNAMIC_DRAW);
    return hw_device_check("uniform buffer") ? b : 0;
}

void hw_uniform_buffer_write(u32 buffer, const void* data, u32 bytes) {
    if (opened && buffer) buffer_orphan_write(buffer, bytes, data, GL_DYNAMIC_DRAW);
}

u32 hw_sampler_create(bool linear) {
    if (!opened) return 0;
    GLuint s = 0;
    gl.glCreateSamplers(1, &s);
    if (!s) return 0;
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    gl.glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter);
    gl.glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
    gl.glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Pins sampling to level 0, so a texture bound with this sampler ignores its smaller levels.
    gl.glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
    gl.glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 0.0f);
    return hw_device_check("sampler") ? s : 0;
}

void hw_blend_set(hw_blend blend) {
    if (!opened || bound.blend == (int)blend) return;
    bound.blend = (int)blend;
    switch (blend) {
    case hw_blend::opaque: gl.glDisable(GL_BLEND); break;
    // Result is source + destination * second source colour, so the fragment shader must provide a
    // second output that scales what is already there. Alpha is simply replaced by the source's.
    case hw_blend::dual:
        gl.glEnable(GL_BLEND);
        gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        gl.glBlendFuncSeparate(GL_ONE, GL_SRC1_COLOR, GL_ONE, GL_ZERO);
        break;
    // Result is destination - source in colour: 200 - 50 leaves 150, and an rgba8 target stops at
    // 0. The alpha equation stays an addition with the destination weighted 0, so alpha is the
    // source's own and is not subtracted.
    case hw_blend::subtract:
        gl.glEnable(GL_BLEND);
        gl.glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        gl.glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    // The destination's alpha acts as a write protection: where it is 1 the old pixel stays, alpha
    // included, and where it is 0 the source replaces it.
    case hw_blend::masked:
        gl.glEnable(GL_BLEND);
        gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        gl.glBlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        break;
    }
}

void hw_depth_set(hw_depth depth) {
    if (!opened || bound.depth == (int)depth) return;
    bound.depth = (int)depth;
    switch (depth) {
    case hw_depth::off:
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDepthMask(GL_FALSE);
        break;
    case hw_depth::test:
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_GEQUAL);
        gl.glDepthMask(GL_FALSE);
        break;
    case hw_depth::test_write:
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_GREATER);
        gl.glDepthMask(GL_TRUE);
        break;
    }
}

// Flips which way up clip space maps to the target; depth remains 0..1 in both cases. The setting
// holds for later draws until it is changed back.
void hw_clip_origin_lower_left(bool lower_left) {
    if (!opened || lower_left == clip_lower_left) return;
    gl.glClipControl(lower_left ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    clip_lower_left = lower_left;
}

// Sampler 0 leaves the texture's own filter settings in force. Units from 5 up are ignored, since
// the record has no room for them.
void hw_texture_bind(u32 unit, u32 texture, u32 sampler) {
    if (!opened || unit >= texture_units) return;
    if (bound.texture[unit] != texture) gl.glBindTextureUnit(unit, texture);
    if (bound.sampler[unit] != sampler) gl.glBindSampler(unit, sampler);
    bound.texture[unit] = texture;
    bound.sampler[unit] = sampler;
}

// Draws count vertices as separate triangles, with uniforms at binding point 0. Blend, depth,
// target and textures come from the calls made before, so those must be set first.
void hw_draw(u32 program, u32 layout, u32 uniforms, s32 count, s32 first) {
    if (!opened || !program || count < 1 || first < 0) return;
    if (bound.program != program) gl.glUseProgram(program);
    if (bound.layout != layout) gl.glBindVertexArray(layout);
    if (bound.uniforms != uniforms) gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniforms);
    bound.program = program;
    bound.layout = layout;
    bound.uniforms = uniforms;
    gl.glDrawArrays(GL_TRIANGLES, first, count);
    submitted();
}

void hw_object_release(hw_object kind, u32& name) {
    if (opened && name) {
        switch (kind) {
        case hw_object::program: gl.glDeleteProgram(name); break;
        case hw_object::buffer: gl.glDeleteBuffers(1, &name); break;
        case hw_object::layout: gl.glDeleteVertexArrays(1, &name); break;
        case hw_object::sampler: gl.glDeleteSamplers(1, &name); break;
        }
        // Deletion can unbind the object and free its name for reuse. Forgetting the whole record,
        // not just one entry, costs a few repeated binds and covers all the kinds handled here.
        bindings_forget();
    }
    name = 0;
}

// Blocks until the GPU has completed all work given to it, so the device is then known idle
// without asking a fence.
void hw_device_finish() {
    if (!opened) return;
    gl.glFinish();
    busy = false;
}

// Asks without waiting whether the submitted work is done. The first query after new work places a
// fence behind it, and later queries ask that same fence until more work arrives. A closed device
// reports false, not idle.
bool hw_device_idle() {
    if (!opened) return false;
    if (!busy) return true;
    if (!fence_current) {
        if (idle_fence) gl.glDeleteSync(idle_fence);
        idle_fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        fence_current = idle_fence != nullptr;
        if (!idle_fence) return false;
    }
    // A timeout of 0 returns at once. Both an unfinished fence and a failed wait count as not
    // idle, and the fence is kept for the next query.
    const GLenum r = gl.glClientWaitSync(idle_fence, 0, 0);
    if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) return false;
    busy = false;
    return true;
}
