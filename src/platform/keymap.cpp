/*
 * Turns SDL keys into virtual-key codes. A key event goes by its scan code for letters and digits
 * and otherwise falls through to the key-code lookup, which tries the ranges before the table and
 * gives 0 when nothing matches.
 */
#include "platform/keymap.h"

namespace quelmar {

namespace {

// SDL builds the codes of keys without a character from their scan codes.
constexpr int32_t scancode_key(int32_t scancode) {
    // Bit 30 keeps these codes apart from character codes: 58 (F1) becomes 0x4000003A.
    return scancode | (int32_t{1} << 30);
}

constexpr int32_t SCANCODE_F1 = 58;
constexpr int32_t SCANCODE_F12 = 69;

struct KeyPair {
    int32_t keycode;
    uint16_t vk;
};

constexpr KeyPair KEY_PAIRS[] = {
    {8, VK_BACKSPACE},
    {9, VK_TAB},
    {13, VK_ENTER},
    {27, VK_ESCAPE},
    {32, VK_SPACE},
    {scancode_key(72), VK_PAUSE},
    {scancode_key(74), VK_HOME},
    {scancode_key(75), VK_PRIOR},
    {scancode_key(77), VK_END},
    {scancode_key(78), VK_NEXT},
    {scancode_key(79), VK_RIGHT},
    {scancode_key(80), VK_LEFT},
    {scancode_key(81), VK_DOWN},
    {scancode_key(82), VK_UP},
    {scancode_key(86), VK_SUBTRACT},  // keypad minus
    {scancode_key(87), VK_ADD},       // keypad plus
    {scancode_key(88), VK_ENTER},     // keypad enter
};

}  // namespace

uint16_t vk_from_sdl_keycode(int32_t keycode) {
    if (keycode >= 'a' && keycode <= 'z') return static_cast<uint16_t>(keycode - 'a' + 'A');
    if (keycode >= '0' && keycode <= '9') return static_cast<uint16_t>(keycode);
    // Both F-key runs are consecutive, so the offset carries over: scan code 62 is 4 past F1 and
    // gives 0x70 + 4 = 0x74.
    if (keycode >= scancode_key(SCANCODE_F1) && keycode <= scancode_key(SCANCODE_F12)) {
        return static_cast<uint16_t>(VK_F1 + (keycode - scancode_key(SCANCODE_F1)));
    }
    for (const KeyPair& pair : KEY_PAIRS) {
        if (pair.keycode == keycode) return pair.vk;
    }
    return 0;
}

uint16_t vk_from_sdl_key(int32_t scancode, int32_t keycode) {
    // USB usage numbers: A..Z are 4..29, 1..9 are 30..38 and 0 is 39.
    if (scancode >= 4 && scancode <= 29) return static_cast<uint16_t>('A' + scancode - 4);
    if (scancode >= 30 && scancode <= 38) return static_cast<uint16_t>('1' + scancode - 30);
    // 0 follows 9 in the usage numbers but precedes 1 in the character codes, so it needs a case
    // of its own.
    if (scancode == 39) return '0';
    return vk_from_sdl_keycode(keycode);
}

}  // namespace quelmar
