/*
 * Turns an XML model, given as text, file or descriptor, into calls on a ParserBuilder. Each entry
 * opens a libxml2 reader and hands it to `run`, whose XMLReader walks the document in its fixed
 * element order. `read` is the one step that advances the walk: it keeps the stack of open
 * elements, caches the current node and joins split text, and `begin`, `isEnd` and `skipToEnd` are
 * built on it. Model text goes on to parse_model_part together with its element path. Malformed
 * XML is reported to the builder and then ends the walk with XMLMalformed.
 */
#include "model/parsing/xml_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "model/document/model_errors.h"
#include "model/parsing/grammar_entries.h"
#include "model/parsing/keywords.h"
#include "model/parsing/parser_builder.h"
#include "model/parsing/position_tracker.h"
#include "model/parsing/xml_model_reader.h"

namespace ZOLT {

// Takes the error code from errno at the moment of construction, which is why errno is cleared
// before each libxml2 read: an older failure must not be shown as the cause.
XMLReaderError::XMLReaderError(): std::system_error{errno, std::system_category(), "$unexpected $end"} {}
id_expected_error::id_expected_error(): std::logic_error{"Identifier expected"} {}
invalid_id_error::invalid_id_error(): std::logic_error{"Invalid identifier"} {}
xpath_corrupt_error::xpath_corrupt_error(): std::logic_error{"XPath is corrupted"} {}

namespace {

const std::string non_unique_id = "$Non-unique_id_attribute_value: ";

// No recovery (malformed XML is an error), no network, no DTD loading and no
// entity substitution: the model text is what the document says and nothing
// is fetched. Generated models carry declarations beyond libxml2's 10 MB
// text-node limit; lifting it (huge mode) is safe here because no entity is
// ever expanded and no DTD is read, so the input cannot grow.
constexpr int buffer_options = XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_HUGE;
// Files and descriptors drop blank nodes, while a buffer delivers them. Code that steps through
// nodes must cope with both, as `begin` and skipIgnorable do.
constexpr int file_options = buffer_options | XML_PARSE_NOBLANKS;

/// The identifier in `text`, which may have white space around it.
std::string identifier_in(const std::string& text)
{
    // The cast matters: std::isspace is undefined for a negative char, which a byte of a UTF-8
    // sequence can be.
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t at = 0;
    while (at < text.size() && is_space(text[at]))
        ++at;
    // Text that is empty, blank or starts with a digit ends here; "$" and "#" are accepted only
    // after the first character.
    if (at == text.size() || !(std::isalpha(static_cast<unsigned char>(text[at])) || text[at] == '_'))
        throw id_expected_error{};
    size_t end = at;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' ||
                                 text[end] == '$' || text[end] == '#'))
        ++end;
    // Only white space may follow: " P1 " gives "P1", while "P 1" stops at the blank and fails on
    // the "1".
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(), is_space))
        throw invalid_id_error{};
    return text.substr(at, end - at);
}

/// A leading, optionally negative decimal number that fits 32 bits.
std::optional<int32_t> number_in(const std::string& text)
{
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    uint32_t value = 0;
    size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        const uint32_t digit = static_cast<uint32_t>(text[at] - '0');
        // Tests for overflow before it can happen. With value 429496729, digit 5 passes and gives
        // 4294967295; for digit 6 the limit drops to 429496728 and the number is refused.
        if (value > (UINT32_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // A lone "-" or a text that starts with anything but a digit has no number. What follows the
    // digits is ignored, so "12px" gives 12, but leading white space is not skipped.
    if (digits == 0)
        return std::nullopt;
    if (negative) {
        // The negative range reaches one further than the positive one: "-2147483648" is accepted
        // and "2147483648" is not.
        if (value > static_cast<uint32_t>(INT32_MAX) + 1)
            return std::nullopt;
        // Negated in 64 bits, because 2147483648 itself does not fit an int32_t.
        return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > static_cast<uint32_t>(INT32_MAX))
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// Returns 0 for malformed XML too, so a caller learns of it from the builder and not from the
// result. Other exceptions, such as the one for a missing root element, pass through to the
// caller.
int run(xmlTextReaderPtr reader, ParserBuilder* builder, bool newSyntax)
{
    // From here the XMLReader owns `reader` and frees it however this function is left.
    XMLReader xml{reader, builder, newSyntax};
    try {
        xml.parse();
    } catch (const XMLMalformed&) {
        // Reported to the builder with its line and column.
    }
    return 0;
}

}  // namespace

bool is_blank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// --- Entries ------------------------------------------------------------------

int parseXMLBuffer(const char* buffer, ParserBuilder* builder, bool newSyntax)
{
    // Has to come before std::strlen, which needs a real, zero-terminated string.
    if (buffer == nullptr)
        throw XMLSourceError{"Cannot read the XML model: no text"};
    const size_t size = std::strlen(buffer);
    // xmlReaderForMemory takes the size as an int, so a longer text would be cut or turned
    // negative by the cast.
    if (size > static_cast<size_t>(INT_MAX))
        throw XMLSourceError{"Cannot read the XML model: the text is too large"};
    xmlTextReaderPtr reader = xmlReaderForMemory(buffer, static_cast<int>(size), "", nullptr, buffer_options);
    if (reader == nullptr)
        throw XMLSourceError{"Cannot read the XML model"};
    return run(reader, builder, newSyntax);
}

int parseXMLFile(const char* filename, ParserBuilder* builder, bool newSyntax)
{
    // A null name takes the same way out as a file that cannot be opened, and the message below
    // then shows an empty name.
    xmlTextReaderPtr reader = filename == nullptr ? nullptr : xmlReaderForFile(filename, nullptr, file_options);
    if (reader == nullptr)
        throw XMLSourceError{std::string{"Cannot read the XML model file "} + (filename ? filename : "")};
    return run(reader, builder, newSyntax);
}

int parseXMLFD(int fd, ParserBuilder* builder, bool newSyntax)
{
    // The descriptor stays the caller's to close; freeing the reader does not close it.
    xmlTextReaderPtr reader = fd < 0 ? nullptr : xmlReaderForFd(fd, "", nullptr, file_options);
    if (reader == nullptr)
        throw XMLSourceError{"Cannot read the XML model from descriptor " + std::to_string(fd)};
    return run(reader, builder, newSyntax);
}

// --- The reader ---------------------------------------------------------------

XMLReader::XMLReader(xmlTextReaderPtr reader, ParserBuilder* parser, bool newSyntax):
    reader{reader}, parser{parser}, positions{*parser}, newSyntax{newSyntax}
{
    // Collect libxml2's reports instead of letting it print them; the first
    // fatal one explains a failed read. The parameter type differs between
    // libxml2 versions, hence the generic lambda.
    xmlStructuredErrorFunc handler = [](void* self, auto error) { XMLReader::collect(self, error); };
    // libxml2 keeps `this` for its reports, so the object must stay at its address while the
    // reader lives; the deleted copy operations help to ensure that.
    xmlTextReaderSetStructuredErrorHandler(reader, handler, this);
}

XMLReader::~XMLReader() { xmlFreeTextReader(reader); }

void XMLReader::collect(void* self, const xmlError* error)
{
    auto* xml = static_cast<XMLReader*>(self);
    // Warnings are dropped, so a document that only causes warnings leaves no problem behind.
    if (error == nullptr || error->level < XML_ERR_ERROR)
        return;
    const bool fatal = error->level == XML_ERR_FATAL;
    // Keeps the first report until a fatal one comes, then keeps that. Of an error A followed by
    // fatal errors B and C, B remains.
    if (xml->problem && (xml->problem->fatal || !fatal))
        return;
    Problem found;
    found.message = error->message != nullptr ? error->message : "Malformed XML";
    // libxml2 ends its messages with a line break, which would otherwise show in the reported
    // text.
    while (!found.message.empty() && std::isspace(static_cast<unsigned char>(found.message.back())))
        found.message.pop_back();
    found.line = error->line;
    // For parser errors int2 holds the column, or 0 when there is none; reportMalformed raises 0
    // to 1.
    found.column = error->int2;
    found.fatal = fatal;
    xml->problem = std::move(found);
}

void XMLReader::parse()
{
    read();
    readDocument();
    // The reading stops at the end of the root's content; whatever follows
    // must still be well-formed, or the model would load from broken XML.
    int result;
    // Uses `advance` and not `read`: nothing more goes to the builder, so neither the path nor the
    // cached node is needed, and the end of the input is a normal result here.
    while ((result = advance()) == 1) {
    }
    if (result == -1)
        reportMalformed();
}

// --- Navigation ---------------------------------------------------------------

void XMLReader::read()
{
    // An element leaves the path only when the reader moves off its end tag, so at an end tag
    // getPath still includes it. A self-closing element has no end node and is closed here as
    // well.
    if (nodeType == NODE_END_ELEMENT || isSelfClosing()) {
        if (path.size() < 2)
            throw XMLDocError{"Invalid nesting"};
        path.pop_back();
        // After the children's level is dropped, the last tag of the level above must be the
        // element being closed. At the end of a name in a template, the levels [template], [name],
        // [] shrink to [template], [name].
        if (path.back().empty() || path.back().back() != nodeTag)
            throw XMLDocError{"Invalid nesting"};
    }
    const int result = advance();
    if (result == -1 && problem)
        reportMalformed();
    // Reached at the end of the input (0), or on a failure (-1) for which libxml2 reported no
    // problem.
    if (result != 1)
        throw XMLReaderError{};
    takeNode();
}

int XMLReader::advance()
{
    // libxml2 already stands on the node after the last text run, so reading again here would lose
    // that node.
    if (ahead) {
        ahead = false;
        return aheadResult;
    }
    errno = 0;
    return xmlTextReaderRead(reader);
}

namespace {
// The numbers repeat the private NODE_ constants of XMLReader; the two must be kept in step.
bool is_text_like(int type)
{
    // text, CDATA, entity reference, processing instruction, comment, white
    // space, significant white space, end of entity
    return type == 3 || type == 4 || type == 5 || type == 7 || type == 8 || type == 13 || type == 14 || type == 16;
}
}  // namespace

void XMLReader::takeNode()
{
    nodeType = xmlTextReaderNodeType(reader);
    nodeTag = TAG_FOREIGN;
    nodeEmpty = false;
    runText.clear();
    if (is_text_like(nodeType)) {
        // A comment or the like inside model text must not cut the text short.
        bool hasText = false;
        bool hasSpace = false;
        int type = nodeType;
        for (;;) {
            // Comments, processing instructions and entity references add nothing: "a", a comment
            // and "b" become the single text "ab".
            if (type == NODE_TEXT || type == NODE_CDATA || type == NODE_WHITESPACE ||
                type == NODE_SIGNIFICANT_WHITESPACE) {
                const xmlChar* value = xmlTextReaderConstValue(reader);
                if (value != nullptr)
                    runText += reinterpret_cast<const char*>(value);
                hasText = hasText || type == NODE_TEXT || type == NODE_CDATA;
                hasSpace = true;
            }
            errno = 0;
            aheadResult = xmlTextReaderRead(reader);
            ahead = true;
            // `ahead` stays set, so the end of the input or an error met here surfaces at the next
            // `read`, after the caller has had the text of this run.
            if (aheadResult != 1)
                break;
            type = xmlTextReaderNodeType(reader);
            if (!is_text_like(type))
                break;
            // This node belongs to the run and is used up in the next round, so it must not be
            // handed out again.
            ahead = false;
        }
        // One piece of text or character data makes the whole run text, even if all of it is
        // blank. The other two outcomes are both ignorable.
        nodeType = hasText ? NODE_TEXT : hasSpace ? NODE_WHITESPACE : NODE_COMMENT;
        return;
    }
    if (nodeType == NODE_ELEMENT || nodeType == NODE_END_ELEMENT) {
        // The local name leaves out a namespace prefix, so a prefixed tag is recognised like a
        // plain one.
        const xmlChar* name = xmlTextReaderConstLocalName(reader);
        if (name != nullptr)
            nodeTag = tag_of(reinterpret_cast<const char*>(name));
    }
    if (nodeType == NODE_ELEMENT) {
        nodeEmpty = xmlTextReaderIsEmptyElement(reader) == 1;
        // Foreign and self-closing elements are entered too, since `read` expects a level to drop
        // for each element it closes. The new empty level collects the children's tags.
        path.back().push_back(nodeTag);
        path.emplace_back();
    }
}

bool XMLReader::begin(tag_t tag, bool skipEmpty)
{
    for (;;) {
        // End tags do not stop the search, so it can run out of the enclosing element and even to
        // the end of the input, where `read` throws. A caller that must stay inside checks isEnd
        // first.
        if (nodeType != NODE_ELEMENT) {
            read();
        } else if (nodeTag == tag) {
            // The reader stays on the element, so its attributes can still be read. A loop over
            // `begin` must call `read` itself, or it finds the same element again.
            if (!(skipEmpty && nodeEmpty))
                return true;
            read();
        } else if (nodeTag == TAG_FOREIGN) {
            read();
        } else {
            // The element is left unread for whichever reader asks for it next.
            return false;
        }
    }
}

void XMLReader::skipIgnorable()
{
    while (isIgnorable())
        read();
}

bool XMLReader::isEnd(tag_t tag)
{
    // Ignorable nodes are passed even when the answer is false, so this test moves the reader.
    skipIgnorable();
    return isEndTag(tag);
}

void XMLReader::skipToEnd(tag_t tag)
{
    if (isSelfClosing())
        return;
    // Stops on the end tag, not behind it; the caller's next `read` steps past.
    while (!isEndTag(tag))
        read();
}

std::string XMLReader::getPath(tag_t stop) const
{
    std::string result;
    for (const auto& level : path) {
        // An empty level means the last open element has been reached and has no children yet.
        if (level.empty())
            break;
        const tag_t tag = level.back();
        if (tag > TAG_SAMPLES)
            throw xpath_corrupt_error{};
        const std::string_view segment = path_segment(tag);
        result += segment;
        if (segment.back() == '[') {
            // The index counts the siblings of this tag met so far, passed-over ones included: in
            // a level [declaration, template, template] the path names template 2.
            result += std::to_string(std::count(level.begin(), level.end(), tag));
            result += ']';
        }
        if (tag == stop)
            break;
    }
    return result;
}

// --- Node content -------------------------------------------------------------

std::optional<std::string> XMLReader::attribute(const char* name) const
{
    // libxml2 returns a copy that must be freed with xmlFree. An attribute that is present but
    // empty gives an empty string, not none.
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr)
        return std::nullopt;
    std::string copy{reinterpret_cast<const char*>(value)};
    xmlFree(value);
    return copy;
}

// --- Positions, identifiers, numbers, references -------------------------------

void XMLReader::mark(const std::string& elementPath)
{
    // setPath registers the element in the position index before the range is set. From position
    // 10 the entry is at 11, the range is 11 to 12, and the next mark starts at 13.
    positions.setPath(*parser, elementPath);
    const uint32_t at = positions.position;
    parser->setPosition(static_cast<int32_t>(at), static_cast<int32_t>(at + 1));
    positions.offset += 1;
    positions.position += 1;
}

void XMLReader::markText(size_t n)
{
    // Like `mark`, but the range is as long as the text: from position 10 with n = 5 it is 11 to
    // 16, so offsets into the text can be mapped back.
    positions.setPath(*parser, getPath(TAG_FOREIGN));
    const uint32_t at = positions.position;
    const auto length = static_cast<uint32_t>(n);
    parser->setPosition(static_cast<int32_t>(at), static_cast<int32_t>(at + length));
    positions.offset += static_cast<int32_t>(length);
    positions.position += length;
}

void XMLReader::reportMalformed()
{
    if (!problem)
        throw XMLReaderError{};
    // A text of its own whose line is the XML line, so that the error shows
    // the line and column libxml2 found. Its path is empty: the position is
    // one of the XML text itself, in no element.
    const int line = std::max(problem->line, 1);
    const int column = std::max(problem->column, 1);
    positions.line = line;
    positions.offset = 0;
    positions.path = std::make_shared<std::string>();
    // Does what setPath does, which cannot be used because it would set the line back to 1.
    positions.position += 1;
    parser->addPosition(positions.position, 0, static_cast<uint32_t>(line), positions.path);
    // Columns count from 1, offsets from 0: for column 5 the error lies four positions after the
    // entry just added.
    const uint32_t at = positions.position + static_cast<uint32_t>(column - 1);
    parser->setPosition(static_cast<int32_t>(at), static_cast<int32_t>(at + 1));
    positions.offset = column;
    positions.position = at + 1;
    report(problem->message.c_str());
    throw XMLMalformed{};
}

std::string XMLReader::readIdentifier(bool whole)
{
    // No text gives an empty result without a report; whether that is an error is left to the
    // caller.
    if (!isText())
        return {};
    const std::string value = text();
    markText(value.size());
    std::string identifier;
    if (whole) {
        // A whole name is taken as written, blanks included, and is not checked for identifier
        // form, though the keyword test below still applies.
        identifier = value;
    } else {
        try {
            identifier = identifier_in(value);
        } catch (const std::logic_error& error) {
            report(error.what());
            return {};
        }
    }
    // Both keyword sets are tested whatever newSyntax says.
    if (isKeyword(identifier, MODE_OLD | MODE_PROPERTY)) {
        report("$Keywords_are_not_allowed_here");
        return {};
    }
    return identifier;
}

std::optional<int> XMLReader::readNumber()
{
    // Steps from the element into its content, so this must be called while still on the element.
    read();
    if (!isText())
        return std::nullopt;
    const std::string value = text();
    markText(value.size());
    std::optional<int32_t> number = number_in(value);
    if (!number)
        throw XMLDocError{"Invalid LSC location"};
    return *number;
}

std::string XMLReader::resolveReference(const std::optional<std::string>& id) const
{
    if (!id)
        throw XMLDocError{"Missing reference"};
    auto found = names.find(*id);
    if (found == names.end())
        throw XMLDocError{"Missing reference"};
    return found->second;
}

std::string XMLReader::readName(bool whole)
{
    std::string name;
    if (begin(TAG_NAME, true)) {
        read();
        name = readIdentifier(whole);
    }
    // Only whole names, those of chart instances, are required; for others the caller gets an
    // empty name and nothing is reported.
    if (whole && name.empty())
        report("$Instance_name_is_required");
    return name;
}

void XMLReader::registerId(const std::string& id, const std::string& name)
{
    auto [entry, added] = names.try_emplace(id, name);
    if (!added) {
        // The later name wins for references that follow, while those already resolved keep the
        // earlier one. A repeated id is only a warning.
        entry->second = name;
        parser->handleWarning(TypeException{non_unique_id + id});
    }
}

int XMLReader::parseText(const std::string& modelText, model_part_t part, const std::string& textPath)
{
    return parse_model_part(modelText.c_str(), parser, newSyntax, part, textPath);
}

void XMLReader::report(const char* message) { parser->handleError(TypeException{message}); }

// --- Steps shared by the element readers --------------------------------------

void XMLReader::readModelText(tag_t tag, model_part_t part)
{
    if (!begin(tag, true))
        return;
    read();
    // An element that is empty or holds only white space between its tags is not text, so nothing
    // is parsed and no error is raised.
    if (isText())
        parseText(text(), part, getPath(TAG_FOREIGN));
}

std::string XMLReader::readLabelKind()
{
    // Attributes belong to the current node and must be fetched before `read` steps inside.
    std::optional<std::string> kind = attribute("kind");
    if (!kind) {
        mark(getPath(TAG_FOREIGN));
        throw TypeException{"A label must have a \"kind\" attribute"};
    }
    read();
    return std::move(*kind);
}

std::string XMLReader::readReference(tag_t tag, const char* attributeName, const char* missing)
{
    // Self-closing elements are accepted, because the reference is in an attribute and not in the
    // content.
    if (!begin(tag, false))
        throw TypeException{missing};
    std::string name = resolveReference(attribute(attributeName));
    read();
    return name;
}

void XMLReader::closeScope(const std::string& at, const std::function<void()>& close)
{
    // Marked first, so that an error found while closing is shown at the scope's own element and
    // not at whatever was read last.
    mark(at);
    try {
        close();
    } catch (const TypeException& closing) {
        parser->handleError(closing);
    }
}

// --- The document -------------------------------------------------------------

void XMLReader::readDocument()
{
    // `begin` stops at a project element without passing it, so the second test still finds it.
    if (begin(TAG_NTA, true))
        isNta = true;
    else if (begin(TAG_PROJECT, true))
        isNta = false;
    else
        throw TypeException{"$Missing_nta_or_project_tag"};
    // The built-in declarations are parsed ahead of the model's own, so the model's text can refer
    // to them.
    if (newSyntax)
        parseText(builtin_declarations(), PART_DECLARATIONS, getPath(TAG_FOREIGN));
    read();
    readModelText(TAG_DECLARATION, PART_DECLARATIONS);
    while (readTemplate()) {
    }
    while (readLscTemplate()) {
    }
    if (begin(TAG_INSTANTIATION, false)) {
        read();
        parseText(isText() ? text() : std::string{}, PART_INSTANTIATION, getPath(TAG_FOREIGN));
    }
    readSystem();
    // Without this check the search for queries would pass the root's end tag and fail at the end
    // of the input in a model that has none.
    if (!isEnd(isNta ? TAG_NTA : TAG_PROJECT))
        readQueries();
    parser->done();
}

void XMLReader::readSystem()
{
    if (!begin(TAG_SYSTEM, false)) {
        mark(getPath(isNta ? TAG_NTA : TAG_PROJECT));
        report("$Missing_system_tag");
        return;
    }
    // A self-closing system has nothing inside: step past it alone.
    const bool selfClosing = nodeEmpty;
    const std::string at = getPath(TAG_SYSTEM);
    read();
    // The blank test is still needed after isText, since character data made only of white space
    // counts as text.
    if (!selfClosing && isText() && !is_blank(text())) {
        parseText(text(), PART_SYSTEM, getPath(TAG_FOREIGN));
    } else {
        mark(at);
        report("$syntax_error: $unexpected $end");
    }
    // A self-closing system has no end tag, so skipToEnd would read on to the end of the input.
    if (!selfClosing) {
        skipToEnd(TAG_SYSTEM);
        read();
    }
}

}  // namespace ZOLT
