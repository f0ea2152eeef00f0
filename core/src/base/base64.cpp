/*
 * Encodes and decodes Base64 in its standard and URL forms. Both decoders deal with the padding
 * themselves and pass the bare symbols to decode_symbols with the lookup table of their alphabet;
 * both encoders share encode. The tables are built at compile time from the same alphabets the
 * encoders use, so the two directions can't drift apart. Decoding stops at the first fault and
 * returns it as an error, without partial bytes.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace mirelo {

namespace {

constexpr std::string_view standard_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Real symbols have values from 0 to 63, so this one can't be mistaken for any of them.
constexpr std::uint8_t not_a_symbol = 0xff;

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_table(std::string_view alphabet) {
    DecodeTable table{};
    for (auto& entry : table) entry = not_a_symbol;
    for (std::size_t index = 0; index < alphabet.size(); ++index) {
        // The cast keeps the index between 0 and 255 where char is signed; the lookup in
        // decode_symbols does the same.
        table[static_cast<unsigned char>(alphabet[index])] = static_cast<std::uint8_t>(index);
    }
    return table;
}

constexpr DecodeTable standard_table = make_table(standard_alphabet);
constexpr DecodeTable url_table = make_table(url_alphabet);

Base64Error invalid_symbol(char symbol, std::size_t offset) {
    return Base64Error{
        fmt::format("invalid symbol {}, offset {}", static_cast<int>(static_cast<unsigned char>(symbol)), offset)};
}

// Decodes symbols without any padding. A final group of one symbol cannot
// hold a byte; the bits a final group does not use must be zero, so every
// byte string has exactly one text.
Expected<std::string, Base64Error> decode_symbols(std::string_view text, const DecodeTable& table) {
    if (text.size() % 4 == 1) return std::unexpected(Base64Error{"invalid input length"});
    std::string bytes;
    // Room for three bytes per full group, plus the two that a final group of three symbols can
    // hold.
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        std::uint8_t value = table[static_cast<unsigned char>(text[offset])];
        if (value == not_a_symbol) return std::unexpected(invalid_symbol(text[offset], offset));
        // Older bits may run off the top, since only the lowest bit_count bits are still needed.
        // For "TQ" the values 19 and 16 give 1232 in 12 bits; shifting by 4 yields 77, the letter
        // "M", and leaves four zero bits.
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<char>((bits >> bit_count) & 0xff));
        }
    }
    // "TR" would also decode to "M" but leaves the bits 0001 over, so it is refused with the
    // offset of its last symbol.
    if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0) {
        std::size_t last = text.size() - 1;
        return std::unexpected(Base64Error{fmt::format(
            "invalid last symbol {}, offset {}", static_cast<int>(static_cast<unsigned char>(text[last])), last)});
    }
    return bytes;
}

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])) << 16 |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index + 1])) << 8 |
                              static_cast<unsigned char>(bytes[index + 2]);
        // Takes the 24 bits six at a time from the top, which makes four symbols out of three
        // bytes.
        for (int shift = 18; shift >= 0; shift -= 6) text.push_back(alphabet[(group >> shift) & 0x3f]);
    }
    std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        // The missing bytes count as zero, which gives the zero bits decode_symbols insists on.
        // One byte makes two symbols and two bytes make three: "M" becomes "TQ", then "==" when
        // padding is wanted.
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])) << 16;
        if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index + 1])) << 8;
        text.push_back(alphabet[(group >> 18) & 0x3f]);
        text.push_back(alphabet[(group >> 12) & 0x3f]);
        if (rest == 2) text.push_back(alphabet[(group >> 6) & 0x3f]);
        if (pad) text.append(rest == 1 ? "==" : "=");
    }
    return text;
}

}  // namespace

Expected<std::string, Base64Error> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected(Base64Error{"invalid input length"});
    // At most two "=" are taken off, so "====" leaves "==" behind, which fails at offset 0.
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    std::string_view symbols = text.substr(0, text.size() - padding);
    // A third "=" or one inside the text is caught as a symbol outside the alphabet.
    auto bytes = decode_symbols(symbols, standard_table);
    if (!bytes) {
        if (padding > 0 && symbols.size() % 4 == 1) return std::unexpected(Base64Error{"invalid padding"});
        return bytes;
    }
    std::size_t expected_padding = (4 - symbols.size() % 4) % 4;
    if (padding != expected_padding) return std::unexpected(Base64Error{"invalid padding"});
    return bytes;
}

Expected<std::string, Base64Error> decode_base64url(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    return decode_symbols(text, url_table);
}

std::string encode_base64(std::string_view bytes) { return encode(bytes, standard_alphabet, true); }
std::string encode_base64url(std::string_view bytes) { return encode(bytes, url_alphabet, false); }

}  // namespace mirelo
