#pragma once
// Option text to option record. Option words are written like a command line
// (--search-order 1 -t0 --alpha=0.01) and are parsed against the options declared
// in options.def with Boost.Program_options, then applied and validated into a
// VerificationOptions.
//
// Contract of every apply function: on success the record holds the new values;
// on failure it throws and the record may be partly written. Callers that must
// not see a half-applied record (the session) parse into a scratch copy.

#include "driver/options/verification_options.h"

#include <fstream>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace boost::program_options {
class options_description;
class variables_map;
}  // namespace boost::program_options

/// A rejected option value or option word.
class OptionsException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// Every option the engine parses, bound to the fields of `record`.
boost::program_options::options_description makeParseDescription(VerificationOptions& record);
/// The options shown by the usage text (help and version first, the hidden
/// short-hands left out), bound to `record`.
boost::program_options::options_description makeUsageDescription(VerificationOptions& record);

/// What applying options does to a number outside [lo, hi]: refuse it with an
/// OptionsException, or bring it to the nearer end. A value outside the range
/// the option description lists for an option is always refused.
struct OptionBound {
    enum Kind { refused, clamped } kind;
    double lo, hi;
};
/// The bound of the option with this long name: the range the option
/// description lists when it lists one, else its check as declared in
/// options.def; none for an option that keeps any value or whose steps are
/// hand-written.
std::optional<OptionBound> optionBound(std::string_view longName);

/// Splits `text` into words (blanks, tabs and line feeds separate; single and
/// double quotes group; backslash escapes the next character) and applies them.
/// Throws OptionsException for a bad value or a word that names no option, and
/// the parser's own errors (a value that does not convert, an option twice).
void applyOptionText(VerificationOptions& record, const std::string& text);
/// The same over words already split.
void applyOptionWords(VerificationOptions& record, const std::vector<std::string>& words);
/// The process command line: words that are not options are the model file and
/// the query file. Ends the process with status 1 for a wrong number of them.
void applyCommandLine(VerificationOptions& record, int argc, const char* const* argv);
/// Checks and derives the fields that need more than a plain store; see the .cpp
/// for the order. Throws OptionsException at the first failing check.
void applyParsedOptions(const boost::program_options::variables_map& vm, VerificationOptions& record);

/// Refuses a file name that an option gives when, relative to the working
/// directory, it leads out of it through ".." or a symbolic link, and an
/// absolute one with a ".." part. Throws OptionsException naming `subject`.
void checkOptionPath(const std::string& path, const char* subject);

/// The usage text of the engine's options.
void printUsage(std::ostream& out);
/// A human-readable summary of the main settings of `record`.
std::ostream& printOptionSummary(const VerificationOptions& record, std::ostream& out);

/// Opens a file that an option names, for writing, when a job writes it. Throws
/// OptionsException for a path that checkOptionPath refuses and
/// std::runtime_error when the file cannot be opened.
std::ofstream openOptionFile(const std::string& path, const char* subject);
