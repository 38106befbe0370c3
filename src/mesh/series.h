// Series copies: the mesh doubled by a shifted copy of itself.
#pragma once

#include <cstdint>

namespace quelmar {

struct Mesh;
class Report;

// Shift of the copy along x per option index of "set ap tol".
inline constexpr float SERIES_SHIFT_STEP = 0.3f;

enum class SeriesResult { Done, Unchanged, MemoryFail, TooLarge };

// Appends a copy of the mesh: the F faces again with V added to every index,
// the V positions again with SERIES_SHIFT_STEP * `shift_steps` (a float
// product) added to x. V and F double; the tail counts stay, so a merged
// second object is the copy's. New arrays are allocated before anything is
// written; on a refusal the mesh is left as it was (a failed allocation
// reports memory_fail(), 2 V or 2 F beyond 32 bits a failure). The derived
// arrays are then too small: the caller runs rebuild_derived_data.
SeriesResult make_series(Mesh& mesh, uint32_t shift_steps, Report& report);

}  // namespace quelmar
