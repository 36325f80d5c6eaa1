#pragma once

#include <QAbstractTableModel>

#include <array>

// The library's games as the rows of the list view: the same rows, in the same order, as the
// tile grid's model, shown in columns (name, launcher, last played, play time, Proton, tuned).
// Nothing is painted but text, so a list of thousands of games costs no pictures at all.
namespace kestrune::ui::pages {

class LibraryModel;

class LibraryColumns : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, launcher, last_played, playtime, proton, tuned };
    // The columns' keys as the settings store them, in column order.
    static constexpr std::array<const char*, 6> KEYS = {"name", "launcher", "last-played", "playtime", "proton", "tuned"};

    explicit LibraryColumns(LibraryModel* tiles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    LibraryModel* tiles_;
};

// "3 h 20 min", "45 min"; empty for none.
QString play_time_text(long long minutes);

}  // namespace kestrune::ui::pages
