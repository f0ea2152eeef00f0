/*
 * Checks base64 in both alphabets, with tables for decoding and a round trip for encoding.
 * Standard decoding accepts just one spelling for each byte string, while the URL form also takes
 * missing or surplus '=' at the end. Both refuse foreign symbols and leftover bits that aren't
 * zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"

namespace mirelo {
namespace {

// The bytes are compared only when the text is valid; for refused text they stay empty.
struct DecodeCase {
    const char* name;
    std::string text;
    bool is_valid;
    std::string bytes;
};

TEST(Base64, StandardDecodingIsCanonical) {
    // "Zg==" holds the symbols 25 and 32, that is 011001 100000: the first eight bits are 'f' and
    // the last four are zero. "Zh==" ends in 100001, which leaves 0001 over, so it is refused
    // instead of decoding to the same 'f'. With one pad two bits are left over, which is why
    // "Zm8=" passes and "Zm9=" doesn't.
    const std::vector<DecodeCase> cases = {
        {"empty", "", true, ""},
        {"one byte", "Zg==", true, "f"},
        {"two bytes", "Zm8=", true, "fo"},
        {"three bytes", "Zm9v", true, "foo"},
        {"plus and slash", "+/+/", true, "\xfb\xff\xbf"},
        {"missing padding", "Zg", false, ""},
        {"one of two pads", "Zg=", false, ""},
        {"too much padding", "Zm8==", false, ""},
        {"padding where none belongs", "Zm9v====", false, ""},
        {"padding inside", "Zg==Zg==", false, ""},
        {"unused bits set in last symbol", "Zh==", false, ""},
        {"unused bits set with one pad", "Zm9=", false, ""},
        {"url alphabet", "-_-_", false, ""},
        {"blank", "Zm9 v", false, ""},
        {"a single symbol", "Z===", false, ""},
    };
    for (const auto& each : cases) {
        auto bytes = decode_base64(each.text);
        EXPECT_EQ(bytes.has_value(), each.is_valid) << each.name;
        // Also asks for a value, so a wrongly refused text is reported as a failure and not
        // dereferenced.
        if (bytes && each.is_valid) {
            EXPECT_EQ(*bytes, each.bytes) << each.name;
        }
        if (!bytes) {
            EXPECT_FALSE(bytes.error().text.empty()) << each.name;
        }
    }
}

TEST(Base64, UrlDecodingToleratesOnlyTrailingPadding) {
    // Padding is taken off the end before decoding, whatever its length, so "==" is empty text and
    // valid. A '=' further in is still a foreign symbol. A single symbol carries six bits, too few
    // for a byte.
    const std::vector<DecodeCase> cases = {
        {"empty", "", true, ""},
        {"no padding", "Zg", true, "f"},
        {"with padding", "Zg==", true, "f"},
        {"more padding than needed", "Zm9v===", true, "foo"},
        {"url symbols", "-_-_", true, "\xfb\xff\xbf"},
        {"padding inside", "Zg=Zg", false, ""},
        {"standard plus", "+/+/", false, ""},
        {"unused bits set", "Zh", false, ""},
        {"a single symbol", "Z", false, ""},
        {"only padding", "==", true, ""},
    };
    for (const auto& each : cases) {
        auto bytes = decode_base64url(each.text);
        EXPECT_EQ(bytes.has_value(), each.is_valid) << each.name;
        if (bytes && each.is_valid) {
            EXPECT_EQ(*bytes, each.bytes) << each.name;
        }
    }
}

TEST(Base64, EncodingRoundTripsEveryLength) {
    std::string bytes;
    // Lengths 0 to 69 meet each remainder of three, and so each kind of padding, many times.
    for (int length = 0; length < 70; ++length) {
        auto standard = encode_base64(bytes);
        auto url = encode_base64url(bytes);
        EXPECT_EQ(standard.size() % 4, 0u);
        EXPECT_EQ(url.find('='), std::string::npos);
        // A failed decode turns into "?", which none of these byte strings equals, so it shows as
        // a mismatch.
        EXPECT_EQ(decode_base64(standard).value_or("?"), bytes) << length;
        EXPECT_EQ(decode_base64url(url).value_or("?"), bytes) << length;
        // Appended after the checks, so each round works on exactly "length" bytes. The values
        // wrap at 256 and start with 200, 237, 18, which brings in bytes above 127.
        bytes.push_back(static_cast<char>(length * 37 + 200));
    }
    // The bits 111110 111111 1111 are filled up with two zeros to give symbols 62, 63 and 60. The
    // first two differ between the alphabets, and only the standard form adds the pad.
    EXPECT_EQ(encode_base64("\xfb\xff"), "+/8=");
    EXPECT_EQ(encode_base64url("\xfb\xff"), "-_8");
}

}  // namespace
}  // namespace mirelo
