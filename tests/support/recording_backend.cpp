/*
 * Stands in for the renderer's function table: each entry appends one record to the shared static
 * call list, and the five drawing entries then forward the same arguments to the software renderer
 * when the draw flag is set. Uploads, downloads and BMP writes are forwarded whatever the flag
 * says, while presenting and target selection are only recorded.
 */
#include "tests/support/recording_backend.h"

#include "runtime/graphics/software_renderer.h"

namespace {
using rb = recording_backend;

// The reference points into the call list, so the caller must fill in state, corners or data
// before the next record, which may move the elements.
backend_call& record(const char* op, std::initializer_list<s32> args) {
    rb::calls.push_back({op, args, {}, {}, {}, primitive_depth_current});
    return rb::calls.back();
}

void triangle(const gpu_vertex* c, const draw_state& s) {
    auto& call = record("triangle", {});
    call.corners.assign(c, c + 3);
    call.state = s;
    if (rb::draw_too) software_backend.draw_triangle(c, s);
}
void sprite(s32 x, s32 y, s32 w, s32 h, s32 u, s32 v, u32 colour, const draw_state& s) {
    // The colour is kept as a signed integer: 0xFFFFFFFF reads back as -1 until cast to u32.
    record("sprite", {x, y, w, h, u, v, (s32)colour}).state = s;
    if (rb::draw_too) software_backend.draw_sprite(x, y, w, h, u, v, colour, s);
}
void segment(const line_point& a, const line_point& b, const draw_state& s) {
    record("segment", {a.x, a.y, (s32)a.colour, b.x, b.y, (s32)b.colour}).state = s;
    if (rb::draw_too) software_backend.draw_segment(a, b, s);
}
void fill(s32 x, s32 y, s32 w, s32 h, u32 colour) {
    record("fill", {x, y, w, h, (s32)colour});
    if (rb::draw_too) software_backend.fill_rect(x, y, w, h, colour);
}
void copy(s32 sx, s32 sy, s32 dx, s32 dy, s32 w, s32 h, const draw_state& s) {
    record("copy", {sx, sy, dx, dy, w, h}).state = s;
    if (rb::draw_too) software_backend.copy_rect(sx, sy, dx, dy, w, h, s);
}
void upload(s32 x, s32 y, s32 w, s32 h, const u16* data, const draw_state& s) {
    auto& call = record("upload", {x, y, w, h});
    call.data.assign(data, data + (size_t)w * h);
    call.state = s;
    // Forwarded without asking the draw flag, because a later download reads its pixels from the
    // software renderer.
    software_backend.upload_rect(x, y, w, h, data, s);
}
bool download(s32 x, s32 y, s32 w, s32 h, u16* out) {
    record("download", {x, y, w, h});
    return software_backend.download_rect(x, y, w, h, out);
}
void present(const display_record& d) { record("present", {d.x, d.y, d.width, d.height, d.in_between}); }
bool write_bmp(const display_record& d, const char* path) {
    record("write_bmp", {d.x, d.y, d.width, d.height});
    return software_backend.write_frame_bmp(d, path);
}
void select_target(int target) { record("target", {target}); }

// The null last entry is the only difference between the two tables: it tells the renderer that no
// target selection is offered.
const renderer_backend plain = {triangle, sprite, segment, fill, copy, upload, download, present, write_bmp, nullptr};
const renderer_backend targets = {triangle, sprite, segment, fill,     copy,
                                  upload,   download, present, write_bmp, select_target};
}  // namespace

const renderer_backend* recording_backend::table() { return with_target ? &targets : &plain; }

// Returns copies in call order, so the result stays valid after the call list is cleared.
std::vector<backend_call> recording_backend::of(const std::string& op) {
    std::vector<backend_call> out;
    for (const auto& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}
