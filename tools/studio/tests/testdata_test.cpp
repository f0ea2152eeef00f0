/*
 * Checks that the test data helpers are repeatable: equal seeds give equal bytes, and tree edits
 * give exact results.
 */
#include "studio/testdata.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace mirelo::studio {
namespace {

TEST(XorshiftStream, SameBytesWhateverTheSizesAskedFor) {
    const std::string whole = xorshift_bytes(1, 1000);
    // Each split adds up to 1000. Sizes such as 7 and 9 would expose a stream that drops leftover
    // bytes between reads.
    const std::vector<std::vector<std::size_t>> splits = {{1000}, {1, 999}, {7, 8, 9, 976}, {3, 5, 992}};
    for (const auto& split : splits) {
        XorshiftStream stream(1);
        std::string bytes;
        for (std::size_t size : split) {
            std::string part(size, '\0');
            stream.fill(std::span<char>(part.data(), part.size()));
            bytes += part;
        }
        EXPECT_EQ(bytes, whole) << "first read " << split.front();
    }
    EXPECT_NE(xorshift_bytes(2, 1000), whole);
}

TEST(TestEdits, ChangeInsertRemoveAddRename) {
    // The changed byte is XORed with 0x5a: 'b' is 0x62, giving 0x38, so the result is "a8c".
    EXPECT_EQ(with_byte_changed("abc", 1), std::string("a") + static_cast<char>('b' ^ 0x5a) + "c");
    EXPECT_EQ(with_bytes_inserted("abc", 1, "XY"), "aXYbc");
    TreeFiles files = {{"a", "1"}, {"b", "2"}};
    EXPECT_EQ(with_file_removed(files, "a"), (TreeFiles{{"b", "2"}}));
    // "a" is still present after the removal above, because the edits return new trees and leave
    // `files` alone.
    EXPECT_EQ(with_file_added(files, "c/d", "3"), (TreeFiles{{"a", "1"}, {"b", "2"}, {"c/d", "3"}}));
    EXPECT_EQ(with_file_renamed(files, "a", "z"), (TreeFiles{{"b", "2"}, {"z", "1"}}));
    EXPECT_THROW(with_file_renamed(files, "missing", "z"), std::invalid_argument);
}

}  // namespace
}  // namespace mirelo::studio
