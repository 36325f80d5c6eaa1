#pragma once

#include "kestrune/service/game_editor.h"
#include "kestrune/service/game_facts.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLayout;
class QPushButton;

namespace kestrune::ui::kit::rows {
class StatBox;
}

namespace kestrune::ui::pages {

// The top of the game page: back button, cover, title, install path, Launch and Optimize, and
// the stats card whose "Runs With" box holds the Proton drop-down. The Proton warning banner
// and the need-Proton box under it belong here too; the page lays them out beneath.
class GameHeaderSection : public QWidget {
    Q_OBJECT
public:
    // `room` is the width the page has for the header, absent while it cannot tell.
    explicit GameHeaderSection(std::function<std::optional<int>()> room, QWidget* parent = nullptr);

    QLabel* warnings_banner() const { return warnings_; }
    QWidget* need_proton_box() const { return need_proton_; }

    void show_title(const QString& name);
    // The keyboard's focus to the first control of the page, so a game opened with Enter is
    // not left with the focus on a tab it came from.
    void take_focus();
    // Shows the cover picture at `path`, or hides the thumbnail when it does not load.
    void show_cover(const QString& path);
    // `where` is the Launcher box's text.
    void show_facts(const QString& path, const QString& where, const service::PlayStats& played);
    void show_profile(bool has_recommendation, bool has_profile);
    void enable_optimize(bool has_recommendation);
    // The drop-down of a game whose Proton is chosen here, and the need-Proton box of a Windows
    // program that has none.
    // Appends "Install {build}…" entries to the Proton drop-down after the installed builds;
    // choosing one gives proton_chosen the value "install:{build}".
    void add_install_offers(const QStringList& builds);
    void show_proton_choice(const service::GameEditor& editor, const service::ProtonChoice& choice, bool shortcut,
                            bool steam_known, const QString& name);
    // How a game runs whose launcher chooses it.
    void show_fixed_proton(const QString& text, const QString& colour, const QString& help);
    QString proton_text() const;
    // The banner naming switched-on options that need another Proton: it points at the choice
    // on this page when `changeable_here`, else at the game's `launcher`.
    void show_warnings(const std::vector<std::string>& warnings, bool changeable_here, const QString& launcher);
    // The banner's text while it shows; empty while hidden.
    QString warnings_text() const;
    // Puts the stats card beside the title block when both fit the room, under it otherwise.
    void fit();

Q_SIGNALS:
    void back();
    void launch_asked();
    void optimize_asked();
    // An entry's tool; an invalid value for the entry without one.
    void proton_chosen(const QVariant& tool);

private:
    QWidget* build_stats();
    void build_need_proton();
    void fit_stats();

    std::function<std::optional<int>()> room_;
    QPushButton* back_ = nullptr;
    QLabel* cover_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* path_ = nullptr;
    QBoxLayout* row_ = nullptr;  // cover and title beside the stats card, or above it
    QLayout* identity_ = nullptr;
    QWidget* stats_card_ = nullptr;
    std::map<QString, kit::rows::StatBox*> stats_;
    QComboBox* proton_combo_ = nullptr;
    QPushButton* optimize_ = nullptr;
    QLabel* warnings_ = nullptr;
    QWidget* need_proton_ = nullptr;
    QLabel* need_banner_ = nullptr;
    QPushButton* need_button_ = nullptr;
    std::optional<std::string> best_tool_;
};

}  // namespace kestrune::ui::pages
