// `stream_file_entry` (28 bytes): one streamed audio file of the disc; the
// table ends with an entry whose path pointer is 0.
#pragma once
#include "game/records/cd_file_record.h"
#include "game/records/guest_record.h"

struct stream_file_entry : guest_record {
    static constexpr u32 record_size = 28;
    GUEST_FIELD(u32, path, 0);  // a string starting with a backslash
    GUEST_SUBRECORD(cd_file_record, file, 4);  // filled by the disc file search
    using guest_record::guest_record;
};
