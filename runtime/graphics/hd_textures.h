// HD texture replacement for the hardware renderer. The user's pack is a
// folder of images (PNG, JPEG, BMP or TGA) whose names tell which texture
// upload and which palette they replace:
//
//   texupload-KIND-TEXKEY-PALKEY-UWxUH-X-Y-WxH-PFIRST-LAST.ext
//
// KIND is P4 or P8 (4- or 8-bit texture), optionally with ST in front (the
// semi-transparency comes from the image's alpha); TEXKEY is the XXH3 (64-bit,
// seed 0) hash of the uploaded VRAM rectangle of UW x UH halfwords, PALKEY
// that of the LAST - FIRST + 1 palette entries from the start of the CLUT the
// primitive names; X, Y, W, H the replaced region inside the upload, in
// texels. Every upload into VRAM is hashed and followed; the renderer asks,
// per textured primitive, whether an image covers it.
//
// An image is decoded only once a draw asks for it (its texture and palette
// in VRAM), on one loader thread (behind one mutex and condition variable;
// each entry publishes its state atomically), and made into a mip-mapped
// texture on the main thread, at most 4 a frame. Decoded pixels that no draw
// asks for within a few frames are dropped again (the second time round an
// image's texture is made instead, so one drawn only now and then still
// shows), and all decoded pixels waiting for their texture stay within a
// fixed budget: past it an image is skipped for now and decoded when room is
// back.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "runtime/core/state_stream.h"
#include "runtime/graphics/renderer.h"

struct hd_pack_entry {
    u64 texture_key;
    u64 palette_key;
    u8 eight_bit;
    u8 semi_from_image;
    s32 upload_width, upload_height;
    s32 region_x, region_y, region_width, region_height;
    s32 palette_first, palette_last;
    std::string path;
    u32 texture;  // GL texture with its mip chain, 0 until created
    u8 failed;
    std::atomic<s32> load_state;  // 0 idle, 1 queued or decoding, 2 decoded, 3 decode failed
    std::vector<u8> pixels;       // RGBA, row-major (the loader's until state 2)
    s32 width, height;
    // Bytes of the decoding budget the pixels hold (the loader's until state 2).
    u64 budget_bytes;
    // Bytes the last decode wanted when the budget turned it away (0: none).
    u64 refused_bytes;
    s32 wanted_frame;  // the last frame a draw asked for the entry
    u8 pending;        // in the main thread's list of outstanding requests
    u8 dropped;        // its decoded pixels were dropped once, unused
};

enum hd_load_state : s32 { hd_idle = 0, hd_queued = 1, hd_decoded = 2, hd_decode_failed = 3 };

// One live upload: the "HDTX" save section holds these.
struct upload_record {
    s32 x, y, width, height;
    u64 key;
};
static_assert(sizeof(upload_record) == 24);

// A replacement that may cover primitives of one texture page.
struct hd_candidate {
    s32 x, y;           // the replaced region in the page, texels
    s32 width, height;  // texels
    u8 semi_from_image;
    hd_pack_entry* entry;
    u32 texture;        // 0 until the entry's texture exists
};

// What a file name says, parsed (false: the file is not part of the pack).
struct hd_name {
    u64 texture_key, palette_key;
    u8 eight_bit, semi_from_image;
    s32 upload_width, upload_height;
    s32 region_x, region_y, region_width, region_height;
    s32 palette_first, palette_last;
};
bool hd_parse_name(const char* name, hd_name& out);

// Keys of VRAM contents (vram_mirror), XXH3 64-bit with seed 0.
u64 hd_texture_key(s32 x, s32 y, s32 width, s32 height);
u64 hd_palette_key(s32 clut_x, s32 clut_y, s32 count);

// Settings the module reads (defaults = the settings' defaults).
struct hd_options_record {
    s32 enabled = 1;  // use the pack
};
extern hd_options_record hd_options;

struct hd_statistics {
    s32 uploads_seen, uploads_matched, images_loaded;
    s32 images_dropped;  // decoded, then dropped before a draw took them up
};
extern hd_statistics hd_stats;

// Indexes the pack in `folder` and up to 6 levels of sub-folders; an empty
// name does nothing. Folders reached through links are followed, each folder
// read once however many ways lead to it. Called once the hardware renderer
// exists.
void hd_index_pack(const std::string& folder);
// The index holds at least one image.
bool hd_active();
size_t hd_entry_count();
// An upload landed in vram_mirror at x, y (width x height halfwords).
void hd_track_upload(s32 x, s32 y, s32 width, s32 height);
// VRAM under this rectangle changed by other means (a copy).
void hd_invalidate_rect(s32 x, s32 y, s32 width, s32 height);
// The replacement to draw a textured primitive with, given the inclusive
// bounds of its texture coordinates; null when none is ready.
const hd_candidate* hd_find_replacement(const draw_state& state, s32 u_min, s32 v_min, s32 u_max, s32 v_max);
const std::vector<upload_record>& hd_live_uploads();
// Waits until the loader has nothing queued or in hand (tests).
void hd_loader_wait_idle();
// Decoded pixels are dropped when no draw asked for them in this many frames.
constexpr s32 hd_unused_frame_limit = 4;
// Decoded pixels waiting for their texture stay within this many bytes (one
// image alone may pass it, so no image is too large to be shown at all).
constexpr u64 hd_decoded_budget = 512ull << 20;
// Bytes of decoded pixels held now (waiting for their texture or a drop).
u64 hd_decoded_bytes();
// Another budget until the next hd_reset (tests).
void hd_set_decoded_budget(u64 bytes);
// The "HDTX" save-state section: the live uploads.
void hd_state_section(state_stream& s);
// The closing line of a run that used the pack.
void hd_report();

// The renderer's device is closing: the replacement textures are released
// and their entries count as failed (their pixels are gone).
void hd_device_closing();

// Forgets the index, the uploads, the cache and the counters (the machine
// reset). The renderer's textures are released while its device is open.
void hd_reset();
