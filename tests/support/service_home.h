#pragma once

#include "support/home_fixtures.h"
#include "support/sysfs_fixtures.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The set-up most interface tests start from: a fixture environment, the three-launcher home
// in it, a made-up machine if the test wants one, and the service over all of it.
namespace testing_support {

namespace fs = std::filesystem;

// The service as the tests know it. Its one spelling for every test that goes through
// ServiceHome.
using Service = kestrune::service::Service;

// A made-up machine: lays out its fake sysfs (graphics cards, sensors) under the folder given.
using MadeUpMachine = std::function<FakeSysfs(const fs::path& sys)>;

// A machine with this one card and nothing else.
MadeUpMachine one_card(const FakeGpu& card);

// A desktop NVIDIA card on the proprietary driver: the boot card, at 0000:01:00.0.
FakeGpu nvidia_card(const std::string& device);

struct ServiceHomeSetup {
    // The launchers written into the home; absent: none at all, the home stays empty.
    std::optional<HomeParts> launchers = HomeParts{};
    // The machine the service runs on, built under <root>/sys; empty: nothing to detect.
    MadeUpMachine machine{};
    // With it, <root>/bin is made and the service finds the programs a test writes there;
    // without it the service finds no programs.
    bool program_folder = false;
};

// Its environment variables are set while it lives and put back when it goes, so two that
// live at once end in the reverse order of their start: the later one first.
class ServiceHome {
public:
    explicit ServiceHome(const ServiceHomeSetup& setup = {});
    ServiceHome(const ServiceHome&) = delete;
    ServiceHome& operator=(const ServiceHome&) = delete;

    fs::path root() const { return env_.root(); }
    fs::path home() const { return env_.home(); }
    fs::path data_dir() const { return env_.data_dir(); }
    // The launchers' files; only when the set-up wrote them.
    bool has_launchers() const { return launchers_.has_value(); }
    const ThreeLaunchers& launchers() const { return launchers_.value(); }
    // The folder of the programs the service finds (program_folder).
    const fs::path& bin() const { return bin_; }

    // What the service sees of the machine: the made-up machine's sysfs (or none), no PCI
    // names, no Vulkan layers, the programs chosen in the set-up. A test may change it until
    // the service is built.
    kestrune::service::Environment& environment() { return environment_; }

    // The service over the home, built when first asked for (or by start()), so a test may
    // change the files and the machine first.
    Service& service();
    void start();
    // A new service over the files as they are now, in place of the earlier one.
    Service& restart();
    // Another service over the same data folder, on the machine given.
    std::unique_ptr<Service> another_service(const kestrune::service::Environment& environment) const;

private:
    // In this order, so the service goes before the folders it reads and the variables that
    // point at them.
    FixtureEnvironment env_;
    std::optional<ThreeLaunchers> launchers_;
    std::optional<FakeSysfs> sysfs_;
    fs::path bin_;
    kestrune::service::Environment environment_;
    std::unique_ptr<Service> service_;
};

}  // namespace testing_support
