// CLaser1Page - the " PWM " page: the pulse generator's four frequency ranges, each with a
// frequency slide and a pulse-width slide, the read-outs of what was last sent, the estimated
// power, the "PW Mod" knob and the "Active Range" choice. It mirrors PwmPageModel and hands
// every slide movement to CLaser1, which talks to the generator.
#pragma once

#include <QCheckBox>
#include <QDial>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <array>

#include "pulsegen/CLaser1.h"
#include "ui/PageSet.h"
#include "ui/CDigitizerPage.h"

namespace vorn::ui {

class CLaser1Page : public Page {
  Q_OBJECT
 public:
  explicit CLaser1Page(PageContext& context, QWidget* parent = nullptr);
  explicit CLaser1Page(CLaser1& page, QWidget* parent = nullptr);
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

 private:
  CLaser1& page_;
};

}  // namespace vorn::ui
