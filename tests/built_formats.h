// The format plug-ins the build makes, for the tests that run over every
// format: a new plug-in folder is picked up with no list to edit.
#ifndef TESTS_BUILT_FORMATS_H_
#define TESTS_BUILT_FORMATS_H_

#include <span>
#include <string>

#include "refcore/frame.h"

namespace testing_support {

struct BuiltFormat {
  // The plug-in's module name, its folder under plugins/ ("brimm").
  const char* module;
  // Its format, linked into the tests.
  const refcore::FormatDescriptor* format;
};

// Every format plug-in of the build, in the order the build adds them.
// Lives as long as the program.
std::span<const BuiltFormat> BuiltFormats();

// The extension of `format` in lower case ("ref"), as files are named.
std::string LowerExtension(const refcore::FormatDescriptor& format);

}  // namespace testing_support

#endif  // TESTS_BUILT_FORMATS_H_
