#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "json/error.h"
#include "records/envelope.h"

namespace mirelo {

// An Ed25519 public key whose 32 bytes encode a point on the curve.
struct EnvelopeKey {
    std::array<unsigned char, 32> bytes{};
};

// The key as standard Base64 text of 32 bytes, with its padding.
Result<EnvelopeKey> parse_public_key(std::string_view key_text);

// Ed25519 in its ordinary, non-strict form: S must be below the
// group order; R is compared by its encoding and never decoded on its own.
bool verify_signature(const EnvelopeKey& key, std::string_view message, std::string_view signature);

// Checks the signature over the payload text as carried, and only then
// decodes the payload. Returns the payload's bytes.
Result<std::string> verify_envelope(const Envelope& envelope, std::string_view key_text);

// "payload JSON" over the reader's error.
CoreError payload_json_error(json::Error error);
CoreError with_decode_context(Base64Error error, std::string context);

CoreError public_key_length_error();
CoreError signature_length_error();
CoreError signature_mismatch_error();

}  // namespace mirelo
