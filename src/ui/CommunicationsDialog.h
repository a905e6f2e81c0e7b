// CommunicationsDialog - Configure -> "Communications...": moves the pulse generator to another
// serial port. The operator picks a port number or types a device; OK closes the present port
// and opens the chosen one on the document's serial worker.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

class QMenu;
class QAction;

namespace vorn {
class CComThread;
class Workbench;
}

namespace vorn::ui {

class CommunicationsDialog : public QDialog {
  Q_OBJECT
 public:
  // `port` is the worker's port, or null when this run has none (the dialog then only says so).
  explicit CommunicationsDialog(CComThread* port, QWidget* parent = nullptr);

  // Reopens the port with the dialog's choice; false when there is no port.
  bool apply();

  QComboBox* portNumber;
  QLineEdit* device;  // overrides the port number's standard device when not empty
  QLabel* current;

 private:
  void showCurrent();
  CComThread* port_;
};

// Adds "Communications..." to the Configure menu: it opens the dialog on `bench`'s port.
QAction* addCommunicationsAction(QMenu& configure, Workbench& bench, QWidget* parent);

}  // namespace vorn::ui
