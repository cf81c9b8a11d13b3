#pragma once

#include <string>

#include "json/value.h"

namespace qm::json {

// A number as a script engine prints it: shortest round-trip digits, 12, 0.5, 1e+21.
void AppendNumberText(std::string& out, double n);

// The compact JSON text of v (never undefined at the top): members in order, undefined
// members left out, holes and undefined elements as null, non-finite numbers as null.
void AppendJsonText(std::string& out, const Value& v);

// The text a script's toString gives for v (not null or undefined): arrays join their
// elements' texts with "," and leave null and holes empty, objects are "[object Object]".
void AppendScriptText(std::string& out, const Value& v);

}  // namespace qm::json
