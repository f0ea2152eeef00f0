// The program of every demo game: shows that the launcher started it, with
// which channel, whether it passed a sign-in token, and which data folder.
// It prints a report and keeps it as last-start.txt in the data folder.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Finds build.txt from the real path of the running program, two levels up: for
// <folder>/bin/emberwake it reads <folder>/build.txt. Where /proc cannot be read, the path the
// program was started with is used instead.
std::string build_of(const std::filesystem::path& program) {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) self = program;
    std::ifstream file(self.parent_path().parent_path() / "build.txt");
    std::string line;
    std::getline(file, line);
    // A missing file and an empty first line end up the same here, since getline leaves the line
    // empty in both cases.
    return line.empty() ? "(no build.txt beside bin/)" : line;
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "(not set)" : value;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view data_prefix = "--data-dir=";
    std::string data_dir;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        // When the argument is given more than once, the last one wins.
        if (argument.starts_with(data_prefix)) data_dir = argument.substr(data_prefix.size());
    }
    // Only whether a token came, and whether it was empty, goes into the report; its value must
    // not reach the output or the saved file.
    const char* token = std::getenv("MIRELO_TOKEN");
    std::ostringstream report;
    report << "build: " << build_of(argv[0]) << "\n"
           << "MIRELO_CHANNEL: " << variable("MIRELO_CHANNEL") << "\n"
           << "MIRELO_API: " << variable("MIRELO_API") << "\n"
           << "MIRELO_TOKEN: "
           << (token == nullptr ? "not passed"
               : *token == '\0' ? "passed, empty"
                                : "passed")
           << "\n"
           << "data folder: " << (data_dir.empty() ? "(no --data-dir= argument)" : data_dir) << "\n";
    // Printed before the file is touched, so the report is seen even when the data folder cannot
    // be written.
    std::fputs(report.str().c_str(), stdout);
    if (!data_dir.empty()) {
        std::error_code error;
        // The error is not looked at here: without the folder the file cannot be opened, and the
        // stream check below then reports the failure.
        std::filesystem::create_directories(data_dir, error);
        std::ofstream file(std::filesystem::path(data_dir) / "last-start.txt", std::ios::trunc);
        file << report.str();
        if (!file) {
            std::fprintf(stderr, "could not write last-start.txt in %s\n", data_dir.c_str());
            return 1;
        }
    }
    return 0;
}
