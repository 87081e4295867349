#pragma once
// Reading an XML model: the elements become builder operations, every piece of
// model text goes to the grammar with the path of its element, so that errors
// come back as path, line and column.
//
// Each entry numbers what it reads on the builder's running scale
// (ParserBuilder::runningScale), which a new document starts at 0. Model errors (syntax, type errors of builder operations,
// missing ids ...) are reported to the builder's handleError, and reading goes
// on where it can. XML that is not well-formed ends the reading with one model
// error at libxml2's line and column of the XML text; its path is empty, as it
// lies in no element. The errors listed below end the reading and leave as
// exceptions. libxml2 never fetches external entities or DTDs, and its default
// size and depth limits apply.
//
// Reads into one document must not overlap: they share its running scale.

#include <stdexcept>
#include <string>
#include <system_error>

namespace ZOLT {

class ParserBuilder;

/// The document ended before it was read: "$unexpected $end", with the
/// system's error number as code.
class XMLReaderError : public std::system_error
{
public:
    XMLReaderError();
};

/// A structural fault that ends the reading: "Invalid nesting", "Missing
/// reference", "Missing LSC location", "Invalid LSC location".
class XMLDocError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

/// "Identifier expected" (reported as a model error by the reader).
class id_expected_error : public std::logic_error
{
public:
    id_expected_error();
};

/// "Invalid identifier" (reported as a model error by the reader).
class invalid_id_error : public std::logic_error
{
public:
    invalid_id_error();
};

/// "XPath is corrupted": an element whose position is taken lies inside an
/// element outside the vocabulary.
class xpath_corrupt_error : public std::logic_error
{
public:
    xpath_corrupt_error();
};

/// No XML reader could be made for the input (no buffer, a file that cannot
/// be opened, no memory). Nothing was read.
class XMLSourceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Reads the XML model in the zero-terminated `buffer` into `builder`; in the
/// new syntax the builtin prelude comes first. Returns 0 when the document was
/// read (its model errors are the builder's). Pre: builder != nullptr.
/// Throws XMLSourceError, XMLReaderError, XMLDocError, xpath_corrupt_error,
/// TypeException "$Missing_nta_or_project_tag", a TypeException of a builder
/// operation outside the per-element scopes (done, options, queries), and any
/// other exception of a builder operation.
int parseXMLBuffer(const char* buffer, ParserBuilder* builder, bool newSyntax);

/// The same for the file `filename`; text between elements that is only
/// white space is dropped.
int parseXMLFile(const char* filename, ParserBuilder* builder, bool newSyntax);

/// The same for the open descriptor `fd`, which is left open.
int parseXMLFD(int fd, ParserBuilder* builder, bool newSyntax);

}  // namespace ZOLT
