/*
 * Pins the exact wording and structure of the program's errors, so a changed message or a lost
 * cause fails here. Small error values are turned into display and debug text directly, then
 * wrapped in a CoreError, which may gain context layers on the outside. The wrapped error is read
 * back in four ways: display gives the outermost text, cause_texts lists the texts from the
 * outside in, find looks up a value by type, and chain pairs texts with typed pointers. The last
 * test checks how system error numbers are sorted into kinds and meanings.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace mirelo {
namespace {

using platform::ErrorKind;
using platform::ErrorMeaning;
using platform::SystemError;

// Display text is a sentence or phrase for people, while the debug form follows the value's
// structure. A value without data prints as its bare name, one with a named field as Corrupt {
// what: "..." }, and one with an unnamed field as NotInstalled("..."). Quotes, backslashes and
// newlines are escaped in the debug form only: a real newline inside Corrupt stays a newline in
// display and becomes \n in debug.
TEST(ErrorKinds, DisplayTextsAndDebuggingForms) {
    struct Case {
        std::string name;
        std::string display;
        std::string debug;
        std::string expected_display;
        std::string expected_debug;
    };
    // The debug form of a SignInError is just its variant, such as "TimedOut", with no mention of
    // the wrapping type.
    auto sign_in = [](SignInError::Variant variant) { return SignInError{variant}; };
    const std::vector<Case> cases = {
        {"sign-in cancelled", display_text(sign_in(SignInError::Variant::Cancelled)),
         debug_form(sign_in(SignInError::Variant::Cancelled)), "Sign-in was cancelled.", "Cancelled"},
        {"sign-in timed out", display_text(sign_in(SignInError::Variant::TimedOut)),
         debug_form(sign_in(SignInError::Variant::TimedOut)), "Sign-in timed out. Please try again.", "TimedOut"},
        {"sign-in state mismatch", display_text(sign_in(SignInError::Variant::StateMismatch)),
         debug_form(sign_in(SignInError::Variant::StateMismatch)),
         "Sign-in didn't match this launcher. Please try again.", "StateMismatch"},
        {"cancelled", display_text(Cancelled{}), debug_form(Cancelled{}), "cancelled", "Cancelled"},
        {"download expired", display_text(DownloadExpired{}), debug_form(DownloadExpired{}),
         "the download token expired", "DownloadExpired"},
        {"corrupt", display_text(Corrupt{"a downloaded part"}), debug_form(Corrupt{"a downloaded part"}),
         "a downloaded part did not check out", R"(Corrupt { what: "a downloaded part" })"},
        {"corrupt text escaped in debug", display_text(Corrupt{"the \"x\"\n"}), debug_form(Corrupt{"the \"x\"\n"}),
         "the \"x\"\n did not check out", R"(Corrupt { what: "the \"x\"\n" })"},
        {"no such game", display_text(NoSuchGame{}), debug_form(NoSuchGame{}), "That game isn't in your library.",
         "NoSuchGame"},
        {"not installed", display_text(NotInstalled{"Skyline \\ 2"}), debug_form(NotInstalled{"Skyline \\ 2"}),
         "Skyline \\ 2 isn't installed in this folder yet.", R"(NotInstalled("Skyline \\ 2"))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.display, c.expected_display) << c.name;
        EXPECT_EQ(c.debug, c.expected_debug) << c.name;
    }
}

TEST(ApiErrorTexts, DisplayAndDebugForms) {
    // Display puts a fixed lead-in before the transport's own text and leaves its quotes alone.
    // Debug drops the lead-in and escapes the quotes.
    ApiError network{ApiError::Network{"dns \"lookup\" failed"}};
    EXPECT_EQ(network.display(), "can't reach the servers: dns \"lookup\" failed");
    EXPECT_EQ(network.debug(), R"(Network("dns \"lookup\" failed"))");

    // Display of an Api error is the service's message alone, so neither the status 503 nor the
    // code "server" shows up in it. A default-constructed body prints as Null in the debug form.
    ApiError empty_body{ApiError::Api{503, "server", "Try \"later\".", {}}};
    EXPECT_EQ(empty_body.display(), "Try \"later\".");
    EXPECT_EQ(empty_body.debug(), R"(Api { status: 503, code: "server", message: "Try \"later\".", body: Null })");

    // Nested JSON keeps its type names in the debug form: the outer Object holds "error", whose
    // value is again an Object holding a String. With an empty message the display is empty too;
    // nothing is filled in from the code or the body.
    json::Object body;
    body["error"] = json::Object{{"code", json::Value("server")}};
    ApiError with_body{ApiError::Api{500, "server", "", json::Value(std::move(body))}};
    EXPECT_EQ(with_body.display(), "");
    EXPECT_EQ(with_body.debug(), R"(Api { status: 500, code: "server", message: "", body: Object {"error": )"
                                 R"(Object {"code": String("server")}} })");
}

TEST(CoreErrorDisplay, IsTheInnermostValuesOwnTextWithoutContexts) {
    struct Case {
        std::string name;
        // A factory instead of a finished error: the table is built from an initializer list,
        // which copies its elements, and a lambda without captures can be copied whatever
        // CoreError allows. It also gives each check a fresh error.
        std::function<CoreError()> make;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"message", [] { return CoreError::message("payload JSON"); }, "payload JSON"},
        {"kind", [] { return CoreError(Corrupt{"a file"}); }, "a file did not check out"},
        {"api", [] { return CoreError(ApiError{ApiError::Network{"refused"}}); }, "can't reach the servers: refused"},
        {"system error with code", [] { return CoreError(SystemError::from_code("open", ENOENT)); },
         "No such file or directory (os error 2)"},
        {"system error by kind",
         [] { return CoreError(SystemError::from_kind("walk", ErrorKind::not_found, "the folder went away")); },
         "the folder went away"},
        {"http",
         [] {
             // The empty third member means there is no deeper cause, so the chain ends at this
             // text. A later test fills it with a SystemError.
             return CoreError(HttpError{HttpError::Kind::other, "reset by peer", {}});
         },
         "reset by peer"},
        {"json",
         [] {
             return CoreError(json::Error{"trailing characters", 3, 7});
         },
         "trailing characters at line 3 column 7"},
        {"base64", [] { return CoreError(Base64Error{"invalid length"}); }, "invalid length"},
        {"url", [] { return CoreError(UrlError{"relative URL without a base"}); }, "relative URL without a base"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.make().display(), c.expected) << c.name;
        // With no context added, the list of causes has exactly one entry, equal to the display
        // text. A wrapper that added a layer of its own would show up here as a second entry.
        EXPECT_EQ(c.make().cause_texts(), std::vector<std::string>{c.expected}) << c.name;
    }
}

TEST(CoreErrorViews, ContextsLayerOutwardsAndKindsStayFindable) {
    // The context added last ends up outermost. "install alpha" is therefore the display text,
    // "fetch chunk 3" comes next, and the Corrupt value stays innermost, where find still reaches
    // it through both layers.
    auto error = CoreError(Corrupt{"a downloaded part"}).with_context("fetch chunk 3").with_context("install alpha");

    EXPECT_EQ(error.display(), "install alpha");
    // Asserted, not merely expected, because the next line dereferences the pointer. For a type
    // that is not in the error, such as Cancelled below, find gives null.
    ASSERT_NE(error.find<Corrupt>(), nullptr);
    EXPECT_EQ(error.find<Corrupt>()->what, "a downloaded part");
    EXPECT_EQ(error.find<Cancelled>(), nullptr);
    EXPECT_EQ(error.cause_texts(),
              (std::vector<std::string>{"install alpha", "fetch chunk 3", "a downloaded part did not check out"}));

    // Moving keeps every layer.
    CoreError moved = std::move(error);
    EXPECT_EQ(moved.display(), "install alpha");
    EXPECT_NE(moved.find<Corrupt>(), nullptr);
}

TEST(CoreErrorViews, ChainReachesTheFileSystemErrorBelowAnHttpError) {
    // The HttpError carries the SystemError as its cause, so one context around it makes three
    // levels: context, HTTP error, file system error. Callers can thus tell a full disk from a
    // network fault even though the write failed inside a download.
    auto error =
        CoreError(HttpError{HttpError::Kind::other, "write callback failed", SystemError::from_code("write", ENOSPC)})
            .with_context("download chunk");
    auto chain = error.chain();

    // Must hold before the indexing below, since operator[] on a vector does not check its range.
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0].text, "download chunk");
    EXPECT_EQ(chain[0].file_system, nullptr);
    EXPECT_EQ(chain[0].http, nullptr);
    EXPECT_EQ(chain[1].text, "write callback failed");
    // Comparing addresses shows that chain points into the error itself and not at a copy. Such
    // pointers are good only while the error they came from is alive and unchanged.
    EXPECT_EQ(chain[1].http, error.find<HttpError>());
    EXPECT_EQ(chain[1].file_system, nullptr);
    EXPECT_EQ(chain[2].text, "No space left on device (os error 28)");
    ASSERT_NE(chain[2].file_system, nullptr);
    EXPECT_EQ(chain[2].file_system->code, ENOSPC);
    EXPECT_EQ(chain[2].http, nullptr);
    EXPECT_EQ(error.cause_texts().back(), "No space left on device (os error 28)");
}

TEST(CoreErrorViews, IoErrorWithContextKeepsTheSystemErrorInTheChain) {
    // The context replaces only the outermost text. The operation name "rename" and the code
    // EACCES remain available on the SystemError, although the text list shows neither the word
    // "rename" nor the symbol.
    auto error = io_error_with_context(SystemError::from_code("rename", EACCES), "replace /a/b.json");

    EXPECT_EQ(error.display(), "replace /a/b.json");
    const auto* system = error.find<SystemError>();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->operation, "rename");
    EXPECT_EQ(system->code, EACCES);
    auto chain = error.chain();
    ASSERT_EQ(chain.size(), 2u);
    // Both views lead to the same object, so a caller may use either one to get at the code.
    EXPECT_EQ(chain[1].file_system, system);
    EXPECT_EQ(error.cause_texts(), (std::vector<std::string>{"replace /a/b.json", "Permission denied (os error 13)"}));
}

// Kind and meaning are separate classifications and neither follows from the other. EROFS has kind
// other but means access_denied, while ENOENT has kind not_found but meaning other. A code with no
// special treatment, such as EIO, falls to other in both.
TEST(SystemErrors, KindAndMeaningComeFromTheCode) {
    struct Case {
        int code;
        ErrorKind kind;
        ErrorMeaning meaning;
    };
    const std::vector<Case> cases = {
        {ENOENT, ErrorKind::not_found, ErrorMeaning::other},
        {ENOTDIR, ErrorKind::not_found, ErrorMeaning::other},
        {EACCES, ErrorKind::permission_denied, ErrorMeaning::access_denied},
        {EPERM, ErrorKind::permission_denied, ErrorMeaning::access_denied},
        {EROFS, ErrorKind::other, ErrorMeaning::access_denied},
        {EEXIST, ErrorKind::already_exists, ErrorMeaning::other},
        {EBUSY, ErrorKind::other, ErrorMeaning::in_use},
        {ETXTBSY, ErrorKind::other, ErrorMeaning::in_use},
        {ENOSPC, ErrorKind::other, ErrorMeaning::disk_full},
        {EDQUOT, ErrorKind::other, ErrorMeaning::disk_full},
        {EIO, ErrorKind::other, ErrorMeaning::other},
        // The Windows numbers mean nothing here: 32 is EPIPE, 112 is EHOSTDOWN.
        {32, ErrorKind::other, ErrorMeaning::other},
        {112, ErrorKind::other, ErrorMeaning::other},
    };
    for (const auto& c : cases) {
        auto error = SystemError::from_code("open", c.code);
        EXPECT_EQ(error.operation, "open");
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.kind, c.kind) << c.code;
        EXPECT_EQ(platform::error_meaning(c.code), c.meaning) << c.code;
        // Only the suffix is compared, because the words before it come from the system's
        // description of the code. For EIO the text must end with " (os error 5)".
        EXPECT_TRUE(error.text().ends_with(" (os error " + std::to_string(c.code) + ")")) << error.text();
    }
}

}  // namespace
}  // namespace mirelo
