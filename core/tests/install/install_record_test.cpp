/*
 * Pins the text form of the install record and what the engine makes of it on the way back. Text
 * it cannot accept, like a missing file, reads as a default `InstallIndex` and not as an error, so
 * the read tests compare against that value. The write tests look at the raw bytes first and then
 * at the value read back, and the last two tests cover how an entry gets its size and time from
 * disk.
 */
#include "install/record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "temp_dir.h"

namespace mirelo {
namespace {

using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

const std::string digest(64, 'a');

// The two files differ on purpose: bin/game has a chunk, no patches and no exec flag, bin/tool a
// patch, no chunks and the flag, so one written text shows both forms of each.
Manifest small_manifest() {
    ManifestFile file{"bin/game", 10, digest, {{digest, 10}}, {}, false};
    ManifestFile tool{"bin/tool", 0, std::string(64, 'b'), {}, {Patch{"b1", "patches/x", 3, digest}}, true};
    return Manifest{"alpha-manifest", 1, "b2", "c0ffee", "release", -5, {file, tool}};
}

TEST(InstallRecord, ReadsTextAsTheRecordOrTheEmptyOne) {
    struct Case {
        const char* name;
        std::string text;
        bool is_empty;
    };
    // Blanks after the document and unknown keys are tolerated. A stray letter, a repeated key or
    // a negative size empties the whole record, though "b1" itself could be read.
    const std::vector<Case> cases = {
        {"only files", R"({"files":{}})", true},
        {"build without files is invalid", R"({"build":"b1"})", true},
        {"trailing letter", R"({"build":"b1","files":{}}x)", true},
        {"trailing blanks", "{\"build\":\"b1\",\"files\":{}} \r\n\t", false},
        {"extra key", R"({"build":"b1","extra":[1,{"a":null}],"files":{}})", false},
        {"build twice", R"({"build":"b1","build":"b2","files":{}})", true},
        {"negative size", R"({"build":"b1","files":{"a":{"size":-1,"mtime":0,"sha256":""}}})", true},
        {"not JSON", "garbage", true},
        {"empty file", "", true},
    };
    for (const auto& each : cases) {
        TempDir dir;
        write_test_file(install_index_path(dir.path()), each.text);
        InstallIndex index = read_install_index(dir.path());
        if (each.is_empty) {
            EXPECT_EQ(index, InstallIndex{}) << each.name;
        } else {
            EXPECT_EQ(index.build, "b1") << each.name;
        }
    }
}

TEST(InstallRecord, MissingFileReadsAsEmpty) {
    TempDir dir;
    EXPECT_EQ(read_install_index(dir.path()), InstallIndex{});
}

TEST(InstallRecord, WritesCompactAndReadsBackEqual) {
    TempDir dir;
    InstallIndex index{"b2", small_manifest(), {}};
    // 2^70 is 1180591620717411303424, beyond 64 bits, so the text below only matches if the time
    // is written as a full 128-bit integer.
    json::int128 huge = json::int128{1} << 70;
    index.files["bin/game"] = IndexedFile{10, huge, digest};
    index.files["bin/tool"] = IndexedFile{0, 0, std::string(64, 'b')};
    ASSERT_TRUE(write_install_index(dir.path(), index));  // .launcher did not exist

    std::string text = read_test_file(install_index_path(dir.path()));
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
    EXPECT_NE(text.find("\"mtime\":1180591620717411303424,"), std::string::npos) << text;
    // exec only when true; patches also when empty.
    EXPECT_NE(text.find(R"("chunks":[[")" + digest + R"(",10]],"patches":[]})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("sha256":")" + digest + R"("}],"exec":true})"), std::string::npos) << text;
    EXPECT_EQ(read_install_index(dir.path()), index);
}

TEST(InstallRecord, EmptyRecordKeepsNullBuildAndManifest) {
    EXPECT_EQ(write_install_index_text(InstallIndex{}), R"({"build":null,"manifest":null,"files":{}})");
}

TEST(InstallRecord, MtimeBefore1970IsZero) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        json::int128 mtime;
    };
    // One nanosecond before the epoch is -1 s plus 999'999'999 ns and must give 0, not -1. The
    // last case is 1'700'000'000 * 10^9 + 123.
    const std::vector<Case> cases = {
        {-1, 999'999'999, 0},
        {0, 0, 0},
        {0, 5, 5},
        {1'700'000'000, 123, json::int128{1'700'000'000'000'000'123}},
    };
    for (const auto& each : cases) {
        EXPECT_TRUE(record_mtime(each.seconds, each.nanoseconds) == each.mtime) << each.seconds;
    }
}

TEST(InstallRecord, IndexedFileTakesSizeAndTimeFromDisk) {
    TempDir dir;
    write_test_file(dir / "f", "12345");
    // The digest is taken from the caller, not computed: it is not the hash of "12345", and the
    // call still succeeds.
    auto entry = indexed_file(dir / "f", digest);
    ASSERT_TRUE(entry);
    auto time = platform::last_write_time(dir / "f");
    ASSERT_TRUE(time);
    EXPECT_EQ(entry->size, 5u);
    EXPECT_TRUE(entry->mtime == record_mtime(time->seconds, time->nanoseconds));
    EXPECT_FALSE(indexed_file(dir / "missing", digest));
}

}  // namespace
}  // namespace mirelo
