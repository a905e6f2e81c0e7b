// CLibraryPage - the "Library of Materials" page: laid out for a library of cutting recipes
// (material, thickness, speed, nozzle, focus, gas, pulse settings, G-code file, comments). It
// is a layout only: its controls start empty and its buttons do nothing.
#pragma once

#include "ui/PageSet.h"

namespace vorn::ui {

class CLibraryPage : public Page {
  Q_OBJECT
 public:
  explicit CLibraryPage(PageContext& context, QWidget* parent = nullptr);
};

}  // namespace vorn::ui
