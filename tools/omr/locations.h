// Where omr finds what it opens at run time: beside itself as installed, else in the build
// tree it was built in.
#pragma once

#include <string>

namespace omr {

enum class Part { Library, EmulatedDriver, EmulatorControl, DemoFormat };

// The path of the part, or "" when it is in neither place.
std::string Locate(Part part);
// The name of the part as a person would look for it ("libkesvar.so.0").
std::string PartName(Part part);

}  // namespace omr
