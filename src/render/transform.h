// The per-frame carrying of the mesh into screen space: the frame's
// rotation, the two transform workers, the edit preview and the screen
// placement (the matrix routines themselves are in mesh/matrix.h).
#pragma once

#include <cstdint>

#include "mesh/matrix.h"
#include "mesh/types.h"
#include "render/drawing_modes.h"

namespace quelmar {

struct Mesh;
struct FrameInputs;
struct FrameOutputs;
struct FrameRequest;
struct FrameState;
struct VertexTransformOutputs;
struct NormalTransformOutputs;

// Room for the control points of the largest Bezier model.
inline constexpr uint32_t BEZIER_SCREEN_POINT_CAPACITY = 320;

// "edit mesh." pick and drag (at most one pick set at a time).
inline constexpr uint32_t NO_PICK = 0xFFFFFFFFu;
struct EditGrab {
    uint32_t picked_vertex = NO_PICK;  // vertex number + 1
    uint32_t picked_face = NO_PICK;    // face number
    uint32_t picked_edge = NO_PICK;    // edge number + 1
    uint16_t drag_start[2] = {0, 0};   // viewport pixels
    uint16_t drag_current[2] = {0, 0};

    // A vertex, face or edge is held.
    bool picked() const {
        return picked_vertex != NO_PICK || picked_face != NO_PICK || picked_edge != NO_PICK;
    }
};

// The second object's vertices and faces: the tail counts, never more than
// the mesh's counts, and no faces without vertices.
uint32_t tail_vertices(const Mesh& m);
uint32_t tail_faces(const Mesh& m);

// The frame, steps before the face loop, in the drawing mode `mode`.
// Step 1: background, cleared to the mode's background or faded ("mot. blur " on).
void clear_frame_background(const FrameRequest& request, const FrameOutputs& out,
                            const DrawingMode& mode);
// The fade of "mot. blur ": rows 1 .. H - 4 averaged in place with their
// neighbours, byte by byte, minus 1; rows 0 and H - 3 cleared.
void fade_colour_buffer(uint32_t* colour, uint32_t width, uint32_t height);
// Step 2: depth clear of the mode's cells per pixel in its depth format; the
// Phong pre-pass's fragment offset buffer too.
void clear_depth_buffer(const FrameRequest& request, const FrameOutputs& out,
                        const DrawingMode& mode);
// The word a depth cell of the mode is cleared to.
uint32_t far_depth_word(const DrawingMode& mode);
// Step 3: the state's rotation_matrix from the request's rotation angles.
void build_frame_rotation_matrix(const FrameRequest& request, FrameState& state);
// Step 4: the vertex worker (processor 0) and the normal worker (processor
// 1) together, both at time-critical priority; returns when both are done.
// Each worker reads only the frame's inputs and writes only its own outputs.
void run_transform_phase(const FrameInputs& in, const VertexTransformOutputs& vertex_out,
                         const NormalTransformOutputs& normal_out);
void vertex_transform_worker(const FrameInputs& in, const VertexTransformOutputs& out);
// What both workers make of the frame's inputs once, so that their work can
// be cut into ranges run on any threads in any order, with the same values:
// the view matrix (the rotation scaled by the projection scale), the second
// object's turns and scales, and which arrays are there to be read and
// written (an output or input too short leaves its ranges alone).
struct TransformPlan {
    Mat3 view_matrix = IDENTITY_MATRIX;
    Mat3 tail_turn = IDENTITY_MATRIX;         // the second object's vertices
    float tail_scale[3] = {1.0f, 1.0f, 1.0f};  // applied after tail_turn
    Mat3 tail_normal_turn = IDENTITY_MATRIX;  // the second object's normals
    uint32_t vertex_count = 0, head_vertices = 0;
    uint32_t face_count = 0, head_faces = 0;
    bool vertices_ok = false, vertex_normals_ok = false, face_normals_ok = false;
};
TransformPlan plan_transform(const FrameInputs& in, const VertexTransformOutputs& vertex_out,
                             const NormalTransformOutputs& normal_out);
// The Bezier net's control points, placed on the screen.
void transform_bezier_points(const FrameInputs& in, const TransformPlan& plan, Vec3* out);
// Vertices, vertex normals and face normals begin .. end - 1 into the view
// arrays.
void transform_vertex_range(const FrameInputs& in, const TransformPlan& plan, Vec3* view,
                            uint32_t begin, uint32_t end);
void transform_vertex_normal_range(const FrameInputs& in, const TransformPlan& plan, Vec3* view,
                                   uint32_t begin, uint32_t end);
void transform_face_normal_range(const FrameInputs& in, const TransformPlan& plan, Vec3* view,
                                 uint32_t begin, uint32_t end);
void normal_transform_worker(const FrameInputs& in, const NormalTransformOutputs& out);
// The two workers' outputs: the frame's view arrays and matrix.
VertexTransformOutputs vertex_transform_outputs(const FrameOutputs& out);
NormalTransformOutputs normal_transform_outputs(const FrameOutputs& out);
// Step 4 for the request, with the rotation matrix the state holds.
void run_transform_phase(const FrameRequest& request, const FrameOutputs& out);
// Step 6, first half: the drag vector of the request's "edit mesh." pick
// added to x, y of the picked vertex, face corners or edge ends in the view
// vertices.
void apply_edit_preview(const FrameRequest& request, const FrameOutputs& out);
// Step 6, second half: the viewport centre added to the view vertices, the
// second object's offset on top for the tail.
void place_on_screen(const FrameRequest& request, const FrameOutputs& out);
// The placement as offsets, so that it can be done in ranges: `centre` for
// vertices below `head`, `tail_offset` from there on; `vertex_count` is 0
// when the view array is too short.
struct ScreenPlacement {
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float tail_offset[3] = {0.0f, 0.0f, 0.0f};
    uint32_t head = 0;
    uint32_t vertex_count = 0;
};
ScreenPlacement screen_placement(const FrameRequest& request, const FrameOutputs& out);
void place_range(const ScreenPlacement& placement, Vec3* view, uint32_t begin, uint32_t end);
// Step 6: apply_edit_preview, then place_on_screen.
void finish_frame_transform(const FrameRequest& request, const FrameOutputs& out);

}  // namespace quelmar
