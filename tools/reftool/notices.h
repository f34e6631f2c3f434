// What reftool tells the user besides errors: warnings and notes on stderr,
// one line each, which -q/--quiet silences. Errors are never silenced.
#ifndef TOOLS_REFTOOL_NOTICES_H_
#define TOOLS_REFTOOL_NOTICES_H_

#include <string>
#include <vector>

namespace reftool {

// Silences (true) or allows warnings and notes for the rest of the run.
void SetQuiet(bool quiet);

// Prints "reftool: warning: TEXT" unless quiet.
void Warn(const std::string& text);

// Prints "reftool: TEXT" unless quiet: what reftool did on its own (the
// format it found) and what a conversion kept and lost.
void Note(const std::string& text);

// While it lives, the warnings and notes of the calling thread are kept
// here instead of printed (quiet or not): for a host that tells its user in
// its own way. Captures nest; the innermost one keeps them.
class NoticeCapture {
 public:
  NoticeCapture();
  ~NoticeCapture();
  NoticeCapture(const NoticeCapture&) = delete;
  NoticeCapture& operator=(const NoticeCapture&) = delete;

  // The texts given to Warn and to Note since construction, in order.
  const std::vector<std::string>& warnings() const { return warnings_; }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  friend void Warn(const std::string& text);
  friend void Note(const std::string& text);
  NoticeCapture* outer_;
  std::vector<std::string> warnings_;
  std::vector<std::string> notes_;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_NOTICES_H_
