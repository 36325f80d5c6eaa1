#pragma once

#include "kestrune/service/library_view.h"
#include "kestrune/ui/pages/game_edit.h"
#include "kestrune/ui/pages/game_section.h"
#include "kestrune/ui/status.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QResizeEvent;
class QScrollArea;

// One game's settings: what its launcher stores, every option with why it can or cannot be
// switched on, the preview of what a save writes, saving, launching and the Proton build.
namespace kestrune::ui::pages {

class GameAdvancedSection;
class GameDisplaySection;
class GameExpertSection;
class GameFooter;
class GameGraphicsSection;
class GameHeaderSection;
class GamePreviewLine;

// Builds the sections, loads a game into them, and routes every edit through the edit model
// back to all of them.
class GamePage : public QWidget {
    Q_OBJECT
public:
    GamePage(service::LibraryView games, Status status, QWidget* parent = nullptr);

    // Shows the game `key` as its launcher stores it; `cover` and `hero` are art paths or empty.
    // Edits not saved for the game shown before are dropped.
    void load(const QString& key, const QString& name, const QString& cover, const QString& hero);
    void set_art(const QString& cover, const QString& hero);
    // The key of the game shown; empty when none.
    QString app_id() const;
    // Shows again what the page's state means now (global choices may have changed elsewhere).
    void sync();
    // Shows the game's Proton again after builds were installed, removed or games moved
    // elsewhere; the page's edits stay.
    void refresh_proton();
    // A game is shown and a save would write something else than the launcher has now.
    bool is_dirty() const;
    // Closes the game's launcher and writes the settings; true when they were written.
    bool save();
    // Edits of the user's that a save would write and no save has written yet (a re-save the
    // page merely offers is not one: nothing of the user's is lost by leaving it).
    bool has_unsaved_edits() const;
    // Asked before the page is left (back to the grid, another game, the window closing): with
    // unsaved edits, "Save changes to {name}?" with Save, Discard and Cancel. True when the page
    // may be left: nothing to ask, saved, or the edits discarded.
    bool may_leave();
    // Whether a save can be asked for now: a game with something to save that can be worked out
    // (and, for Steam, a Steam that is ready).
    bool can_save() const;
    // The keyboard's focus to the page's first control.
    void take_focus();
    // To be called after the library was scanned again. When the game is gone, the page goes
    // back to the grid and says so (false). Otherwise edits not saved yet stay, and what the
    // launcher stores is read again to compare them with; a page without edits is loaded
    // afresh.
    bool library_reloaded();

Q_SIGNALS:
    void back();
    void go_graphics();
    void saved(const QString& key);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A save with everything it needs, taken before the launcher is closed.
    struct SaveJob {
        service::GameEditor editor;
        game::SaveCopy copy;
        QString key;
        QString name;
        QString launcher;
    };

    // ---- the page and the game shown (game_page.cpp) ----
    void connect_sections();
    void add_shortcuts();
    std::optional<int> header_room() const;
    void forget_game();
    void show_game_facts();
    void show_profile_facts();
    void show_launcher_texts();
    void rebuild_expert();
    std::map<std::string, QString> option_owners() const;
    void change(const Edit& edit);
    void show_command();
    void show_warnings(const std::vector<std::string>& warnings);
    // Where the control with the keyboard's focus is in the page's view, to keep it there.
    struct StillPlace {
        QWidget* anchor = nullptr;
        int y = 0;
    };
    StillPlace hold_place() const;
    void keep_place(const StillPlace& still);
    // Puts each Proton warning into the row of its setting; returns those with no such row.
    std::vector<std::string> warnings_beside_rows(const launch::GameState& state);
    void switch_uses_global(bool on);
    bool same_game(quint64 generation) const;
    QString launcher() const;
    launch::Runtime runtime() const;
    void say(const QString& text) const;

    // ---- Optimize, Undo, saving and launching (game_actions.cpp) ----
    void optimize();
    void undo();
    bool write_job(const SaveJob& job);
    void changed_elsewhere(const SaveJob& job);
    void launch();

    // ---- the Proton build (game_proton.cpp) ----
    void fill_proton();
    void change_proton(const QVariant& tool);
    void after_proton_change();
    // The newest kept GE-Proton and Proton-CachyOS builds that Steam does not have yet.
    QStringList proton_offers() const;
    // Installs a published build for Steam with a progress window, then sets it for the game.
    void install_proton(const QString& build);

    // ---- earlier settings (game_history.cpp) ----
    void refresh_history();
    void show_history();

    service::LibraryView games_;
    Status status_;
    std::shared_ptr<const service::Machine> machine_;

    // The game shown.
    std::optional<service::GameEditor> editor_;
    std::optional<service::games::Game> game_;
    game::GameEdit edit_;
    QString key_;
    QString name_;
    QString cover_;
    QString hero_;
    launch::ToolVendor proton_vendor_ = launch::ToolVendor::valve;
    bool proton_changeable_ = false;  // chosen on this page rather than in the game's launcher
    bool command_ok_ = true;          // what a save would write could be worked out

    QScrollArea* scroll_ = nullptr;
    GameHeaderSection* header_ = nullptr;
    GameGraphicsSection* graphics_ = nullptr;
    GameDisplaySection* display_ = nullptr;
    GameAdvancedSection* advanced_ = nullptr;
    GamePreviewLine* preview_ = nullptr;
    GameExpertSection* expert_ = nullptr;
    GameFooter* footer_ = nullptr;
};

}  // namespace kestrune::ui::pages
