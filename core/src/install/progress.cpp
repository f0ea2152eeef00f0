/*
 * Turns install phases into text, hands progress reports to a callback, and lets a running install
 * be paused or cancelled. Both phase functions are plain lookups; report_progress uses the label
 * as the report's message, while poll_control works from the control flags alone.
 */
#include "install/progress.h"

#include <chrono>
#include <thread>

namespace mirelo {

std::string_view phase_name(InstallPhase phase) {
    switch (phase) {
        case InstallPhase::checking: return "checking";
        case InstallPhase::indexing: return "indexing";
        case InstallPhase::patching: return "patching";
        case InstallPhase::downloading: return "downloading";
        case InstallPhase::assembling: return "assembling";
        case InstallPhase::finishing: return "finishing";
        case InstallPhase::prerequisites: return "prerequisites";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new phase is not handled here.
    return "";
}

std::string_view phase_label(InstallPhase phase) {
    switch (phase) {
        case InstallPhase::checking: return "Checking your files";
        case InstallPhase::indexing: return "Finding parts you already have";
        case InstallPhase::patching: return "Patching";
        case InstallPhase::downloading: return "Downloading";
        case InstallPhase::assembling: return "Putting the files together";
        case InstallPhase::finishing: return "Finishing";
        case InstallPhase::prerequisites: return "Installing a Windows component\u2026";
    }
    return "Getting ready";
}

void report_progress(const ProgressCallback& callback, const Manifest& manifest, InstallPhase phase,
                     const ProgressCounts& counts) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (!callback) return;
    callback(InstallProgress{
        .phase = phase,
        .build = manifest.build,
        .counts = counts,
        .message = std::string(phase_label(phase)),
    });
}

Result<void> poll_control(const InstallControl& control) {
    while (control.paused.load()) {
        // Checked inside the loop so that a paused install can be cancelled without being resumed
        // first.
        if (control.cancel.load()) return std::unexpected(CoreError(Cancelled{}));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Catches a cancel when nothing was paused, or one set together with the resume during the
    // last sleep.
    if (control.cancel.load()) return std::unexpected(CoreError(Cancelled{}));
    return {};
}

}  // namespace mirelo
