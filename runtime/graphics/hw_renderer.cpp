// The hardware renderer's resources: init, the internal scale, reset.
#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/graphics/hw_internal.h"
#include "runtime/graphics/hw_shaders.h"

// Builds, resizes, clears and tears down the GL resources behind the hardware renderer, with one
// shared record, hw, holding every object name and the current state. hw_init calls hw_shutdown,
// creates everything at the chosen scale and sets hw.ready last; renderer_set_scale later swaps
// the scale-dependent textures while the rest stays. Full-screen passes follow a fixed order: bind
// target, blend, depth and texture, then cbuffer_update to pick a uniform slot, then full_draw,
// which reads that slot. Exact shader variants are compiled on demand and cached by an index
// packed from their features.
hw_renderer_record hw;
prim_vertex hw_staging[batch_capacity];
// One record for each triangle the staging array can hold. The exact vertex stage finds a
// triangle's record from gl_VertexID / 3, so records have to stay in the order of the vertices.
exact_record hw_planes[batch_capacity / 3];
staged_span hw_spans[batch_capacity / 3];
hw_options_record hw_options;
// The host's callbacks. Neither hw_reset nor hw_shutdown touches them, so they outlive both.
hw_link_table hw_links;
hw_statistics hw_stats;

namespace {

// Alpha 0 matters as well as the colour: alpha holds the mask bit, so a cleared picture has no
// masked pixels.
const float black[4] = {0, 0, 0, 0};

// VRAM target, its sampling copy and target 0's framebuffer at scale n; all
// or nothing.
struct vram_set {
    u32 texture, copy, target;
};

// Each step runs only if the one before gave a name, so a nonzero target proves that all three
// exist. On failure both textures are released and the caller must not use out; renderer_set_scale
// relies on this to keep its old picture.
bool vram_set_create(int n, u32 depth, vram_set& out) {
    out = {};
    out.texture = hw_texture_create(hw_format::rgba8, vram_width * n, vram_height * n);
    if (out.texture) out.copy = hw_texture_create(hw_format::rgba8, vram_width * n, vram_height * n);
    if (out.copy) out.target = hw_target_create(out.texture, depth);
    if (out.target) return true;
    hw_texture_release(out.texture);
    hw_texture_release(out.copy);
    return false;
}

void depth_target_attach() {
    // Target 0 and 1 framebuffers take the native depth buffers when they exist.
    hw_target_release(hw.vram_target);
    // A framebuffer's depth attachment is fixed when it is created here, so new depth textures
    // need a new framebuffer. If the one with depth fails, a second without it keeps 2D drawing
    // possible.
    hw.vram_target = hw_target_create(hw.vram_texture, hw.depth_texture[0]);
    if (!hw.vram_target) hw.vram_target = hw_target_create(hw.vram_texture, 0);
    if (hw.inbetween_texture) {
        hw_target_release(hw.inbetween_target);
        hw.inbetween_target = hw_target_create(hw.inbetween_texture, hw.depth_texture[1]);
        if (!hw.inbetween_target) hw.inbetween_target = hw_target_create(hw.inbetween_texture, 0);
        // Without a framebuffer the in-between texture is of no use, so it goes too. Target 1 then
        // counts as absent, which depth_index_current checks.
        if (!hw.inbetween_target) hw_texture_release(hw.inbetween_texture);
    }
}

// Both sides grow with n: with the 1024x512 picture the shaders assume, scale 4 asks for 4096x2048
// and scale 16 for 16384x8192.
bool scale_fits(int n) { return hw_target_size_fits(vram_width * n, vram_height * n); }

// Needs an open device, so hw_shutdown calls it before hw_device_close. It deals only with GL
// objects and hw.fetch; the remaining fields, such as exact_failed and uniform_valid, are cleared
// when hw_shutdown replaces the whole record.
void release_all() {
    for (offscreen_target& t : hw.offscreen) {
        hw_target_release(t.target);
        hw_texture_release(t.colour);
        hw_texture_release(t.depth);
    }
    hw_target_release(hw.vram_target);
    hw_target_release(hw.reduced_target);
    hw_texture_release(hw.reduced_texture);
    hw_target_release(hw.inbetween_target);
    hw_texture_release(hw.vram_texture);
    hw_texture_release(hw.copy_texture);
    hw_texture_release(hw.upload_texture);
    hw_object_release(hw_object::buffer, hw.upload_buffer);
    hw_texture_release(hw.inbetween_texture);
    hw_texture_release(hw.depth_texture[0]);
    hw_texture_release(hw.depth_texture[1]);
    for (u32& p : hw.prim_program) hw_object_release(hw_object::program, p);
    for (u32& p : hw.exact_program) hw_object_release(hw_object::program, p);
    hw.fetch = false;
    hw_texture_release(hw.palette_texture);
    hw_texture_release(hw.plane_texture);
    hw_object_release(hw_object::buffer, hw.plane_buffer);
    hw_object_release(hw_object::program, hw.upload_program);
    hw_object_release(hw_object::program, hw.upload_masked_program);
    hw_object_release(hw_object::program, hw.present_program);
    hw_object_release(hw_object::program, hw.blit_program);
    hw_object_release(hw_object::program, hw.copy_program);
    hw_object_release(hw_object::program, hw.copy_masked_program);
    hw_object_release(hw_object::buffer, hw.vertex_buffer);
    for (u32& u : hw.uniforms) hw_object_release(hw_object::buffer, u);
    hw_object_release(hw_object::layout, hw.prim_layout);
    hw_object_release(hw_object::layout, hw.empty_layout);
    hw_object_release(hw_object::sampler, hw.linear_sampler);
    hw_object_release(hw_object::sampler, hw.point_sampler);
}

}  // namespace

// Counts down from 16 to the first scale that fits. If 9 and above are refused, it returns 8; if
// even 1 is refused, the loop ends at 0, which hw_init takes as a failure.
int hw_scale_limit() {
    if (!hw_device_ready()) return 0;
    int n = 16;
    while (n > 0 && !scale_fits(n)) --n;
    return n;
}

// Packs a variant into an index: bits 0 to 2 texture depths, 3 to 9 shape, 10 two passes, 11 and
// 12 where the destination pixel comes from. Features 8 and 16 with two_passes give 2 | 4 | 1024 =
// 1030. The filter (2) and HD (4) features are dropped, as the exact shader has no code for them.
// exact_program_get unpacks the same layout, so the two must change together.
u32 exact_program_index(u32 features, bool two_passes, bool fetch) {
    const u32 depths = ((features & 1) ? 1u : 0u) | ((features & 8) ? 2u : 0u) | ((features & 16) ? 4u : 0u);
    const u32 shape = (features & feature_shape) >> feature_shape_shift;
    // 0 reads no destination, 1 reads the sampling copy and 2 uses framebuffer fetch. The fetch
    // argument counts only when feature_under is set, so batches that read nothing share one
    // program either way.
    const u32 destination = !(features & feature_under) ? 0 : fetch ? 2 : 1;
    return depths | shape << 3 | (two_passes ? 1u : 0u) << 10 | destination << 11;
}

// Returns the cached program or compiles it on first use. A failed build is remembered in
// exact_failed and gives 0 from then on, so a variant the driver refuses is not compiled again at
// each draw. Only a new hw record, made in hw_shutdown, forgets the failure.
u32 exact_program_get(u32 index) {
    if (index >= (u32)exact_programs) return 0;
    if (hw.exact_program[index] || hw.exact_failed[index]) return hw.exact_program[index];
    // The variant's defines right after the #version lines of both stages
    // (the vertex stage fetches only what the fragment stage reads).
    const u32 depths = (index & 1) | ((index & 2) ? 8u : 0u) | ((index & 4) ? 16u : 0u);
    // Undoes the packing of exact_program_index: for index 1030 the low bits 6 become 8 | 16 = 24
    // for PS_FEATURES, and the shape is 0.
    std::string defines = "#define PS_EXACT\n#define PS_FEATURES " + std::to_string(depths) +
                          "\n#define PS_SHAPE " + std::to_string((index >> 3) & 127) + "\n";
    // Without bit 10 the pass_mode tests are compiled out, so such a program must not be used for
    // a batch drawn in two passes: it would draw all the pixels in both.
    if (!(index & 1024)) defines += "#define PS_ONE_PASS\n";
    const u32 destination = index >> 11;
    if (destination == 1) defines += "#define PS_UNDER\n";
    // GLSL wants #extension before any ordinary code, so it goes in front of the other defines,
    // directly below #version.
    if (destination == 2) defines = "#extension GL_EXT_shader_framebuffer_fetch : require\n#define PS_FETCH\n" + defines;
    std::string fragment = ps_prim.source, vertex = vs_prim.source;
    // #version has to stay the first line of the shader, so the defines go in after the first line
    // break.
    fragment.insert(fragment.find('\n') + 1, defines);
    vertex.insert(vertex.find('\n') + 1, "#define PS_EXACT\n");
    hw.exact_program[index] = hw_program_create(vs_prim.name, vertex.c_str(), ps_prim.name, fragment.c_str());
    hw.exact_failed[index] = hw.exact_program[index] == 0;
    return hw.exact_program[index];
}

// Starts from nothing by way of hw_shutdown, so it can be called again on a live renderer. A
// failed return leaves hw.ready false, with the objects made so far still recorded in hw; the next
// hw_shutdown, or the one at the start of the next hw_init, releases them.
bool hw_init(void* (*load)(const char*), bool window, void* context, int scale) {
    hw_shutdown();
    if (!hw_device_open(load)) return false;
    hw.window = window;
    hw.context = context;
    // 1. The scale, refused above the device's limits.
    int s = std::clamp(scale, 1, 16);
    if (!scale_fits(s)) {
        int fit = hw_scale_limit();
        log_printf("hw renderer: %dx internal resolution (%dx%d) exceeds the GL limit (%d); using %dx\n", s,
                   vram_width * s, vram_height * s, hw_device_limits().texture_size, fit);
        // fit is 0 when not even the console's own resolution fits; otherwise init goes on at the
        // largest scale that does.
        if (fit < 1) return false;
        s = fit;
    }
    // Set before anything else is built, because inbetween_target_create, native_depth_create and
    // the uniforms read the scale from here.
    hw.scale = s;
    // 4. VRAM target, sampling copy, upload texture.
    vram_set v;
    // Made without depth for now: native_depth_create replaces this framebuffer further down, once
    // the depth textures exist.
    if (!vram_set_create(s, 0, v)) {
        log_printf("hw renderer: VRAM target not created\n");
        return false;
    }
    hw.vram_texture = v.texture;
    hw.copy_texture = v.copy;
    hw.vram_target = v.target;
    hw_target_clear(hw.vram_target, black, -1);
    // Sized for the whole VRAM in console pixels, not scaled ones. The upload shader does the
    // enlarging, so renderer_set_scale can leave this buffer alone.
    if (!hw_texel_buffer_create(vram_width * vram_height, hw.upload_buffer, hw.upload_texture)) {
        log_printf("hw renderer: upload buffer not created\n");
        return false;
    }
    // 5. The shaders, all compiled (each failure logged), then the buffers
    // and states, every one checked.
    bool programs = true;
    for (int i = 0; i < prim_variants; ++i) {
        // The variant's features go right after the #version line.
        std::string source = ps_prim.source;
        std::string defines = "#define PS_FEATURES " + std::to_string(prim_variant_features[i]) + "\n";
        // The untextured variant has no pass_mode tests, so it suits only batches drawn in a
        // single pass.
        if (prim_variant_features[i] == 0) defines += "#define PS_ONE_PASS\n";
        source.insert(source.find('\n') + 1, defines);
        hw.prim_program[i] = hw_program_create(vs_prim.name, vs_prim.source, ps_prim.name, source.c_str());
        // The compile stands on its own line, outside the &&, so one failing variant does not keep
        // the following ones from being tried and logged.
        programs = programs && hw.prim_program[i];
    }
    // The exact variants are made when first drawn; the largest of each kind
    // is made now, so that a driver that cannot build them fails here. Without
    // the fetch variant the sampling copy serves instead.
    for (u32 depths : {0u, 1u | 8u | 16u})
        programs = programs && exact_program_get(exact_program_index(depths | feature_shape, true, false));
    // True only if the device offers framebuffer fetch and the largest variant using it builds. A
    // failure here is not fatal, since programs is left untouched.
    hw.fetch = hw_device_limits().framebuffer_fetch &&
               exact_program_get(exact_program_index(feature_shape | feature_under | 16, true, true));
    // Without fetch, blending that needs the pixel underneath depends on this variant and the
    // sampling copy, so its failure does end init.
    if (!hw.fetch) programs = programs && exact_program_get(exact_program_index(feature_shape | feature_under | 16, true, false));
    hw.upload_program = hw_program_create(vs_full.name, vs_full.source, ps_upload.name, ps_upload.source);
    hw.present_program = hw_program_create(vs_full.name, vs_full.source, ps_present.name, ps_present.source);
    hw.blit_program = hw_program_create(vs_full.name, vs_full.source, ps_blit.name, ps_blit.source);
    hw.copy_program = hw_program_create(vs_full.name, vs_full.source, ps_copy.name, ps_copy.source);
    std::string masked_upload = ps_upload.source;
    masked_upload.insert(masked_upload.find('\n') + 1, "#define UPLOAD_MASKED\n");
    hw.upload_masked_program = hw_program_create(vs_full.name, vs_full.source, ps_upload.name, masked_upload.c_str());
    std::string masked_copy = ps_copy.source;
    masked_copy.insert(masked_copy.find('\n') + 1, "#define COPY_MASKED\n");
    hw.copy_masked_program = hw_program_create(vs_full.name, vs_full.source, ps_copy.name, masked_copy.c_str());
    if (!programs || !hw.upload_program || !hw.present_program || !hw.blit_program || !hw.copy_program ||
        !hw.copy_masked_program || !hw.upload_masked_program)
        return false;
    if (!palette_texture_create()) {
        log_printf("hw renderer: palette texture not created\n");
        return false;
    }
    // Six texels for each triangle, matching gl_VertexID / 3 * 6 in the exact vertex stage:
    // vertices 3 to 5 read texels 6 to 11. Dividing first counts whole triangles only.
    if (!hw_int_buffer_create(batch_capacity / 3 * 6, hw.plane_buffer, hw.plane_texture)) {
        log_printf("hw renderer: plane buffer not created\n");
        return false;
    }
    if (!hw_vertex_stream_create(batch_capacity, hw.vertex_buffer, hw.prim_layout)) {
        log_printf("hw renderer: vertex buffer not created\n");
        return false;
    }
    // The core profile refuses to draw without a vertex array object, even for full_draw, whose
    // corners come from gl_VertexID alone.
    hw.empty_layout = hw_empty_layout_create();
    bool uniforms = true;
    // The assignment comes before the &&, so the remaining slots are still created after one has
    // failed.
    for (u32& u : hw.uniforms) uniforms = (u = hw_uniform_buffer_create(sizeof(hw_uniforms))) && uniforms;
    hw.linear_sampler = hw_sampler_create(true);
    hw.point_sampler = hw_sampler_create(false);
    if (!hw.empty_layout || !uniforms || !hw.linear_sampler || !hw.point_sampler) {
        log_printf("hw renderer: pipeline state not created\n");
        return false;
    }
    // 7. In-between target and native depth buffers.
    inbetween_target_create();
    native_depth_create();
    batches_clear();
    hw.presented = -1;
    hw.current_target = 0;
    // The last gate before ready is set, so a failed check leaves renderer_ready false.
    if (!hw_device_check("init")) return false;
    hw.ready = true;
    log_printf("hw renderer: %dx internal resolution (%dx%d VRAM)\n", s, vram_width * s, vram_height * s);
    return true;
}

// The order matters: the HD textures and the native queue are told first, the GL objects go while
// the device is still open, and the device closes last. It also works with no device, as in the
// first hw_init, where release_all is skipped. Replacing the record drops the uniform cache and
// the compile failures, which mean nothing in another context.
void hw_shutdown() {
    hd_device_closing();
    native_queue_reset();
    if (hw_device_ready()) release_all();
    hw = hw_renderer_record{};
    hw.presented = -1;
    hw_device_close();
}

// Options, counters and the native queue go back to their defaults even when there is no renderer;
// the rest needs hw.ready.
void hw_reset() {
    hw_options = hw_options_record{};
    hw_stats = hw_statistics{};
    native_queue_reset();
    if (!hw.ready) return;
    batches_clear();
    hw.current_target = 0;
    hw.presented = -1;
    // Nothing is left to synchronise, because the whole cleared picture is copied to the sampling
    // copy a few lines below.
    hw.dirty_valid = false;
    hw.screenshot.clear();
    hw.screenshot_error = 0;
    hw_target_clear(hw.vram_target, black, 0.0f);
    // The shaders read palettes from a texture of their own, not from VRAM, so the clear has to be
    // announced for the full VRAM rectangle.
    palette_slots_touch(0, 0, vram_width, vram_height);
    hw_texture_copy(hw.vram_texture, 0, 0, hw.copy_texture, 0, 0, vram_width * hw.scale, vram_height * hw.scale);
    if (hw.inbetween_target) hw_target_clear(hw.inbetween_target, black, 0.0f);
    depth_stamps_reset();
}

void* hw_context_get() { return hw.ready ? hw.context : nullptr; }
int renderer_scale_get() { return hw.scale; }
bool renderer_ready() { return hw.ready && hw.vram_texture; }

// Builds and fills the new picture before giving up the old one, so a refusal or a failed
// allocation leaves both picture and scale as they were. Does nothing when the clamped scale is
// already set.
void renderer_set_scale(int n) {
    n = std::clamp(n, 1, 16);
    if (!renderer_ready() || n == hw.scale) return;
    if (!scale_fits(n)) {
        log_printf("hw renderer: %dx internal resolution (%dx%d) exceeds the GL limit (%d); staying at %dx\n", n,
                   vram_width * n, vram_height * n, hw_device_limits().texture_size, hw.scale);
        return;
    }
    // Primitives still in the batch belong to the old picture, so they are drawn into it before it
    // is stretched.
    hw_flush();
    vram_set v;
    if (!vram_set_create(n, 0, v)) {
        log_printf("resolution change to %dx failed (out of video memory?)\n", n);
        return;
    }
    // The old picture stretched into the new one with point sampling.
    hw_target_bind(v.target, 0, 0, (float)(vram_width * n), (float)(vram_height * n), false);
    hw_blend_set(hw_blend::opaque);
    hw_depth_set(hw_depth::off);
    hw_texture_bind(0, hw.vram_texture, hw.point_sampler);
    const float none[4] = {0, 0, 0, 0};
    // hw.scale is still the old value here, which does no harm because the blit shader reads no
    // uniforms.
    cbuffer_update(0, none);
    full_draw(hw.blit_program);
    hw_texture_bind(0, 0, 0);
    hw_target_release(hw.vram_target);
    hw_texture_release(hw.vram_texture);
    hw_texture_release(hw.copy_texture);
    hw.vram_texture = v.texture;
    hw.copy_texture = v.copy;
    hw.vram_target = v.target;
    // Set before the three calls below, which size their textures by the scale. The depth buffers
    // come last, as they are attached to both the new VRAM and in-between targets.
    hw.scale = n;
    palette_texture_create();
    inbetween_target_create();
    native_depth_create();
    // The new sampling copy has not been filled yet, so all of VRAM is marked dirty. The rectangle
    // is in console pixels, hence no factor n.
    hw.dirty[0] = 0;
    hw.dirty[1] = 0;
    hw.dirty[2] = vram_width;
    hw.dirty[3] = vram_height;
    hw.dirty_valid = true;
    log_printf("hw renderer: %dx internal resolution (%dx%d VRAM)\n", n, vram_width * n, vram_height * n);
}

// Looks for a slot that already holds exactly these values and reuses it without a buffer write;
// otherwise it overwrites slots in turn. The scale is part of the compared value, so a scale
// change cannot match an old slot. The order of the fields follows the cb block in the shaders.
void cbuffer_update_with(int pass_mode, int filt, const float src[4]) {
    const hw_uniforms u{(float)hw.scale, hw.scale, pass_mode, filt, {src[0], src[1], src[2], src[3]}};
    for (u32 i = 0; i < uniform_slots; ++i) {
        if (hw.uniform_valid[i] && std::memcmp(&hw.uniform_values[i], &u, sizeof u) == 0) {
            hw.uniform_current = i;
            return;
        }
    }
    u32 i = hw.uniform_next;
    hw.uniform_next = (i + 1) % uniform_slots;
    hw_uniform_buffer_write(hw.uniforms[i], &u, sizeof u);
    hw.uniform_values[i] = u;
    hw.uniform_valid[i] = true;
    hw.uniform_current = i;
}

u32 uniforms_current() { return hw.uniforms[hw.uniform_current]; }

void cbuffer_update(int pass_mode, const float src[4]) { cbuffer_update_with(pass_mode, hw_options.filter, src); }

// Three vertices make the single triangle that vs_full spreads over the viewport. Uses the slot
// chosen by the last cbuffer_update, so that call, the target and the texture must come first.
void full_draw(u32 program) { hw_draw(program, hw.empty_layout, uniforms_current(), 3); }

// Draws the rectangle at x, y, where each target pixel p takes source pixel p * step + (dx, dy).
// With step 1 and dx 200, column 100 is read from column 300; with step 2 every second pixel is
// taken. The source must not be the texture behind dest_target, since GL leaves reading a texture
// while drawing into it undefined.
void copy_draw(u32 source, u32 dest_target, s32 x, s32 y, s32 width, s32 height, s32 dx, s32 dy, s32 step,
               float mask_flags) {
    hw_target_bind(dest_target, (float)x, (float)y, (float)width, (float)height, false);
    hw_blend_set(hw_blend::opaque);
    hw_depth_set(hw_depth::off);
    hw_texture_bind(0, source, hw.point_sampler);
    const float offset[4] = {(float)dx, (float)dy, (float)step, mask_flags};
    cbuffer_update(0, offset);
    full_draw(mask_flags != 0 ? hw.copy_masked_program : hw.copy_program);
}

// The in-between picture is optional: on failure both names end up unset and the callers carry on.
// The framebuffer starts without depth, so native_depth_create has to follow.
void inbetween_target_create() {
    hw_target_release(hw.inbetween_target);
    hw_texture_release(hw.inbetween_texture);
    hw.inbetween_texture = hw_texture_create(hw_format::rgba8, vram_width * hw.scale, vram_height * hw.scale);
    if (!hw.inbetween_texture) return;
    hw.inbetween_target = hw_target_create(hw.inbetween_texture, 0);
    if (!hw.inbetween_target) {
        hw_texture_release(hw.inbetween_texture);
        return;
    }
    hw_target_clear(hw.inbetween_target, black, -1);
}

// A depth buffer that cannot be made is logged and left out; depth_recent then reports false for
// it. Both are created before depth_target_attach, which rebuilds the framebuffers around them.
void native_depth_create() {
    for (int i = 0; i < 2; ++i) {
        hw_texture_release(hw.depth_texture[i]);
        hw.depth_texture[i] = hw_texture_create(hw_format::depth32f, vram_width * hw.scale, vram_height * hw.scale);
        if (!hw.depth_texture[i]) log_printf("native 3D: depth buffer %d not created\n", i);
    }
    depth_target_attach();
    // No colour is passed because renderer_set_scale has just drawn the stretched picture into
    // this target; only depth is to start at 0.
    if (hw.vram_target) hw_target_clear(hw.vram_target, nullptr, 0.0f);
    if (hw.inbetween_target) hw_target_clear(hw.inbetween_target, nullptr, 0.0f);
    depth_stamps_reset();
}

void depth_stamps_reset() {
    // Far enough back that no buffer counts as recent: at frame 0 the age is already 1000, against
    // the limit of 4 in depth_recent.
    for (s32& s : hw.depth_stamp) s = -1000;
}

int depth_index_current() {
    if (hw.current_target >= offscreen_first) return hw.current_target;
    if (hw.current_target == 1 && hw.inbetween_target) return 1;
    return 0;
}

// Targets 0 and 1 have their depth in hw.depth_texture, the off-screen ones in their own record,
// counted from offscreen_first. A buffer stamped at frame 100 counts as recent up to and including
// frame 104.
bool depth_recent() {
    int i = depth_index_current();
    bool exists = i >= offscreen_first ? hw.offscreen[i - offscreen_first].depth != 0 : hw.depth_texture[i] != 0;
    return exists && frame_counter - hw.depth_stamp[i] <= 4;
}
