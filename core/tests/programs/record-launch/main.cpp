// A stand-in game for the core's tests. It writes down how it was started
// into the file that RECORD_LAUNCH_TO names: its working folder, its
// arguments, its environment and its open descriptors, one record each,
// "kind<TAB>value", ended by a NUL byte so that any text survives. Then it
// ends as RECORD_LAUNCH_EXIT asks: with that exit code, or by SIGKILL for
// "kill".

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

void add(std::string& out, std::string_view kind, std::string_view value) {
    out.append(kind);
    out.push_back('\t');
    out.append(value);
    out.push_back('\0');
}

// Listed before anything else is opened, and without the listing's own
// descriptor, so only what the process was started with shows.
std::vector<int> open_descriptors() {
    std::vector<int> found;
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) return found;
    int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        if (fd != own) found.push_back(fd);
    }
    ::closedir(listing);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> descriptors = open_descriptors();

    std::string out;
    std::vector<char> folder(4096);
    add(out, "cwd", ::getcwd(folder.data(), folder.size()) ? folder.data() : "");
    for (int i = 1; i < argc; ++i) add(out, "arg", argv[i]);
    for (char** entry = environ; *entry; ++entry) add(out, "env", *entry);
    for (int fd : descriptors) add(out, "fd", std::to_string(fd));

    const char* target = std::getenv("RECORD_LAUNCH_TO");
    if (!target) return 100;
    int file = ::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return 101;
    for (std::string_view rest = out; !rest.empty();) {
        ssize_t written = ::write(file, rest.data(), rest.size());
        if (written <= 0) return 102;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(file);

    std::string_view exit = std::getenv("RECORD_LAUNCH_EXIT") ? std::getenv("RECORD_LAUNCH_EXIT") : "0";
    if (exit == "kill") ::kill(::getpid(), SIGKILL);
    return std::atoi(std::string(exit).c_str());
}
