// EstimateView - how the pages and the panel show a background estimate: "Estimated time" with
// its figure, or why there is none, and a progress bar while it is computed.
#pragma once

#include <QLabel>
#include <QProgressBar>

#include "workbench/BackgroundEstimates.h"

namespace vorn::ui {

// `nothing` names what is missing when no estimate is wanted ("no program loaded").
void showEstimate(QLabel* label, QProgressBar* bar, const EstimateWorker::Status& status,
                  const QString& nothing);

}  // namespace vorn::ui
