// The generated models in the running program: the tea set with its
// draggable control points, and the long pipe with its curve editor. The
// generators themselves live in src/models; this is their state in the
// workbench, their commands, their part of the pointer handling and the
// editor's frame.
#pragma once

#include <cstdint>
#include <optional>

#include "models/bezier.h"
#include "models/pipe.h"
#include "render/transform.h"

namespace quelmar {

struct Workbench;

// A control point of the current tea-set piece held by the left button.
struct BezierDrag {
    bool grabbed = false;
    TeaSetPiece piece = TeaSetPiece::Teapot;  // the piece the grab belongs to
    uint16_t point = 0;                       // control-point number
    int16_t press[2] = {0, 0};                // client point of the press
    int16_t current[2] = {0, 0};              // client point of the last move
    bool rebuild_running = false;
};

// The curve editor of "Long pipe ".
struct PipeEditor {
    Buffer<Vec3> control_points;  // model space, PIPE_CONTROL_POINT_CAPACITY
    Buffer<Vec3> screen_points;   // of the last editor frame, the drag preview included
    uint32_t screen_point_count = 0;
    uint32_t segment_count = 8;          // "Lp segs cn"
    uint32_t samples_per_segment = 12;   // "Lp quality"; 12 until it is first changed
    PipeSampling sampling;               // what pipe_samples holds
    Mat3 view_matrix = IDENTITY_MATRIX;  // the editor's projection of the last editor frame
    // The picked control point (NO_PICK: none) and its drag, viewport pixels.
    uint32_t picked = NO_PICK;
    uint16_t drag_start[2] = {0, 0};
    uint16_t drag_current[2] = {0, 0};
};

struct GeneratedModels {
    TeaSet tea_set;
    BezierDrag drag;
    PipeEditor pipe;
};

// Start-up: the tea set from its tables with zero-based patch indices, the
// pipe's arrays and its default control points. False when memory runs out.
bool set_up_generated_models(Workbench& wb);

// --- Tea set ---
// The "bezier sr." option as a piece; nothing for "off ".
std::optional<TeaSetPiece> selected_tea_set_piece(const Workbench& wb);
// Builds the piece: the control points fitted into the unit cube, the
// tessellation installed as the mesh and the post-build chain (weld in model
// space, unused vertices, chunks, normals, the refresh with the incidence).
// A grab of a control point ends. False when memory ran out (the previous
// mesh is kept).
bool build_bezier_model(Workbench& wb, TeaSetPiece piece);
// "bezier sr." on "off ": the grab ends and the control net has no model.
void end_bezier_model(Workbench& wb);
// The same without the fit, with the grabbed point at `moved`.
bool rebuild_bezier_model(Workbench& wb, const std::optional<MovedPoint>& moved);
// The control point under client point (x, y): only a marker of the control
// net drawn in the last frame counts (exact marker colour, a valid number,
// not a target-area handle).
std::optional<uint16_t> pick_bezier_point(const Workbench& wb, int x, int y);
// Where the grabbed point lies when the pointer is at `current`: the inverse
// view matrix of the last frame applied to its screen position there minus
// the viewport centre plus the drag. Nothing when the matrix is singular or
// no point is grabbed.
std::optional<MovedPoint> dragged_bezier_point(const Workbench& wb);

// Window-procedure rows. Each returns true when it took the message (the
// handling ends there).
bool bezier_press(Workbench& wb, int x, int y);
bool bezier_move(Workbench& wb, int x, int y);
// The left release: the moved point goes into the table; the grab ends.
void commit_bezier_drag(Workbench& wb);

// --- Long pipe ---
// "Long pipe ": "edit" fits the control points in use into the unit cube;
// "off " goes back to the file's mesh; "calc" makes the tube the mesh.
void long_pipe_command(Workbench& wb);
// "Lp segs cn": the segment count and the default control points.
void pipe_segments_command(Workbench& wb);
// "Lp quality": samples per segment.
void pipe_quality_command(Workbench& wb);
// The editor's frame, drawn instead of the model while "Long pipe " is on
// "edit": projection, drag preview, samples, polygon and markers.
void draw_pipe_editor(Workbench& wb);
// Pick, drag and release of a control point in the editor, in viewport
// pixels. The pick reads the marker at (x, y) and starts the drag at the
// pointer, so that the point follows the pointer's own moves.
void pipe_pick(Workbench& wb, int x, int y, uint16_t pointer_x, uint16_t pointer_y);
bool pipe_picked(const Workbench& wb);
void pipe_drag_to(Workbench& wb, uint16_t x, uint16_t y);
void pipe_apply(Workbench& wb, int x, int y);

}  // namespace quelmar
