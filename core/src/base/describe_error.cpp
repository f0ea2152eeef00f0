/*
 * Chooses the sentence the player reads for an error. describe_error goes from the most specific
 * knowledge to the least: a sentence already written, then the error's own type, then the
 * file-system or HTTP error in its chain, and last the words of its display text. The first step
 * that yields a sentence ends the search, so the order of the steps decides what the player sees.
 * The last step has an answer for any text.
 */
#include "base/describe_error.h"

#include <fmt/format.h>
#include <array>
#include <optional>
#include <string_view>

namespace mirelo {

namespace {

constexpr std::string_view network_sentence = "Can't reach the servers. Check your internet connection.";

std::string describe_api_error(const ApiError& error) {
    // The network error's own text is left out; the player gets the same sentence as for a failed
    // HTTP connection.
    if (std::holds_alternative<ApiError::Network>(error.value)) return std::string(network_sentence);
    const auto& api = std::get<ApiError::Api>(error.value);
    // A lapsed sign-in matters more than whatever code came with it.
    if (api.status == 401) return "You've been signed out. Please sign in again.";
    if (api.code == "server") return "Something went wrong on our side. Please try again in a minute.";
    if (api.code == "no_build") return "There's no build on this channel yet. Try another channel.";
    if (api.code == "no_channel") {
        return "Your account can't use that channel. Choose another in the channel list.";
    }
    if (api.code == "unverified") {
        return "Confirm your email address first: check your inbox, then try again.";
    }
    // For any other code the service's message goes to the player unchanged.
    return api.message;
}

std::string describe_by_kind(platform::ErrorKind kind) {
    switch (kind) {
        case platform::ErrorKind::not_found:
            return "A file the launcher needs is missing. Use Check files on the game's page.";
        case platform::ErrorKind::permission_denied:
            return "The install folder can't be written. Choose another folder in Settings.";
        case platform::ErrorKind::already_exists:
        // Both kinds leave the switch for the general sentence below; with no default label,
        // compilers can warn about a kind added later.
        case platform::ErrorKind::other: break;
    }
    return "Something went wrong reading or writing the game files. Use Check files on the game's "
           "page.";
}

std::string describe_file_system_error(const platform::SystemError& error) {
    // The system's error code is asked first because it can tell a file in use or a full disk
    // apart, for which describe_by_kind has no sentence. Without a code, or with one of no special
    // meaning, the kind decides.
    if (error.code) {
        switch (platform::error_meaning(*error.code)) {
            case platform::ErrorMeaning::access_denied:
                return "The install folder can't be written. Choose a folder you own in "
                       "Settings, or close the game if it's running on this PC.";
            case platform::ErrorMeaning::in_use: return "A game file is in use. Close the game and try again.";
            case platform::ErrorMeaning::disk_full:
                return "The disk is full. Free some space or choose another folder in Settings.";
            case platform::ErrorMeaning::other: break;
        }
    }
    return describe_by_kind(error.kind);
}

std::optional<std::string> describe_http_error(const HttpError& error) {
    switch (error.kind) {
        case HttpError::Kind::timeout:
        case HttpError::Kind::connect: return std::string(network_sentence);
        // Nothing was sent, so nothing dropped; the text rules decide.
        case HttpError::Kind::insecure: return std::nullopt;
        // The other failures are treated as a transfer cut short, which the sentence below invites
        // the player to resume.
        case HttpError::Kind::other: break;
    }
    return "The connection dropped. Press Install to carry on where it left off.";
}

// The first file-system or HTTP client error in the chain decides.
std::optional<std::string> describe_by_causes(const CoreError& error) {
    // The chain runs from the outermost cause inwards, and an HTTP error comes before its own
    // source, so the HTTP sentence wins over the file-system one. An insecure error returns none
    // at once and ends the search too.
    for (const auto& cause : error.chain()) {
        if (cause.file_system) return describe_file_system_error(*cause.file_system);
        if (cause.http) return describe_http_error(*cause.http);
    }
    return std::nullopt;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Phrases of the core's own messages that are already written for the player.
constexpr std::array<std::string_view, 8> player_phrases = {
    "not enough free space", "isn't available", "or newer",        "Choose a folder",
    "already in use",        "didn't match",    "isn't installed", "Use Move",
};

std::string describe_by_text(std::string text) {
    // This test comes before the phrases, so a text with "signature" in it is never shown as it
    // is. "did not match" belongs here, while "didn't match" is one of the player phrases; the
    // wording of a message therefore decides its treatment, and the search is case-sensitive.
    if (contains(text, "signature") || contains(text, "did not match")) {
        return "The update didn't pass its security check, so it wasn't installed. Try again later.";
    }
    for (auto phrase : player_phrases) {
        // The whole text is returned, not just the phrase, so a message containing one must read
        // well from start to end.
        if (contains(text, phrase)) return text;
    }
    return "Something went wrong. Try again, and if it keeps happening, contact support from "
           "Settings.";
}

}  // namespace

std::string describe_error(const CoreError& error) {
    // A written sentence wins even over a type or cause that has a sentence of its own.
    if (const auto* sentence = error.written_sentence()) return *sentence;
    if (const auto* api = error.find<ApiError>()) return describe_api_error(*api);
    if (const auto* sign_in = error.find<SignInError>()) return display_text(*sign_in);
    if (const auto* not_installed = error.find<NotInstalled>()) return display_text(*not_installed);
    // This is a stopped install; a cancelled sign-in is a SignInError and was answered above.
    if (error.find<Cancelled>()) return "Stopped. Press Install to carry on where it left off.";
    if (error.find<DownloadExpired>()) {
        return "The download link expired. Restart the launcher to carry on.";
    }
    if (const auto* corrupt = error.find<Corrupt>()) {
        return fmt::format("Part of the download didn't check out ({}). It will be fetched again: press Install.",
                           corrupt->what);
    }
    if (auto sentence = describe_by_causes(error)) return std::move(*sentence);
    // The display text is the outermost context when there is one, so phrases in inner causes are
    // not seen here.
    return describe_by_text(error.display());
}

// Wrapping the error lets it take the same path as the others, where its type is recognised.
std::string into_user_message(ApiError error) { return describe_error(CoreError(std::move(error))); }

}  // namespace mirelo
