// `gt_list`: a list of the front end's screens (in the front-end image's
// data): the highlighted row, up to ten rows and how the rows are shown.
#pragma once
#include "game/records/guest_record.h"

// One row: its label, what choosing it means and whether the cursor stops on it.
struct gt_list_row : guest_record {
    static constexpr u32 record_size = 12;
    GUEST_FIELD(u32, text_id, 0);  // index into the text string table
    GUEST_FIELD(u32, value, 4);    // a next state, a text-table index or a gt_list address
    GUEST_FIELD(u32, enabled, 8);  // 0: passed over by the cursor and drawn dim
    using guest_record::guest_record;
};

struct gt_list : guest_record {
    static constexpr u32 record_size = 132;
    static constexpr u32 max_rows = 10;
    GUEST_FIELD(s32, highlighted, 0);
    GUEST_FIELD(u32, row_count, 124);    // 1..10
    GUEST_FIELD(u32, show_choice, 128);  // non-zero: each row's value is a sub-list whose choice is drawn
    using guest_record::guest_record;
    gt_list_row row(u32 i) const { return gt_list_row(*ctx, at + 4 + gt_list_row::record_size * i); }
};
