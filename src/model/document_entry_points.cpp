/*
 * Reads models and single expressions into a Document and type-checks them. A builder turns parser
 * events into document content, and checking starts only while the document's error list is empty.
 * The plain-text entries report success as an empty error list, whereas the XML entries return the
 * reader's own result.
 */
#include "model/document_entry_points.h"

#include "model/builders/document_builder.h"
#include "model/builders/expression_builder.h"
#include "model/checking/feature_checker.h"
#include "model/checking/type_checker.h"
#include "model/document/document.h"
#include "model/parsing/grammar_entries.h"
#include "model/parsing/xml_reader.h"

namespace ZOLT {

namespace {

void type_check(Document& document)
{
    TypeChecker checker{document, false};
    document.accept(checker);
}

/// Reads with `read` (one of the XML reader's entries) and checks what it read.
template <typename Read>
int read_xml(Read read, Document& document, const std::vector<std::filesystem::path>& library_paths,
             bool features)
{
    DocumentBuilder builder{document, library_paths};
    const int result = read(builder);
    // Both tests are needed: the reader's result and the recorded errors are separate signals, and
    // either one stops the checks.
    if (result == 0 && document.errors.empty()) {
        type_check(document);
        // The error list is not tested again after the type check, so the supported methods are
        // set whatever that check found.
        if (features) {
            FeatureChecker checker{document};
            document.setSupportedMethods(checker.getSupportedMethods());
        }
    }
    // The type check does not change this value, so callers must look at document.errors too.
    return result;
}

}  // namespace

bool parse_model_file(FILE* file, Document& document, bool new_syntax)
{
    DocumentBuilder builder{document};
    parse_model_text_file(file, &builder, new_syntax);
    if (document.errors.empty())
        type_check(document);
    // Evaluated after the check, so errors it records also make the result false.
    return document.errors.empty();
}

bool parse_model_buffer(const char* text, Document& document, bool new_syntax)
{
    DocumentBuilder builder{document};
    parse_model_text_buffer(text, &builder, new_syntax);
    if (document.errors.empty())
        type_check(document);
    return document.errors.empty();
}

// The only XML entry that asks for the feature check.
int parse_xml_buffer(const char* xml, Document& document, bool new_syntax,
                     const std::vector<std::filesystem::path>& library_paths)
{
    return read_xml([&](DocumentBuilder& builder) { return parseXMLBuffer(xml, &builder, new_syntax); }, document,
                    library_paths, true);
}

int parse_xml_file(const char* file_name, Document& document, bool new_syntax,
                   const std::vector<std::filesystem::path>& library_paths)
{
    return read_xml([&](DocumentBuilder& builder) { return parseXMLFile(file_name, &builder, new_syntax); },
                    document, library_paths, false);
}

int parse_xml_fd(int fd, Document& document, bool new_syntax,
                 const std::vector<std::filesystem::path>& library_paths)
{
    return read_xml([&](DocumentBuilder& builder) { return parseXMLFD(fd, &builder, new_syntax); }, document,
                    library_paths, false);
}

expression_t parse_expression(const char* text, Document& document, bool new_syntax)
{
    ExpressionBuilder builder{document};
    parse_model_part(text, &builder, new_syntax, PART_EXPRESSION, "");
    expression_t result;
    // back() needs a non-empty container; if the parser produced nothing, the result stays empty.
    if (!builder.getExpressions().empty())
        result = builder.getExpressions().back();
    // Any error in the document, not just one from this text, leaves the expression unchecked, yet
    // it is still returned.
    if (document.errors.empty() && !result.empty()) {
        TypeChecker checker{document, false};
        checker.checkExpression(result);
    }
    return result;
}

}  // namespace ZOLT
