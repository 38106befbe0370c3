// The workbench: every piece of program state, owned by one object and
// handed by reference to the routines that work on it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/buffers.h"
#include "app/control_rows.h"
#include "app/document.h"
#include "app/undo.h"
#include "app/help_overlay.h"
#include "app/layout.h"
#include "app/mesh_change.h"
#include "app/model_commands.h"
#include "app/status.h"
#include "files/model_file.h"
#include "files/texture_files.h"
#include "files/textures.h"
#include "mesh/mesh.h"
#include "panel/controls.h"
#include "platform/platform.h"
#include "render/frame_state.h"
#include "render/lights.h"
#include "render/overlays.h"
#include "render/transform.h"

namespace quelmar {

// The model file that "file" builds the mesh from again. A foreign file's
// image (its mesh as the import library gave it) is kept; a 3ds or ASCII
// file's bytes are kept only until its mesh is made, and the file is read
// again when the mesh is built anew, its mesh checked against the digest of
// the one loaded.
struct FileState {
    std::vector<uint8_t> file_image;  // the bytes of the model file, as read
    std::string file_image_path;      // the path they were read from
    bool has_file_image = false;      // there is a model file to build from
    FileKind file_kind = FileKind::ChunkFile;
    // model_mesh_digest of the file's mesh as loaded; none before a start-up
    // file's mesh is first made.
    std::optional<uint64_t> file_mesh_digest;
    std::string model_file_name;  // the name chosen last
    ForeignLimits foreign_limits;  // what reading a foreign model file may use
};

// Packed point: y in the high 16 bits, x in the low 16 bits.
inline uint32_t pack_point(int x, int y) {
    return (uint32_t(uint16_t(y)) << 16) | uint16_t(x);
}

struct Interaction {
    PanelScroll panel;
    uint16_t drag_origin_x = 0, drag_origin_y = 0;
    int16_t drag_vector[2] = {0, 0};
    uint8_t grabbed_corner = 0;
    // corner B x, y, then corner A x, y
    float target_area[4] = {7.0f, 7.0f, 0.0f, 0.0f};
    uint16_t grabbed_marker = 0;
    // The scene editor's markers: 1 to 4 and 6 pose the second object,
    // marker 5 is shown and dragged but read by nothing else.
    SecondObjectPose pose;
    int16_t spare_marker[2] = {188, 200};
    bool right_button_down = false;
    uint32_t last_right_point = 0;
};

// First panel row shown in the 250-row panel window.
inline int panel_offset(const Interaction& in) {
    return panel_offset(in.panel);
}

// What start-up finds out about the processor.
struct Machine {
    bool has_sse42 = true;  // the last three drawing modes can be chosen
    unsigned processor_count = 1;
    // Render workers of a frame ("--workers"): 0 for one per processor (at
    // most MAX_RENDER_WORKERS); 2 draws the two bands or four tiles.
    unsigned render_workers = 0;
};

// Workers of the analyses (the inside faces and vertices, the collided
// edges, the smoothing, the front crop): as many as "--workers" asks, else
// one per processor, at most 16. Their results do not depend on the number.
inline uint32_t analysis_worker_count(const Machine& machine) {
    const unsigned n = machine.render_workers ? machine.render_workers : machine.processor_count;
    return std::clamp<uint32_t>(n, 1, 16);
}

// Values chosen through the panel that are not a control's current option.
struct Settings {
    uint32_t target_colour = 0x00FFFFFF;  // "set t. col"
    int32_t displacement_factor = 5800;   // "dsp factor"
    int pipe_samples_per_segment = 4;     // "Lp quality"
    int pipe_segment_count = 8;           // "Lp segs cn"
};

struct Workbench {
    explicit Workbench(Platform& p) : platform(p) {}

    Platform& platform;
    // What mesh, file and model routines say goes to the status line and the
    // message boxes through this.
    AppReport report{*this};
    Layout layout;
    Buffers buffers;
    Mesh mesh;
    Controls controls{CONTROL_ROWS};
    Interaction interaction;
    FileState files;
    Document document;
    UndoHistory undo;
    HelpOverlay help;
    Lights lights;
    Textures textures;
    TextureFileImage texture_file_image;  // the texture file read last
    std::string texture_file_name;        // the name chosen last in its dialog
    // Answers for the next open-file dialogs, from a script or the command
    // line; an empty optional cancels.
    std::deque<std::optional<std::string>> dialog_answers;

    // The random orientations of "fix norm V" in a headless run, from a
    // fixed seed so that a script gives the same mesh every time (the
    // window takes the time-stamp counter).
    uint64_t headless_random_state = 0x51ED5EEDu;
    Machine machine;
    Settings settings;
    FrameState frame;
    // Which pickable marks the id buffer holds since the last frame.
    OverlayIds overlay_ids;
    GeneratedModels models;  // the tea set, its drag and the long pipe
    MeshChangeLog mesh_changes;  // what change_mesh did last
};

}  // namespace quelmar
