// omr's standard output holds omr's own output only: the library writes its "successFlag: "
// lines to the process's standard output, so the commands that load the library move that
// to standard error and keep the original standard output for themselves.
#pragma once

#include <cstdio>

namespace omr {

// From here on the process's standard output (the library's) goes to standard error, and
// OmrOut() is the original standard output. Called once, before the library is loaded.
void KeepLibraryOffStandardOutput();

// Where omr writes its results: the original standard output.
std::FILE* OmrOut();

}  // namespace omr
