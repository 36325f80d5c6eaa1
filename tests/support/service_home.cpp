/*
 * Lays out a temporary home, optional launchers and a made-up machine, then describes them to the
 * service in an Environment. The constructor stops there: the service is built by service(),
 * start() or restart(), which leaves a test time to change files first.
 */
#include "support/service_home.h"

namespace testing_support {

MadeUpMachine one_card(const FakeGpu& card) {
    // Captured by value, since the function is called later, when the caller's card may be gone.
    return [card](const fs::path& sys) {
        FakeSysfs sysfs(sys);
        sysfs.add_gpu(card);
        return sysfs;
    };
}

FakeGpu nvidia_card(const std::string& device) {
    return {.card = "card0", .slot = "0000:01:00.0", .vendor = "0x10de", .device = device, .driver = "nvidia", .boot_vga = true};
}

ServiceHome::ServiceHome(const ServiceHomeSetup& setup) {
    if (setup.launchers) launchers_ = make_three_launcher_home(env_.home(), *setup.launchers);
    if (setup.program_folder) {
        bin_ = env_.root() / "bin";
        fs::create_directories(bin_);
    }
    if (setup.machine) sysfs_.emplace(setup.machine(env_.root() / "sys"));
    // A folder that does not exist stands for a machine without graphics cards.
    environment_ = quiet_environment(sysfs_ ? sysfs_->drm() : fs::path("/nonexistent/drm"));
    if (setup.program_folder) {
        environment_.which = lookup_in(bin_);
        environment_.layer_dirs = {tool_layers(bin_)};
    }
}

Service& ServiceHome::service() {
    start();
    return *service_;
}

void ServiceHome::start() {
    if (!service_) service_ = std::make_unique<Service>(env_.data_dir(), environment_);
}

Service& ServiceHome::restart() {
    // The new service is built before the assignment destroys the old one, so for a moment both
    // exist over the same data folder.
    service_ = std::make_unique<Service>(env_.data_dir(), environment_);
    return *service_;
}

std::unique_ptr<Service> ServiceHome::another_service(const kestrune::service::Environment& environment) const {
    return std::make_unique<Service>(env_.data_dir(), environment);
}

}  // namespace testing_support
