// RecipeApply - what applying a materials-library recipe does to the machine: the panel's XY
// velocity and power knob, the pulse generator's range that holds the recipe's frequency, and
// an import page layer row's speed, watts and loops.
#pragma once

#include "import/ImportTypes.h"
#include "materials/MaterialLibrary.h"

namespace vorn {

class Workbench;

// Sets the panel's XY velocity (when the recipe has a speed) and the power knob, and, when the
// recipe names a frequency, makes the pulse generator's range holding it the active one with
// the recipe's frequency and pulse width.
void ApplyRecipeToMachine(Workbench& bench, const MaterialRecipe& recipe);

// The row's XY velocity, watts and loops become the recipe's.
inline void ApplyRecipeToRow(LayerRow& row, const MaterialRecipe& recipe) {
  row.xyVelocity = recipe.speed;
  row.watts = recipe.watts;
  row.loops = recipe.loops;
}

}  // namespace vorn
