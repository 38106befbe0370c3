// One character of UTF-8 text at a time, with ill-formed bytes made visible.
#pragma once

#include <cstddef>
#include <string_view>

namespace quelmar {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Utf8Character {
    char32_t code_point = REPLACEMENT_CHARACTER;
    size_t length = 1;  // bytes taken, at least one
    bool valid = false;
};

// The character that starts at text[at] (at < text.size()). An ill-formed
// sequence (a byte that never starts one, a stray continuation byte, an
// overlong form, a surrogate, a value above U+10FFFF, or a sequence the text
// cuts short) gives REPLACEMENT_CHARACTER and takes the bytes up to the
// first one that cannot continue it, at least one: each maximal bad part
// shows as one replacement, and the byte that broke a sequence starts the
// next character.
constexpr Utf8Character decode_utf8(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    int extra = 0;
    char32_t code_point = 0;
    // The range of the second byte; the lead byte narrows it to refuse
    // overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code_point = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        code_point = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    size_t length = 1;
    for (int i = 0; i < extra; ++i, ++length) {
        if (at + length >= text.size()) return {REPLACEMENT_CHARACTER, length, false};
        const unsigned char b = byte(at + length);
        if (b < low || b > high) return {REPLACEMENT_CHARACTER, length, false};
        code_point = code_point << 6 | (b & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {code_point, length, true};
}

}  // namespace quelmar
