/*
 * Turns control points into meshes and pointer moves into control-point positions. Both editors go
 * round the same way: points are projected to the screen, a marker's number is read back from the
 * id buffer, and the inverse of the last frame's view matrix takes the dragged point back to model
 * space, so picks and drags rely on a frame drawn before them. A tea-set drag rebuilds the mesh at
 * each accepted move and writes the table only on release. A pipe drag shows only in the editor's
 * frame; the release stores the point, and "calc" builds the tube from the stored samples.
 */
#include "app/model_commands.h"

#include <algorithm>
#include <utility>

#include "app/commands.h"
#include "app/mesh_change.h"
#include "app/views.h"
#include "app/workbench.h"
#include "files/model_file.h"
#include "mesh/normals.h"
#include "render/overlays.h"

namespace quelmar {

namespace {

// pick_bezier_point compares a frame pixel with this for exact equality, so it must stay the
// colour in which the net's markers are drawn.
constexpr uint32_t CONTROL_POINT_COLOUR = 0x00FFFF00;
// Stands for "no point here": the editor fills the id buffer with it before drawing markers, and
// id_at returns it outside the viewport.
constexpr uint32_t NO_ID = 0xFFFFFFFFu;
// Room of the editor's screen points: the 49 points of 16 segments, and
// slack for the vector loads.
constexpr uint32_t PIPE_SCREEN_POINT_CAPACITY = 64;

// The tessellation replaces the mesh; the appended part's counts stay as
// they were (every reader bounds them by the mesh's own counts).
// Analysis results name the old mesh's vertices and edges: they go with it.
bool install_bezier_mesh(Workbench& wb, const BezierModel& model,
                         const std::optional<MovedPoint>& moved) {
    // The new mesh is built apart from wb.mesh and installed only when complete, so a failed
    // tessellation leaves the old mesh untouched.
    const MeshChange change = change_mesh(wb, [&] {
        Mesh fresh;
        if (!make_bezier_mesh(model, moved, fresh, wb.report)) return NO_CHANGE;
        const uint32_t tail_vertices = wb.mesh.tail_vertex_count;
        const uint32_t tail_faces = wb.mesh.tail_face_count;
        install_mesh(wb.mesh, fresh);
        wb.mesh.tail_vertex_count = tail_vertices;
        wb.mesh.tail_face_count = tail_faces;
        return bezier_post_build(wb.mesh, wb.report);
    });
    // False means a failed build or a stop by the user; in both cases the previous mesh is the
    // current one.
    return change != NO_CHANGE;
}

void end_bezier_grab(BezierDrag& drag) {
    drag.grabbed = false;
    drag.press[0] = drag.press[1] = drag.current[0] = drag.current[1] = 0;
}

// Takes viewport pixels, not client points. The bounds test comes first because the buffer is
// indexed row by row: with a width of 1024, (10, 2) is element 2 * 1024 + 10 = 2058.
uint32_t id_at(const Workbench& wb, int x, int y) {
    const int w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    if (x < 0 || y < 0 || x >= w || y >= h) return NO_ID;
    return wb.buffers.id_buffer[size_t(y) * size_t(w) + size_t(x)];
}

Vec3 viewport_centre(const Workbench& wb) {
    return {float(wb.layout.viewport_centre[0]), float(wb.layout.viewport_centre[1]), 0.0f};
}

PipeCurve selected_curve(const Workbench& wb) {
    return wb.controls.is(CTL_PIPE_CURVE, "Bspl") ? PipeCurve::BSpline : PipeCurve::Bezier;
}

// Projection of the control points in use with the current angles and
// scale, the drag preview, and the samples of the curve.
void project_and_sample(Workbench& wb) {
    PipeEditor& pe = wb.models.pipe;
    const uint32_t n = pipe_used_points(pe.segment_count);
    Mat3 m = build_rotation_matrix(wb.frame.sine_table, wb.frame.rotation_angles[2], wb.frame.rotation_angles[0],
                                   wb.frame.rotation_angles[1]);
    scale_matrix(m, wb.frame.projection_scale);
    // Kept so that pipe_apply inverts the very matrix that made screen_points, even if the angles
    // or the scale have changed since.
    pe.view_matrix = m;
    Vec3* screen = pe.screen_points.data();
    transform_points(m, pe.control_points.data(), screen, n);
    const Vec3 c = viewport_centre(wb);
    // Only x and y move to the viewport centre; z keeps its rotated and scaled value, which the
    // way back to model space needs.
    for (uint32_t i = 0; i < n; ++i) {
        screen[i].x += c.x;
        screen[i].y += c.y;
    }
    pe.screen_point_count = n;
    // The preview shifts the screen copy only; control_points keeps the old position until
    // pipe_apply. A drag from 300 to 290 adds -10.
    if (pe.picked < n) {
        screen[pe.picked].x += float(int(pe.drag_current[0]) - int(pe.drag_start[0]));
        screen[pe.picked].y += float(int(pe.drag_current[1]) - int(pe.drag_start[1]));
    }
    const PipeCurve curve = selected_curve(wb);
    const uint32_t room =
        uint32_t(std::min<size_t>(wb.buffers.pipe_samples.capacity(), PIPE_SAMPLE_CAPACITY));
    const uint32_t count = sample_pipe_curve(screen, pe.segment_count, pe.samples_per_segment,
                                             curve, wb.buffers.pipe_samples.data(), room);
    // Stored with the samples because the segment count, quality or curve option may change before
    // "calc" reads them; build_pipe then still describes the samples correctly.
    pe.sampling = {count, pe.segment_count, pe.samples_per_segment, curve};
}

void end_pipe_pick(PipeEditor& pe) {
    pe.picked = NO_PICK;
    pe.drag_start[0] = pe.drag_start[1] = pe.drag_current[0] = pe.drag_current[1] = 0;
}

// "calc": the tube over the samples of the last editor frame (taken now if
// the editor has drawn none), then its chain, once.
void build_pipe(Workbench& wb) {
    // The samples are screen points, so the tube is made from the curve as the editor last
    // projected it, a drag preview included.
    PipeEditor& pe = wb.models.pipe;
    if (pe.sampling.count == 0) project_and_sample(wb);
    change_mesh(wb, [&] {
        Mesh fresh;
        if (!make_pipe_mesh(wb.buffers.pipe_samples.data(), pe.sampling, fresh, wb.report))
            return NO_CHANGE;
        install_mesh(wb.mesh, fresh);
        return MeshChange{Chain::Refresh, Analyses::DropAfter, Redraw::StatisticsAndPanel,
                          PART_ALL};
    });
}

// "Long pipe " on "off ": the mesh of the file image again. A run that
// started on a built-in model has no file image and gets the "cur object"
// model back instead.
void back_to_file_mesh(Workbench& wb) {
    if (wb.files.has_file_image)
        reinstall_file_mesh(wb);
    else
        make_current_object(wb);
}

}  // namespace

bool set_up_generated_models(Workbench& wb) {
    GeneratedModels& gm = wb.models;
    if (!gm.tea_set.load()) return false;
    PipeEditor& pe = gm.pipe;
    if (!pe.control_points.allocate_count(PIPE_CONTROL_POINT_CAPACITY) ||
        !pe.screen_points.allocate_count(PIPE_SCREEN_POINT_CAPACITY))
        return false;
    // The segment count has to be known before the reset, which lays out the default points for
    // it.
    pe.segment_count = pipe_segments_for_option(wb.controls.option(CTL_PIPE_SEGMENTS));
    reset_pipe_control_points(pe.control_points.data(), pe.segment_count);
    return true;
}

std::optional<TeaSetPiece> selected_tea_set_piece(const Workbench& wb) {
    const Controls& c = wb.controls;
    if (c.is(CTL_BEZIER_SURFACE, "pot ")) return TeaSetPiece::Teapot;
    if (c.is(CTL_BEZIER_SURFACE, "cup ")) return TeaSetPiece::Teacup;
    if (c.is(CTL_BEZIER_SURFACE, "spoo")) return TeaSetPiece::Teaspoon;
    return std::nullopt;
}

bool build_bezier_model(Workbench& wb, TeaSetPiece piece) {
    // A grab belongs to the model shown until now; ending it first keeps an old drag from reaching
    // the new piece's table.
    end_bezier_grab(wb.models.drag);
    BezierModel& model = wb.models.tea_set[piece];
    // The table itself is fitted; a second build changes it only by rounding.
    fit_to_unit_cube(model.control_points.data(), model.point_count);
    // This points into the tea set's own table rather than at a copy, so a point committed by a
    // drag is seen through it at once.
    wb.frame.bezier_control_points = model.control_points.data();
    wb.frame.bezier_control_point_count = model.point_count;
    return install_bezier_mesh(wb, model, std::nullopt);
}

void end_bezier_model(Workbench& wb) {
    wb.models.drag = BezierDrag{};
    wb.frame.bezier_control_points = nullptr;
}

// The moved point is passed beside the table, not written into it, so every rebuild during a drag
// starts from the same control points.
bool rebuild_bezier_model(Workbench& wb, const std::optional<MovedPoint>& moved) {
    const std::optional<TeaSetPiece> piece = selected_tea_set_piece(wb);
    if (!piece) return false;
    return install_bezier_mesh(wb, wb.models.tea_set[*piece], moved);
}

std::optional<uint16_t> pick_bezier_point(const Workbench& wb, int x, int y) {
    const std::optional<TeaSetPiece> piece = selected_tea_set_piece(wb);
    // Without a control net in the last frame, the numbers in the id buffer do not stand for its
    // points.
    if (!piece || !wb.overlay_ids.control_net) return std::nullopt;
    const Layout& l = wb.layout;
    if (!(0 <= x && x < l.viewport_width && VIEWPORT_TOP <= y &&
          y < l.viewport_height + VIEWPORT_TOP))
        return std::nullopt;
    // Client rows start above the viewport, hence the subtraction; the range test before it keeps
    // the unsigned index from wrapping.
    const uint32_t p = uint32_t(y - VIEWPORT_TOP) * l.viewport_width + uint32_t(x);
    if (wb.buffers.colour_buffer[p] != CONTROL_POINT_COLOUR) return std::nullopt;
    // The target-area handles are drawn after the net in the same yellow.
    if (wb.controls.is(CTL_SET_TARGET_AREA, "on  ") &&
        (handle_marked(wb.buffers.handle_mask.data(), p, 1) ||
         handle_marked(wb.buffers.handle_mask.data(), p, 2)))
        return std::nullopt;
    const uint32_t id = wb.buffers.id_buffer[p];
    // Also bounded by the screen-point capacity, because dragged_bezier_point uses the number to
    // index bezier_screen_points.
    const uint32_t points =
        std::min(wb.models.tea_set[*piece].point_count, BEZIER_SCREEN_POINT_CAPACITY);
    if (id >= points) return std::nullopt;
    return uint16_t(id);
}

std::optional<MovedPoint> dragged_bezier_point(const Workbench& wb) {
    const BezierDrag& d = wb.models.drag;
    if (!d.grabbed) return std::nullopt;
    if (d.point >= std::min(wb.models.tea_set[d.piece].point_count, BEZIER_SCREEN_POINT_CAPACITY))
        return std::nullopt;
    Mat3 inverse;
    if (!invert_matrix3(wb.frame.view_matrix, inverse)) return std::nullopt;
    const Vec3& s = wb.frame.bezier_screen_points[d.point];
    const Vec3 c = viewport_centre(wb);
    // Adds the whole offset since the press, not since the last move. With a screen x of 520, a
    // centre of 512 and a drag from 300 to 310, x becomes 8 + 10 = 18. Keeping z makes the point
    // move parallel to the screen.
    const Vec3 q[1] = {{(s.x - c.x) + float(d.current[0] - d.press[0]),
                        (s.y - c.y) + float(d.current[1] - d.press[1]), s.z}};
    Vec3 p[1];
    transform_points(inverse, q, p, 1);
    return MovedPoint{d.point, p[0]};
}

bool bezier_press(Workbench& wb, int x, int y) {
    BezierDrag& d = wb.models.drag;
    if (!wb.controls.is(CTL_BEZIER_EDIT, "on  ") || d.grabbed) return false;
    const std::optional<uint16_t> point = pick_bezier_point(wb, x, y);
    if (!point) return false;
    d.grabbed = true;
    // The dereference is sound: pick_bezier_point returns a point only when a piece is selected.
    d.piece = *selected_tea_set_piece(wb);
    d.point = *point;
    // Press and current start equal, so a release without a move has a zero offset.
    d.press[0] = d.current[0] = int16_t(x);
    d.press[1] = d.current[1] = int16_t(y);
    return true;
}

bool bezier_move(Workbench& wb, int x, int y) {
    BezierDrag& d = wb.models.drag;
    if (!wb.controls.is(CTL_BEZIER_EDIT, "on  ") || !d.grabbed || d.rebuild_running) return false;
    // An empty selection compares unequal to any piece, so switching to "off " ends the grab here
    // as well.
    if (selected_tea_set_piece(wb) != d.piece) {
        end_bezier_grab(d);  // the grabbed point's model is gone
        return false;
    }
    // While this is set, a further move is turned away at the top, so rebuilds cannot nest. It has
    // to be cleared on the way out, or the rest of the drag would be ignored.
    d.rebuild_running = true;
    d.current[0] = int16_t(x);
    d.current[1] = int16_t(y);
    // A singular view matrix (zero scale) has no way back: the move is
    // ignored.
    if (const std::optional<MovedPoint> moved = dragged_bezier_point(wb))
        rebuild_bezier_model(wb, moved);
    d.rebuild_running = false;
    return true;
}

// Uses the position of the last accepted move, as the release passes none. If another piece is
// selected by now, nothing is written. The mesh is not rebuilt here; the moves have already done
// that.
void commit_bezier_drag(Workbench& wb) {
    BezierDrag& d = wb.models.drag;
    if (!d.grabbed) return;
    if (selected_tea_set_piece(wb) == d.piece) {
        if (const std::optional<MovedPoint> moved = dragged_bezier_point(wb))
            wb.models.tea_set[d.piece].control_points[moved->number] = moved->position;
    }
    end_bezier_grab(d);
}

void long_pipe_command(Workbench& wb) {
    PipeEditor& pe = wb.models.pipe;
    const Controls& c = wb.controls;
    if (c.is(CTL_LONG_PIPE, "edit")) {
        // The pick ends before the fit because the fit moves the points, which would leave a
        // running drag with an outdated start.
        end_pipe_pick(pe);
        fit_to_unit_cube(pe.control_points.data(), pipe_used_points(pe.segment_count));
    } else if (c.is(CTL_LONG_PIPE, "calc")) {
        build_pipe(wb);
    } else {
        end_pipe_pick(pe);
        back_to_file_mesh(wb);
    }
}

void pipe_segments_command(Workbench& wb) {
    PipeEditor& pe = wb.models.pipe;
    end_pipe_pick(pe);
    pe.segment_count = pipe_segments_for_option(wb.controls.option(CTL_PIPE_SEGMENTS));
    reset_pipe_control_points(pe.control_points.data(), pe.segment_count);
}

void pipe_quality_command(Workbench& wb) {
    // Takes effect when the curve is next sampled; samples already taken keep their own figure in
    // pe.sampling.
    wb.models.pipe.samples_per_segment =
        pipe_samples_for_option(wb.controls.option(CTL_PIPE_QUALITY));
}

void draw_pipe_editor(Workbench& wb) {
    project_and_sample(wb);
    const PipeEditor& pe = wb.models.pipe;
    const int w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    const size_t pixels = size_t(w) * size_t(h);
    uint32_t* colour = wb.buffers.colour_buffer.data();
    uint32_t* ids = wb.buffers.id_buffer.data();
    std::fill_n(colour, pixels, 0u);
    draw_pipe_samples(wb.buffers.pipe_samples.data(), pe.sampling.count, colour, w, h);
    draw_pipe_control_polygon(pe.screen_points.data(), pe.segment_count, colour, w, h);
    // Cleared before the markers are drawn, so that only marker pixels carry a number and a press
    // on the curve or the polygon picks nothing.
    std::fill_n(ids, pixels, NO_ID);
    draw_pipe_markers(pe.screen_points.data(), pe.segment_count, colour, ids, w, h);
    wb.overlay_ids = {};  // the id buffer now holds pipe points
}

void pipe_pick(Workbench& wb, int x, int y, uint16_t pointer_x, uint16_t pointer_y) {
    PipeEditor& pe = wb.models.pipe;
    const uint32_t id = id_at(wb, x, y);
    // The count is that of the last editor frame, the one whose markers filled the id buffer.
    if (id == NO_ID || id >= pe.screen_point_count) return;
    pe.picked = id;
    pe.drag_start[0] = pe.drag_current[0] = pointer_x;
    pe.drag_start[1] = pe.drag_current[1] = pointer_y;
}

bool pipe_picked(const Workbench& wb) {
    return wb.models.pipe.picked != NO_PICK;
}

// Needs no check for a pick: without one the values are not used, and pipe_pick overwrites them
// when a drag starts.
void pipe_drag_to(Workbench& wb, uint16_t x, uint16_t y) {
    wb.models.pipe.drag_current[0] = x;
    wb.models.pipe.drag_current[1] = y;
}

void pipe_apply(Workbench& wb, int x, int y) {
    PipeEditor& pe = wb.models.pipe;
    // A release over a pixel without a marker drops the drag, and the control point stays where it
    // was.
    if (pe.picked < pe.screen_point_count && id_at(wb, x, y) != NO_ID) {
        Mat3 inverse;
        if (invert_matrix3(pe.view_matrix, inverse)) {
            // No drag offset is added, unlike in dragged_bezier_point, because the last frame's
            // screen point already includes the preview; adding it again would move the point
            // twice as far.
            const Vec3& s = pe.screen_points[pe.picked];
            const Vec3 c = viewport_centre(wb);
            const Vec3 q[1] = {{s.x - c.x, s.y - c.y, s.z}};
            transform_points(inverse, q, &pe.control_points[pe.picked], 1);
        }
    }
    end_pipe_pick(pe);
}

}  // namespace quelmar
