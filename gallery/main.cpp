// kestrune-gallery OUTDIR: paints every styled widget, row kind and painted graphic of the
// interface once per accent set, offscreen, and saves the pictures as PNG files, so the
// look can be checked after every change without starting the program.

#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

using namespace kestrune::ui;
using kit::rows::RowKind;
using kit::rows::RowLook;
using kit::widgets::label;

using kestrune::system::gpu_detect::Vendor;
using kestrune::launch::ToolVendor;

// A new layout without margins on a transparent holder (its parentWidget()).
template <class Layout>
Layout* clear_layout(int spacing) {
    // The holder has no parent at first. Building the layout with it as argument installs the
    // layout on the holder, which is why callers hand back lay->parentWidget(). The holder, with
    // the layout and its children, gets an owner when it is added to an outer layout; until then
    // the caller is responsible for it.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("clear"));
    auto* lay = new Layout(holder);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(spacing);
    return lay;
}

// Children sit at their own height on a common middle line. The stretch at the end takes up
// leftover width, so fixed-width children stay together at the left instead of being spread over
// the line.
QWidget* hbox(std::initializer_list<QWidget*> children, int spacing = 10) {
    auto* lay = clear_layout<QHBoxLayout>(spacing);
    for (auto* child : children) lay->addWidget(child, 0, Qt::AlignVCenter);
    lay->addStretch();
    return lay->parentWidget();
}

// The label takes its size from the pixmap in logical pixels, so a picture painted at a pixel
// ratio of 2 fills half as many layout units as it has device pixels in each direction.
QLabel* picture(const QPixmap& pixmap) {
    auto* result = new QLabel;
    result->setPixmap(pixmap);
    return result;
}

QWidget* captioned(QWidget* content, const QString& caption) {
    auto* lay = clear_layout<QVBoxLayout>(4);
    lay->addWidget(content, 0, Qt::AlignHCenter);
    lay->addWidget(label(caption, QStringLiteral("dim")), 0, Qt::AlignHCenter);
    return lay->parentWidget();
}

// Changes the given button and hands the same pointer back, so that it can stand inside an hbox()
// list; nothing is copied.
QPushButton* disabled(QPushButton* button) {
    button->setEnabled(false);
    return button;
}

QPushButton* checked(QPushButton* button, bool on) {
    // This has to come first: Qt ignores setChecked(true) on a button that is not checkable, and
    // the checked look would be missing from the picture.
    button->setCheckable(true);
    button->setChecked(on);
    return button;
}

kit::widgets::ToggleSwitch* toggle(bool on, bool enabled) {
    auto* result = new kit::widgets::ToggleSwitch;
    result->set_quiet(on);
    result->setEnabled(enabled);
    return result;
}

QWidget* buttons_card() {
    auto [frame, lay] = kit::widgets::card(12);
    lay->addWidget(label(QStringLiteral("BUTTONS"), QStringLiteral("section")));
    lay->addWidget(hbox({kit::widgets::button(QStringLiteral("Save"), QStringLiteral("primary")),
                         kit::widgets::button(QStringLiteral("Revert"), QStringLiteral("secondary")),
                         kit::widgets::button(QStringLiteral("Open folder")),
                         kit::widgets::button(QStringLiteral("Optimize"), QStringLiteral("outline")),
                         disabled(kit::widgets::button(QStringLiteral("Saved"), QStringLiteral("primary")))}));
    // The icon button appears twice with the same sign, unchecked and checked, to compare the two
    // states side by side. In Qt button text a single "&" marks a shortcut key, so "Tips & tricks"
    // also shows whether the sign reaches the picture.
    lay->addWidget(hbox({kit::widgets::button(QStringLiteral("Tips & tricks"), QStringLiteral("secondary")),
                         checked(kit::widgets::button(QStringLiteral("Library"), QStringLiteral("tab")), true),
                         checked(kit::widgets::button(QStringLiteral("Graphics"), QStringLiteral("tab")), false),
                         checked(kit::widgets::button(QStringLiteral("☰"), QStringLiteral("icon")), false),
                         checked(kit::widgets::button(QStringLiteral("☰"), QStringLiteral("icon")), true),
                         disabled(kit::widgets::button(QStringLiteral("Disabled")))}));
    return frame;
}

QWidget* chips_card() {
    auto [frame, lay] = kit::widgets::card(12);
    lay->addWidget(label(QStringLiteral("CHIPS, BANNERS AND CHOICES"), QStringLiteral("section")));
    // The colours are looked up while the chips are built, so a chip keeps those of the accent set
    // chosen at that moment. The last chip passes a second colour as well, to show that variant
    // beside the one-colour chips.
    lay->addWidget(hbox({kit::widgets::chip(QStringLiteral("Ready"), kit::theme::P(u"success")),
                         kit::widgets::chip(QStringLiteral("Needs Steam closed"), kit::theme::P(u"warning")),
                         kit::widgets::chip(QStringLiteral("GPU name"), kit::theme::P(u"accent")),
                         kit::widgets::chip(QStringLiteral("CachyOS Proton"), kit::theme::proton_colour(ToolVendor::cachy)),
                         kit::widgets::chip(QStringLiteral("GE-Proton"), kit::theme::proton_colour(ToolVendor::ge)),
                         kit::widgets::chip(QStringLiteral("Proton 9.0"), kit::theme::proton_colour(ToolVendor::valve)),
                         kit::widgets::chip(QStringLiteral("Solid"), kit::theme::P(u"on_accent"), kit::theme::P(u"accent_btn"))},
                        6));
    lay->addWidget(kit::widgets::banner(QStringLiteral("<b>Steam is running.</b> It will be closed before saving.")));
    lay->addWidget(kit::widgets::banner(QStringLiteral("✓  Saved to Steam."), QStringLiteral("success")));
    lay->addWidget(kit::widgets::banner(QStringLiteral("Could not write the launch options: disk full."), QStringLiteral("error")));
    auto* filter = new kit::widgets::Segmented({{QStringLiteral("all"), QStringLiteral("All")},
                                           {QStringLiteral("profile"), QStringLiteral("✦ Profile")},
                                           {QStringLiteral("tuned"), QStringLiteral("Tuned")}});
    // The choice is named by its key, the first string of the pair, not by the caption: "profile"
    // selects "✦ Profile".
    filter->set_value(QStringLiteral("profile"));
    // A single segment is the edge case in which the first and the last one are the same.
    auto* single = new kit::widgets::Segmented({{QStringLiteral("one"), QStringLiteral("Only choice")}});
    single->set_value(QStringLiteral("one"));
    lay->addWidget(hbox({filter, single}));
    // The four pairs of on or off with enabled or disabled, so that a change to one state can be
    // compared with the other three.
    lay->addWidget(hbox({captioned(toggle(false, true), QStringLiteral("off")),
                         captioned(toggle(true, true), QStringLiteral("on")),
                         captioned(toggle(false, false), QStringLiteral("off, disabled")),
                         captioned(toggle(true, false), QStringLiteral("on, disabled"))},
                        18));
    return frame;
}

QWidget* inputs_card() {
    auto [frame, lay] = kit::widgets::card(12);
    lay->addWidget(label(QStringLiteral("INPUTS"), QStringLiteral("section")));
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search games"));
    auto* typed = new QLineEdit(QStringLiteral("PROTON_LOG=1"));
    auto* narrow = kit::widgets::combo();
    // Marks this box for open_list(), which searches the page for the property. Without the mark
    // open_list() gives a null pixmap, saving it fails, and the program ends with 1.
    narrow->setProperty("gallery_list", true);
    // The second entry is much longer than the first, which is the selected one, so the list
    // picture shows how long text fits.
    narrow->addItems({QStringLiteral("Steam"), QStringLiteral("Heroic (Epic, GOG and Amazon)"), QStringLiteral("Lutris")});
    auto* off = kit::widgets::combo();
    off->addItem(QStringLiteral("Unavailable"));
    off->setEnabled(false);
    lay->addWidget(hbox({search, typed}));
    auto* box_on = new QCheckBox(QStringLiteral("Check at start"));
    box_on->setChecked(true);
    lay->addWidget(hbox({narrow, off, box_on, new QCheckBox(QStringLiteral("Unchecked"))}));
    auto* log = new QTextEdit;
    // Two lines in a box of fixed height, to check line spacing and padding in a small text area.
    log->setPlainText(QStringLiteral("gamemoderun mangohud %command% -novid\nDXVK_ASYNC=1 PROTON_ENABLE_NVAPI=1"));
    log->setFixedHeight(64);
    lay->addWidget(log);
    return frame;
}

QWidget* settings_card() {
    auto* card = new kit::rows::Section(QStringLiteral("Optional tools"), kit::rows::SectionLook::card);
    // add() hands back the row it was given, so each row is created, added and then set up through
    // the same pointer.
    auto* gamemode = card->add(new kit::rows::Row(QStringLiteral("GameMode"), {}, QStringLiteral("Raises CPU priority while a game runs."),
                                             RowKind::text, RowLook::card));
    gamemode->set_control(kit::widgets::chip(QStringLiteral("Installed"), kit::theme::P(u"success")));
    auto* mangohud = card->add(new kit::rows::Row(QStringLiteral("MangoHud"), {}, QStringLiteral("The frame-rate and temperature overlay."),
                                             RowKind::toggle, RowLook::card));
    mangohud->set_checked(true);
    mangohud->set_note(QStringLiteral("Not found. Install it from your distribution's packages."));
    // Hidden through the card while it has shown rows on both sides, so the picture tells whether
    // the card closes up around the missing row.
    auto* hidden = card->add(new kit::rows::Row(QStringLiteral("Hidden row"), {}, {}, RowKind::toggle, RowLook::card));
    card->set_row_visible(hidden, false);
    // The "&" in the title shows whether the row draws it as text or takes it for a shortcut mark.
    auto* picker = card->add(new kit::rows::Row(QStringLiteral("Renderer & API"), {}, {}, RowKind::combo, RowLook::card));
    picker->combo()->addItems({QStringLiteral("Automatic"), QStringLiteral("Vulkan")});
    return card;
}

QWidget* rows_section() {
    auto* section = new kit::rows::Section(QStringLiteral("Graphics"), kit::rows::SectionLook::stack, QStringLiteral("Optimize"));
    // Written by hand to match the rows below: MangoHud and Frame cap are checked and Vertical
    // sync is set on, which makes 3. Switching another row on or off here means changing this text
    // too.
    section->set_side_text(QStringLiteral("3 active"));

    auto* on = section->add(new kit::rows::Row(QStringLiteral("MangoHud"), QStringLiteral("Shows the performance overlay."),
                                          QStringLiteral("Overlay with frame rate and temperatures")));
    on->set_checked(true);
    // A switched-on row that also carries a value text, to set beside the plain switched-on row
    // above it.
    auto* custom = section->add(new kit::rows::Row(QStringLiteral("Frame cap"), QStringLiteral("Limits the frame rate.")));
    custom->set_checked(true);
    custom->set_value_text(QStringLiteral("60 FPS"));
    section->add(new kit::rows::Row(QStringLiteral("Log shader compiles"), {}, {}, RowKind::toggle, RowLook::section_sub));
    auto* unavailable = section->add(new kit::rows::Row(QStringLiteral("vkBasalt"), QStringLiteral("Sharpening.")));
    unavailable->set_note(QStringLiteral("vkBasalt is not installed. See Settings → Optional tools."));
    unavailable->set_available(false);

    auto* choice = section->add(new kit::rows::Row(QStringLiteral("Vertical sync"), QStringLiteral("How frames are presented."),
                                              {}, RowKind::combo));
    // Each entry has a caption and a data string, and the default entry's data is empty. The
    // set_combo() call below is given the data "mailbox", not the caption "Mailbox (low latency)",
    // so captions can be reworded without touching the selection.
    choice->combo()->addItem(QStringLiteral("Game default"), QString());
    choice->combo()->addItem(QStringLiteral("Mailbox (low latency)"), QStringLiteral("mailbox"));
    kit::rows::set_combo(choice->combo(), QStringLiteral("mailbox"));
    choice->set_on(true);

    auto* slider = section->add(new kit::rows::Row(QStringLiteral("Sharpness"), QStringLiteral("0 is off."), {}, RowKind::slider));
    slider->set_slider(0, 100, 60, 5);
    // A second slider, made unavailable, to compare with the available one just above.
    auto* slider_off = section->add(new kit::rows::Row(QStringLiteral("FSR sharpness"), {}, {}, RowKind::slider));
    slider_off->set_slider(0, 20, 5);
    slider_off->set_available(false);

    auto* text = section->add(new kit::rows::Row(QStringLiteral("Proton"), {}, {}, RowKind::text));
    text->set_value_text(QStringLiteral("GE-Proton9-20 (chosen in Steam)"));
    return section;
}

QWidget* expanders() {
    auto* lay = clear_layout<QVBoxLayout>(8);
    // This one stays as its constructor leaves it, while the one below is given a body row and
    // opened, so both forms are in the picture.
    lay->addWidget(new kit::rows::Expander(QStringLiteral("Advanced"),
                                      QStringLiteral("CPU priority, shader cache, global settings, Proton log, game folder")));
    auto* open = new kit::rows::Expander(QStringLiteral("Expert"), QStringLiteral("more settings, extra launch arguments"));
    auto* inside = new kit::rows::Row(QStringLiteral("Extra arguments"), {}, {}, RowKind::text);
    inside->set_value_text(QStringLiteral("-novid -high"));
    open->body_lay->addWidget(inside);
    open->set_open(true);
    lay->addWidget(open);
    return lay->parentWidget();
}

QWidget* stats() {
    auto [frame, boxes] = kit::rows::stats_card({QStringLiteral("Last played"), QStringLiteral("Play time"),
                                            QStringLiteral("Proton"), QStringLiteral("Graphics card")});
    // The boxes are looked up by the same captions that were passed to stats_card(). A caption
    // changed in one place must be changed in the other, or the lookup no longer finds its box.
    boxes[QStringLiteral("Last played")]->set(QStringLiteral("3 days ago"));
    boxes[QStringLiteral("Play time")]->set(QStringLiteral("41 h"));
    boxes[QStringLiteral("Proton")]->set(QStringLiteral("GE-Proton9-20"), kit::theme::proton_colour(ToolVendor::ge));
    auto* gpu = kit::widgets::combo();
    gpu->setObjectName(QStringLiteral("statCombo"));
    gpu->addItems({QStringLiteral("Radeon RX 7800 XT"), QStringLiteral("Integrated")});
    // The fourth box gets a drop-down where the other three get a text, so both kinds of content
    // are seen in one card.
    boxes[QStringLiteral("Graphics card")]->add_widget(gpu);
    boxes[QStringLiteral("Graphics card")]->show_widget(true);
    return frame;
}

QWidget* tiles() {
    auto* grid = clear_layout<QGridLayout>(12);

    auto* usage = new kit::graphics::StatTile(QStringLiteral("GPU utilization"), kit::theme::metric_colour(u"gpu"), 100.0);
    // 40 readings with a gap of absent ones in the middle and one above the fixed top.
    for (int i = 0; i < 40; ++i) {
        // A wave between 20 and 70 around 45. Dividing by 3.0 keeps the fraction, and 40 steps
        // cover about two full waves: reading 0 is 45, and reading 3 is 45 + 25 · sin(1), about
        // 66.
        std::optional<double> reading = 45 + 25 * std::sin(i / 3.0);
        // Readings 18 to 22 are absent, five in a row, with real ones on both sides, so the chart
        // has to deal with a break inside the curve.
        if (i >= 18 && i < 23) reading.reset();
        if (i == 30) reading = 140;
        // The text is made from the number only when there is one, because reading an empty
        // optional is undefined behaviour. Rounding makes the last reading, about 55.5, come out
        // as "56 %".
        usage->update_value(reading, reading ? QStringLiteral("%1 %").arg(std::lround(*reading)) : QString(),
                            QStringLiteral("gap, and 140 drawn at the top"));
    }
    auto* temp = new kit::graphics::StatTile(QStringLiteral("GPU temperature"), kit::theme::metric_colour(u"temp"), 110.0);
    // A saw-tooth: it climbs from 55 to 82.5 in steps of 2.5 and starts again every 12 readings,
    // so 60 readings give five climbs with four sharp drops between them. The last one, 59 % 12 =
    // 11, gives 82.5.
    for (int i = 0; i < 60; ++i) temp->update_value(55 + (i % 12) * 2.5, QStringLiteral("%1 °C").arg(55 + (i % 12) * 2.5));
    // No fixed top is passed here, unlike for the two tiles above. With every reading at 0, a
    // scale taken from the readings alone would have no height, which makes this the edge case for
    // scaling.
    auto* power = new kit::graphics::StatTile(QStringLiteral("GPU power"), kit::theme::metric_colour(u"power"));
    for (int i = 0; i < 20; ++i) power->update_value(0.0, QStringLiteral("0 W"), QStringLiteral("all zero: flat on the baseline"));
    auto* absent = new kit::graphics::StatTile(QStringLiteral("GPU fan"), kit::theme::metric_colour(u"cpu"));
    // The only update carries no value, so this tile has no reading to draw at all, unlike the gap
    // in the first tile, which has neighbours.
    absent->update_value(std::nullopt, {}, QStringLiteral("no reading"));
    grid->addWidget(usage, 0, 0);
    grid->addWidget(temp, 0, 1);
    grid->addWidget(power, 1, 0);
    grid->addWidget(absent, 1, 1);
    return grid->parentWidget();
}

QImage landscape_cover() {
    // The pixels of a new QImage are uninitialized; the gradient below covers the whole rectangle
    // and so gives each of them a value.
    QImage image(640, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 640, 0);
    sky.setColorAt(0, QColor(QStringLiteral("#1b3a5c")));
    sky.setColorAt(1, QColor(QStringLiteral("#e07a3f")));
    painter.fillRect(image.rect(), sky);
    // Eight blocks 40 wide with gaps of 40, at x = 0, 80 and so on to 560, filling the lowest 100
    // rows. They leave the upper 200 rows free for the text.
    for (int x = 0; x < 640; x += 80) painter.fillRect(x, 200, 40, 100, QColor(QStringLiteral("#0d1b2a")));
    painter.setPen(Qt::white);
    QFont font;
    // Set in pixels rather than points, so the text keeps its size in the image whatever the
    // screen resolution is.
    font.setPixelSize(48);
    font.setBold(true);
    painter.setFont(font);
    // The three words and the colour change from left to right tell which part of the wide picture
    // is left when it is cut to an upright tile.
    painter.drawText(QRect(0, 0, 640, 200), Qt::AlignCenter, QStringLiteral("LEFT · MIDDLE · RIGHT"));
    return image;
}

QWidget* covers(const QString& landscape_path) {
    // The same file is used in two ways: loaded here for rounded(), and given as a path to
    // render_tile(). It must therefore exist before this call; main() writes it ahead of the loop
    // and keeps its folder until the end. The tiles with {} for a path show the generated cover.
    const QPixmap landscape = QPixmap::fromImage(QImage(landscape_path));
    return hbox({captioned(picture(kit::graphics::render_tile({}, QStringLiteral("Cyberpunk 2077"), true, true, QStringLiteral("Steam"))),
                           QStringLiteral("generated, all badges")),
                 captioned(picture(kit::graphics::render_tile({}, QStringLiteral("Hollow Knight"), false, false)),
                           QStringLiteral("generated, no badges")),
                 captioned(picture(kit::graphics::render_tile(landscape_path, QStringLiteral("Landscape"), false, true,
                                                         QStringLiteral("Epic"))),
                           QStringLiteral("landscape cover")),
                 captioned(picture(kit::graphics::rounded(landscape, 120, 180, 10)), QStringLiteral("rounded 120 × 180")),
                 captioned(picture(kit::graphics::logo(64)), QStringLiteral("logo 64")),
                 captioned(picture(kit::graphics::logo(26)), QStringLiteral("logo 26"))},
                14);
}

QWidget* column(std::initializer_list<QWidget*> children) {
    auto* lay = clear_layout<QVBoxLayout>(14);
    for (auto* child : children) lay->addWidget(child);
    // Takes up the spare height, so that the shorter column keeps its cards at the top instead of
    // spreading them to match the taller one.
    lay->addStretch();
    return lay->parentWidget();
}

QWidget* gallery_page(const char* vendor, const QString& landscape_path) {
    auto* page = new QWidget;
    // A style sheet set on the page also applies to the widgets placed in it later. Its text is
    // fetched now, so the accent set must have been chosen before the page is built. The page has
    // no parent, and the caller has to delete it.
    page->setStyleSheet(kit::theme::stylesheet());
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(24, 22, 24, 24);
    lay->setSpacing(16);
    auto* brand = label(QStringLiteral("Kestrune"), QStringLiteral("brand"));
    lay->addWidget(hbox({picture(kit::graphics::logo(26)), brand,
                         label(QStringLiteral("Accent set \"%1\"").arg(QLatin1String(vendor)), QStringLiteral("h1")),
                         kit::widgets::chip(QStringLiteral("GPU chip"), kit::theme::P(u"accent"))},
                        12));
    auto* columns = new QHBoxLayout;
    columns->setSpacing(24);
    // Both columns have stretch 1, so they share the width equally as far as the minimum widths of
    // their cards allow.
    columns->addWidget(column({buttons_card(), chips_card(), inputs_card(), settings_card()}), 1);
    columns->addWidget(column({rows_section(), expanders(), stats()}), 1);
    lay->addLayout(columns);
    lay->addWidget(label(QStringLiteral("Painted graphics"), QStringLiteral("title2")));
    lay->addWidget(hbox({tiles(), covers(landscape_path)}, 24));
    return page;
}

// The narrow drop-down's list, opened and grabbed on its own.
QPixmap open_list(QWidget* page) {
    for (auto* box : page->findChildren<QComboBox*>()) {
        // A widget without this property gives an invalid value, which reads as false, so the
        // other drop-downs of the page are passed over.
        if (!box->property("gallery_list").toBool()) continue;
        // The list opens in a window of its own, so a grab of the page does not contain it. The
        // page must already be shown; processing events then lets the list be laid out and painted
        // before it is grabbed.
        box->showPopup();
        QApplication::processEvents();
        // view() is the list inside the popup, and its window() is the popup with its frame. The
        // grab is a picture of its own, so the popup can be closed before it is returned.
        QPixmap shot = box->view()->window()->grab();
        box->hidePopup();
        return shot;
    }
    return {};
}

bool save(const QPixmap& pixmap, const QString& path) {
    // Saving also fails for a null pixmap, so a list that open_list() did not find is reported
    // here like a file that could not be written. Written paths go to standard output and errors
    // to standard error, which keeps the output a plain list of files.
    if (!pixmap.save(path, "PNG")) {
        std::fprintf(stderr, "kestrune-gallery: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    // A value already set is kept, so the gallery can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Checked after the QApplication is made, because that removes Qt's own options from argc and
    // argv: "kestrune-gallery -platform offscreen out" starts with 4 arguments and arrives here
    // with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrune-gallery OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates OUTDIR itself together with missing parent folders, and succeeds as well when it
    // already exists.
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "kestrune-gallery: could not create %s\n", argv[1]);
        return 1;
    }
    // The folder is deleted when this object goes out of scope, so it has to live until the last
    // page has read the landscape picture.
    QTemporaryDir scratch;
    const QString landscape_path = scratch.filePath(QStringLiteral("landscape.png"));
    // Drawn once for all accent sets, since it uses fixed colours. It contains text, and Qt needs
    // the application object for fonts, so this cannot move above it.
    landscape_cover().save(landscape_path);

    bool ok = true;
    for (const Vendor vendor : kestrune::system::gpu_detect::VENDORS) {
        const std::string text(kestrune::system::gpu_detect::vendor_text(vendor));
        // Has to come before the page is built: the style sheet, chip colours and painted graphics
        // are fetched during building, and the page would otherwise show the previous accent set.
        kit::theme::set_vendor(vendor);
        QWidget* page = gallery_page(text.c_str(), landscape_path);
        // The height is the one the layout asks for, and the width is at least 1280: a hint of
        // 1100 × 900 becomes 1280 × 900, while 1500 × 900 stays as it is.
        page->resize(page->sizeHint().expandedTo(QSize(1280, 0)));
        page->show();
        // Lets the pending show, layout and paint events run, so that the grab sees the finished
        // page.
        QApplication::processEvents();
        const QString name = QString::fromStdString(text);
        // &= does not short-circuit, so after a failed save the remaining pictures are still made
        // and only the exit code tells of the failure.
        ok &= save(page->grab(), out.filePath(QStringLiteral("gallery-%1.png").arg(name)));
        ok &= save(open_list(page), out.filePath(QStringLiteral("list-%1.png").arg(name)));
        ok &= save(kit::graphics::render_tile({}, QStringLiteral("Cyberpunk 2077"), true, true, QStringLiteral("Steam")),
                   out.filePath(QStringLiteral("tile-%1.png").arg(name)));
        ok &= save(kit::graphics::logo(64), out.filePath(QStringLiteral("logo-%1.png").arg(name)));
        // The page has no parent, so nothing else would free it; its child widgets go with it. It
        // must outlast open_list(), which looks for the drop-down in it.
        delete page;
    }
    // The application icon: the logo in the vendor-neutral accent set, 256 device pixels
    // (logo() paints at a pixel ratio of 2, so 128 logical pixels).
    kit::theme::set_vendor(Vendor::unknown);
    ok &= save(kit::graphics::logo(128), out.filePath(QStringLiteral("icon.png")));
    return ok ? 0 : 1;
}
