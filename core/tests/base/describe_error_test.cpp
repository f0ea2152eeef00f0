/*
 * Pins down which sentence the player sees for each error. A sentence attached for the player
 * wins; otherwise a known error type is looked for through the layers of context, then the
 * outermost text is searched for certain phrases, and what remains gets a generic sentence. The
 * table builds one error per case and compares the whole sentence, so both the wording and the
 * order of the rules are fixed here. The later tests check that describing an error leaves its
 * texts and causes in place for a log.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/describe_error.h"

namespace mirelo {
namespace {

using platform::ErrorKind;
using platform::SystemError;

// These sentences are each expected by more than one case; a wording needed once stands in its
// case.
const std::string network = "Can't reach the servers. Check your internet connection.";
const std::string signed_out = "You've been signed out. Please sign in again.";
// Expected when the system gave an error code. A denied permission known only by its kind gets a
// shorter sentence that doesn't mention a running game.
const std::string access_denied =
    "The install folder can't be written. Choose a folder you own in Settings, or close the game "
    "if it's running on this PC.";
const std::string in_use = "A game file is in use. Close the game and try again.";
const std::string disk_full = "The disk is full. Free some space or choose another folder in Settings.";
const std::string missing = "A file the launcher needs is missing. Use Check files on the game's page.";
const std::string other_file_error =
    "Something went wrong reading or writing the game files. Use Check files on the game's page.";
const std::string dropped = "The connection dropped. Press Install to carry on where it left off.";
const std::string security = "The update didn't pass its security check, so it wasn't installed. Try again later.";
// The last resort, also expected for known types that have no sentence of their own.
const std::string generic =
    "Something went wrong. Try again, and if it keeps happening, contact support from Settings.";

// The default message marks the cases where the service's own text is passed on: if it comes back,
// no rule replaced it.
CoreError api(std::uint16_t status, std::string code, std::string message = "From the service.") {
    return CoreError(ApiError{ApiError::Api{status, std::move(code), std::move(message), {}}});
}

// Puts a context on top of the system error, as a failed file write does, so the rules have to
// look below the outer text to find the code.
CoreError file_error(int code) {
    return io_error_with_context(SystemError::from_code("open", code), "write /games/a/x.tmp1");
}

// Carries no system error inside; the case that needs one builds its error itself.
CoreError http(HttpError::Kind kind) { return CoreError(HttpError{kind, "transfer failed", {}}); }

// For the service's errors, status 401 is tested before the code, so 401 with "server" means
// signed out. Codes must match exactly: "Server" and "no_build " with a blank fall through to the
// service's message, which is shown even when it is empty. The text of a network error is never
// shown. Known types are recognised under contexts too, as the corrupt part below two of them
// shows.
TEST(DescribeError, GivesOneSentencePerRule) {
    struct Case {
        std::string name;
        std::function<CoreError()> make;
        std::string expected;
    };
    // For file-system errors the code is tried first: EACCES, EPERM and EROFS mean no access,
    // EBUSY and ETXTBSY a file in use, ENOSPC and EDQUOT a full disk. Other codes are judged by
    // their kind, so ENOENT and ENOTDIR both count as a missing file, and EEXIST and EIO get the
    // general file sentence. An error without a code goes by its kind straight away.
    const std::vector<Case> cases = {
        // The service's errors.
        {"network, whatever its text", [] { return CoreError(ApiError{ApiError::Network{""}}); }, network},
        {"status 401 before the code", [] { return api(401, "server"); }, signed_out},
        {"server", [] { return api(500, "server"); },
         "Something went wrong on our side. Please try again in a minute."},
        {"Server with a capital", [] { return api(500, "Server"); }, "From the service."},
        {"no_build", [] { return api(404, "no_build"); }, "There's no build on this channel yet. Try another channel."},
        {"no_build with a trailing blank", [] { return api(404, "no_build "); }, "From the service."},
        {"no_channel", [] { return api(403, "no_channel"); },
         "Your account can't use that channel. Choose another in the channel list."},
        {"unverified", [] { return api(403, "unverified"); },
         "Confirm your email address first: check your inbox, then try again."},
        {"other code with an empty message", [] { return api(400, "bad_request", ""); }, ""},
        {"api under a context", [] { return api(401, "error").with_context("refresh"); }, signed_out},

        // The core's kinds, under contexts too.
        {"sign-in timed out", [] { return CoreError(SignInError{SignInError::Variant::TimedOut}); },
         "Sign-in timed out. Please try again."},
        {"not installed", [] { return CoreError(NotInstalled{"Skyline"}); },
         "Skyline isn't installed in this folder yet."},
        {"cancelled", [] { return CoreError(Cancelled{}).with_context("install alpha"); },
         "Stopped. Press Install to carry on where it left off."},
        {"download expired", [] { return CoreError(DownloadExpired{}); },
         "The download link expired. Restart the launcher to carry on."},
        {"corrupt under two contexts",
         [] { return CoreError(Corrupt{"a downloaded part"}).with_context("chunk 7").with_context("install alpha"); },
         "Part of the download didn't check out (a downloaded part). It will be fetched again: "
         "press Install."},
        {"no such game holds no phrase", [] { return CoreError(NoSuchGame{}); }, generic},

        // File-system errors by meaning, then by kind.
        {"EACCES", [] { return file_error(EACCES); }, access_denied},
        {"EPERM", [] { return file_error(EPERM); }, access_denied},
        {"EROFS", [] { return file_error(EROFS); }, access_denied},
        {"EBUSY", [] { return file_error(EBUSY); }, in_use},
        {"ETXTBSY", [] { return file_error(ETXTBSY); }, in_use},
        {"ENOSPC", [] { return file_error(ENOSPC); }, disk_full},
        {"EDQUOT", [] { return file_error(EDQUOT); }, disk_full},
        {"ENOENT by its kind", [] { return file_error(ENOENT); }, missing},
        {"ENOTDIR by its kind", [] { return file_error(ENOTDIR); }, missing},
        {"EEXIST by its kind", [] { return file_error(EEXIST); }, other_file_error},
        {"EIO by its kind", [] { return file_error(EIO); }, other_file_error},
        {"permission denied without a code",
         [] { return CoreError(SystemError::from_kind("copy", ErrorKind::permission_denied, "no")); },
         "The install folder can't be written. Choose another folder in Settings."},
        {"not found without a code",
         [] { return CoreError(SystemError::from_kind("copy", ErrorKind::not_found, "gone")); }, missing},

        // HTTP client errors; the outer cause decides.
        {"http time-out", [] { return http(HttpError::Kind::timeout); }, network},
        {"http connect", [] { return http(HttpError::Kind::connect).with_context("fetch"); }, network},
        {"http other", [] { return http(HttpError::Kind::other); }, dropped},
        {"http request refused as insecure", [] { return http(HttpError::Kind::insecure); }, generic},
        {"file-system error inside an http error",
         [] {
             // The HTTP error lies outside the system error and decides, so the player reads about
             // a dropped connection although ENOSPC is found further in. Testing for file-system
             // errors first would turn this into the full disk sentence.
             return CoreError(
                 HttpError{HttpError::Kind::other, "write callback failed", SystemError::from_code("write", ENOSPC)});
         },
         dropped},

        // The outermost text alone.
        {"did not match",
         [] { return CoreError::message("the build manifest did not match what the server announced"); }, security},
        {"signature", [] { return CoreError::message("signature does not match"); }, security},
        {"signature hidden below a context",
         [] {
             // The context becomes the outermost text and contains none of the phrases;
             // "signature" further in no longer counts. Unlike types, phrases are sought in the
             // outer text alone. Security phrases come before those that pass a text through, so
             // "signature: alpha isn't installed" gives the security sentence. Case and spelling
             // count: "did not match" is a security phrase, "didn't match" passes through, and
             // "choose a folder" in lower case is not recognised.
             return CoreError::message("signature does not match")
                 .with_context("the game list did not pass its security check");
         },
         generic},
        {"security before the pass-through phrases",
         [] { return CoreError::message("signature: alpha isn't installed"); }, security},
        {"didn't match passes through",
         [] { return CoreError::message("The copy of Saves didn't match. The original folder was left as it was."); },
         "The copy of Saves didn't match. The original folder was left as it was."},
        {"not enough free space", [] { return CoreError::message("There's not enough free space on D."); },
         "There's not enough free space on D."},
        {"isn't available", [] { return CoreError::message("Beta isn't available."); }, "Beta isn't available."},
        {"or newer", [] { return CoreError::message("Needs launcher 2.0 or newer."); }, "Needs launcher 2.0 or newer."},
        {"Choose a folder", [] { return CoreError::message("Choose a folder."); }, "Choose a folder."},
        {"choose a folder in lower case", [] { return CoreError::message("choose a folder."); }, generic},
        {"already in use", [] { return CoreError::message("That folder is already in use."); },
         "That folder is already in use."},
        {"isn't installed", [] { return CoreError::message("Alpha isn't installed."); }, "Alpha isn't installed."},
        {"Use Move", [] { return CoreError::message("Use Move to change it."); }, "Use Move to change it."},
        {"phrase only in an inner layer",
         [] { return CoreError::message("Choose a folder.").with_context("move alpha"); }, generic},
        {"empty text", [] { return CoreError::message(""); }, generic},
        {"json error",
         [] {
             // The parser's own words are of no use to a player, so they are not shown; a base64
             // error is treated alike.
             return CoreError(json::Error{"expected value", 1, 1});
         },
         generic},
        {"base64 error", [] { return CoreError(Base64Error{"invalid symbol"}); }, generic},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_error(c.make()), c.expected) << c.name;
    }
}

TEST(DescribeError, LeavesTheErrorAsItWas) {
    // An error is usually shown and logged, so after the call its context and the system error
    // below must still be there.
    auto error = file_error(ENOSPC);
    EXPECT_EQ(describe_error(error), disk_full);
    EXPECT_EQ(error.display(), "write /games/a/x.tmp1");
    EXPECT_NE(error.find<SystemError>(), nullptr);
}

TEST(DescribeError, AWrittenSentenceIsShownAsItIsAndKeepsItsCauses) {
    // Without the sentence both would be worded by their kind.
    auto refused = CoreError::player_sentence("Wait for the move to finish.");
    // The sentence holds none of the phrases that pass a text through, so it is shown because it
    // was marked for the player.
    EXPECT_EQ(describe_error(refused), "Wait for the move to finish.");
    EXPECT_EQ(refused.cause_texts(), std::vector<std::string>{"Wait for the move to finish."});

    // The attached sentence wins over the full disk sentence that ENOSPC would give.
    auto told = file_error(ENOSPC).with_player_sentence("Couldn't create the shortcut.");
    EXPECT_EQ(describe_error(told), "Couldn't create the shortcut.");
    // The error is moved into the new context and must not be used afterwards, which is why the
    // next check builds its own.
    EXPECT_EQ(describe_error(std::move(told).with_context("make the shortcut")), "Couldn't create the shortcut.")
        << "a context added later leaves the sentence";
    auto below = file_error(ENOSPC).with_player_sentence("Couldn't create the shortcut.");
    auto causes = below.cause_texts();
    // file_error has two layers, the context and the system error, and the sentence adds a third
    // on the outside. The size is asserted because the next line reads by index.
    ASSERT_EQ(causes.size(), 3u);
    EXPECT_EQ(causes[1], "write /games/a/x.tmp1");
    EXPECT_NE(below.find<SystemError>(), nullptr);
}

// Takes the service's error directly, without a CoreError around it, and follows the same rules:
// the network text "timed out" is dropped, and the unknown code "teapot" lets the service's
// message through.
TEST(IntoUserMessage, DescribesTheServiceError) {
    EXPECT_EQ(into_user_message(ApiError{ApiError::Network{"timed out"}}), network);
    EXPECT_EQ(into_user_message(ApiError{ApiError::Api{418, "teapot", "Short and stout.", {}}}), "Short and stout.");
}

}  // namespace
}  // namespace mirelo
