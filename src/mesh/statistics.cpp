/*
 * Clears the statistics bitmap, draws each count as a label with its number 17 or 18 rows lower,
 * and hands the bitmap to the platform to show. The counts are read from the mesh as they stand.
 */
#include "mesh/statistics.h"

#include <algorithm>
#include <cstdio>

#include "app/workbench.h"
#include "panel/text.h"

namespace quelmar {

namespace {

void draw_count(uint32_t* bitmap, const char* label, int x, int label_y, int number_y,
                uint32_t value) {
    // Room for the ten digits of 4294967295 and the terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", value);
    draw_text(label, x, label_y, bitmap, STATISTICS_WIDTH);
    draw_text(digits, x, number_y, bitmap, STATISTICS_WIDTH);
}

}  // namespace

void show_mesh_statistics(Workbench& wb) {
    uint32_t* bitmap = wb.buffers.statistics_bitmap.data();
    // Rows of options that are off are not drawn, so without this their old numbers would stay.
    std::fill_n(bitmap, STATISTICS_WIDTH * STATISTICS_HEIGHT, 0u);
    const Mesh& m = wb.mesh;
    const Controls& c = wb.controls;
    draw_count(bitmap, "Unique edges:", 5, 2, 19, m.edge_count);
    draw_count(bitmap, "Faces:", 5, 36, 53, m.face_count);
    draw_count(bitmap, "Vertices:", 5, 70, 87, m.vertex_count);
    if (c.is(CTL_COLLIDED_EDGES, "on  "))
        draw_count(bitmap, "Collided edges:", 5, 104, 121, m.collided_edge_count);
    // A nonzero count is shown even with the option off.
    if (c.is(CTL_SEARCH_CHUNKS, "on  ") || m.chunk_count != 0)
        draw_count(bitmap, "Separate chunks number:", 200, 0, 18, m.chunk_count);
    if (c.is(CTL_MARK_INSIDE, "on  "))
        draw_count(bitmap, "Inside vertices number:", 200, 34, 51, m.inside_vertex_count);
    wb.platform.show_image(wb.layout.viewport_width, 252, STATISTICS_WIDTH, STATISTICS_HEIGHT,
                           bitmap, STATISTICS_WIDTH);
}

}  // namespace quelmar
