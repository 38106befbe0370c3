// Which faces can be seen: the mesh drawn with face numbers into a
// 1000 x 1000 sample buffer from many orientations ("Rm ins fac"), or from a
// few small turns about the current view ("Crop front").
//
// One view: every vertex is rotated by build_rotation_matrix(a, b, c) (the
// angles in 1/256 turns, taken modulo 256), then placed at column
// N(490 * x + 500), row N(490 * y + 500), depth 490 * z + 500 (N: nearest,
// ties to even); every face f, in face order, is filled with its number by
// the fill of fill_flat_triangle_float_z (row length 1000, depth start
// 6000.1, ids start 0xFFFFFFFF). A face is `seen` when its number is left in
// the id buffer at the end of some view.
//
// A face shows one of its two sides in a view: its front when the normal
// of its rotated corners (the cross product of its sides, in double
// precision) points away from the viewer, toward +z, its back when it
// points toward the viewer, at an angle to the line of sight whose cosine
// is FACING_COSINE at least. Seen at a more grazing angle it shows
// neither, and the view says nothing about it: a face seen edge-on covers
// a line of samples that its neighbours cover too, and at the outline of a
// curved surface the samples of its near and far sides meet.
//
// A view where a face shows a side is evidence that it is hidden from
// there when the face covers samples with its corners rounded to samples
// turning the same way (see evidence_side), wins none of them, and loses
// one of them clearly, to a face nearer by more than clear_loss_margin;
// the face is then `drawn` with that side. Any other view where it shows a
// side keeps it: it won a sample (it is seen), or it was too small to
// cover one, or its rounded corners fell on a line or turned over, or it
// lost only to neighbours on the same surface whose rounded corners
// overlap it, and the sampling cannot tell whether it can be seen from
// there.
//
// So a face is removed only with evidence that it is hidden: it was drawn
// with a side, and every view in which it showed a side was such evidence.
// A face too small to cover a sample from the side that faces a viewer is
// kept, even when it was drawn (and hidden) from behind, and so is a face
// never drawn: removing them would punch holes in the outer surface.
//
// The result equals that of the plain loop (every view cleared, drawn in
// face order and scanned in full), face for face, whatever the number of
// workers. The fast sampling draws each orientation once (angles equal
// modulo 256 give the same flags), shares the kept flags between its
// workers and ends as soon as every face is kept (most faces of a mesh that
// has no inside are kept within a few views); in a view it draws only
// the faces that can reach the samples of the faces not kept yet, nearest
// first, and skips a face or a row of it whose depths lie behind what 8 x 8
// blocks of samples already hold (depths that lose the test there write
// nothing); its fill rule makes the id of a sample the lowest face among
// those nearest, as the plain loop leaves it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "mesh/types.h"
#include "platform/buffer.h"
#include "raster/screen_vertex.h"

namespace quelmar {

struct Mesh;
class Report;

inline constexpr int32_t SAMPLE_SIZE = 1000;  // columns and rows of a sample buffer
inline constexpr float SAMPLE_FAR_DEPTH = 6000.1f;

struct Orientation {
    uint32_t a, b, c;
};

inline constexpr double FACING_COSINE = 0.25;

// Bits of FaceVisibility::sides, the sides of SHOWN_FRONT and SHOWN_BACK
// moved up by two.
inline constexpr uint8_t DRAWN_FRONT = 4, DRAWN_BACK = 8;
// Covered a sample in some view, whatever it showed.
inline constexpr uint8_t DRAWN_ANY = 16;
inline constexpr uint8_t SHOWN_FRONT = 1, SHOWN_BACK = 2;

// Per face: `kept` 1 when some view where the face showed a side was no
// evidence that it is hidden; `sides` the bits above. The sides of a kept
// face may be incomplete (the fast sampling stops noting them).
struct FaceVisibility {
    Buffer<uint8_t> kept;
    Buffer<uint8_t> sides;
};

// The side the face shows in a view, from its rotated corners: SHOWN_FRONT,
// SHOWN_BACK or 0 (seen at too grazing an angle).
uint8_t shown_side(const Vec3& a, const Vec3& b, const Vec3& c);

// The side whose drawing in this view can be evidence: shown_side of the
// rotated corners when the placed corners (rounded to samples) turn the
// same way, else 0. A face whose rounded corners fall on a line, or turn
// over, still walks a few samples, where its neighbours cover the same
// samples at nearly the same depth and win; losing there says nothing.
uint8_t evidence_side(const Vec3 rotated[3], const ScreenVertex placed[3]);

// How far behind the nearest depth of a sample a face must lie there to
// have clearly lost it: CLEAR_LOSS plus two samples' worth of the face's
// depth slope (the change of its depth per sample across the screen, from
// its rotated corners). Rounding the corners to samples moves a surface by
// up to half a sample, and so its depth by up to half its slope: a
// neighbour on the same surface lies closer than that.
inline constexpr float CLEAR_LOSS = 1.0f;
float clear_loss_margin(const Vec3 rotated[3]);

// Whether the walk of the placed face (as fill_face_samples walks it in a
// 1000 x 1000 buffer) finds at some sample it covers a depth below its own
// by more than `margin` in `depth`, the nearest depths of a whole view.
bool lost_clearly(const ScreenVertex placed[3], const float* depth, float margin);

// Whether the flags are evidence that the face is hidden (see above).
inline bool hidden_face(uint8_t kept, uint8_t sides) {
    return !kept && (sides & (DRAWN_FRONT | DRAWN_BACK)) != 0;
}

// The 972 views of "Rm ins fac" (four groups of 3 x 9 x 9: a in {64w,
// 64w + 32, 64w + 64}, b and c in {0, 32, .., 256}) and the 27 of
// "Crop front" (a, b, c in {-17, -1, 15}).
std::vector<Orientation> inside_face_orientations();
std::vector<Orientation> crop_front_orientations();

// The orientations once each (angles modulo 256), in the order in which
// they first appear.
std::vector<Orientation> distinct_orientations(std::span<const Orientation> orientations);

// What a sampling run did.
enum class Sampled { Done, NoMemory, Cancelled };

// Samples `faces` over `vertices` from every orientation, split over
// `workers` threads taking the views in turn. NoMemory when the buffers
// could not be allocated (nothing is reported; `out` is then empty).
// `report`, when given, is told the share of views done now and then, on
// the calling thread, and asked between views whether to stop (Cancelled,
// `out` then incomplete).
Sampled sample_visible_faces(const Vec3* vertices, uint32_t vertex_count, const Face* faces,
                             uint32_t face_count, const float sine_table[512],
                             std::span<const Orientation> orientations, uint32_t workers,
                             FaceVisibility& out, Report* report = nullptr);

// Keeps, in their order, the faces that are not hidden_face, in a new face
// array with the usual slack; false (mesh unchanged) when it cannot be
// allocated.
bool keep_visible_faces(Mesh& mesh, const FaceVisibility& visibility);

// "Rm ins fac": "Remove inside faces .." on the status line with the
// share of views done while `workers` threads sample (the result does not
// depend on their number), then keep_visible_faces. The caller then
// removes the unused vertices and rebuilds the derived data. False after
// "Memory fail." or when the user asked to stop; the mesh is then
// unchanged.
bool remove_inside_faces(Mesh& mesh, const float sine_table[512], uint32_t workers, Report& report);

// "Crop front": the view positions of the last frame, fitted into the unit
// cube (in a copy), sampled from the 27 small turns on `workers` threads,
// then keep_visible_faces. False after "Memory fail.", when the user asked
// to stop, or when the view positions are missing (no frame drawn yet); the
// mesh is then unchanged.
bool crop_front(Mesh& mesh, const float sine_table[512], uint32_t workers, Report& report);

}  // namespace quelmar
