#pragma once

#include <QMessageBox>
#include <QString>

#include <QStringList>

#include <optional>
#include <vector>

class QWidget;

// Every modal question, warning and input the window asks goes through here, so that tests
// can answer them without a real click: in test mode a box is not shown but recorded, and
// answered from a queue the test filled (an empty queue answers "cancel").
namespace kestrune::ui::dialogs {

// A box with two buttons; true when the accept button was clicked. Closing the box counts as
// not clicked.
bool ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text, const QString& accept,
         const QString& reject);
// One button of a `choose` box.
struct Choice {
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    bool enabled = true;
};
// A rich-text box with several buttons; the index of the button clicked, or -1 when the box was
// closed without one (closing counts as the reject button when there is one).
int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const std::vector<Choice>& choices);
// Yes and No; true on Yes.
bool question(QWidget* parent, const QString& title, const QString& text);
// One OK button.
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
void information(QWidget* parent, const QString& title, const QString& text);

// A file to open, or absent when cancelled.
std::optional<QString> open_file(QWidget* parent, const QString& title, const QString& folder, const QString& filters);
// A line of text, or absent when cancelled.
std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label, const QString& text);

// One entry of a `pick` list: a first line, more lines under it, and whether it may be picked
// (an entry that may not is shown greyed, with `note` saying why).
struct Entry {
    QString title;
    QStringList lines;
    bool enabled = true;
    QString note;
};
// A list to pick one entry from, with `accept` and "Cancel" buttons; the index picked, or absent
// when cancelled or closed.
std::optional<int> pick(QWidget* parent, const QString& title, const QString& text, const std::vector<Entry>& entries,
                        const QString& accept);

// ---- test mode ---------------------------------------------------------------------------
struct Shown {
    QString kind;  // "ask", "question", "warning", "critical", "information", "open_file", "get_text", "choose", "pick"
    QString title;
    QString text;
    QStringList buttons;   // `choose` boxes: every button's text, in order; `pick` lists: every entry's
                           // title and lines, one text each
    QStringList disabled;  // … and those that could not be clicked or picked
};

// Switches test mode on (for the rest of the process) and queues answers: a bool for ask and
// question boxes, a text (or absent for cancel) for open_file and get_text.
void answer_next(bool accept);
void answer_next(std::optional<QString> text);
// For a `choose` box: the index of the button to click, or -1 to close it; for a `pick` list the
// index of the entry to pick (one that may not be picked, or -1, cancels).
void answer_next_choice(int index);
// The boxes recorded since the last call, oldest first.
std::vector<Shown> take_shown();
// Drops queued answers and recorded boxes.
void reset();

}  // namespace kestrune::ui::dialogs
