#pragma once
// The model library's front door: read a whole model (XML or model text) into
// a document and type-check it when reading left no error, or read one
// expression against a loaded document. Each entry makes and drops its own
// builder; the document outlives it and holds every model error and warning.
//
// Calls must not overlap: the parser's state is process-wide.

#include <cstdio>
#include <filesystem>
#include <vector>

#include "model/document/expression.h"

namespace ZOLT {

class Document;

/// Model text from an open file, into a new document (positions start
/// afresh; the document must have none yet). In the new syntax the builtin
/// prelude comes first. True when the document has no error at the end, after
/// type checking, which runs only when reading left no error.
bool parse_model_file(FILE* file, Document& document, bool new_syntax);

/// The same for a zero-terminated text.
bool parse_model_buffer(const char* text, Document& document, bool new_syntax);

/// An XML model in a zero-terminated buffer, into a new document whose
/// external libraries are searched in `library_paths`. When reading left no
/// error, the type checker runs, and then the feature checker, whose verdict
/// becomes the document's supported methods. Returns 0; model errors
/// (malformed XML included) are in the document.
/// Throws XMLSourceError when no XML reader can be made (the document is then
/// untouched), and the reader's fatal errors (XMLReaderError, XMLDocError,
/// xpath_corrupt_error, TypeException "$Missing_nta_or_project_tag" ...);
/// no check runs then.
int parse_xml_buffer(const char* xml, Document& document, bool new_syntax,
                     const std::vector<std::filesystem::path>& library_paths);

/// As parse_xml_buffer for the file `file_name`, without the feature checker
/// (the supported methods stay as they are).
int parse_xml_file(const char* file_name, Document& document, bool new_syntax,
                   const std::vector<std::filesystem::path>& library_paths);

/// As parse_xml_file for the open descriptor `fd`, which is left open.
int parse_xml_fd(int fd, Document& document, bool new_syntax,
                 const std::vector<std::filesystem::path>& library_paths);

/// One expression resolved in the document's global scope, continuing the
/// document's positions. Type-checked when the document has no error after
/// the parse. Empty when the parse built no expression.
expression_t parse_expression(const char* text, Document& document, bool new_syntax);

}  // namespace ZOLT
