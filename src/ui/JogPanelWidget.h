// JogPanelWidget - the " Jog  " page drawn with Qt: incremental jog buttons and distance, Home and
// Datum 1 rows with their "go" buttons, the coordinated moves, the continuous A jog, "Machine
// Home", the alignment pattern switch, the three feed slides and the six velocity readouts. It
// mirrors the jog page's model and hands every click to it.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <vector>

#include "ui/MotionPagesUi.h"

namespace vorn {
class ControlPanel;
class JogPanel;
}  // namespace vorn

namespace vorn::ui {

class JogPanelWidget : public QWidget {
  Q_OBJECT
 public:
  JogPanelWidget(ControlPanel& panel, vorn::JogPanel& jog, QWidget* parent = nullptr);
  // Shows the model: values, captions, toggles, velocity readouts and jog button colours.
  void refresh();

  // Index 0 = X ... 3 = A.
  std::array<QPushButton*, 4> plus{}, minus{}, goHome{}, goDatum{};
  QPushButton *goXYHome, *goXYDatum, *goXAHome, *goXADatum;
  QPushButton *reverse, *forward, *machineHome, *zigZag;
  std::array<PercentSlide*, 3> slides{};
  std::array<QLabel*, 3> slideCaptions{};
  LengthEdit* distance;
  std::array<LengthEdit*, 4> homeEdits{}, datumEdits{};
  // "Velocity  X", "Velocity Y", "Velocity  Z", "Velocity A", "Velocity XY", "Velocity XA".
  std::array<LengthLabel*, 6> velocities{};

 private:
  QPushButton* toggle(const QString& text);
  ControlPanel& panel_;
  vorn::JogPanel& jog_;
  std::vector<LengthEdit*> edits_;
  std::array<Rgb, 4> plusShown_{}, minusShown_{};
  bool coloursShown_ = false;
};

}  // namespace vorn::ui
