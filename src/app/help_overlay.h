// The help overlay on F10: the key table over the whole window, scrolled
// with the wheel and the arrow and page keys; and the panel control under
// the pointer named in full on the status line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelmar {

struct Workbench;
struct Message;

inline constexpr uint16_t VK_HELP_KEY = 0x79;  // F10: no control takes it
// At the right end of the status band until the help is first opened.
inline constexpr const char* HELP_HINT = "F10: help";

struct HelpOverlay {
    bool shown = false;
    bool opened = false;              // shown at least once: the hint is gone
    int first_line = 0;               // the line at the top of the window
    uint16_t hovered_control = 0;     // the control named on the status line, 0: none
    std::vector<uint32_t> image;      // the overlay as drawn last
};

// The overlay's text, one entry a line: every control with its label, hot
// key, options and what it does, the drawing modes, the other keys and the
// mouse.
std::vector<std::string> help_lines();

// What the status line says while the pointer rests on the control:
// its label, its hot keys and what it does.
std::string hover_text(uint16_t control_id);

// Takes the message when the overlay wants it: F10 shows and hides it, and
// while it is shown Escape hides it, and the wheel, Up, Down, Page Up, Page
// Down, Home and End scroll it. False for every other message.
bool help_overlay_message(Workbench& wb, const Message& m);

// The hint HELP_HINT at the right end of the status band, clear of the
// status line, until the overlay has been opened once.
void draw_help_hint(Workbench& wb);

// Draws the overlay over the client area when it is shown.
void draw_help_overlay(Workbench& wb);

// After a pointer move: names the panel control under (x, y) on the status
// line, or clears the line when the pointer left the control it named.
void hover_panel(Workbench& wb, int x, int y);

}  // namespace quelmar
