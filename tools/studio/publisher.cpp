#include "studio/publisher.h"

#include <zstd.h>

#include <bit>
#include <memory>
#include <stdexcept>

namespace mirelo::studio {

namespace {

struct FreeEncoder {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

void check(std::size_t result) {
    if (ZSTD_isError(result)) throw std::runtime_error(ZSTD_getErrorName(result));
}

}  // namespace

std::string make_patch(std::string_view old_bytes, std::string_view new_bytes, int level) {
    std::unique_ptr<ZSTD_CCtx, FreeEncoder> encoder(ZSTD_createCCtx());
    if (!encoder) throw std::runtime_error("cannot create a zstd encoder");
    // The window must reach back across the whole old file.
    std::uint64_t reach = old_bytes.size() + new_bytes.size();
    int window_log = std::clamp(static_cast<int>(std::bit_width(reach)), 10, 31);
    check(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_compressionLevel, level));
    check(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_windowLog, window_log));
    check(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_enableLongDistanceMatching, 1));
    check(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_checksumFlag, 1));
    check(ZSTD_CCtx_refPrefix(encoder.get(), old_bytes.data(), old_bytes.size()));
    std::string patch(ZSTD_compressBound(new_bytes.size()), '\0');
    std::size_t size = ZSTD_compress2(encoder.get(), patch.data(), patch.size(), new_bytes.data(), new_bytes.size());
    check(size);
    patch.resize(size);
    return patch;
}

}  // namespace mirelo::studio
