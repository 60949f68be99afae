// What the three area-4 images (tovak4a, 4b, 4c) share: the trap rows after
// their code, and the small release handlers that several of their classes
// name. Each image's own rows are the macros of area4/<image>/<image>.h.
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/game_object.h"

// A data word after an image's code that its function table lists as a
// function. The game never calls one; reaching it reports the word as an
// invalid instruction at its address (a fatal report).
void image_data_word_trap(guest_context& ctx, const image_ref& image, u32 offset);

// The release of a class whose private word 0 holds a mesh chain: released
// and cleared when it is not 0.
void held_mesh_chain_release(guest_context& ctx);

// A mesh of the image's asset at `asset` on the object's placement, attached
// to the world view; 0 (logged, nothing attached) when none could be made.
u32 area4_object_mesh(guest_context& ctx, const image_ref& image, const game_object& o, u32 asset, const char* who);
