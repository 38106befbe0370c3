/*
 * Cuts the viewport into each worker's share by the mode's region kind; row and column ends are
 * exclusive.
 */
#include "render/drawing_modes.h"

#include "raster/screen_vertex.h"

namespace quelmar {

DrawRegion region_of_worker(const DrawingMode& mode, uint32_t k, int32_t w, int32_t h) {
    switch (mode.region) {
        case ModeRegion::Bands:
            return {int32_t(k) * (h / 2), (int32_t(k) + 1) * (h / 2), 0, w};
        case ModeRegion::PeelWorkers:
            return {k == 0 ? 0 : h / 2, k == 0 ? h / 2 : h, 0, w};
        case ModeRegion::Tiles:
        case ModeRegion::TileStrips: {
            // For k = 0..3, bit 1 picks the rows and bit 0 the columns; h = 5 gives rows 0-1 and
            // 2-4.
            const int32_t top = k < 2 ? 0 : h / 2, bottom = k < 2 ? h / 2 : h;
            const int32_t left = (k & 1) ? w / 2 : 0, right = (k & 1) ? w : w / 2;
            return {top, bottom, left, right};
        }
        case ModeRegion::CallingThread:
            break;
    }
    return {0, h, 0, w};
}

}  // namespace quelmar
