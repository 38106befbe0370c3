/*
 * Runs a scripted session: parse_action turns one line of text into an Action, and ScriptRunner
 * carries the actions out on the Workbench. run_due takes them in order until a frame wait is
 * pending. Keys, clicks and pointer moves go through window_procedure as ordinary input messages,
 * while undo, mesh edits, saves and exports call their functions directly. File dialogs are
 * answered in advance through wb.dialog_answers. An action that fails leaves its reason in error_
 * and makes run_due return false. The remaining functions build what a script can write out:
 * statistics as JSON, and the mesh in several formats.
 */
#include "app/script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <cctype>
#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/model_actions.h"
#include "app/undo.h"
#include "app/window.h"
#include "app/workbench.h"
#include "data/mode_names.h"
#include "files/foreign_mesh.h"
#include "files/mesh_writer.h"
#include "mesh/health.h"
#include "mesh/normals.h"
#include "platform/files.h"
#include "platform/png_io.h"

namespace quelmar {

namespace {

// A carriage return is dropped at the end only, so lines with CRLF endings parse like the others.
// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The whole word must be a number: "12x", " 12" and "+12" are refused, since from_chars skips no
// blanks and takes no plus sign. On failure `out` keeps its value. The bounds must lie within int,
// because the accepted value is narrowed to it.
bool parse_int(std::string_view word, long long lo, long long hi, int& out) {
    long long v = 0;
    const char* end = word.data() + word.size();
    auto [p, ec] = std::from_chars(word.data(), end, v);
    if (ec != std::errc() || p != end || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

void json_string(std::string& out, std::string_view s) {
    out += '"';
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    out += '"';
}

// The name is written without escaping, so it must be plain text. Separators between pairs are
// left to the caller.
void json_pair(std::string& out, const char* name, long long a, long long b) {
    out += '"';
    out += name;
    out += "\": [" + std::to_string(a) + ", " + std::to_string(b) + "]";
}

// Nine significant digits are enough to get the same finite float back when the text is read
// again.
std::string format_float(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

std::string format_double(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    return buf;
}

std::string json_vec3(const Vec3& p) {
    std::string s = "[";
    s += format_float(p.x);
    s += ", ";
    s += format_float(p.y);
    s += ", ";
    s += format_float(p.z);
    s += ']';
    return s;
}

// The health report in the model's own coordinates, and the collided edges
// while "Ma Coll Ed" holds a result for this mesh.
void health_json(std::string& out, const Workbench& wb) {
    const Mesh& m = wb.mesh;
    const MeshHealth h = mesh_health(m);
    // When the health check does not succeed its members are left out altogether, so a reader of
    // the JSON must expect them to be absent rather than zero.
    if (h.ok) {
        out += ", \"bounding_box\": [" + json_vec3(h.box_min) + ", " + json_vec3(h.box_max) + "]";
        out += ", \"area\": " + format_double(h.area);
        out += ", \"volume\": " + format_double(h.volume);
        const struct {
            const char* name;
            uint32_t value;
        } counts[] = {
            {"boundary_edges", h.boundary_edges},     {"nonmanifold_edges", h.nonmanifold_edges},
            {"degenerate_faces", h.degenerate_faces}, {"duplicate_faces", h.duplicate_faces},
            {"pieces", h.pieces},
        };
        for (const auto& c : counts) {
            out += ", \"";
            out += c.name;
            out += "\": " + std::to_string(c.value);
        }
    }
    // The option text is compared with its padding, so the two trailing blanks in "on  " belong to
    // the value. The second test keeps out a result that no longer fits this mesh.
    if (!wb.controls.is(CTL_COLLIDED_EDGES, "on  ") || !collided_edges_current(m)) return;
    out += ", \"collided_edges\": [";
    bool first = true;
    for (uint32_t k = 0; k < m.edge_count; ++k) {
        // One bit for each edge, lowest bit first: edge 10 is bit 2 of byte 1.
        if (!((m.collided_edge_bits[k / 8] >> (k % 8)) & 1u)) continue;
        out += first ? "" : ", ";
        first = false;
        out += '[';
        out += std::to_string(m.edges[k].lo);
        out += ", ";
        out += std::to_string(m.edges[k].hi);
        out += ']';
    }
    out += "]";
}

}  // namespace

ExportFormat export_format_of(std::string_view path) {
    const std::string ext = lower_extension(path);
    if (ext == ".obj") return ExportFormat::Obj;
    if (ext == ".asc") return ExportFormat::Asc;
    if (ext == ".3ds") return ExportFormat::ChunkFile;
    for (std::string_view e : foreign_export_extensions()) {
        if (e == ext) return ExportFormat::Foreign;
    }
    return ExportFormat::Unknown;
}

// Checks run from the general to the particular: memory, extension, finite coordinates, then the
// limits of the format. The checks made here come before any writer is called, so a mesh they
// refuse leaves an existing file at `path` alone. `why` holds the reason without the path, which
// the caller adds.
bool export_mesh(const Workbench& wb, const std::string& path, std::string& why) {
    const Mesh& m = wb.mesh;
    // A count larger than its buffer has room for is taken as zero, so the copy loop and the spans
    // below stay inside the buffers.
    const uint32_t v = m.vertices.capacity() >= m.vertex_count ? m.vertex_count : 0;
    const uint32_t f = m.faces.capacity() >= m.face_count ? m.face_count : 0;
    std::vector<Vec3> model;
    try {
        model.resize(v);
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return false;
    }
    for (uint32_t i = 0; i < v; ++i) model[i] = model_position(m, m.vertices[i]);
    const std::span<const Vec3> positions(model.data(), v);
    const std::span<const Face> faces(m.faces.data(), f);
    const ExportFormat format = export_format_of(path);
    if (format == ExportFormat::Unknown) {
        why = "unknown extension";
        return false;
    }
    // The search returns the size of the span when every coordinate is finite, so any other result
    // is the index of the first bad vertex.
    const size_t bad = first_non_finite(positions);
    if (bad != positions.size()) {
        why = "vertex " + std::to_string(bad) + " has a coordinate that is not a finite number";
        return false;
    }
    if (format == ExportFormat::Obj) {
        const std::string obj = mesh_as_obj(wb);
        return write_file_safely(path, obj.data(), obj.size(), why);
    }
    // A count equal to the limit still passes; only a larger one is refused.
    if (format == ExportFormat::ChunkFile && (v > MAX_3DS_COUNT || f > MAX_3DS_COUNT)) {
        why = "a .3ds file holds at most 65535 vertices and faces";
        return false;
    }
    if (format == ExportFormat::Foreign) {
        // The formats written here hold an empty mesh, as the save files
        // do; the library's writers make nothing of one, so every one of
        // them refuses it alike.
        if (f == 0) {
            why = "no faces to write";
            return false;
        }
        std::string error;
        if (write_foreign_mesh(path, positions, faces, error)) return true;
        // The writer names the file first; the caller does too.
        why = error.rfind(path + ": ", 0) == 0 ? error.substr(path.size() + 2) : error;
        return false;
    }
    const FileBytes bytes = format == ExportFormat::Asc ? object_asc_bytes(positions, faces)
                                                        : object_3ds_bytes(positions, faces);
    if (!bytes.ok) {
        why = "out of memory";
        return false;
    }
    return write_file_safely(path, bytes.data.data(), bytes.size, why);
}

// Returns 0 for an unknown name, which parse_action takes as failure. Letters give the code of
// their capital, so "z" and "Z" are the same key; Shift has to be given as a modifier.
uint16_t key_code_by_name(std::string_view name) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    auto same = [&](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return false;
        return true;
    };
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'A' && c <= 'Z') return uint16_t(c);
        if (c >= 'a' && c <= 'z') return uint16_t(c - 'a' + 'A');
        if (c >= '0' && c <= '9') return uint16_t(c);
    }
    // A lone "f" was already taken as a letter above. "F5" gives VK_F1 + 4, while "F0" and "F13"
    // fall outside 1 to 12 and go on to the table, where they match nothing.
    if (name.size() >= 2 && name.size() <= 3 && lower(name[0]) == 'f') {
        int n = 0;
        if (parse_int(name.substr(1), 1, 12, n)) return uint16_t(VK_F1 + n - 1);
    }
    struct Named {
        const char* name;
        uint16_t code;
    };
    static constexpr Named NAMED[] = {
        {"Space", VK_SPACE},          {"Tab", VK_TAB}, {"Pause", VK_PAUSE},
        {"Escape", VK_ESCAPE},        {"Up", VK_UP},   {"KP_Add", VK_ADD},
        {"KP_Subtract", VK_SUBTRACT},
    };
    for (const Named& n : NAMED)
        if (same(name, n.name)) return n.code;
    return 0;
}

// Makes a word from the script fit for a one-line message: control and non-ASCII bytes appear as
// \x escapes. The limit counts bytes of input, so a word of 200 bytes shows its first 80 followed
// by " (200 bytes)", and escapes can make the shown part longer than 80.
std::string quote_word(std::string_view word) {
    constexpr size_t MAX_QUOTED = 80;
    std::string out = "'";
    const size_t shown = std::min(word.size(), MAX_QUOTED);
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    out += "'";
    if (word.size() > shown) out += " (" + std::to_string(word.size()) + " bytes)";
    return out;
}

// Splits the line into a verb and the trimmed rest, then tries the verbs one after another. On
// success `action` is complete; on failure `error` is set and `action` may be partly filled, so it
// must not be run. Nothing in the workbench is touched here.
bool parse_action(std::string_view line, Action& action, std::string& error) {
    line = trim(line);
    const size_t space = line.find_first_of(" \t");
    const std::string_view verb = line.substr(0, space);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : trim(line.substr(space));
    action = Action{};
    // Returns false so that a branch can set the error and leave in one statement.
    auto fail = [&](std::string_view word, const char* what) {
        error = std::string(what) + " " + quote_word(word);
        return false;
    };
    // The second number takes everything after the first gap, so "press 10 20 30" fails on "20 30"
    // instead of losing the third number.
    auto two_ints = [&](Action::Kind kind) {
        const size_t sep = rest.find_first_of(" \t");
        if (sep == std::string_view::npos) return fail(line, "expected X Y in action");
        const std::string_view xs = rest.substr(0, sep);
        const std::string_view ys = trim(rest.substr(sep));
        if (!parse_int(xs, -32768, 32767, action.x)) return fail(xs, "bad coordinate");
        if (!parse_int(ys, -32768, 32767, action.y)) return fail(ys, "bad coordinate");
        action.kind = kind;
        return true;
    };
    if (verb == "frames") {
        // Zero is allowed and waits for nothing: run_due goes straight on to the next action.
        if (!parse_int(rest, 0, 100000000, action.x)) return fail(rest, "bad frame count");
        action.kind = Action::Frames;
        return true;
    }
    if (verb == "key") {
        // Modifier prefixes in any order and case: "Ctrl+Z", "ctrl+shift+z".
        std::string_view name = rest;
        // Each pass takes one prefix off the front: "ctrl+shift+z" becomes "shift+z" and then "z".
        // A plus sign at the very end is not treated as a separator, so "ctrl+" stays whole and
        // fails as an unknown key.
        for (;;) {
            const size_t plus = name.find('+');
            if (plus == std::string_view::npos || plus + 1 == name.size()) break;
            std::string prefix(name.substr(0, plus));
            for (char& c : prefix) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (prefix == "ctrl")
                action.modifiers |= KEY_MOD_CTRL;
            else if (prefix == "shift")
                action.modifiers |= KEY_MOD_SHIFT;
            else
                return fail(name.substr(0, plus), "unknown modifier");
            name.remove_prefix(plus + 1);
        }
        action.key = key_code_by_name(name);
        if (action.key == 0) return fail(rest, "unknown key");
        action.kind = Action::Key;
        return true;
    }
    if (verb == "click") {
        if (rest.empty()) return fail(line, "missing label in action");
        // The label is looked up in a table built from CONTROL_ROWS, as no workbench is at hand
        // while parsing. A misspelt label is thus reported with its line; run() looks the label up
        // again in the live table.
        const Controls defaults{CONTROL_ROWS};
        // Labels may carry inner blanks ("run / stop"); trailing ones may be
        // left out.
        std::string_view label = line.substr(line.find("click") + 5);
        while (!label.empty() && (label.front() == ' ' || label.front() == '\t'))
            label.remove_prefix(1);
        while (!label.empty() && (label.back() == '\r' || label.back() == '\n'))
            label.remove_suffix(1);
        // The label is tried as written before its outer blanks are dropped, and the spelling that
        // matched is the one stored.
        if (!defaults.find(label)) {
            const std::string_view t = trim(label);
            if (t.empty() || !defaults.find(t)) return fail(label, "unknown control");
            label = t;
        }
        action.text = std::string(label);
        action.kind = Action::Click;
        return true;
    }
    if (verb == "press") return two_ints(Action::Press);
    if (verb == "move") return two_ints(Action::Move);
    if (verb == "release") return two_ints(Action::Release);
    if (verb == "rpress") return two_ints(Action::RightPress);
    if (verb == "rrelease") return two_ints(Action::RightRelease);
    if (verb == "wheel") {
        if (!parse_int(rest, -1000, 1000, action.x))
            return fail(rest.empty() ? line : rest, "expected a whole number of notches");
        action.kind = Action::Wheel;
        return true;
    }
    if (verb == "open") {
        if (rest.empty()) return fail(line, "missing path in action");
        // The bare word "cancel" is taken as a cancelled dialog, so a file of that name has to be
        // given with a directory, as in "./cancel".
        action.kind = rest == "cancel" ? Action::OpenCancel : Action::Open;
        action.text = std::string(rest);
        return true;
    }
    if (verb == "screenshot" || verb == "viewport" || verb == "status") {
        if (rest.empty()) return fail(line, "missing file in action");
        action.kind = verb == "screenshot" ? Action::Screenshot
                      : verb == "viewport" ? Action::ViewportShot
                                           : Action::StatusShot;
        action.text = std::string(rest);
        return true;
    }
    if (verb == "stats") {
        action.kind = Action::Stats;
        action.text = std::string(rest);
        return true;
    }
    if (verb == "export") {
        if (rest.empty()) return fail(line, "missing file in action");
        // The extension is checked while parsing, so a wrong one is reported before the export is
        // attempted.
        if (export_format_of(rest) == ExportFormat::Unknown) {
            // Only the last path component is searched for a dot, so "out.d/mesh" is said to have
            // no extension. Without a slash, npos + 1 wraps to 0 and the whole path is the name.
            const std::string_view name = rest.substr(rest.find_last_of('/') + 1);
            const size_t dot = name.find_last_of('.');
            error = dot == std::string_view::npos
                        ? "export file '" + std::string(rest) + "' has no extension"
                        : "unknown export extension '" + std::string(name.substr(dot)) + "'";
            error += " (expected .obj, .asc, .3ds, .stl, .ply, .glb, .gltf, .dae or .x)";
            return false;
        }
        action.kind = Action::Export;
        action.text = std::string(rest);
        return true;
    }
    if (verb == "save") {
        if (rest.empty()) return fail(line, "missing directory in action");
        action.kind = Action::Save;
        action.text = std::string(rest);
        return true;
    }
    if (verb == "weld" || verb == "close-cracks") {
        // A positive, finite tolerance in the model's own units.
        float t = 0;
        const char* end = rest.data() + rest.size();
        const auto [p, ec] = std::from_chars(rest.data(), end, t);
        // from_chars accepts "nan" and "inf" too. Writing !(t > 0) refuses NaN, which t <= 0 would
        // let through, and isfinite refuses infinity.
        if (rest.empty() || ec != std::errc() || p != end || !(t > 0) || !std::isfinite(t))
            return fail(rest.empty() ? line : rest, "expected a positive tolerance");
        action.kind = verb == "weld" ? Action::Weld : Action::CloseCracks;
        action.tolerance = t;
        // The tolerance is also kept as typed, and the mesh action receives both the number and
        // this text.
        action.text = std::string(rest);
        return true;
    }
    // These verbs take no argument. A word after one of them is an error rather than being
    // ignored.
    static constexpr struct {
        const char* verb;
        Action::Kind kind;
    } PLAIN_MESH_ACTIONS[] = {
        {"remove-unused", Action::RemoveUnused},
        {"remove-degenerate", Action::RemoveDegenerate},
        {"subdivide", Action::Subdivide},
        {"orient", Action::Orient},
        {"remove-inside", Action::RemoveInside},
    };
    for (const auto& plain : PLAIN_MESH_ACTIONS) {
        if (verb != plain.verb) continue;
        if (!rest.empty()) return fail(rest, "unexpected argument");
        action.kind = plain.kind;
        return true;
    }
    if (verb == "undo" || verb == "redo") {
        if (!rest.empty()) return fail(rest, "unexpected word in action");
        action.kind = verb == "undo" ? Action::Undo : Action::Redo;
        return true;
    }
    return fail(verb.empty() ? line : verb, "unknown action");
}

// Clicks a control the way a user would: if it lies outside the shown part of the panel, the panel
// is first dragged until it comes into view, then the button is pressed and released at the
// control's centre. Control rows are panel coordinates, so the shown offset is subtracted to get
// window rows.
void click_control(Workbench& wb, uint16_t id) {
    const ControlRecord& c = wb.controls[id];
    const int vw = wb.layout.viewport_width;
    const int rows = wb.layout.panel_rows;
    int offset = shown_panel_offset(wb.interaction.panel, wb.layout);
    if (c.y1 < offset || c.y2 > offset + rows) {
        // A control above the view is brought to its top edge, one below to its bottom edge. With
        // 500 rows shown, a control ending at row 620 asks for offset 120, before the clamp.
        int target = c.y1 < offset ? c.y1 : c.y2 - rows;
        target = std::max(1, std::min(target, PANEL_DRAG_MAX_OFFSET));
        const int delta = target - panel_offset(wb.interaction);
        const int x = vw + 100;  // between the first two columns: no control there
        // A downward drag starts near the top and an upward one at the last row, which leaves the
        // pointer room to move.
        const int y0 = delta > 0 ? 10 : rows - 1;
        window_procedure(wb, {MsgKind::LButtonDown, 0, x, y0});
        window_procedure(wb, {MsgKind::MouseMove, 0, x, y0 + delta});
        window_procedure(wb, {MsgKind::LButtonUp, 0, x, y0 + delta});
        // The offset is read again because the drag, not the wanted target, decides where the
        // panel ends up.
        offset = shown_panel_offset(wb.interaction.panel, wb.layout);
    }
    const int cx = vw + (c.x1 + c.x2) / 2;
    const int cy = (c.y1 + c.y2) / 2 - offset;
    window_procedure(wb, {MsgKind::LButtonDown, 0, cx, cy});
    window_procedure(wb, {MsgKind::LButtonUp, 0, cx, cy});
}

// Runs actions until one asks for a wait, the list ends or one fails. frames_left_ is set here but
// not counted down, so while it is above zero a call does nothing and returns true. next_ moves on
// before the action runs, so a failed action is not repeated by a later call.
bool ScriptRunner::run_due(Workbench& wb) {
    while (frames_left_ == 0 && next_ < actions_.size()) {
        const Action& a = actions_[next_++];
        if (a.kind == Action::Frames) {
            frames_left_ = uint64_t(a.x);
            continue;
        }
        if (!run(wb, a)) return false;
    }
    return true;
}

// Returns false so that run() can pass the failure on directly. io_failed_ tells a failed write
// from other errors, such as an unknown control, which set error_ alone.
bool ScriptRunner::write_failed(const std::string& path, const std::string& why) {
    error_ = "cannot write " + quote_word(path) + ": " + why;
    io_failed_ = true;
    return false;
}

// Returns false only when a control is not found or something cannot be written. Commands and mesh
// actions hand back no result here, so they count as done whatever they achieved.
bool ScriptRunner::run(Workbench& wb, const Action& a) {
    const Layout& l = wb.layout;
    switch (a.kind) {
        // run_due handles waits itself and does not pass them on to here.
        case Action::Frames:
            break;
        case Action::Key:
            window_procedure(wb, {.kind = MsgKind::KeyDown, .key = a.key, .modifiers = a.modifiers});
            break;
        case Action::Click: {
            const ControlRecord* c = wb.controls.find(a.text);
            if (!c) {
                error_ = "unknown control " + quote_word(a.text);
                return false;
            }
            click_control(wb, c->id);
            break;
        }
        case Action::Press:
        case Action::Move:
        case Action::Release:
        case Action::RightPress:
        case Action::RightRelease: {
            // Indexed by distance from Action::Press, so the order must match the enumerators:
            // Release is two further on and gives LButtonUp. The assertion catches a changed
            // distance between the first and last, but not two enumerators swapped in between.
            static constexpr MsgKind KIND[] = {MsgKind::LButtonDown, MsgKind::MouseMove,
                                               MsgKind::LButtonUp, MsgKind::RButtonDown,
                                               MsgKind::RButtonUp};
            static_assert(Action::RightRelease - Action::Press == 4);
            // Remembered for a later wheel action, which carries no position of its own.
            pointer_x_ = a.x;
            pointer_y_ = a.y;
            window_procedure(wb, {KIND[a.kind - Action::Press], 0, a.x, a.y});
            break;
        }
        case Action::Wheel: {
            Message m{MsgKind::MouseWheel, 0, pointer_x_, pointer_y_};
            // With a negative remembered x the wheel turns over the middle of the viewport
            // instead.
            if (pointer_x_ < 0) {
                m.x = l.viewport_width / 2;
                m.y = VIEWPORT_TOP + l.viewport_height / 2;
            }
            m.wheel = a.x;
            window_procedure(wb, m);
            break;
        }
        case Action::Open:
            // This only queues the answer. The dialog takes it when a later action opens one, so
            // "open" has to come before the click or key that needs it.
            wb.dialog_answers.emplace_back(a.text);
            break;
        case Action::OpenCancel:
            wb.dialog_answers.emplace_back(std::nullopt);
            break;
        case Action::Screenshot: {
            const ClientSurface& s = wb.platform.surface();
            std::string why;
            if (!write_png(a.text, s.width, s.height, s.pixels.data(), s.width, why))
                return write_failed(a.text, why);
            break;
        }
        case Action::ViewportShot: {
            std::string why;
            // Written from the colour buffer, so it holds the viewport alone, whereas a screenshot
            // takes the whole client surface.
            if (!write_png(a.text, l.viewport_width, l.viewport_height,
                           wb.buffers.colour_buffer.data(), l.viewport_width, why))
                return write_failed(a.text, why);
            break;
        }
        case Action::StatusShot: {
            std::string why;
            if (!write_png(a.text, STATUS_STRIP_WIDTH, STATUS_STRIP_SHOWN_ROWS,
                           wb.buffers.status_strip.data(), STATUS_STRIP_WIDTH, why))
                return write_failed(a.text, why);
            break;
        }
        case Action::Stats: {
            const std::string json = stats_json(wb);
            if (a.text.empty()) {
                std::fwrite(json.data(), 1, json.size(), stdout);
                std::fflush(stdout);
            } else if (std::string why; !write_file_safely(a.text, json.data(), json.size(), why)) {
                return write_failed(a.text, why);
            }
            break;
        }
        case Action::Export: {
            std::string why;
            if (!export_mesh(wb, a.text, why)) return write_failed(a.text, why);
            // Reached only after a successful write; a failed export leaves the unsaved mark as it
            // was.
            wb.document.unsaved = false;
            break;
        }
        case Action::Undo:
            undo_command(wb);
            break;
        case Action::Redo:
            redo_command(wb);
            break;
        case Action::Save: {
            std::error_code ec;
            // The error code form does not throw. It yields either a system message or, when the
            // path exists but is something else, the plain text.
            if (!std::filesystem::is_directory(a.text, ec))
                return write_failed(a.text, ec ? ec.message() : "not a directory");
            const SaveOutcome out = save_object_into(wb, a.text);
            // A save that wrote nothing is a failure even if no file is named as not saved; the
            // outcome's status then serves as the reason. Several reasons are joined with "; ".
            if (!out.not_saved.empty() || out.saved.empty()) {
                std::string why;
                for (const std::string& n : out.not_saved) why += (why.empty() ? "" : "; ") + n;
                return write_failed(a.text, why.empty() ? out.status : why);
            }
            // Skipped files do not fail the script; they are only listed on stderr.
            for (const std::string& s : out.skipped)
                std::fprintf(stderr, "quelmar: not written in '%s': %s\n", a.text.c_str(),
                             s.c_str());
            break;
        }
        case Action::Weld:
            weld_action(wb, a.tolerance, a.text);
            break;
        case Action::RemoveUnused:
            remove_unused_action(wb);
            break;
        case Action::RemoveDegenerate:
            remove_degenerate_action(wb);
            break;
        case Action::Subdivide:
            subdivide_action(wb);
            break;
        case Action::Orient:
            orient_action(wb);
            break;
        case Action::RemoveInside:
            remove_inside_action(wb);
            break;
        case Action::CloseCracks:
            close_cracks_action(wb, a.tolerance, a.text);
            break;
    }
    return true;
}

// Builds a single JSON object on one line, ended by a newline. Members are appended in a fixed
// order, and each part after the first writes its own leading comma, so a new one must do the
// same.
std::string stats_json(const Workbench& wb) {
    const Layout& l = wb.layout;
    const Mesh& m = wb.mesh;
    std::string out = "{";
    json_pair(out, "screen", l.screen_width, l.screen_height);
    out += ", ";
    json_pair(out, "client", l.client_width, l.client_height);
    out += ", ";
    json_pair(out, "viewport", l.viewport_width, l.viewport_height);
    const struct {
        const char* name;
        uint32_t value;
    } counts[] = {
        {"vertex_count", m.vertex_count},
        {"face_count", m.face_count},
        {"edge_count", m.edge_count},
        {"chunk_count", m.chunk_count},
        {"collided_edge_count", m.collided_edge_count},
        {"inside_vertex_count", m.inside_vertex_count},
        {"tail_vertex_count", m.tail_vertex_count},
        {"tail_face_count", m.tail_face_count},
    };
    for (const auto& c : counts) {
        out += ", \"";
        out += c.name;
        out += "\": " + std::to_string(c.value);
    }
    health_json(out, wb);
    out += ", \"projection_scale\": " + format_float(wb.frame.projection_scale);
    out += ", \"rotation_angles\": [" + std::to_string(wb.frame.rotation_angles[0]) + ", " +
           std::to_string(wb.frame.rotation_angles[1]) + ", " +
           std::to_string(wb.frame.rotation_angles[2]) + "]";
    const unsigned mode = wb.controls.option(CTL_DRAWING_MODE);
    out += ", \"mode\": " + std::to_string(mode) + ", \"mode_name\": ";
    // A mode beyond the name table gets an empty name instead of a read past its end; the number
    // before it still shows the value.
    json_string(out, mode < DRAWING_MODE_COUNT ? DRAWING_MODE_NAMES[mode] : "");
    out += ", \"controls\": {";
    bool first = true;
    for (const ControlRecord& c : wb.controls.table) {
        if (!first) out += ", ";
        first = false;
        json_string(out, trimmed_label(c));
        out += ": ";
        // Controls with an option list are written as the option's name in quotes, the others as a
        // bare number.
        if (c.option_list)
            json_string(out, option_name(c));
        else
            out += std::to_string(c.current_option);
    }
    out += "}, \"messages\": [";
    first = true;
    for (const std::string& text : wb.platform.messages()) {
        if (!first) out += ", ";
        first = false;
        json_string(out, text);
    }
    out += "]}\n";
    return out;
}

// Writes vertices through model_position, as export_mesh does, so the text is in the model's own
// coordinates. The buffers must hold as many entries as the counts say.
std::string mesh_as_obj(const Workbench& wb) {
    const Mesh& m = wb.mesh;
    std::string out = "# Quelmar mesh: " + std::to_string(m.vertex_count) + " vertices, " +
                      std::to_string(m.face_count) + " faces\n";
    // Room enough for the longest line: a float printed with %.9g takes at most 15 characters, so
    // three of them with their separators stay near 50.
    char line[128];
    for (uint32_t i = 0; i < m.vertex_count; ++i) {
        const Vec3 v = model_position(m, m.vertices[i]);
        std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", double(v.x), double(v.y),
                      double(v.z));
        out += line;
    }
    for (uint32_t i = 0; i < m.face_count; ++i) {
        const Face& f = m.faces[i];
        // OBJ counts vertices from 1, so a face on vertices 0, 1 and 2 is written as "f 1 2 3".
        std::snprintf(line, sizeof line, "f %u %u %u\n", f.a + 1, f.b + 1, f.c + 1);
        out += line;
    }
    return out;
}

}  // namespace quelmar
