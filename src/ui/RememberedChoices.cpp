/*
 * Saves and restores the operator's choices in one settings group: the panel's run options, XY
 * velocity, power knob, the two "gcode sets" switches, the main window's geometry and the front
 * page's object name. rememberChoices writes each value as it currently stands. restoreChoices
 * reads each one back with the current value as its fallback, so a key never written leaves that
 * setting alone, and then brings the remembered page to the front by name. forgetChoices drops the
 * whole group at once.
 */
#include "ui/RememberedChoices.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>

#include "app/ControlPanel.h"
#include "app/LaserGate.h"
#include "config/RunOptions.h"
#include "core/Units.h"
#include "ui/ControlPanelWidget.h"
#include "ui/MainWindow.h"
#include "ui/PageSet.h"
#include "workbench/Workbench.h"

namespace vorn::ui {

namespace {
// Every key sits under this one group, so forgetChoices can clear them all with a single remove.
const char* const kGroup = "Remembered";

// A remembered number that is finite, or `fallback`.
double number(const QSettings& profile, const char* key, double fallback) {
  bool ok = false;
  const double value = profile.value(key).toDouble(&ok);
  return ok && std::isfinite(value) ? value : fallback;
}

// contains() tells a missing key from a stored false; without it, a never-remembered switch would
// come back off instead of keeping its default.
bool flag(const QSettings& profile, const char* key, bool fallback) {
  return profile.contains(key) ? profile.value(key).toBool() : fallback;
}
}  // namespace

void rememberChoices(QSettings& profile, Workbench& bench, const MainWindow& window) {
  ControlPanel& panel = bench.panel();
  const RunOptions& c = panel.constraints();
  const Units units = panel.units();
  profile.beginGroup(kGroup);
  profile.setValue("Constraints/useM04ForOn", c.useM04ForOn);
  profile.setValue("Constraints/useM05ForOff", c.useM05ForOff);
  profile.setValue("Constraints/zLessThan", c.zLessThan);
  // In inches: the units the next start shows them in may differ.
  profile.setValue("Constraints/zThresholdInches", c.zThresholdInches(units));
  profile.setValue("Constraints/laserHoldoffMs", c.laserHoldoffMs);
  profile.setValue("Constraints/inhibitZ", c.inhibitZ);
  profile.setValue("Constraints/latheMode", c.latheMode);
  profile.setValue("Constraints/generateEStop", c.generateEStop);
  const PanelModel& m = panel.model();
  profile.setValue("Panel/xyVelocity", m.xyVelocity);
  profile.setValue("Panel/powerKnob", m.powerKnob);
  profile.setValue("Panel/gcodeSetsXYVelocity", m.gcodeSetsXYVelocity);
  profile.setValue("Panel/gcodeSetsPower", m.gcodeSetsPower);
  profile.setValue("Window/geometry", window.saveGeometry());
  // currentIndex() is -1 when no page is current, and the guard keeps page(-1) from being called;
  // the page is stored by object name, so it is still found if pages are reordered.
  const PageSet* pages = window.panel()->pages();
  const int front = pages->currentIndex();
  if (front >= 0) profile.setValue("Window/page", pages->page(front)->objectName());
  profile.endGroup();
}

bool restoreChoices(QSettings& profile, Workbench& bench, MainWindow& window) {
  ControlPanel& panel = bench.panel();
  RunOptions& c = panel.constraints();
  const Units units = panel.units();
  profile.beginGroup(kGroup);
  c.useM04ForOn = flag(profile, "Constraints/useM04ForOn", c.useM04ForOn);
  c.useM05ForOff = flag(profile, "Constraints/useM05ForOff", c.useM05ForOff);
  c.zLessThan = flag(profile, "Constraints/zLessThan", c.zLessThan);
  // The stored inches are turned into this start's display units; with nothing stored, the
  // fallback goes from display units to inches and back to the same value.
  c.zThreshold = inchesToDisplay(
      number(profile, "Constraints/zThresholdInches", c.zThresholdInches(units)), units);
  // A negative stored hold-off is clamped, e.g. -5 becomes 0 ms.
  c.laserHoldoffMs = std::max(0.0, number(profile, "Constraints/laserHoldoffMs", c.laserHoldoffMs));
  c.inhibitZ = flag(profile, "Constraints/inhibitZ", c.inhibitZ);
  c.latheMode = flag(profile, "Constraints/latheMode", c.latheMode);
  c.generateEStop = flag(profile, "Constraints/generateEStop", c.generateEStop);

  PanelModel& m = panel.model();
  m.gcodeSetsXYVelocity = flag(profile, "Panel/gcodeSetsXYVelocity", m.gcodeSetsXYVelocity);
  m.gcodeSetsPower = flag(profile, "Panel/gcodeSetsPower", m.gcodeSetsPower);
  // A fallback of 0 plus the > 0 test means a missing, zero, negative or non-finite velocity
  // leaves the current one untouched; otherwise it is both set and shown.
  const double velocity = number(profile, "Panel/xyVelocity", 0);
  if (velocity > 0) {
    panel.setXYVelocity(velocity);
    panel.showXYVelocity(velocity);
  }
  const double watts = number(profile, "Panel/powerKnob", 0);
  // The same rule as the velocity: only a positive remembered wattage moves the knob.
  if (watts > 0) panel.laser().restoreKnob(watts);

  // restoreGeometry returns false for empty or unreadable bytes, as on a first start, and the
  // caller then applies the default size.
  const bool placed = window.restoreGeometry(profile.value("Window/geometry").toByteArray());
  const QString front = profile.value("Window/page").toString();
  profile.endGroup();
  PageSet* pages = window.panel()->pages();
  // An empty name means no page was remembered; a name that no page carries is skipped when
  // pageNamed gives nothing.
  if (!front.isEmpty()) {
    if (Page* page = pages->pageNamed(front.toUtf8().constData())) pages->showPage(page);
  }
  return placed;
}

void forgetChoices(QSettings& profile) {
  // Removing the group name also removes every key below it.
  profile.remove(kGroup);
}

}  // namespace vorn::ui
