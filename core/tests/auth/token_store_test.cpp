/*
 * Saves, loads and deletes sign-in tokens under throwaway names in the session's secret service,
 * then repeats parts of it with a token file named by an environment variable and with no service
 * to reach. The fixture draws two independent sets of names for each test and deletes their
 * entries afterwards. The environment belongs to the whole process, so the file override is tied
 * to a scope, and the test without a service changes its variables in a child process. The older
 * launcher's entry is written by passing its name as the main service name.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "auth/token_store.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

// Entry names of their own, so tests running side by side in one keyring
// never meet.
CredentialNames fresh_names() {
    std::random_device random;
    // Both names share the suffix, so a test's current and legacy entries belong together.
    std::string suffix = std::to_string(random()) + std::to_string(random());
    return CredentialNames{"Mirelo Test " + suffix, "Ormsveld Test " + suffix};
}

// Sets MIRELO_TOKEN_FILE for one scope.
class TokenFileOverride {
public:
    // setenv copies the text, so the path may be a temporary string. The last argument makes it
    // replace a value that is already set.
    explicit TokenFileOverride(const std::string& path) { setenv("MIRELO_TOKEN_FILE", path.c_str(), 1); }
    // Removes the variable instead of restoring an earlier value, so overrides must not be nested:
    // the end of the inner one would end the outer one as well.
    ~TokenFileOverride() { unsetenv("MIRELO_TOKEN_FILE"); }
    // A copy would unset the variable at its own end, while the original still counts on it.
    TokenFileOverride(const TokenFileOverride&) = delete;
    TokenFileOverride& operator=(const TokenFileOverride&) = delete;
};

class TokenStore : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so no entries pile up in the keyring. A test's local
    // variables are gone by then, so no file override is in force here.
    void TearDown() override {
        delete_token_from(names);
        // Tests store the legacy entry as a service of its own, so it is deleted under that name.
        // fresh_names sets the legacy name in every case, which makes the dereference valid.
        delete_token_from(CredentialNames{*names.legacy_service, std::nullopt});
        delete_token_from(other);
    }
    CredentialNames names = fresh_names();
    CredentialNames other = fresh_names();
};

TEST_F(TokenStore, RoundTripsThroughTheSecretService) {
    EXPECT_EQ(load_token_from(names), std::nullopt);
    ASSERT_TRUE(save_token_to(names, "first"));
    // The leading blank and the line break must survive: the store trims nothing, unlike the token
    // file.
    ASSERT_TRUE(save_token_to(names, " second token\n"));
    EXPECT_EQ(load_token_from(names), " second token\n") << "kept as stored, replaced whole";
    ASSERT_TRUE(save_token_to(other, "other"));
    delete_token_from(names);
    EXPECT_EQ(load_token_from(names), std::nullopt);
    EXPECT_EQ(load_token_from(other), "other") << "entries are independent";
    delete_token_from(names);  // no entry: nothing happens
    ASSERT_TRUE(save_token_to(names, ""));
    EXPECT_EQ(load_token_from(names), "") << "an empty secret loads as an empty token";
}

TEST_F(TokenStore, LengthIsCountedInUtf16Units) {
    // Four bytes in UTF-8 but a surrogate pair in UTF-16, which sets the two ways of counting
    // apart.
    std::string face = "\xF0\x9F\x98\x80";  // two UTF-16 units
    struct Case {
        const char* name;
        std::string token;
        bool is_saved;
    };
    std::string faces_1280, faces_1282;
    for (int index = 0; index < 640; ++index) faces_1280 += face;
    faces_1282 = faces_1280 + face;
    // The limit is 1280 UTF-16 units. 640 faces make 640 * 2 = 1280 units and are saved although
    // they take 2560 bytes; one more face makes 1282 and is refused. The last case gives its
    // length of 6 because a plain literal would end at the NUL and leave the valid token "to".
    const std::vector<Case> cases = {
        {"1280 units", std::string(1280, 'a'), true},
        {"1281 units", std::string(1281, 'a'), false},
        {"640 pairs", faces_1280, true},
        {"641 pairs", faces_1282, false},
        {"not UTF-8", "to\xFFken", false},
        {"NUL inside", std::string("to\0ken", 6), false},
    };
    for (const auto& each : cases) {
        auto saved = save_token_to(names, each.token);
        EXPECT_EQ(saved.has_value(), each.is_saved) << each.name;
        if (saved) {
            // Loading at once shows that a token at the limit was stored whole and not cut.
            EXPECT_EQ(load_token_from(names), each.token) << each.name;
        } else {
            // Length, encoding and an inner NUL are all refused with the same outer text as any
            // failed save.
            EXPECT_EQ(saved.error().display(), "save the sign-in to Windows Credential Manager") << each.name;
        }
    }
}

TEST_F(TokenStore, OlderLaunchersEntryIsTakenOnlyWhenItHoldsText) {
    // Names the old entry as a main service, since saving writes to the main name.
    CredentialNames legacy{*names.legacy_service, std::nullopt};
    EXPECT_EQ(read_legacy_token_from(names), std::nullopt);
    ASSERT_TRUE(save_token_to(legacy, ""));
    // An empty legacy entry counts as none, whereas load_token_from returns an empty token for an
    // empty entry.
    EXPECT_EQ(read_legacy_token_from(names), std::nullopt);
    ASSERT_TRUE(save_token_to(legacy, " old token "));
    EXPECT_EQ(read_legacy_token_from(names), " old token ");
    EXPECT_EQ(read_legacy_token_from(CredentialNames{names.service, std::nullopt}), std::nullopt);
}

TEST_F(TokenStore, TokenFileStandsInForTheStore) {
    testing::TempDir folder;
    // Both entries are filled first, so a missing token in the cases below proves that nothing
    // falls back to the store.
    ASSERT_TRUE(save_token_to(names, "stored"));
    ASSERT_TRUE(save_token_to(CredentialNames{*names.legacy_service, std::nullopt}, "legacy"));
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: no file
        std::optional<std::string> token;
    };
    // The file is trimmed at both ends, Unicode blanks such as the em space and the no-break space
    // included, while the blank inside "abc def" stays. Nothing left after trimming, no file and
    // bytes that aren't UTF-8 all give no token.
    const std::vector<Case> cases = {
        {"token and line break", "abc\n", "abc"},
        {"unicode blanks around", "\xE2\x80\x83\t abc def\r\n\xC2\xA0", "abc def"},
        {"white space only", " \n\t", std::nullopt},
        {"empty", "", std::nullopt},
        {"missing file", std::nullopt, std::nullopt},
        {"not UTF-8", "ab\xFF", std::nullopt},
    };
    for (const auto& each : cases) {
        auto file = folder / "token.txt";
        // Takes away the previous case's file, or "missing file" would read it. Removing a file
        // that isn't there is no error.
        std::filesystem::remove(file);
        if (each.bytes) testing::write_test_file(file, *each.bytes);
        TokenFileOverride override_file(file.string());
        EXPECT_EQ(load_token_from(names), each.token) << each.name;
        // While the variable is set, the legacy entry is not consulted either, even when the file
        // gives no token.
        EXPECT_EQ(read_legacy_token_from(names), std::nullopt) << each.name;
    }
    {
        // The override affects reading only: a save made under it goes to the store and is found
        // once the scope has ended.
        TokenFileOverride override_file((folder / "token.txt").string());
        ASSERT_TRUE(save_token_to(names, "saved under the override"));
    }
    EXPECT_EQ(load_token_from(names), "saved under the override");
    EXPECT_EQ(token_file_path(), std::nullopt);
    TokenFileOverride empty("");
    EXPECT_EQ(token_file_path(), "");
    EXPECT_EQ(load_token_from(names), std::nullopt) << "an empty value is set and names no file";
}

TEST(TokenStoreNames, FollowTheProduct) {
    // The environment is part of both the current and the legacy name, so staging and production
    // never share an entry.
    auto production = credential_names(Environment::production);
    auto staging = credential_names(Environment::staging);
    EXPECT_EQ(production.service, "Mirelo Launcher");
    EXPECT_EQ(staging.service, "Mirelo Launcher (staging)");
    EXPECT_EQ(staging.legacy_service, "Ormsveld Launcher (staging)");
    EXPECT_EQ(credential_target(staging.service), "launcher-token.Mirelo Launcher (staging)");
}

TEST(TokenStoreWithoutService, LoadGivesNoneAndSaveFailsClearly) {
    // This style runs the test binary again for the child, so it starts without a bus connection
    // left by earlier tests, and its changes to the environment stay out of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto without_service = [] {
        // The address must be in place before the first store call, which then finds no socket at
        // that path.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mirelo-test-bus", 1);
        unsetenv("DISPLAY");
        CredentialNames names = fresh_names();
        // A failed expectation in the child would not reach the parent, so each step has an exit
        // code of its own that names it in the test's output.
        if (load_token_from(names)) std::exit(2);
        if (read_legacy_token_from(names)) std::exit(3);
        delete_token_from(names);
        auto saved = save_token_to(names, "token");
        if (saved) std::exit(4);
        if (saved.error().display() != "save the sign-in to Windows Credential Manager") std::exit(5);
        // The causes may end up in a log, so none may quote the token. The closing quote is part
        // of the search, which keeps names such as "launcher-token." followed by other text from
        // matching.
        for (const auto& text : saved.error().cause_texts()) {
            if (text.find("token\"") != std::string::npos) std::exit(6);
        }
        std::exit(0);
    };
    EXPECT_EXIT(without_service(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirelo
