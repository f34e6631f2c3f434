#include "refcore/byte_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace refcore {
namespace {

// Texts of every length from 0 to 40 with the byte sought at each offset (or
// nowhere), so that each 16-byte step, its tail and the boundary between
// them meet a hit: the forms used on this CPU must agree with the plain ones
// on every one.
std::vector<std::string> Texts(char hit) {
  std::vector<std::string> texts;
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string plain(length, 'x');
    texts.push_back(plain);
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = plain;
      text[at] = hit;
      texts.push_back(text);
      if (at + 5 < length) text[at + 5] = hit;  // a second one after it
      texts.push_back(text);
    }
  }
  return texts;
}

TEST(ByteRunsTest, EachFormAgreesWithThePlainOne) {
  for (char hit : {'\n', '\r', 'h', 'H', ' '}) {
    for (const std::string& text : Texts(hit)) {
      SCOPED_TRACE(testing::Message() << "hit " << int{hit} << " in \"" << text << "\"");
      EXPECT_EQ(FindFirstOf(text.data(), text.size(), 'h', 'H', '\0'),
                plain::FindFirstOf(text.data(), text.size(), 'h', 'H', '\0'));
      if (!text.empty()) {
        EXPECT_EQ(FindLastOf(text.data(), text.size() - 1, ' ', '\r'),
                  plain::FindLastOf(text.data(), text.size() - 1, ' ', '\r'));
      }
      std::string crlf(2 * text.size(), '?');
      std::string expected;
      for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
      crlf.resize(CopyWithCrLf(text.data(), text.size(), crlf.data()));
      EXPECT_EQ(crlf, expected);
    }
  }
}

}  // namespace
}  // namespace refcore
