// Undo and redo of mesh changes. Every change of the mesh runs through
// change_mesh (app/mesh_change.h), which takes a copy of the mesh before the
// operation and, once it has run, keeps of that copy only the arrays the
// change really altered (compared byte for byte) with every count, and the
// controls that changed with it. Undo swaps those arrays and options back,
// so the step then holds the state undone, for redo.
//
// The history is held within a byte budget: the oldest steps go first; a
// change whose copy would not fit is not kept ("Undo not kept: too large"),
// and a copy that cannot be allocated is not kept either, while the change
// itself goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quelmar {

struct Mesh;
struct Workbench;

// The default budget: a quarter of the physical memory, at most 2 GiB.
size_t default_undo_budget();
// The largest budget `--undo-mb` takes.
inline constexpr unsigned MAX_UNDO_MB = 1u << 20;

struct UndoStep;

struct UndoHistory {
    UndoHistory();
    ~UndoHistory();
    UndoHistory(UndoHistory&&) noexcept;
    UndoHistory& operator=(UndoHistory&&) noexcept;

    size_t budget = 0;  // bytes; 0 keeps no history
    // What the steps hold now, in bytes.
    size_t bytes() const;
    size_t undo_count() const { return undo.size(); }
    size_t redo_count() const { return redo.size(); }
    void clear();

    // The label the next change is recorded under (set by whoever starts a
    // command: the control's label, "Load", "Edit", ...).
    std::string label = "Change";
    // The controls' options as they were before the message being handled.
    std::vector<uint8_t> controls_before;

    std::deque<std::unique_ptr<UndoStep>> undo;
    std::deque<std::unique_ptr<UndoStep>> redo;

    // Set by a command that puts a whole new mesh in place (a load) before
    // its scope opens: the step then takes the mesh it replaces instead of
    // a copy made at the start (see keep_mesh_for_undo).
    bool replacing = false;
    // The step being made while an UndoScope is open.
    std::unique_ptr<UndoStep> pending;
    bool pending_too_large = false;
    int open_scopes = 0;
};

// One undo step for everything done while it lives: the outermost scope
// copies the mesh when it opens and keeps what changed when it closes; a
// scope inside another (change_mesh inside a command that first drops the
// analyses) joins it. While the outermost scope is open an Escape in the
// window may stop the command (Report::cancel_requested); it then closes by
// putting the mesh, the controls and the model's sources back as they were,
// with "Cancelled" on the status line, and keeps no step.
class UndoScope {
public:
    explicit UndoScope(Workbench& wb);
    ~UndoScope();
    UndoScope(const UndoScope&) = delete;
    UndoScope& operator=(const UndoScope&) = delete;

private:
    Workbench& wb_;
};

// Before the model file's image is replaced: the step being made keeps the
// old one, so that undo gives back what "cur object" and "off " rebuild.
void note_file_image_replaced(Workbench& wb);
// True while a step is being made with a whole copy of the mesh before the
// change, so that a command stopped by the user can be put back.
bool undo_can_put_back(const Workbench& wb);
// In a step begun with `replacing`, before the mesh changes: with
// `replaced`, the mesh is about to be replaced whole, and the step takes its
// arrays as they are (the mesh is left empty for the new one); otherwise the
// step copies it, as every other step does when it begins.
void keep_mesh_for_undo(Workbench& wb, bool replaced);

// Notes the controls' options before a message changes them.
void note_controls(Workbench& wb);

// Ctrl+Z and Ctrl+Shift+Z / Ctrl+Y: one step back or forward, with the
// status line saying what ("Undo: Rm ins fac", "Nothing to undo").
void undo_command(Workbench& wb);
void redo_command(Workbench& wb);

}  // namespace quelmar
