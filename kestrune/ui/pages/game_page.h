#pragma once

#include "kestrune/service/library_view.h"
#include "kestrune/launch/launch.h"
#include "kestrune/ui/status.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QBoxLayout;
class QResizeEvent;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;

namespace kestrune::ui::rows {
class Expander;
class Row;
class Section;
class StatBox;
}  // namespace kestrune::ui::rows

// One game's settings: what its launcher stores, every option with why it can or cannot be
// switched on, the preview of what a save writes, saving, launching and the Proton build.
namespace kestrune::ui::pages {

class GamePage : public QWidget {
    Q_OBJECT
public:
    GamePage(app::LibraryView games, Status status, QWidget* parent = nullptr);

    // Shows the game `key` as its launcher stores it; `cover` and `hero` are art paths or empty.
    // Edits not saved for the game shown before are dropped.
    void load(const QString& key, const QString& name, const QString& cover, const QString& hero);
    void set_art(const QString& cover, const QString& hero);
    // The key of the game shown; empty when none.
    QString app_id() const;
    // Shows again what the page's state means now (global choices may have changed elsewhere).
    void sync();
    // A game is shown and a save would write something else than the launcher has now.
    bool is_dirty() const;
    // Closes the game's launcher and writes the settings; true when they were written.
    bool save();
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
    // What a save writes, taken before the launcher is closed: the window keeps running while
    // we wait, and the page may show another game by the time the launcher has gone.
    struct SaveJob {
        app::GameEditor editor;
        launch::GameState state;
        app::GameReading stored;  // what the launcher held when the page read it
        quint64 generation = 0;
        QString key;
        QString name;
        QString launcher;
    };
    struct ExpertRow {
        rows::Row* row = nullptr;
        QString owner;
        QString search;
        std::string category;
    };
    struct Heading {
        QLabel* label = nullptr;
        std::string category;
    };

    // ---- construction (game_header.cpp, game_sections.cpp, game_advanced.cpp) ----
    QWidget* build_header();
    QWidget* build_stats();
    QWidget* build_need_proton();
    QWidget* build_graphics();
    void build_graphics_values(rows::Section* section);
    QWidget* build_display();
    void build_gamescope_rows(rows::Section* section);
    void fill_gamescope_lists();
    QWidget* build_advanced();
    QWidget* build_troubleshooting();
    QWidget* build_expert();
    QWidget* build_option_card();
    QWidget* build_extras_card();
    QWidget* build_command_card();
    QFrame* build_footer();
    rows::Row* add_group_row(rows::Section* section, const std::string& group, const QString& title,
                             const QString& help, const QString& subtitle = {});
    rows::Row* add_toggle(rows::Section* section, const QString& title, const QString& help, const QString& subtitle,
                          void (GamePage::*handler)(bool), bool sub = false);

    // ---- loading (game_page.cpp) ----
    void show_game_facts();
    void fit_stats();
    void fit_header();
    void show_profile_facts();
    void show_launcher_texts();
    void read_baseline();
    bool same_game(quint64 generation) const;

    // ---- the Expert list (game_expert.cpp) ----
    void rebuild_expert(const std::vector<std::string>& recommended);
    std::vector<std::string> picked_options() const;
    std::map<std::string, QString> option_owners() const;
    void add_option_row(const std::string& id, bool recommended, const std::map<std::string, QString>& owners);
    void filter_options(const QString& text);

    // ---- showing the state (game_sync.cpp, game_sync_display.cpp) ----
    void sync_groups();
    void sync_latency();
    void sync_sharpening();
    void sync_frame_rate();
    void sync_card();
    void sync_profile();
    void sync_upscale();
    void sync_gamescope();
    void sync_gamescope_lists(const launch::Gamescope& gamescope);
    void sync_expert_and_extras();
    void sync_global_row();
    void sync_warnings();
    void sync_preview();
    void refresh_troubleshooting();
    std::optional<std::pair<std::filesystem::path, QString>> log_file() const;

    // ---- handlers (game_handlers.cpp, game_handlers_display.cpp) ----
    void on_option(const std::string& id, bool on);
    void on_group(const std::string& group, bool on);
    void on_latency(bool on);
    void on_sharpening(bool on);
    void on_sharpness(int value);
    void on_frame_rate(bool on);
    void on_max_fps(int value);
    void on_vsync(int index);
    void on_card(int index);
    void on_gamescope(bool on);
    void on_gamescope_size(int index);
    void on_game_resolution(int index);
    void on_refresh(int index);
    void on_gamescope_fsr(bool on);
    void on_fullscreen(bool on);
    void on_gamescope_hdr(bool on);
    void on_upscale(int index);
    void on_profile(int index);
    void on_extras_edited();
    void on_uses_global(bool on);

    // ---- actions (game_actions.cpp, game_proton.cpp) ----
    void optimize();
    void undo();
    // ---- earlier settings (game_history.cpp) ----
    void show_history();
    void refresh_history();
    void launch();
    void copy_preview();
    void open_log();
    void show_log();
    void open_folder();
    std::optional<SaveJob> save_job() const;
    bool write_job(const SaveJob& job);
    void changed_elsewhere(const SaveJob& job);
    void fill_proton();
    void fill_proton_combo(const app::ProtonChoice& choice);
    void show_fixed_proton(const app::ProtonChoice& choice);
    void on_proton_chosen(int index);
    void use_best_proton();
    void change_proton(const std::optional<std::string>& target);
    void after_proton_change();
    void switch_and_report(const std::string& id, bool on);

    QString launcher() const;
    launch::Runtime runtime() const;
    void say(const QString& text) const;

    app::LibraryView games_;
    Status status_;
    std::shared_ptr<const app::Machine> machine_;
    gpu_detect::Vendor vendor_;  // the vendor the page's texts follow

    // The game shown.
    std::optional<app::GameEditor> editor_;
    std::optional<games::Game> game_;
    QString key_;
    QString name_;
    QString cover_;
    QString hero_;
    quint64 generation_ = 0;  // counts loads, so a save that waited knows the page moved on
    launch::GameState state_;
    launch::GameState clean_state_;  // the state as last read or saved: edits are what differs
    std::optional<QString> baseline_;  // absent while it could not be prepared
    app::GameReading stored_;  // what the launcher stored when the page read it
    bool resave_ = false;
    launch::ToolVendor proton_vendor_ = launch::ToolVendor::valve;
    std::optional<std::string> proton_tool_;
    std::optional<std::string> best_tool_;
    bool can_change_ = false;
    bool has_recommendation_ = false;
    bool preview_ok_ = true;
    QString preview_;

    // Header.
    QScrollArea* scroll_ = nullptr;
    QLabel* cover_label_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* path_ = nullptr;
    QBoxLayout* header_row_ = nullptr;  // cover and title beside the stats card, or above it
    QLayout* header_identity_ = nullptr;
    QWidget* stats_card_ = nullptr;
    QPushButton* launch_btn_ = nullptr;
    QPushButton* optimize_btn_ = nullptr;
    std::map<QString, rows::StatBox*> stats_;
    QComboBox* proton_combo_ = nullptr;
    QLabel* proton_banner_ = nullptr;
    QWidget* need_proton_ = nullptr;
    QLabel* need_banner_ = nullptr;
    QPushButton* need_button_ = nullptr;

    // Graphics and Display.
    std::vector<std::pair<std::string, rows::Row*>> groups_;  // in creation order
    rows::Section* graphics_ = nullptr;
    rows::Section* display_ = nullptr;
    rows::Row* profile_row_ = nullptr;
    rows::Row* card_row_ = nullptr;
    rows::Row* upscale_row_ = nullptr;
    rows::Row* latency_row_ = nullptr;
    rows::Row* sharpen_row_ = nullptr;
    rows::Row* sharpness_row_ = nullptr;
    rows::Row* fps_row_ = nullptr;
    rows::Row* max_fps_row_ = nullptr;
    rows::Row* vsync_row_ = nullptr;
    QLabel* provenance_ = nullptr;
    rows::Row* gamescope_row_ = nullptr;
    rows::Row* screen_row_ = nullptr;
    rows::Row* render_row_ = nullptr;
    rows::Row* refresh_row_ = nullptr;
    rows::Row* fsr_row_ = nullptr;
    rows::Row* fullscreen_row_ = nullptr;
    rows::Row* hdr_row_ = nullptr;

    // Advanced.
    rows::Expander* advanced_ = nullptr;
    rows::Section* compatibility_ = nullptr;
    rows::Row* runs_with_row_ = nullptr;
    rows::Row* global_row_ = nullptr;
    rows::Row* log_row_ = nullptr;
    QPushButton* log_open_ = nullptr;
    QPushButton* log_show_ = nullptr;
    rows::Row* folder_row_ = nullptr;
    QPushButton* folder_open_ = nullptr;
    rows::Section* notes_section_ = nullptr;
    QLabel* notes_ = nullptr;

    // Expert.
    rows::Expander* expert_ = nullptr;
    QLineEdit* search_ = nullptr;
    QVBoxLayout* option_lay_ = nullptr;
    std::map<std::string, ExpertRow> option_rows_;
    std::vector<Heading> headings_;
    QLabel* extras_note_ = nullptr;
    QLineEdit* pre_edit_ = nullptr;
    QLineEdit* post_edit_ = nullptr;
    rows::Section* command_card_ = nullptr;
    QTextEdit* preview_box_ = nullptr;

    // Footer.
    QLabel* save_state_ = nullptr;
    QPushButton* history_btn_ = nullptr;
    QPushButton* undo_btn_ = nullptr;
    QPushButton* save_btn_ = nullptr;
};

}  // namespace kestrune::ui::pages
