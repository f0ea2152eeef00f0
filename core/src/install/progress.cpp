#include "install/progress.h"

#include <chrono>
#include <thread>

namespace mirelo {

std::string_view phase_label(std::string_view phase) {
    if (phase == "checking") return "Checking your files";
    if (phase == "indexing") return "Finding parts you already have";
    if (phase == "patching") return "Patching";
    if (phase == "downloading") return "Downloading";
    if (phase == "assembling") return "Putting the files together";
    if (phase == "finishing") return "Finishing";
    if (phase == "prerequisites") return "Installing a Windows component\u2026";
    return "Getting ready";
}

void report_progress(const ProgressCallback& callback, const Manifest& manifest, std::string_view phase,
                     const ProgressCounts& counts) {
    if (!callback) return;
    callback(InstallProgress{
        .phase = std::string(phase),
        .build = manifest.build,
        .done_bytes = counts.done_bytes,
        .total_bytes = counts.total_bytes,
        .files_done = counts.files_done,
        .files_total = counts.files_total,
        .bytes_per_second = counts.bytes_per_second,
        .downloaded_bytes = counts.downloaded_bytes,
        .message = std::string(phase_label(phase)),
    });
}

Result<void> poll_control(const InstallControl& control) {
    while (control.paused.load()) {
        if (control.cancel.load()) return std::unexpected(CoreError(Cancelled{}));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (control.cancel.load()) return std::unexpected(CoreError(Cancelled{}));
    return {};
}

}  // namespace mirelo
