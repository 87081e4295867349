#pragma once
// Internal to model parsing: the XML reader of one document, shared by
// xml_reader.cpp (navigation, positions, identifiers, the document level),
// xml_queries.cpp, xml_templates.cpp and xml_charts.cpp. Not for other layers;
// they use xml_reader.h.
//
// The reader pulls nodes forward from libxml2's streaming text reader and never
// looks back: every reference must name an id defined earlier. `path` mirrors
// the open elements so that any element's path can be composed on the spot.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <libxml/xmlreader.h>

#include "model/parsing/model_part.h"
#include "model/parsing/position_tracker.h"
#include "model/parsing/xml_vocabulary.h"

namespace ZOLT {

class ParserBuilder;

class XMLReader
{
public:
    /// Takes over `reader` (freed with the XMLReader).
    /// Pre: reader != nullptr; no node has been read yet.
    XMLReader(xmlTextReaderPtr reader, ParserBuilder* parser, bool newSyntax);
    ~XMLReader();
    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    /// Reads the whole document into the builder, then checks that the rest of
    /// the input is well-formed XML.
    void parse();

private:
    // libxml2 node types.
    static constexpr int NODE_ELEMENT = 1;
    static constexpr int NODE_TEXT = 3;
    static constexpr int NODE_CDATA = 4;
    static constexpr int NODE_ENTITY_REFERENCE = 5;
    static constexpr int NODE_PROCESSING_INSTRUCTION = 7;
    static constexpr int NODE_COMMENT = 8;
    static constexpr int NODE_WHITESPACE = 13;
    static constexpr int NODE_SIGNIFICANT_WHITESPACE = 14;
    static constexpr int NODE_END_ELEMENT = 15;
    static constexpr int NODE_END_ENTITY = 16;

    xmlTextReaderPtr reader;
    std::map<std::string, std::string> names;  ///< id -> name, for the whole document
    ParserBuilder* parser;
    PositionTracker positions;  ///< the marks of elements, on the builder's running scale
    bool newSyntax;
    /// Tags met at each open depth; one level (the document) to begin with.
    std::vector<std::vector<tag_t>> path = std::vector<std::vector<tag_t>>(1);
    bool isNta = true;
    int prechartLocation = -1;
    std::string lscType, lscMode;

    // The current node, cached after every read. A run of text, white space,
    // comments, processing instructions and entity references reads as one
    // node: text when it holds any text (`runText`, all its text joined),
    // else white space. libxml2 then already stands on the node after the
    // run, which the next read takes up (`ahead`, with its read result).
    int nodeType = 0;
    tag_t nodeTag = TAG_FOREIGN;
    bool nodeEmpty = false;
    std::string runText;
    bool ahead = false;
    int aheadResult = 1;

    // The first error libxml2 reported (fatal errors win over others).
    struct Problem
    {
        std::string message;
        int line = 0;
        int column = 0;
        bool fatal = false;
    };
    std::optional<Problem> problem;
    static void collect(void* self, const xmlError* error);

    // --- Navigation (xml_reader.cpp) -----------------------------------------
    /// Advances one node. Throws XMLDocError "Invalid nesting", XMLReaderError
    /// at the end of the input, and reports malformed XML (then ends reading).
    void read();
    /// One libxml2 read (or the one already made); its result.
    int advance();
    /// Caches the node libxml2 stands on, joining a run of text-like nodes.
    void takeNode();
    /// Searches forward for an element with `tag`, passing other nodes and
    /// entering foreign elements; stops (false) at any other known element.
    /// With skipEmpty, self-closing elements of `tag` are passed over.
    bool begin(tag_t tag, bool skipEmpty);
    tag_t getElement() const { return nodeTag; }
    bool isElement() const { return nodeType == NODE_ELEMENT; }
    bool isSelfClosing() const { return nodeType == NODE_ELEMENT && nodeEmpty; }
    bool isText() const { return nodeType == NODE_TEXT; }
    /// White space between elements, comments and processing instructions:
    /// nothing the reader takes, so nothing that may end a sequence.
    bool isIgnorable() const
    {
        return nodeType == NODE_WHITESPACE || nodeType == NODE_SIGNIFICANT_WHITESPACE ||
               nodeType == NODE_COMMENT || nodeType == NODE_PROCESSING_INSTRUCTION;
    }
    bool isEndTag(tag_t tag) const { return nodeType == NODE_END_ELEMENT && nodeTag == tag; }
    void skipIgnorable();
    /// Passes ignorable nodes, then true at the end tag of `tag`.
    bool isEnd(tag_t tag);
    /// Unless on a self-closing element, reads up to the end tag of `tag`.
    void skipToEnd(tag_t tag);
    /// The path of the open elements, up to the one with `stop` (TAG_FOREIGN:
    /// all). Throws xpath_corrupt_error when a foreign element is on the way.
    std::string getPath(tag_t stop) const;

    // --- Node content --------------------------------------------------------
    /// The text of the current text node: every text and character-data piece
    /// of the run, joined.
    const std::string& text() const { return runText; }
    /// The attribute `name` of the current element, or none.
    std::optional<std::string> attribute(const char* name) const;

    // --- Positions, identifiers, numbers, references --------------------------
    /// Makes the element at `elementPath` the current range.
    void mark(const std::string& elementPath);
    /// Gives the current text node (length n) a range of its own.
    void markText(size_t n);
    std::string readIdentifier(bool whole);
    /// The number of the text after the next node, or none when that node is
    /// not text. Throws XMLDocError "Invalid LSC location" for a text that does
    /// not start with a 32-bit number.
    std::optional<int> readNumber();
    /// The name `id` stands for. Throws XMLDocError "Missing reference".
    std::string resolveReference(const std::optional<std::string>& id) const;
    std::string readName(bool whole);
    void registerId(const std::string& id, const std::string& name);
    /// Parses model text as `part`, positioned at `textPath`; 0 when accepted.
    int parseText(const std::string& modelText, model_part_t part, const std::string& textPath);
    void report(const char* message);
    /// An optional element `tag` of model text (self-closing ones are passed
    /// over): its text, if any, is parsed as `part`.
    void readModelText(tag_t tag, model_part_t part);
    /// At a label: its "kind" attribute, having stepped inside. Throws
    /// TypeException (at the label) when the label has none.
    std::string readLabelKind();
    /// The name the `attributeName` of the next `tag` element refers to.
    /// Throws TypeException `missing` when no such element comes next.
    std::string readReference(tag_t tag, const char* attributeName, const char* missing);
    /// Closes a scope opened in the builder, at the mark of `at`, whether its
    /// content was read or a model error cut it short; a model error of the
    /// closing is reported.
    void closeScope(const std::string& at, const std::function<void()>& close);
    /// Reports libxml2's problem at its line and column (empty path) and ends
    /// the reading.
    [[noreturn]] void reportMalformed();

    // --- Document level and queries (xml_reader.cpp, xml_queries.cpp) ----------
    void readDocument();
    void readSystem();
    void readQueries();
    void readModelOptions();
    bool readQuery();
    void readExpectation();

    // --- Templates (xml_templates.cpp) -----------------------------------------
    bool readTemplate();
    bool readLocation();
    int readLocationLabel();
    bool readBranchpoint();
    bool readInit();
    bool readTransition();
    bool readLabel(bool required, const char* kind);

    // --- Sequence charts (xml_charts.cpp) ---------------------------------------
    bool readLscTemplate();
    bool readInstance();
    bool readPrechart();
    bool readMessage();
    bool readCondition();
    bool readUpdate();
    std::vector<std::string> readAnchors();
    /// The chart location of an element. Throws XMLDocError "Missing LSC
    /// location" when it has none and "Invalid LSC location" (see readNumber).
    int readLscLocation();
};

/// True when `text` is empty or only white space.
bool is_blank(const std::string& text);

/// Reading has ended at malformed XML, already reported to the builder.
struct XMLMalformed
{
};

}  // namespace ZOLT
