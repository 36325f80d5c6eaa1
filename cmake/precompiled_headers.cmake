# Precompiled headers: the JSON library, the Qt headers and GoogleTest are most of what a
# source file costs to compile, and most files include them. Each kind of target compiles
# them once; targets built with the same flags reuse another's (REUSE_FROM). A header is only
# usable with the flags it was made with (optimisation included), so the -O0 test programs
# have their own.
option(KESTRUNE_PCH "Precompile the JSON, Qt and GoogleTest headers" ON)

set(KESTRUNE_PCH_STANDARD
    <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
    <optional> <set> <string> <string_view> <utility> <vector>)
# The KeyValues code: the standard library and JSON, no Qt.
set(KESTRUNE_PCH_KEYVALUES ${KESTRUNE_PCH_STANDARD} <nlohmann/json.hpp>)
# The core library: Qt Core only, and of it only what many files use.
set(KESTRUNE_PCH_CORE ${KESTRUNE_PCH_KEYVALUES} <QString>)
# The window: the widgets most pages are made of.
set(KESTRUNE_PCH_UI ${KESTRUNE_PCH_CORE}
    <QColor> <QComboBox> <QDateTime> <QFontMetrics> <QFrame> <QHBoxLayout> <QLabel> <QLineEdit>
    <QPainter> <QPixmap> <QPointer> <QPushButton> <QScrollArea> <QStringList> <QTimer> <QUrl>
    <QVBoxLayout> <QWidget>)
set(KESTRUNE_PCH_GTEST ${KESTRUNE_PCH_CORE} <gtest/gtest.h> <gmock/gmock.h>)
set(KESTRUNE_PCH_QTEST ${KESTRUNE_PCH_UI} <QApplication> <QSignalSpy> <QtTest>)

# Makes `target` precompile the headers of one of the sets above.
function(kestrune_precompile target)
    if(KESTRUNE_PCH)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# Makes `target` use the headers `owner` precompiled; both must be built with the same flags.
function(kestrune_precompiled_from target owner)
    if(KESTRUNE_PCH)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
endfunction()

# For a family of targets built alike (the test programs): the first one made precompiles
# the headers and the others reuse its. `owner` names the global property that remembers it.
function(kestrune_share_precompiled target owner)
    get_property(first GLOBAL PROPERTY ${owner})
    if(first)
        kestrune_precompiled_from(${target} ${first})
    else()
        set_property(GLOBAL PROPERTY ${owner} ${target})
        kestrune_precompile(${target} ${ARGN})
    endif()
endfunction()
