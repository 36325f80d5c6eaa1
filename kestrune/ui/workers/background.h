#pragma once

// Background threads that may still be busy when the window has closed: a monitor sample that
// waits on nvidia-smi, an art download, the detached release check. The window never waits
// longer for them than it promises; instead the program ends without running static
// destructors under their feet when any is still running at exit.
namespace kestrune::ui::workers {

// Held by a background thread for as long as it runs.
class BackgroundScope {
public:
    BackgroundScope();
    ~BackgroundScope();
    BackgroundScope(const BackgroundScope&) = delete;
    BackgroundScope& operator=(const BackgroundScope&) = delete;
};

// True while any background thread holds a scope.
bool background_running();

}  // namespace kestrune::ui::workers
