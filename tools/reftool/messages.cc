#include "messages.h"

#include <cstdio>

#include "refcore/platform.h"

namespace reftool {

MessageRouter::MessageRouter() {
  platform::SetMessageHandler(&MessageRouter::Show, this);
}

MessageRouter::~MessageRouter() { platform::SetMessageHandler(nullptr, nullptr); }

void MessageRouter::Show(void* self, const char* text, const char* caption) {
  auto* router = static_cast<MessageRouter*>(self);
  if (router->holding_) {
    const std::string message = std::string(caption) + ": " + text;
    // One record can fail a thousand values; say each kind of failure once.
    for (const std::string& held : router->held_) {
      if (held == message) return;
    }
    router->held_.push_back(message);
    return;
  }
  router->ClearProgressLine();
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

void MessageRouter::ClearProgressLine() {
  if (progress_ != nullptr) progress_->Finish();
}

void MessageRouter::BeginRecord() {
  holding_ = true;
  held_.clear();
}

void MessageRouter::EndRecord(const std::string& file, long record) {
  holding_ = false;
  // Most records bring no message: their place is put in words only here.
  if (held_.empty()) return;
  const std::string where = file + ", record " + std::to_string(record);
  std::string line;
  for (const std::string& message : held_) {
    if (!line.empty()) line += "; ";
    line += message;
  }
  ClearProgressLine();
  std::fprintf(stderr, "%s (%s: values that did not fit were left out)\n",
               line.c_str(), where.c_str());
  held_.clear();
}

}  // namespace reftool
