/*
 * Splits bytes into chunks at places chosen by a rolling hash of the content. cut_point decides
 * one length from the bytes ahead, and both chunkers call it again and again, moving their
 * position and offset by each length. Chunker keeps a window of a stream in its buffer and refills
 * it before a cut, while MemoryChunker walks over a view.
 */
#include "install/chunker.h"

#include <algorithm>
#include <cstring>

#include "crypto/sha256.h"

namespace mirelo {

namespace {

struct ShiftedGear {
    std::array<std::uint64_t, 256> table{};
    ShiftedGear() {
        for (std::size_t index = 0; index < table.size(); ++index) table[index] = chunker_gear[index] << 1;
    }
};

// Built on the first call and shared from then on; the language makes that first initialisation
// happen once even with several threads.
const std::array<std::uint64_t, 256>& shifted_gear() {
    static const ShiftedGear shifted;
    return shifted.table;
}

}  // namespace

std::size_t cut_point(const ChunkerParams& params, std::string_view data) {
    std::size_t remaining = data.size();
    // A rest of at most the minimum size is one chunk and is never hashed.
    if (remaining <= params.min_size) return remaining;
    std::size_t center = params.avg_size;
    if (remaining > params.max_size) {
        remaining = params.max_size;
    } else if (remaining < center) {
        // With 700,000 bytes left and an average of 1,048,576, the first loop covers them all and
        // the second does not run.
        center = remaining;
    }
    const auto& gear = chunker_gear;
    const auto& gear_shifted = shifted_gear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::uint64_t mask_small = params.mask_small;
    const std::uint64_t mask_small_shifted = mask_small << 1;
    const std::uint64_t mask_large = params.mask_large;
    const std::uint64_t mask_large_shifted = mask_large << 1;

    // Two bytes a step: the first through the shifted table and mask.
    std::uint64_t hash = 0;
    // Hashing starts at the minimum size, so no cut falls before it.
    std::size_t index = params.min_size / 2;
    for (; index < center / 2; ++index) {
        std::size_t at = index * 2;
        // Gives twice the hash of a one-byte step, hence the shifted mask. From hash 5 with gear
        // values 3 and 1: 5 * 4 + 6 = 26, twice 13, and adding 1 gives 27, the same as 13 * 2 + 1.
        hash = (hash << 2) + gear_shifted[bytes[at]];
        if ((hash & mask_small_shifted) == 0) return at;
        hash += gear[bytes[at + 1]];
        if ((hash & mask_small) == 0) return at + 1;
    }
    // Past the average size the launcher's mask has two bits fewer, which makes a match about four
    // times as likely and pulls sizes towards the average.
    for (; index < remaining / 2; ++index) {
        std::size_t at = index * 2;
        hash = (hash << 2) + gear_shifted[bytes[at]];
        if ((hash & mask_large_shifted) == 0) return at;
        hash += gear[bytes[at + 1]];
        if ((hash & mask_large) == 0) return at + 1;
    }
    return remaining;
}

Chunker::Chunker(const ChunkerParams& params, Read read, std::size_t buffer_size)
    : params_(params), read_(std::move(read)), buffer_(std::max(buffer_size, params.max_size)) {}

Result<void> Chunker::fill() {
    // Moving the unread bytes to the front overwrites earlier chunks, which is why their views end
    // with the next call.
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    // Reads until the buffer is full or the stream ends, so short reads cannot shift a cut.
    while (!is_at_end_ && end_ < buffer_.size()) {
        auto count = TRY(read_(std::span<char>(buffer_.data() + end_, buffer_.size() - end_)));
        if (count == 0) {
            is_at_end_ = true;
        } else {
            end_ += std::min(count, buffer_.size() - end_);
        }
    }
    return {};
}

Result<std::optional<Chunk>> Chunker::next() {
    // A cut looks at up to the maximum size ahead, so that much must be held.
    if (end_ - start_ < params_.max_size && !is_at_end_) TRY(fill());
    if (start_ == end_) return std::optional<Chunk>{};
    std::string_view window(buffer_.data() + start_, end_ - start_);
    std::size_t length = cut_point(params_, window);
    Chunk chunk{window.substr(0, length), offset_};
    start_ += length;
    offset_ += length;
    return std::optional<Chunk>(chunk);
}

// The view holds everything that is left, as cut_point requires, so no refill is needed.
std::optional<Chunk> MemoryChunker::next() {
    if (bytes_.empty()) return std::nullopt;
    std::size_t length = cut_point(params_, bytes_);
    Chunk chunk{bytes_.substr(0, length), offset_};
    bytes_.remove_prefix(length);
    offset_ += length;
    return chunk;
}

ChunkDigest chunk_digest_hex(const Chunk& chunk) {
    return ChunkDigest{sha256_hex(chunk.bytes), chunk.offset, chunk.bytes.size()};
}

}  // namespace mirelo
