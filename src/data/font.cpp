/*
 * Finds a code point's glyph by binary search over the sorted runs, giving an empty glyph when no
 * run holds it.
 */
#include "data/font.h"

#include <algorithm>

namespace quelmar {

UnicodeGlyph unicode_glyph(char32_t code_point) {
    const UnicodeGlyphRun* begin = UNICODE_GLYPH_RUNS;
    const UnicodeGlyphRun* end = UNICODE_GLYPH_RUNS + UNICODE_GLYPH_RUN_COUNT;
    // The last run that starts at or before the code point.
    const UnicodeGlyphRun* run = std::upper_bound(
        begin, end, uint32_t(code_point),
        [](uint32_t cp, const UnicodeGlyphRun& r) { return cp < r.first; });
    if (run == begin) return {};
    --run;
    const uint32_t i = uint32_t(code_point) - run->first;
    if (i >= run->count) return {};
    // Glyphs of a run lie one after another: with cells = 2, glyph i = 3 starts 3 * 16 * 2 = 96
    // bytes after the run's offset.
    const char* rows = UNICODE_GLYPH_ROWS + run->offset + size_t(i) * GLYPH_ROWS * run->cells;
    return {reinterpret_cast<const uint8_t*>(rows), int(run->cells)};
}

}  // namespace quelmar
