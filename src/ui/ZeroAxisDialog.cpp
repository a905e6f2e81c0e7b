/*
 * Builds the zero axis dialog's window: an explanatory text, then one button per axis and an All
 * button. Each button forwards to the ZeroAxis object the dialog is given, which it holds by
 * reference, so that object must outlive the dialog.
 */
#include "ui/ZeroAxisDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "motion/ZeroAxis.h"
#include "ui/ButtonHelp.h"

namespace vorn::ui {

ZeroAxisDialog::ZeroAxisDialog(vorn::ZeroAxis& dialog, QWidget* parent)
    : QDialog(parent), dialog_(dialog) {
  setObjectName("ZeroAxis");
  setWindowTitle(vorn::ZeroAxis::kTitle);
  // Open while the machine moves: it must not block the E Stop.
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(vorn::ZeroAxis::kText, this);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* row = new QHBoxLayout;
  const char* names[4] = {"X", "Y", "Z", "A"};
  for (int a = 0; a < 4; ++a) {
    axisButtons[a] = new QPushButton(names[a], this);
    axisButtons[a]->setAutoDefault(false);
    row->addWidget(axisButtons[a]);
    // An axis button zeroes its axis and leaves the dialog open. All zeroes every axis and closes
    // through accept, which does not emit rejected, so cancel runs only when the dialog is
    // rejected.
    connect(axisButtons[a], &QPushButton::clicked, this, [this, a] { dialog_.zeroAxis(a); });
  }
  all = new QPushButton("All", this);
  all->setAutoDefault(false);
  row->addWidget(all);
  layout->addLayout(row);
  connect(all, &QPushButton::clicked, this, [this] {
    dialog_.zeroAll();
    accept();
  });
  connect(this, &QDialog::rejected, this, [this] { dialog_.cancel(); });
  addButtonHelp(this);
}

}  // namespace vorn::ui
