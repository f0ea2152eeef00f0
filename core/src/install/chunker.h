#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/memory.h"
#include "records/manifest.h"

namespace mirelo {

// Sizes and masks of the content-defined chunker (FastCDC 2020, normalisation
// level 1). The small mask has one bit more than the average size's bits and
// serves before the average size, the large mask one bit fewer after it.
struct ChunkerParams {
    std::size_t min_size = 0;
    std::size_t avg_size = 0;
    std::size_t max_size = 0;
    std::uint64_t mask_small = 0;
    std::uint64_t mask_large = 0;
};

// What the launcher and the publisher cut every file with.
inline constexpr ChunkerParams launcher_chunker{
    .min_size = 262'144,
    .avg_size = 1'048'576,
    .max_size = max_chunk_size,
    .mask_small = 0x0000d91767537000,
    .mask_large = 0x0000d91707537000,
};

// The read buffer of one file being cut.
inline constexpr std::size_t chunker_read_buffer = 8'388'608;

extern const std::array<std::uint64_t, 256> chunker_gear;

// The length of the first chunk of `data`, when `data` holds at least the
// maximum size or everything that is left of the stream.
std::size_t cut_point(const ChunkerParams& params, std::string_view data);

struct Chunk {
    std::string_view bytes;  // valid until the next call of next()
    std::uint64_t offset = 0;
};

// Cuts a stream into chunks without gaps. Cut points depend only on the bytes,
// never on how the reads split them. The read fills what it can of the span it
// is given and returns 0 only at the end of the stream.
class Chunker {
public:
    using Read = std::function<Result<std::size_t>(std::span<char>)>;

    Chunker(const ChunkerParams& params, Read read, std::size_t buffer_size = chunker_read_buffer);

    // The next chunk, none at the end, or the read's error.
    Result<std::optional<Chunk>> next();

private:
    Result<void> fill();

    ChunkerParams params_;
    Read read_;
    platform::PageBuffer buffer_;  // reads into a heap block starting mid-page are far slower
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;
    bool is_at_end_ = false;
};

// Cuts bytes already in memory, without copying them; the same cut points
// as the stream form.
class MemoryChunker {
public:
    MemoryChunker(const ChunkerParams& params, std::string_view bytes) : params_(params), bytes_(bytes) {}

    std::optional<Chunk> next();

private:
    ChunkerParams params_;
    std::string_view bytes_;
    std::uint64_t offset_ = 0;
};

// A chunk's key, the SHA-256 of its bytes in lower-case hex, with its place.
struct ChunkDigest {
    std::string key;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

ChunkDigest chunk_digest_hex(const Chunk& chunk);

}  // namespace mirelo
