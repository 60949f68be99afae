// Swept shape tests of the bounds classes, the object collision sweep and the
// object ray cast (collision_sweeps.cpp). The sweep and the ray cast are
// declared with the model code (models.h), where their callers find them.
#pragma once
#include "game/declarations/main/models/models.h"
#include "game/records/gte_matrix.h"
#include "game/records/guest_global.h"
#include "game/records/model_data.h"
#include "game/records/short_vector.h"
#include "runtime/core/guest_function.h"

// The routines of the bounds classes' slot +8: whether `end` lies inside the
// shape placed by `place` and, with sweep_bits::segment, where the motion
// from `start` (or along the direction `start`, with sweep_bits::direction)
// first enters it. `normal` is a short_vector or 0.
GUEST_DECLARE(0x800ba974, box_sweep_test,
              (model_face shape, gte_matrix place, short_vector end, short_vector start, short_vector contact, u32 normal,
               u32 flags) -> u32);
GUEST_DECLARE(0x800baebc, sphere_sweep_test,
              (model_face shape, gte_matrix place, short_vector end, short_vector start, short_vector contact, u32 normal,
               u32 flags) -> u32);
GUEST_DECLARE(0x800a856c, cylinder_sweep_test,
              (model_face shape, gte_matrix place, short_vector end, short_vector start, short_vector contact, u32 normal,
               u32 flags) -> u32);

namespace sweep_bits {
// Flags.
constexpr u32 segment = 0x1;            // find the entry, not only the end point's containment
constexpr u32 direction = 0x2;          // `start` is the direction; the segment ends at `end`
constexpr u32 beyond_end = 0x4;         // an entry past the end counts (the sphere ignores it)
constexpr u32 behind_start = 0x8;       // an entry behind the start counts ...
constexpr u32 only_from_inside = 0x10;  // ... only when the start is inside (always so for the sphere)
constexpr u32 normal = 0x20;            // write the normal at the entry
// Result bits.
constexpr u32 end_inside = 0x1;
constexpr u32 entry_found = 0x2;        // contact written
constexpr u32 normal_written = 0x4;
constexpr u32 hit = end_inside | entry_found;
}  // namespace sweep_bits

// Primitive flags (+58) as the sweep reads and marks them.
namespace sweep_prim_bits {
constexpr u32 contact_first = 0x1;  // a contact in the latest sweep (+100, +104 hold it)
constexpr u32 contact_more = 0x2;   // more than one
constexpr u32 solid = 0x8;          // solid pairs push the mover out
constexpr u32 attacks_player = 0x10;
constexpr u32 attacks_others = 0x20;
constexpr u32 body = 0x40;          // can be attacked
}  // namespace sweep_prim_bits

// The bounds class table has room for three classes; the sphere is class 1.
constexpr u32 bounds_class_count = 3;
constexpr u32 sphere_class_id = 1;
// Scratchpad vector of the shape tests' direction and normal work.
constexpr u32 sweep_work_vector = 0x1f800054;

// The cylinder's cap normals in its own frame, and the vector its side
// normals are worked out in (executable data).
GUEST_GLOBAL(short_vector, cap_normal_top, 0x800edfa8);
GUEST_GLOBAL(short_vector, cap_normal_bottom, 0x800edfb0);
GUEST_GLOBAL(short_vector, side_normal_work, 0x800edfb8);
