/*
 * Each sample reads total and available memory from meminfo under proc_root and adds the GPU name
 * and vendor given at construction.
 */
#include "kestrune/monitor.h"

#include <fstream>
#include <sstream>

// Placeholder until the full monitor lands: memory only.
namespace kestrune::monitor {

Monitor::Monitor(std::string vendor_, std::string gpu_name_, std::string sys_root_, std::string proc_root_)
    : vendor(std::move(vendor_)), gpu_name(std::move(gpu_name_)), sys_root(std::move(sys_root_)),
      proc_root(std::move(proc_root_)) {}

Snapshot Monitor::sample() {
    Snapshot snap;
    snap.gpu_name = gpu_name;
    snap.gpu_vendor = vendor;
    std::ifstream in(proc_root + "/meminfo");
    std::string key;
    double kib = 0;
    std::optional<double> total, available;
    // Figures are taken as KiB, so 16384000 becomes 16000 MiB. If the file cannot be opened, the
    // loop never runs and both readings stay absent.
    while (in >> key >> kib) {
        if (key == "MemTotal:") total = kib / 1024.0;
        if (key == "MemAvailable:") available = kib / 1024.0;
        in.ignore(64, '\n');
    }
    snap.ram_total = total;
    if (total && available) snap.ram_used = *total - *available;
    return snap;
}

}  // namespace kestrune::monitor
