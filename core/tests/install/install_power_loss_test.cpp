// A power loss right after an install returns, played on a small ext4 image:
// the file system is shut down without flushing its log, so whatever the
// engine did not flush itself is lost, as on a real power cut. Needs root,
// a loop device, mkfs.ext4 and the shutdown call; skipped without them.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/engine.h"
#include "install/patch.h"
#include "install/record.h"
#include "install_studio.h"
#include "platform/process.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using studio::xorshift_bytes;
using testing::Build;
using testing::InstallStudio;
using testing::TempDir;

// From the kernel's ext4 interface, which the system headers do not carry.
constexpr unsigned long ext4_shutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t going_down_without_log_flush = 0x2;

std::optional<fs::path> system_program(const char* name) {
    if (auto found = platform::find_system_program(name)) return found;
    for (const char* folder : {"/usr/sbin", "/sbin"}) {
        if (fs::exists(fs::path(folder) / name)) return fs::path(folder) / name;
    }
    return std::nullopt;
}

// Runs a system tool to its end, its output discarded; true when it succeeded.
bool run(const fs::path& program, std::vector<std::string> arguments) {
    auto child = platform::start_process({.program = program,
                                          .arguments = std::move(arguments),
                                          .working_folder = std::nullopt,
                                          .environment = {},
                                          .discard_output = true});
    if (!child) return false;
    auto exit = child->wait();
    return exit && exit->code == 0;
}

// An ext4 image mounted through a loop device; unmounted at the end whatever happened.
class Ext4Image {
public:
    // The reason it cannot be made here, or none once it is mounted.
    std::optional<std::string> make(const fs::path& folder) {
        if (::geteuid() != 0) return "mounting an image needs root";
        if (!fs::exists("/dev/loop-control")) return "no loop devices";
        auto mkfs = system_program("mkfs.ext4");
        mount_ = system_program("mount");
        umount_ = system_program("umount");
        if (!mkfs || !mount_ || !umount_) return "no mkfs.ext4, mount or umount";
        image_ = folder / "ext4.img";
        mount_point_ = folder / "mnt";
        fs::create_directories(mount_point_);
        std::ofstream(image_).close();
        fs::resize_file(image_, 128 << 20);
        if (!run(*mkfs, {"-q", "-F", image_.string()})) return "mkfs.ext4 failed";
        if (!mount()) return "cannot mount an image through a loop device here";
        return std::nullopt;
    }

    ~Ext4Image() {
        if (is_mounted_) (void)unmount();
    }

    const fs::path& root() const { return mount_point_; }

    bool mount() {
        is_mounted_ = run(*mount_, {"-t", "ext4", "-o", "loop", image_.string(), mount_point_.string()});
        return is_mounted_;
    }

    bool unmount() {
        is_mounted_ = !run(*umount_, {mount_point_.string()});
        return !is_mounted_;
    }

    // The power cut: what is not on the disk by now is gone. Empty when it
    // happened, else why not.
    std::string shut_down() const {
        int fd = ::open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::strerror(errno);
        std::uint32_t flags = going_down_without_log_flush;
        int result = ::ioctl(fd, ext4_shutdown, &flags);
        int code = errno;
        ::close(fd);
        return result == 0 ? std::string() : std::strerror(code);
    }

private:
    std::optional<fs::path> mount_;
    std::optional<fs::path> umount_;
    fs::path image_;
    fs::path mount_point_;
    bool is_mounted_ = false;
};

Build first_build() {
    return Build{"1",
                 {{"data/world.pak", xorshift_bytes(31, 6 << 20)},
                  {"data/music.ogg", xorshift_bytes(32, 1'500'000)},
                  {"bin/game", xorshift_bytes(33, 300'000)},
                  {"readme.txt", "Welcome to Alpha.\n"}},
                 {"bin/game"}};
}

// Patched, assembled, a one-chunk file, new folders.
Build second_build() {
    auto build = first_build();
    build.id = "2";
    build.files["data/world.pak"] = studio::with_byte_changed(build.files["data/world.pak"], 3 << 20);
    build.files["data/music.ogg"] = xorshift_bytes(34, 1'500'000);
    build.files["readme.txt"] = "Welcome to Alpha, second edition.\n";
    build.files["extras/maps/north.map"] = xorshift_bytes(35, 2 << 20);
    return build;
}

struct PowerLossCase {
    std::string name;
    bool has_first_build_installed;
};

class PowerLoss : public ::testing::TestWithParam<PowerLossCase> {};

// Every file that the record names after the power cut holds the bytes the
// manifest says: none empty, none zero-filled behind a size that the record
// would trust.
TEST_P(PowerLoss, RightAfterAnInstallLeavesEveryFileOfTheBuild) {
    TempDir dir;
    Ext4Image image;
    if (auto reason = image.make(dir.path())) GTEST_SKIP() << *reason;
    InstallStudio studio;
    auto first = studio.publish(first_build());
    auto second = studio.publish(second_build());
    auto game = image.root() / "alpha";
    if (GetParam().has_first_build_installed) {
        auto installed = install_build(game, studio.source(), {}, first, std::make_shared<InstallControl>(), false);
        ASSERT_TRUE(installed) << installed.error().display();
    }

    auto installed = install_build(game, studio.source(), {}, second, std::make_shared<InstallControl>(), false);
    ASSERT_TRUE(installed) << installed.error().display();
    if (auto failed = image.shut_down(); !failed.empty()) GTEST_SKIP() << "no shutdown call here: " << failed;
    ASSERT_TRUE(image.unmount());
    ASSERT_TRUE(image.mount());

    EXPECT_EQ(read_install_index(game).build, "2");
    for (const auto& file : second.files) {
        SCOPED_TRACE(file.path);
        auto path = game / file.path;
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::file_size(path), file.size);
        auto digest = file_sha256(path);
        ASSERT_TRUE(digest) << digest.error().display();
        EXPECT_EQ(*digest, file.sha256);
    }
}

INSTANTIATE_TEST_SUITE_P(Ext4, PowerLoss,
                         ::testing::Values(PowerLossCase{"FreshInstall", false},
                                           PowerLossCase{"UpdateWithPatch", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace mirelo
