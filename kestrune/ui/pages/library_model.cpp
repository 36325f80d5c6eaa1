/*
 * Feeds the game tiles to a Qt view from a shared library snapshot. Rows hold places in the
 * snapshot's list, so set_library has to come before show_rows, and each new snapshot empties both
 * the rows and the figures. When the view asks data for a decoration, the call goes through tile,
 * which answers from the cache or paints afresh. New tuned keys or marks are compared with the old
 * ones, and only the keys that differ are signalled to the view through update_tile.
 */
#include "kestrune/ui/pages/library_model.h"

#include "kestrune/ui/kit/graphics.h"

#include <algorithm>
#include <iterator>

namespace kestrune::ui::pages {

namespace {

// Until the page says how many tiles it shows: enough for a full 4K screen of them at twice
// the pixels and some scrolling either way.
constexpr int TILE_CACHE_KB = 128 * 1024;

// Estimates one painted tile at four bytes a pixel. Both sides scale with the ratio, so a tile at
// ratio 2 needs four times the room of one at ratio 1. The floor of 1 keeps the cache limit above
// zero.
int tile_kb(qreal pixel_ratio) {
    const qreal pixels = kit::graphics::TILE_W * pixel_ratio * kit::graphics::TILE_H * pixel_ratio;
    return std::max(1, static_cast<int>(pixels * 4 / 1024));
}

int tile_cost_kb(const QPixmap& pixmap) {
    // Measures the pixmap really painted: 400 by 600 at a depth of 32 is 960000 bytes, which gives
    // 937 once the division drops the rest. The width is widened to 64 bits first so that the
    // product cannot overflow an int.
    return std::max(1, static_cast<int>(static_cast<qint64>(pixmap.width()) * pixmap.height() * pixmap.depth() / 8 / 1024));
}

QString model_text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

LibraryModel::LibraryModel(std::function<QString(const std::string&)> cover_of,
                           std::function<bool(const std::string&)> has_profile, QObject* parent)
    : QAbstractListModel(parent), cover_of_(std::move(cover_of)), has_profile_(std::move(has_profile)),
      tiles_(TILE_CACHE_KB) {}

int LibraryModel::tile_cache_capacity() const { return static_cast<int>(tiles_.maxCost()); }

void LibraryModel::set_tile_display(qreal pixel_ratio, int kept_tiles) {
    if (pixel_ratio <= 0) return;
    if (!qFuzzyCompare(pixel_ratio, pixel_ratio_)) {
        pixel_ratio_ = pixel_ratio;
        // The ratio is not part of the cache key, so pictures painted at the old ratio would still
        // be found if they stayed here.
        tiles_.clear();
    }
    // Lowering the limit evicts tiles at once. A count of zero or less is taken as one tile.
    tiles_.setMaxCost(std::max(1, kept_tiles) * tile_kb(pixel_ratio_));
}

// Everything held by place is dropped, because a place means nothing in another snapshot. Marks
// and tuned keys stay, as they are held by key. The figures have to be set again after this call.
void LibraryModel::set_library(std::shared_ptr<const service::Library> library) {
    beginResetModel();
    library_ = std::move(library);
    rows_.clear();
    row_of_.clear();
    profile_.clear();
    figures_.clear();
    search_names_.clear();
    if (library_) {
        profile_.reserve(library_->list.size());
        search_names_.reserve(library_->list.size());
        for (const auto& game : library_->list) {
            profile_.push_back(has_profile_(game.key) ? 1 : 0);
            search_names_.push_back(model_text(game.name).toLower());
        }
    }
    endResetModel();
}

void LibraryModel::show_rows(std::vector<size_t> games) {
    beginResetModel();
    rows_ = std::move(games);
    row_of_.clear();
    row_of_.reserve(rows_.size());
    // Inverts the list: with rows {4, 0, 2} the key at place 4 maps to row 0. Each place must lie
    // within the current library's list.
    for (size_t row = 0; row < rows_.size(); ++row) row_of_.emplace(library_->list[rows_[row]].key, static_cast<int>(row));
    endResetModel();
}

void LibraryModel::set_tuned(std::set<std::string> tuned) {
    std::vector<std::string> changed;
    // The algorithm needs both ranges sorted alike, which std::set gives. Going from {a, b} to {b,
    // c} yields a and c, the keys that lost or gained settings.
    std::set_symmetric_difference(tuned_.begin(), tuned_.end(), tuned.begin(), tuned.end(), std::back_inserter(changed));
    tuned_ = std::move(tuned);
    for (const auto& key : changed) update_tile(key);
}

void LibraryModel::set_marks(std::unordered_map<std::string, service::settings::Mark> marks) {
    std::set<std::string> changed;
    for (const auto& [key, mark] : marks_) {
        if (const auto now = marks.find(key); now == marks.end() || now->second != mark) changed.insert(key);
    }
    // The loop above finds marks that were removed or altered; this one finds keys that had no
    // entry before.
    for (const auto& [key, mark] : marks) {
        if (!marks_.count(key)) changed.insert(key);
    }
    marks_ = std::move(marks);
    for (const auto& key : changed) update_tile(key);
}

service::settings::Mark LibraryModel::mark(const std::string& key) const {
    const auto found = marks_.find(key);
    return found == marks_.end() ? service::settings::Mark::plain : found->second;
}

const service::GameFigures& LibraryModel::figures_at(int row) const {
    // The method returns a reference, so the fallback has to outlive the call. It serves between
    // set_library, which clears the figures, and the next set_figures.
    static const service::GameFigures none;
    const size_t place = rows_[static_cast<size_t>(row)];
    return place < figures_.size() ? figures_[place] : none;
}

void LibraryModel::update_tile(const std::string& key) {
    const int row = row_of(key);
    // A game that the filters leave out has no row and needs no signal, since its tile is built
    // from the current inputs when it is next shown.
    if (row < 0) return;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {Qt::DecorationRole, Qt::AccessibleTextRole, FavouriteRole});
}

int LibraryModel::row_of(const std::string& key) const {
    const auto found = row_of_.find(key);
    return found == row_of_.end() ? -1 : found->second;
}

int LibraryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

Qt::ItemFlags LibraryModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QPixmap LibraryModel::tile(const service::games::Game& game, size_t place) const {
    const QString cover = cover_of_(game.key);
    const bool has_profile = profile(place);
    const bool is_tuned = tuned(game.key);
    const QString badge = model_text(game.badge());
    const QString name = model_text(game.name);
    // Everything the picture depends on, so that a changed input finds no stale picture.
    const QString cache_key = model_text(game.key) + QChar(0x1f) + cover + QChar(0x1f) + name + QChar(0x1f) + badge +
                              QChar(0x1f) + QChar(has_profile ? u'p' : u'-') + QChar(is_tuned ? u't' : u'-');
    // The separators in the key keep neighbouring fields apart, so that "ab" before "c" and "a"
    // before "bc" stay different keys.
    if (const QPixmap* kept = tiles_.object(cache_key)) return *kept;
    // Only a cache miss gets this far, so a kept tile without a cover does not ask for one at
    // every redraw.
    if (cover.isEmpty() && on_uncovered_) on_uncovered_(game.key);
    auto* painted = new QPixmap(kit::graphics::render_tile(cover, name, has_profile, is_tuned, badge, pixel_ratio_));
    ++painted_;
    // The cache owns the pixmap from insert on and deletes it at once if it costs more than the
    // whole limit, so the copy has to be taken first. QPixmap shares its data, which keeps the
    // copy cheap.
    const QPixmap result = *painted;
    tiles_.insert(cache_key, painted, tile_cost_kb(*painted));
    return result;
}

QVariant LibraryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const size_t place = rows_[static_cast<size_t>(index.row())];
    const service::games::Game& game = library_->list[place];
    switch (role) {
        case Qt::DisplayRole:
            return model_text(game.name);
        case Qt::DecorationRole:
            return tile(game, place);
        case KeyRole:
            return model_text(game.key);
        case FavouriteRole:
            return mark(game.key) == service::settings::Mark::favourite;
        case Qt::ToolTipRole:
            if (game.source == service::games::Source::steam) return model_text(game.name);
            return model_text(game.name) + QStringLiteral("  ·  ") + model_text(game.store);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignHCenter | Qt::AlignTop));
        case Qt::AccessibleTextRole: {
            QString text = model_text(game.name);
            if (game.source != service::games::Source::steam) text += QStringLiteral(", ") + model_text(game.store);
            if (profile(place)) text += QStringLiteral(", has a community profile");
            if (tuned(game.key)) text += QStringLiteral(", tuned");
            if (mark(game.key) == service::settings::Mark::favourite) text += QStringLiteral(", favourite");
            if (mark(game.key) == service::settings::Mark::hidden) text += QStringLiteral(", hidden");
            return text;
        }
        default:
            return {};
    }
}

}  // namespace kestrune::ui::pages
