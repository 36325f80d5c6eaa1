#pragma once

#include <filesystem>

namespace testing_support {

// Whether another thread, holding no lock of its own, gets the write lock of `path` at once:
// false while this thread's writer holds it.
bool other_thread_gets_lock(const std::filesystem::path& path);

}  // namespace testing_support
