/*
 * Copies well-formed UTF-8 through unchanged and writes one replacement for each broken stretch.
 * The lead byte sets the sequence's length and the range of its second byte. The scan then counts
 * the bytes that fit, and that count decides both the output and the step forward.
 */
#include "app/lossy_utf8.h"

namespace mirelo {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The range of the second byte after `lead`, and the sequence's length;
// a length of 0 means `lead` starts no sequence.
struct Lead {
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    int length = 0;
};

Lead lead_of(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {0x80, 0xBF, 2};
    if (lead == 0xE0) return {0xA0, 0xBF, 3};
    // Must come before the E1 to EF test, which would let ED start a surrogate (ED A0 80 is
    // U+D800).
    if (lead == 0xED) return {0x80, 0x9F, 3};
    if (lead >= 0xE1 && lead <= 0xEF) return {0x80, 0xBF, 3};
    if (lead == 0xF0) return {0x90, 0xBF, 4};
    if (lead >= 0xF1 && lead <= 0xF3) return {0x80, 0xBF, 4};
    if (lead == 0xF4) return {0x80, 0x8F, 4};
    return {};
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t index = 0;
    while (index < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[index]);
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++index;
            continue;
        }
        Lead rule = lead_of(lead);
        // Counts the lead itself, so each pass moves on by at least one byte.
        std::size_t valid = 1;
        if (rule.length > 0) {
            for (; valid < static_cast<std::size_t>(rule.length) && index + valid < bytes.size(); ++valid) {
                auto next = static_cast<unsigned char>(bytes[index + valid]);
                unsigned char low = valid == 1 ? rule.low : 0x80;
                unsigned char high = valid == 1 ? rule.high : 0xBF;
                if (next < low || next > high) break;
            }
        }
        if (rule.length > 0 && valid == static_cast<std::size_t>(rule.length)) {
            text.append(bytes.substr(index, valid));
        } else {
            text.append(replacement);
        }
        // The byte that broke a sequence is read again as a lead: E2 82 41 gives one U+FFFD, then
        // "A".
        index += valid;
    }
    return text;
}

}  // namespace mirelo
