#include "refcore/byte_runs.h"
#include "refcore/short_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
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

using LineStopsForm = std::size_t (*)(const char*, std::size_t, std::uint32_t,
                                      std::uint32_t*, std::size_t);

// Every form of FindLineStops this CPU runs, the one in use among them.
std::vector<LineStopsForm> LineStopForms() {
  std::vector<LineStopsForm> forms = {&plain::FindLineStops, &FindLineStops};
#if defined(__SSE2__)
  forms.push_back(&sse2::FindLineStops);
#endif
#if defined(__x86_64__)
  if (HasAvx2()) forms.push_back(&avx2::FindLineStops);
#endif
  return forms;
}

// The line ends of a buffer: every line feed and NUL, the NUL that ends the
// bytes last, in order and at their offsets plus the base; a table that
// fills up stops early with its first entries right. Lines of every length
// from none to a few blocks, so that blocks with no end, one, four, five and
// dozens meet.
TEST(ByteRunsTest, LineStopsAreEveryLineEndInOrder) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const std::size_t lines = random() % 40;
    const std::size_t longest = round % 3 == 0 ? 3 : round % 3 == 1 ? 40 : 200;
    for (std::size_t i = 0; i < lines; ++i) {
      bytes.append(random() % (longest + 1), 'x');
      bytes += random() % 9 == 0 ? '\0' : '\n';
    }
    bytes.append(random() % 70, 'y');
    bytes += '\0';
    std::vector<std::uint32_t> expected;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n' || bytes[i] == '\0') expected.push_back(static_cast<std::uint32_t>(i + 100));
    }
    const std::size_t size = bytes.size();
    bytes.append(64, '\n');  // what a vector form may read after the bytes
    for (std::size_t room : {std::size_t{1}, std::size_t{5}, std::size_t{256}}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", room " << room);
      for (auto find : LineStopForms()) {
        std::vector<std::uint32_t> stops(room + 64);
        const std::size_t found = find(bytes.data(), size, 100, stops.data(), room);
        ASSERT_GE(found, std::min(room, expected.size()));
        ASSERT_LE(found, expected.size());
        ASSERT_LT(found, room + 64);
        stops.resize(found);
        EXPECT_EQ(stops, std::vector<std::uint32_t>(expected.begin(), expected.begin() + found));
      }
    }
  }
}

// A short text's look, as bits: what each form must give.
ShortText ExpectedLook(const std::string& text, char a, char b, char c) {
  ShortText look;
  if (text.size() >= 16) return look;
  look.whole = true;
  look.length = static_cast<std::uint32_t>(text.size());
  for (std::uint32_t i = 0; i < text.size(); ++i) {
    look.a |= std::uint32_t{text[i] == a} << i;
    look.b |= std::uint32_t{text[i] == b} << i;
    look.c |= std::uint32_t{text[i] == c} << i;
  }
  return look;
}

// Texts of every length around the 16 bytes looked at, with the bytes
// sought anywhere, in a block that ends right after the text's NUL, 15
// bytes later (where the vector form still goes byte by byte) or further
// on; after the NUL come the bytes sought, which must count for nothing.
TEST(ByteRunsTest, ShortTextLookSeesTheTextAloneInEveryForm) {
  using Look = ShortText (*)(const char*, const char*, char, char, char);
  std::vector<Look> forms = {&plain::LookAtShortText, &LookAtShortText};
#if defined(__SSE2__)
  forms.push_back(&sse2::LookAtShortText);
#endif
  for (char hit : {',', '\n', ' '}) {
    for (const std::string& text : Texts(hit)) {
      if (text.size() > 20) continue;
      const ShortText expected = ExpectedLook(text, ',', '\n', ' ');
      std::string block = text + '\0' + std::string(32, hit);
      for (std::size_t readable : {text.size() + 1, text.size() + 15, block.size()}) {
        SCOPED_TRACE(testing::Message() << "hit " << int{hit} << " in \"" << text
                                        << "\", " << readable << " bytes readable");
        // Exactly the readable bytes, so that the sanitizer sees a read past them.
        const std::unique_ptr<char[]> exact(new char[readable]);
        std::memcpy(exact.get(), block.data(), readable);
        for (Look look : forms) {
          const ShortText got = look(exact.get(), exact.get() + readable, ',', '\n', ' ');
          EXPECT_EQ(got.whole, expected.whole);
          if (!expected.whole) continue;
          EXPECT_EQ(got.length, expected.length);
          EXPECT_EQ(got.a, expected.a);
          EXPECT_EQ(got.b, expected.b);
          EXPECT_EQ(got.c, expected.c);
        }
      }
    }
  }
}

// The word test marks each byte equal to the one sought and no other, also
// beside bytes that differ from it by one bit or one count, where a borrow
// or carry would spill into the next byte.
TEST(ShortCopyTest, BytesEqualToMarksExactlyTheEqualBytes) {
  std::mt19937_64 random(17);
  for (const char sought : {',', ' ', '\0', '\x7f', '\x80', '\xff'}) {
    const unsigned char s = static_cast<unsigned char>(sought);
    const unsigned char near[] = {s, static_cast<unsigned char>(s + 1),
                                  static_cast<unsigned char>(s - 1),
                                  static_cast<unsigned char>(s ^ 0x80), 0, 0xFF, 0x80, 0x01};
    for (int round = 0; round < 20000; ++round) {
      unsigned char bytes[8];
      for (unsigned char& byte : bytes) byte = near[random() % std::size(near)];
      std::uint64_t word;
      std::memcpy(&word, bytes, sizeof word);
      std::uint64_t expected = 0;
      for (int i = 0; i < 8; ++i) {
        // The mark of byte i alone, in the byte order of `word`.
        unsigned char only[8] = {};
        if (bytes[i] == s) only[i] = 0x80;
        std::uint64_t mark;
        std::memcpy(&mark, only, sizeof mark);
        expected |= mark;
      }
      ASSERT_EQ(short_copy::BytesEqualTo(word, sought), expected)
          << "sought " << int(s) << " round " << round;
    }
  }
}

}  // namespace
}  // namespace refcore
