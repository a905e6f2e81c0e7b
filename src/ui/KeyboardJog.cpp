#include "ui/KeyboardJog.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextEdit>

#include "app/ControlPanel.h"
#include "config/MotorPage.h"
#include "motion/JogPanel.h"
#include "ui/ControlPanelWidget.h"

namespace vorn::ui {

namespace {

struct JogKey {
  int key;
  int axis;
  bool plus;
};

constexpr JogKey kJogKeys[] = {
    {Qt::Key_Right, kAxisX, true},   {Qt::Key_Left, kAxisX, false},
    {Qt::Key_Up, kAxisY, true},      {Qt::Key_Down, kAxisY, false},
    {Qt::Key_PageUp, kAxisZ, true},  {Qt::Key_PageDown, kAxisZ, false},
};

// Widgets that use the arrow keys themselves.
bool takesArrowKeys(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QComboBox*>(w);
}

}  // namespace

KeyboardJog::KeyboardJog(ControlPanel& panel, JogPanel& jog, const ControlPanelWidget& panelWidget,
                         std::vector<QWidget*> areas, QObject* parent)
    : QObject(parent), panel_(panel), jog_(jog), panelWidget_(panelWidget), areas_(std::move(areas)) {
  qApp->installEventFilter(this);
}

KeyboardJog::~KeyboardJog() { qApp->removeEventFilter(this); }

bool KeyboardJog::inArea(const QWidget* widget) const {
  for (const QWidget* area : areas_) {
    if (widget && (widget == area || area->isAncestorOf(widget))) return true;
  }
  return false;
}

bool KeyboardJog::jogInFlight() const {
  // Sent, and no status tick has looked at the machine since: it may not show as moving yet.
  if (sent_ && panelWidget_.beats() == sentAtBeat_) return true;
  return panel_.anyAxisMoving();
}

bool KeyboardJog::keyPressed(const QKeyEvent& event) {
  const JogKey* found = nullptr;
  for (const JogKey& k : kJogKeys) {
    if (k.key == event.key()) found = &k;
  }
  if (!found || (event.modifiers() & ~Qt::KeypadModifier)) return false;
  // One press, one jog; never while a job moves the machine or a jog is still going.
  if (event.isAutoRepeat() || jogInFlight()) return true;
  if (panel_.model().run || panel_.jobs().busy()) return true;
  if (found->plus) {
    jog_.jogPlus(found->axis);
  } else {
    jog_.jogMinus(found->axis);
  }
  sent_ = true;
  sentAtBeat_ = panelWidget_.beats();
  return true;
}

bool KeyboardJog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Each key press reaches the filter once per widget it is sent to; act on the focus widget's.
  if (!widget || widget != QApplication::focusWidget()) return false;
  if (!inArea(widget) || takesArrowKeys(widget)) return false;
  return keyPressed(*static_cast<QKeyEvent*>(event));
}

}  // namespace vorn::ui
