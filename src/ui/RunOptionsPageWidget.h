// RunOptionsPageWidget - the "Constraints " page: the operator's run options (laser qualification,
// Z inhibit, laser hold-off, lathe mode, E-stop on servo faults), shown from and written to the
// panel's RunOptions. It sends nothing itself.
#pragma once

#include <QCheckBox>
#include <QLabel>

#include "ui/PageSet.h"
#include "ui/Widgets.h"

namespace vorn {
struct RunOptions;
}

namespace vorn::ui {

class RunOptionsPageWidget : public Page {
  Q_OBJECT
 public:
  explicit RunOptionsPageWidget(PageContext& context, QWidget* parent = nullptr);
  void refresh() override;

  QCheckBox* useM04ForOn;
  QCheckBox* useM05ForOff;
  QCheckBox* xJogging;
  QCheckBox* yJogging;
  QCheckBox* zLessThan;
  NumberEdit* zThreshold;
  QLabel* unitLabel;
  NumberEdit* currentZ;
  NumberEdit* laserHoldoff;
  QCheckBox* inhibitZ;
  QCheckBox* latheMode;
  QCheckBox* generateEStop;

 private:
  QCheckBox* box(const char* text, bool RunOptions::*field);
  RunOptions& model_;
};

}  // namespace vorn::ui
