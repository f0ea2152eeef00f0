#pragma once

// Decoding a chunk as the download host sent it: the bytes are a stranger's
// until their digest matches, so the output never passes the declared size.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "install/source.h"

namespace mirelo {

// A chunk's key: a SHA-256 in lower-case hex. Keys name store files and
// remote objects, so only a digest's own form may reach either.
bool is_chunk_key(std::string_view key);

// The remote key of a chunk: "chunks/{first two digits}/{key}.zst".
std::string remote_chunk_key(std::string_view key);

// One worker's zstd decoder and chunk buffer, kept from chunk to chunk: once
// the buffer has the largest chunk's size, a download allocates nothing.
class ChunkDecoder {
public:
    ChunkDecoder();
    ChunkDecoder(ChunkDecoder&&) noexcept;
    ChunkDecoder& operator=(ChunkDecoder&&) noexcept;
    ~ChunkDecoder();

    // Room for chunks of up to `size` bytes without a new buffer.
    void reserve(std::uint64_t size);

    // As download_chunk (install/download.h), but the body is decoded as it
    // arrives, straight into this decoder's buffer, and the bytes are a view
    // of that buffer, valid until the next call.
    [[nodiscard]] Result<std::string_view> download(const DownloadSource& source, std::string_view key,
                                                    std::uint64_t size, const InstallControl* control = nullptr);
    // As decode_chunk below, into this decoder's buffer.
    [[nodiscard]] Result<std::string_view> decode(std::string_view compressed, std::string_view key,
                                                  std::uint64_t size);

private:
    class State;
    std::unique_ptr<State> state_;
};

// A fetched chunk decoded and checked: exactly `size` bytes whose SHA-256 is
// `key`, else Corrupt "a downloaded part". Decoding stops as soon as the
// output passes `size`, so a small object cannot expand without bound.
[[nodiscard]] Result<std::string> decode_chunk(std::string_view compressed, std::string_view key, std::uint64_t size);

// The most bytes a chunk of `size` decoded bytes can take as a zstd object:
// a larger reply is no such chunk and is refused as it arrives.
std::uint64_t chunk_object_bound(std::uint64_t size);

}  // namespace mirelo
