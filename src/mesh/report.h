// How mesh, file and model routines tell the user what they are doing. The
// application supplies the one that writes the status line and shows the
// message boxes; tests supply one that records what was said, so the order
// of status texts and the failure paths can be checked without a window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelmar {

class Report {
public:
    virtual ~Report() = default;
    // A long operation announces itself ("Calculating normals ..").
    virtual void show_status(std::string_view text) = 0;
    virtual void clear_status() = 0;
    // An allocation failed: the application shows "Memory fail.".
    virtual void memory_fail() = 0;
    // Any other failure a message box shows ("Not an 3d object file or
    // read error.", a save that failed and why).
    virtual void failure(std::string_view text) = 0;
    // How far a long operation has got, 0 to 100; the window may repaint.
    // An operation that reports progress ends with 100.
    virtual void progress(int /*percent*/) {}
    // The user asked to stop the long operation under way (Escape in the
    // window). An operation that reports progress asks between its steps
    // and, when told, stops at once and returns as it does when it fails,
    // without calling failure(); the caller sees the request still standing
    // and puts the mesh back as it was. Batch runs never ask to stop.
    virtual bool cancel_requested() { return false; }
};

// `done` of `total` as a percentage short of the end (0-99): 100 is said
// only when the operation has ended.
inline int share_done(uint64_t done, uint64_t total) {
    if (total == 0 || done >= total) return 99;
    return int(done * 99 / total);
}

// Says nothing: for callers that have no user to tell (batch helpers,
// benchmarks).
class SilentReport final : public Report {
public:
    void show_status(std::string_view) override {}
    void clear_status() override {}
    void memory_fail() override {}
    void failure(std::string_view) override {}
};

// Keeps everything that was said, in order: "status:TEXT", "clear",
// "memory fail", "failure:TEXT".
class RecordingReport final : public Report {
public:
    void show_status(std::string_view text) override { said.push_back("status:" + std::string(text)); }
    void clear_status() override { said.push_back("clear"); }
    void memory_fail() override { said.push_back("memory fail"); }
    void failure(std::string_view text) override { said.push_back("failure:" + std::string(text)); }
    void progress(int percent) override { progress_said.push_back(percent); }
    bool cancel_requested() override {
        return stop_after >= 0 && progress_said.size() >= size_t(stop_after);
    }

    std::vector<std::string> said;
    std::vector<int> progress_said;  // apart, so the order of the texts reads as before
    // Asks to stop once progress has been said this many times (0: from the
    // start); -1 never asks.
    int stop_after = -1;
};

}  // namespace quelmar
