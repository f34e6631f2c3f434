// A small format used only by the tests to exercise the frame: a tag line is
// a letter A to T (the field), "=" and the value; a line that begins with a
// blank continues the value; a blank line ends a record. Continuation lines
// are joined with "+".
#ifndef TESTS_PLUGINS_TEST_FORMAT_H_
#define TESTS_PLUGINS_TEST_FORMAT_H_

#include "refcore/frame.h"

namespace test_format {

extern const refcore::FormatDescriptor kJoining;
// The same lines, with every line stored as a value of its own.
extern const refcore::FormatDescriptor kPerLine;
// kJoining and kPerLine reading their lines in place
// (Session::ReadLineInPlace), as the format plug-ins do.
extern const refcore::FormatDescriptor kJoiningInPlace;
extern const refcore::FormatDescriptor kPerLineInPlace;
// kJoiningInPlace and kPerLineInPlace where the line "U" stands for an
// author that is no text of the line, a constant "anonymous", and "B="
// authors go through an author step that changes its text in place
// (capitals) before storing it.
extern const refcore::FormatDescriptor kJoiningConstantAuthor;
extern const refcore::FormatDescriptor kPerLineConstantAuthor;
// The constant that "U" stands for.
extern const char* const kConstantAuthor;

}  // namespace test_format

#endif  // TESTS_PLUGINS_TEST_FORMAT_H_
