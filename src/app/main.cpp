// Entry point: parses the command line and runs the program on the SDL
// window or headless.
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/cli.h"
#include "app/help_text.h"
#include "platform/headless.h"
#include "platform/sdl_backend.h"

#ifndef QUELMAR_VERSION
// Must stay a string literal, also when the build defines it: the version line joins it to the
// program name by placing the two side by side.
#define QUELMAR_VERSION "0.1.0"
#endif

int main(int argc, char** argv) {
    using namespace quelmar;
    // Blocks of 128 KiB and more come straight from the system and go back
    // to it when released. Left to itself the C library raises that bound
    // each time it frees a large block, up to 32 MiB; the meshes' arrays and
    // a load's scratch then come from its heap, which keeps the pages of
    // every such block released there resident and clears a reused one
    // byte by byte.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    StartOptions options;
    std::string message;
    switch (parse_command_line(argc, argv, options, message)) {
        case CliResult::Help:
            std::fputs(usage_text(), stdout);
            std::fputs("\n", stdout);
            std::fputs(key_table_text().c_str(), stdout);
            return EXIT_OK;
        case CliResult::Version:
            std::puts("quelmar " QUELMAR_VERSION);
            return EXIT_OK;
        case CliResult::Error:
            std::fprintf(stderr, "quelmar: %s\n%s", message.c_str(), usage_text());
            return EXIT_USAGE;
        case CliResult::Run:
            break;
    }
    if (options.headless) {
        const int w = options.screen_width ? options.screen_width : 1024;
        const int h = options.screen_height ? options.screen_height : 768;
        HeadlessPlatform platform(w, h);
        options.screen_width = w;
        options.screen_height = h;
        return run_program(platform, options);
    }
    if (!sdl_display_usable()) {
        std::fputs("quelmar: no display; use --headless\n", stderr);
        return EXIT_STARTUP_FAILED;
    }
    SdlPlatform platform(options.scale);
    int display_width = 0, display_height = 0;
    if (platform.display_size(display_width, display_height)) {
        const std::string refusal = scale_refusal(options.scale, display_width, display_height);
        if (!refusal.empty()) {
            std::fprintf(stderr, "quelmar: %s\n", refusal.c_str());
            return EXIT_USAGE;
        }
    }
    return run_program(platform, options);
}
