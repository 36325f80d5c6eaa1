#pragma once

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

class QWidget;

// What the widget tests share. Several QtTest classes share one program: each test file
// registers its class with KESTRUNE_QTEST(Class) instead of QTEST_MAIN, and one main runs
// them all in turn.
namespace testing_support {

using QtTestFactory = std::function<std::unique_ptr<QObject>()>;

bool register_qtest(QtTestFactory make);

// The widget painted on its own, without any window background.
QImage paint(QWidget& widget);

}  // namespace testing_support

#define KESTRUNE_QTEST(Class)                                                                      \
    [[maybe_unused]] static const bool kestrune_qtest_##Class =                                    \
        testing_support::register_qtest([] { return std::unique_ptr<QObject>(std::make_unique<Class>()); });
