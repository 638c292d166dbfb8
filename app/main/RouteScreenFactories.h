#pragma once

// The factories the main window makes its routed screens with: the content screens for the
// browse routes and the queue; the window's own now playing view and player bar.

#include "views/RouteScreens.h"

RouteScreens routeScreenFactories();
