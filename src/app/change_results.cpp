/*
 * Words the outcome of a repair by matching the control's label and comparing the vertex and face
 * counts from before and after.
 */
#include "app/change_results.h"

namespace quelmar {

namespace {

// Returns a view into the caller's text, valid only as long as that text; a string of blanks
// becomes empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Only 1 takes the singular, so 0 reads "0 unused vertices".
std::string count_of(uint32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string repair_result(std::string_view label, uint32_t vertices_before,
                          uint32_t faces_before, uint32_t vertices_after, uint32_t faces_after) {
    const std::string_view l = trimmed(label);
    // The counts are unsigned: going from 10 faces to 12 would wrap if subtracted directly, so a
    // difference in the other direction counts as 0.
    const uint32_t faces_gone = faces_before > faces_after ? faces_before - faces_after : 0;
    const uint32_t faces_new = faces_after > faces_before ? faces_after - faces_before : 0;
    const uint32_t vertices_gone =
        vertices_before > vertices_after ? vertices_before - vertices_after : 0;
    auto removed = [&](const char* one, const char* many) {
        return faces_gone == 0 ? std::string("Removed no faces")
                               : "Removed " + count_of(faces_gone, one, many);
    };
    // The noun follows the count after welding. The escaped bytes are the UTF-8 arrow.
    if (l == "Rm red ver")
        return "Welded " + std::to_string(vertices_before) + " \xE2\x86\x92 " +
               count_of(vertices_after, "vertex", "vertices");
    if (l == "Rm unu ver")
        return "Removed " + count_of(vertices_gone, "unused vertex", "unused vertices");
    if (l == "Rm ins fac") return removed("inside face", "inside faces");
    if (l == "Crop front") return removed("face in front", "faces in front");
    if (l == "Rm dead tr") return removed("degenerate face", "degenerate faces");
    if (l == "Clip faces") return removed("face outside the target", "faces outside the target");
    if (l == "Rm TIV NIE")
        return "Removed " + count_of(vertices_gone, "inside vertex", "inside vertices");
    // Closing cracks adds faces, hence faces_new here.
    if (l == "Rm cracks")
        return faces_new == 0 ? std::string("Found no cracks")
                              : "Closed cracks with " + count_of(faces_new, "face", "faces");
    return {};
}

}  // namespace quelmar
