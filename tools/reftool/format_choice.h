// Chooses the plug-in that reads an input: the one -f names, else the one
// of the file's extension, else the one whose tag lines explain the file's
// first lines best.
#ifndef TOOLS_REFTOOL_FORMAT_CHOICE_H_
#define TOOLS_REFTOOL_FORMAT_CHOICE_H_

#include <string>
#include <string_view>

#include "plugin_set.h"

namespace reftool {

// Loads `plugin` and makes sure it answers as a format plug-in; false with
// `error` (naming the plug-in file) when it does not.
bool CheckPlugin(Plugin& plugin, std::string* error);

// The plug-in to read the input `name` with, whose first bytes are `start`
// (InputFile::start). `format` is -f's value or "". When neither `format`
// nor the extension of `name` names a format, the content decides and a
// note says which format was found, or, when two formats explain it almost
// equally (Detection::Close), a warning names both, the one chosen and why;
// when no format explains the content, the result is null and `error` names
// the formats tried. When a format is named but no line of the start is one
// of its tag lines, a warning says so and names the format that fits. The
// plug-in returned is checked with CheckPlugin.
Plugin* ChooseReadingPlugin(PluginSet& plugins, const std::string& format,
                            const std::string& name, std::string_view start,
                            std::string* error);

// Whether the files of `plugin`'s format are UTF-8 whatever the input was:
// the formats of today's exports, whose readers (citation managers, the
// web services) expect UTF-8.
bool WritesUtf8(Plugin& plugin);

}  // namespace reftool

#endif  // TOOLS_REFTOOL_FORMAT_CHOICE_H_
