// The format plug-ins that reftool can use: the shared libraries of one
// folder, each loaded through FormatLibrary when first needed.
#ifndef TOOLS_REFTOOL_PLUGIN_SET_H_
#define TOOLS_REFTOOL_PLUGIN_SET_H_

#include <memory>
#include <string>
#include <vector>

#include "refcore/format_library.h"

namespace reftool {

// One plug-in file and its binding. The binding is shared: it stays loaded
// while this object or any Reference bound to it lives.
class Plugin {
 public:
  Plugin(std::string module, std::string path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& module() const { return module_; }
  const std::string& path() const { return path_; }

  // The binding, loaded on first use (a failed load shows "Library invalid"
  // once). Valid while this object lives.
  refcore::FormatLibrary& library();

  // GETEXTENSION and GETDESCRIPTION, or "" when the library is no plug-in.
  std::string Extension();
  std::string Description();

 private:
  std::string module_;
  std::string path_;
  refcore::SharedRef<refcore::FormatLibrary> library_;
};

class PluginSet {
 public:
  // The plug-ins of `folder`: every "*.so" in it, by full path, in name
  // order. Empty when the folder cannot be read.
  explicit PluginSet(const std::string& folder);

  // The plug-in folder of the running program's installation (in a build
  // tree or an install, <bin>/../lib/refcore).
  static std::string DefaultFolder();

  const std::string& folder() const { return folder_; }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const {
    return plugins_;
  }

  // The plug-in that `format` names: a path with "/" to a plug-in file, or a
  // module name or extension of one of the folder's plug-ins, in any case.
  // Null when none matches; `error` then says why (the caller adds where
  // to look further, which depends on what the format was for).
  Plugin* Find(const std::string& format, std::string* error);

  // The plug-in whose extension matches `fileName`'s, or null with `error`,
  // worded for an output (an input's format is found by its content too).
  Plugin* ForFile(const std::string& fileName, std::string* error);

 private:
  std::string folder_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_PLUGIN_SET_H_
