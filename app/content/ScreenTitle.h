#pragma once

// The name of each routed screen, as its header and a stand-in screen show it.

#include <QString>

#include "model/Navigation.h"

QString screenTitle(ombrix::Route route);
