// Translation of SDL key codes (given as plain integers, so that this header
// does not need SDL) to the virtual-key codes the window procedure expects.
#pragma once

#include <cstdint>

namespace quelmar {

// Virtual-key codes used by the program.
inline constexpr uint16_t VK_BACKSPACE = 0x08;
inline constexpr uint16_t VK_TAB = 0x09;
inline constexpr uint16_t VK_ENTER = 0x0D;
inline constexpr uint16_t VK_PAUSE = 0x13;
inline constexpr uint16_t VK_ESCAPE = 0x1B;
inline constexpr uint16_t VK_SPACE = 0x20;
inline constexpr uint16_t VK_PRIOR = 0x21;  // Page Up
inline constexpr uint16_t VK_NEXT = 0x22;   // Page Down
inline constexpr uint16_t VK_END = 0x23;
inline constexpr uint16_t VK_HOME = 0x24;
inline constexpr uint16_t VK_LEFT = 0x25;
inline constexpr uint16_t VK_UP = 0x26;
inline constexpr uint16_t VK_RIGHT = 0x27;
inline constexpr uint16_t VK_DOWN = 0x28;
inline constexpr uint16_t VK_F1 = 0x70;  // F1..F12 = 0x70..0x7B
inline constexpr uint16_t VK_F12 = 0x7B;
inline constexpr uint16_t VK_ADD = 0x6B;
inline constexpr uint16_t VK_SUBTRACT = 0x6D;
// Codes no keyboard sends: controls with them are reached by mouse only.
inline constexpr uint16_t VK_UNSENDABLE_16 = 0x16;
inline constexpr uint16_t VK_UNSENDABLE_1E = 0x1E;

// The virtual-key code for an SDL key code, or 0 for a key the program does
// not use. Letters give 'A'..'Z', digits '0'..'9'.
uint16_t vk_from_sdl_keycode(int32_t keycode);

// The same for a key event: letters and digits follow the physical key (its
// scan code), so the hot keys sit in the same places on every keyboard
// layout; every other key goes by its key code.
uint16_t vk_from_sdl_key(int32_t scancode, int32_t keycode);

}  // namespace quelmar
