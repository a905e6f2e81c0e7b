// ButtonHelp - the tooltips of the program's buttons, switches, check boxes and radio buttons,
// in one table keyed by the caption the control shows (either caption of a two-state switch).
// Controls whose meaning depends on where they sit (the jog page's "+" and "go", the system
// page's outputs) get theirs from their page; this fills in every control still without one.
#pragma once

#include <QString>

class QWidget;

namespace vorn::ui {

// What a control with this caption does; empty when the table does not know it.
QString buttonHelp(const QString& caption);

// Gives every button-like control under `root` that has no tooltip yet the table's text.
void addButtonHelp(QWidget* root);

}  // namespace vorn::ui
