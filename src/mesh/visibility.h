// Which faces can be seen: the mesh drawn with face numbers into a
// 1000 x 1000 sample buffer from many orientations ("Rm ins fac"), or from a
// few small turns about the current view ("Crop front").
//
// One view: every vertex is rotated by build_rotation_matrix(a, b, c) (the
// angles in 1/256 turns, taken modulo 256), then placed at column
// N(490 * x + 500), row N(490 * y + 500), depth 490 * z + 500 (N: nearest,
// ties to even); every face f, in face order, is filled with its number by
// the fill of fill_flat_triangle_float_z (row length 1000, depth start
// 6000.1, ids start 0xFFFFFFFF). A face is `drawn` in the view when its walk
// covered at least one sample, and `seen` when its number is left in the id
// buffer at the end.
//
// A face that was drawn in some view but never seen lies behind other faces
// from every direction and is removed. A face that was never drawn is too
// small to cover a sample from any direction, so the sampling says nothing
// about it: it is kept (removing it would punch holes in the outer surface).
//
// Views that repeat an orientation (angles equal modulo 256) give the same
// flags, so each orientation is drawn once; a view clears only what the one
// before it wrote and scans only what it wrote itself. The results equal those
// of the plain loop (every view cleared and scanned in full), bit for bit.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "mesh/types.h"
#include "platform/buffer.h"

namespace quelmar {

struct Mesh;
class Report;

inline constexpr int32_t SAMPLE_SIZE = 1000;  // columns and rows of a sample buffer
inline constexpr float SAMPLE_FAR_DEPTH = 6000.1f;

struct Orientation {
    uint32_t a, b, c;
};

// Per face: one byte each, 1 when drawn (seen) in at least one view.
struct FaceVisibility {
    Buffer<uint8_t> drawn;
    Buffer<uint8_t> seen;
};

// The 972 views of "Rm ins fac" (four groups of 3 x 9 x 9: a in {64w,
// 64w + 32, 64w + 64}, b and c in {0, 32, .., 256}) and the 27 of
// "Crop front" (a, b, c in {-17, -1, 15}).
std::vector<Orientation> inside_face_orientations();
std::vector<Orientation> crop_front_orientations();

// The orientations once each (angles modulo 256), in the order in which
// they first appear.
std::vector<Orientation> distinct_orientations(std::span<const Orientation> orientations);

// Samples `faces` over `vertices` from every orientation, split over
// `workers` threads. False when the buffers could not be allocated (nothing
// is reported; `out` is then empty). `progress`, when given, is called on
// the calling thread now and then with the share of views done, 0-99.
bool sample_visible_faces(const Vec3* vertices, uint32_t vertex_count, const Face* faces,
                          uint32_t face_count, const float sine_table[512],
                          std::span<const Orientation> orientations, uint32_t workers,
                          FaceVisibility& out,
                          const std::function<void(int)>& progress = {});

// Keeps, in their order, the faces that were seen or never drawn, in a new
// face array with the usual slack; false (mesh unchanged) when it cannot be
// allocated.
bool keep_visible_faces(Mesh& mesh, const FaceVisibility& visibility);

// "Rm ins fac": "Remove inside faces .." on the status line while `workers`
// threads sample (the result does not depend on their number), then
// keep_visible_faces. The caller then removes the unused vertices and
// rebuilds the derived data. False after "Memory fail." (the mesh is
// unchanged).
bool remove_inside_faces(Mesh& mesh, const float sine_table[512], uint32_t workers, Report& report);

// "Crop front": the view positions of the last frame, fitted into the unit
// cube (in a copy), sampled on the calling thread from the 27 small turns,
// then keep_visible_faces. False after "Memory fail." or when the view
// positions are missing (no frame drawn yet); the mesh is then unchanged.
bool crop_front(Mesh& mesh, const float sine_table[512], Report& report);

}  // namespace quelmar
