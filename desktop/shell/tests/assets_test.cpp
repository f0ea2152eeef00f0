#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets.h"

namespace mirelo::shell {
namespace {

std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(EmbeddedAssets, EveryBuiltFileIsServedByteForByteWithItsType) {
    std::filesystem::path dist = MIRELO_UI_DIST;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::string path = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
        SCOPED_TRACE(path);
        auto served = serve_asset(embedded_assets(), path);
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->bytes, read_whole(entry.path()));
        EXPECT_EQ(served->content_type, content_type_of(path));
    }
    EXPECT_EQ(files, embedded_assets().size());
    auto page = serve_asset(embedded_assets(), "/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
}

TEST(EmbeddedAssets, PathsOutsideTheTableAreNotServed) {
    for (std::string_view path :
         {"/", "", "index.html", "/index.html/", "/../index.html", "/assets/", "/missing.js", "/INDEX.HTML"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(serve_asset(embedded_assets(), path).has_value());
    }
}

// "hello" as one brotli stream (brotli -c).
constexpr unsigned char hello_stream[] = {0x0f, 0x02, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x03};

TEST(EmbeddedAssets, AStreamThatDoesNotDecodeToItsRecordedSizeIsNotServed) {
    constexpr unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
    struct Case {
        const char* name;
        EmbeddedAsset asset;
        bool served;
    };
    std::span<const unsigned char> hello(hello_stream);
    const Case cases[] = {
        {"whole stream", {"/a.txt", hello, 5}, true},
        {"recorded size too small", {"/a.txt", hello, 4}, false},
        {"recorded size too large", {"/a.txt", hello, 6}, false},
        {"stream cut short", {"/a.txt", hello.first(hello.size() - 1), 5}, false},
        {"not a stream", {"/a.txt", garbage, 5}, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        auto served = serve_asset(std::span(&each.asset, 1), "/a.txt");
        ASSERT_EQ(served.has_value(), each.served);
        if (served) {
            EXPECT_EQ(served->bytes, "hello");
        }
    }
}

TEST(ContentSecurityPolicy, FiveDirectivesInOrder) {
    EXPECT_EQ(content_security_policy(),
              "default-src 'self'; img-src 'self' data: https:; "
              "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
              "font-src 'self' https://fonts.gstatic.com; connect-src ipc: http://ipc.localhost");
}

}  // namespace
}  // namespace mirelo::shell
