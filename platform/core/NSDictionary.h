#pragma once

#include <map>
#include <string>

#include "platform/core/Object.h"

using NSDictionary = std::map<std::string, Id>;
