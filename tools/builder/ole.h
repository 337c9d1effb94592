// The `ole` element of a display's graphics: an embedded object as element 153, its block
// holding the rectangle, the trigger settings, the object's compound file (its class id
// and streams, written with libgsf) and an optional one-colour picture.
#pragma once

#include "builder/pig.h"

#include <nlohmann/json.hpp>

#include <string>

namespace builder {

void describe_ole_element(const nlohmann::json& v, const std::string& where, PigWriter* w);

} // namespace builder
