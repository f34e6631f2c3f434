// Tells a file's format by its content: the first lines of the file are read
// through each plug-in's own READREF, and the format whose reader files the
// most values under named fields (rather than under "Extra fields") explains
// them best. No tag is known here, so a new plug-in takes part unchanged.
#ifndef TOOLS_REFTOOL_FORMAT_DETECT_H_
#define TOOLS_REFTOOL_FORMAT_DETECT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "refcore/format_library.h"

namespace reftool {

// A file's first bytes, up to kLimit and cut after the last line end within
// them: a copy in a temporary file of TMPDIR (or /tmp) that is removed at
// destruction, or the file itself when it is shorter and ends with a line
// end. Reading the sample, rather than the file, bounds the work a reader
// does however long the file or its lines are.
class InputSample {
 public:
  static constexpr std::size_t kLimit = 64 * 1024;

  // Copies the start of the regular file `file`. On failure path() is empty
  // and `error` says why (the file names itself in it). A FIFO or device is
  // refused without being read.
  InputSample(const std::string& file, std::string* error);
  // Copies `bytes` (cut like a file's start) to a temporary file.
  explicit InputSample(const std::string& bytes);
  ~InputSample();
  InputSample(const InputSample&) = delete;
  InputSample& operator=(const InputSample&) = delete;

  // The sample's file; empty when the copy failed.
  const std::string& path() const { return path_; }

 private:
  bool Store(std::string bytes, std::string* error);

  std::string path_;
  bool temporary_ = false;
  // The temporary copy's slot in TemporaryFileGuard (removed when a signal
  // ends the run), or -1.
  int guardSlot_ = -1;
};

// Silences the platform's message box while it lives and then puts the
// previous handler back: a probe's messages concern no record of the user.
class QuietMessages {
 public:
  QuietMessages();
  ~QuietMessages();
  QuietMessages(const QuietMessages&) = delete;
  QuietMessages& operator=(const QuietMessages&) = delete;

 private:
  platform::MessageHandler handler_ = nullptr;
  void* context_ = nullptr;
};

// How one format's reader takes a sample: the values it filed under one of
// the named fields, and those it could only file under "Extra fields".
struct Fit {
  long named = 0;
  long extra = 0;

  // Some line is a tag line of the format. Real exports carry many tags
  // that a format files under "Extra fields" (a PubMed record has some
  // thirty), so extra values alone do not rule a format out.
  bool Explains() const { return named > 0; }
  // No line is a tag line of the format: every value is an extra one.
  bool AllExtra() const { return named == 0 && extra > 0; }
  // No record of the format begins in the sample: it reads no value at all
  // (a file of another format whose tag lines look alike, but without the
  // line that opens a record).
  bool ReadsNothing() const { return named == 0 && extra == 0; }
};

// Reads every record of the sample at `samplePath` through `library`'s
// exports. The pool's messages are held back meanwhile (a sample may cut a
// record, or hold one too large for its pool).
Fit MeasureFit(refcore::FormatLibrary& library, const std::string& samplePath);

// The fits of several formats and the one that explains the sample best.
struct Detection {
  std::vector<Fit> fits;  // one per library, in the order given
  int best = -1;          // index of the best fit, or -1 when none explains
};

// Measures every library (a null entry or an invalid library gets an empty
// Fit) and picks, among those that explain the sample, the one whose named
// values exceed its extra ones by the most: the format that knows more of
// the tags files fewer values as extra. Then more named values wins, then
// the first.
Detection DetectFormat(const std::vector<refcore::FormatLibrary*>& libraries,
                       const std::string& samplePath);

}  // namespace reftool

#endif  // TOOLS_REFTOOL_FORMAT_DETECT_H_
