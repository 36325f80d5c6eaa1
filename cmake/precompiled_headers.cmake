# Precompiled headers: most files include the JSON library, and the window's files and the
# tests Qt's widget headers and GoogleTest as well. Loading them precompiled instead of
# parsing them takes about a second off each window or test file and half a second off each
# core file that uses JSON (it costs the others a third of a second). Each kind of target
# makes its own; targets built with the same flags reuse another's (REUSE_FROM). A header is
# only usable with the flags it was made with, optimisation included, so the -O0 test
# programs have theirs.
option(KESTRUNE_PCH "Precompile the JSON, Qt and GoogleTest headers" ON)

set(KESTRUNE_PCH_STANDARD
    <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
    <optional> <set> <string> <string_view> <utility> <vector>)
# The core library. Two files in three use the JSON library; Qt Core's headers are left to
# the few that use them, since a larger header costs every file to load. The KeyValues code
# has none: four of its five files use neither.
set(KESTRUNE_PCH_CORE ${KESTRUNE_PCH_STANDARD} <nlohmann/json.hpp>)
# The window: the widgets most pages are made of. Its files do not use the JSON library (the
# service hands the pages typed records), so its header leaves it out.
set(KESTRUNE_PCH_UI ${KESTRUNE_PCH_STANDARD}
    <QColor> <QComboBox> <QDateTime> <QFontMetrics> <QFrame> <QHBoxLayout> <QLabel> <QLineEdit>
    <QPainter> <QPixmap> <QPointer> <QPushButton> <QScrollArea> <QString> <QStringList> <QTimer>
    <QUrl> <QVBoxLayout> <QWidget>)
set(KESTRUNE_PCH_GTEST ${KESTRUNE_PCH_CORE} <gtest/gtest.h> <gmock/gmock.h>)
set(KESTRUNE_PCH_QTEST ${KESTRUNE_PCH_UI} <nlohmann/json.hpp> <QApplication> <QSignalSpy> <QtTest>)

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
