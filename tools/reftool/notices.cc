/*
 * Delivers each warning or note to the calling thread's innermost capture, or prints it to stderr
 * when there is none and the run is not quiet.
 */
#include "notices.h"

#include <cstdio>

namespace reftool {
namespace {

bool quietRun = false;
// The calling thread's innermost NoticeCapture, or null.
thread_local NoticeCapture* capture = nullptr;

}  // namespace

void SetQuiet(bool quiet) { quietRun = quiet; }

// Keeps the previous capture for the destructor to reinstate, so captures must end in reverse
// order of creation.
NoticeCapture::NoticeCapture() : outer_(capture) { capture = this; }

NoticeCapture::~NoticeCapture() { capture = outer_; }

void Warn(const std::string& text) {
  if (capture != nullptr) {
    capture->warnings_.push_back(text);
    return;
  }
  if (!quietRun) std::fprintf(stderr, "reftool: warning: %s\n", text.c_str());
}

void Note(const std::string& text) {
  if (capture != nullptr) {
    capture->notes_.push_back(text);
    return;
  }
  if (!quietRun) std::fprintf(stderr, "reftool: %s\n", text.c_str());
}

}  // namespace reftool
