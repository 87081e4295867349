// The XML reader at the document level: root, prelude, declarations, system,
// the end of reading, malformed XML, sources, and what libxml2 may not fetch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "scratch_path.h"
#include "xml_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

using velmor::test::PrintTo;

// Looks for one exact call or path, wherever it stands in the list.
bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Gives the position of the first match, or the list's size when there is none. A missing item
// thus lies behind all others, and an EXPECT_LT with it on the left fails.
size_t index_of(const std::vector<std::string>& list, const std::string& item)
{
    return static_cast<size_t>(std::find(list.begin(), list.end(), item) - list.begin());
}

// The smallest template that reads without errors. It is a plain character pointer, so one operand
// of a + next to it must be a std::string.
const char* const small_template =
    "<template><name>P</name><location id='a'/><init ref='a'/></template>";

// Follows one document from its global declarations to its system line. Of the paths expected at
// the end, the leading /nta belongs to the prelude, which is read before any element's own text.
TEST(XmlReader, DeclarationsTemplateInstantiationAndSystemInOrder)
{
    XmlRead read = read_model_file("declarations.xml", true);
    ASSERT_EQ(failure_of(read), "");
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.reader(), calls(R"(proc_begin("Worker", true, "", ""); proc_location("idle", false, false); )"
                                   R"(proc_location_init("idle"); proc_end; done)"));
    // Parameters are collected before the template opens; its declarations
    // are read inside it.
    const auto trace = read.trace();
    // These four checks form a chain: the right-hand call of one line is the left-hand call of the
    // next, so a missing one in the middle fails too. The last, proc_end, is already covered by
    // the comparison of reader() above.
    EXPECT_LT(index_of(trace, R"(decl_var("N", true))"), index_of(trace, R"(decl_parameter("acc", true))"));
    EXPECT_LT(index_of(trace, R"(decl_parameter("acc", true))"), index_of(trace, R"(proc_begin("Worker", true, "", ""))"));
    EXPECT_LT(index_of(trace, R"(proc_begin("Worker", true, "", ""))"), index_of(trace, R"(decl_func_begin("work"))"));
    EXPECT_LT(index_of(trace, R"(decl_func_begin("work"))"), index_of(trace, "proc_end"));
    // Every text and every marked element has its path.
    EXPECT_EQ(read.paths(),
              calls("/nta; /nta/declaration; /nta/template[1]/name; /nta/template[1]/parameter; /nta/template[1]; "
                    "/nta/template[1]/declaration; /nta/template[1]/location[1]/name; "
                    "/nta/template[1]/location[1]; /nta/template[1]; /nta/template[1]; "
                    "/nta/instantiation; /nta/system"));
}

// The second argument of read_xml selects the new syntax. With it the prelude's declarations, such
// as INT32_MAX, come before the model's own; without it no prelude is read.
TEST(XmlReader, PreludeComesFirstInTheNewSyntaxOnly)
{
    const std::string xml = nta(std::string{"<declaration>int x;</declaration>"} + small_template +
                                "<system>system P;</system>");
    XmlRead fresh = read_xml(xml, true);
    ASSERT_EQ(failure_of(fresh), "");
    // Guards the front() below, which must not be called on an empty list.
    ASSERT_FALSE(fresh.builder.lines.empty());
    // The prelude has no element of its own, so its text is placed at the root.
    EXPECT_EQ(fresh.builder.lines.front().path, "/nta");
    EXPECT_TRUE(contains(fresh.trace(), R"(decl_var("INT32_MAX", true))"));
    EXPECT_LT(index_of(fresh.trace(), R"(decl_var("INT32_MAX", true))"), index_of(fresh.trace(), R"(decl_var("x", false))"));

    XmlRead old = read_xml(xml, false);
    ASSERT_EQ(failure_of(old), "");
    // Without the prelude the first text read is the model's own declaration.
    EXPECT_EQ(old.builder.lines.front().path, "/nta/declaration");
    EXPECT_FALSE(contains(old.trace(), R"(decl_var("INT32_MAX", true))"));
}

// The root's name must show up in the paths only. The calls have to be identical, so the two
// traces can be compared directly.
TEST(XmlReader, ProjectRootReadsLikeNta)
{
    const std::string body = std::string{"<declaration>int x;</declaration>"} + small_template +
                             "<system>system P;</system>";
    XmlRead asNta = read_xml("<nta>" + body + "</nta>", true);
    XmlRead asProject = read_xml("<project>" + body + "</project>", true);
    ASSERT_EQ(failure_of(asProject), "");
    EXPECT_EQ(asProject.trace(), asNta.trace());
    EXPECT_EQ(asProject.builder.lines.front().path, "/project");
    EXPECT_TRUE(contains(asProject.paths(), "/project/template[1]"));
}

// A document with faults that are recorded as errors and do not stop the reading.
struct ReportCase
{
    const char* name;
    std::string xml;
    std::vector<std::string> errors;  ///< "message @ path line:column"
};

class XmlDocumentReports : public testing::TestWithParam<ReportCase> {};

// The empty failure text shows that nothing was thrown, and the closing "done" that the reader
// went on after the error. The result is 0 despite the errors.
TEST_P(XmlDocumentReports, ReportedAtTheirElementAndReadingGoesOn)
{
    const ReportCase& c = GetParam();
    XmlRead read = read_xml(c.xml);
    ASSERT_EQ(failure_of(read), "");
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.errors(), c.errors);
    ASSERT_FALSE(read.reader().empty());
    EXPECT_EQ(read.reader().back(), "done");
}

// An absent system and an empty one are different faults. When another element such as queries
// follows, the absent one is reported at the root. An empty, blank or self-closing system is
// parsed as empty text and gives a syntax error at the system element, at 1:1 even if the text
// holds a line break.
INSTANTIATE_TEST_SUITE_P(
    Document, XmlDocumentReports,
    testing::Values(
        ReportCase{"MissingSystem", nta(std::string{small_template} + "<queries/>"),
                   {"$Missing_system_tag @ /nta 1:1"}},
        ReportCase{"MissingSystemInProject", "<project><queries/></project>",
                   {"$Missing_system_tag @ /project 1:1"}},
        ReportCase{"EmptySystem", nta("<system></system>"),
                   {"$syntax_error: $unexpected $end @ /nta/system 1:1"}},
        ReportCase{"BlankSystem", nta("<system>\n  </system>"),
                   {"$syntax_error: $unexpected $end @ /nta/system 1:1"}},
        // A self-closing system is stepped over, also as the last element.
        ReportCase{"SelfClosingSystem", nta("<system/>"),
                   {"$syntax_error: $unexpected $end @ /nta/system 1:1"}},
        ReportCase{"SelfClosingSystemBeforeQueries",
                   nta("<system/><queries><query><formula>E&lt;&gt; true</formula></query></queries>"),
                   {"$syntax_error: $unexpected $end @ /nta/system 1:1"}},
        // Comments and processing instructions are nothing the reader takes.
        ReportCase{"CommentBeforeTheRootEnds", nta("<system></system><!-- end --><?editor x?>"),
                   {"$syntax_error: $unexpected $end @ /nta/system 1:1"}}),
    velmor::test::RowName{});

// A document whose fault is thrown as an exception and ends the reading.
struct FatalCase
{
    const char* name;
    std::string xml;
    std::string message;  ///< what() of the exception, or its start when it ends in "..."
};

class XmlDocumentFatal : public testing::TestWithParam<FatalCase> {};

// When nothing is thrown the message is empty and matches no row, so a document that loads after
// all fails the test.
TEST_P(XmlDocumentFatal, EndsTheReading)
{
    const FatalCase& c = GetParam();
    XmlRead read = read_xml(c.xml);
    const std::string message = failure_of(read);
    // A message ending in "..." is compared only up to the dots: "$unexpected $end: ..." demands
    // just the first 18 characters. The size check comes first because size() - 3 would wrap
    // around for a shorter string.
    if (c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "...") == 0)
        EXPECT_EQ(message.substr(0, c.message.size() - 3), c.message.substr(0, c.message.size() - 3));
    else
        EXPECT_EQ(message, c.message);
    // The builder must not be told that the document is complete after a fatal fault.
    EXPECT_FALSE(contains(read.trace(), "done"));
}

// A root that the reader knows from elsewhere in a model, such as template, is named as the wrong
// root. A foreign root is passed over instead, so the search runs into the end of the document. A
// foreign element around a known one breaks the path, unlike foreign elements that hold nothing
// the reader knows.
INSTANTIATE_TEST_SUITE_P(
    Document, XmlDocumentFatal,
    testing::Values(
        FatalCase{"KnownElementAsRoot", "<imports/>", "$Missing_nta_or_project_tag"},
        FatalCase{"TemplateAsRoot", "<template><name>P</name></template>", "$Missing_nta_or_project_tag"},
        FatalCase{"SelfClosingRoot", "<nta/>", "$unexpected $end: ..."},
        FatalCase{"ForeignRootOnly", "<model><x/></model>", "$unexpected $end: ..."},
        // Searches pass end tags, so without a system the end comes first.
        FatalCase{"NoSystemAndNothingAfter", nta("<declaration>int x;</declaration>"), "$unexpected $end: ..."},
        FatalCase{"ForeignElementAboveADeclaration", nta("<group><declaration>int x;</declaration></group>"),
                  "XPath is corrupted"},
        FatalCase{"ForeignElementAboveATemplate",
                  nta(std::string{"<group>"} + small_template + "</group><system>system P;</system>"),
                  "XPath is corrupted"}),
    velmor::test::RowName{});

// A document that is not well-formed never loads quietly: libxml2's first
// error becomes a model error at its line and column of the XML text, which
// lies in no element (empty path).
TEST(XmlReader, MalformedXmlIsAModelErrorWithLineAndColumn)
{
    struct Case
    {
        const char* xml;
        std::string error;
    };
    // The position is where libxml2 stood when it noticed the fault, often just past it. In the
    // second row "  </nta>" fills columns 1 to 8, which gives 4:9; in the last row the entity
    // reference ends at column 37, which gives 1:38. The two blanks after the @ surround the empty
    // path.
    const Case cases[] = {
        {"not a model", "Document is empty @  1:1"},
        {"<nta>\n  <declaration>int x;</declaration>\n  <template>\n  </nta>",
         "Opening and ending tag mismatch: template line 3 and nta @  4:9"},
        {"<nta>\n<system>system P;</system>\n</nta>\n<nta>",
         "Extra content at the end of the document @  4:1"},
        {"<nta><declaration>int x = &undefined;</declaration></nta>",
         "Entity 'undefined' not defined @  1:38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        XmlRead read = read_xml(c.xml);
        // Malformed XML does not throw: it goes to the builder as an error, and the result stays
        // 0.
        ASSERT_EQ(failure_of(read), "");
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.errors(), std::vector<std::string>{c.error});
    }
}

TEST(XmlReader, DeepUnclosedNestingIsAModelError)
{
    // Huge mode (for long text nodes) also lifts libxml2's depth limit; a
    // deeply nested, unclosed document must still end as one model error.
    std::string deep = "<nta>";
    // None of these elements is closed, so the document ends at a depth of 100001 with the root
    // included.
    for (int i = 0; i < 100000; ++i)
        deep += "<group>";
    XmlRead read = read_xml(deep);
    ASSERT_EQ(failure_of(read), "");
    // Only the number of errors is fixed here; the wording and position are left to libxml2.
    ASSERT_EQ(read.errors().size(), 1u);
}

// The two files really exist and hold declarations, so a reader that fetched them would show
// "secret" in its trace. One document reaches its file through an external entity, the other
// through an external DTD that defines the entity.
TEST(XmlReader, EntitiesAndDtdsAreNeverFetched)
{
    const std::string secret = velmor::test::scratch_path("xml_secret.txt");
    const std::string dtd = velmor::test::scratch_path("xml_secret.dtd");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it can be read.
    std::ofstream{secret} << "int secret_from_disk;";
    std::ofstream{dtd} << "<!ENTITY fromDtd \"int secret_from_dtd;\">";
    const std::string external =
        "<!DOCTYPE nta [<!ENTITY ext SYSTEM \"" + secret + "\">]>" +
        nta("<declaration>&ext;</declaration><system>system P;</system>");
    const std::string externalDtd = "<!DOCTYPE nta SYSTEM \"" + dtd + "\">" +
                                    nta("<declaration>&fromDtd;</declaration><system>system P;</system>");
    for (const std::string& xml : {external, externalDtd}) {
        XmlRead read = read_xml(xml);
        // A reference that is not resolved must not throw. Whether it leaves a model error is not
        // checked here.
        ASSERT_EQ(failure_of(read), "");
        for (const std::string& call : read.trace())
            EXPECT_EQ(call.find("secret"), std::string::npos) << call;
    }
    std::remove(secret.c_str());
    std::remove(dtd.c_str());
}

// The text of an element can come in several pieces, split by entities, CDATA sections, comments
// and processing instructions. The reader has to join them all; taking just the first piece would
// lose part of the declarations.
TEST(XmlReader, ElementTextIsAllItsTextWithEntitiesAndCdataResolved)
{
    XmlRead read = read_xml(nta("<declaration>int a = 1 &lt; 2 &amp;&amp; <![CDATA[3 > 2]]>;</declaration>"
                                "<system>system P;</system>"));
    ASSERT_EQ(failure_of(read), "");
    EXPECT_TRUE(contains(read.trace(), R"(decl_var("a", true))"));
    // The 3 stands inside the CDATA section, so this call shows that the section reached the
    // parser.
    EXPECT_TRUE(contains(read.trace(), "expr_nat(3)"));

    // Comments and processing instructions take nothing away, wherever they stand.
    XmlRead commented = read_xml(
        nta("<declaration><!-- x -->int b; <?pi y?>int c;<!-- z --></declaration><system>system P;</system>"));
    ASSERT_EQ(failure_of(commented), "");
    EXPECT_TRUE(contains(commented.trace(), R"(decl_var("b", false))"));
    EXPECT_TRUE(contains(commented.trace(), R"(decl_var("c", false))"));
}

// Self-closing declarations, parameters, transitions, instantiations and whole templates give
// neither calls nor errors. A self-closing location or init does count, since its meaning lies in
// its attributes. A location without a name gets its id with an underscore in front, so abc
// becomes _abc.
TEST(XmlReader, SelfClosingElementsAreIgnoredOrCountAsTheContentModelSays)
{
    XmlRead read = read_xml(nta("<declaration/><template/><template><name>P</name><parameter/><declaration/>"
                                "<location id='abc'/><init ref='abc'/><transition/></template>"
                                "<instantiation/><system>system P;</system>"));
    ASSERT_EQ(failure_of(read), "");
    EXPECT_EQ(read.reader(), calls(R"(proc_begin("P", true, "", ""); proc_location("_abc", false, false); )"
                                   R"(proc_location_init("_abc"); proc_end; done)"));
    EXPECT_TRUE(read.errors().empty()) << read.errors().front();
}

// Unknown elements are stepped over with their content, whether they stand before, between or
// after known ones' neighbours, as long as they hold no element the reader knows.
TEST(XmlReader, ForeignElementsAreTransparent)
{
    XmlRead read = read_xml(nta(std::string{"<editor-state zoom='2'/><declaration>int x;</declaration>"} +
                                "<layout><grid/></layout>" + small_template + "<system>system P;</system>"));
    ASSERT_EQ(failure_of(read), "");
    EXPECT_TRUE(contains(read.trace(), R"(decl_var("x", false))"));
    EXPECT_TRUE(contains(read.reader(), R"(proc_begin("P", true, "", ""))"));
}

// A null buffer, a path that does not exist and an invalid descriptor must all throw the same
// exception type.
TEST(XmlReader, NoReaderIsALoadError)
{
    RecordingBuilder builder;
    EXPECT_THROW(ZOLT::parseXMLBuffer(nullptr, &builder, true), ZOLT::XMLSourceError);
    EXPECT_THROW(ZOLT::parseXMLFile("/nonexistent/velmor/model.xml", &builder, true), ZOLT::XMLSourceError);
    EXPECT_THROW(ZOLT::parseXMLFD(-1, &builder, true), ZOLT::XMLSourceError);
    // The source is checked before anything is passed on, so not even the prelude reaches the
    // builder.
    EXPECT_TRUE(builder.calls.empty());
}

// The three entry points must give the same trace for the same bytes, in the new syntax each time.
TEST(XmlReader, FileAndDescriptorReadLikeTheBuffer)
{
    const std::string path = velmor::test::model_path("labels.xml");
    XmlRead fromBuffer = read_xml(velmor::test::read_file(path), true);
    XmlRead fromFile = read_model_file("labels.xml", true);
    ASSERT_EQ(failure_of(fromFile), "");
    EXPECT_EQ(fromFile.trace(), fromBuffer.trace());

    const int fd = ::open(path.c_str(), O_RDONLY);
    // The descriptor must be valid before it is handed over, or the next check would test the
    // wrong failure.
    ASSERT_GE(fd, 0);
    RecordingBuilder builder;
    EXPECT_EQ(ZOLT::parseXMLFD(fd, &builder, true), 0);
    EXPECT_EQ(builder.trace(), fromBuffer.trace());
    // The caller's descriptor stays open.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    ::close(fd);
}

// Positions count on through one document. If the counter were kept between reads, the second
// document would start where the first ended and not at 1.
TEST(XmlReader, EveryDocumentStartsTheRunningPositionAfresh)
{
    const std::string xml = nta(std::string{small_template} + "<system>system P;</system>");
    XmlRead first = read_xml(xml);
    XmlRead second = read_xml(xml);
    ASSERT_FALSE(first.builder.lines.empty());
    EXPECT_EQ(first.builder.lines.front().position, 1u);
    EXPECT_EQ(second.builder.lines.front().position, 1u);
    // Nothing else may carry over either: the same text read twice gives the same calls.
    EXPECT_EQ(second.trace(), first.trace());
}

}  // namespace
