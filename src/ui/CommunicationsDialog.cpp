/*
 * Builds the dialog that shows where the pulse generator's serial port is and lets the operator
 * move it to a numbered port, to a typed device or to none. The constructor fills a combo with a
 * "none" entry and eight numbered entries, each carrying its port number as data. It then
 * preselects the entry that matches the port's present device, or disables every input when there
 * is no port. On OK, apply() takes chosenDevice(), where non-empty typed text wins over the combo,
 * reopens the port with it, stores it under one profile key and refreshes the status label.
 */
#include "ui/CommunicationsDialog.h"

#include <QDialogButtonBox>
#include <algorithm>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <QMenu>

#include "pulsegen/SerialPort.h"
#include "ui/MainWindow.h"
#include "workbench/Workbench.h"
#include "ui/EStopReach.h"

namespace vorn::ui {

namespace {
// Numbered entries run from 1 to kPortCount, and each carries its number as data, so findData and
// currentData map between entries and port numbers.
constexpr int kPortCount = 8;
constexpr int kNoneEntry = 0;  // the combo entry's data for "none"
const char* const kProfileKey = "Communications/PulsePort";
}  // namespace

std::string rememberedPulsePort() {
  return userProfile().value(kProfileKey).toString().toStdString();
}

void rememberPulsePort(const std::string& device) {
  userProfile().setValue(kProfileKey, QString::fromStdString(device));
}

CommunicationsDialog::CommunicationsDialog(SerialPort* port, QWidget* parent)
    : QDialog(parent), port_(port) {
  setWindowTitle("Communications");
  setMinimumWidth(420);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  current = new QLabel;
  form->addRow("Pulse generator on:", current);
  portNumber = new QComboBox;
  portNumber->addItem("none (no pulse generator)", kNoneEntry);
  for (int n = 1; n <= kPortCount; ++n) {
    portNumber->addItem(QString("Port %1  (%2)").arg(n).arg(QString::fromStdString(serialPortDeviceName(n))), n);
  }
  form->addRow("Serial port:", portNumber);
  device = new QLineEdit;
  device->setPlaceholderText("the port's standard device");
  device->setClearButtonEnabled(true);
  form->addRow("Other device:", device);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    apply();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  if (port_) {
    // The entry whose standard device the port uses; another device goes into the edit.
    int entry = -1;
    if (port_->noPort()) entry = kNoneEntry;
    for (int n = 1; n <= kPortCount && entry < 0; ++n) {
      if (port_->portName() == serialPortDeviceName(n)) entry = n;
    }
    // A device that matches no standard name keeps the port's own number, clamped to 1..8 (port 12
    // selects Port 8), and goes into the edit, which chosenDevice() prefers.
    if (entry < 0) {
      entry = std::clamp(port_->portNumber(), 1, kPortCount);
      device->setText(QString::fromStdString(port_->portName()));
    }
    portNumber->setCurrentIndex(portNumber->findData(entry));
  } else {
    portNumber->setEnabled(false);
    device->setEnabled(false);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
  }
  showCurrent();
}

void CommunicationsDialog::showCurrent() {
  if (!port_) {
    current->setText("no serial port in this run");
    return;
  }
  if (port_->noPort()) {
    current->setText("none");
    return;
  }
  current->setText(QString::fromStdString(port_->portName()) +
                   (port_->portOpen() ? "" : "  (not open)"));
}

std::string CommunicationsDialog::chosenDevice() const {
  std::string typed = device->text().trimmed().toStdString();
  if (!typed.empty()) return typed;
  int entry = portNumber->currentData().toInt();
  // Only reached with an empty edit; the "none" entry gives kNoPulsePort, and any other entry
  // gives that port number's standard device.
  return entry == kNoneEntry ? kNoPulsePort : serialPortDeviceName(entry);
}

bool CommunicationsDialog::apply() {
  if (!port_) return false;
  int entry = portNumber->currentData().toInt();
  std::string chosen = chosenDevice();
  // For "none" the port keeps its present number and only the device changes; otherwise the
  // entry's number travels with the chosen device, which may be the typed one.
  port_->reopen(entry == kNoneEntry ? port_->portNumber() : entry, chosen);
  rememberPulsePort(chosen);
  showCurrent();
  return true;
}

QAction* addCommunicationsAction(QMenu& configure, Workbench& bench, QWidget* parent) {
  QAction* action = configure.addAction("C&ommunications...");
  action->setStatusTip("Choose the serial port of the laser pulse generator");
  QObject::connect(action, &QAction::triggered, parent, [&bench, parent] {
    CommunicationsDialog dialog(bench.pulsePort(), parent);
    // Only an accepted dialog has reopened the port, so only then is the workbench asked to report
    // the port's problem.
    if (execKeepingEStop(dialog) == QDialog::Accepted) bench.showPulsePortProblem();
  });
  return action;
}

}  // namespace vorn::ui
