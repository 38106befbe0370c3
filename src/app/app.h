// Start-up, the main loop and shutdown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/script.h"

namespace quelmar {

class Platform;
struct Workbench;
struct SurfaceCopy;

struct StartOptions {
    bool headless = false;
    int screen_width = 0;  // 0: measure the display
    int screen_height = 0;
    int scale = 0;  // window pixels per client pixel; 0: chosen from the display
    std::string built_in_model;             // "", "heart" or "tetra"
    std::optional<std::string> model_file;  // the answer to the start-up dialog
    unsigned workers = 0;  // render workers of a frame; 0: one per processor
    // The undo history's budget in MiB (0: no undo); none: the default.
    std::optional<unsigned> undo_mb;
    // The time a foreign model file's read may take; 0: the default.
    unsigned import_seconds = 0;
    std::vector<Action> actions;
};

inline constexpr unsigned MAX_IMPORT_SECONDS = 3600;

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_STARTUP_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
// A scripted action could not write its file.
inline constexpr int EXIT_IO_FAILED = 1;

// Runs start-up. Returns -1 when the main loop should run, else the exit
// status to end with (cancelled dialog, failed start-up).
int start_up(Workbench& wb, const StartOptions& options);
// One pass of the main loop without the message handling.
void main_loop_pass(Workbench& wb);
// Presents the viewport, panel window, scroll strip, scene editor and the
// mode name; `statistics`, when given, is shown first with the images (the
// pass's statistics box).
void present_window(Workbench& wb, const SurfaceCopy* statistics = nullptr);
// The whole life of the program on the given platform.
int run_program(Platform& platform, const StartOptions& options);

}  // namespace quelmar
