/*
 * Draws a picture held in main memory into a window with OpenGL. Initialisation fills a table of
 * entry points, then makes a shader program, a vertex array and a texture name. Each later call
 * uploads the pixels into that texture and draws four vertices whose positions the shader
 * computes. The table, the object names and the remembered texture size are shared by the whole
 * file, so initialisation must succeed before a picture is drawn, with the same context current
 * throughout.
 */
#include "runtime/shell/gl_present.h"

#include <GL/glcorearb.h>
#include <SDL2/SDL_video.h>

#include "runtime/core/log.h"

namespace {

// One list serves two expansions: the table's members and their loading. The name is also turned
// into the lookup string, so it must be GL's exact spelling; a function added here is declared and
// loaded without further code.
#define QEL_GL_FUNCTIONS(X)                                 \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                  \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)            \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                  \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)              \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                    \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)              \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                  \
    X(PFNGLVIEWPORTPROC, glViewport)                        \
    X(PFNGLCLEARCOLORPROC, glClearColor)                    \
    X(PFNGLCLEARPROC, glClear)                              \
    X(PFNGLCREATESHADERPROC, glCreateShader)                \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)              \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                  \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)              \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                  \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                    \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)              \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)          \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)          \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)    \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)              \
    X(PFNGLDISABLEPROC, glDisable)                          \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)

#define QEL_GL_DECLARE(type, name) type name = nullptr;
struct gl_functions {
    QEL_GL_FUNCTIONS(QEL_GL_DECLARE)
};
// The pointers stay null until loaded, which lets shutdown run even when initialisation never did.
gl_functions gl;

GLuint program = 0, vertex_array = 0, texture = 0;
// Size of the texture's current storage; 0 x 0 means none has been allocated yet.
int texture_width = 0, texture_height = 0;

// A full-window quad from the vertex number; texture row 0 is the top row.
const char* vertex_source = R"(#version 450 core
out vec2 uv;
void main() {
    vec2 p = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    gl_Position = vec4(p, 0.0, 1.0);
})";
const char* fragment_source = R"(#version 450 core
in vec2 uv;
layout(binding = 0) uniform sampler2D picture;
out vec4 colour;
void main() { colour = vec4(texture(picture, uv).rgb, 1.0); })";

// Returns 0 on failure, which is never a valid shader name, so the caller can test the result
// directly.
GLuint compile(GLenum kind, const char* source) {
    GLuint s = gl.glCreateShader(kind);
    gl.glShaderSource(s, 1, &source, nullptr);
    gl.glCompileShader(s);
    GLint ok = 0;
    gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        gl.glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

bool gl_present_init() {
    bool complete = true;
#define QEL_GL_LOAD(type, name)                                               \
    gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));           \
    if (!gl.name) complete = false;
    QEL_GL_FUNCTIONS(QEL_GL_LOAD)
#undef QEL_GL_LOAD
    if (!complete) return false;
    GLuint vs = compile(GL_VERTEX_SHADER, vertex_source), fs = compile(GL_FRAGMENT_SHADER, fragment_source);
    if (!vs || !fs) {
        log_printf("present: shader compile failed\n");
        return false;
    }
    program = gl.glCreateProgram();
    gl.glAttachShader(program, vs);
    gl.glAttachShader(program, fs);
    gl.glLinkProgram(program);
    // The shaders are attached, so GL only marks them here and frees them together with the
    // program.
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        log_printf("present: shader link failed\n");
        return false;
    }
    // The quad reads no vertex attributes, but a core profile refuses to draw without a vertex
    // array bound.
    gl.glGenVertexArrays(1, &vertex_array);
    gl.glGenTextures(1, &texture);
    texture_width = texture_height = 0;
    return true;
}

void gl_present_picture(const u32* pixels, int width, int height, int client_width, int client_height, int x,
                        int y, int w, int h) {
    // The context is shared with other drawing that may leave these on; a scissor box would also
    // limit the clear below.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_BLEND);
    gl.glViewport(0, 0, client_width, client_height);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are read as tightly packed 4-byte pixels; a row length left over from another upload
    // would skew the picture.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // 0xAARRGGBB words in host order are B, G, R, A bytes.
    if (width != texture_width || height != texture_height) {
        // New storage is needed only when the size changes. The filter must be set because GL's
        // default minifying filter expects mipmaps, and without them the texture would sample as
        // black.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        texture_width = width;
        texture_height = height;
    } else {
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    }
    // GL's viewport origin is the bottom left.
    gl.glViewport(x, client_height - y - h, w, h);
    gl.glUseProgram(program);
    gl.glBindVertexArray(vertex_array);
    // Vertices 0 to 3 land on bottom left, bottom right, top left and top right, an order that
    // makes two strip triangles cover the rectangle.
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl.glBindVertexArray(0);
    gl.glUseProgram(0);
}

// Zeroing the names and the size makes a second call harmless and forces a later start to allocate
// the texture again.
void gl_present_shutdown() {
    if (gl.glDeleteTextures && texture) gl.glDeleteTextures(1, &texture);
    if (gl.glDeleteVertexArrays && vertex_array) gl.glDeleteVertexArrays(1, &vertex_array);
    if (gl.glDeleteProgram && program) gl.glDeleteProgram(program);
    texture = vertex_array = program = 0;
    texture_width = texture_height = 0;
}
