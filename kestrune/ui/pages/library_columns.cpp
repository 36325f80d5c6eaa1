/*
 * Adapts the tile grid's model to a text table without keeping rows of its own. Cell text is
 * worked out on request in data(), from the game and figures the tile model holds at the same row
 * number, so a row must mean the same game in both models. The constructor passes the tile model's
 * resets and data changes on, which keeps attached views in step.
 */
#include "kestrune/ui/pages/library_columns.h"

#include "kestrune/ui/pages/library_model.h"

#include <QDateTime>
#include <QLocale>

namespace kestrune::ui::pages {

namespace {

// The order must match the Column enum and KEYS, because a section number indexes straight into
// this array; its size also sets columnCount().
const std::array<QString, 6> HEADERS = {QStringLiteral("Name"),      QStringLiteral("Launcher"),
                                        QStringLiteral("Last played"), QStringLiteral("Play time"),
                                        QStringLiteral("Proton"),    QStringLiteral("Tuned")};

QString column_text(const std::string& text) { return QString::fromStdString(text); }

// `when` is in seconds since the epoch; the day is taken in the local time zone, so a late session
// falls on the user's own date.
QString date_text(std::int64_t when) {
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(when).date(), QLocale::ShortFormat);
}

// What the game runs with: its tool, or the launcher's default for a Windows game.
QString runs_with(const service::games::Game& game) {
    // The order matters: a tool set on the game wins even when its runtime is native.
    if (game.tool) return column_text(*game.tool);
    if (game.runtime == launch::Runtime::native) return QStringLiteral("Native");
    if (game.tool_vendor == launch::ToolVendor::none) return QStringLiteral("None");
    return QStringLiteral("Default");
}

}  // namespace

// Whole hours drop the minutes: 200 gives 200 / 60 = 3 and 200 % 60 = 20, so "3 h 20 min", while
// 120 gives "2 h". Zero is "0 min"; only a negative count gives an empty text.
QString play_time_text(long long minutes) {
    if (minutes < 0) return {};
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    const long long hours = minutes / 60;
    const long long rest = minutes % 60;
    return rest ? QStringLiteral("%1 h %2 min").arg(hours).arg(rest) : QStringLiteral("%1 h").arg(hours);
}

LibraryColumns::LibraryColumns(LibraryModel* tiles, QObject* parent) : QAbstractTableModel(parent), tiles_(tiles) {
    // The begin and end calls must stay paired around the tile model's own reset, since rowCount()
    // reads that model directly.
    connect(tiles_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(tiles_, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(tiles_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // Widened to the full row, since one changed game can alter several columns; no roles are
        // named, which tells views that all may have changed.
        Q_EMIT dataChanged(index(from.row(), 0), index(to.row(), columnCount() - 1));
    });
}

int LibraryColumns::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : tiles_->rowCount(); }

int LibraryColumns::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(HEADERS.size()); }

Qt::ItemFlags LibraryColumns::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant LibraryColumns::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return HEADERS[static_cast<size_t>(section)];
    return {};
}

QVariant LibraryColumns::data(const QModelIndex& index, int role) const {
    // Also keeps a stale index from reaching game_at() and figures_at() with a row past the end.
    if (!index.isValid() || index.row() >= tiles_->rowCount()) return {};
    const QModelIndex tile = tiles_->index(index.row());
    // Answered alike for every column, so a click on any cell can be traced to its game.
    if (role == LibraryModel::KeyRole || role == LibraryModel::FavouriteRole || role == Qt::ToolTipRole) {
        return tile.data(role);
    }
    if (role == Qt::AccessibleTextRole && index.column() == name) return tile.data(role);
    if (role != Qt::DisplayRole) return {};
    const service::games::Game& game = tiles_->game_at(index.row());
    const service::GameFigures& figures = tiles_->figures_at(index.row());
    switch (index.column()) {
        case name: {
            const bool favourite = tile.data(LibraryModel::FavouriteRole).toBool();
            return (favourite ? QStringLiteral("★  ") : QString()) + column_text(game.name);
        }
        case launcher:
            return game.source == service::games::Source::steam ? QStringLiteral("Steam") : column_text(game.store);
        case last_played:
            return figures.last_played ? date_text(*figures.last_played) : QStringLiteral("—");
        case playtime:
            // An absent figure shows a dash, which keeps it apart from a known zero, shown as "0
            // min".
            return figures.minutes ? play_time_text(*figures.minutes) : QStringLiteral("—");
        case proton:
            return runs_with(game);
        case tuned:
            return tiles_->tuned(game.key) ? QStringLiteral("✓") : QString();
        default:
            return {};
    }
}

}  // namespace kestrune::ui::pages
