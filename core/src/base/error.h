#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/api_error.h"
#include "base/http_error.h"
#include "json/error.h"
#include "platform/error.h"

namespace mirelo {

// The core's error kinds.
struct SignInError {
    enum class Variant { Cancelled, TimedOut, StateMismatch };
    Variant variant;
};
struct Cancelled {};
struct DownloadExpired {};
struct Corrupt {
    std::string what;
};
struct NoSuchGame {};
struct NotInstalled {
    std::string name;
};

struct Base64Error {
    std::string text;
};
struct UrlError {
    std::string text;
};
// A bare message, fixed or formatted.
struct Message {
    std::string text;
};

// Each kind's own display text and debugging form.
std::string display_text(const SignInError&);
std::string display_text(const Cancelled&);
std::string display_text(const DownloadExpired&);
std::string display_text(const Corrupt&);
std::string display_text(const NoSuchGame&);
std::string display_text(const NotInstalled&);
std::string debug_form(const SignInError&);
std::string debug_form(const Cancelled&);
std::string debug_form(const DownloadExpired&);
std::string debug_form(const Corrupt&);
std::string debug_form(const NoSuchGame&);
std::string debug_form(const NotInstalled&);

// The one error value of the core: one innermost value with context texts
// layered around it. Moved, never copied.
class CoreError {
public:
    using Inner = std::variant<Message, SignInError, Cancelled, DownloadExpired, Corrupt, NoSuchGame, NotInstalled,
                               ApiError, platform::SystemError, HttpError, json::Error, Base64Error, UrlError>;

    // One cause in the chain, outermost first.
    struct Cause {
        std::string text;
        const platform::SystemError* file_system = nullptr;
        const HttpError* http = nullptr;
    };

    // A system error's file context becomes the innermost context layer.
    template <class T>
    requires std::is_constructible_v<Inner, T&&> CoreError(T&& inner) : inner_(std::forward<T>(inner)) {
        if (const auto* system = std::get_if<platform::SystemError>(&inner_); system && !system->context.empty()) {
            contexts_.push_back(system->context);
        }
    }

    CoreError(CoreError&&) noexcept = default;
    CoreError& operator=(CoreError&&) noexcept = default;
    CoreError(const CoreError&) = delete;
    CoreError& operator=(const CoreError&) = delete;

    static CoreError message(std::string text) { return CoreError(Message{std::move(text)}); }

    // A sentence already written for the player, shown as it is.
    static CoreError player_sentence(std::string text);

    // The same error with one more outer layer.
    CoreError with_context(std::string context) &&;

    // The same error told to the player as `text`, which becomes its
    // outermost layer; the error below stays its cause.
    CoreError with_player_sentence(std::string text) &&;

    // The outermost sentence given by player_sentence or
    // with_player_sentence; none when the error still has to be worded.
    const std::string* written_sentence() const { return sentence_ ? &*sentence_ : nullptr; }

    // The outermost layer's text.
    std::string display() const;

    // The innermost value when it is a K, looking through every context.
    template <class K>
    const K* find() const {
        return std::get_if<K>(&inner_);
    }

    const Inner& inner() const { return inner_; }

    // The contexts from the outermost inwards, then the innermost value, then
    // that value's own underlying causes.
    std::vector<Cause> chain() const;

    // The display text, then each inner cause's text in chain order.
    std::vector<std::string> cause_texts() const;

private:
    Inner inner_;
    std::vector<std::string> contexts_;  // innermost first
    std::optional<std::string> sentence_;
};

// A file-system error with one context naming the path: "write {}".
CoreError io_error_with_context(platform::SystemError error, std::string context);

}  // namespace mirelo
