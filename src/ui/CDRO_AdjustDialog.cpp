#include "ui/CDRO_AdjustDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "motion/CDRO_Adjust.h"
#include "ui/ButtonHelp.h"

namespace vorn::ui {

CDRO_AdjustDialog::CDRO_AdjustDialog(vorn::CDRO_Adjust& dialog, QWidget* parent)
    : QDialog(parent), dialog_(dialog) {
  setObjectName("CDRO_Adjust");
  setWindowTitle(vorn::CDRO_Adjust::kTitle);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(vorn::CDRO_Adjust::kText, this);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* row = new QHBoxLayout;
  const char* names[4] = {"X", "Y", "Z", "A"};
  for (int a = 0; a < 4; ++a) {
    axisButtons[a] = new QPushButton(names[a], this);
    axisButtons[a]->setAutoDefault(false);
    row->addWidget(axisButtons[a]);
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
