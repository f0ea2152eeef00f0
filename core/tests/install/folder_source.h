/*
 * Serves each fetch by reading the file that the key names below a local folder, so an install can
 * run without a server, tokens or retries.
 */
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "install/source.h"
#include "platform/fs.h"

namespace mirelo::testing {

// A publisher's storage folder read straight from the disk.
class FolderSource final : public DownloadSource {
public:
    explicit FolderSource(std::filesystem::path storage) : storage_(std::move(storage)) {}

    // The bounds are ignored: neither a size limit nor a cancel stops this read.
    [[nodiscard]] Result<std::string> fetch(std::string_view key, const FetchBounds& = {}) const override {
        return TRY(platform::read_file(storage_ / std::string(key)));
    }

private:
    std::filesystem::path storage_;
};

}  // namespace mirelo::testing
