// Scripted input: the actions given on the command line or in a script
// file, run between passes of the main loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelmar {

struct Workbench;

struct Action {
    enum Kind {
        Frames,
        Key,
        Click,
        Press,
        Move,
        Release,
        RightPress,
        RightRelease,
        Open,
        OpenCancel,
        Screenshot,
        ViewportShot,
        StatusShot,  // the status strip's rows in the band, as drawn on its own
        Stats,
        Export,
        Wheel,
        Save,
        Weld,              // whole mesh, tolerance in model units
        RemoveUnused,
        RemoveDegenerate,  // faces with a repeated corner or without area
        Subdivide,         // 1-to-4, whole mesh
        Orient,            // consistent winding, closed pieces outward
        RemoveInside,      // faces hidden from every direction
        CloseCracks,       // midpoint T-junctions, tolerance in model units
        Undo,
        Redo,
    };
    Kind kind = Frames;
    int x = 0;         // frames: the count; mouse: client x; wheel: notches
    int y = 0;         // mouse: client y
    uint16_t key = 0;  // virtual-key code
    uint32_t modifiers = 0;  // key: KEY_MOD_CTRL, KEY_MOD_SHIFT
    std::string text;  // label, path or directory; weld: the tolerance as written
    float tolerance = 0;  // weld
};

// Parses one action. On failure returns false with a one-line message that
// names the bad word.
bool parse_action(std::string_view line, Action& action, std::string& error);
// Virtual-key code of a key name (A-Z, 0-9, F1-F12, Space, Tab, Pause,
// Escape, Up, KP_Add, KP_Subtract), in any mix of cases; 0 when unknown.
uint16_t key_code_by_name(std::string_view name);
// A word for an error line: in single quotes, at most 80 bytes of it (a
// longer word is followed by its length), bytes outside printable ASCII
// and the backslash escaped as \xNN and \\.
std::string quote_word(std::string_view word);

class ScriptRunner {
public:
    ScriptRunner() = default;
    explicit ScriptRunner(std::vector<Action> actions) : actions_(std::move(actions)) {}

    // Runs the actions that are due before the next pass of the main loop.
    // Returns false when an action failed; the message is in `error()`.
    bool run_due(Workbench& wb);
    // Called after every pass of the main loop.
    void pass_done() {
        if (frames_left_ > 0) --frames_left_;
    }
    bool finished() const { return next_ >= actions_.size() && frames_left_ == 0; }
    const std::string& error() const { return error_; }
    // True when the failed action could not write its file (the exit status
    // is then 1, not the 2 of a bad action).
    bool io_failed() const { return io_failed_; }

private:
    bool run(Workbench& wb, const Action& action);
    bool write_failed(const std::string& path, const std::string& why);

    std::vector<Action> actions_;
    // Where the last mouse action left the pointer (-1: nowhere yet, the
    // wheel turns over the middle of the viewport).
    int pointer_x_ = -1;
    int pointer_y_ = -1;
    size_t next_ = 0;
    uint64_t frames_left_ = 0;
    std::string error_;
    bool io_failed_ = false;
};

// The file format of an export, by the file's extension (any case).
// Foreign: the formats of the import library's writers (.stl, .ply, .glb,
// .gltf, .dae, .x).
enum class ExportFormat { Obj, Asc, ChunkFile, Foreign, Unknown };
ExportFormat export_format_of(std::string_view path);
// Writes the current mesh, in the coordinates it came in (the fit into the
// unit cube undone) and its faces, to `path` in the format of its extension:
// Wavefront OBJ, the "object.asc" and "object.3ds" formats of "save obj. ",
// or one of the import library's formats, through write_file_safely (links
// followed, devices and pipes written in place). The old file stays when
// anything fails; `why` then says what (the system's reason, a count past
// the 16 bits of a .3ds, a coordinate that is not a finite number, which
// every format refuses). A mesh without faces makes a valid empty .obj,
// .asc or .3ds; the import library's formats refuse it ("no faces to
// write").
bool export_mesh(const Workbench& wb, const std::string& path, std::string& why);
// What the stats action prints: one JSON object.
std::string stats_json(const Workbench& wb);
// The current mesh as Wavefront OBJ text, in the coordinates it came in.
std::string mesh_as_obj(const Workbench& wb);
// Sends a left press and release at the centre of the control, scrolling
// the panel first when the control lies outside the visible rows.
void click_control(Workbench& wb, uint16_t id);

}  // namespace quelmar
