/*
 * Gives errors their texts and builds the layered CoreError. An error holds one inner value that
 * tells what happened, and a list of contexts, oldest first, that tell what was being done.
 * display shows the newest context, or the inner value's text when there is none, and chain lists
 * the layers from the outside in. Adding a context leaves the inner value as it was, so callers
 * can still ask for its type.
 */
#include "base/error.h"

#include <fmt/format.h>

#include "json/writer.h"

namespace mirelo {

namespace {

std::string quoted(std::string_view text) { return json::to_compact_string(text); }

std::string own_text(const CoreError::Inner& inner) {
    // std::visit needs an overload for every alternative of Inner, so a new error type that none
    // accepts stops the build here.
    struct Visitor {
        std::string operator()(const Message& value) const { return value.text; }
        std::string operator()(const SignInError& value) const { return display_text(value); }
        std::string operator()(const Cancelled& value) const { return display_text(value); }
        std::string operator()(const DownloadExpired& value) const { return display_text(value); }
        std::string operator()(const Corrupt& value) const { return display_text(value); }
        std::string operator()(const NoSuchGame& value) const { return display_text(value); }
        std::string operator()(const NotInstalled& value) const { return display_text(value); }
        std::string operator()(const ApiError& value) const { return value.display(); }
        std::string operator()(const platform::SystemError& value) const { return value.text(); }
        std::string operator()(const HttpError& value) const { return value.text; }
        std::string operator()(const json::Error& value) const { return value.text(); }
        std::string operator()(const Base64Error& value) const { return value.text; }
        std::string operator()(const UrlError& value) const { return value.text; }
    };
    return std::visit(Visitor{}, inner);
}

}  // namespace

std::string display_text(const SignInError& error) {
    switch (error.variant) {
        case SignInError::Variant::Cancelled: return "Sign-in was cancelled.";
        case SignInError::Variant::TimedOut: return "Sign-in timed out. Please try again.";
        case SignInError::Variant::StateMismatch: return "Sign-in didn't match this launcher. Please try again.";
    }
    // Reached just for a value outside the enumerators; the text is then empty.
    return {};
}

std::string display_text(const Cancelled&) { return "cancelled"; }
std::string display_text(const DownloadExpired&) { return "the download token expired"; }
std::string display_text(const Corrupt& error) { return fmt::format("{} did not check out", error.what); }
std::string display_text(const NoSuchGame&) { return "That game isn't in your library."; }
std::string display_text(const NotInstalled& error) {
    return fmt::format("{} isn't installed in this folder yet.", error.name);
}

std::string debug_form(const SignInError& error) {
    switch (error.variant) {
        case SignInError::Variant::Cancelled: return "Cancelled";
        case SignInError::Variant::TimedOut: return "TimedOut";
        case SignInError::Variant::StateMismatch: return "StateMismatch";
    }
    return {};
}

std::string debug_form(const Cancelled&) { return "Cancelled"; }
std::string debug_form(const DownloadExpired&) { return "DownloadExpired"; }
// The doubled braces are fmt's way to print single ones.
std::string debug_form(const Corrupt& error) { return fmt::format("Corrupt {{ what: {} }}", quoted(error.what)); }
std::string debug_form(const NoSuchGame&) { return "NoSuchGame"; }
std::string debug_form(const NotInstalled& error) { return fmt::format("NotInstalled({})", quoted(error.name)); }

// Callable on a temporary or moved error only, so the contexts are moved along rather than copied.
CoreError CoreError::with_context(std::string context) && {
    contexts_.push_back(std::move(context));
    return std::move(*this);
}

CoreError CoreError::player_sentence(std::string text) {
    // The text is copied here and moved in the next line, because it serves both as the message
    // and as the player's sentence.
    CoreError error(Message{text});
    error.sentence_ = std::move(text);
    return error;
}

CoreError CoreError::with_player_sentence(std::string text) && {
    sentence_ = text;
    // The sentence is also added as a context, so display shows it until a later context covers
    // it.
    contexts_.push_back(std::move(text));
    return std::move(*this);
}

std::string CoreError::display() const { return contexts_.empty() ? own_text(inner_) : contexts_.back(); }

// With the contexts "open the file" and then "install the game" around a system error, the order
// is "install the game", "open the file", the system error's text. The causes point into this
// error, so it must outlive them and stay unchanged.
std::vector<CoreError::Cause> CoreError::chain() const {
    std::vector<Cause> causes;
    // The two extra places are for the inner value and for an HTTP error's source.
    causes.reserve(contexts_.size() + 2);
    for (auto context = contexts_.rbegin(); context != contexts_.rend(); ++context) {
        causes.push_back(Cause{*context});
    }
    Cause innermost{own_text(inner_)};
    // std::get_if gives null when the inner value is of another type, and describe_by_causes
    // relies on that to pass over a cause.
    innermost.file_system = std::get_if<platform::SystemError>(&inner_);
    innermost.http = std::get_if<HttpError>(&inner_);
    causes.push_back(std::move(innermost));
    // The system error beneath an HTTP error gets a place of its own at the end, marked as a
    // file-system cause.
    if (const auto* http = std::get_if<HttpError>(&inner_); http && http->source) {
        Cause source{http->source->text()};
        source.file_system = &*http->source;
        causes.push_back(std::move(source));
    }
    return causes;
}

std::vector<std::string> CoreError::cause_texts() const {
    // The outermost cause's text is the display text.
    std::vector<std::string> texts;
    // chain returns a fresh list, so its texts can be moved out without touching this error.
    for (auto& cause : chain()) texts.push_back(std::move(cause.text));
    return texts;
}

CoreError io_error_with_context(platform::SystemError error, std::string context) {
    // The context goes into the system error itself, not into the list of contexts, so display
    // shows that error's own text and chain has a single entry.
    return CoreError(std::move(error).with_context(std::move(context)));
}

}  // namespace mirelo
