// The loaded model files: the model (archive type 3), the skeleton file
// (type 4) and the resource table (type 5). On the disc every address field
// holds an offset from the start of the file (0 for none); the load-time
// fix-up turns the offsets into addresses and sets bit 0 of the flags.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/model_header.h"
#include "game/records/model_mesh.h"
#include "game/records/model_part.h"

// A bounding volume. Kinds 1 and 2 have a radius, computed at load time.
struct model_bound : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, kind, 0);
    GUEST_FIELD(u16, radius, 6);
    GUEST_FIELD(u32, radius_squared, 12);
    using guest_record::guest_record;
};

// A sub-mesh: a bounding volume with one address.
struct model_submesh : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_SUBRECORD(model_bound, bound, 0);
    GUEST_FIELD(u32, data, 24);
    using guest_record::guest_record;
};

// One block of the primitive stream: a header, then the records of its type.
struct prim_block : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u16, type, 0);
    GUEST_FIELD(u16, count, 2);
    GUEST_FIELD(u16, flags, 4);
    GUEST_FIELD(u16, length, 6);  // bytes of the whole block, header included
    using guest_record::guest_record;
    u32 data() const { return at + record_size; }
};

// The model renderers' record for one primitive type.
struct prim_renderer_record : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, id, 0);
    GUEST_FIELD(u32, renderer, 4);
    GUEST_FIELD(u32, load_fixup, 8);  // a0 count, a1 first record, a2 type; 0 for none
    GUEST_FIELD(s16, packet_bytes, 14);  // per primitive; 0: the routine writes no packets
    using guest_record::guest_record;
};

struct skeleton_file : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u16, flags, 4);
    GUEST_FIELD(u16, bone_count, 6);
    GUEST_FIELD(u32, bones, 8);  // bone_count bone_offset_entry records (game/records/skeleton.h)
    using guest_record::guest_record;
};

// A resource table is also what an animation resource is: its records are
// the track sets (track_set_record), their subs the tracks (track_entry).
struct resource_table : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_FIELD(u32, flags, 4);
    GUEST_FIELD(u16, record_count, 8);
    GUEST_FIELD(u32, records, 12);  // record_count resource_record entries
    using guest_record::guest_record;
};

struct resource_record : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, data_a, 8);
    GUEST_FIELD(u32, data_b, 12);
    GUEST_FIELD(u16, sub_count, 16);
    GUEST_FIELD(u16, cleared, 18);
    GUEST_FIELD(u32, subs, 20);  // sub_count resource_sub records
    using guest_record::guest_record;
};

struct resource_sub : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u16, level, 0);    // from the highest bit of size_bits
    GUEST_FIELD(u32, owner, 4);    // the resource_record it belongs to
    GUEST_FIELD(u16, size_bits, 12);
    GUEST_FIELD(u32, data_a, 16);
    GUEST_FIELD(u32, data_b, 20);
    using guest_record::guest_record;
};
