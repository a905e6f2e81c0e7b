#include "ui/MotionPagesUi.h"

#include <cmath>

#include "motion/MotionPages.h"
#include "ui/ZeroAxisDialog.h"
#include "ui/EStopReach.h"

namespace vorn::ui {

QString backgroundStyle(const Rgb& rgb) {
  if (rgb.buttonFace) return {};
  return QString("background-color: rgb(%1, %2, %3);").arg(rgb.r).arg(rgb.g).arg(rgb.b);
}

LengthEdit::LengthEdit(LengthDisplay& display, int decimals, double step, QWidget* parent)
    : QDoubleSpinBox(parent), display_(display) {
  setDecimals(decimals);
  setSingleStep(step);
  setKeyboardTracking(false);
  setAccelerated(true);
  connect(this, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    if (!showing_) display_.value = v;
  });
  refresh();
}

void LengthEdit::refresh() {
  showing_ = true;
  setRange(display_.minimum, display_.maximum);
  if (!hasFocus()) setValue(display_.value);
  if (!styled_ || !(color_ == display_.color)) {
    color_ = display_.color;
    styled_ = true;
    setStyleSheet(QString("QDoubleSpinBox { %1 }").arg(backgroundStyle(color_)));
  }
  showing_ = false;
}

LengthLabel::LengthLabel(int decimals, QWidget* parent) : QDoubleSpinBox(parent) {
  setDecimals(decimals);
  setReadOnly(true);
  setButtonSymbols(QAbstractSpinBox::NoButtons);
  setRange(-1e12, 1e12);
  setFocusPolicy(Qt::NoFocus);
}

void LengthLabel::display(double value, const Rgb& color) {
  setValue(value);
  if (!styled_ || !(color_ == color)) {
    color_ = color;
    styled_ = true;
    setStyleSheet(QString("QDoubleSpinBox { %1 }").arg(backgroundStyle(color_)));
  }
}

PercentSlide::PercentSlide(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(1, 20000);  // hundredths of a percent
  setPageStep(1000);
  setSingleStep(100);
  connect(this, &QSlider::valueChanged, this, [this](int v) {
    if (!showing_) emit moved(v / 100.0);
  });
}

void PercentSlide::display(double percent) {
  showing_ = true;
  setValue(static_cast<int>(std::lround(percent * 100)));
  showing_ = false;
}

void installMotionUi(MotionPages& pages, QWidget* parent) {
  pages.showZeroAxis = [parent](ZeroAxis& dialog) {
    ZeroAxisDialog window(dialog, parent);
    execKeepingEStop(window);
  };
}

}  // namespace vorn::ui
