#pragma once
// Internal to model parsing: the state of one parse, shared by the scanner,
// the grammar actions and the grammar entries. Not for other layers.
//
// The flex scanner and the Bison parser are both reentrant. The running
// position and the location of the last token carry over from one parse to
// the next into the same target: they are the builder's (see PositionTracker).

#include <cstdint>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/document/position.h"
#include "model/parsing/position_tracker.h"

namespace ZOLT {

class ParserBuilder;

struct ParseContext
{
    ParseContext(ParserBuilder* builder, int32_t mode, int32_t startToken);
    ~ParseContext();
    ParseContext(const ParseContext&) = delete;
    ParseContext& operator=(const ParseContext&) = delete;

    ParserBuilder* builder;  ///< target of every scanner report and grammar action
    int32_t mode;            ///< one of MODE_OLD, MODE_NEW, MODE_PROPERTY
    int32_t startToken;      ///< returned by the scanner's first call, then 0
    PositionTracker positions;  ///< where the scanner is, on the builder's running scale

    /// Inside a query block of model text, and the first operation there that
    /// the builder did not support (reported when the block closes).
    bool inQueryBlock = false;
    std::string queryBlockFailure;

    /// A copy of `length` bytes of `text`, zero-terminated, that lives as long
    /// as the parse: the semantic values of names and literals point here.
    const char* keep(const char* text, size_t length);

    /// Parser stacks and messages: freed with the context, also when an
    /// exception leaves the parser half-way.
    void* allocate(size_t size);
    void release(void* block);

private:
    std::deque<std::string> texts;
    std::vector<void*> blocks;
};

/// A fatal scanner condition (no memory for a buffer, a failing read, broken
/// tables). Raised instead of ending the process; the grammar entries report
/// it to the builder and fail the parse.
class ScannerFatalError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// A flex scanner over one input, owned for the duration of a parse.
class ScannerInput
{
public:
    /// Scans a copy of `text` up to its terminating zero.
    ScannerInput(ParseContext& context, const char* text);
    /// Scans an open file through a buffer of 16384 bytes that grows as needed.
    ScannerInput(ParseContext& context, FILE* file);
    ~ScannerInput();
    ScannerInput(const ScannerInput&) = delete;
    ScannerInput& operator=(const ScannerInput&) = delete;

    void* handle() const { return scanner; }

private:
    void* scanner = nullptr;
};

/// Runs the parser over an installed input: 0 when the text was accepted, -1
/// otherwise. A fatal scanner error is reported to the builder at the last
/// token's location and fails the parse; other exceptions pass through.
int run_parser(ParseContext& context, const ScannerInput& input);

}  // namespace ZOLT
