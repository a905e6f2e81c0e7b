#include "ui/CommunicationsDialog.h"

#include <QDialogButtonBox>
#include <algorithm>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <QMenu>

#include "pulsegen/CComThread.h"
#include "workbench/Workbench.h"

namespace vorn::ui {

namespace {
constexpr int kPortCount = 8;
}

CommunicationsDialog::CommunicationsDialog(CComThread* port, QWidget* parent)
    : QDialog(parent), port_(port) {
  setWindowTitle("Communications");
  setMinimumWidth(420);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  current = new QLabel;
  form->addRow("Pulse generator on:", current);
  portNumber = new QComboBox;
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
    portNumber->setCurrentIndex(std::clamp(port_->portNumber(), 1, kPortCount) - 1);
    if (port_->portName() != serialPortDeviceName(port_->portNumber())) {
      device->setText(QString::fromStdString(port_->portName()));
    }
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
  current->setText(QString::fromStdString(port_->portName()) +
                   (port_->portOpen() ? "" : "  (not open)"));
}

bool CommunicationsDialog::apply() {
  if (!port_) return false;
  port_->reopen(portNumber->currentData().toInt(), device->text().trimmed().toStdString());
  showCurrent();
  return true;
}

QAction* addCommunicationsAction(QMenu& configure, Workbench& bench, QWidget* parent) {
  QAction* action = configure.addAction("C&ommunications...");
  action->setStatusTip("Choose the serial port of the laser pulse generator");
  QObject::connect(action, &QAction::triggered, parent, [&bench, parent] {
    CommunicationsDialog dialog(bench.pulsePort(), parent);
    dialog.exec();
  });
  return action;
}

}  // namespace vorn::ui
