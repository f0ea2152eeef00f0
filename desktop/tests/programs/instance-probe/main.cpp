// A start of the desktop program without its window, for the single-instance
// tests: "--folder F --name N --report R [--wait-ms M]" then any arguments.
// The first start writes "first" and serves until killed, writing each
// hand-over's arguments; a later one writes "handed_over=0|1" and ends.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "single_instance.h"

namespace {

void report(const std::string& file, const std::string& line) {
    std::ofstream out(file, std::ios::app);
    out << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    mirelo::desktop::InstanceOptions options;
    std::string report_file;
    for (int at = 1; at + 1 < argc; ++at) {
        std::string_view option = argv[at];
        if (option == "--folder")
            options.folder = argv[++at];
        else if (option == "--name")
            options.name = argv[++at];
        else if (option == "--report")
            report_file = argv[++at];
        else if (option == "--wait-ms")
            options.wait = std::chrono::milliseconds(std::atoll(argv[++at]));
    }
    auto started = mirelo::desktop::start_single_instance(options, mirelo::desktop::this_start(argc, argv),
                                                          [&](mirelo::desktop::SecondStart start) {
                                                              std::string line = "received";
                                                              for (const auto& argument : start.arguments)
                                                                  line += " " + argument;
                                                              report(report_file, line);
                                                          });
    if (!started) {
        report(report_file, "error " + started.error().display());
        return 1;
    }
    if (!started->instance) {
        report(report_file, started->handed_over ? "handed_over=1" : "handed_over=0");
        return 0;
    }
    report(report_file, "first");
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}
