// Level work buffers: allocated zeroed when the level starts, handed to the
// trail's pair record and mesh asset, freed when the level ends.
#include "game/declarations/overlays/level_buffers_decl.h"

#include "game/kernel/heap.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 sizes[3] = {level_buffers::vertex_bytes, level_buffers::primitive_bytes, level_buffers::asset_bytes};
}

// A buffer the heap cannot give is logged and left 0 wherever it is handed
// on (its readers then find no table rather than one at address 0).
void level_buffers_alloc_in(guest_context& ctx, const level_buffers_layout& l) {
    charge(ctx, 30);
    u32 buffer[3];
    for (u32 i = 0; i < 3; ++i) {
        buffer[i] = call<heap_alloc_zeroed>(ctx, sizes[i], l.image.address(l.tag(i)));
        if (buffer[i] == 0) log_printf("level buffers: no heap block of %u bytes for buffer %u\n", sizes[i], i);
        guest_write32(ctx, l.image.address(l.pointer(i)), buffer[i]);
    }
    const mesh_asset asset(ctx, l.image.address(l.asset()));
    asset.set_primitives(buffer[2]);
    const level_buffer_pair pair(ctx, l.image.address(l.pair()));
    pair.set_vertices(guest_read32(ctx, l.image.address(l.pointer(0))));
    pair.set_primitives(guest_read32(ctx, l.image.address(l.pointer(1))));
    asset.set_flags(asset.flags() & ~mesh_asset_bits::converted);
}

// Only buffers held are freed (a word left 0 by a failed allocation, or a
// free without an allocation, frees nothing).
void level_buffers_free_in(guest_context& ctx, const level_buffers_layout& l) {
    charge(ctx, 20);
    for (u32 i = 0; i < 3; ++i) {
        const u32 p = guest_read32(ctx, l.image.address(l.pointer(i)));
        if (p != 0) call<heap_free>(ctx, p);
    }
    for (u32 i = 0; i < 3; ++i) guest_write32(ctx, l.image.address(l.pointer(i)), 0);
}

#define QEL_LEVEL_BUFFER_BODIES(ov, alloc_name, free_name)                                           \
    GUEST_OVERLAY_FUNCTION(ov, level_buffers_in_##ov.alloc, alloc_name, () -> void) {                \
        level_buffers_alloc_in(ctx, level_buffers_in_##ov);                                          \
    }                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, level_buffers_in_##ov.free, free_name, () -> void) {                  \
        level_buffers_free_in(ctx, level_buffers_in_##ov);                                           \
    }
QEL_LEVEL_BUFFER_BODIES(tovak1, level_buffers_alloc, level_buffers_free)
QEL_LEVEL_BUFFER_BODIES(tovak2a, level_buffers_alloc_alt, level_buffers_free_alt)
QEL_LEVEL_BUFFER_BODIES(tovak2b, level_buffers_alloc_tovak2b, level_buffers_free_tovak2b)
QEL_LEVEL_BUFFER_BODIES(tovak3c, level_buffers_alloc_tovak3c, level_buffers_free_tovak3c)
QEL_LEVEL_BUFFER_BODIES(tovak3d, level_buffers_alloc_tovak3d, level_buffers_free_tovak3d)
QEL_LEVEL_BUFFER_BODIES(tovak3f, level_buffers_alloc_tovak3f, level_buffers_free_tovak3f)
QEL_LEVEL_BUFFER_BODIES(tovak4c, level_buffers_alloc_tovak4c, level_buffers_free_tovak4c)
