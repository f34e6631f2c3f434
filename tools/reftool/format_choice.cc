#include "format_choice.h"

#include <vector>


#include "format_detect.h"
#include "notices.h"

namespace reftool {
namespace {

// The plug-ins of the set that load and answer as formats. Loading a broken
// library here must not show its message: the user did not ask for it.
std::vector<Plugin*> FormatPlugins(PluginSet& plugins) {
  QuietMessages quiet;
  std::vector<Plugin*> formats;
  for (const auto& plugin : plugins.plugins()) {
    // Asking for the extension finds a missing export; IsValid tells after.
    if (plugin->library().IsValid() && !plugin->Extension().empty() &&
        plugin->library().IsValid()) {
      formats.push_back(plugin.get());
    }
  }
  return formats;
}

std::string NamesOf(const std::vector<Plugin*>& formats) {
  std::string names;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    names += i == 0 ? "" : i + 1 == formats.size() ? " and " : ", ";
    names += formats[i]->Description() + " (" + formats[i]->module() + ")";
  }
  return names.empty() ? "none: no plug-in loaded" : names;
}

Detection Detect(const std::vector<Plugin*>& formats, const std::string& sample) {
  std::vector<refcore::FormatLibrary*> libraries;
  for (Plugin* plugin : formats) libraries.push_back(&plugin->library());
  return DetectFormat(libraries, sample);
}

// The format plug-in whose tag lines explain the sample best, or null.
Plugin* BestFit(const std::vector<Plugin*>& formats, const std::string& sample) {
  const Detection detection = Detect(formats, sample);
  return detection.best < 0 ? nullptr : formats[detection.best];
}

// The share of what `fit`'s format read that it files under named fields,
// in percent.
long NamedShare(const Fit& fit) {
  return fit.Weight() == 0 ? 0 : 100 * fit.namedWeight / fit.Weight();
}

// What the user is told when two formats explain `name` almost equally:
// both, the one chosen and why, and how to choose the other.
std::string CloseCallWarning(const std::string& name, Plugin& chosen, const Fit& chosenFit,
                             Plugin& other, const Fit& otherFit) {
  const std::string why =
      chosenFit.Score() == otherFit.Score()
          ? "as the first of the two, since both file the same share of it under named fields"
          : "since it files more of it under named fields (" +
                std::to_string(NamedShare(chosenFit)) + "% against " +
                std::to_string(NamedShare(otherFit)) + "%)";
  auto named = [](Plugin& plugin) { return plugin.Description() + " (" + plugin.module() + ")"; };
  return "the start of " + name + " fits " + named(chosen) + " and " + named(other) +
         " almost equally; reading it as " + chosen.Description() + ", " + why +
         "; name the format with -f " + chosen.module() + " or -f " + other.module();
}

}  // namespace

bool CheckPlugin(Plugin& plugin, std::string* error) {
  refcore::FormatLibrary& library = plugin.library();
  if (!library.IsValid()) {
    // The loader's words, or why the binder refused what loaded.
    const char* why = library.LoadError();
    *error = "cannot load the plug-in " + plugin.path() +
             (*why ? std::string(": ") + why : std::string());
    return false;
  }
  if (plugin.Extension().empty() || !library.IsValid()) {
    *error = plugin.path() + " is not a format plug-in (it lacks its exports)";
    return false;
  }
  return true;
}

Plugin* ChooseReadingPlugin(PluginSet& plugins, const std::string& format,
                            const std::string& name, std::string_view start,
                            std::string* error) {
  std::string noExtension;
  Plugin* named = format.empty() ? plugins.ForFile(name, &noExtension)
                                 : plugins.Find(format, error);
  if (named == nullptr && !format.empty()) {
    *error += " (see 'reftool formats')";
    return nullptr;
  }
  const std::string sample = DetectionSample(start);

  if (named != nullptr) {
    if (!CheckPlugin(*named, error)) return nullptr;
    const Fit fit = MeasureFit(named->library(), sample);
    if (!fit.AllExtra() && !fit.ReadsNothing()) return named;
    const std::vector<Plugin*> formats = FormatPlugins(plugins);
    Plugin* fitting = BestFit(formats, sample);
    std::string advice = "it fits none of the formats";
    if (fitting != nullptr) {
      advice = "it reads as " + fitting->Description() + " (-f " +
               fitting->module() + ")";
    }
    if (fit.AllExtra()) {
      Warn("no line at the start of " + name + " is a tag line of the " +
           named->Description() +
           " format, so every value would land in Extra fields; " + advice);
    } else if (fitting != nullptr && fitting != named) {
      // Reading nothing from a file that another format reads would lose
      // every record without a word (blank lines alone are no such file).
      Warn("no record of the " + named->Description() + " format begins at the start of " +
           name + ", so nothing would be read; " + advice);
    }
    return named;
  }

  const std::vector<Plugin*> formats = FormatPlugins(plugins);
  const Detection detection = Detect(formats, sample);
  if (detection.best < 0) {
    *error = "cannot tell the format of " + name +
             ": neither its extension nor its first lines name one (tried " +
             NamesOf(formats) + "); name it with -f (see 'reftool formats')";
    return nullptr;
  }
  Plugin* fitting = formats[detection.best];
  if (detection.Close()) {
    Warn(CloseCallWarning(name, *fitting, detection.fits[detection.best],
                          *formats[detection.runnerUp], detection.fits[detection.runnerUp]));
  } else {
    Note("reading " + name + " as " + fitting->Description() +
         " (found by its content; -f " + fitting->module() + " chooses)");
  }
  return fitting;
}

bool WritesUtf8(Plugin& plugin) {
  const std::string name = plugin.Description();
  return name == "RIS" || name == "Web of Science" || name == "BibTeX" || name == "CSL-JSON";
}

}  // namespace reftool
