// EStopReach - keeps the E Stop within the operator's reach whatever window is open: a key that
// latches it from every window of the program (dialogs and message boxes included), dialogs
// that wait for their answer without blocking the main window, and dialogs placed clear of the
// E Stop button.
#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <functional>

class QAbstractButton;
class QDialog;
class QWidget;

namespace vorn::ui {

// The key that latches the E Stop from every window. It never releases it: only the button does.
inline constexpr int kEStopKey = Qt::Key_F1;
QString eStopKeyName();

// Makes `button` the E Stop the dialogs keep clear of, and `press` what the key does (latch
// the stop and redraw). `mainWindow` is not closed while a dialog waits for its answer.
void installEStopReach(QWidget* mainWindow, QAbstractButton* button, std::function<void()> press);
// Undoes installEStopReach (the window is going).
void removeEStopReach();

// Shows `dialog` and waits for its answer like QDialog::exec, but without blocking the other
// windows, so the E Stop stays clickable; the dialog is placed clear of the E Stop button.
int execKeepingEStop(QDialog& dialog);
// Moves `window` (shown) so that it does not cover the E Stop button.
void keepClearOfEStop(QWidget& window);
// How many dialogs wait for an answer now, and the last one opened (null when none): what
// QApplication::activeModalWidget() gave while they were modal.
int dialogsWaiting();
QDialog* waitingDialog();

// QFileDialog::getOpenFileName and getSaveFileName, waiting as execKeepingEStop does. Empty
// when the operator cancels; `selectedFilter`, when given, is the filter chosen first and then.
QString openFileKeepingEStop(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filters, QString* selectedFilter = nullptr);
QString saveFileKeepingEStop(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filters = QString());
// QMessageBox::question and warning, likewise.
bool askKeepingEStop(QWidget* parent, const QString& title, const QString& text);
// A question with its own buttons, the first the default and the last what Escape or closing
// the box gives: the index of the button pressed.
int chooseKeepingEStop(QWidget* parent, const QString& title, const QString& text,
                       const QStringList& buttons);
void warnKeepingEStop(QWidget* parent, const QString& title, const QString& text);

}  // namespace vorn::ui
