#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace mirelo::platform {

namespace {

// Matched by attributes only, so entries of the older launcher are found too.
const SecretSchema credential_schema = {
    "mirelo.GenericCredential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

SystemError failure(std::string_view operation, GError* raw) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    std::string message = error && error->message ? error->message : "the secret store failed";
    return SystemError::from_kind(operation, ErrorKind::other, std::move(message));
}

}  // namespace

SysResult<std::optional<std::string>> load_secret(std::string_view target, std::string_view user) {
    std::string target_text(target), user_text(user);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&credential_schema, nullptr, &error, "target", target_text.c_str(),
                                                "user", user_text.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(failure("secret_password_lookup_sync", error));
    if (secret == nullptr) return std::optional<std::string>{};
    std::string value(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(value));
}

SysResult<void> store_secret(std::string_view target, std::string_view user, std::string_view secret,
                             std::string_view label) {
    // The store takes secrets as C strings: a NUL would cut the secret short.
    if (secret.find('\0') != std::string_view::npos) {
        return std::unexpected(
            SystemError::from_kind("secret_password_store_sync", ErrorKind::other, "the secret holds a NUL character"));
    }
    std::string target_text(target), user_text(user), secret_text(secret), label_text(label);
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(&credential_schema, SECRET_COLLECTION_DEFAULT, label_text.c_str(),
                                                 secret_text.c_str(), nullptr, &error, "target", target_text.c_str(),
                                                 "user", user_text.c_str(), nullptr);
    // The copy of the secret does not outlive the call.
    std::fill(secret_text.begin(), secret_text.end(), '\0');
    if (error != nullptr || !stored) return std::unexpected(failure("secret_password_store_sync", error));
    return {};
}

SysResult<void> delete_secret(std::string_view target, std::string_view user) {
    std::string target_text(target), user_text(user);
    GError* error = nullptr;
    secret_password_clear_sync(&credential_schema, nullptr, &error, "target", target_text.c_str(), "user",
                               user_text.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(failure("secret_password_clear_sync", error));
    return {};
}

}  // namespace mirelo::platform
