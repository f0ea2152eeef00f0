/*
 * Checks the values a browser sign-in is built from: the PKCE verifier, challenge and state, the
 * parameters read from the callback URL, the page shown afterwards and the raw HTTP response
 * around it. The tests work on strings in memory and open no port. Page tests pass texts and a
 * product to the page builder and search the HTML for exact fragments, so a change in markup or
 * inline style has to be repeated here. Branding is varied on a copy of the product, which leaves
 * the shared one alone for the test that reads its real colours.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "auth/pkce.h"
#include "auth/sign_in_page.h"
#include "product/product.h"

namespace mirelo {
namespace {

// Accepts the base64url alphabet without '='. Empty text passes too, so callers check the length
// separately.
bool is_url_safe(const std::string& text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
    // RFC 7636, appendix B.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshValuesHaveTheirLengthsAndDiffer) {
    std::set<std::string> seen;
    // One set takes both verifiers and states, so all 40 values of the 20 rounds must differ, also
    // across the two kinds. The challenge stays out because it follows from the verifier.
    for (int attempt = 0; attempt < 20; ++attempt) {
        Pkce pkce = new_pkce();
        EXPECT_EQ(pkce.verifier.size(), 64u);
        // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a symbol that takes 43 symbols
        // without padding.
        EXPECT_EQ(pkce.challenge.size(), 43u);
        EXPECT_EQ(pkce.state.size(), 22u);
        EXPECT_TRUE(is_url_safe(pkce.verifier) && is_url_safe(pkce.challenge) && is_url_safe(pkce.state));
        EXPECT_EQ(pkce.challenge, pkce_challenge(pkce.verifier));
        EXPECT_TRUE(seen.insert(pkce.verifier).second);
        EXPECT_TRUE(seen.insert(pkce.state).second);
    }
}

TEST(QueryParam, FirstMatchFormDecoded) {
    struct Case {
        const char* url;
        const char* name;
        std::optional<std::string> value;
    };
    // The value goes through form decoding, where '+' is a blank and %2B a plus, so "a%2Bb+c"
    // gives "a+b c"; undoing the escapes before the plus signs would give two blanks. Names are
    // decoded as well, but compared with case. The fragment is cut off before the query is looked
    // for. A name without '=' has an empty value, which differs from an absent one. A byte that
    // isn't UTF-8 becomes U+FFFD, while broken escapes such as %zz stay as written.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:5/callback?code=a%2Bb+c&state=x&code=z", "code", "a+b c"},
        {"http://127.0.0.1:5/callback?code=a%2Bb+c&state=x&code=z", "state", "x"},
        {"http://127.0.0.1:5/callback?code=a%2Bb+c&state=x&code=z", "error", std::nullopt},
        {"http://127.0.0.1:5/callback", "code", std::nullopt},
        {"http://127.0.0.1:5/callback?&&flag&code=1", "flag", ""},
        {"http://127.0.0.1:5/callback?code=1#state=2", "state", std::nullopt},
        {"http://127.0.0.1:5/callback?code=1#frag", "code", "1"},
        {"http://127.0.0.1:5/callback#frag?code=1", "code", std::nullopt},
        {"http://127.0.0.1:5/callback?Code=1", "code", std::nullopt},
        {"http://127.0.0.1:5/callback?st%61te=y", "state", "y"},
        {"http://127.0.0.1:5/callback?code=%FF%zz%4", "code", "\xEF\xBF\xBD%zz%4"},
        {"http://127.0.0.1:5/callback?code=a=b", "code", "a=b"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(query_param(each.url, each.name), each.value) << each.url << " " << each.name;
}

// The text must be valid JSON, because the result is dereferenced without a check. It need not be
// an object: the tests also pass an array to see how the page copes.
Product with_branding(std::string_view branding_json) {
    Product identity = product();
    identity.branding = *json::read_document<json::Value>(branding_json);
    return identity;
}

TEST(SignInPage, EscapesTextsAndTakesTheColours) {
    // Covers the three ways a colour can be given: an empty string is a string and is used as it
    // is, "#123" is used, and the number 7 is no string, so the highlight falls back to #ea4.
    Product identity = with_branding(R"({"colors": {"bg": "", "text": "#123", "highlight": 7}})");
    identity.name = "A&B <Launcher>";
    // The texts land between tags, where only &, < and > need escaping, so the quotes stay. Text
    // that looks escaped already gets no special treatment: "&amp;" turns into "&amp;amp;".
    std::string page = sign_in_page(identity, "Signed \"in\" & <done>", "&amp; stays escaped once more");
    EXPECT_EQ(page.rfind("<!doctype html><meta charset=\"utf-8\"><title>A&amp;B &lt;Launcher&gt;</title>", 0), 0u);
    EXPECT_NE(page.find("height:100vh;background:;color:#123;font:18px Georgia,serif\">"), std::string::npos);
    EXPECT_NE(page.find("text-transform:uppercase;color:#ea4;margin:18px 0 6px\">A&amp;B &lt;Launcher&gt;</p>"),
              std::string::npos);
    EXPECT_NE(page.find("<h1 style=\"font-weight:600;margin:0 0 10px\">Signed \"in\" &amp; &lt;done&gt;</h1>"),
              std::string::npos);
    EXPECT_NE(page.find("&amp;amp; stays escaped once more</p></div></body>"), std::string::npos);
    // 17 is the length of the closing tags, 4 + 6 + 7, so nothing may follow them.
    EXPECT_EQ(page.substr(page.size() - 17), "</p></div></body>");
    EXPECT_EQ(page.find('\n'), std::string::npos);
}

TEST(SignInPage, DefaultColoursAndTheSizedMark) {
    // No colours, colours that are no object and branding that is no object must all end in the
    // built-in defaults.
    for (const char* branding : {R"({})", R"({"colors": 5})", R"([1])"}) {
        std::string page = sign_in_page(with_branding(branding), "h", "t");
        EXPECT_NE(page.find("background:#111;color:#eee;"), std::string::npos) << branding;
        EXPECT_NE(page.find("uppercase;color:#ea4;"), std::string::npos) << branding;
    }
    std::string page = sign_in_page("Signed in", "You can close this tab.");
    EXPECT_NE(page.find("background:#121315;color:#ece6d8;"), std::string::npos);
    EXPECT_NE(page.find("uppercase;color:#e2c27a;"), std::string::npos);
    // The page writes the size into the mark's opening tag. Dropping the 5 characters of "<svg "
    // and putting the tag back with width and height first gives the text expected in the page.
    std::string sized = "<svg width=\"56\" height=\"56\" " + std::string(product_mark_svg().substr(5));
    EXPECT_NE(page.find("padding:24px\">" + sized + "<p "), std::string::npos);
    // The mark must bring no width of its own, or the inserted one would make the attribute appear
    // twice.
    std::string_view opening = product_mark_svg().substr(0, product_mark_svg().find('>'));
    EXPECT_EQ(opening.find("width"), std::string_view::npos);
    EXPECT_NE(opening.find("role=\"img\""), std::string_view::npos);
}

TEST(SignInPage, ResponseCountsBytes) {
    // The dash takes three bytes in UTF-8 and the ö two, so these 25 characters make 28 bytes.
    // Counting characters would make the browser stop before the end of the page.
    std::string page = "<p>Angemeldet – schön</p>";
    std::string response = sign_in_response(page);
    EXPECT_EQ(response,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 28\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n" +
                  page);
}

TEST(SignInPage, LocalPortErrorKeepsTheSystemError) {
    // The display shows only the outer sentence; the system error and its code must still be found
    // by type underneath it.
    auto error = local_port_error(platform::SystemError::from_code("bind", 98));
    EXPECT_EQ(error.display(), "open a local port for sign-in");
    ASSERT_NE(error.find<platform::SystemError>(), nullptr);
    EXPECT_EQ(error.find<platform::SystemError>()->code, 98);
}

}  // namespace
}  // namespace mirelo
