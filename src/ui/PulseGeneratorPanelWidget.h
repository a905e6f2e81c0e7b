// PulseGeneratorPanelWidget - the " PWM " page: the pulse generator's four frequency ranges, each with a
// frequency slide and a pulse-width slide, the read-outs of what was last sent, the estimated
// power, the "PW Mod" knob and the "Active Range" choice. It mirrors PwmPageModel and hands
// every slide movement to PulseGeneratorPanel, which talks to the generator.
#pragma once

#include <QCheckBox>
#include <QDial>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <array>

#include "pulsegen/PulseGeneratorPanel.h"
#include "ui/PageSet.h"
#include "ui/RasterPageWidget.h"

namespace vorn::ui {

class PulseGeneratorPanelWidget : public Page {
  Q_OBJECT
 public:
  explicit PulseGeneratorPanelWidget(PageContext& context, QWidget* parent = nullptr);
  explicit PulseGeneratorPanelWidget(PulseGeneratorPanel& page, QWidget* parent = nullptr);
  void refresh() override;

  struct RangeControls {
    QLabel* frequencyCaption;
    RangeSlide* frequency;
    QLineEdit* frequencyValue;
    QLabel* widthCaption;
    RangeSlide* pulseWidth;
    QLineEdit* pulseWidthValue;
  };
  std::array<RangeControls, 4> ranges{};
  QLineEdit* frequency;
  QLineEdit* period;
  QLineEdit* pulseWidth;
  QLineEdit* dutyCycle;
  QLabel* powerCaption;
  RangeSlide* power;
  QLabel* pwModCaption;
  QDial* pwMod;
  std::array<QRadioButton*, 4> activeRange{};
  QCheckBox* realTimeDcb;
  QLabel* portLine;  // which serial port the generator is on, or that there is none

 private:
  PulseGeneratorPanel& page_;
  Workbench* bench_ = nullptr;
};

}  // namespace vorn::ui
