// The commands of reftool. Each returns the process's exit status: 0 on
// success, 2 on an error (reported on stderr as one line), and for search 1
// when nothing matched.
#ifndef TOOLS_REFTOOL_COMMANDS_H_
#define TOOLS_REFTOOL_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messages.h"
#include "plugin_set.h"

namespace reftool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoMatch = 1;
inline constexpr int kExitError = 2;

struct Options {
  std::string from;                 // -f FORMAT
  std::string to;                   // -t FORMAT
  std::optional<std::int32_t> at;   // --at OFFSET
  bool countOnly = false;           // --count
  std::string encoding;             // --encoding NAME
  bool quiet = false;               // -q, --quiet: no warnings, no summary
  std::vector<std::string> args;    // the command's operands
};

// Prints one line "reftool: MESSAGE" on stderr and returns kExitError.
int Fail(const std::string& message);

int RunFormats(PluginSet& plugins);
int RunDump(PluginSet& plugins, MessageRouter& messages, const Options& options);
int RunConvert(PluginSet& plugins, MessageRouter& messages,
               const Options& options);
int RunSearch(PluginSet& plugins, MessageRouter& messages,
              const Options& options);

}  // namespace reftool

#endif  // TOOLS_REFTOOL_COMMANDS_H_
