#include "kestrune/ui/pages/graphics_page.h"

#include "kestrune/base/error.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/words.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include <variant>

namespace kestrune::ui::pages {

namespace gf = launch::global_features;

namespace {

// Row titles in the words each vendor's own control panel uses.
struct VendorTitles {
    const char* id;
    const char* nvidia;
    const char* intel;
    const char* other;  // AMD and any other vendor
};

const VendorTitles TITLES[] = {
    {"frame_limit", "Max Frame Rate", "Frame Rate Target Control", "Frame Rate Target Control"},
    {"overlay", words::OVERLAY, words::OVERLAY, words::OVERLAY},
    {"sharpening", "Image Sharpening", "Image Sharpening", "Image Sharpening"},
    {"low_latency", "NVIDIA Reflex", "Anti-Lag", "Anti-Lag"},
    {"upscaler", "DLSS Override", "XeSS Upgrade", words::FSR_UPGRADE},
    {"gpu", "Graphics Card", "Graphics Card", "Graphics Card"},
};

QString feature_title(const gf::Feature& feature, system::gpu_detect::Vendor vendor) {
    for (const VendorTitles& titles : TITLES) {
        if (feature.id != titles.id) continue;
        if (vendor == system::gpu_detect::Vendor::nvidia) return QString::fromUtf8(titles.nvidia);
        if (vendor == system::gpu_detect::Vendor::intel) return QString::fromUtf8(titles.intel);
        return QString::fromUtf8(titles.other);
    }
    return QString::fromStdString(feature.label);
}

// A stored choice that turns its feature on: not false, "off", "auto" or empty.
bool turns_on(const service::settings::FeatureChoice& choice) {
    if (const bool* on = std::get_if<bool>(&choice)) return *on;
    const auto& key = std::get<std::string>(choice);
    return !key.empty() && key != "off" && key != "auto";
}

QString key_of(const service::settings::FeatureChoice& choice) {
    const auto* key = std::get_if<std::string>(&choice);
    return key ? QString::fromStdString(*key) : QString();
}

// The machine's context for the global features. Building it makes the configuration folder;
// should that fail, the page still shows what it can from the machine alone.
gf::Context context_for(const service::GlobalFeatures& features, const service::Machine& machine) {
    try {
        return features.global_context();
    } catch (const Error&) {
        gf::Context plain;
        plain.vendor = machine.gpu.vendor;
        plain.gpu_name = machine.gpu.name;
        plain.tools = machine.tools;
        return plain;
    }
}

// How long one step of going through the games may keep the GUI thread, so the window still
// draws about every frame or two.
constexpr auto STEP = std::chrono::milliseconds(12);
// How often the count of files written is shown while they are written elsewhere.
constexpr int POLL_MS = 100;

}  // namespace

// The box shown while every game is written: application-modal, so nothing in the window can
// save a game or call into the service meanwhile, and it cannot be closed, because the writing
// cannot stop halfway. It shows the same progress as the status bar.
class GraphicsPage::BusyBox : public QDialog {
public:
    explicit BusyBox(QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("Applying to all games"));
        setWindowModality(Qt::ApplicationModal);
        setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(22, 20, 22, 20);
        lay->setSpacing(12);
        text = kit::widgets::label({}, {}, true);
        bar = new QProgressBar;
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        lay->addWidget(text);
        lay->addWidget(bar);
        setMinimumWidth(420);
    }

    void show_progress(const QString& what, int done, int total) {
        text->setText(what);
        bar->setRange(0, std::max(total, 1));
        bar->setValue(std::min(done, std::max(total, 1)));
    }

    void reject() override {}

    QLabel* text = nullptr;
    QProgressBar* bar = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

GraphicsPage::GraphicsPage(service::GlobalFeatures features, std::shared_ptr<const service::Machine> machine,
                           std::optional<std::filesystem::path> steam_root, Status status, QWidget* parent)
    : QWidget(parent), features_(std::move(features)), machine_(std::move(machine)), steam_root_(std::move(steam_root)),
      status_(std::move(status)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const auto page = kit::widgets::page_scroller(980);
    outer->addWidget(page.area);

    page.lay->addWidget(kit::widgets::label(QStringLiteral("Global Graphics"), QStringLiteral("h1")));
    page.lay->addWidget(kit::widgets::label(QStringLiteral("These settings apply to all your games. A game's own settings always "
                                                      "win, and any game can opt out under its Advanced section."),
                                       QStringLiteral("muted"), true));

    const gf::Context context = context_for(features_, *machine_);
    auto* section = new kit::rows::Section(QStringLiteral("All games"));
    const bool hybrid = !machine_->gpu_roles().empty();
    for (const gf::Feature& feature : gf::FEATURES) {
        if (feature.id == "gpu" && !hybrid) continue;
        build_row(feature, context);
        section->add(rows_.at(feature.id));
    }
    page.lay->addWidget(section);

    const auto card = kit::widgets::card(10, QMargins(18, 16, 18, 16));
    auto* line = new QHBoxLayout;
    summary_ = kit::widgets::label({}, {}, true);
    summary_->setTextFormat(Qt::RichText);
    apply_btn_ = kit::widgets::button(QStringLiteral("Apply to all games"), QStringLiteral("primary"), [this] { apply_to_all(); });
    apply_btn_->setMinimumWidth(180);
    line->addWidget(summary_, 1);
    line->addWidget(apply_btn_);
    card.lay->addLayout(line);
    launcher_found_ = features_.any_launcher();
    if (!launcher_found_) {
        card.lay->addWidget(kit::widgets::banner(QStringLiteral("No game launcher was found, so settings can't be applied yet.")));
    }
    page.lay->addWidget(card.frame);
    page.lay->addStretch(1);

    sync_controls();
}

GraphicsPage::~GraphicsPage() {
    if (!apply_) return;
    if (writer_) writer_->wait();
    try {
        apply_->finish();  // whatever is left, on this thread
    } catch (const std::exception&) {
        // Nobody is left to tell; what could be written is written and recorded.
    }
}

QWidget* GraphicsPage::busy_box() const { return busy_; }

void GraphicsPage::build_row(const gf::Feature& feature, const gf::Context& context) {
    const bool choice = feature.kind == "choice";
    auto* row = new kit::rows::Row(feature_title(feature, context.vendor), QString::fromStdString(feature.desc), {},
                              choice ? kit::rows::RowKind::combo : kit::rows::RowKind::toggle);
    rows_[feature.id] = row;
    const std::string id = feature.id;

    if (QComboBox* drop_down = row->combo()) {
        std::vector<gf::Choice> entries = feature.choices;
        if (id == "frame_limit") {
            const auto stored = features_.choice(id);
            const auto* key = std::get_if<std::string>(&stored);
            entries = gf::frame_limit_choices(context, key ? std::optional(*key) : std::nullopt);
        }
        const auto roles = machine_->gpu_roles();
        for (const gf::Choice& entry : entries) {
            QString text = entry.key == "off" ? QStringLiteral("Disabled") : QString::fromStdString(entry.text);
            if (id == "gpu") {
                if (const auto role = roles.find(entry.key); role != roles.end()) {
                    text += QStringLiteral(" · ") + QString::fromStdString(role->second.name);
                }
            }
            drop_down->addItem(text, QString::fromStdString(entry.key));
        }
        connect(drop_down, &QComboBox::activated, this, [this, id, drop_down](int index) {
            store(id, drop_down->itemData(index).toString().toStdString());
        });
    } else if (auto* toggle = row->toggle()) {
        connect(toggle, &QAbstractButton::toggled, this, [this, id](bool on) { store(id, on); });
    }

    // Answered where the games run: inside a Flatpak Steam or Heroic, its extensions count.
    const gf::Availability availability = features_.availability(id);
    row->set_available(availability.available);
    if (!availability.available) {
        row->set_note(QString::fromStdString(availability.reason));
    } else if (!availability.note.empty()) {
        row->set_note(QString::fromStdString(availability.note));
    } else if (id == "low_latency" && (context.vendor == system::gpu_detect::Vendor::amd || context.vendor == system::gpu_detect::Vendor::intel)) {
        row->set_note(QStringLiteral("Experimental on AMD/Intel — if the game's Reflex option doesn't appear, turn this off."));
    }
}

kit::rows::Row* GraphicsPage::row(const QString& feature) const {
    const auto found = rows_.find(feature.toStdString());
    return found == rows_.end() ? nullptr : found->second;
}

void GraphicsPage::sync_controls() {
    for (const auto& [id, row] : rows_) {
        const service::settings::FeatureChoice stored = features_.choice(id);
        if (QComboBox* drop_down = row->combo()) {
            kit::rows::set_combo(drop_down, key_of(stored));
            row->set_on(turns_on(stored));
        } else {
            row->set_checked(turns_on(stored));
        }
    }
    refresh_summary();
}

void GraphicsPage::store(const std::string& feature, const service::settings::FeatureChoice& choice) {
    try {
        features_.set_choice(feature, choice);
    } catch (const Error& error) {
        dialogs::critical(this, QStringLiteral("Could not save"),
                          QStringLiteral("The setting could not be saved:\n\n") + QString::fromStdString(error.what()));
    }
    rows_.at(feature)->set_on(turns_on(features_.choice(feature)));
    refresh_summary();
}

void GraphicsPage::refresh_summary() {
    QStringList active;
    try {
        for (const auto& line : features_.global_summary()) active << QString::fromStdString(line);
    } catch (const Error&) {
        // Without the machine's context nothing can be described; the note below still holds.
    }
    const QString what = active.isEmpty() ? QStringLiteral("Nothing turned on") : active.join(QStringLiteral(" · "));

    const auto counts = features_.game_counts();
    const bool pending = features_.global_pending();
    QString note = pending ? QStringLiteral("Not applied yet") : QStringLiteral("Applied");
    note += QStringLiteral(" — %1 game").arg(counts.taking_part);
    if (counts.taking_part != 1) note += QLatin1Char('s');
    if (counts.opted_out != 0) note += QStringLiteral(", %1 opted out").arg(counts.opted_out);

    const QString colour = kit::theme::P(pending ? u"warning" : u"dim");
    summary_->setText(QStringLiteral("<b>%1</b><br><span style='color:%2'>%3</span>").arg(what.toHtmlEscaped(), colour, note));
    apply_btn_->setEnabled(launcher_found_ && pending && !applying());
}

// Writing every game of a large library takes seconds, mostly waiting for the disk. The games
// are read and worked out here in short steps between which the window draws; the files are
// then written on a thread of their own, which touches nothing but them; the records are kept
// back here. Meanwhile the busy box keeps the user from saving a game or applying again, and
// the status bar and the box show how far it got.
void GraphicsPage::apply_to_all() {
    if (applying()) return;
    if (!desktop::ensure_closed(this, features_.needs_closing(), steam_root_)) return;

    try {
        apply_ = std::make_unique<service::GlobalApply>(features_.start_apply());
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not apply"),
                          QStringLiteral("Some game settings could not be written:\n\n") + QString::fromStdString(error.what()));
        refresh_summary();
        Q_EMIT applied();
        return;
    }
    apply_btn_->setEnabled(false);
    busy_ = new BusyBox(this);
    last_progress_.clear();
    show_progress(QStringLiteral("Reading your games"), 0, apply_->total());
    busy_->show();
    QTimer::singleShot(0, this, &GraphicsPage::apply_step);
}

void GraphicsPage::apply_step() {
    const bool read_all = apply_->step(std::chrono::steady_clock::now() + STEP);
    show_progress(QStringLiteral("Reading your games"), apply_->done(), apply_->total());
    if (!read_all) {
        QTimer::singleShot(0, this, &GraphicsPage::apply_step);
        return;
    }
    show_progress(QStringLiteral("Writing game settings"), 0, apply_->files());
    writer_ = QThread::create([apply = apply_.get()] { apply->write_files(); });
    connect(writer_, &QThread::finished, this, &GraphicsPage::writing_done);
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this,
            [this] { show_progress(QStringLiteral("Writing game settings"), apply_->files_done(), apply_->files()); });
    poll_->start(POLL_MS);
    writer_->start();
}

// "Reading your games (1200 of 3900)…", in the status bar and the busy box. The status bar
// hears of it only when the text changes at most every tenth of a second, and at the end.
void GraphicsPage::show_progress(const QString& what, int done, int total) {
    const QString text = QStringLiteral("%1 (%2 of %3)…").arg(what).arg(done).arg(total);
    busy_->show_progress(text, done, total);
    if (text == last_progress_) return;
    if (!last_progress_.isEmpty() && done != 0 && done != total && progress_clock_.isValid() &&
        progress_clock_.elapsed() < POLL_MS) {
        return;
    }
    progress_clock_.start();
    last_progress_ = text;
    if (status_) status_(text);
}

void GraphicsPage::writing_done() {
    writer_->wait();
    writer_->deleteLater();
    writer_ = nullptr;
    poll_->stop();
    poll_->deleteLater();
    poll_ = nullptr;
    show_progress(QStringLiteral("Writing game settings"), apply_->files(), apply_->files());
    finish_apply();
}

void GraphicsPage::finish_apply() {
    const auto apply = std::move(apply_);
    std::optional<QString> error;
    int changed = 0;
    try {
        changed = apply->finish();
    } catch (const std::exception& failure) {
        error = QString::fromStdString(failure.what());
    }
    busy_->hide();
    busy_->deleteLater();
    busy_ = nullptr;

    if (error && error->contains(QStringLiteral(" games updated, but "))) {
        // Everything else was written: a few games left as they are (one whose settings
        // cannot be read safely, one changed meanwhile) are a notice with their names, not a
        // failure of the whole apply.
        dialogs::warning(this, QStringLiteral("Applied, with some games left out"), *error);
        if (status_) status_(QStringLiteral("Applied to every game but those listed."));
    } else if (error) {
        dialogs::critical(this, QStringLiteral("Could not apply"),
                          QStringLiteral("Some game settings could not be written:\n\n") + *error);
    } else if (status_) {
        status_(QStringLiteral("✓  Applied to all games — %1 updated. Start your games as usual.").arg(changed));
    }
    refresh_summary();
    Q_EMIT applied();
}

}  // namespace kestrune::ui::pages
