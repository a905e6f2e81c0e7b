/*
 * Keeps the E Stop reachable while dialogs are open. One application-wide event filter, installed
 * by installEStopReach, catches the E Stop key before any window and refuses to close the main
 * window while dialogs wait. Dialogs are shown non-modal and waited for in their own nested event
 * loop by execKeepingEStop, which counts them on the filter and stacks them in waitingDialogs,
 * innermost last; the file, question, choice and warning helpers all go through it.
 * keepClearOfEStop moves a shown dialog off the button the filter holds.
 */
#include "ui/EStopReach.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace vorn::ui {

namespace {

// Sees every key press of the application before the window it goes to: a modal dialog or a
// focused line edit cannot swallow the E Stop key.
class EStopFilter final : public QObject {
 public:
  EStopFilter(QWidget* mainWindow, QAbstractButton* button, std::function<void()> press)
      : mainWindow_(mainWindow), button_(button), press_(std::move(press)) {}

  QAbstractButton* button() const { return button_; }
  // Dialogs now inside execKeepingEStop; while above zero the main window refuses to close.
  int waiting = 0;

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    // Filtered on qApp, it sees events for every object, so a focused editor or any dialog cannot
    // take the key first.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Only the bare key: with Shift or any other modifier the event passes on untouched.
      if (key->key() == kEStopKey && key->modifiers() == Qt::NoModifier) {
        // The press and its override both reach here; one latch is enough.
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && press_) press_();
        event->accept();
        // Accepting the shortcut override as well keeps the key from also firing a shortcut.
        return true;
      }
    }
    // The dialogs that wait live on the main window's call stack: it stays until they end.
    if (event->type() == QEvent::Close && target == mainWindow_ && waiting > 0) {
      event->ignore();
      return true;
    }
    return false;
  }

 private:
  QPointer<QWidget> mainWindow_;
  QPointer<QAbstractButton> button_;
  std::function<void()> press_;
};

// The one filter of the program; installEStopReach replaces it, removeEStopReach deletes it.
EStopFilter* filter = nullptr;
// The dialogs waiting in execKeepingEStop, the innermost last.
std::vector<QPointer<QDialog>> waitingDialogs;

}  // namespace

QString eStopKeyName() {
  return QKeySequence(kEStopKey).toString(QKeySequence::NativeText);
}

void installEStopReach(QWidget* mainWindow, QAbstractButton* button, std::function<void()> press) {
  removeEStopReach();
  filter = new EStopFilter(mainWindow, button, std::move(press));
  qApp->installEventFilter(filter);
}

void removeEStopReach() {
  if (!filter) return;
  qApp->removeEventFilter(filter);
  delete filter;
  filter = nullptr;
}

int dialogsWaiting() {
  return static_cast<int>(waitingDialogs.size());
}

QDialog* waitingDialog() {
  // From the innermost outwards, skipping dialogs already destroyed or hidden.
  for (auto at = waitingDialogs.rbegin(); at != waitingDialogs.rend(); ++at) {
    if (*at && (*at)->isVisible()) return *at;
  }
  return nullptr;
}

void keepClearOfEStop(QWidget& window) {
  QAbstractButton* button = filter ? filter->button() : nullptr;
  if (!button || !button->isVisible()) return;
  // The button's rectangle in screen coordinates, to compare with the window's frame.
  const QRect stop(button->mapToGlobal(QPoint(0, 0)), button->size());
  // The frame includes the title bar, so a covered button is caught there too.
  const QRect frame = window.frameGeometry();
  if (!frame.intersects(stop)) return;
  // To the right of the button if it fits on the screen, else below it.
  const QScreen* screen = window.screen() ? window.screen() : QApplication::primaryScreen();
  // With no screen at all, a 32768-pixel square stands in as the room available.
  const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
  // Example: a button ending at x 109 puts the window's frame at x 117, same top; if the frame's
  // right edge would pass the screen's, it goes below the button at its own left instead.
  QPoint to(stop.right() + 8, frame.top());
  if (to.x() + frame.width() > room.right()) to = QPoint(frame.left(), stop.bottom() + 8);
  // move() places the window without its frame, so the frame's offset is added back.
  window.move(to + (window.pos() - frame.topLeft()));
}

int execKeepingEStop(QDialog& dialog) {
  // Non-modal, so the main window and its E Stop button still take clicks.
  dialog.setWindowModality(Qt::NonModal);
  QPointer<QDialog> alive(&dialog);
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  // A dialog deleted while waiting ends the loop as well as one that finishes.
  QObject::connect(&dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
  if (filter) ++filter->waiting;
  // Nested calls return innermost first, so the pop_back below always removes this dialog.
  waitingDialogs.emplace_back(&dialog);
  dialog.show();
  keepClearOfEStop(dialog);
  dialog.raise();
  dialog.activateWindow();
  // A dialog that closed itself while being shown is not waited for.
  if (dialog.isVisible()) loop.exec(QEventLoop::DialogExec);
  if (filter) --filter->waiting;
  waitingDialogs.pop_back();
  // A dialog destroyed while waiting counts as rejected.
  return alive ? alive->result() : QDialog::Rejected;
}

namespace {

QString chooseFile(QWidget* parent, const QString& caption, const QString& folder,
                   const QString& filters, QString* selectedFilter, bool save) {
  QFileDialog dialog(parent, caption, folder, filters);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A non-empty selectedFilter is the filter shown first; on acceptance it is replaced by the one
  // chosen.
  if (selectedFilter && !selectedFilter->isEmpty()) dialog.selectNameFilter(*selectedFilter);
  // Cancelling, or accepting with no file, gives an empty string.
  if (execKeepingEStop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return QString();
  }
  if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
  return dialog.selectedFiles().first();
}

}  // namespace

QString openFileKeepingEStop(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filters, QString* selectedFilter) {
  return chooseFile(parent, caption, folder, filters, selectedFilter, false);
}

QString saveFileKeepingEStop(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filters) {
  return chooseFile(parent, caption, folder, filters, nullptr, true);
}

bool askKeepingEStop(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  // Anything but Yes, including a destroyed box, gives false; No is the default.
  return execKeepingEStop(box) == QMessageBox::Yes;
}

int chooseKeepingEStop(QWidget* parent, const QString& title, const QString& text,
                       const QStringList& buttons) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  std::vector<QPushButton*> pressed;
  for (const QString& caption : buttons) {
    pressed.push_back(box.addButton(
        caption, pressed.empty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
  }
  // With no buttons no box is shown and the answer is -1.
  if (pressed.empty()) return -1;
  box.setDefaultButton(pressed.front());
  box.setEscapeButton(pressed.back());
  execKeepingEStop(box);
  const auto at = std::find(pressed.begin(), pressed.end(), box.clickedButton());
  // No button clicked, as when the box is closed, counts as the last: with "Save", "Discard",
  // "Cancel", closing gives 2.
  return at == pressed.end() ? static_cast<int>(pressed.size()) - 1
                             : static_cast<int>(at - pressed.begin());
}

void warnKeepingEStop(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  execKeepingEStop(box);
}

}  // namespace vorn::ui
