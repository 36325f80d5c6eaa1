/*
 * Tries the lock from a second thread with no waiting time; the join settles the answer and
 * releases the probe's own lock before the caller goes on.
 */
#include "support/lock_probe.h"

#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"

#include <chrono>
#include <thread>

namespace testing_support {

bool other_thread_gets_lock(const std::filesystem::path& path) {
    bool got = false;
    std::thread([&] {
        try {
            const kestrune::base::files::FileLock lock(path, std::chrono::milliseconds(0));
            got = true;
        } catch (const kestrune::Error&) {
        }
    }).join();
    return got;
}

}  // namespace testing_support
