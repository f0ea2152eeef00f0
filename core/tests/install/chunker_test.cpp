/*
 * Checks that the streaming Chunker and MemoryChunker cut a byte stream at the FastCDC 2020
 * reference points, whatever the size of the reads or of the buffer. reader_of turns a string into
 * a read callback, cut_all drives the Chunker with it until the stream ends, and cut_in_memory
 * does the same over the bytes directly. Both reduce each chunk to offset, length and key, which
 * are compared with fixture files or written-out lengths.
 */
#include "install/chunker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "fixture.h"
#include "studio/testdata.h"

namespace mirelo {
namespace {

using testing::fixture;

// Hands out `bytes` at most `step` bytes a read, as a slow file would.
Chunker::Read reader_of(std::string_view bytes, std::size_t step) {
    // The lambda keeps its own view and shortens it at each read, hence mutable. It does not own
    // the bytes, so they must outlive the chunker.
    return [bytes, step](std::span<char> out) mutable -> Result<std::size_t> {
        // Of 2500 bytes with a step of 1000, the reads give 1000, 1000, 500 and then 0, which
        // marks the end of the stream.
        std::size_t count = std::min({bytes.size(), step, out.size()});
        std::memcpy(out.data(), bytes.data(), count);
        bytes.remove_prefix(count);
        return count;
    };
}

struct CutChunk {
    std::uint64_t offset;
    std::uint64_t length;
    std::string key;
};

std::vector<CutChunk> cut_all(const ChunkerParams& params, std::string_view bytes, std::size_t step,
                              std::size_t buffer_size = chunker_read_buffer) {
    Chunker chunker(params, reader_of(bytes, step), buffer_size);
    std::vector<CutChunk> chunks;
    while (true) {
        auto chunk = chunker.next();
        EXPECT_TRUE(chunk) << chunk.error().display();
        // Stops on an error as well as at the end; the failed check above has already recorded the
        // error.
        if (!chunk || !*chunk) break;
        // Digested before next() is called again, since that call can refill the read buffer.
        auto digest = chunk_digest_hex(**chunk);
        chunks.push_back({digest.offset, digest.length, digest.key});
    }
    return chunks;
}

std::vector<CutChunk> cut_in_memory(const ChunkerParams& params, std::string_view bytes) {
    MemoryChunker chunker(params, bytes);
    std::vector<CutChunk> chunks;
    while (auto chunk = chunker.next()) {
        auto digest = chunk_digest_hex(*chunk);
        chunks.push_back({digest.offset, digest.length, digest.key});
    }
    return chunks;
}

std::vector<std::uint64_t> lengths_of(const std::vector<CutChunk>& chunks) {
    std::vector<std::uint64_t> lengths;
    for (const auto& chunk : chunks) lengths.push_back(chunk.length);
    return lengths;
}

TEST(Chunker, GearTableIsThePublishedOne) {
    std::istringstream lines(fixture("fastcdc2020/gear.txt"));
    std::string line;
    std::size_t index = 0;
    while (std::getline(lines, line)) {
        // Stops before reading past the table if the fixture has too many lines; the check after
        // the loop catches too few.
        ASSERT_LT(index, chunker_gear.size());
        EXPECT_EQ(chunker_gear[index], std::stoull(line, nullptr, 16)) << "entry " << index;
        ++index;
    }
    EXPECT_EQ(index, chunker_gear.size());
}

TEST(Chunker, CutsTheReferenceImageAtEachParameterSet) {
    const std::string image = fixture("fastcdc2020/SekienAkashita.jpg");
    // A wrong image fails here and not as a puzzling set of wrong cuts.
    ASSERT_EQ(sha256_hex(image), "d9e749d9367fc908876749d6502eb212fee88c9a94892fb07da5ef3ba8bc39ed");
    struct Case {
        const char* name;
        ChunkerParams params;
        std::vector<std::uint64_t> lengths;
    };
    // Each list adds up to the image's 109466 bytes. The larger average cuts at 66549, which is
    // also where the third chunk of the smaller one ends: 21325 + 17140 + 28084.
    const std::vector<Case> cases = {
        {"16 KiB average",
         {4096, 16384, 65535, 0x0000d90f03530000, 0x0000d90303530000},
         {21325, 17140, 28084, 18217, 24700}},
        {"32 KiB average", {8192, 32768, 131072, 0x0000d90303537000, 0x0000d90313530000}, {66549, 42917}},
        {"64 KiB average", {16384, 65536, 262144, 0x0000d90703537000, 0x0000d90f03530000}, {109466}},
    };
    for (const auto& each : cases) {
        // Reads of one byte show that a short read is not taken for the end of the stream.
        for (std::size_t step : {std::size_t{1}, std::size_t{1000}, image.size()}) {
            // A buffer of exactly the maximum size makes every cut refill it.
            for (std::size_t buffer : {each.params.max_size, chunker_read_buffer}) {
                EXPECT_EQ(lengths_of(cut_all(each.params, image, step, buffer)), each.lengths)
                    << each.name << ", reads of " << step << ", buffer " << buffer;
            }
        }
        EXPECT_EQ(lengths_of(cut_in_memory(each.params, image)), each.lengths) << each.name << ", in memory";
    }
}

TEST(Chunker, CutsTheGeneratedStreamAtTheReferencePoints) {
    const std::string stream = studio::xorshift_bytes(1, 32 * 1024 * 1024);
    std::vector<CutChunk> expected;
    std::istringstream lines(fixture("fastcdc2020/stream-seed1-32MiB.txt"));
    // The loop ends at the first row that does not parse, so an unreadable fixture gives no rows
    // and fails the check below.
    CutChunk line;
    while (lines >> line.offset >> line.length >> line.key) expected.push_back(line);
    ASSERT_FALSE(expected.empty());

    std::vector<std::pair<std::string, std::vector<CutChunk>>> cuts;
    // The first two steps are no powers of two, so read ends drift against the buffer and the
    // chunk limits.
    for (std::size_t step : {std::size_t{4093}, std::size_t{1048577}, stream.size()}) {
        cuts.emplace_back("reads of " + std::to_string(step), cut_all(launcher_chunker, stream, step));
    }
    cuts.emplace_back("in memory", cut_in_memory(launcher_chunker, stream));
    for (const auto& [how, chunks] : cuts) {
        // Has to hold before the loop, which uses the same index in both lists.
        ASSERT_EQ(chunks.size(), expected.size()) << how;
        for (std::size_t index = 0; index < chunks.size(); ++index) {
            EXPECT_EQ(chunks[index].offset, expected[index].offset) << "chunk " << index << ", " << how;
            EXPECT_EQ(chunks[index].length, expected[index].length) << "chunk " << index << ", " << how;
            EXPECT_EQ(chunks[index].key, expected[index].key) << "chunk " << index << ", " << how;
        }
    }
}

TEST(Chunker, EdgeStreams) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::uint64_t> lengths;
    };
    // A stream that ends before the minimum still gives its bytes as one chunk. Zeros offer no cut
    // point, so 10485760 bytes give two chunks of 4194304 and a rest of 2097152.
    const std::vector<Case> cases = {
        {"nothing", "", {}},
        {"less than the minimum", std::string(1000, 'x'), {1000}},
        {"exactly the minimum", studio::xorshift_bytes(3, 262144), {262144}},
        {"zeros cut at the maximum", std::string(10 * 1024 * 1024, '\0'), {4194304, 4194304, 2097152}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(lengths_of(cut_all(launcher_chunker, each.bytes, 1 << 20)), each.lengths) << each.name;
        EXPECT_EQ(lengths_of(cut_in_memory(launcher_chunker, each.bytes)), each.lengths) << each.name << ", in memory";
    }
}

TEST(Chunker, ReadErrorEndsTheCut) {
    int reads = 0;
    Chunker chunker(launcher_chunker, [&](std::span<char> out) -> Result<std::size_t> {
        // The 1000 bytes of the first read are below the minimum, so the chunker must read again
        // and meets the error. It passes the error on and does not give out those bytes as a last
        // chunk.
        if (++reads > 1) return std::unexpected(CoreError::message("disk went away"));
        std::memset(out.data(), 1, 1000);
        return 1000;
    });
    auto chunk = chunker.next();
    ASSERT_FALSE(chunk);
    EXPECT_EQ(chunk.error().display(), "disk went away");
}

}  // namespace
}  // namespace mirelo
