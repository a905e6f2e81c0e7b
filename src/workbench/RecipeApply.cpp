#include "workbench/RecipeApply.h"

#include "app/LaserGate.h"
#include "workbench/Workbench.h"

namespace vorn {

void ApplyRecipeToMachine(Workbench& bench, const MaterialRecipe& recipe) {
  if (recipe.speed > 0) bench.panel().setXYVelocity(recipe.speed);
  bench.panel().laser().knobMoved(recipe.watts);
  if (recipe.frequency <= 0 || !bench.pulsePage()) return;
  PulseGeneratorPanel& pulse = *bench.pulsePage();
  for (int range = 1; range <= static_cast<int>(pulse.model.ranges.size()); ++range) {
    const PwmSlide& slide = pulse.model.ranges[static_cast<size_t>(range - 1)].frequency;
    if (recipe.frequency < slide.min || recipe.frequency > slide.max) continue;
    pulse.frequencyChanged(range, recipe.frequency);
    pulse.pulseWidthChanged(range, recipe.pulseWidth);
    // Selecting the range sends its values; an active range sent them as they changed.
    if (pulse.model.activeRange != range) pulse.activeRangeChanged(range);
    return;
  }
}

}  // namespace vorn
