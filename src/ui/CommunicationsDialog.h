// CommunicationsDialog - Configure -> "Communications...": moves the pulse generator to another
// serial port, or to none. The operator picks a port number or "none", or types a device; OK
// closes the present port, opens the chosen one on the document's serial worker and remembers
// the choice in the user's profile for the next start.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include <string>

class QMenu;
class QAction;

namespace vorn {
class SerialPort;
class Workbench;
}

namespace vorn::ui {

class CommunicationsDialog : public QDialog {
  Q_OBJECT
 public:
  // `port` is the worker's port, or null when this run has none (the dialog then only says so).
  explicit CommunicationsDialog(SerialPort* port, QWidget* parent = nullptr);

  // Reopens the port with the dialog's choice and remembers it; false when there is no port.
  bool apply();
  // The device the dialog's choice names: a device path or "none".
  std::string chosenDevice() const;

  QComboBox* portNumber;
  QLineEdit* device;  // overrides the port number's standard device when not empty
  QLabel* current;

 private:
  void showCurrent();
  SerialPort* port_;
};

// Adds "Communications..." to the Configure menu: it opens the dialog on `bench`'s port.
QAction* addCommunicationsAction(QMenu& configure, Workbench& bench, QWidget* parent);

// The pulse generator's port the operator chose last (a device or "none"), from the user's
// profile; empty when none was ever chosen.
std::string rememberedPulsePort();
void rememberPulsePort(const std::string& device);

}  // namespace vorn::ui
