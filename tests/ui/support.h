#pragma once

#include "support/demo_home.h"

#include <QImage>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

class QWidget;

namespace kestrune::ui {
struct WindowSetup;
}

// What the widget tests share. Several QtTest classes share one program: each test file
// registers its class with KESTRUNE_QTEST(Class) instead of QTEST_MAIN, and one main runs
// them all in turn.
namespace testing_support {

using QtTestFactory = std::function<std::unique_ptr<QObject>()>;

bool register_qtest(QtTestFactory make);

// The widget painted on its own, without any window background.
QImage paint(QWidget& widget);

// The demo home of `./run --demo` with its data folder seeded, made once for the whole program
// (making it takes a second) and removed at exit. Its tests read the launchers' files only.
const DemoHome& shared_demo_home();

// Steam and Heroic are not running, and a request to close either is granted: a save writes
// at once, without the question about a running launcher.
void launchers_not_running();

// The window's live readings taken from empty folders under `root`, so no test reads the
// real system's sensors.
void read_no_sensors(kestrune::ui::WindowSetup& setup, const std::filesystem::path& root);

}  // namespace testing_support

// QTRY_VERIFY_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT, looking again every 10 ms instead of
// every 50: the test goes on as soon as what it waits for has happened. Over the many waits
// for a local server's answer in one program, the coarser step adds up to seconds.
#define KESTRUNE_TRY_VERIFY(expr, timeout)                                          \
    do {                                                                            \
        (void)QTest::qWaitFor([&] { return static_cast<bool>(expr); }, (timeout)); \
        QVERIFY(expr);                                                              \
    } while (false)

#define KESTRUNE_TRY_COMPARE(actual, expected, timeout)                              \
    do {                                                                             \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, (timeout));   \
        QCOMPARE(actual, expected);                                                  \
    } while (false)

#define KESTRUNE_QTEST(Class)                                                                      \
    [[maybe_unused]] static const bool kestrune_qtest_##Class =                                    \
        testing_support::register_qtest([] { return std::unique_ptr<QObject>(std::make_unique<Class>()); });
