#pragma once

#include <string>
#include <string_view>

#include "json/error.h"
#include "json/record.h"
#include "json/value.h"

namespace mirelo {

// Signed data as it travels: a format word, the signing key's id, the
// base64url payload and the Ed25519 signature over the payload text.
struct Envelope {
    std::string format;
    std::string kid;
    std::string payload;
    std::string sig;

    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// From the bytes of a file: one JSON document.
json::Parsed<Envelope> read_envelope(std::string_view bytes);
// From a reply body that has already been parsed.
json::Parsed<Envelope> read_catalogue_envelope(json::Value value);
// Indented with two blanks, no line feed after the closing brace.
std::string write_envelope(const Envelope& envelope);

}  // namespace mirelo

namespace mirelo::json {

template <>
struct RecordTraits<Envelope> {
    static constexpr std::string_view name = "Envelope";
    static constexpr auto fields = std::tuple{
        field("format", &Envelope::format),
        field("kid", &Envelope::kid),
        field("payload", &Envelope::payload),
        field("sig", &Envelope::sig),
    };
};

}  // namespace mirelo::json
