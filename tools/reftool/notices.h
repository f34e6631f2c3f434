// What reftool tells the user besides errors: warnings and notes on stderr,
// one line each, which -q/--quiet silences. Errors are never silenced.
#ifndef TOOLS_REFTOOL_NOTICES_H_
#define TOOLS_REFTOOL_NOTICES_H_

#include <string>

namespace reftool {

// Silences (true) or allows warnings and notes for the rest of the run.
void SetQuiet(bool quiet);

// Prints "reftool: warning: TEXT" unless quiet.
void Warn(const std::string& text);

// Prints "reftool: TEXT" unless quiet: what reftool did on its own (the
// format it found) and what a conversion kept and lost.
void Note(const std::string& text);

}  // namespace reftool

#endif  // TOOLS_REFTOOL_NOTICES_H_
