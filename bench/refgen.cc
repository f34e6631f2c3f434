// refgen FORMAT MEGABYTES OUT: writes a deterministic corpus of references.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.h"

// Checks the format name and the size before asking the corpus writer for the file, then prints
// how many records it wrote; each failure exits with 2.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::string formats;
    for (const char* format : bench::kFormats) formats += std::string(" ") + format;
    std::fprintf(stderr,
                 "usage: refgen FORMAT MEGABYTES OUT\n"
                 "  FORMAT is one of%s; MEGABYTES from 1 to 4096\n"
                 "example: refgen med 100 /tmp/corpus.med\n",
                 formats.c_str());
    return 2;
  }
  const std::string format = argv[1];
  // Text that doesn't start with a number gives 0, which the range check below refuses.
  const long megabytes = std::strtol(argv[2], nullptr, 10);
  if (!bench::IsCorpusFormat(format)) {
    std::fprintf(stderr, "refgen: unknown format '%s'\n", argv[1]);
    return 2;
  }
  if (megabytes < 1 || megabytes > 4096) {
    std::fprintf(stderr, "refgen: MEGABYTES must be from 1 to 4096\n");
    return 2;
  }
  // Widened before the shift, since 4096 << 20 is 2^32 and needs more than 32 bits.
  const long records =
      bench::WriteCorpus(format, static_cast<std::uint64_t>(megabytes) << 20, argv[3]);
  if (records < 0) {
    std::perror(argv[3]);
    return 2;
  }
  std::printf("%ld records\n", records);
  return 0;
}
