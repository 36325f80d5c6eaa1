#pragma once

#include "kestrune/service/library.h"
#include "kestrune/service/library_order.h"
#include "kestrune/service/settings.h"

#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The games the library grid shows. The model holds the whole library snapshot and the list of
// games that pass the filters; a tile is painted from five inputs (cover, name, profile mark,
// tuned mark, store badge) only when the view asks for it, that is when it comes into view, and
// kept in a cache of bounded size. Narrowing the filters therefore only swaps the list of rows:
// nothing is painted for games that are not on screen.
namespace kestrune::ui::pages {

class LibraryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { KeyRole = Qt::UserRole, FavouriteRole };

    // `cover_of` gives the cover found so far for a key (empty when none); `has_profile` says
    // whether a game has a community profile (asked once per game and library).
    LibraryModel(std::function<QString(const std::string&)> cover_of,
                 std::function<bool(const std::string&)> has_profile, QObject* parent = nullptr);

    // A new library snapshot; the rows are emptied until the next `show_rows`.
    void set_library(std::shared_ptr<const service::Library> library);
    const std::shared_ptr<const service::Library>& library() const { return library_; }
    // Whether the game at this place of the library has a community profile.
    bool profile(size_t game) const { return game < profile_.size() && profile_[game]; }
    // The game's name lower-cased, for the search.
    const QString& search_name(size_t game) const { return search_names_[game]; }

    // Shows these games of the library (places in its list), in this order.
    void show_rows(std::vector<size_t> games);

    // The keys with settings of their own. Shown tiles whose mark changes are painted again.
    void set_tuned(std::set<std::string> tuned);
    bool tuned(const std::string& key) const { return tuned_.count(key) > 0; }

    // The user's favourite and hidden marks, by key. Shown tiles whose mark changes are
    // painted again.
    void set_marks(std::unordered_map<std::string, service::settings::Mark> marks);
    service::settings::Mark mark(const std::string& key) const;
    const std::unordered_map<std::string, service::settings::Mark>& marks() const { return marks_; }

    // The sorting figures of the library's games, by place (see set_library).
    void set_figures(std::vector<service::GameFigures> figures) { figures_ = std::move(figures); }
    const std::vector<service::GameFigures>& figures() const { return figures_; }
    // The figures of the game shown in this row.
    const service::GameFigures& figures_at(int row) const;

    // Paints the game's tile again when it is shown (its cover or marks changed).
    void update_tile(const std::string& key);

    // The row of a key among the shown games, or -1.
    int row_of(const std::string& key) const;
    const service::games::Game& game_at(int row) const { return library_->list[rows_[static_cast<size_t>(row)]]; }

    // Called with the key of a tile painted without a cover, so its cover can be looked up
    // ahead of the others.
    void set_on_uncovered(std::function<void(const std::string&)> on_uncovered) { on_uncovered_ = std::move(on_uncovered); }

    // How the tiles are shown: `pixel_ratio` device pixels per logical pixel of a tile (the
    // screen's ratio times the scale the tile is drawn at), and how many painted tiles are
    // worth keeping (those on screen and a few rows either way). A new ratio paints anew.
    void set_tile_display(qreal pixel_ratio, int kept_tiles);
    qreal tile_pixel_ratio() const { return pixel_ratio_; }

    // How many tiles are kept painted, and the room for them in kilobytes.
    int cached_tiles() const { return tiles_.count(); }
    int tile_cache_capacity() const;
    // How many tiles were painted since the model was made (for tests and measurements).
    long painted_tiles() const { return painted_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QPixmap tile(const service::games::Game& game, size_t place) const;

    std::function<QString(const std::string&)> cover_of_;
    std::function<bool(const std::string&)> has_profile_;
    std::function<void(const std::string&)> on_uncovered_;

    std::shared_ptr<const service::Library> library_;
    std::vector<char> profile_;
    std::vector<QString> search_names_;
    std::set<std::string> tuned_;
    std::unordered_map<std::string, service::settings::Mark> marks_;
    std::vector<service::GameFigures> figures_;

    std::vector<size_t> rows_;
    std::unordered_map<std::string, int> row_of_;

    // Painted tiles by their inputs, so a tile whose cover or marks changed is simply painted
    // anew and its old picture ages out. Cost in kilobytes.
    mutable QCache<QString, QPixmap> tiles_;
    mutable long painted_ = 0;
    qreal pixel_ratio_ = 2;
};

}  // namespace kestrune::ui::pages
