#pragma once
// Identifier lists moved to the frame layer, where every subsystem can use them.
#include "frame/IdList.h"
