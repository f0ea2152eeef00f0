// studio-demo: makes studio-sim's demo data folder.
//
//   studio-demo --out DIR --game-program FILE --seeds DIR

#include <cstdio>
#include <map>
#include <string>

#include "studio/demo.h"

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int index = 1; index + 1 < argc; index += 2) options[argv[index]] = argv[index + 1];
    // The program name makes argc odd when every option has a value: three pairs give 7. Three
    // distinct names, all of them known, leave no room for a stray one; a repeated option keeps
    // its last value.
    if (argc % 2 != 1 || options.size() != 3 || !options.contains("--out") || !options.contains("--game-program") ||
        !options.contains("--seeds")) {
        std::fprintf(stderr, "usage: studio-demo --out DIR --game-program FILE --seeds DIR\n");
        return 2;
    }
    auto made = mirelo::studio::make_demo({options["--out"], options["--game-program"], options["--seeds"]});
    if (!made) {
        std::fprintf(stderr, "studio-demo: %s\n", made.error().display().c_str());
        return 1;
    }
    return 0;
}
