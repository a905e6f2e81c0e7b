/*
 * Implements the shared controls: helpers that manage a control's tooltip while it is disabled, a
 * switch button whose caption and colour come from the state it is told, a dark fixed-font length
 * readout, a pill-shaped indicator lamp, a slider mapped onto a double range, and a numeric edit.
 * Most display methods compare with what they last showed and repaint only on a change, so a
 * caller may call them on every refresh. The slider and the numeric edit block their signals while
 * showing, so a model value is not reported back as an operator edit.
 */
#include "ui/Widgets.h"

#include <QWheelEvent>

#include <algorithm>

#include <QFontDatabase>
#include <QMouseEvent>
#include <cmath>
#include <cstdio>

namespace vorn::ui {

// Appends the reason only for a disabled widget with a non-empty reason, and touches the tooltip
// only when the text changes.
void setHelp(QWidget* widget, const QString& what, const QString& whyDisabled) {
  QString text = what;
  if (!widget->isEnabled() && !whyDisabled.isEmpty()) text += "\nNot available now: " + whyDisabled;
  if (widget->toolTip() != text) widget->setToolTip(text);
}

// The widget's own tooltip is kept in the dynamic property ownHelp from the moment this function
// disables the widget until it frees it.
void holdForJob(QWidget* widget, const QString& why) {
  if (why.isEmpty()) {
    // To free a widget: one that is enabled, or that this function did not disable (no stored
    // help), is left as it is.
    if (widget->isEnabled() || !widget->property("ownHelp").isValid()) return;
    widget->setEnabled(true);
    widget->setToolTip(widget->property("ownHelp").toString());
    widget->setProperty("ownHelp", QVariant());
    return;
  }
  // Only the first hold stores the own help, so a later hold with a new reason rebuilds the tip
  // from it instead of piling reasons one after another.
  if (widget->isEnabled()) {
    widget->setProperty("ownHelp", widget->toolTip());
    widget->setEnabled(false);
  }
  const QString own = widget->property("ownHelp").toString();
  // E.g. own help Jog X and why job running give Jog X, a line break, then Not available now: job
  // running; with no own help the line break is left out.
  const QString tip = own + (own.isEmpty() ? "" : "\n") + "Not available now: " + why;
  if (widget->toolTip() != tip) widget->setToolTip(tip);
}

QColor toQColor(const Rgb& rgb, const QColor& buttonFace) {
  // A colour marked as the button face takes the caller's face colour, and its r, g and b are
  // ignored.
  if (rgb.buttonFace) return buttonFace;
  return QColor(rgb.r, rgb.g, rgb.b);
}

namespace {
// Black or white text, whichever reads better on `background`.
QColor textOn(const QColor& background) {
  return background.lightness() > 140 ? QColor(Qt::black) : QColor(Qt::white);
}
}  // namespace

// ---------------------------------------------------------------------------------------------

SwitchButton::SwitchButton(const QString& onText, const QString& offText, QWidget* parent)
    : QPushButton(offText, parent), onText_(onText), offText_(offText) {
  // Checkable so the state can be shown; not auto-default so Enter in a dialog does not press it;
  // tab focus only so a mouse click does not take the focus.
  setCheckable(true);
  setAutoDefault(false);
  setFocusPolicy(Qt::TabFocus);
  restyle();
}

void SwitchButton::setTexts(const QString& onText, const QString& offText) {
  if (onText == onText_ && offText == offText_) return;
  onText_ = onText;
  offText_ = offText;
  // Only the caption of the shown state is visible, so it is replaced at once. updateGeometry
  // makes layouts ask for the new size hint, which depends on both captions.
  setText(on_ ? onText_ : offText_);
  updateGeometry();
}

QSize SwitchButton::sizeHint() const {
  QSize hint = QPushButton::sizeHint();
  // The captions are bold while coloured; measure them so.
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  const int widest = std::max(metrics.horizontalAdvance(onText_), metrics.horizontalAdvance(offText_));
  // Adds 22 pixels of room to the widest bold caption, e.g. a caption 60 pixels wide gives at
  // least 82.
  hint.setWidth(std::max(hint.width(), widest + 22));
  return hint;
}

QSize SwitchButton::minimumSizeHint() const {
  QSize hint = QPushButton::minimumSizeHint();
  // Raising the minimum to the full hint keeps a layout from squeezing the button below either
  // caption.
  hint.setWidth(std::max(hint.width(), sizeHint().width()));
  return hint;
}

void SwitchButton::display(bool on) {
  // A caption that does not match the state also counts as a change, so the text is put right even
  // when the state is the same.
  bool changed = on != on_ || text() != (on ? onText_ : offText_);
  on_ = on;
  if (!changed) return;
  // Only this call sets the checked state, since nextCheckState does nothing on a click.
  setChecked(on);
  setText(on ? onText_ : offText_);
  restyle();
}

void SwitchButton::restyle() {
  QColor background = on_ ? onColor_ : offColor_;
  // An invalid colour, which is the default for off, means no style sheet, so the platform's own
  // button face shows.
  if (!background.isValid()) {
    setStyleSheet(QString());
    return;
  }
  // Text is black or white by lightness and the border is a darker shade of the background; a
  // disabled button is grey and not bold whatever its state.
  setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                        " border-radius: 3px; padding: 3px 8px; font-weight: bold; }"
                        "QPushButton:disabled { background-color: #e6e6e6; color: #9a9a9a;"
                        " border-color: #c4c4c4; font-weight: normal; }")
                    .arg(background.name(), textOn(background).name(),
                         background.darker(160).name()));
}

// ---------------------------------------------------------------------------------------------

Readout::Readout(QWidget* parent, int pointSize) : QLabel(parent) {
  // Uses the system monospace face in bold, so digits keep their columns as values change.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(pointSize);
  font.setBold(true);
  setFont(font);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Wide enough for a sign, four integer digits and four decimals, plus 16 pixels of padding.
  setMinimumWidth(QFontMetrics(font).horizontalAdvance("-0000.0000") + 16);
  // As tall as the digits, the padding and the border need, not the font's line spacing: a
  // monospace font with a tall line (Noto Sans Mono) would otherwise push the panel off a
  // 768-line screen.
  setFixedHeight(QFontMetrics(font).tightBoundingRect("-0123456789.").height() + 14);
  displayText("0.0000", colors::kGreen);
}

void Readout::display(const LengthDisplay& value, const char* format) {
  char text[64];
  // Formats value.value with the printf format, e.g. 1.5 with %.4f gives 1.5000; snprintf cuts
  // text longer than 63 characters.
  std::snprintf(text, sizeof text, format, value.value);
  displayText(QString::fromLatin1(text), value.color);
}

void Readout::displayText(const QString& text, const Rgb& color) {
  // shown_ makes the first call always apply, even if the text and colour equal the empty
  // defaults.
  if (shown_ && text == text_ && color == color_) return;
  shown_ = true;
  text_ = text;
  color_ = color;
  setText(text);
  // A button-face colour shows as plain green on this dark background.
  QColor c = toQColor(color, QColor(Qt::green));
  setStyleSheet(QString("QLabel { background-color: #10161a; color: %1; border: 2px inset #555;"
                        " border-radius: 2px; padding: 2px 6px; }")
                    .arg(c.name()));
}

void Readout::mousePressEvent(QMouseEvent* event) {
  // Emits before passing the press on, so the label's own press handling still runs.
  if (event->button() == Qt::RightButton) emit rightPressed();
  QLabel::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------------

Indicator::Indicator(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  // Sized for the longest caption, R Lim, plus 22 pixels, and 24 pixels tall, so the lamp keeps
  // its size as its text changes.
  setFixedSize(QFontMetrics(font()).horizontalAdvance("R Lim") + 22, 24);
  setOff();
}

void Indicator::setOff() { display(QString(), colors::kGreen); }

void Indicator::display(const QString& text, const Rgb& rgb) {
  QColor color = toQColor(rgb, palette().button().color());
  // The empty style sheet test makes the first call paint even when the values match the defaults.
  if (text == text_ && color == color_ && !styleSheet().isEmpty()) return;
  text_ = text;
  color_ = color;
  setText(text);
  // The radius is half the height, 12 for 24 pixels, which rounds the ends into a pill.
  setStyleSheet(QString("QLabel { background-color: %1; color: %2; border: 1px solid %3;"
                        " border-radius: %4px; font-weight: bold; padding: 0px 3px; }")
                    .arg(color.name(), textOn(color).name(), color.darker(170).name())
                    .arg(height() / 2));
}

// ---------------------------------------------------------------------------------------------

DoubleSlide::DoubleSlide(int steps, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, steps);
  setTickPosition(QSlider::TicksBelow);
  // With the default 1000 steps, ticks and page steps come every 100 and single steps are 10.
  setTickInterval(steps / 10);
  setSingleStep(steps / 100);
  setPageStep(steps / 10);
  connect(this, &QSlider::actionTriggered, this, [this](int) {
    // sliderPosition already holds the position the action leads to.
    emit moved(valueAt(sliderPosition()));
  });
}

// A zero or negative maximum becomes 1, so the mapping never divides by a zero maximum_.
void DoubleSlide::setMaximumValue(double maximum) { maximum_ = maximum > 0 ? maximum : 1; }

double DoubleSlide::valueAt(int position) const {
  // Maps linearly: with maximum_ 2.0 and 1000 steps, position 250 gives 0.5.
  return maximum_ * position / static_cast<double>(maximum());
}

void DoubleSlide::display(double value) {
  // While the operator drags, the model's value must not move the pointer under the mouse.
  if (isSliderDown()) return;
  // The inverse of valueAt, rounded: 0.5 over a maximum of 2.0 with 1000 steps is position 250.
  int position = static_cast<int>(std::lround(value / maximum_ * maximum()));
  QSignalBlocker block(this);
  setValue(position);
}

// ---------------------------------------------------------------------------------------------

NumberEdit::NumberEdit(int decimals, QWidget* parent) : QDoubleSpinBox(parent) {
  setDecimals(decimals);
  setRange(-1e9, 1e9);
  // Without keyboard tracking, valueChanged comes only on Enter, on focus loss or on a step, and
  // that is what edited forwards.
  setKeyboardTracking(false);
  setAlignment(Qt::AlignRight);
  setButtonSymbols(QAbstractSpinBox::NoButtons);
  // Strong focus leaves out wheel focus, so turning the wheel over the box does not focus it.
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QDoubleSpinBox::valueChanged, this, [this](double v) { emit edited(v); });
}

void NumberEdit::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    // Ignored, the event goes to the parent, which scrolls the page.
    event->ignore();
    return;
  }
  QDoubleSpinBox::wheelEvent(event);
}

void NumberEdit::display(double value) {
  // Never overwrite what the operator is typing.
  if (hasFocus()) return;
  // Compare at the shown precision: a float setting never equals its rounded display exactly.
  if (QString::number(this->value(), 'f', decimals()) == QString::number(value, 'f', decimals())) {
    return;
  }
  // Blocked so setValue emits neither valueChanged nor edited; e.g. 0.1000001 at 3 decimals
  // matches a shown 0.100 and never reaches this line.
  QSignalBlocker block(this);
  setValue(value);
}

}  // namespace vorn::ui
