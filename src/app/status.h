// The status line in the band above the viewport, and the application's
// report: what mesh, file and model routines say reaches the user here.
#pragma once

#include <string_view>

#include "mesh/report.h"

namespace quelmar {

struct Workbench;

// Clears the status strip, draws the text at (5, 5) and shows the strip at
// (5, 5) of the window.
void show_status(Workbench& wb, std::string_view text);
// Paints the background over the band above the viewport.
void clear_status_band(Workbench& wb);

// Status texts on the status line, "Memory fail." with the stop icon, other
// failures with the error icon.
class AppReport final : public Report {
public:
    explicit AppReport(Workbench& wb) : wb_(wb) {}
    void show_status(std::string_view text) override;
    void clear_status() override;
    void memory_fail() override;
    void failure(std::string_view text) override;

private:
    Workbench& wb_;
};

}  // namespace quelmar
