/*
 * Makes a fresh list for each call and hands it back with the future of the load filling it.
 */
#include "content/FullLoad.h"

#include "model/AppModel.h"

FullLoad startFullLoad(ombrix::AppModel& model, const std::string& objectId) {
  FullLoad load;
  load.list = std::make_shared<ombrix::PagedList<ombrix::BrowseItem>>(
      model.browseLoader(model.currentHouseholdId().value_or(std::string()), objectId));
  load.done = load.list->loadInitial(FullLoad::kCap);
  return load;
}
