/*
 * Shows the window's message boxes, pick list and text and file inputs, or in test mode answers
 * them from a queue without showing anything. Functions with a single plain result call answered
 * first and open the real box only when it returns nothing; choose and pick do the same steps
 * themselves because they also record their buttons or entries. The answer helpers put typed
 * values in the queue, and as_bool, as_index and as_text turn them into what the asking function
 * returns. Queue, record and mode switch live in one static object, and answers are used strictly
 * in the order they were queued.
 */
#include "kestrune/ui/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QInputDialog>
#include <QPushButton>

#include <algorithm>
#include <deque>
#include <variant>

namespace kestrune::ui::dialogs {

namespace {

using Answer = std::variant<bool, std::optional<QString>, int>;

// Only the GUI thread asks questions, so plain state is enough.
struct TestMode {
    // Set to true by each of the test functions below and not set back by any of them, so one call
    // is enough to keep real boxes away.
    bool on = false;
    std::deque<Answer> answers;
    std::vector<Shown> shown;
};

TestMode& test_mode() {
    static TestMode mode;
    return mode;
}

// In test mode: records the box and takes the next answer, if any.
std::optional<Answer> answered(const QString& kind, const QString& title, const QString& text) {
    TestMode& mode = test_mode();
    // Nothing returned means that test mode is off and the caller has to show the real box.
    if (!mode.on) return std::nullopt;
    mode.shown.push_back({kind, title, text, {}, {}});
    // False serves as cancel for each kind of caller: as_bool gives false, as_index -1 and as_text
    // nothing.
    if (mode.answers.empty()) return Answer(false);
    Answer next = mode.answers.front();
    mode.answers.pop_front();
    return next;
}

// Accepts whichever type was queued: an index counts as yes from 0 up, a text when it is present,
// even if it is an empty string. After the first two tests only the text type is left, so the
// final get cannot throw.
bool as_bool(const Answer& answer) {
    if (const bool* yes = std::get_if<bool>(&answer)) return *yes;
    if (const int* index = std::get_if<int>(&answer)) return *index >= 0;
    return std::get<std::optional<QString>>(answer).has_value();
}

// Only a queued int gives an index; a queued true becomes -1 and therefore reads as closing the
// box.
int as_index(const Answer& answer) {
    if (const int* index = std::get_if<int>(&answer)) return *index;
    return -1;
}

// A queued bool or index gives nothing here, which the caller takes as cancel.
std::optional<QString> as_text(const Answer& answer) {
    if (const auto* text = std::get_if<std::optional<QString>>(&answer)) return *text;
    return std::nullopt;
}

// The button that goes ahead is the filled one; the others are plain grey. A plain button
// would take the accent as its text colour, which reads as a warning on the red accent.
void look_of(QPushButton* button, QMessageBox::ButtonRole role) {
    // Only the object name is set, no colours. Accept and Yes roles give "primary"; any other
    // role, a destructive one included, gives "secondary".
    button->setObjectName(role == QMessageBox::AcceptRole || role == QMessageBox::YesRole ? QStringLiteral("primary")
                                                                                            : QStringLiteral("secondary"));
}

void notify(QWidget* parent, QMessageBox::Icon icon, const QString& kind, const QString& title, const QString& text) {
    // Tests whether there is an answer, not what it says, so a queued false also skips the box. A
    // notice uses up one queued answer like a question does: a test expecting a warning and then a
    // question needs two entries, the second for the question.
    if (answered(kind, title, text)) return;
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace

bool ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text, const QString& accept,
         const QString& reject) {
    if (const auto answer = answered(QStringLiteral("ask"), title, text)) return as_bool(*answer);
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    // The text is read as markup, so callers may use tags, and literal angle brackets in it need
    // escaping.
    box.setTextFormat(Qt::RichText);
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    look_of(yes, QMessageBox::AcceptRole);
    look_of(box.addButton(reject, QMessageBox::RejectRole), QMessageBox::RejectRole);
    box.exec();
    // Closing the box reports the reject button or none, and neither equals the accept button, so
    // the result is false.
    return box.clickedButton() == yes;
}

int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const std::vector<Choice>& choices) {
    if (test_mode().on) {
        // Recorded here instead of through answered, which has no button lists to fill in.
        Shown shown{QStringLiteral("choose"), title, text, {}, {}};
        for (const Choice& choice : choices) {
            shown.buttons << choice.text;
            if (!choice.enabled) shown.disabled << choice.text;
        }
        test_mode().shown.push_back(shown);
        if (test_mode().answers.empty()) return -1;
        const Answer next = test_mode().answers.front();
        test_mode().answers.pop_front();
        // The queued index is returned as it is, without comparing it with the choices; pick does
        // compare.
        return as_index(next);
    }
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::RichText);
    // Kept in the order of the choices, because QMessageBox arranges its buttons by role and
    // platform. The position in this vector is the index returned.
    std::vector<QAbstractButton*> buttons;
    for (const Choice& choice : choices) {
        QPushButton* button = box.addButton(choice.text, choice.role);
        look_of(button, choice.role);
        button->setEnabled(choice.enabled);
        buttons.push_back(button);
    }
    box.exec();
    const auto clicked = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    // Without a clicked button the search ends at end(), which becomes -1. Clicking the third
    // choice gives 2.
    return clicked == buttons.end() ? -1 : static_cast<int>(clicked - buttons.begin());
}

std::optional<int> pick(QWidget* parent, const QString& title, const QString& text, const std::vector<Entry>& entries,
                        const QString& accept) {
    // Used for both the test record and the visible list, so tests see the same title and lines as
    // the user.
    const auto shown_text = [](const Entry& entry) { return QStringList(entry.title) + entry.lines; };
    if (test_mode().on) {
        Shown shown{QStringLiteral("pick"), title, text, {}, {}};
        for (const Entry& entry : entries) {
            shown.buttons << shown_text(entry).join(QLatin1Char('\n'));
            if (!entry.enabled) shown.disabled << shown.buttons.back();
        }
        test_mode().shown.push_back(shown);
        if (test_mode().answers.empty()) return std::nullopt;
        // Converted to an int before pop_front, which destroys the queued element.
        const int index = as_index(test_mode().answers.front());
        test_mode().answers.pop_front();
        // Mirrors what a user could do: with three entries of which the last is disabled, 0 and 1
        // are returned, while 2, 3 and -1 all count as cancel.
        if (index < 0 || index >= static_cast<int>(entries.size()) || !entries[static_cast<size_t>(index)].enabled) return std::nullopt;
        return index;
    }
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setMinimumSize(620, 440);
    auto* lay = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    lay->addWidget(label);
    // This and the other widgets are created without a parent; adding them to the layout hands
    // them to the dialog, which deletes them when it leaves scope.
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("pick_list"));
    list->setWordWrap(true);
    list->setSpacing(5);
    for (const Entry& entry : entries) {
        QStringList lines = shown_text(entry);
        if (!entry.enabled && !entry.note.isEmpty()) lines << entry.note;
        // Passing the list to the constructor appends the item, so row numbers match the positions
        // in entries. Sorting the list or adding heading rows would break the index returned at
        // the end.
        auto* item = new QListWidgetItem(lines.join(QStringLiteral("\n      ")), list);
        if (!entry.enabled) {
            // Clearing both flags greys the item and keeps it from being selected, so it cannot
            // enable the accept button.
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            item->setToolTip(entry.note);
        }
    }
    lay->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(accept, QDialogButtonBox::AcceptRole);
    look_of(ok, QMessageBox::AcceptRole);
    look_of(buttons->addButton(QDialogButtonBox::Cancel), QMessageBox::RejectRole);
    // Nothing is selected at first; the selection handler enables the button as soon as an entry
    // is.
    ok->setEnabled(false);
    QObject::connect(list, &QListWidget::itemSelectionChanged, ok, [ok, list] { ok->setEnabled(!list->selectedItems().isEmpty()); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, [&dialog](QListWidgetItem* item) {
        // A double click bypasses the accept button, so the item's own flag is checked here.
        if (item->flags() & Qt::ItemIsEnabled) dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    lay->addWidget(buttons);
    // The selection is tested even after an accept, because first() needs a list that is not
    // empty.
    if (dialog.exec() != QDialog::Accepted || list->selectedItems().isEmpty()) return std::nullopt;
    return list->row(list->selectedItems().first());
}

bool question(QWidget* parent, const QString& title, const QString& text) {
    if (const auto answer = answered(QStringLiteral("question"), title, text)) return as_bool(*answer);
    // Only Yes gives true; leaving the box with Escape counts as No.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void warning(QWidget* parent, const QString& title, const QString& text) {
    notify(parent, QMessageBox::Warning, QStringLiteral("warning"), title, text);
}

void critical(QWidget* parent, const QString& title, const QString& text) {
    notify(parent, QMessageBox::Critical, QStringLiteral("critical"), title, text);
}

void information(QWidget* parent, const QString& title, const QString& text) {
    notify(parent, QMessageBox::Information, QStringLiteral("information"), title, text);
}

std::optional<QString> open_file(QWidget* parent, const QString& title, const QString& folder, const QString& filters) {
    // The record holds the start folder in its text field; the filters are not recorded.
    if (const auto answer = answered(QStringLiteral("open_file"), title, folder)) return as_text(*answer);
    const QString path = QFileDialog::getOpenFileName(parent, title, folder, filters);
    // Qt reports a cancelled file dialog as an empty string, which becomes an absent value here.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label, const QString& text) {
    if (const auto answer = answered(QStringLiteral("get_text"), title, label)) return as_text(*answer);
    bool ok = false;
    const QString entered = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    // The flag tells a cancel from an empty input: OK on an empty field returns a present but
    // empty string.
    if (!ok) return std::nullopt;
    return entered;
}

void answer_next(bool accept) {
    test_mode().on = true;
    test_mode().answers.emplace_back(accept);
}

// Pass a QString or nullopt. A plain string literal would convert to bool first and select the
// other overload, queuing true instead of the text.
void answer_next(std::optional<QString> text) {
    test_mode().on = true;
    test_mode().answers.emplace_back(std::move(text));
}

// Has its own name because an int given to answer_next would become a bool, and the index would be
// lost.
void answer_next_choice(int index) {
    test_mode().on = true;
    test_mode().answers.emplace_back(index);
}

std::vector<Shown> take_shown() {
    test_mode().on = true;
    // Hands over the record and leaves an empty one behind, so a box is reported once. Queued
    // answers stay.
    return std::exchange(test_mode().shown, {});
}

// Meant for a fresh start between tests: leftovers from one would otherwise answer the next one's
// boxes. Test mode itself stays on.
void reset() {
    test_mode().on = true;
    test_mode().answers.clear();
    test_mode().shown.clear();
}

}  // namespace kestrune::ui::dialogs
