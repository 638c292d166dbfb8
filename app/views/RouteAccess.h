#pragma once

// What the main window's views need of the model's route and current household: navigating to a
// route, the household the browse screens are bound to, and whether its music library is there.
// The model gains these as members of its own; until then the views reach them here, in one place.

#include <optional>
#include <string>

#include "model/AppModel.h"
#include "model/Navigation.h"

namespace routes {

// Moves to `route`. Leaving an open search for another route clears the search text first (the
// route to return to becomes `route`); navigating to the search never changes the text.
void navigate(ombrix::AppModel& model, ombrix::Route route);

// The household of the selected group, else the first supported household; none without either.
std::optional<std::string> currentHouseholdId(const ombrix::AppModel& model);

// Whether the current household has a music library: none while it is unknown or there is no
// current household.
std::optional<bool> currentLibraryAvailable(const ombrix::AppModel& model);

}  // namespace routes
