// The document entry points: reading, then checking only what read cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "engine_process.h"
#include "model/document/document.h"
#include "model/document/model_errors.h"
#include "model/document_entry_points.h"
#include "model/parsing/xml_reader.h"

namespace {

using velmor::test::model_path;
using velmor::test::read_file;

// Collects the texts in the order the errors were recorded. Positions are dropped, so tests that
// check a place read document.errors themselves. Most uses stream the result into a failed
// expectation, which then shows what was reported.
std::vector<std::string> messages(const ZOLT::Document& document)
{
    std::vector<std::string> result;
    for (const auto& error : document.errors)
        result.push_back(error.msg);
    return result;
}

// Compares flag by flag; two verdicts are the same only when all three flags agree.
bool same(const ZOLT::supported_methods_t& a, const ZOLT::supported_methods_t& b)
{
    return a.symbolic == b.symbolic && a.stochastic == b.stochastic && a.concrete == b.concrete;
}

// A marker rather than an expected verdict. Tests store it before a load; if it is still there
// afterwards, the feature checker wrote nothing. This works only with models for which the checker
// sets at least one flag.
const ZOLT::supported_methods_t none{false, false, false};

TEST(ModelEntryPoints, ModelTextIsReadThenChecked)
{
    ZOLT::Document good;
    EXPECT_TRUE(ZOLT::parse_model_buffer("int x;\nprocess P() { state s; init s; }\nsystem P;", good, true))
        << testing::PrintToString(messages(good));
    // The single process P becomes the single template.
    EXPECT_EQ(good.templates.size(), 1u);

    // A syntax error: reported, and the type checker does not run.
    ZOLT::Document broken;
    // The first line lacks its initialiser, and b = 1.5 gives the type checker something to object
    // to. Exactly one error therefore also shows that the checker stayed out.
    EXPECT_FALSE(ZOLT::parse_model_buffer("int x = ;\nbool b = 1.5;\nsystem;", broken, true));
    ASSERT_EQ(broken.errors.size(), 1u) << testing::PrintToString(messages(broken));
    // rfind with start 0 can match only at index 0, so this is a "starts with" test. The rest of
    // the message is left open and is printed on failure.
    EXPECT_EQ(broken.errors[0].msg.rfind("$syntax_error", 0), 0u) << broken.errors[0].msg;

    // Read cleanly, rejected by the type checker.
    ZOLT::Document mistyped;
    // The text is grammatical, but a clock initialises an integer. The result is false here too,
    // so a caller can't tell from it alone whether reading or checking failed.
    EXPECT_FALSE(ZOLT::parse_model_buffer("clock c;\nint x = c;\nprocess P() { state s; init s; }\nsystem P;",
                                          mistyped, true));
    EXPECT_FALSE(mistyped.errors.empty());
}

TEST(ModelEntryPoints, ModelTextFromAFile)
{
    // The temporary file is open for both writing and reading and disappears when it is closed.
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("int x;\nprocess P() { state s; init s; }\nsystem P;", file);
    // Without going back to the start the parser would begin reading after the text just written.
    // C also requires a repositioning or a flush between writing to a stream and reading from it.
    std::rewind(file);
    ZOLT::Document document;
    EXPECT_TRUE(ZOLT::parse_model_file(file, document, true)) << testing::PrintToString(messages(document));
    // The stream stays the caller's: it is closed here, after the parse, so parse_model_file must
    // leave it open.
    std::fclose(file);
}

TEST(XmlEntryPoints, OurModelsLoadAndCheckCleanly)
{
    for (const char* name : {"train_gate.xml", "fischer.xml", "stochastic_rates.xml", "declarations.xml",
                             "labels.xml", "branchpoints.xml", "select.xml", "priorities.xml", "queries.xml"}) {
        // Adds the model's name to any failure inside this pass of the loop.
        SCOPED_TRACE(name);
        ZOLT::Document document;
        // Has to come before the load, or a verdict could not be told from the initial value.
        document.setSupportedMethods(none);
        // The string returned by read_file is a temporary that lives to the end of this full
        // expression, long enough for the call. The result 0 does not mean a correct model, since
        // documents with errors give 0 as well; the next expectation checks that.
        EXPECT_EQ(ZOLT::parse_xml_buffer(read_file(model_path(name)).c_str(), document, true, {}), 0);
        // Comparing with an empty list, rather than asking empty(), makes a failure print the
        // messages.
        EXPECT_EQ(messages(document), std::vector<std::string>{});
        // The feature checker ran and gave its verdict.
        EXPECT_FALSE(same(document.supportedMethods, none));
    }
}

TEST(XmlEntryPoints, WholeModelsFromFilesAndDescriptors)
{
    ZOLT::Document fromFile;
    fromFile.setSupportedMethods(none);
    EXPECT_EQ(ZOLT::parse_xml_file(model_path("train_gate.xml").c_str(), fromFile, true, {}), 0);
    EXPECT_EQ(messages(fromFile), std::vector<std::string>{});
    // These counts, like the one for fischer.xml below, belong to the model files and have to
    // follow any change to their templates or queries.
    EXPECT_EQ(fromFile.templates.size(), 2u);
    EXPECT_EQ(fromFile.queries.size(), 4u);
    // Only the buffer entry runs the feature checker.
    EXPECT_TRUE(same(fromFile.supportedMethods, none));

    const int fd = ::open(model_path("fischer.xml").c_str(), O_RDONLY);
    // Ends the test when the file can't be opened, so that no invalid descriptor reaches the
    // parser. The descriptor is opened and closed by the test, not by parse_xml_fd.
    ASSERT_GE(fd, 0);
    ZOLT::Document fromDescriptor;
    EXPECT_EQ(ZOLT::parse_xml_fd(fd, fromDescriptor, true, {}), 0);
    EXPECT_EQ(messages(fromDescriptor), std::vector<std::string>{});
    EXPECT_EQ(fromDescriptor.queries.size(), 2u);
    ::close(fd);
}

TEST(XmlEntryPoints, ModelErrorsStopTheChecks)
{
    // The first transition is correct. The second holds a good assignment and then a broken guard,
    // so the expected path must count both transitions and labels. Once the entities are decoded
    // the guard reads "x > 1 &&", a line break, three spaces and ") 2"; the stray bracket is the
    // fault.
    const char* xml =
        "<nta><declaration>clock x;</declaration><template><name>P</name><location id='a'/><init ref='a'/>"
        "<transition><source ref='a'/><target ref='a'/><label kind='guard'>x &gt; 1</label></transition>"
        "<transition><source ref='a'/><target ref='a'/><label kind='assignment'>x = 0</label>"
        "<label kind='guard'>x &gt; 1 &amp;&amp;\n   ) 2</label></transition></template>"
        "<system>system P;</system></nta>";
    ZOLT::Document document;
    document.setSupportedMethods(none);
    // A syntax error in a label is recorded in the document and the call still returns 0, unlike
    // parse_model_buffer, which returns false for one.
    EXPECT_EQ(ZOLT::parse_xml_buffer(xml, document, true, {}), 0);
    ASSERT_EQ(document.errors.size(), 1u) << testing::PrintToString(messages(document));
    const ZOLT::error_t& error = document.errors[0];
    EXPECT_EQ(error.msg.rfind("$syntax_error", 0), 0u) << error.msg;
    // The path is held by pointer, so it is asserted before the next line dereferences it.
    ASSERT_TRUE(error.start.path);
    EXPECT_EQ(*error.start.path, "/nta/template[1]/transition[2]/label[2]");
    EXPECT_EQ(error.start.line, 2);
    // The difference is the zero-based offset in the line and adding 1 gives the column. Three
    // spaces stand before the bracket, so the offset is 3 and the column 4.
    EXPECT_EQ(error.position.start - error.start.position + 1, 4u);
    // Neither checker ran.
    EXPECT_TRUE(same(document.supportedMethods, none));
}

TEST(XmlEntryPoints, MalformedXmlIsAnErrorOfTheDocument)
{
    ZOLT::Document document;
    // The template is never closed, yet the call returns 0 and throws nothing; only the error list
    // tells.
    EXPECT_EQ(ZOLT::parse_xml_buffer("<nta>\n  <system>system P;</system>\n  <template>\n</nta>", document, true, {}),
              0);
    ASSERT_EQ(document.errors.size(), 1u) << testing::PrintToString(messages(document));
    const ZOLT::error_t& error = document.errors[0];
    EXPECT_EQ(error.msg, "Opening and ending tag mismatch: template line 3 and nta");
    EXPECT_EQ(*error.start.path, "");
    EXPECT_EQ(error.start.line, 4);
    // The closing tag "</nta>" takes columns 1 to 6, so column 7 is the place just after it.
    EXPECT_EQ(error.position.start - error.start.position + 1, 7u);
}

TEST(XmlEntryPoints, FailuresThatEndTheReadingReachTheCaller)
{
    ZOLT::Document document;
    // A source that can't be read throws instead of giving a non-zero result or a recorded error.
    // One document serves both calls, and the checks after them show that neither left anything in
    // it.
    EXPECT_THROW(ZOLT::parse_xml_buffer(nullptr, document, true, {}), ZOLT::XMLSourceError);
    EXPECT_THROW(ZOLT::parse_xml_file("/nonexistent/velmor.xml", document, true, {}), ZOLT::XMLSourceError);
    EXPECT_TRUE(document.templates.empty());
    EXPECT_TRUE(document.errors.empty());

    ZOLT::Document rootless;
    // EXPECT_THROW would check only the type; the try block is there to compare the text too.
    try {
        ZOLT::parse_xml_buffer("<template><name>P</name></template>", rootless, true, {});
        FAIL() << "no exception";
    } catch (const ZOLT::TypeException& error) {
        EXPECT_STREQ(error.what(), "$Missing_nta_or_project_tag");
    }
}

TEST(XmlEntryPoints, EveryLoadStartsThePositionsAfresh)
{
    // Read once, so both loads get identical text and their position tables can be compared.
    const std::string xml = read_file(model_path("fischer.xml"));
    ZOLT::Document first;
    ZOLT::Document second;
    ASSERT_EQ(ZOLT::parse_xml_buffer(xml.c_str(), first, true, {}), 0);
    ASSERT_EQ(ZOLT::parse_xml_buffer(xml.c_str(), second, true, {}), 0);
    // Keeps the lookups below from running on an empty table.
    ASSERT_FALSE(first.positions.empty());
    EXPECT_EQ(first.positions.find(0).position, 1u);
    // Had the second load continued the first one's count, its earliest entry would start far
    // above 1.
    EXPECT_EQ(second.positions.find(0).position, 1u);
    EXPECT_EQ(second.positions.size(), first.positions.size());
}

TEST(XmlEntryPoints, ADocumentGoesOnFromItsOwnPositionsWhateverWasReadMeanwhile)
{
    // A query parsed into the first document after a second one was read
    // (as a scenario reads a copy of the model) is placed in the first one's text.
    ZOLT::Document first;
    ASSERT_EQ(ZOLT::parse_xml_buffer(read_file(model_path("fischer.xml")).c_str(), first, true, {}), 0);
    // Taken before anything else is read, so it marks where the first document's own text ends.
    const uint32_t readUpTo = first.scale.next;
    ZOLT::Document second;  // a shorter text
    ASSERT_EQ(ZOLT::parse_xml_buffer(read_file(model_path("loops_still.xml")).c_str(), second, true, {}), 0);
    // A precondition of the test: the second scale has to end earlier, or a position wrongly taken
    // from it could also lie beyond readUpTo and go unnoticed.
    EXPECT_LT(second.scale.next, readUpTo);

    ZOLT::parse_expression("undeclared + 1", first, true);
    ASSERT_EQ(first.errors.size(), 1u);
    const ZOLT::error_t& error = first.errors[0];
    EXPECT_GT(error.position.start, readUpTo);
    EXPECT_EQ(error.start.line, 1);
    // The unknown name opens the expression, so the error starts at offset 0 of a line numbered
    // from 1 again.
    EXPECT_EQ(error.position.start - error.start.position, 0u);
    EXPECT_TRUE(second.errors.empty());
}

TEST(ModelEntryPoints, ExpressionsAgainstALoadedDocument)
{
    ZOLT::Document document;
    ASSERT_EQ(ZOLT::parse_xml_buffer(read_file(model_path("fischer.xml")).c_str(), document, true, {}), 0);
    // Starting without errors lets the count of one further down be put down to the unknown name
    // alone.
    ASSERT_TRUE(document.errors.empty());

    // Both id and k have to be found through the loaded document; an unresolved name would be
    // recorded as an error, as the second expression shows.
    ZOLT::expression_t expression = ZOLT::parse_expression("id == 0 && k > 1", document, true);
    ASSERT_FALSE(expression.empty());
    EXPECT_TRUE(document.errors.empty()) << testing::PrintToString(messages(document));
    EXPECT_FALSE(expression.getType().empty());

    ZOLT::expression_t unknown = ZOLT::parse_expression("undeclared + 1", document, true);
    ASSERT_EQ(document.errors.size(), 1u);
    EXPECT_EQ(document.errors[0].msg.rfind("$Unknown_identifier: ", 0), 0u) << document.errors[0].msg;
}

// Returns unit written times over, or an empty string for 0.
std::string repeated(const std::string& unit, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

TEST(ModelEntryPoints, LongOperatorChainsAreModelErrors)
{
    // Left-associative chains deepen the tree without deepening the parser's
    // stack; far past its limit they used to overflow the machine stack in
    // the checks or when the tree was dropped.
    struct Chain
    {
        // The model text is before, then unit many times, then after and the system lines. With
        // three units the first row would read "int x = 1 + 1 + 1 + 1;".
        const char* before;
        const char* unit;
        const char* after;
    };
    const Chain chains[] = {
        {"int x = ", "1 + ", "1;"},
        {"int x = ", "1 + ", "1;\nint y = ;"},  // dropped after a syntax error
        {"int a[2];\nint x = a", "[0]", ";"},
        {"clock c;\nbool b = c", "'", " == 1;"},
    };
    // A minimal process and system line complete each text, so that apart from the row with its
    // own syntax error the long chain is what makes it fail.
    const char* const system = "\nprocess P() { state s; init s; }\nsystem P;";
    for (const Chain& chain : chains) {
        // Names the row by a single unit, as the full text runs to hundreds of thousands of
        // characters. The explicit std::string is needed because two C strings can't be joined
        // with +.
        SCOPED_TRACE(std::string{chain.before} + chain.unit + " ..." + chain.after);
        ZOLT::Document longer;
        const std::string text = chain.before + repeated(chain.unit, 200000) + chain.after + system;
        EXPECT_FALSE(ZOLT::parse_model_buffer(text.c_str(), longer, true));
        const std::vector<std::string> found = messages(longer);
        // Looked for among all messages, not as the only one, because a row may report other
        // errors as well.
        EXPECT_NE(std::find(found.begin(), found.end(), "$memory_exhausted"), found.end());
    }

    // Long chains of real models stay well inside the limit.
    ZOLT::Document moderate;
    // 5000 additions, a fortieth of the length used above, must still be accepted; this guards
    // against a limit set too low.
    const std::string text = "int x = " + repeated("1 + ", 5000) + "1;" + system;
    EXPECT_TRUE(ZOLT::parse_model_buffer(text.c_str(), moderate, true)) << testing::PrintToString(messages(moderate));

    // An update list of an edge is such a chain too.
    const std::string xml = "<nta><declaration>int x;</declaration><template><name>P</name><location id='a'/>"
                            "<init ref='a'/><transition><source ref='a'/><target ref='a'/>"
                            "<label kind='assignment'>" + repeated("x = 0, ", 200000) + "x = 0</label>"
                            "</transition></template><system>system P;</system></nta>";
    ZOLT::Document updates;
    // The label joins 200001 assignments with 200000 commas. As with other errors inside XML, the
    // result stays 0 and the refusal is found in the error list.
    EXPECT_EQ(ZOLT::parse_xml_buffer(xml.c_str(), updates, true, {}), 0);
    const std::vector<std::string> found = messages(updates);
    EXPECT_NE(std::find(found.begin(), found.end(), "$memory_exhausted"), found.end());
}

// Declares T0 to T(length - 1), each naming the one before, and a variable of the last. A length
// of 3 gives int T0, T0 T1, T1 T2 and then "T2 x;". The length must be at least 1, because length
// - 1 wraps around for 0.
std::string typedefChain(size_t length)
{
    std::string text = "typedef int T0;\n";
    for (size_t i = 1; i < length; ++i)
        text += "typedef T" + std::to_string(i - 1) + " T" + std::to_string(i) + ";\n";
    return text + "T" + std::to_string(length - 1) + " x;\nprocess P() { state s; init s; }\nsystem P;";
}

TEST(ModelEntryPoints, LongTypeChainsAreModelErrors)
{
    // Each type name wraps the type it names, so a chain of typedefs deepens
    // the type without deepening the parser's stack; far past its limit the
    // checks overflowed the machine stack.
    ZOLT::Document longer;
    EXPECT_FALSE(ZOLT::parse_model_buffer(typedefChain(20000).c_str(), longer, true));
    // Searches for the record itself, not just its message, since its line is checked next.
    const auto refused = std::find_if(longer.errors.begin(), longer.errors.end(),
                                      [](const ZOLT::error_t& e) { return e.msg == "$memory_exhausted"; });
    ASSERT_NE(refused, longer.errors.end()) << testing::PrintToString(messages(longer));
    // Reported on a typedef's own line (line i + 1 declares Ti).
    EXPECT_GT(refused->start.line, 9000);
    EXPECT_LE(refused->start.line, 20000);

    // Every dimension of an array deepens the type too.
    ZOLT::Document dimensions;
    // All 20000 dimensions stand on one line, so here only the message can be checked, not how far
    // the parser got.
    const std::string array = "int a" + repeated("[1]", 20000) + ";\nprocess P() { state s; init s; }\nsystem P;";
    EXPECT_FALSE(ZOLT::parse_model_buffer(array.c_str(), dimensions, true));
    const std::vector<std::string> found = messages(dimensions);
    EXPECT_NE(std::find(found.begin(), found.end(), "$memory_exhausted"), found.end());

    ZOLT::Document moderate;
    // A chain of 1000 names must still pass, both when read and when checked.
    EXPECT_TRUE(ZOLT::parse_model_buffer(typedefChain(1000).c_str(), moderate, true))
        << testing::PrintToString(messages(moderate));
}

}  // namespace
