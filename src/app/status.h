// The status line in the band above the viewport, and the application's
// report: what mesh, file and model routines say reaches the user here.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "mesh/report.h"

namespace quelmar {

struct Workbench;

// Clears the status strip, draws the text at (5, 5) and shows the strip at
// (5, 5) of the window.
void show_status(Workbench& wb, std::string_view text);
// Paints the background over the band above the viewport.
void clear_status_band(Workbench& wb);
// Shows the status strip's rows inside the status band at its place.
void show_status_strip(Workbench& wb);

// Status texts on the status line, "Memory fail." with the stop icon, other
// failures with the error icon.
class AppReport final : public Report {
public:
    explicit AppReport(Workbench& wb) : wb_(wb) {}
    void show_status(std::string_view text) override;
    void clear_status() override;
    void memory_fail() override;
    void failure(std::string_view text) override;
    // Once the status text has stood for PROGRESS_DELAY_MS, it is shown
    // with the percentage and the window takes its messages; 100 shows the
    // plain text again. Never in a headless run, whose pictures must not
    // depend on how fast the machine is.
    void progress(int percent) override;
    // In the window, while a command that can be taken back runs: an Escape
    // pressed since asks the operation to stop (see may_cancel). Headless
    // runs never ask.
    bool cancel_requested() override { return cancel_requested_; }
    // Whether an Escape may stop the work now: the command holds what it
    // needs to put everything back. Off between commands.
    void may_cancel(bool on) { cancellable_ = on; }
    bool may_cancel() const { return cancellable_; }
    // The command has dealt with the request (or a new one begins).
    void clear_cancel() { cancel_requested_ = false; }

private:
    // Looks for an Escape among the messages that arrived, at most every
    // CANCEL_POLL_MS.
    void watch_for_cancel();

    Workbench& wb_;
    std::string text_;
    std::chrono::steady_clock::time_point since_{};
    int shown_percent_ = -1;
    bool cancellable_ = false;
    bool cancel_requested_ = false;
    std::chrono::steady_clock::time_point polled_{};
};

inline constexpr int PROGRESS_DELAY_MS = 500;
inline constexpr int CANCEL_POLL_MS = 20;

}  // namespace quelmar
