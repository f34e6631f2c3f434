#include "notices.h"

#include <cstdio>

namespace reftool {
namespace {

bool quietRun = false;

}  // namespace

void SetQuiet(bool quiet) { quietRun = quiet; }

void Warn(const std::string& text) {
  if (!quietRun) std::fprintf(stderr, "reftool: warning: %s\n", text.c_str());
}

void Note(const std::string& text) {
  if (!quietRun) std::fprintf(stderr, "reftool: %s\n", text.c_str());
}

}  // namespace reftool
