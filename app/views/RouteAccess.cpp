/*
 * Free helpers over the model that hold no state: one changes route and closes an open search on
 * the way, the other two answer from the current household.
 */
#include "views/RouteAccess.h"

namespace routes {

using ombrix::AppModel;
using ombrix::Route;

void navigate(AppModel& model, Route route) {
  if (route != Route::search && !model.searchText().isEmpty()) {
    // Stored before the text is cleared, so whatever reacts to the cleared text already finds the
    // new route.
    model.setRouteBeforeSearch(route);
    model.setSearchText(QString());
  }
  model.setRoute(route);
}

std::optional<std::string> currentHouseholdId(const AppModel& model) {
  if (const auto household = model.selectedHousehold()) {
    return household->id;
  }
  const auto supported = model.supportedHouseholds();
  if (!supported.empty()) {
    return supported.front().id;
  }
  return std::nullopt;
}

std::optional<bool> currentLibraryAvailable(const AppModel& model) {
  const auto household = currentHouseholdId(model);
  if (!household) {
    return std::nullopt;
  }
  // A household absent from the map counts as unknown, not as having no library.
  const auto& available = model.libraryAvailable();
  const auto found = available.find(*household);
  if (found == available.end()) {
    return std::nullopt;
  }
  return found->second;
}

}  // namespace routes
