// The images' whole row lists, merged from the modules' registrations.
#include "game/declarations/overlays/image_rows_decl.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Bounds of the row-list section (IMAGE_ROWS).
extern "C" const image_row_list* const __start_qel_image_rows[] __attribute__((weak));
// Weak, so the program links even when no module registers a list: both bounds are then null and
// the merge loop runs zero times.
extern "C" const image_row_list* const __stop_qel_image_rows[] __attribute__((weak));

namespace {

#define QEL_OVERLAY_NAME(name, size, sum, count) #name,
constexpr const char* overlay_names[] = {QEL_OVERLAYS(QEL_OVERLAY_NAME)};
#undef QEL_OVERLAY_NAME

struct merged_rows {
    std::vector<u32> rows[game_overlay_count];
    merged_rows() {
        for (const image_row_list* const* l = __start_qel_image_rows; l != __stop_qel_image_rows; ++l)
            for (int i = 0; i < game_overlay_count; ++i)
                if (std::strcmp((*l)->image, overlay_names[i]) == 0)
                    rows[i].insert(rows[i].end(), (*l)->rows, (*l)->rows + (*l)->count);
        // The lists arrive in link order, so each image's rows are sorted here. Duplicates stay
        // in, for image_rows_ordered to turn down.
        for (std::vector<u32>& r : rows) std::sort(r.begin(), r.end());
    }
};

// The merge runs once, on the first call. An unknown image name gets the shared empty vector.
const std::vector<u32>& rows_of(const char* image) {
    static const merged_rows merged;
    static const std::vector<u32> none;
    for (int i = 0; i < game_overlay_count; ++i)
        if (std::strcmp(image, overlay_names[i]) == 0) return merged.rows[i];
    return none;
}

}  // namespace

const u32* image_row_set::data() const { return rows_of(image).data(); }
std::size_t image_row_set::size() const { return rows_of(image).size(); }

// Rows must be multiples of 4, below the image's size and strictly rising: 8, 12, 12 fails at the
// second 12. An empty set passes.
bool image_rows_ordered(const image_ref& image, const image_row_set& rows) {
    const u32* r = rows.data();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (r[i] % 4 != 0 || r[i] >= image.size) return false;
        if (i > 0 && r[i] <= r[i - 1]) return false;
    }
    return true;
}
