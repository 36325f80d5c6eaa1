/*
 * Counts live scopes in one shared atomic, so threads can start, finish and be asked about without
 * a lock.
 */
#include "kestrune/ui/workers/background.h"

#include <atomic>

namespace kestrune::ui::workers {

namespace {

std::atomic<int>& running_count() {
    static std::atomic<int> count{0};
    return count;
}

}  // namespace

BackgroundScope::BackgroundScope() { ++running_count(); }

BackgroundScope::~BackgroundScope() { --running_count(); }

bool background_running() { return running_count().load() > 0; }

}  // namespace kestrune::ui::workers
