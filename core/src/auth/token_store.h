#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/settings.h"

namespace mirelo {

// The names of one environment's sign-in entries in the secret store.
struct CredentialNames {
    std::string service;                        // "{ids.credentialService}{credentialSuffix}"
    std::optional<std::string> legacy_service;  // the older launcher's, when the product has one
};

CredentialNames credential_names(Environment environment);

// "launcher-token.{service}", the entry's target name.
std::string credential_target(std::string_view service);

// The value of MIRELO_TOKEN_FILE; none when unset or not valid UTF-8.
std::optional<std::string> token_file_path();

// Writes the token into the environment's entry, replacing any earlier one.
// Never consults the token file.
Result<void> save_token(Environment environment, std::string_view token);
// The token file's trimmed text when MIRELO_TOKEN_FILE is set, else the
// stored entry as it is; none on any failure.
std::optional<std::string> load_token(Environment environment);
// Removes the entry; every failure is ignored.
void delete_token(Environment environment);
// The older launcher's saved token when it is not empty; none while the
// token file is in force.
std::optional<std::string> read_legacy_token(Environment environment);

// The same operations on given entry names.
Result<void> save_token_to(const CredentialNames& names, std::string_view token);
std::optional<std::string> load_token_from(const CredentialNames& names);
void delete_token_from(const CredentialNames& names);
std::optional<std::string> read_legacy_token_from(const CredentialNames& names);

}  // namespace mirelo
