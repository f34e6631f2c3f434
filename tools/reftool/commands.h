// The commands of reftool. Each returns the process's exit status: 0 on
// success; 1 when search found nothing; 2 on an error (reported on stderr as
// one line; convert then leaves OUT as it was); 3 when records did not fit
// their pool: everything was written, those records with the values that
// fit, and stderr names each one. With several statuses, 2 wins over 3, and
// 3 over 1.
#ifndef TOOLS_REFTOOL_COMMANDS_H_
#define TOOLS_REFTOOL_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messages.h"
#include "plugin_set.h"
#include "refcore/streams.h"

namespace reftool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoMatch = 1;
inline constexpr int kExitError = 2;
inline constexpr int kExitDamaged = 3;

// The status that wins when a run meets both `a` and `b`.
inline int WorseStatus(int a, int b) {
  constexpr int kRank[] = {0, 1, 3, 2};  // by status: 0, 1, 2, 3
  return kRank[b] > kRank[a] ? b : a;
}

struct Options {
  std::string from;                 // -f FORMAT
  std::string to;                   // -t FORMAT
  std::optional<std::int32_t> at;   // --at OFFSET
  bool countOnly = false;           // --count
  std::string encoding;             // --encoding NAME
  // --record-size BYTES: the pool of every record read. Larger than the
  // plug-ins' classic 10000 bytes, so that today's largest real records
  // (a PubMed record of hundreds of authors passes 40 KB) fit whole.
  std::uint32_t recordSize = 1 << 20;
  std::optional<refcore::LineEnd> lineEnd;  // --lf, --crlf; else the input's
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
