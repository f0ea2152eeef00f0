/*
 * Tests signature checking at two levels. The lower one feeds raw keys, messages and signatures
 * from the published Ed25519 vectors to verify_signature, along with altered copies that must
 * fail. The upper one signs an envelope with a test key, changes the envelope or the key text, and
 * compares the message from verify_envelope, which also fixes the order of its checks. The closing
 * tests look at how errors keep their underlying causes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "crypto/signature.h"
#include "hex.h"
#include "studio/signing.h"

namespace mirelo {
namespace {

using testing::from_hex;

// All values are hex text: 64 digits for a key of 32 bytes and 128 for a signature of 64. An empty
// message is a valid input and not a gap in the table.
struct Vector {
    const char* name;
    const char* public_key;
    const char* message;
    const char* signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const std::vector<Vector> rfc8032 = {
    {"test 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
     "655141438e7a100b"},
    {"test 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00"},
    {"test 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
     "c027beceea1ec40a"},
};

// The key goes from hex to bytes to base64 because parse_public_key takes base64 text. ASSERT
// macros can't be used in a function that returns a value, so a failed parse is recorded with
// EXPECT and an empty key is returned to let the caller continue.
EnvelopeKey key_of(const Vector& vector) {
    auto key = parse_public_key(encode_base64(from_hex(vector.public_key)));
    EXPECT_TRUE(key) << vector.name;
    return key.value_or(EnvelopeKey{});
}

TEST(Signature, PublishedVectorsVerifyAndEveryFlippedBitFails) {
    for (const auto& vector : rfc8032) {
        EnvelopeKey key = key_of(vector);
        std::string message = from_hex(vector.message);
        std::string signature = from_hex(vector.signature);
        EXPECT_TRUE(verify_signature(key, message, signature)) << vector.name;
        // A signature of 64 bytes gives 512 rounds, covering both its halves.
        for (std::size_t bit = 0; bit < signature.size() * 8; ++bit) {
            // Starts from the good signature again each round, so exactly one bit differs.
            std::string flipped = signature;
            // Bit 13, for example, is in byte 1 under the mask 1 << 5. The XOR is done in int,
            // hence the cast back to char.
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            EXPECT_FALSE(verify_signature(key, message, flipped)) << vector.name << " bit " << bit;
        }
        // The message is covered as well: one more byte must break the signature, even where the
        // message was empty.
        std::string longer = message + "x";
        EXPECT_FALSE(verify_signature(key, longer, signature)) << vector.name;
    }
}

TEST(Signature, ScalarAtOrAboveTheGroupOrderIsRefused) {
    // S + L, with L the group order, verifies in a check that reduces S.
    const std::string order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    // This vector's message is empty, which is why the check below passes "".
    const Vector& vector = rfc8032[0];
    std::string signature = from_hex(vector.signature);
    int carry = 0;
    // Adds the order to S, the second half of the signature, as 32-byte little-endian numbers. The
    // first byte is 0x5f + 0xed = 0x14c, so 0x4c is stored and 1 carried. The top bytes are 0x0b
    // and 0x10, so the sum still fits and no carry is lost at the end.
    for (std::size_t index = 0; index < 32; ++index) {
        // Without the casts, bytes above 0x7f would be added as negative numbers wherever char is
        // signed.
        int sum = static_cast<unsigned char>(signature[32 + index]) + static_cast<unsigned char>(order[index]) + carry;
        signature[32 + index] = static_cast<char>(sum & 0xff);
        carry = sum >> 8;
    }
    EXPECT_FALSE(verify_signature(key_of(vector), "", signature));
}

// Made on the first call and then shared by the tests below. Its seed differs from the one behind
// other_key, which the wrong-key case relies on.
const studio::SigningKey& signer() {
    static const auto key = studio::SigningKey::from_seed(studio::test_catalogue_seed());
    return key;
}

struct EnvelopeCase {
    const char* name;
    // Runs after signing and may edit either argument in place, so whatever it changes is no
    // longer what was signed.
    std::function<void(Envelope&, std::string&)> change;  // the envelope and the key text
    std::string error;                                    // empty: verifies
};

TEST(Signature, EnvelopeCheckRunsInOrder) {
    const std::string payload_json = R"({"hello":"world"})";
    const std::string other_key = studio::SigningKey::from_seed(studio::test_release_seed()).public_key_base64();
    // The signature text may carry its padding or leave it out, but the public key must have its
    // pad. An added pad on the payload breaks the signature, because the signature covers the
    // payload's text as it stands in the envelope and not the bytes it decodes to.
    const std::vector<EnvelopeCase> cases = {
        {"as signed", [](Envelope&, std::string&) {}, ""},
        {"sig with padding", [](Envelope& e, std::string&) { e.sig += "=="; }, ""},
        {"sig with padding inside", [](Envelope& e, std::string&) { e.sig.insert(10, "="); }, "base64url"},
        {"sig in standard alphabet",
         [](Envelope& e, std::string&) {
             // Encoding 64 bytes this way also adds padding, which an earlier case shows is
             // accepted. Only a character outside the URL alphabet is left to cause the refusal.
             e.sig = encode_base64(*decode_base64url(e.sig));
             // A signature may happen to use neither character, and both alphabets would then
             // agree, so one is forced in.
             if (e.sig.find_first_of("+/") == std::string::npos) e.sig[3] = '+';
         },
         "base64url"},
        {"sig of 63 bytes", [](Envelope& e, std::string&) { e.sig = encode_base64url(std::string(63, 'a')); },
         "signature must be 64 bytes"},
        {"sig of 65 bytes", [](Envelope& e, std::string&) { e.sig = encode_base64url(std::string(65, 'a')); },
         "signature must be 64 bytes"},
        {"payload with an added pad", [](Envelope& e, std::string&) { e.payload += "="; }, "signature does not match"},
        {"other key", [&](Envelope&, std::string& key) { key = other_key; }, "signature does not match"},
        {"key without its pad", [](Envelope&, std::string& key) { key.pop_back(); }, "public key base64"},
        {"key of 31 bytes", [](Envelope&, std::string& key) { key = encode_base64(std::string(31, 'k')); },
         "public key must be 32 bytes"},
        {"key of 33 bytes", [](Envelope&, std::string& key) { key = encode_base64(std::string(33, 'k')); },
         "public key must be 32 bytes"},
        // y = 2 is no point: (y^2 - 1) / (d y^2 + 1) has no square root.
        {"key off the curve",
         [](Envelope&, std::string& key) { key = encode_base64(std::string("\x02") + std::string(31, '\0')); },
         "public key is not a point on the curve"},
        {"bad key before bad signature",
         [](Envelope& e, std::string& key) {
             // Key and signature are both broken here. The expected message is the key's, so the
             // key must be parsed before the signature is looked at.
             key.pop_back();
             e.sig = "!";
         },
         "public key base64"},
    };
    for (const auto& each : cases) {
        // Signed anew for each case, as the change edits the envelope and the key directly.
        Envelope envelope = studio::sign_envelope(signer(), "f", "k", payload_json);
        std::string key = signer().public_key_base64();
        each.change(envelope, key);
        auto payload = verify_envelope(envelope, key);
        if (each.error.empty()) {
            ASSERT_TRUE(payload) << each.name << ": " << payload.error().display();
            EXPECT_EQ(*payload, payload_json) << each.name;
        } else {
            ASSERT_FALSE(payload) << each.name;
            EXPECT_EQ(payload.error().display(), each.error) << each.name;
        }
    }
}

TEST(Signature, SignedPayloadThatIsNotBase64FailsAfterTheCheck) {
    // The asterisk is in no base64 alphabet. The text is still signed correctly on the next line,
    // so the signature check passes and the payload's decoding is what fails.
    Envelope envelope{"f", "k", "not*base64", ""};
    envelope.sig = encode_base64url(signer().sign(envelope.payload));
    auto payload = verify_envelope(envelope, signer().public_key_base64());
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error().display(), "base64url");
    // The display text is the same as for a badly encoded signature. Looking up the type shows
    // that the decoder's own error is kept beneath it.
    EXPECT_NE(payload.error().find<Base64Error>(), nullptr);
}

TEST(Signature, ErrorsCarryTheirCauses) {
    // The display shows only the outer context, while find reaches the JSON error wrapped inside.
    auto json_error = payload_json_error(json::Error{"expected value", 1, 1});
    EXPECT_EQ(json_error.display(), "payload JSON");
    EXPECT_NE(json_error.find<json::Error>(), nullptr);
    // Causes are listed from the outermost context to the innermost error. A mismatch, checked
    // below, has nothing beneath it and gives a single text.
    EXPECT_EQ(with_decode_context(Base64Error{"x"}, "base64url").cause_texts(),
              (std::vector<std::string>{"base64url", "x"}));
    EXPECT_EQ(signature_mismatch_error().cause_texts(), std::vector<std::string>{"signature does not match"});
}

}  // namespace
}  // namespace mirelo
