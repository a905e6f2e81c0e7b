// MotionPagesUi - what the Qt views of the manual-motion pages share: a numeric edit bound to a
// length display, a percent slide, colour helpers, and installMotionUi(), which lets the
// desktop program show the Zero Axis dialog and the options window when the panel asks.
#pragma once

#include <QDoubleSpinBox>
#include <QSlider>
#include <QString>
#include <QWidget>
#include <string>

#include "app/PanelModel.h"

namespace vorn {
class MotionPages;
}

namespace vorn::ui {

// A style sheet that paints a widget's background in `rgb` (nothing for the button face).
QString backgroundStyle(const Rgb& rgb);
inline QString qstr(const std::string& text) {
  return QString::fromStdString(text);
}

// A numeric edit showing a length display of a model (display units, its range and colour).
// A finished edit (Enter, focus out, arrow step) writes the value back; refresh() shows the
// model unless the operator is typing in the box.
class LengthEdit : public QDoubleSpinBox {
  Q_OBJECT
 public:
  LengthEdit(LengthDisplay& display, int decimals, double step, QWidget* parent = nullptr);
  void refresh();
  LengthDisplay& display() { return display_; }

 private:
  LengthDisplay& display_;
  bool showing_ = false;
  bool styled_ = false;
  Rgb color_{};
};

// A read-only display of a length (velocity readouts, positions, bounding box).
class LengthLabel : public QDoubleSpinBox {
  Q_OBJECT
 public:
  LengthLabel(int decimals, QWidget* parent = nullptr);
  void display(double value, const Rgb& color);

 private:
  bool styled_ = false;
  Rgb color_{};
};

// A slide over 0.01 … 200 percent. `moved` reports the operator's changes only.
class PercentSlide : public QSlider {
  Q_OBJECT
 public:
  explicit PercentSlide(QWidget* parent = nullptr);
  void display(double percent);

 signals:
  void moved(double percent);

 private:
  bool showing_ = false;
};

// Lets the panel's right press on a readout run the Zero Axis dialog modally over `parent`.
void installMotionUi(MotionPages& pages, QWidget* parent);

}  // namespace vorn::ui
