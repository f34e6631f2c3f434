// reftool: a command-line host for the reference format plug-ins.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "commands.h"
#include "notices.h"

namespace reftool {
namespace {

// The text for a run without a command. Run prints it to standard output with or without --help,
// and only the exit status differs. The figures in it (the 1048576 default, the exit statuses) are
// typed by hand, so a change to the constants behind them has to be repeated here. Adjacent
// literals join without a separator, so each line carries its own \n.
constexpr const char* kUsage =
    "usage: reftool [--plugins DIR] COMMAND [OPTIONS] ARGS\n"
    "\n"
    "Lists, dumps, converts and searches reference files through the format\n"
    "plug-ins it finds (refer, medical-literature, RIS, ...: reftool formats),\n"
    "and exports them as CSL-JSON or BibTeX.\n"
    "\n"
    "commands:\n"
    "  formats                              list the plug-ins found\n"
    "  dump [-f FORMAT] [--at OFFSET] FILE...  print every record\n"
    "  convert [-f FORMAT] [-t FORMAT] IN... OUT  write the records to OUT\n"
    "          (-t csl-json writes CSL-JSON for citation processors,\n"
    "          -t bibtex BibTeX for LaTeX)\n"
    "  search [-f FORMAT] [--count] FILE... QUERY  print the records that match\n"
    "\n"
    "FORMAT is a plug-in's name or extension as 'reftool formats' lists them\n"
    "(brimm or ref, morvane or med, ...) in any case, or a path to a plug-in; without\n"
    "-f or -t the format follows the file's extension, and an input whose\n"
    "extension names no format (.txt, .nbib, none) is read in the format\n"
    "whose tag lines explain its first lines best (a note says which).\n"
    "\n"
    "A FILE or IN of - is standard input (a pipe, a FIFO or a redirected file;\n"
    "a file named - is ./-); an OUT of - is standard output.\n"
    "\n"
    "options:\n"
    "  --plugins DIR   load the plug-ins from DIR (default: the lib/refcore\n"
    "                  folder beside the reftool program)\n"
    "  --record-size BYTES  room for one record's values (default 1048576,\n"
    "                  1 MiB); a record that does not fit loses values\n"
    "  -q, --quiet     no warnings, notes or conversion summary (errors stay)\n"
    "  --help          show this text, or a command's own with COMMAND --help\n"
    "  --version       show the version\n"
    "\n"
    "examples:\n"
    "  reftool formats\n"
    "  reftool dump examples/sample.ref\n"
    "  reftool convert examples/sample.med /tmp/sample.ref\n"
    "  reftool convert -t csl-json examples/sample.ref -\n"
    "  reftool convert examples/sample.med /tmp/sample.bib\n"
    "  reftool search examples/sample.ref 'heart and not (liver or attack)'\n"
    "\n"
    "On a terminal, inputs over 1 MB show their progress on stderr.\n"
    "\n"
    "exit status:\n"
    "  0  success\n"
    "  1  search found nothing\n"
    "  2  an error; nothing was written (convert leaves OUT as it was)\n"
    "  3  records did not fit their pool: everything was written, those\n"
    "     records with the values that fit, and stderr names each one\n";

// Each command's own help, which Run prints to standard output for --help and to stderr when the
// operand count is wrong. The keys must cover those of kOperands: Run checks a name against that
// table only and then calls at() here, which throws std::out_of_range for a missing key.
const std::map<std::string, std::string> kCommandHelp = {
    {"formats",
     "usage: reftool formats\n"
     "\n"
     "Lists every plug-in in the plug-in folder: its name, a tab, its file\n"
     "extension, a tab, its display name, a tab, its path.\n"
     "\n"
     "example:\n"
     "  reftool formats\n"},
    {"dump",
     "usage: reftool dump [-f FORMAT] [--at OFFSET] FILE...\n"
     "\n"
     "Reads each FILE and prints every record that holds a value: a line\n"
     "'# record N at byte OFFSET' (with ' of FILE' when there are several),\n"
     "then each field with its values. A FILE of - is standard input.\n"
     "  -f FORMAT    read the files in FORMAT instead of by their extension or\n"
     "               content\n"
     "  -q           no warnings\n"
     "  --at OFFSET  print only the record that starts at byte OFFSET (of one\n"
     "               FILE)\n"
     "\n"
     "Exit status: 0 on success, 2 on an error, 3 when records did not fit\n"
     "their pool (they are printed with the values that fit).\n"
     "\n"
     "examples:\n"
     "  reftool dump examples/sample.ref\n"
     "  reftool dump -f med --at 0 export.txt\n"
     "  zcat export.med.gz | reftool dump -f med -\n"},
    {"convert",
     "usage: reftool convert [-f FORMAT] [-t FORMAT] [--lf | --crlf]\n"
     "                       [--encoding NAME] IN... OUT\n"
     "\n"
     "Reads every record of each IN, in order, and writes each one that holds\n"
     "a value to OUT. OUT is replaced only when everything was written; on an\n"
     "error, or when the run is interrupted (Ctrl-C, SIGTERM, SIGHUP,\n"
     "SIGPIPE), it is left as it was and no temporary file stays behind. An\n"
     "OUT that is one of the INs (also through a link) is refused before\n"
     "anything is read. An IN of - is standard input; an OUT of - is standard\n"
     "output, written as the records come (a closed pipe ends the run\n"
     "quietly).\n"
     "  -f FORMAT        read the INs in FORMAT instead of by their extension\n"
     "                   or content\n"
     "  -t FORMAT        write OUT in FORMAT instead of by its extension;\n"
     "                   csl-json (or an OUT ending in .json) writes CSL-JSON,\n"
     "                   which citation processors and reference managers read;\n"
     "                   bibtex (or an OUT ending in .bib) writes BibTeX for\n"
     "                   LaTeX: one entry per record, keyed by first author and\n"
     "                   year (Smith1994, Smith1994a, ...; Anon without a name,\n"
     "                   nd without a year), values with no BibTeX field in note\n"
     "  --lf, --crlf     end OUT's lines with LF or with CR LF; by default\n"
     "                   they end as the first IN's first line does\n"
     "  --encoding NAME  how the input's bytes are read: auto (the default:\n"
     "                   UTF-8 where valid, else Windows-1252, with a note),\n"
     "                   latin1, cp1252 or utf-8. CSL-JSON, BibTeX, RIS and\n"
     "                   Web of Science are written in UTF-8 always; the other\n"
     "                   formats keep the input's bytes unless --encoding is\n"
     "                   given, which makes them UTF-8 too. An input in UTF-16\n"
     "                   (with its byte order mark) is read as UTF-8\n"
     "  -q               no warnings and no summary\n"
     "\n"
     "At the end a summary on stderr gives the records read and written and,\n"
     "for each field the target format does not write, how many records lost\n"
     "it.\n"
     "\n"
     "Exit status: 0 on success; 2 on an error, and OUT is as it was (with -\n"
     "as OUT, what was written before the error stays written); 3 when\n"
     "records did not fit their pool: OUT is written with every record, those\n"
     "with the values that fit, and stderr names each one.\n"
     "\n"
     "examples:\n"
     "  reftool convert examples/sample.med /tmp/sample.ref\n"
     "  reftool convert -t zep examples/sample.ref -\n"
     "  cat a.med b.med | reftool convert -f med -t ref --lf - /tmp/all.ref\n"
     "  reftool convert -t csl-json examples/sample.med /tmp/sample.json\n"
     "  reftool convert -t bibtex examples/sample.ref /tmp/sample.bib\n"},
    {"search",
     "usage: reftool search [-f FORMAT] [--count] FILE... QUERY\n"
     "\n"
     "Prints every record of each FILE that QUERY matches, as dump does. A\n"
     "query is words joined by and (&&), or (||) and not (!), grouped with\n"
     "parentheses, read from left to right: 'a or b and c' is '(a or b) and\n"
     "c'. Operators need blanks around them: 'a&&b' and '!a' are searched as\n"
     "words (with a warning); parentheses need none. A word matches anywhere\n"
     "in a value, ignoring the case of A to Z. An empty query is an error.\n"
     "A FILE of - is standard input.\n"
     "  -f FORMAT  read the files in FORMAT instead of by their extension or\n"
     "             content\n"
     "  -q         no warnings\n"
     "  --count    print only the number of matching records (as FILE:N for\n"
     "             each FILE when there are several)\n"
     "\n"
     "Exit status: 0 when a record matched, 1 when none did, 2 on an error,\n"
     "3 when records did not fit their pool (their lost values were not\n"
     "searched).\n"
     "\n"
     "examples:\n"
     "  reftool search examples/sample.ref 'heart and not (liver or attack)'\n"
     "  reftool search --count examples/sample.med liver\n"},
};

// The smallest pool --record-size accepts: room for a few values.
constexpr std::int32_t kMinRecordSize = 1024;

// Operand counts of each command: at least, at most.
const std::map<std::string, std::pair<std::size_t, std::size_t>> kOperands = {
    {"formats", {0, 0}},
    {"dump", {1, SIZE_MAX}},
    {"convert", {2, SIZE_MAX}},
    {"search", {2, SIZE_MAX}}};

// Reads a whole decimal number from 0 to 2147483647; on false, *offset keeps its old value. Run
// uses it for --record-size as well as for --at, so a change to the accepted range affects both.
bool ParseOffset(const std::string& text, std::int32_t* offset) {
  // Checked before strtoll, which by itself would skip leading blanks, take a sign and stop
  // quietly at the first other character: "12k" would pass as 12, and "-5" as a negative offset.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number fail below.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  // "2147483647" passes and "2147483648" fails on the range; a number too long even for long long
  // sets errno to ERANGE. Past this line the narrowing cast cannot change the value.
  if (errno != 0 || value > INT32_MAX) return false;
  *offset = static_cast<std::int32_t>(value);
  return true;
}

// Writes `text` to standard output. A write that fails (a full disk, a
// closed pipe) is an error, as it is for every command's output.
int Print(const std::string& text) {
  // The flush pushes the text out now, so that the stream state tested next includes the result of
  // the write. Without it a failure could show up only after the exit status had been chosen.
  std::cout << text << std::flush;
  return std::cout ? kExitOk : Fail("cannot write to standard output");
}

// Works in two passes: the loop only collects the command, its operands and the options, and the
// checks that depend on the command come after it. Options may therefore stand before or after the
// command. A bad option ends the run at once, before the plug-in set is built, and the value
// returned is the exit status.
int Run(int argc, char** argv) {
  std::string folder;
  std::string command;
  bool help = false;
  Options options;
  bool operandsOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current option and moves `i` past it, so the loop does not see
    // it a second time. The value is taken whatever it looks like: in "-f -q" the format is "-q"
    // and quiet stays off. Returns false when the option is the last argument.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    // A lone "-" stands for standard input or output, so it is an operand and not an option. An
    // empty argument is one too, so an empty QUERY still counts as an operand and reaches the
    // search command.
    if (operandsOnly || arg == "-" || arg.empty() || arg[0] != '-') {
      if (command.empty()) {
        command = arg;
      } else {
        options.args.push_back(arg);
      }
    } else if (arg == "--") {
      // From here on a leading hyphen means nothing: "dump -- -x.ref" reads a file named -x.ref.
      // The command itself may also come after the "--".
      operandsOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      // Only noted here, because the command it belongs to may still follow: "--help dump" and
      // "dump --help" give the same text.
      help = true;
    } else if (arg == "--version") {
      // Returns straight away, so later arguments are not looked at, while a bad option before it
      // has already ended the run.
      return Print(std::string("reftool ") + REFTOOL_VERSION + "\n");
    } else if (arg == "--plugins") {
      if (!value(&folder)) return Fail("--plugins needs a folder");
    } else if (arg == "-f") {
      if (!value(&options.from)) return Fail("-f needs a format");
    } else if (arg == "-t") {
      if (!value(&options.to)) return Fail("-t needs a format");
    } else if (arg == "--at") {
      std::string text;
      std::int32_t offset = 0;
      if (!value(&text) || !ParseOffset(text, &offset)) {
        return Fail("--at needs a byte offset from 0 to 2147483647");
      }
      options.at = offset;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--count") {
      options.countOnly = true;
    } else if (arg == "--lf" || arg == "--crlf") {
      const refcore::LineEnd chosen = arg == "--lf" ? refcore::LineEnd::kLf : refcore::LineEnd::kCrLf;
      // Repeating the same choice is accepted; only "--lf" together with "--crlf" is refused.
      // Options that take a value have no such check, and the last one given wins.
      if (options.lineEnd && *options.lineEnd != chosen) {
        return Fail("--lf and --crlf exclude each other");
      }
      options.lineEnd = chosen;
    } else if (arg == "--encoding") {
      if (!value(&options.encoding)) return Fail("--encoding needs a name");
    } else if (arg == "--record-size") {
      std::string text;
      std::int32_t size = 0;
      // ParseOffset keeps the size within the positive 32-bit range, so the cast to unsigned below
      // preserves it. The lower bound is inclusive: 1023 is refused, 1024 accepted.
      if (!value(&text) || !ParseOffset(text, &size) || size < kMinRecordSize) {
        return Fail("--record-size needs a number of bytes from " +
                    std::to_string(kMinRecordSize) + " to 2147483647");
      }
      options.recordSize = static_cast<std::uint32_t>(size);
    } else {
      // Values must be separate arguments and short options cannot be joined, so "-fmed" and
      // "--at=5" end up here.
      return Fail("unknown option " + arg + " (see 'reftool --help')");
    }
  }

  if (command.empty()) {
    const int printed = Print(kUsage);
    // Asking for help succeeds if the text could be written; leaving out the command is an error
    // even though the same text was printed.
    return help ? printed : kExitError;
  }
  // The match is exact, including case: "Dump" is unknown. The entry found also supplies the
  // operand limits used below.
  const auto operands = kOperands.find(command);
  if (operands == kOperands.end()) {
    return Fail("unknown command '" + command + "' (see 'reftool --help')");
  }
  // Comes before the operand and option checks, so that "convert --help" works without any files.
  if (help) return Print(kCommandHelp.at(command));
  // The command itself is not counted: "convert a.med" has one operand where two are needed.
  // SIZE_MAX as the upper limit means there is none.
  if (options.args.size() < operands->second.first ||
      options.args.size() > operands->second.second) {
    // Goes to stderr, unlike requested help, so that a pipe reading standard output does not take
    // it for results.
    std::cerr << kCommandHelp.at(command);
    return kExitError;
  }
  // Ties each command-specific option to its command; a new one needs a condition here, or other
  // commands accept it silently. -f, -q, --plugins and --record-size are not checked, so they pass
  // with any command. An empty value for -t or --encoding counts as not given.
  if ((options.at && command != "dump") ||
      (options.countOnly && command != "search") ||
      ((!options.to.empty() || !options.encoding.empty() ||
        options.lineEnd.has_value()) &&
       command != "convert")) {
    return Fail("option not known to '" + command + "' (see 'reftool " +
                command + " --help')");
  }

  // Set before the router, the plug-in set and the command start, so the choice already holds for
  // anything they report.
  SetQuiet(options.quiet);
  // Declared before `plugins` and so destroyed after it: the router exists for as long as the
  // plug-in set does, also for formats, which is not handed the router.
  MessageRouter messages;
  PluginSet plugins(folder.empty() ? PluginSet::DefaultFolder() : folder);
  if (command == "formats") return RunFormats(plugins);
  if (command == "dump") return RunDump(plugins, messages, options);
  if (command == "convert") return RunConvert(plugins, messages, options);
  // Search needs no test of its own because kOperands admits only four names. A command added to
  // that table without a branch above would run as a search.
  return RunSearch(plugins, messages, options);
}

}  // namespace
}  // namespace reftool

int main(int argc, char** argv) {
  // Has to come before the first use of the standard streams. Afterwards std::cout and C stdio
  // buffer separately, so output mixed from both would no longer keep its order.
  std::ios::sync_with_stdio(false);
  return reftool::Run(argc, argv);
}
