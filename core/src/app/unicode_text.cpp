/*
 * Trims Unicode white space and repairs malformed UTF-8 by matching bytes, without decoding code
 * points. Trimming peels listed characters off the front, then the back; repair walks the text
 * sequence by sequence, copying or replacing each one. No state is kept between calls.
 */
#include "app/unicode_text.h"

#include <array>

namespace mirelo {

namespace {

// The characters of Unicode's White_Space property, in UTF-8.
constexpr std::array<std::string_view, 25> white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Takes at most one character off; true tells the caller to try again. Empty text gives false,
// since no listed entry is empty.
bool drop_front(std::string_view& text) {
    for (auto space : white_space) {
        if (text.starts_with(space)) {
            text.remove_prefix(space.size());
            return true;
        }
    }
    return false;
}

bool drop_back(std::string_view& text) {
    for (auto space : white_space) {
        if (text.ends_with(space)) {
            text.remove_suffix(space.size());
            return true;
        }
    }
    return false;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at the start of `text`, or, with
// `is_valid` false, of its longest start that could begin one (at least 1).
std::size_t sequence_length(std::string_view text, bool& is_valid) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    is_valid = true;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // These bounds apply to the second byte only. A raised low after E0 or F0 rejects overlong
    // forms; a lowered high after ED or F4 rejects surrogates and values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        is_valid = false;
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        bool fits = i < text.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
        if (!fits) {
            is_valid = false;
            // For E2 82 41 the check fails at i = 2, so the first two bytes become one replacement
            // and 41 is read afresh.
            return i;
        }
    }
    return length;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        bool is_valid = true;
        auto length = sequence_length(text, is_valid);
        if (is_valid) {
            result.append(text.substr(0, length));
        } else {
            result.append(replacement);
        }
        // The length is at least 1 even for malformed input, so the loop always ends.
        text.remove_prefix(length);
    }
    return result;
}

// The result points into the caller's buffer and must not outlive it.
std::string_view trim_white_space(std::string_view text) {
    while (drop_front(text)) {
    }
    while (drop_back(text)) {
    }
    return text;
}

}  // namespace mirelo
