#include "platform/keymap.h"

#include <gtest/gtest.h>

#if __has_include(<SDL2/SDL_keycode.h>)
#include <SDL2/SDL_keycode.h>
#define QUELMAR_HAVE_SDL_KEYCODES 1
#endif

namespace quelmar {
namespace {

struct KeyCase {
    int32_t keycode;
    uint16_t vk;
};

// SDL's key codes as SDL publishes them.
constexpr KeyCase KNOWN_KEYS[] = {
    {'a', 0x41},        {'q', 0x51},        {'z', 0x5A},        {'0', 0x30},
    {'9', 0x39},        {9, 0x09},          {27, 0x1B},         {32, 0x20},
    {13, 0x0D},         {8, 0x08},          {0x4000003A, 0x70}, {0x40000045, 0x7B},
    {0x40000040, 0x76}, {0x40000048, 0x13}, {0x40000052, 0x26}, {0x40000051, 0x28},
    {0x40000050, 0x25}, {0x4000004F, 0x27}, {0x40000057, 0x6B}, {0x40000056, 0x6D},
};

TEST(Keymap, KnownKeysGiveTheirVirtualKeys) {
    for (const KeyCase& c : KNOWN_KEYS) {
        EXPECT_EQ(vk_from_sdl_keycode(c.keycode), c.vk) << std::hex << c.keycode;
    }
}

TEST(Keymap, OtherKeysAreDropped) {
    // 'A' is not an SDL key code (letters are lower case); the rest are keys
    // the program does not use: shift, F13, keypad 1, delete, '-', '='.
    for (int32_t keycode : {int32_t{'A'}, 0x400000E1, 0x40000068, 0x40000059, 127, int32_t{'-'},
                            int32_t{'='}, 0, -1}) {
        EXPECT_EQ(vk_from_sdl_keycode(keycode), 0) << std::hex << keycode;
    }
}

TEST(Keymap, LettersAndDigitsFollowThePhysicalKey) {
    // On a French layout the key in the place of Q sends 'a' and the one in
    // the place of 1 sends '&'; the hot keys stay where they are printed on
    // a US keyboard. Other keys go by their key code.
    struct Case {
        int32_t scancode;
        int32_t keycode;
        uint16_t vk;
    } cases[] = {
        {20, 'a', 'Q'}, {4, 'q', 'A'}, {29, 'w', 'Z'}, {30, '&', '1'}, {38, '_', '9'},
        {39, 0xE0, '0'}, {44, ' ', 0x20}, {58, 0x4000003A, 0x70}, {45, ')', 0}, {0, 'm', 'M'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vk_from_sdl_key(c.scancode, c.keycode), c.vk) << c.scancode;
    }
}

#ifdef QUELMAR_HAVE_SDL_KEYCODES
TEST(Keymap, AgreesWithTheInstalledSdlHeader) {
    const KeyCase named[] = {
        {SDLK_a, 0x41},        {SDLK_m, 0x4D},      {SDLK_1, 0x31},         {SDLK_F1, 0x70},
        {SDLK_F12, 0x7B},      {SDLK_TAB, 0x09},    {SDLK_PAUSE, 0x13},     {SDLK_ESCAPE, 0x1B},
        {SDLK_SPACE, 0x20},    {SDLK_UP, 0x26},     {SDLK_DOWN, 0x28},      {SDLK_LEFT, 0x25},
        {SDLK_RIGHT, 0x27},    {SDLK_RETURN, 0x0D}, {SDLK_BACKSPACE, 0x08}, {SDLK_KP_PLUS, 0x6B},
        {SDLK_KP_MINUS, 0x6D}, {SDLK_HOME, 0x24},     {SDLK_END, 0x23},       {SDLK_PAGEUP, 0x21},
        {SDLK_PAGEDOWN, 0x22},
    };
    for (const KeyCase& c : named) {
        EXPECT_EQ(vk_from_sdl_keycode(c.keycode), c.vk) << std::hex << c.keycode;
    }
}
#endif

}  // namespace
}  // namespace quelmar
