// Tells a file's format by its content: the first lines of the file are read
// through each plug-in's own READREF, and the format whose reader files the
// most of their text under named fields (rather than under "Extra fields")
// explains them best. No tag is known here, so a new plug-in takes part
// unchanged.
#ifndef TOOLS_REFTOOL_FORMAT_DETECT_H_
#define TOOLS_REFTOOL_FORMAT_DETECT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "refcore/format_library.h"

namespace reftool {

// The part of a file's start that detection reads: its first bytes, up to
// kSampleLimit and cut after the last line end within them, with a line
// end put after a last line that has none (the readers would drop it).
// Reading the sample, rather than the file, bounds the work a reader does
// however long the file or its lines are.
constexpr std::size_t kSampleLimit = 64 * 1024;
std::string DetectionSample(std::string_view start);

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
// the named fields, and those it could only file under "Extra fields"; and
// how much of the sample each kind carries.
struct Fit {
  // What a value weighs besides its text: about the tag and line end of the
  // line it came on, so that a file of many short lines is judged by its
  // lines as well as by its text.
  static constexpr long kLineWeight = 8;

  long named = 0;
  long extra = 0;
  // Named values that begin with a tag line's punctuation and a blank ("-
  // A title", ": x"): the reader took the tag of another format's line and
  // left the rest of it in front of the value. Counted in `named`, weighed
  // as extra.
  long misread = 0;
  // The weights (length plus kLineWeight) of the named values that are not
  // misread, and of the others.
  long namedWeight = 0;
  long extraWeight = 0;

  // Some line is a tag line of the format, read as one. Real exports carry
  // many tags that a format files under "Extra fields" (a PubMed record
  // has some thirty), so extra values alone do not rule a format out.
  bool Explains() const { return named > misread; }
  // No line is a tag line of the format: every value is an extra one.
  bool AllExtra() const { return named == 0 && extra > 0; }
  // No record of the format begins in the sample: it reads no value at all
  // (a file of another format whose tag lines look alike, but without the
  // line that opens a record).
  bool ReadsNothing() const { return named == 0 && extra == 0; }
  // How well the format explains the sample: the weight it files under
  // named fields less the weight it cannot. Text weighs more than lines,
  // so that a format that names the long values (abstracts, addresses)
  // wins over one that names only the short ones, whatever the number of
  // lines each splits them into.
  long Score() const { return namedWeight - extraWeight; }
  // The weight of everything the format read.
  long Weight() const { return namedWeight + extraWeight; }
};

// Reads every record of `sample` through `library`'s exports, in memory.
// The pool's messages are held back meanwhile (a sample may cut a record,
// or hold one too large for its pool). A record's first extra value that
// is a BibTeX or CSL-JSON entry's own line ("@article{key}") counts as a
// named value: it is the format's structure, read as such.
Fit MeasureFit(refcore::FormatLibrary& library, const std::string& sample);

// The fits of several formats, the one that explains the sample best and
// the one that explains it next best.
struct Detection {
  // Two scores are almost equal when they differ by less than this share
  // of the best fit's weight.
  static constexpr long kCloseShare = 20;

  std::vector<Fit> fits;  // one per library, in the order given
  int best = -1;          // index of the best fit, or -1 when none explains
  int runnerUp = -1;      // index of the next best, or -1 when no other explains

  // Whether the runner-up explains the sample almost as well as the best:
  // their scores differ by less than a twentieth of the best's weight (in
  // the test data and examples the nearest runner-up is a tenth behind).
  bool Close() const;
};

// Measures every library (a null entry or an invalid library gets an empty
// Fit) and ranks those that explain the sample by their scores: then the
// one with more named values, then the first.
Detection DetectFormat(const std::vector<refcore::FormatLibrary*>& libraries,
                       const std::string& sample);

}  // namespace reftool

#endif  // TOOLS_REFTOOL_FORMAT_DETECT_H_
