// KeyboardJog - jogging from the keyboard while the Jog page or the laser path page has the
// focus: the arrow keys move X and Y, Page Up and Page Down move Z, each by the jog page's
// distance, through the jog page's own "+" and "--" operations. One press sends one jog: a key
// held down does not repeat, and a press while a jog is still in flight (sent but not yet seen
// by the status tick, or axes moving) is ignored. Keys typed into an edit, a spin box or a
// slide stay theirs.
#pragma once

#include <QObject>
#include <vector>

class QKeyEvent;
class QWidget;

namespace vorn {
class ControlPanel;
class JogPanel;
}  // namespace vorn

namespace vorn::ui {

class ControlPanelWidget;

class KeyboardJog : public QObject {
  Q_OBJECT
 public:
  // Listens to key presses in `areas` (and the widgets inside them) while they have the focus.
  KeyboardJog(ControlPanel& panel, JogPanel& jog, const ControlPanelWidget& panelWidget,
              std::vector<QWidget*> areas, QObject* parent = nullptr);
  ~KeyboardJog() override;

  // Handles one key press in an area; true when it was a jog key (acted on or ignored).
  bool keyPressed(const QKeyEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool inArea(const QWidget* widget) const;
  bool jogInFlight() const;

  ControlPanel& panel_;
  JogPanel& jog_;
  const ControlPanelWidget& panelWidget_;
  std::vector<QWidget*> areas_;
  unsigned long sentAtBeat_ = 0;
  bool sent_ = false;
};

}  // namespace vorn::ui
