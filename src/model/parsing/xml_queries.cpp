// The queries of an XML model: model options, then each query with its
// formula, comment, options and expectation. Results stored with a query are
// passed over. A model error of a query operation ends the reading.

#include "model/parsing/parser_builder.h"
#include "model/parsing/xml_model_reader.h"

namespace ZOLT {

namespace {

const char* text_or_none(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

void XMLReader::readQueries()
{
    if (!begin(TAG_QUERIES, false))
        return;
    if (nodeEmpty) {
        // <queries/> holds nothing; the search for options must not run on
        // into the rest of the document.
        read();
        return;
    }
    read();
    skipIgnorable();
    if (!isEndTag(TAG_QUERIES))
        readModelOptions();
    for (;;) {
        skipIgnorable();
        if (isEndTag(TAG_QUERIES) || !begin(TAG_QUERY, false))
            break;
        readQuery();
    }
    skipToEnd(TAG_QUERIES);
    read();
}

void XMLReader::readModelOptions()
{
    // The options before the first query belong to the model. They end at the
    // first other element, or with the queries themselves.
    while (!isEndTag(TAG_QUERIES)) {
        if (!isElement()) {
            read();
        } else if (nodeTag == TAG_OPTION) {
            const auto key = attribute("key");
            const auto value = attribute("value");
            parser->model_option(text_or_none(key), text_or_none(value));
            skipToEnd(TAG_OPTION);
            read();
        } else if (nodeTag == TAG_FOREIGN) {
            read();
        } else {
            return;
        }
    }
}

bool XMLReader::readQuery()
{
    if (nodeEmpty) {
        read();
        return true;
    }
    read();
    parser->query_begin();
    if (!isEnd(TAG_QUERY) && begin(TAG_FORMULA, false)) {
        if (nodeEmpty) {
            read();
        } else {
            read();
            const std::optional<std::string> formula = isText() ? std::optional{text()} : std::nullopt;
            parser->query_formula(text_or_none(formula), getPath(TAG_FORMULA).c_str());
            skipToEnd(TAG_FORMULA);
            read();
        }
    }
    if (!isEnd(TAG_QUERY) && begin(TAG_COMMENT, false)) {
        if (!nodeEmpty) {
            read();
            const std::optional<std::string> comment = isText() ? std::optional{text()} : std::nullopt;
            parser->query_comment(text_or_none(comment));
            skipToEnd(TAG_COMMENT);
        }
        read();
    }
    while (!isEnd(TAG_QUERY) && begin(TAG_OPTION, false)) {
        const auto key = attribute("key");
        const auto value = attribute("value");
        parser->query_options(text_or_none(key), text_or_none(value));
        skipToEnd(TAG_OPTION);
        read();
    }
    if (!isEnd(TAG_QUERY) && begin(TAG_EXPECT, false)) {
        readExpectation();
        read();
    }
    while (!isEnd(TAG_QUERY) && begin(TAG_RESULT, false)) {
        skipToEnd(TAG_RESULT);
        read();
    }
    parser->query_end();
    skipToEnd(TAG_QUERY);
    read();
    return true;
}

void XMLReader::readExpectation()
{
    // A self-closing expect states nothing, whatever its attributes say.
    if (nodeEmpty)
        return;
    const auto outcome = attribute("outcome");
    const auto type = attribute("type");
    const auto value = attribute("value");
    parser->expectation_begin();
    parser->expectation_value(text_or_none(outcome), text_or_none(type), text_or_none(value));
    read();
    while (!isEnd(TAG_EXPECT) && begin(TAG_RESOURCE, false)) {
        const auto resourceType = attribute("type");
        const auto resourceValue = attribute("value");
        const auto unit = attribute("unit");
        parser->expect_resource(text_or_none(resourceType), text_or_none(resourceValue), text_or_none(unit));
        skipToEnd(TAG_RESOURCE);
        read();
    }
    parser->expectation_end();
    skipToEnd(TAG_EXPECT);
}

}  // namespace ZOLT
