/*
 * Runs the whole command line in process against a temporary home, with an installed game laid out
 * by hand, then checks both the captured output and what is left on disk.
 */
#include "run_cli.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "install/record.h"
#include "private_home.h"
#include "temp_dir.h"

namespace mirelo::cli {
namespace {

namespace fs = std::filesystem;

TEST(RunCli, UninstallWithOnlyAFolderCleansItWithoutLoadingTheLauncher) {
    testing::PrivateHome home;
    auto data = home.root() / "data";
    // Points the data folder inside the private home before the command runs, so its absence at
    // the end shows that nothing created it.
    home.variables().set("MIRELO_DATA_DIR", data.string());
    auto folder = home.root() / "game";
    testing::write_test_file(folder / "bin" / "game", "program");
    testing::write_test_file(folder / "saves" / "slot1", "progress");
    // The manifest lists only bin/game, whose size 7 is the length of "program". The save is not
    // listed, so it must survive.
    InstallIndex record;
    record.build = "1.0.0";
    record.manifest = Manifest{};
    record.manifest->build = "1.0.0";
    ManifestFile program;
    program.path = "bin/game";
    program.size = 7;
    record.manifest->files.push_back(program);
    ASSERT_TRUE(write_install_index(folder, record));

    std::string out;
    std::string err;
    Console console{[&](std::string_view text) { out += text; }, [&](std::string_view text) { err += text; }};
    EXPECT_EQ(cli_main({"--dir", folder.string(), "uninstall"}, console), 0) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(fs::exists(folder / "bin" / "game"));
    EXPECT_FALSE(fs::exists(folder / ".launcher"));
    EXPECT_TRUE(fs::exists(folder / "saves" / "slot1"));
    // No settings, no catalogue cache: the data folder was never made.
    EXPECT_FALSE(fs::exists(data));
}

}  // namespace
}  // namespace mirelo::cli
