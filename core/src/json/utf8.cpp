/*
 * Checks UTF-8 one sequence at a time. The validity check steps over ASCII bytes itself, hands any
 * other position to the sequence reader, moves on by the length it reports and stops at the first
 * ill-formed sequence. Neither function keeps state between calls.
 */
#include "json/utf8.h"

namespace mirelo::json {

Utf8Sequence utf8_sequence_at(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    // The second byte's range is narrower after some leads: that is what
    // refuses overlong forms, surrogates and code points above U+10FFFF.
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
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        bool fits = i < text.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
        // The bytes before i did fit, so i is the length to report. E2 82 at the end of the text
        // gives 2, while E0 80 gives 1 because 80 is below the A0 needed there.
        if (!fits) return {i, false};
    }
    return {length, true};
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        auto sequence = utf8_sequence_at(text.substr(i));
        if (!sequence.is_valid) return false;
        i += sequence.length;
    }
    return true;
}

}  // namespace mirelo::json
