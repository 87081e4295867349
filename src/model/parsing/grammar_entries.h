#pragma once
// The grammar entries: run the scanner and the parser over one text for one
// start symbol, reporting everything recognised to a builder that the caller
// owns. Each returns 0 when the parser accepted the text and -1 otherwise.
//
// Syntax errors, lexical errors, fatal scanner errors and the TypeExceptions
// of builder operations are all reported to the builder's handleError; any
// other exception of a builder operation (NotSupportedException ...) passes
// through unchanged, and the parse state is cleaned up on the way.
//
// Every entry first starts a new text in its position tracker: line 1,
// offset 0, the given path, position + 1, and builder.addPosition for it.
// Positions thus keep increasing from one parse into a target to the next.
//
// Parses into one target must not overlap: they share its running position
// and last token location (ParserBuilder::runningScale), and no builder
// operation may start another parse.

#include <cstdio>
#include <string>

#include "model/parsing/model_part.h"

namespace ZOLT {

class ParserBuilder;

/// A whole model text. In the new syntax the builtin prelude is read first as
/// a PART_DECLARATIONS part with an empty path (its result is not used).
int parse_model_text_buffer(const char* text, ParserBuilder* builder, bool new_syntax);

/// The same from an open file, read through a buffer of 16384 bytes.
int parse_model_text_file(FILE* file, ParserBuilder* builder, bool new_syntax);

/// One fragment of model text (a copy of `text` up to its zero), scanned in the
/// model mode of the syntax (also PART_PROPERTY), with `path` as the path of
/// its positions.
int parse_model_part(const char* text, ParserBuilder* builder, bool new_syntax, model_part_t part,
                     const std::string& path);

/// Property text, scanned in the property mode, where line breaks are tokens.
int parse_property_buffer(const char* text, ParserBuilder* builder, const std::string& path);

/// The same from an open file, with an empty path.
int parse_property_file(FILE* file, ParserBuilder* builder);

/// The prelude of the new syntax: integer limits and types, floating-point
/// limits and mathematical constants, one declaration a line.
const char* builtin_declarations();

}  // namespace ZOLT
