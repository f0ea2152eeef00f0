// Feeds every input to the chunk decoder as a chunk the download host sent:
// three bytes of declared size (the low 22 bits), one that says how the body arrives, then the
// body. A plain zstd stream decoder, stopped one byte past the declared size,
// tells what the body holds; the chunk decoder must give exactly that when
// it is exactly the declared size and refuse everything else, however far
// the body would expand, whether fresh, kept from earlier chunks, or fed in
// pieces with a restart between.

#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/sha256.h"
#include "install/chunk_decoder.h"
#include "try.h"

namespace {

using namespace mirelo;

constexpr std::size_t header_size = 4;

[[noreturn]] void fail(std::string_view what, std::uint64_t size) {
    std::fprintf(stderr, "chunk_decoder_fuzz: %.*s (declared size %llu)\n", static_cast<int>(what.size()), what.data(),
                 static_cast<unsigned long long>(size));
    std::abort();
}

struct FreeDecoder {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

struct Reference {
    std::string bytes;
    bool is_chunk = false;  // every frame closed, and exactly the declared size
};

// What a plain streaming decode makes of `body`, at most `size` + 1 bytes.
Reference reference_decode(std::string_view body, std::size_t size) {
    static std::unique_ptr<ZSTD_DCtx, FreeDecoder> decoder(ZSTD_createDCtx());
    static std::vector<char> buffer;
    if (buffer.size() < size + 1) buffer.resize(size + 1);
    ZSTD_DCtx_reset(decoder.get(), ZSTD_reset_session_only);
    ZSTD_inBuffer input{body.data(), body.size(), 0};
    ZSTD_outBuffer output{buffer.data(), size + 1, 0};
    std::size_t pending = 1;
    while (output.pos <= size && (input.pos < input.size || pending != 0)) {
        std::size_t read = input.pos;
        std::size_t made = output.pos;
        pending = ZSTD_decompressStream(decoder.get(), &output, &input);
        if (ZSTD_isError(pending)) {
            output.pos = size + 1;
            break;
        }
        if (input.pos == read && output.pos == made) break;
    }
    Reference reference;
    reference.is_chunk = !body.empty() && output.pos == size && pending == 0 && input.pos == input.size;
    reference.bytes.assign(buffer.data(), std::min(output.pos, size));
    return reference;
}

// Hands the body over in pieces of a size the input chooses; with the low
// bit set, a first attempt breaks off halfway and the source starts again.
class PieceSource final : public DownloadSource {
public:
    PieceSource(std::string_view body, unsigned char how) : body_(body), how_(how) {}

    Result<std::string> fetch(std::string_view) const override { return std::string(body_); }

    Result<void> fetch_into(std::string_view, BodySink& sink) const override {
        std::size_t piece = (how_ >> 1) * 37 + 1;
        sink.restart();
        if ((how_ & 1) != 0) {
            TRY(sink.write(body_.substr(0, body_.size() / 2)));
            sink.restart();
        }
        for (std::size_t at = 0; at < body_.size(); at += piece) TRY(sink.write(body_.substr(at, piece)));
        return {};
    }

private:
    std::string_view body_;
    unsigned char how_;
};

template <class Bytes>
void check(const Result<Bytes>& decoded, const Reference& reference, std::uint64_t size, std::string_view way) {
    if (decoded.has_value() != reference.is_chunk) {
        fail(
            std::string(way) + (decoded ? ": accepted a body that is no chunk of its size" : ": refused a sound chunk"),
            size);
    }
    if (decoded && std::string_view(*decoded) != reference.bytes)
        fail(std::string(way) + ": decoded other bytes", size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return 0;
    // Below 4 MiB, the most the chunker cuts.
    std::uint64_t declared = (std::uint64_t{data[0] & 0x3Fu} << 16) | (std::uint64_t{data[1]} << 8) | data[2];
    unsigned char how = data[3];
    std::string_view body(reinterpret_cast<const char*>(data) + header_size, size - header_size);

    Reference reference = reference_decode(body, static_cast<std::size_t>(declared));
    std::string key = sha256_hex(reference.bytes);

    check(decode_chunk(body, key, declared), reference, declared, "fresh");

    // A worker keeps its decoder, and its buffer, from chunk to chunk.
    static ChunkDecoder kept;
    check(kept.decode(body, key, declared), reference, declared, "kept");
    check(kept.download(PieceSource(body, how), key, declared), reference, declared, "in pieces");
    return 0;
}
