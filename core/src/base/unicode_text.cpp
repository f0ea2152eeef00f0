/*
 * Trims white space and repairs ill-formed UTF-8. Trimming takes one whole character per step off
 * the front, then off the back, and returns a view into the caller's text, which must outlive it.
 * Repairing builds a new string by walking the input one sequence at a time.
 */
#include "base/unicode_text.h"

#include <array>

#include "json/utf8.h"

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

// Removes at most one character, so the caller repeats it; an emptied text matches nothing and
// ends that loop.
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

}  // namespace

std::string replace_invalid_utf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        auto sequence = json::utf8_sequence_at(text);
        if (sequence.is_valid) {
            result.append(text.substr(0, sequence.length));
        } else {
            result.append(replacement);
        }
        // Valid or not, the sequence is stepped over whole, so an ill-formed one of several bytes
        // gives a single replacement.
        text.remove_prefix(sequence.length);
    }
    return result;
}

std::string_view trim_white_space(std::string_view text) {
    while (drop_front(text)) {
    }
    while (drop_back(text)) {
    }
    return text;
}

}  // namespace mirelo
