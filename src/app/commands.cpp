#include "app/commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "app/control_rows.h"
#include "app/frame_request.h"
#include "app/mesh_change.h"
#include "app/document.h"
#include "app/model_commands.h"
#include "app/open_files.h"
#include "app/status.h"
#include "app/undo.h"
#include "app/views.h"
#include "app/window.h"
#include "app/workbench.h"
#include "app/zoom.h"
#include "data/messages.h"
#include "files/builtin_textures.h"
#include "files/bump_map.h"
#include "files/mesh_save.h"
#include "files/model_file.h"
#include "files/texture_files.h"
#include "mesh/chains.h"
#include "mesh/chunks.h"
#include "mesh/cleanup.h"
#include "mesh/collided_edges.h"
#include "mesh/cracks.h"
#include "mesh/displace.h"
#include "mesh/fix_normals.h"
#include "mesh/inside_vertices.h"
#include "mesh/normals.h"
#include "mesh/series.h"
#include "mesh/subdivide.h"
#include "mesh/visibility.h"
#include "mesh/weld.h"
#include "models/heart.h"
#include "platform/cpu.h"
#include "platform/files.h"
#include "platform/keymap.h"
#include "render/transform.h"

namespace quelmar {

namespace {

constexpr uint8_t OBJECT_FILE = 0;  // the "file" option of "cur object"

uint8_t tex_mapping(const Workbench& wb) {
    return wb.controls.option(CTL_TEX_MAPPING);
}

// The view positions of the mesh as it is now, in the pose of the last
// frame (its rotation matrix, the current zoom and markers): the transform
// and the screen placement run again, so that a save or a weld right after
// a change that no frame has shown yet (a load, a script without frames in
// between, the ray-cast shadow image) works on the positions the user sees.
// With an unchanged mesh they are those of the last frame.
void refresh_view_positions(Workbench& wb) {
    const FrameRequest request = frame_request(wb);
    const FrameOutputs out = frame_outputs(wb);
    run_transform_phase(request, out);
    place_on_screen(request, out);
}

// After a chain that changed the counts.
void show_counts(Workbench& wb) {
    show_mesh_statistics(wb);
    draw_panel(wb);
}

uint32_t analysis_workers(const Workbench& wb) {
    return analysis_worker_count(wb.machine);
}

bool both_analyses_on(const Workbench& wb) {
    return wb.controls.is(CTL_MARK_INSIDE, "on  ") && wb.controls.is(CTL_COLLIDED_EDGES, "on  ");
}

void rebuild_bump_map(Workbench& wb) {
    build_bump_map(wb.controls.is(CTL_BUMPS, "tex ") ? BumpSource::Texture : BumpSource::Noise,
                   wb.textures.texture_image.data(), wb.lights.random_seed,
                   wb.textures.bump_map.data());
}

// A load that failed: one line on stderr with the path and the reason, and
// the same on the status line; the mesh stays as it was.
void report_load_failure(Workbench& wb, const std::string& error) {
    std::fprintf(stderr, "quelmar: %s\n", error.c_str());
    show_status(wb, error);
}

// The model file chosen in the dialog, read into a fresh mesh behind the
// current one or alone, and made current. Returns the counts of the file,
// or 0, 0 when nothing was loaded; a refusal's "PATH: reason" goes to
// `refusal`, for the caller to show once the chain has run.
MeshCounts load_model_file(Workbench& wb, bool append, std::string& refusal) {
    const std::optional<std::string> path = choose_model_file(wb);
    if (!path) return {};
    std::vector<uint8_t> image;
    FileKind kind = FileKind::ChunkFile;
    Mesh fresh;
    MeshCounts added;
    uint64_t digest = 0;
    ModelLoad load;
    load.current = append ? &wb.mesh : nullptr;
    load.digest = &digest;
    load.limits = wb.files.foreign_limits;
    // The error is empty when memory ran out (reported) or the user stopped.
    if (!load_model_path(*path, load, fresh, added, image, kind, refusal, wb.report)) return {};
    keep_mesh_for_undo(wb, true);
    install_mesh(wb.mesh, fresh);
    // The kind follows the image, so that "file" rebuilds it with the right
    // parser whatever the start-up file was.
    keep_file_image(wb, std::move(image), kind, *path);
    keep_file_mesh_digest(wb, digest);
    return added;
}

bool is_texture_file(const std::string& path) {
    const std::string ext = lower_extension(path);
    return ext == ".raw" || ext == ".bmp" || ext == ".pcx";
}

// --- The commands, in control-id order. A control whose option is only
// read by the frames (or by other commands) has an empty command.

void rotary(Workbench&) {}       // read by every frame
void motion_blur(Workbench&) {}  // read by every frame

void zoom_in(Workbench& wb) {
    wb.frame.projection_scale = zoomed_projection_scale(wb.frame.projection_scale, 1.2f);
}

void zoom_out(Workbench& wb) {
    wb.frame.projection_scale = zoomed_projection_scale(wb.frame.projection_scale, 0.8f);
}

void texture_mapping(Workbench& wb) {
    const UndoScope undo(wb);  // one step with what it changes before its chain
    compute_tex_coords(wb.mesh, tex_mapping(wb), wb.mesh.texture_scale);
}

void random_light(Workbench& wb) {
    randomise_lights(wb.lights, wb.textures.light_map.data(), wb.textures.environment_map.data());
}

void drawing_mode(Workbench& wb) {
    clear_status_band(wb);
    if (wb.controls.option(CTL_DRAWING_MODE) == 1)
        build_light_map(wb.lights, wb.textures.light_map.data());
}

void bumps(Workbench& wb) {
    rebuild_bump_map(wb);
}

void texture(Workbench& wb) {
    const Controls& c = wb.controls;
    if (c.is(CTL_TEXTURE, "str."))
        make_stripes_texture(wb.textures.texture_image.data());
    else if (c.is(CTL_TEXTURE, "xor "))
        make_xor_texture(wb.textures.texture_image.data());
    else
        make_white_texture(wb.textures.texture_image.data());
    rebuild_bump_map(wb);
}

void save_object(Workbench& wb) {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    const SaveOutcome out = save_object_into(wb, ec ? std::string(".") : here.string());
    if (out.not_saved.empty() && !out.saved.empty()) wb.document.unsaved = false;
}
void run_stop(Workbench&) {}     // read by every frame
void culling(Workbench&) {}      // read by every frame
void do_displacement(Workbench& wb) {
    DisplaceSettings s;
    s.texture = wb.textures.texture_image.data();
    s.factor = wb.settings.displacement_factor;
    s.target_colour = wb.settings.target_colour;
    s.front_only = wb.controls.is(CTL_TESS_WHOLE_POS, "posi");
    change_mesh(wb, [&] {
        displace_by_texture(wb.mesh, s, wb.report);
        return MeshChange{Chain::RefreshKeepEdges, Analyses::Kept, Redraw::None, PART_VERTICES};
    });
}

// The split on the last frame's view. A whole split ends with the full
// chain. A partial one leaves T-junctions at its border and unused
// midpoints elsewhere: they are cleared, the derived data of the split mesh
// is refreshed, the border repaired, and the full chain follows for the
// faces the repair added. The analysis results go with the old mesh.
void do_triangulate(Workbench& wb) {
    SubdivideSettings s;
    s.target_area_only = wb.controls.is(CTL_TESS_WHOLE_TARGET, "tesA");
    s.front_only = wb.controls.is(CTL_TESS_WHOLE_POS, "posi");
    std::copy_n(wb.interaction.target_area, 4, s.target_area);
    s.viewport_centre[0] = float(wb.layout.viewport_centre[0]);
    s.viewport_centre[1] = float(wb.layout.viewport_centre[1]);
    Mat3 inverse;
    if (!invert_matrix3(wb.frame.view_matrix, inverse)) {
        wb.report.failure(VIEW_NOT_INVERTIBLE_MESSAGE);
        return;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s.model_from_view[i][j] = inverse.m[i][j];
    change_mesh(wb, [&] {
        if (subdivide_faces(wb.mesh, s, wb.report) != SubdivideResult::Done) return NO_CHANGE;
        if (s.target_area_only || s.front_only) {
            remove_unused_vertices(wb.mesh, wb.report);
            allocate_mesh_buffers(wb.mesh, MeshAllocation::Derived, wb.report);
            refresh_derived_data(wb.mesh, RefreshMode::Everything, tex_mapping(wb), wb.report);
            repair_split_border(wb.mesh, wb.report);
        }
        return MeshChange{Chain::Rebuild, Analyses::DropBefore, Redraw::StatisticsAndPanel,
                          PART_GEOMETRY};
    });
}

void current_object(Workbench& wb) {
    if (!may_discard_unsaved(wb)) {
        wb.controls.set_option(CTL_CURRENT_OBJECT, wb.undo.controls_before[CTL_CURRENT_OBJECT - 1]);
        draw_panel(wb);
        return;
    }
    const UndoScope undo(wb);  // one step with what it changes before its chain
    wb.mesh.tail_vertex_count = 0;
    wb.mesh.tail_face_count = 0;
    discard_analysis(wb);
    show_counts(wb);
    if (make_current_object(wb)) wb.document.unsaved = false;
}

void random_shadow(Workbench& wb) {
    randomise_shadow(wb.lights);
}

void edit_mesh(Workbench&) {}        // read by the input handling and the frames
void set_target_area(Workbench&) {}  // read by the input handling and the frames

void target_colour(Workbench& wb) {
    wb.settings.target_colour = wb.controls.is(CTL_TARGET_COLOUR, "whit") ? 0x00FFFFFFu : 0u;
}

void displacement_factor(Workbench& wb) {
    static constexpr int32_t FACTORS[4] = {6800, 13000, 30000, 60000};
    wb.settings.displacement_factor = FACTORS[wb.controls.option(CTL_DISPLACE_FACTOR) & 3];
}

void bezier_surface(Workbench& wb) {
    const UndoScope undo(wb);  // one step with what it changes before its chain
    if (const std::optional<TeaSetPiece> piece = selected_tea_set_piece(wb)) {
        build_bezier_model(wb, *piece);
        return;
    }
    end_bezier_model(wb);
    discard_analysis(wb);
    make_current_object(wb);
}
void weld_tolerance(Workbench&) {}  // read by "Rm red ver"
void bezier_edit(Workbench&) {}     // read by the input handling and the frames
void tess_whole_pos(Workbench&) {}  // read by the tessellation
void speed(Workbench&) {}           // read by the main loop

void remove_unused(Workbench& wb) {
    change_mesh(wb, [&] {
        remove_unused_vertices(wb.mesh, wb.report);
        remove_degenerate_faces(wb.mesh);
        return MeshChange{Chain::Refresh, Analyses::Kept, Redraw::None, PART_GEOMETRY};
    });
}

void long_pipe(Workbench& wb) {
    long_pipe_command(wb);
}

void pipe_segments(Workbench& wb) {
    pipe_segments_command(wb);
}

void pipe_curve(Workbench&) {}  // read by the pipe

void pipe_quality(Workbench& wb) {
    pipe_quality_command(wb);
}

void scene_editor(Workbench& wb) {
    draw_scene_editor(wb);
    show_scene_editor(wb);
}

void weld_vertices(Workbench& wb) {
    refresh_view_positions(wb);
    const Controls& c = wb.controls;
    const float t = weld_tolerance_for_option(c.option(CTL_WELD_TOLERANCE));
    const unsigned axes = c.is(CTL_Z_CARE, "on  ") ? WELD_AXES_XYZ : WELD_AXES_XY;
    change_mesh(wb, [&] {
        const WeldResult r =
            weld_vertices(wb.mesh, t, axes, 0, wb.interaction.target_area, wb.report);
        // The incidence it builds may drop degenerate faces; new data is
        // derived only for a new vertex count.
        if (wb.mesh.vertex_count == r.old_vertex_count)
            return MeshChange{Chain::None, Analyses::Kept, Redraw::None, PART_GEOMETRY};
        return MeshChange{Chain::Refresh, Analyses::Kept, Redraw::StatisticsAndPanel,
                          PART_GEOMETRY};
    });
}
void draw_normals(Workbench&) {}   // read by every frame
void z_care(Workbench&) {}         // read by the weld

// The repairs that keep only some faces: the unused vertices go and the
// counts change; marks made for the old counts go with them.
constexpr MeshChange FACES_KEPT{Chain::Rebuild, Analyses::DropStale, Redraw::StatisticsAndPanel,
                                PART_GEOMETRY};

void remove_inside(Workbench& wb) {
    change_mesh(wb, [&] {
        if (!remove_inside_faces(wb.mesh, wb.frame.sine_table, analysis_workers(wb), wb.report))
            return NO_CHANGE;
        remove_unused_vertices(wb.mesh, wb.report);
        return FACES_KEPT;
    });
}

void collided_edges(Workbench& wb) {
    const UndoScope undo(wb);  // one step with what it changes before its chain
    wb.mesh.collided_edge_bits.release();
    wb.mesh.collided_edge_count = 0;
    if (wb.controls.is(CTL_COLLIDED_EDGES, "on  "))
        detect_collided_edges(wb.mesh, analysis_workers(wb), wb.report);
    show_mesh_statistics(wb);
}

void search_chunks(Workbench& wb) {
    change_mesh(wb, [&] { return search_chunks(wb.mesh, wb.report); });
}

void smooth_inside(Workbench& wb) {
    change_mesh(wb, [&] {
        if (!smooth_inside_edges(wb.mesh, analysis_workers(wb), wb.report)) return NO_CHANGE;
        return MeshChange{Chain::Refresh, Analyses::Kept, Redraw::None, PART_VERTICES};
    });
}

void clip_faces(Workbench& wb) {
    change_mesh(wb, [&] { return clip_faces(wb.mesh, wb.interaction.target_area, wb.report); });
}

void invert_chunk(Workbench&) {}  // read by the viewport click

void crop_front(Workbench& wb) {
    change_mesh(wb, [&] {
        if (!crop_front(wb.mesh, wb.frame.sine_table, analysis_workers(wb), wb.report))
            return NO_CHANGE;
        remove_unused_vertices(wb.mesh, wb.report);
        return FACES_KEPT;
    });
}

void delete_chunk(Workbench&) {}  // read by the viewport click

// Switched on: the ray-cast shadow image, made once in one frame of the
// shadow calculation mode; the main loop shows it until switched off.
// Stopped by Escape in the window, it is switched off again.
void ray_shadows(Workbench& wb) {
    if (!wb.controls.is(CTL_RAY_SHADOWS, "on  ")) return;
    AppReport& r = wb.report;
    r.clear_cancel();
    r.may_cancel(!wb.platform.headless());
    r.show_status(STATUS_CALCULATING_RAY_SHADOWS);
    r.progress(0);
    render_frame(wb, SHADOW_CALCULATION_MODE, r);
    r.may_cancel(false);
    r.clear_status();
    if (!r.cancel_requested()) return;
    r.clear_cancel();
    wb.controls.set_option(CTL_RAY_SHADOWS, 0);  // "off "
    note_controls(wb);
    draw_panel(wb);
    show_status(wb, STATUS_CANCELLED);
}

void tess_inner(Workbench& wb) {
    if (!both_analyses_on(wb)) return;
    change_mesh(wb, [&] {
        if (!tessellate_at_collided_edges(wb.mesh, wb.report)) return NO_CHANGE;
        remove_degenerate_faces(wb.mesh);
        return MeshChange{Chain::Rebuild, Analyses::DropAfter, Redraw::StatisticsAndPanel,
                          PART_GEOMETRY};
    });
}

void mark_inside(Workbench& wb) {
    const UndoScope undo(wb);  // one step with what it changes before its chain
    if (!wb.controls.is(CTL_MARK_INSIDE, "on  ")) return;
    mark_inside_vertices(wb.mesh, wb.frame.sine_table, analysis_workers(wb), wb.report);
    show_mesh_statistics(wb);
}

void remove_tiv(Workbench& wb) {
    if (!both_analyses_on(wb)) return;
    change_mesh(wb, [&] {
        if (!remove_faces_at_inside_vertices(wb.mesh)) {
            wb.report.memory_fail();
            return NO_CHANGE;
        }
        remove_unused_vertices(wb.mesh, wb.report);
        return MeshChange{Chain::Refresh, Analyses::DropAfter, Redraw::StatisticsAndPanel,
                          PART_GEOMETRY};
    });
}

void remove_dead(Workbench& wb) {
    change_mesh(wb, [&] {
        remove_degenerate_faces(wb.mesh);
        remove_unused_vertices(wb.mesh, wb.report);
        return MeshChange{Chain::Refresh, Analyses::DropAfter, Redraw::Statistics, PART_GEOMETRY};
    });
}

// The analyses go whether or not the repair could be made.
void remove_cracks(Workbench& wb) {
    change_mesh(wb, [&] {
        const bool repaired = remove_cracks(wb.mesh, wb.report).ok;
        return MeshChange{repaired ? Chain::Rebuild : Chain::None, Analyses::DropBefore,
                          Redraw::StatisticsAndPanel, PART_FACES};
    });
}
void tess_whole_target(Workbench&) {}  // read by the tessellation
void show_chunk(Workbench&) {}         // read by every frame

void texture_scale(Workbench& wb, float factor) {
    wb.mesh.texture_scale *= factor;
    compute_tex_coords(wb.mesh, tex_mapping(wb), wb.mesh.texture_scale);
}

void texture_plus(Workbench& wb) {
    const UndoScope undo(wb);  // one step with what it changes before its chain
    texture_scale(wb, 0.8f);
}

void texture_minus(Workbench& wb) {
    const UndoScope undo(wb);  // one step with what it changes before its chain
    texture_scale(wb, 1.2f);
}

void fix_normals(Workbench& wb) {
    uint64_t random;
    if (wb.platform.headless()) {
        // splitmix64
        uint64_t z = (wb.headless_random_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        random = z ^ (z >> 31);
    } else {
        random = time_stamp_counter();
    }
    uint8_t angles[3];
    fix_normals_angles(random, angles);
    const Mat3 rotation = build_rotation_matrix(wb.frame.sine_table, angles[0], angles[1], angles[2]);
    change_mesh(wb, [&] {
        if (!fix_normals_by_visibility(wb.mesh, rotation.m, wb.report).ok) return NO_CHANGE;
        return MeshChange{Chain::RefreshKeepEdges, Analyses::Kept, Redraw::None, PART_FACES};
    });
}
// The copy is shifted by the "set ap tol" option index; the analysis
// results go with the old mesh.
void make_series(Workbench& wb) {
    change_mesh(wb, [&] {
        if (make_series(wb.mesh, wb.controls.option(CTL_WELD_TOLERANCE), wb.report) !=
            SeriesResult::Done)
            return NO_CHANGE;
        return MeshChange{Chain::Rebuild, Analyses::DropBefore, Redraw::StatisticsAndPanel,
                          PART_GEOMETRY};
    });
}

// The option lists; several controls share one.
constexpr OptionName ROTARY[] = {"y   ", "z   ", "x   ", "cust"};
constexpr OptionName ON_OFF[] = {"on  ", "off "};
constexpr OptionName OFF_ON[] = {"off ", "on  "};
constexpr OptionName MAPPING[] = {"p.xy", "p.xz", "p.yz", "sph."};
constexpr OptionName BUMPS[] = {"rand", "tex "};
constexpr OptionName TEXTURE[] = {"str.", "xor ", "none"};
constexpr OptionName STOP_RUN[] = {"stop", "run "};
constexpr OptionName OBJECT[] = {"file", "hrt ", "tetr"};
static_assert(OBJECT[OBJECT_FILE][0] == 'f');
constexpr OptionName EDIT[] = {"off ", "vert", "face", "edge"};
constexpr OptionName COLOUR[] = {"whit", "blck"};
constexpr OptionName ONE_TO_FOUR[] = {"1   ", "2   ", "3   ", "4   "};
constexpr OptionName BEZIER[] = {"off ", "pot ", "cup ", "spoo"};
constexpr OptionName TOLERANCE[] = {"1   ", "2   ", "3   ", "4   ", "5   ", "6   ",
                                    "7   ", "8   ", "9   ", "10  ", "11  ", "12  "};
constexpr OptionName WHOLE_POS[] = {"whol", "posi"};
constexpr OptionName SPEED[] = {"idle", "full"};
constexpr OptionName PIPE[] = {"off ", "edit", "calc"};
constexpr OptionName SEGMENTS[] = {" 2  ", " 4  ", " 8  ", " 16 "};
constexpr OptionName CURVE[] = {"Bezr", "Bspl"};
constexpr OptionName NORMALS[] = {"off ", "tri.", "vert"};
constexpr OptionName DELETE_CHUNK[] = {"off ", "del.", "calc"};
constexpr OptionName TESS[] = {"tesA", "Whol"};

constexpr uint16_t F(int n) {
    return uint16_t(VK_F1 + n - 1);
}
// The code of the controls that only the mouse reaches.
constexpr uint16_t NO_KEYBOARD = VK_UNSENDABLE_1E;

// The rows' compile-time checks, one rule at a time.
template <class Rule>
constexpr bool every_row(Rule rule) {
    for (size_t i = 0; i < CONTROL_ROWS.size(); ++i)
        if (!rule(i, CONTROL_ROWS[i])) return false;
    return true;
}

constexpr bool same_cell(const ControlFacts& a, const ControlFacts& b) {
    return a.cell.column == b.cell.column && a.cell.row == b.cell.row;
}

}  // namespace

// Each row: id, label, options, hot keys, column and row in the panel; what
// the control does; its command.
constexpr std::array<ControlRow, CONTROL_COUNT> CONTROL_ROWS = {{
    {{CTL_ROTARY, "rotary    ", listed(ROTARY, 0), {F(12)}, {0, 0}},
     "axis the model turns about; on cust, drag in the viewport to turn it",
     rotary},
    {{CTL_MOTION_BLUR, "mot. blur ", listed(ON_OFF, 1), {F(1)}, {0, 1}},
     "motion blur: fade the last frames instead of clearing",
     motion_blur},
    {{CTL_ZOOM_IN, "zoom in   ", push_button(2), {F(3), VK_ADD}, {0, 2}},
     "zoom in (scale x 1.2)",
     zoom_in},
    {{CTL_ZOOM_OUT, "zoom out  ", push_button(2), {F(4), VK_SUBTRACT}, {0, 3}},
     "zoom out (scale x 0.8)",
     zoom_out},
    {{CTL_TEX_MAPPING, "tex. mapp.", listed(MAPPING, 0), {F(5)}, {0, 4}},
     "texture coordinates: planar xy, xz, yz or spherical",
     texture_mapping},
    {{CTL_RANDOM_LIGHT, "ran. light", push_button(2), {VK_TAB}, {0, 5}},
     "new random lights",
     random_light},
    {{CTL_DRAWING_MODE, "dr. model ", unlisted(DRAWING_MODE_COUNT), {VK_SPACE}, {0, 6}},
     "next drawing mode",
     drawing_mode},
    {{CTL_BUMPS, "bumps     ", listed(BUMPS, 0), {F(6)}, {0, 7}},
     "bump map from noise or from the texture",
     bumps},
    {{CTL_TEXTURE, "texture   ", listed(TEXTURE, 0), {F(7)}, {0, 8}},
     "built-in texture: stripes, xor pattern or plain white",
     texture},
    {{CTL_SAVE_OBJECT, "save obj. ", push_button(2), {F(8)}, {0, 9}},
     "save object.asc, object.3ds and chunks.bin in the current folder",
     save_object},
    {{CTL_RUN_STOP, "run / stop", listed(STOP_RUN, 1), {F(11)}, {0, 10}},
     "stop or restart the turning",
     run_stop},
    {{CTL_CULLING, "culling   ", listed(ON_OFF, 1), {F(9)}, {0, 11}},
     "hide faces turned away from the viewer",
     culling},
    {{CTL_DO_DISPLACEMENT, "do displ. ", push_button(2), {'D'}, {1, 0}},
     "push vertices along their normals by the texture's brightness",
     do_displacement},
    {{CTL_DO_TRIANGULATE, "do triang.", push_button(2), {'T'}, {1, 1}},
     "split faces 1-to-4 at their edge midpoints",
     do_triangulate},
    {{CTL_CURRENT_OBJECT, "cur object", listed(OBJECT, 0), {F(2)}, {1, 2}},
     "the model: the file's mesh, the heart or the tetrahedron",
     current_object},
    {{CTL_RANDOM_SHADOW, "rand. shd.", push_button(255), {'U'}, {1, 3}},
     "new random shadow light",
     random_shadow},
    {{CTL_EDIT_MESH, "edit mesh.", listed(EDIT, 0), {'V'}, {1, 4}},
     "edit vertices, faces or edges with the mouse",
     edit_mesh},
    {{CTL_SET_TARGET_AREA, "set t.area", listed(ON_OFF, 1), {'W'}, {1, 5}},
     "show the target area; drag its corners",
     set_target_area},
    {{CTL_TARGET_COLOUR, "set t. col", listed(COLOUR, 0), {'C'}, {1, 6}},
     "target colour for the displacement: white or black",
     target_colour},
    {{CTL_DISPLACE_FACTOR, "dsp factor", listed(ONE_TO_FOUR, 0), {'F'}, {1, 7}},
     "displacement strength",
     displacement_factor},
    {{CTL_BEZIER_SURFACE, "bezier sr.", listed(BEZIER, 0), {'B'}, {1, 8}},
     "Bezier model: teapot, teacup, teaspoon or off",
     bezier_surface},
    {{CTL_WELD_TOLERANCE, "set ap tol", listed(TOLERANCE, 1), {'A'}, {1, 9}},
     "weld tolerance in pixels; also the shift of a series copy",
     weld_tolerance},
    {{CTL_BEZIER_EDIT, "b.der.edit", listed(ON_OFF, 1), {'E'}, {1, 10}},
     "show the Bezier control net; drag its points",
     bezier_edit},
    {{CTL_TESS_WHOLE_POS, "t&d wh|pos", listed(WHOLE_POS, 0), {}, {1, 11}},
     "displace and subdivide the whole mesh or only front faces",
     tess_whole_pos},
    {{CTL_SPEED, "speed     ", listed(SPEED, 0), {'S'}, {2, 0}},
     "pause 3 ms per frame (idle) or run at full speed",
     speed},
    {{CTL_REMOVE_UNUSED, "Rm unu ver", push_button(2), {VK_PAUSE}, {2, 1}},
     "remove unused vertices and degenerate faces",
     remove_unused},
    {{CTL_LONG_PIPE, "Long pipe ", listed(PIPE, 0), {'P'}, {2, 2}},
     "long pipe: edit its curve, calculate the tube, or off",
     long_pipe},
    {{CTL_PIPE_SEGMENTS, "Lp segs cn", listed(SEGMENTS, 2), {'I'}, {2, 3}},
     "number of pipe segments",
     pipe_segments},
    {{CTL_PIPE_CURVE, "Lp Bez/Bsp", listed(CURVE, 0), {'I'}, {2, 4}},
     "pipe curve: Bezier or B-spline",
     pipe_curve},
    {{CTL_PIPE_QUALITY, "Lp quality", listed(ONE_TO_FOUR, 0), {'I'}, {2, 5}},
     "pipe samples per segment",
     pipe_quality},
    {{CTL_SCENE_EDITOR, "NextM edit", listed(ON_OFF, 1), {VK_UNSENDABLE_16, 'H'}, {2, 6}},
     "scene editor for the model appended with M",
     scene_editor},
    {{CTL_WELD_VERTICES, "Rm red ver", push_button(255), {'Q'}, {2, 7}},
     "weld vertices closer than the tolerance inside the target area",
     weld_vertices},
    {{CTL_DRAW_NORMALS, "Draw norm.", listed(NORMALS, 0), {'O'}, {2, 8}},
     "draw face or vertex normals",
     draw_normals},
    {{CTL_Z_CARE, "Z rdu care", listed(OFF_ON, 1), {'R'}, {2, 9}},
     "welding compares depth too",
     z_care},
    {{CTL_REMOVE_INSIDE, "Rm ins fac", push_button(255), {'T'}, {2, 10}},
     "remove faces hidden inside the model",
     remove_inside},
    {{CTL_COLLIDED_EDGES, "Ma Coll Ed", listed(OFF_ON, 0), {NO_KEYBOARD}, {2, 11}},
     "mark edges that pierce other faces (green)",
     collided_edges},
    {{CTL_SEARCH_CHUNKS, "Srch Chunk", listed(OFF_ON, 0), {NO_KEYBOARD}, {0, 12}},
     "find the separate pieces of the mesh",
     search_chunks},
    {{CTL_SMOOTH_INSIDE, "Sm ins edg", push_button(2), {NO_KEYBOARD}, {0, 13}},
     "smooth the edges inside other faces",
     smooth_inside},
    {{CTL_CLIP_FACES, "Clip faces", push_button(2), {NO_KEYBOARD}, {0, 14}},
     "keep only the faces inside the target area",
     clip_faces},
    {{CTL_INVERT_CHUNK, "Invert chn", listed(OFF_ON, 0), {NO_KEYBOARD}, {0, 15}},
     "click a piece to turn its faces inside out",
     invert_chunk},
    {{CTL_CROP_FRONT, "Crop front", push_button(255), {NO_KEYBOARD}, {0, 16}},
     "keep only the faces seen from the front",
     crop_front},
    {{CTL_DELETE_CHUNK, "Del. chunk", listed(DELETE_CHUNK, 0), {NO_KEYBOARD}, {0, 17}},
     "click a piece to delete it",
     delete_chunk},
    {{CTL_RAY_SHADOWS, "Ray shdows", listed(OFF_ON, 0), {NO_KEYBOARD}, {0, 18}},
     "one image with shadows cast by three lights",
     ray_shadows},
    {{CTL_TESS_INNER, "Tes TIV IE", push_button(255), {NO_KEYBOARD}, {0, 19}},
     "refine faces around inside vertices on marked edges",
     tess_inner},
    {{CTL_MARK_INSIDE, "Mark in vr", listed(OFF_ON, 0), {NO_KEYBOARD}, {0, 20}},
     "mark vertices hidden inside the model",
     mark_inside},
    {{CTL_REMOVE_TIV, "Rm TIV NIE", push_button(255), {NO_KEYBOARD}, {0, 21}},
     "remove faces around inside vertices off marked edges",
     remove_tiv},
    {{CTL_REMOVE_DEAD, "Rm dead tr", push_button(255), {NO_KEYBOARD}, {1, 12}},
     "remove degenerate faces and unused vertices",
     remove_dead},
    {{CTL_REMOVE_CRACKS, "Rm cracks ", push_button(255), {NO_KEYBOARD}, {1, 13}},
     "close T-junction cracks",
     remove_cracks},
    {{CTL_TESS_WHOLE_TARGET, "Tes Wh/Tar", listed(TESS, 1), {NO_KEYBOARD}, {1, 14}},
     "subdivide only the target area or the whole mesh",
     tess_whole_target},
    {{CTL_SHOW_CHUNK, "Show chunk", listed(OFF_ON, 0), {NO_KEYBOARD}, {1, 15}},
     "colour the separate pieces",
     show_chunk},
    {{CTL_TEX_PLUS, "tex +     ", push_button(255), {NO_KEYBOARD}, {1, 16}},
     "texture scale x 0.8",
     texture_plus},
    {{CTL_TEX_MINUS, "tex -     ", push_button(255), {NO_KEYBOARD}, {1, 17}},
     "texture scale x 1.2",
     texture_minus},
    {{CTL_FIX_NORMALS, "fix norm V", push_button(255), {NO_KEYBOARD}, {1, 18}},
     "flip faces that are visibly inside out",
     fix_normals},
    {{CTL_MAKE_SERIES, "make serie", push_button(255), {NO_KEYBOARD}, {1, 19}},
     "append a shifted copy of the mesh",
     make_series},
}};

namespace {

// A row left out leaves a zero id at the end.
static_assert(every_row([](size_t i, const ControlRow& r) { return r.facts.id == i + 1; }),
              "the rows are the controls in control-id order");
static_assert(every_row([](size_t, const ControlRow& r) { return sound_control(r.facts); }),
              "every row makes a sound control");
static_assert(every_row([](size_t, const ControlRow& r) { return !r.help.empty(); }),
              "every control says what it does");
static_assert(every_row([](size_t, const ControlRow& r) { return r.run != nullptr; }),
              "every control has a command");
static_assert(every_row([](size_t i, const ControlRow& r) {
                  for (size_t j = 0; j < i; ++j)
                      if (same_cell(CONTROL_ROWS[j].facts, r.facts)) return false;
                  return true;
              }),
              "no two controls share a place in the panel");

}  // namespace

SaveOutcome save_object_into(Workbench& wb, const std::string& directory) {
    refresh_view_positions(wb);
    const Mesh& m = wb.mesh;
    if (m.view_vertices.capacity() < m.vertex_count || m.faces.capacity() < m.face_count) {
        // Left so by a failed allocation: nothing consistent to write.
        wb.report.memory_fail();
        SaveOutcome out;
        out.not_saved.push_back("mesh: out of memory");
        return out;
    }
    const uint32_t v = m.vertex_count;
    const uint32_t f = m.face_count;
    // Chunk numbers exist when a detection has numbered the current faces.
    const bool numbered = m.chunk_count != 0 && m.chunk_ids.capacity() >= f;
    return save_object_files(directory, std::span<const Vec3>(m.view_vertices.data(), v),
                             std::span<const Face>(m.faces.data(), f),
                             numbered ? std::span<const uint16_t>(m.chunk_ids.data(), f)
                                      : std::span<const uint16_t>(),
                             wb.report);
}

void run_pending_command(Workbench& wb) {
    const uint16_t id = wb.controls.pending_command;
    wb.controls.pending_command = 0;
    if (id < 1 || id > CONTROL_COUNT) return;
    wb.undo.label = std::string(control_row(id).facts.label);
    control_row(id).run(wb);
}

bool make_current_object(Workbench& wb) {
    const Controls& c = wb.controls;
    if (!c.is(CTL_CURRENT_OBJECT, "hrt ") && !c.is(CTL_CURRENT_OBJECT, "tetr"))
        return reinstall_file_mesh(wb);
    const MeshChange change = change_mesh(wb, [&] {
        Mesh fresh;
        const bool heart = c.is(CTL_CURRENT_OBJECT, "hrt ");
        if (!(heart ? make_heart(fresh, wb.report) : make_tetrahedron(fresh, wb.report)))
            return NO_CHANGE;
        install_mesh(wb.mesh, fresh);
        return MeshChange{Chain::Refresh, Analyses::Kept, Redraw::None, PART_ALL};
    });
    return change != NO_CHANGE;
}

bool reinstall_file_mesh(Workbench& wb) {
    const MeshChange change = change_mesh(wb, [&] {
        Mesh fresh;
        FileState& files = wb.files;
        if (!files.has_file_image) return NO_CHANGE;
        std::string refusal;
        uint64_t digest = 0;
        // A foreign file's image (and a file image just read) is kept; a 3ds
        // or ASCII file is read again.
        if (!files.file_image.empty() || files.file_kind == FileKind::Foreign) {
            if (!parse_model_image(files.file_image, files.file_kind, fresh, wb.report, &refusal,
                                   &digest)) {
                if (!refusal.empty()) report_load_failure(wb, files.file_image_path + ": " + refusal);
                return NO_CHANGE;
            }
        } else {
            std::vector<uint8_t> image;
            FileKind kind = FileKind::ChunkFile;
            MeshCounts counts;
            ModelLoad load;
            load.fit = false;
            load.digest = &digest;
            load.limits = files.foreign_limits;
            if (!load_model_path(files.file_image_path, load, fresh, counts, image, kind, refusal,
                                 wb.report)) {
                if (!refusal.empty()) report_load_failure(wb, refusal);
                return NO_CHANGE;
            }
            // Read again, the file must give the mesh it gave when it was
            // loaded (a start-up file is read here the first time).
            if (files.file_mesh_digest &&
                (kind != files.file_kind || digest != *files.file_mesh_digest)) {
                report_load_failure(wb, files.file_image_path + ": " + FILE_CHANGED_REASON);
                return NO_CHANGE;
            }
            files.file_kind = kind;
        }
        install_mesh(wb.mesh, fresh);
        keep_file_mesh_digest(wb, digest);
        return MeshChange{Chain::DetectThenTakeIncidence, Analyses::Kept, Redraw::None, PART_ALL};
    });
    return change != NO_CHANGE;
}

// The chain runs and the analyses go even when nothing was loaded.
void load_model_command(Workbench& wb, bool append) {
    if (!append && !may_discard_unsaved(wb)) return;
    wb.undo.label = append ? "Append model" : "Load model";
    const bool was_unsaved = wb.document.unsaved;
    bool loaded = false;
    std::string refusal;
    // The step keeps the mesh the load replaces rather than a copy of it.
    wb.undo.replacing = true;
    const MeshChange change = change_mesh(wb, [&] {
        const MeshCounts added = load_model_file(wb, append, refusal);
        loaded = added.vertices != 0 || added.faces != 0;
        // Nothing was loaded, but the chain runs on the mesh: copy it first.
        if (!loaded) keep_mesh_for_undo(wb, false);
        // A replacing load ends any appended part, even when it failed.
        wb.mesh.tail_vertex_count = append ? added.vertices : 0;
        wb.mesh.tail_face_count = append ? added.faces : 0;
        // The model is now the file: "cur object" says so, and "file" (or
        // "bezier sr." back on "off ") rebuilds it.
        if (loaded && !append) wb.controls.set_option(CTL_CURRENT_OBJECT, OBJECT_FILE);
        return MeshChange{Chain::DetectThenTakeIncidence, Analyses::DropBefore,
                          Redraw::StatisticsAndPanel, PART_ALL};
    });
    // The chain's texts are gone from the status line: the refusal stays.
    if (!refusal.empty()) report_load_failure(wb, refusal);
    // A load that read nothing leaves the mesh as it was, saved or not (the
    // chain ran and the analyses went, which no file holds). A model
    // appended to the mesh is saved nowhere yet; a replacing load is its file.
    if (!loaded) wb.document.unsaved = was_unsaved;
    if (loaded && !append && change != NO_CHANGE) wb.document.unsaved = false;
}

void load_texture_command(Workbench& wb) {
    const std::optional<std::string> path =
        choose_file(wb, texture_file_filters(), wb.texture_file_name);
    if (!path) return;
    // A file that cannot be read shows the texture message; one whose
    // contents cannot be decoded leaves the texture as it was.
    std::string refusal;
    switch (read_texture_file(*path, wb.texture_file_image, &refusal)) {
        case TextureRead::Read:
            wb.platform.post_message({MsgKind::Paint});
            decode_texture(wb.texture_file_image.bytes(), wb.textures.texture_image.data());
            break;
        case TextureRead::ReadError:
            wb.report.failure(TEXTURE_READ_ERROR_MESSAGE);
            break;
        case TextureRead::Refused:
            wb.report.failure(refusal);
            break;
        case TextureRead::MemoryFail:
            wb.report.memory_fail();
            break;
    }
}

void drop_file_command(Workbench& wb, const std::string& path) {
    if (path.empty()) return;
    wb.dialog_answers.emplace_front(path);
    if (is_texture_file(path))
        load_texture_command(wb);
    else
        load_model_command(wb, false);
}

bool chunk_click_command(Workbench& wb, int x, int y) {
    const int w = wb.layout.viewport_width;
    const int h = wb.layout.viewport_height;
    const int row = y - VIEWPORT_TOP;
    if (wb.mesh.chunk_count == 0 || x < 0 || x >= w || row < 0 || row >= h) return false;
    const size_t cell = size_t(row) * size_t(w) + size_t(x);
    if (!wb.buffers.id_buffer || wb.buffers.id_buffer.capacity() <= cell) return false;
    const uint32_t value = wb.buffers.id_buffer[cell];
    if (value == 0xFFFFFFFFu) return false;
    if (wb.controls.is(CTL_DELETE_CHUNK, "del.")) {
        change_mesh(wb, [&] { return remove_chunk(wb.mesh, value); });
        return true;
    }
    if (wb.controls.is(CTL_INVERT_CHUNK, "on  ")) {
        change_mesh(wb, [&] { return turn_chunk(wb.mesh, value); });
        return true;
    }
    return false;
}

}  // namespace quelmar
