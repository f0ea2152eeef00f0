#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "studio/signing.h"

namespace mirelo::studio {

// A minisign key: an Ed25519 key with an 8-byte id, here the first 8 bytes
// of its public key.
struct MinisignKey {
    SigningKey key;
    std::array<unsigned char, 8> id{};

    static MinisignKey from_seed(const Seed& seed);
};

// The two-line public key text: the comment naming the id, then the key line.
std::string minisign_public_key(const MinisignKey& key);

// The four-line signature text of `bytes`, prehashed with BLAKE2b-512, its
// trusted comment covered by the global signature.
std::string minisign_signature(const MinisignKey& key, std::string_view bytes, std::string_view trusted_comment);

// The trusted comment a launcher update is signed with: minisign's own
// fields and the version the file is, which the launcher holds the unsigned
// feed's offer to.
std::string launcher_update_comment(std::int64_t timestamp, std::string_view file_name, std::string_view version);

}  // namespace mirelo::studio
