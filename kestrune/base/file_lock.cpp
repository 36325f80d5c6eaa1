#include "kestrune/base/file_lock.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrune::base::files {

namespace {

// The locks this thread holds: lock file → its descriptor and how often it was taken.
struct Held {
    int fd = -1;
    int depth = 0;
};

std::map<std::string, Held>& held_here() {
    thread_local std::map<std::string, Held> held;
    return held;
}

// "5 seconds", "1 second", "0.2 seconds".
std::string seconds_text(std::chrono::milliseconds wait) {
    const auto tenths = (wait.count() + 50) / 100;
    std::string number = std::to_string(tenths / 10);
    if (tenths % 10 != 0) number += "." + std::to_string(tenths % 10);
    return number + (tenths == 10 ? " second" : " seconds");
}

// Opens and locks the lock file without waiting. Returns the descriptor, -1 when another
// writer holds the lock. Throws kestrune::Error for any other failure.
int try_lock(const std::string& lock_file, const fs::path& target) {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        throw Error("Could not make the lock file " + lock_file + " for " + target.string() + ": " +
                    std::strerror(error) + ".");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK || error == EINTR) return -1;
        throw Error("Could not lock " + target.string() + ": " + std::strerror(error) + ".");
    }
    // The previous holder removes the lock file when it lets go. When that happened between
    // our open and our lock, we hold a file nobody else will look at: start again.
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0 || ::stat(lock_file.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

fs::path lock_file_for(const fs::path& target) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(target, ec);
    if (ec) real = fs::absolute(target, ec);
    if (ec) real = target;
    // The hash tells files of one name apart; the name tells a person which file it is.
    std::string name = real.filename().string().substr(0, 100);
    return paths::lock_dir() / (sha256_hex(real.string()).substr(0, 16) + "-" + name + ".lock");
}

FileLock::FileLock(const fs::path& target, std::chrono::milliseconds wait) : lock_file_(lock_file_for(target).string()) {
    auto& held = held_here();
    if (const auto found = held.find(lock_file_); found != held.end()) {
        ++found->second.depth;
        return;
    }
    make_folder(paths::lock_dir(), "the lock folder");
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        const int fd = try_lock(lock_file_, target);
        if (fd >= 0) {
            held.emplace(lock_file_, Held{fd, 1});
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw Error("Another Kestrune (a window or kestrunectl) was still writing " + target.string() + " after " +
                        seconds_text(wait) + ", so nothing was saved; try again in a moment.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FileLock::~FileLock() {
    auto& held = held_here();
    const auto found = held.find(lock_file_);
    if (found == held.end() || --found->second.depth > 0) return;
    // Removed while still locked, so no lock files pile up; a writer waiting on this very
    // file notices that it is gone once it gets the lock, and takes a new one.
    ::unlink(lock_file_.c_str());
    ::close(found->second.fd);
    held.erase(found);
}

}  // namespace kestrune::base::files
