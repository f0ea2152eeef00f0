#pragma once

#include <filesystem>

#include "base/result.h"

namespace mirelo::studio {

struct DemoRequest {
    std::filesystem::path out;           // the data folder to make
    std::filesystem::path game_program;  // the program every installable game runs
    std::filesystem::path seeds;         // the development seeds
};

// Makes studio-sim's data folder from small deterministic build folders:
// four games (emberwake with two channels and two builds, fellmarrow with
// the leaderboards, lanternfall for testers only, saltmarsh coming soon),
// news and devlog posts, and a launcher self-update signed with the
// development updater key. The same inputs give the same folder.
Result<void> make_demo(const DemoRequest& request);

}  // namespace mirelo::studio
