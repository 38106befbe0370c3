// The per-mode steps of the face loop: for each face mode, the adapter that
// hands the prepared corners of one face to its filler in raster/, and for
// the line and node modes the whole walk. The table of drawing modes
// (render/drawing_modes.h) points each row at one of these.
#pragma once

#include <cstdint>

namespace quelmar {

struct FaceCorners;
struct RegionJob;
struct FrameInputs;
struct RasterTarget;
struct PointFaceRun;

// One face of a face mode: its corners as the mode's flags prepared them,
// drawn into the worker's target inside the worker's region.
using FaceFiller = void (*)(const FaceCorners& face, RegionJob& job);
// The faces of a walk for a mode whose corners are nothing but the frame's
// screen points (x, y, depth16 and the light texel), taken straight from
// them, all in one call.
using PointFiller = void (*)(const PointFaceRun& run, RegionJob& job);
// The edge or node walk of a line or node mode over the whole viewport.
using LineWalk = void (*)(const FrameInputs& in, const RasterTarget& target);

void fill_spot_light_face(const FaceCorners& face, RegionJob& job);        // 0
void fill_flat_face(const FaceCorners& face, RegionJob& job);              // 1
void fill_gouraud_face(const FaceCorners& face, RegionJob& job);           // 2
void fill_environment_face(const FaceCorners& face, RegionJob& job);       // 3
void fill_bump_face(const FaceCorners& face, RegionJob& job);              // 4
void fill_texture_face(const FaceCorners& face, RegionJob& job);           // 5
void fill_lit_texture_face(const FaceCorners& face, RegionJob& job);       // 6
void fill_double_texture_face(const FaceCorners& face, RegionJob& job);    // 7
void fill_bump_texture_face(const FaceCorners& face, RegionJob& job);      // 8
void fill_flat_float_depth_face(const FaceCorners& face, RegionJob& job);  // 10
void fill_phong_face(const FaceCorners& face, RegionJob& job);             // 15
void fill_phong_texture_face(const FaceCorners& face, RegionJob& job);     // 16
void fill_glass_face(const FaceCorners& face, RegionJob& job);             // 17
void fill_glass_texture_face(const FaceCorners& face, RegionJob& job);     // 18
void fill_weighted_layer_face(const FaceCorners& face, RegionJob& job);    // 19
void fill_fur_face(const FaceCorners& face, RegionJob& job);               // 21
void fill_ray_shadow_face(const FaceCorners& face, RegionJob& job);        // 100

// Point fillers: the same faces drawn straight from the frame's screen
// points, for the modes whose corners need nothing more.
void fill_flat_point_run(const PointFaceRun& run, RegionJob& job);     // 1
void fill_gouraud_point_run(const PointFaceRun& run, RegionJob& job);  // 2

void walk_gouraud_lines(const FrameInputs& in, const RasterTarget& target);      // 9
void walk_environment_lines(const FrameInputs& in, const RasterTarget& target);  // 11
void walk_textured_lines(const FrameInputs& in, const RasterTarget& target);     // 12
void walk_simple_lines(const FrameInputs& in, const RasterTarget& target);       // 13
void walk_nodes(const FrameInputs& in, const RasterTarget& target);              // 14

}  // namespace quelmar
