/*
 * Writes a background estimate's state into a label and a progress bar, touching each only when
 * its value changes.
 */
#include "ui/EstimateView.h"

namespace vorn::ui {

void showEstimate(QLabel* label, QProgressBar* bar, const EstimateWorker::Status& status,
                  const QString& nothing) {
  QString text;
  // Computing takes precedence over a ready result, and a ready result without ok shows its
  // problem.
  if (status.computing) {
    text = "Estimated time: computing...";
  } else if (status.ready && status.estimate().ok) {
    text = "Estimated time: " + QString::fromStdString(formatMachineTime(status.estimate().machineMs));
  } else if (status.ready) {
    text = "Estimated time: none - " + QString::fromStdString(status.estimate().problem);
  } else {
    text = "Estimated time: " + nothing;
  }
  if (label->text() != text) label->setText(text);
  // Rounded to the nearest percent: a fraction of 0.456 gives 46.
  const int percent = static_cast<int>(status.fraction * 100 + 0.5);
  if (bar->value() != percent) bar->setValue(percent);
  // The bar is hidden exactly when nothing is being computed; it is set only when that is not
  // already so.
  if (bar->isHidden() == status.computing) bar->setHidden(!status.computing);
}

}  // namespace vorn::ui
