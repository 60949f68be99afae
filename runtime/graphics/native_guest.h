// The guest records the native 3-D renderer reads, as named fields over guest
// memory. Every read goes through the bounds-safe accessors; a pointer taken
// from game data is followed only when it is a RAM pointer (native_ram), so
// the native side declines, and the game draws, whenever a record is not
// where it should be.
#pragma once
#include "runtime/core/context.h"
#include "runtime/core/memory.h"

// A cached-segment address inside the 2 MB of RAM with `bytes` bytes after it.
// A word whose top byte is 0x80 but which points past the RAM is no record.
inline bool native_ram(u32 p, u32 bytes = 4) {
    // The offset is tested alone first, then with the record's length, so the last byte must still
    // lie in RAM. 0x801ffffc with 4 bytes passes because 0x1ffffc + 4 is exactly 0x200000, while
    // 0x801ffffd fails. Null, scratchpad (0x1f...) and uncached (0xa0...) addresses fail on the
    // top byte. Alignment is not tested, and the default length covers one word only, so pass the
    // full extent of a larger record or table.
    return (p >> 24) == 0x80 && (p & 0xffffff) < 0x200000 && (p & 0xffffff) + bytes <= 0x200000;
}

// A record is nothing but a guest address; derived types add accessors and no data. Nothing is
// cached, so each call reads guest memory again and two calls can differ if the game wrote in
// between. No accessor checks `at`, so a pointer from game data has to pass native_ram before it
// is wrapped.
struct native_record {
    u32 at;
    u32 u32_at(u32 o) const { return guest_read32(guest_cpu, at + o); }
    s32 s32_at(u32 o) const { return (s32)guest_read32(guest_cpu, at + o); }
    u16 u16_at(u32 o) const { return (u16)guest_read16(guest_cpu, at + o); }
    // The cast restores the sign: a halfword of 0xffff is -1 here and 65535 through u16_at.
    s16 s16_at(u32 o) const { return (s16)guest_read16(guest_cpu, at + o); }
    u8 u8_at(u32 o) const { return (u8)guest_read8(guest_cpu, at + o); }
};

// Guest words the renderer starts from (US build).
namespace native_globals {
constexpr u32 level_view = 0x800f05f4;        // the current level render view
constexpr u32 map_data = 0x800f06b8;
constexpr u32 material_table = 0x800f08e0;    // table of world_material pointers
constexpr u32 world_render_params = 0x800f91e4;
constexpr u32 depth_cue_tables = 0x800f9e00;
constexpr u32 player_object = 0x800f05cc;
constexpr u32 current_object = 0x800f05dc;
constexpr u32 decal_ring = 0x800fc89c;
constexpr u32 decal_texture_pair = 0x800f03a4;
constexpr u32 sky_record = 0x800f75ac;
// Scratchpad addresses never pass native_ram; as fixed addresses they are read directly.
constexpr u32 packet_write = 0x1f80006c;      // scratchpad: the game's primitive buffer position
constexpr u32 packet_limit = 0x1f800070;      // and its end
constexpr u32 light_matrix = 0x1f800020;      // scratchpad: the game's light matrix before bone rotation
constexpr u32 unlit_factors_rg = 0x1f800088;
constexpr u32 unlit_factor_b = 0x1f80008c;
}  // namespace native_globals

// For the fixed addresses above. If the word read is itself a pointer, it still needs native_ram
// before being followed.
inline u32 native_word(u32 address) { return guest_read32(guest_cpu, address); }

// `render_view`, as far as the native renderer reads it.
struct nv_render_view : native_record {
    s16 centre_x() const { return s16_at(104); }
    s16 centre_y() const { return s16_at(106); }
    u16 ot_count() const { return u16_at(108); }
    u16 depth_shift() const { return u16_at(112); }
    u16 depth_limit() const { return u16_at(114); }
    u32 ot_entry() const { return u32_at(124); }          // the table being built
    s16 scale(int i) const { return s16_at(132 + 2 * i); }  // 3 x 3 screen scale
    // Nine halfwords end at byte 181, and the 32-bit position starts at the next word boundary,
    // 184.
    s16 rotation(int i) const { return s16_at(164 + 2 * i); }
    // i runs from 0 to 2; 3 would read the projection at 196.
    s32 position(int i) const { return s32_at(184 + 4 * i); }
    u16 projection() const { return u16_at(196); }
    s16 far_colour(int i) const { return s16_at(200 + 2 * i); }
};

// `gte_matrix`: 3 x 3 s16 (4096 = 1) and a 32-bit translation.
struct nv_gte_matrix : native_record {
    // i runs from 0 to 8. A stored 2048 means 0.5.
    s16 m(int i) const { return s16_at(2 * i); }
    // The nine halfwords end at byte 17, so two bytes of padding precede the translation at 20.
    // The whole matrix takes 32 bytes, the length to give native_ram.
    s32 t(int i) const { return s32_at(20 + 4 * i); }
};

// --- World mesh ---
struct nv_map_data : native_record {
    u32 world_mesh() const { return u32_at(24); }
};
struct nv_world_mesh : native_record {
    u16 vertex_count() const { return u16_at(10); }
    u32 polygons() const { return u32_at(16); }
    u32 vertices() const { return u32_at(20); }
    u32 uv_table() const { return u32_at(24); }
};
struct nv_map_polygon : native_record {
    // Stride of the table: polygon n lies at polygons() + 16 * n.
    static constexpr u32 size = 16;
    // i runs from 0 to 3; 4 would read the material.
    u16 vertex(int i) const { return u16_at(2 * i); }
    u16 material() const { return u16_at(8); }
    u16 uv_selector() const { return u16_at(10); }
    u32 flags() const { return u32_at(12); }
};
struct nv_map_vertex : native_record {
    static constexpr u32 size = 8;
    s16 x() const { return s16_at(0); }
    s16 y() const { return s16_at(2); }
    s16 z() const { return s16_at(4); }
    // Red is bits 0-4, green bits 5-9 and blue bits 10-14, so 0x001f is full red alone.
    u16 colour() const { return u16_at(6); }  // 5:5:5, red low
};
struct nv_world_material : native_record {
    u8 first_byte() const { return u8_at(0); }  // bit 0: semi-transparent sky texture
    // The offsets are uneven because the clut (6) and the page (10) sit between the first three
    // corners. Any k outside 0 to 2 reads the fourth corner.
    u16 uv(int k) const { return u16_at(k == 0 ? 4 : k == 1 ? 8 : k == 2 ? 12 : 14); }
    // Overlaps the named accessors: entries 0 to 5 are uv(0), clut, uv(1), page, uv(2) and uv(3).
    u16 entry(int n) const { return u16_at(4 + 2 * n); }  // the u16 entries from +4
    u16 clut() const { return u16_at(6); }
    u16 page() const { return u16_at(10); }
};
struct nv_world_render_params : native_record {
    // Only bit 0 decides; a word of 2 counts as off.
    bool depth_cue() const { return u32_at(4) & 1; }
    s16 max_depth() const { return s16_at(84); }
    // Signed and unchecked, so bound it before using it to walk the cells.
    s32 visible_count() const { return s32_at(144); }
    // Gives an address, not a value: the cells are stored inside this record, 12 bytes apart, so
    // cell(2) is at + 460. Wrap the result in nv_visible_cell to read it.
    u32 cell(int i) const { return at + 436 + 12 * (u32)i; }
};
struct nv_visible_cell : native_record {
    u16 polygon_count() const { return u16_at(0); }
    u32 indices() const { return u32_at(8); }
};
struct nv_depth_cue_tables : native_record {
    u32 fog_table() const { return u32_at(4); }
    u32 clut_steps() const { return u32_at(8); }
    u16 entries() const { return u16_at(12); }
};

// --- Mesh instances ---
struct nv_mesh_instance : native_record {
    u32 flags() const { return u32_at(12); }
    u32 matrix() const { return u32_at(20); }
    u32 second_matrix() const { return u32_at(32); }
    // Counts are 16-bit, so count times stride cannot overflow a u32: 65535 primitives of 32 bytes
    // make 2097120.
    u16 vertex_count() const { return u16_at(36); }
    u16 primitive_count() const { return u16_at(38); }
    u32 vertices() const { return u32_at(44); }
    u32 primitives() const { return u32_at(48); }
    u32 colours() const { return u32_at(52); }
    u32 word_56() const { return u32_at(56); }
    s16 depth_bias() const { return s16_at(68); }
    s16 fog_factor() const { return s16_at(70); }
    s16 colour_base() const { return s16_at(72); }
    u8 byte_74() const { return u8_at(74); }
};
struct nv_mesh_primitive : native_record {
    static constexpr u32 size = 32;
    // For example 0x2c is four vertices (0x2c & 7), coloured per vertex (0x08) and textured
    // (0x20). The count field can hold up to 7, but the arrays below have room for four.
    u8 shape() const { return u8_at(0); }      // bits 0-2 vertices, 3 per-vertex colours, 5 textured
    // These are bit numbers, so the masks are 0x02, 0x04, 0x20 and 0x40.
    u8 control() const { return u8_at(1); }    // 1 nearest depth, 2 farthest, 5 vertex base, 6 skip
    u16 clut() const { return u16_at(2); }
    u8 blend() const { return u8_at(6); }      // bit 1 semi-transparent
    // One byte, unlike the 16-bit page of nv_world_material, so the two are not interchangeable.
    u8 page() const { return u8_at(7); }
    // j runs from 0 to 3 here and in the next two arrays; each takes 8 bytes, and j = 4 runs into
    // the following array or record.
    u16 vertex(int j) const { return u16_at(8 + 2 * j); }
    s16 colour(int j) const { return s16_at(16 + 2 * j); }
    u16 uv(int j) const { return u16_at(24 + 2 * j); }
};
struct nv_mesh_vertex : native_record {
    static constexpr u32 size = 8;
    s16 x() const { return s16_at(0); }
    s16 y() const { return s16_at(2); }
    s16 z() const { return s16_at(4); }
    // Signed, so a range check needs a lower bound as well as an upper one.
    s16 colour_index() const { return s16_at(6); }
};

// --- Objects (shadow, player flag) ---
struct nv_object : native_record {
    u32 class_descriptor() const { return u32_at(12); }
    s32 position_y() const { return s32_at(44); }
    s16 shadow_scale() const { return s16_at(52); }
    u32 model() const { return u32_at(136); }
    u32 shadow() const { return u32_at(144); }
    u32 collision() const { return u32_at(148); }
    u32 ground() const { return u32_at(152); }
    u32 motion() const { return u32_at(156); }
    // The last field read, which makes the extent to check for an object 180 bytes.
    u32 character() const { return u32_at(176); }
};
struct nv_shadow : native_record {
    s16 half_width() const { return s16_at(0); }
    s16 half_depth() const { return s16_at(2); }
    u32 texture() const { return u32_at(8); }
    u8 grey() const { return u8_at(13); }
};
struct nv_ground : native_record {
    s16 height() const { return s16_at(2); }
    s16 slope_a() const { return s16_at(16); }
    s16 slope_b() const { return s16_at(20); }
    // The raw word, not a bool reduced to one bit as in depth_cue().
    u32 valid() const { return u32_at(24); }
};

// --- Decals and sky ---
struct nv_decal : native_record {
    static constexpr u32 size = 24;
    // Three groups of three halfwords, each followed by one single value in the fourth place. i
    // runs from 0 to 2; a(3) would be polygon(), b(3) brightness() and c(3) texture_choice().
    s16 a(int i) const { return s16_at(2 * i); }
    s16 polygon() const { return s16_at(6); }
    s16 b(int i) const { return s16_at(8 + 2 * i); }
    s16 brightness() const { return s16_at(14); }
    s16 c(int i) const { return s16_at(16 + 2 * i); }
    s16 texture_choice() const { return s16_at(22); }
};
struct nv_sky_record : native_record {
    u16 scale() const { return u16_at(4); }
    u16 flags() const { return u16_at(6); }
    u16 layer_count() const { return u16_at(10); }
    u32 block() const { return u32_at(12); }
    u32 layers() const { return u32_at(16); }
};
struct nv_sky_block : native_record {
    u32 tag() const { return u32_at(0); }
    // Rows and columns are signed; reject values below 1 before multiplying them into a grid size.
    s16 rows() const { return s16_at(4); }
    s16 columns() const { return s16_at(6); }
    u32 grid() const { return u32_at(12); }
};
struct nv_sky_layer : native_record {
    static constexpr u32 size = 68;
    // The flag shares the halfword with a number, so mask it off first: 0x8003 is hidden, with 3
    // left under 0x7fff.
    u16 lower() const { return u16_at(0); }   // bit 15 hidden
    u16 upper() const { return u16_at(2); }
    // The 64 bytes after the first two halfwords hold 32 entries, so c runs from 0 to 31; 32 would
    // read the next layer.
    s16 texture(int c) const { return s16_at(4 + 2 * c); }
};

// --- Models ---
struct nv_skeleton : native_record {
    u32 flags() const { return u32_at(12); }
    u32 root_matrix() const { return u32_at(20); }
    u16 part_count() const { return u16_at(28); }
    u16 bone_count() const { return u16_at(30); }
    u32 parts() const { return u32_at(32); }
    // Bones are bone_record_size apart, not the 16 bytes of the parts table.
    u32 bones() const { return u32_at(36); }
    u32 model_data() const { return u32_at(40); }
};
struct nv_model_part : native_record {
    static constexpr u32 size = 16;
    u16 flags() const { return u16_at(0); }
    u16 frame() const { return u16_at(2); }
    // A signed halfword, despite the name; the number is its byte offset.
    s16 word_6() const { return s16_at(6); }
    u32 vertex_source() const { return u32_at(12); }
};
struct nv_model_data : native_record {
    u32 tag() const { return u32_at(0); }
    s16 flags() const { return s16_at(4); }
    u32 descriptors() const { return u32_at(8); }
};
struct nv_part_descriptor : native_record {
    static constexpr u32 size = 20;
    u16 frame_count() const { return u16_at(4); }
    u8 bone() const { return u8_at(6); }
    u16 second_a() const { return u16_at(8); }
    u16 second_b() const { return u16_at(10); }
    // Record n lies at frames() + 28 * n, with n below frame_count().
    u32 frames() const { return u32_at(16); }
};
struct nv_frame_record : native_record {
    // The fields read end at byte 24, but records are 28 apart, so step by this constant.
    static constexpr u32 size = 28;
    u8 flags() const { return u8_at(0); }
    s16 block_count() const { return s16_at(8); }
    u32 source_a() const { return u32_at(12); }
    u32 source_b() const { return u32_at(16); }
    u32 first_block() const { return u32_at(20); }
};
struct nv_prim_block : native_record {
    s16 type() const { return s16_at(0); }
    u16 count() const { return u16_at(2); }
    u16 flags() const { return u16_at(4); }
    // Read from the block itself, not a constant stride as in the other records, so blocks can
    // differ in length and are reached one after another from first_block(). It is signed: a value
    // of zero or less would not move such a walk forward.
    s16 size() const { return s16_at(6); }
};
struct nv_model_type : native_record {
    u32 flags() const { return u32_at(12); }
    u32 renderers() const { return u32_at(48); }
    s16 never_native() const { return s16_at(52); }
};
// Stride of the table at nv_skeleton::bones().
constexpr u32 bone_record_size = 112;
// Where a bone's matrix starts within its record: for bone 2 that is bones() + 2 * 112 + 48, or
// bones() + 272.
constexpr u32 bone_matrix_offset = 48;
