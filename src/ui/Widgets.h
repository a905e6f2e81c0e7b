// Widgets - the small controls the panel and pages are built from, each a drawing of one model
// value: a two-state switch button, an LCD-style length readout, an indicator lamp, a slide
// for double values. They never decide anything: a click is handed to the core, and the next
// refresh shows what the core made of it.
#pragma once

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <functional>
#include <string>

#include "app/PanelModel.h"

namespace vorn::ui {

QColor toQColor(const Rgb& rgb, const QColor& buttonFace);
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// Sets what a control does as its tooltip; while it is disabled, the tooltip says why too.
void setHelp(QWidget* widget, const QString& what, const QString& whyDisabled = {});
// A hand control while a job has the machine: disabled, its tooltip saying `why` after its own
// help (empty `why`: the control is free, with its own tooltip back).
void holdForJob(QWidget* widget, const QString& why);

// A two-state switch drawn as a push button: its caption and colour follow the state it is
// told to show. Clicking it does not change it; `clicked` asks the core to.
class SwitchButton : public QPushButton {
  Q_OBJECT
 public:
  SwitchButton(const QString& onText, const QString& offText, QWidget* parent = nullptr);
  // Shows `on` without emitting anything.
  void display(bool on);
  bool shownOn() const { return on_; }
  void setTexts(const QString& onText, const QString& offText);
  void setOnColor(const QColor& color) { onColor_ = color; restyle(); }
  void setOffColor(const QColor& color) { offColor_ = color; restyle(); }
  const QString& onText() const { return onText_; }
  const QString& offText() const { return offText_; }
  // Wide enough for the longer of its two captions, so neither state is cut off.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void nextCheckState() override {}  // the core decides the state

 private:
  void restyle();
  QString onText_, offText_;
  QColor onColor_{0, 200, 0};
  QColor offColor_;  // invalid: the button face
  bool on_ = false;
};

// A length readout: value text in a fixed-width face on a dark background, in the display's
// colour (green inches, cyan millimetres, red at a limit).
class Readout : public QLabel {
  Q_OBJECT
 public:
  explicit Readout(QWidget* parent = nullptr, int pointSize = 15);
  void display(const LengthDisplay& value, const char* format = "%.4f");
  void displayText(const QString& text, const Rgb& color);

 signals:
  void rightPressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString text_;
  Rgb color_{};
  bool shown_ = false;
};

// A small indicator lamp with an optional text ("Home", "R Lim", "F Lim").
class Indicator : public QLabel {
  Q_OBJECT
 public:
  explicit Indicator(QWidget* parent = nullptr);
  void display(const QString& text, const Rgb& color);
  void setOff();

 private:
  QString text_;
  QColor color_;
};

// A horizontal slide over a double range [0, maximum] with a fixed number of steps.
class DoubleSlide : public QSlider {
  Q_OBJECT
 public:
  explicit DoubleSlide(int steps = 1000, QWidget* parent = nullptr);
  void setMaximumValue(double maximum);
  double maximumValue() const { return maximum_; }
  // Shows `value` without emitting `moved`.
  void display(double value);
  double valueAt(int position) const;

 signals:
  // The operator moved the pointer (dragging or clicking), with the new value.
  void moved(double value);

 private:
  double maximum_ = 1;
};

// A numeric edit that reports only finished edits (Enter, focus change, arrow steps), never
// each keystroke, and can be refreshed without reporting.
class NumberEdit : public QDoubleSpinBox {
  Q_OBJECT
 public:
  NumberEdit(int decimals, QWidget* parent = nullptr);
  // Shows `value` unless the operator is editing this box.
  void display(double value);

 signals:
  void edited(double value);

 protected:
  // The wheel turns the value only in the box being edited; elsewhere it scrolls the page.
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace vorn::ui
