/*
 * Lists the plug-ins of a folder and picks one by path, module name or extension. Building the set
 * loads nothing: a library is loaded at the first call of library(), which Extension and
 * Description make. Find and ForFile return pointers that the set owns, and these stay valid when
 * Find adds a plug-in, because the vector holds unique_ptrs.
 */
#include "plugin_set.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace reftool {
namespace fs = std::filesystem;

namespace {

bool SameWithoutCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast is needed because tolower is undefined for negative values, which a char
           // above 127 can have.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

Plugin::Plugin(std::string module, std::string path)
    : module_(std::move(module)), path_(std::move(path)) {}

Plugin::~Plugin() = default;

refcore::FormatLibrary& Plugin::library() {
  if (!library_) {
    library_ = refcore::SharedRef<refcore::FormatLibrary>::Adopt(
        new refcore::FormatLibrary(path_.c_str()));
  }
  return *library_;
}

std::string Plugin::Extension() {
  const char* text = library().GetExtension();
  return text ? text : "";
}

std::string Plugin::Description() {
  const char* text = library().GetDescription();
  return text ? text : "";
}

PluginSet::PluginSet(const std::string& folder) {
  std::error_code error;
  const fs::path absolute = fs::weakly_canonical(fs::absolute(folder, error), error);
  folder_ = error ? folder : absolute.string();
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder_, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".so" && it->is_regular_file(error)) {
      files.push_back(it->path());
    }
  }
  // Directory order is unspecified. Sorting fixes which plug-in wins when two have the same
  // extension.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    plugins_.push_back(
        std::make_unique<Plugin>(file.stem().string(), file.string()));
  }
}

std::string PluginSet::DefaultFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return REFTOOL_PLUGINS_FROM_BIN;
  // The folder is relative to the program's: /opt/bin/reftool with "../lib/refcore" gives
  // /opt/lib/refcore.
  return (program.parent_path() / REFTOOL_PLUGINS_FROM_BIN).lexically_normal().string();
}

Plugin* PluginSet::Find(const std::string& format, std::string* error) {
  if (format.find('/') != std::string::npos) {
    std::error_code ignored;
    const std::string path = fs::absolute(format, ignored).string();
    // A path that is already listed gives the existing Plugin, so its library is not bound a
    // second time.
    for (auto& plugin : plugins_) {
      if (plugin->path() == path) return plugin.get();
    }
    plugins_.push_back(
        std::make_unique<Plugin>(fs::path(path).stem().string(), path));
    return plugins_.back().get();
  }
  // Module names are tried first because comparing them loads nothing, while asking for extensions
  // loads each plug-in up to the one that matches.
  for (auto& plugin : plugins_) {
    if (SameWithoutCase(plugin->module(), format)) return plugin.get();
  }
  for (auto& plugin : plugins_) {
    if (SameWithoutCase(plugin->Extension(), format)) return plugin.get();
  }
  *error = "no plug-in for the format '" + format + "' in " + folder_;
  return nullptr;
}

Plugin* PluginSet::ForFile(const std::string& fileName, std::string* error) {
  const std::string extension = fs::path(fileName).extension().string();
  // The extension includes its dot: "refs.BIB" gives ".BIB", compared as "BIB". A bare "." is
  // skipped, as the empty rest would match a plug-in whose Extension() is "".
  if (extension.size() > 1) {
    for (auto& plugin : plugins_) {
      if (SameWithoutCase(plugin->Extension(), extension.substr(1))) {
        return plugin.get();
      }
    }
  }
  *error = "cannot tell the format of " + fileName +
           " from its extension; name it with -t";
  return nullptr;
}

}  // namespace reftool
