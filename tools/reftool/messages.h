// Routes the platform's message box to stderr as "CAPTION: TEXT", and folds
// the messages shown while one record is read (the pool's, for values that
// did not fit) into a single line that names the file and the record. Each
// message goes on a line of its own: a progress line is cleared first.
#ifndef TOOLS_REFTOOL_MESSAGES_H_
#define TOOLS_REFTOOL_MESSAGES_H_

#include <string>
#include <vector>

#include "progress.h"

namespace reftool {

class MessageRouter {
 public:
  // Installs the router as the process's message handler.
  MessageRouter();
  // Restores the default handler.
  ~MessageRouter();
  MessageRouter(const MessageRouter&) = delete;
  MessageRouter& operator=(const MessageRouter&) = delete;

  // Clears `progress` (which must outlive its use here, or be unset with
  // null) before printing a message.
  void SetProgress(Progress* progress) { progress_ = progress; }

  // From now on, holds back the messages shown, each kind once.
  void BeginRecord();
  // Prints the held-back messages, if any, as one line that ends with
  // "FILE, record NUMBER". Stops holding back.
  void EndRecord(const std::string& file, long record);

 private:
  static void Show(void* self, const char* text, const char* caption);

  void ClearProgressLine();

  Progress* progress_ = nullptr;
  bool holding_ = false;
  std::vector<std::string> held_;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_MESSAGES_H_
