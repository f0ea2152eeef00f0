/*
 * Packs a start's working folder and arguments into one run of bytes and unpacks it again,
 * refusing malformed input.
 */
#include "hand_over.h"

#include <cstdint>
#include <iterator>
#include <utility>

namespace mirelo::desktop {

std::string encode_second_start(const SecondStart& start) {
    std::string bytes;
    auto add = [&bytes](std::string_view text) {
        auto size = static_cast<std::uint32_t>(text.size());
        // A length of 300 becomes the bytes 0, 0, 1, 44.
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(size >> shift));
        bytes.append(text);
    };
    add(start.working_folder);
    for (const auto& argument : start.arguments) add(argument);
    return bytes;
}

std::optional<SecondStart> decode_second_start(std::string_view bytes) {
    std::vector<std::string> texts;
    while (!bytes.empty()) {
        if (bytes.size() < 4) return std::nullopt;
        std::uint32_t size = 0;
        // Without the cast, a byte above 127 could be sign-extended and spoil the higher bits.
        for (std::size_t at = 0; at < 4; ++at) size = (size << 8) | static_cast<unsigned char>(bytes[at]);
        bytes.remove_prefix(4);
        // Checked first because `substr` would quietly return a shorter text.
        if (size > bytes.size()) return std::nullopt;
        texts.emplace_back(bytes.substr(0, size));
        bytes.remove_prefix(size);
    }
    // A working folder alone is enough and gives an empty argument list.
    if (texts.empty()) return std::nullopt;
    SecondStart start;
    start.working_folder = std::move(texts.front());
    start.arguments.assign(std::make_move_iterator(texts.begin() + 1), std::make_move_iterator(texts.end()));
    return start;
}

}  // namespace mirelo::desktop
