#include "commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "format_choice.h"
#include "input_file.h"
#include "loss_report.h"
#include "notices.h"
#include "output_file.h"
#include "query_hints.h"
#include "record_reader.h"
#include "refcore/bibliography/reference_writer.h"
#include "refcore/query.h"
#include "refcore/streams.h"

namespace reftool {
namespace {

using refcore::FormatLibrary;
using refcore::Reference;
using refcore::Session;

// The plug-in that -t names, or the one that OUT's extension implies.
Plugin* ChooseWritingPlugin(PluginSet& plugins, const std::string& format,
                            const std::string& file, std::string* error) {
  Plugin* plugin = format.empty() ? plugins.ForFile(file, error)
                                  : plugins.Find(format, error);
  if (plugin == nullptr) {
    // The formats reftool writes itself are no plug-ins.
    *error += " (see 'reftool formats'; -t also takes csl-json and bibtex)";
    return nullptr;
  }
  if (!CheckPlugin(*plugin, error)) return nullptr;
  return plugin;
}

// Chooses the plug-in for `file` and opens it; null with `error` on failure.
std::unique_ptr<RecordReader> OpenReader(PluginSet& plugins,
                                         MessageRouter& messages,
                                         const std::string& format,
                                         const std::string& file,
                                         std::string* error) {
  std::unique_ptr<InputFile> input = InputFile::Open(file, error);
  if (input == nullptr) return nullptr;
  if (!input->decodedFrom().empty()) {
    Note(input->name() + ": " + input->decodedFrom() + " text, read as UTF-8");
  }
  Plugin* plugin = ChooseReadingPlugin(plugins, format, input->name(), input->start(), error);
  if (plugin == nullptr) return nullptr;
  auto reader = std::make_unique<RecordReader>(*plugin, std::move(input), messages);
  if (!reader->Open(error)) return nullptr;
  return reader;
}

// Prints one record; `where` names its file when there are several.
void PrintRecord(const Reference& ref, long number, std::int32_t offset,
                 const std::string& where) {
  std::cout << "# record " << number << " at byte " << offset << where << '\n';
  ref.Dump(std::cout);
}

// How PrintRecord names the file of `reader`'s records: not at all when
// there is one input.
std::string Where(const RecordReader& reader, bool several) {
  return several ? " of " + reader.input().name() : std::string();
}

// Refuses to convert when OUT is one of the inputs (also through a link):
// replacing it would lose the input. Looks only at names, reads nothing.
int RefuseSameFile(const std::vector<std::string>& inputs, const std::string& out) {
  const FileIdentity target = OutputFile::Identify(out);
  for (const std::string& in : inputs) {
    FileIdentity identity;
    std::string error;
    if (!InputFile::Identify(in, &identity, &error)) return Fail(error);
    if (identity.SameFileAs(target)) {
      const std::string name = InputFile::IsStandardInput(in) ? "standard input" : in;
      return Fail("will not write " + out + ": it is the same file as the input " +
                  name + " (nothing was read or written)");
    }
  }
  return kExitOk;
}

// Opens each of `files` in turn and calls `visit(reader, ref)` with a record
// of the chosen size; a file that cannot be opened is reported and the next
// one tried. A status of 2 from `visit` ends the run at once; otherwise the
// result is the worst status of the files and their readers.
template <typename Visit>
int ForEachInput(PluginSet& plugins, MessageRouter& messages,
                 const Options& options, const std::vector<std::string>& files,
                 Visit visit) {
  int status = kExitOk;
  for (const std::string& file : files) {
    std::string error;
    auto reader = OpenReader(plugins, messages, options.from, file, &error);
    if (reader == nullptr) {
      status = WorseStatus(status, Fail(error));
      continue;
    }
    Reference ref(options.recordSize);
    if (const int visited = visit(*reader, ref); visited == kExitError) return visited;
    status = WorseStatus(status, reader->Finish());
  }
  return status;
}

int FinishOutput() {
  std::cout.flush();
  if (!std::cout) return Fail("cannot write to standard output");
  return kExitOk;
}

}  // namespace

int Fail(const std::string& message) {
  std::fprintf(stderr, "reftool: %s\n", message.c_str());
  return kExitError;
}

int RunFormats(PluginSet& plugins) {
  if (plugins.plugins().empty()) {
    return Fail("no plug-ins in " + plugins.folder());
  }
  for (const auto& plugin : plugins.plugins()) {
    const std::string extension = plugin->Extension();
    if (extension.empty()) {
      // Why, where the binder knows: a library that did not load, or one
      // built against another refcore layout, gives its reason.
      const char* why = plugin->library().LoadError();
      std::fprintf(stderr, "reftool: %s is not a format plug-in%s%s\n",
                   plugin->path().c_str(), *why != '\0' ? ": " : " (it lacks its exports)",
                   why);
      continue;
    }
    std::cout << plugin->module() << '\t' << extension << '\t'
              << plugin->Description() << '\t' << plugin->path() << '\n';
  }
  return FinishOutput();
}

int RunDump(PluginSet& plugins, MessageRouter& messages,
            const Options& options) {
  const std::vector<std::string>& files = options.args;
  if (options.at && files.size() > 1) return Fail("--at reads one FILE only");
  const bool several = files.size() > 1;
  const int status = ForEachInput(
      plugins, messages, options, files, [&](RecordReader& reader, Reference& ref) {
        std::int32_t offset = 0;
        if (options.at) {
          reader.MoveTo(*options.at);
          if (!reader.Next(ref, &offset)) {
            return Fail(reader.input().name() + ": no record at byte " +
                        std::to_string(*options.at));
          }
          PrintRecord(ref, 1, offset, "");
          return kExitOk;
        }
        while (reader.Next(ref, &offset)) {
          PrintRecord(ref, reader.count(), offset, Where(reader, several));
        }
        return kExitOk;
      });
  return WorseStatus(status, FinishOutput());
}

// The exports reftool writes itself, besides the plug-ins' formats.
enum class Export { kNone, kCslJson, kBibtex };

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The export that -t's value `to` names ("csl-json", "json", "bibtex",
// "bib", in any case), or, without -t, that `out`'s extension names
// (".json", ".bib", in any case).
Export WantedExport(const std::string& to, const std::string& out) {
  const std::string name = Lower(to);
  if (!to.empty()) {
    return name == "csl-json" || name == "json" ? Export::kCslJson
           : name == "bibtex" || name == "bib"  ? Export::kBibtex
                                                : Export::kNone;
  }
  const std::string file = Lower(out);
  return EndsWith(file, ".json") ? Export::kCslJson
         : EndsWith(file, ".bib") ? Export::kBibtex
                                  : Export::kNone;
}

int RunConvert(PluginSet& plugins, MessageRouter& messages,
               const Options& options) {
  const std::vector<std::string> inputs(options.args.begin(), options.args.end() - 1);
  const std::string& out = options.args.back();
  const std::string outName = OutputFile::IsStandardOutput(out) ? "standard output" : out;
  const Export exported = WantedExport(options.to, out);
  refcore::Encoding encoding = refcore::Encoding::kAuto;
  if (!options.encoding.empty()) {
    if (!refcore::ParseEncoding(options.encoding, &encoding)) {
      return Fail("unknown encoding '" + options.encoding +
                  "' (auto, latin1, cp1252 or utf-8)");
    }
  }
  std::string error;
  Plugin* writing = nullptr;
  if (exported == Export::kNone) {
    if (OutputFile::IsStandardOutput(out) && options.to.empty()) {
      return Fail("writing to standard output (-) needs -t FORMAT");
    }
    writing = ChooseWritingPlugin(plugins, options.to, out, &error);
    if (writing == nullptr) return Fail(error);
  }
  if (const int status = RefuseSameFile(inputs, out)) return status;

  // The first input is opened before OUT's temporary file exists: its line
  // ends are OUT's unless --lf or --crlf says otherwise.
  auto reader = OpenReader(plugins, messages, options.from, inputs[0], &error);
  if (reader == nullptr) return Fail(error);
  const refcore::LineEnd lineEnd =
      options.lineEnd.value_or(reader->input().firstLineEnd().value_or(
          refcore::LineEnd::kCrLf));  // the formats' own

  // Declared before the writer, whose session writes into it until the
  // writer closes; both go before the output is committed or removed.
  OutputFile output(out, &error);
  if (!output.ready()) return Fail(error);
  // UTF-8 targets get UTF-8 whatever the input's bytes; the legacy formats
  // keep the bytes they had unless --encoding says how to read them.
  const bool utf8Target = exported != Export::kNone || WritesUtf8(*writing);
  std::unique_ptr<refcore::ReferenceWriter> writer =
      exported == Export::kCslJson  ? refcore::ReferenceWriter::ForCslJson(encoding)
      : exported == Export::kBibtex ? refcore::ReferenceWriter::ForBibtex(encoding)
      : utf8Target || !options.encoding.empty()
          ? refcore::ReferenceWriter::ForPluginInUtf8(writing->library(), encoding)
          : refcore::ReferenceWriter::ForPlugin(writing->library());
  // Text that is not UTF-8 is read as Windows-1252 unless --encoding says;
  // the user hears of it once per input.
  const bool guessesEncoding =
      encoding == refcore::Encoding::kAuto && (utf8Target || !options.encoding.empty());
  refcore::Session* session = refcore::OpenSinkSession(&output, lineEnd);
  if (session == nullptr) return Fail("cannot write " + outName + ": out of memory");
  writer->Open(session);

  // Learnt from the target itself, before any record is written.
  LossReport losses = exported == Export::kCslJson ? LossReport(ProbeCslJson(), "CSL-JSON")
                      : exported == Export::kBibtex
                          ? LossReport(ProbeBibtex(), "BibTeX")
                          : LossReport(ProbePlugin(writing->library()), writing->Description(),
                                       &writing->library());
  int status = kExitOk;
  Reference ref(options.recordSize);
  long records = 0;
  for (std::size_t next = 1;; ++next) {
    losses.StartInput(reader->input().name());
    bool toldEncoding = !guessesEncoding;
    while (reader->Next(ref, nullptr)) {
      if (!toldEncoding && !refcore::AllValuesUtf8(ref)) {
        Note(reader->input().name() + ": record " + std::to_string(reader->count()) +
             " is not UTF-8: its text was read as Windows-1252 (--encoding names "
             "another)");
        toldEncoding = true;
      }
      writer->Write(ref);
      losses.Count(ref, reader->count(), writer->LastInNote());
      ++records;
    }
    status = WorseStatus(status, reader->Finish());
    if (status == kExitError || next == inputs.size()) break;
    reader = OpenReader(plugins, messages, options.from, inputs[next], &error);
    if (reader == nullptr) {
      status = Fail(error);
      break;
    }
  }
  reader.reset();
  const bool written = writer->Close();
  if (status == kExitError) return status;
  // A reader of standard output that went away ends the run quietly.
  if (output.readerGone() && OutputFile::IsStandardOutput(out)) return kExitError;
  if (output.writeError() != 0) {
    return Fail("cannot write " + outName + ": " + std::strerror(output.writeError()));
  }
  if (!written) return Fail(writing->path() + " lacks an export");
  // Everything that could be read is written, also records that lost
  // values; the status then says so.
  if (!output.Commit(&error)) return Fail(error);
  losses.Print(records, outName);
  return status;
}

int RunSearch(PluginSet& plugins, MessageRouter& messages,
              const Options& options) {
  const std::vector<std::string> files(options.args.begin(), options.args.end() - 1);
  const std::string& text = options.args.back();
  refcore::Query query(text.c_str());
  if (query.First() == nullptr) {
    return Fail("the query is empty: give the words to search for (see "
                "'reftool search --help')");
  }
  const std::vector<std::string> suspects = WordsLikeOperators(query);
  if (!query.IsValid()) {
    return Fail("invalid query '" + text +
                "': words must be joined by and, or, not, with balanced "
                "parentheses, and operators need blanks around them" +
                (suspects.empty() ? std::string()
                                  : " ('" + suspects[0] + "' is taken as one word)"));
  }
  for (const std::string& word : suspects) {
    Warn("'" + word + "' is searched as one word; operators need blanks "
         "around them ('a && b', '! a')");
  }
  const bool several = files.size() > 1;
  long allMatches = 0;
  int status = ForEachInput(
      plugins, messages, options, files, [&](RecordReader& reader, Reference& ref) {
        std::int32_t offset = 0;
        long matches = 0;
        // Offsets only for the records printed.
        while (reader.Next(ref, options.countOnly ? nullptr : &offset)) {
          if (!ref.Matches(query)) continue;
          ++matches;
          if (!options.countOnly) PrintRecord(ref, reader.count(), offset, Where(reader, several));
        }
        if (options.countOnly) {
          if (several) std::cout << reader.input().name() << ':';
          std::cout << matches << '\n';
        }
        allMatches += matches;
        return kExitOk;
      });
  status = WorseStatus(status, FinishOutput());
  return WorseStatus(status, allMatches > 0 ? kExitOk : kExitNoMatch);
}

}  // namespace reftool
