// Sequence-chart observers on a family of our own: k independent pairs of a
// requester A_i and a responder B_i (2k instance lines). Compose: the
// translation of a chart whose pairs each exchange req_i and ack_i `rounds`
// times (its cuts grow as (2 rounds + 1)^k), with the observer's size.
// LeadsTo: "sat:" of a chart "req_0 then ack_0" checked on the composed
// model, against the plain leads-to A_0.Wait --> A_0.Idle on the same model.

#include "../tests/support/test_backends.h"
#include "charts/composer.h"
#include "compiler/system_compiler.h"
#include "driver/model_checker.h"
#include "driver/observer_composition.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/system.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string templates()
{
    std::ostringstream xml;
    // A requester waits a time unit between rounds, so that no run is Zeno.
    xml << "<template><name>A</name><parameter>const int i</parameter><declaration>clock x;</declaration>"
           "<location id=\"a0\"><name>Idle</name></location><location id=\"a1\"><name>Wait</name></location>"
           "<init ref=\"a0\"/>"
           "<transition><source ref=\"a0\"/><target ref=\"a1\"/><label kind=\"guard\">x &gt;= 1</label>"
           "<label kind=\"synchronisation\">req[i]!</label></transition>"
           "<transition><source ref=\"a1\"/><target ref=\"a0\"/><label kind=\"synchronisation\">ack[i]?</label>"
           "<label kind=\"assignment\">x = 0</label></transition></template>"
           "<template><name>B</name><parameter>const int i</parameter><declaration>clock y;</declaration>"
           "<location id=\"b0\"><name>Idle</name></location>"
           "<location id=\"b1\"><name>Busy</name><label kind=\"invariant\">y &lt;= 2</label></location>"
           "<init ref=\"b0\"/>"
           "<transition><source ref=\"b0\"/><target ref=\"b1\"/><label kind=\"synchronisation\">req[i]?</label>"
           "<label kind=\"assignment\">y = 0</label></transition>"
           "<transition><source ref=\"b1\"/><target ref=\"b0\"/><label kind=\"synchronisation\">ack[i]!</label>"
           "</transition></template>";
    return xml.str();
}

/// A chart over the first `lines` / 2 pairs; each pair exchanges req and ack
/// `rounds` times. With `prechart`, the first req is the prechart.
std::string chart(int lines, int rounds, bool prechart)
{
    std::ostringstream xml;
    xml << "<lsc><name>C</name><type>Universal</type><mode>Invariant</mode>";
    for (int p = 0; p < lines / 2; ++p)
        xml << "<instance id=\"a" << p << "\"><name>A" << p << "</name></instance><instance id=\"b" << p
            << "\"><name>B" << p << "</name></instance>";
    if (prechart)
        xml << "<prechart bottom=\"1\"><lsclocation>1</lsclocation></prechart>";
    int location = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int p = 0; p < lines / 2; ++p) {
            for (const char* message : {"req", "ack"}) {
                const bool request = message[0] == 'r';
                xml << "<message><source ref=\"" << (request ? 'a' : 'b') << p << "\"/><target ref=\""
                    << (request ? 'b' : 'a') << p << "\"/><lsclocation>" << location << "</lsclocation>"
                    << "<label kind=\"message\">" << message << "[" << p << "]</label></message>";
                location += prechart && location == 0 ? 2 : 1;
            }
        }
    }
    xml << "</lsc>";
    return xml.str();
}

std::string model(int k, const std::string& chartXml)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>chan req[" << k << "], ack[" << k
        << "];</declaration>" << templates() << chartXml << "<system>";
    for (int p = 0; p < k; ++p)
        xml << "A" << p << " = A(" << p << "); B" << p << " = B(" << p << ");\n";
    xml << "system ";
    for (int p = 0; p < k; ++p)
        xml << (p == 0 ? "" : ", ") << "A" << p << ", B" << p;
    xml << ";</system></nta>";
    return xml.str();
}

std::unique_ptr<ZOLT::Document> read(const std::string& xml)
{
    auto document = std::make_unique<ZOLT::Document>();
    ZOLT::parse_xml_buffer(xml.c_str(), *document, true, {});
    if (!document->errors.empty()) throw std::runtime_error(document->errors.front().msg);
    return document;
}

/// Composition time against instance lines (2 to 8) and rounds of messages.
void Compose(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const int rounds = static_cast<int>(state.range(1));
    const std::string xml = model(lines / 2, chart(lines, rounds, false));
    size_t locations = 0, edges = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto document = read(xml);
        auto compiler = std::make_unique<SystemCompiler>(*document, CompilerSettings::fromEnvironment());
        std::shared_ptr<System> system = compiler->compile(0).system;
        ZOLT::symbol_t symbol;
        document->globals.frame.resolve("C", symbol);
        auto composer =
            std::make_unique<charts::Composer>(*document, compiler.get(), symbol.getInstanceRecord(), system);
        state.ResumeTiming();
        composer->translate();
        state.PauseTiming();
        locations = composer->observerInstance->templ->locations.size();
        edges = composer->observerInstance->templ->edges.size();
        composer.reset();
        system.reset();
        compiler.reset();
        document.reset();
        state.ResumeTiming();
    }
    state.counters["messages"] = lines * rounds;
    state.counters["locations"] = static_cast<double>(locations);
    state.counters["edges"] = static_cast<double>(edges);
}

class QuietJob : public AbstractJob {
public:
    using AbstractJob::AbstractJob;
    void resetTelemetry() override {}
    void progress() override {}
    void fail(const std::string& message) override { throw std::runtime_error(message); }
};

/// Runs `query` on the checker; its status (2 satisfied, 3 not).
int32_t run(ModelChecker& checker, ZOLT::PropertyBuilder& parser, const char* query)
{
    parser.parse(query);
    if (!checker.getDocument().errors.empty()) throw std::runtime_error(checker.getDocument().errors.front().msg);
    auto job = std::make_shared<QuietJob>(std::move(parser.getProperties().back()));
    checker.run(job);
    return job->status;
}

/// Leads-to time on k pairs: the composed observer's lmin --> lmax (arg 1 =
/// 1), or the plain A0.Wait --> A0.Idle on the model without observer (0).
void LeadsTo(benchmark::State& state)
{
    static const QueryBackends backends =
        velmor::test::backends(velmor::test::noStatistical, velmor::test::noLearning, velmor::test::noImport,
                               charts::composeObserver);
    const int k = static_cast<int>(state.range(0));
    const bool composed = state.range(1) != 0;
    auto document = read(model(k, chart(2, 1, true)));
    auto checker = std::make_shared<ModelChecker>(*document, VerificationOptions(), backends);
    checker->initialise();
    auto parser = checker->makePropertyBuilder();
    // The first scenario query composes the observer into the document.
    if (composed && run(*checker, *parser, "sat: C") != 2) throw std::runtime_error("sat: C does not hold");
    const char* query = composed ? "obsTA.lmin --> obsTA.lmax" : "A0.Wait --> A0.Idle";
    int32_t status = 0;
    for (auto _ : state) status = run(*checker, *parser, query);
    state.SetLabel(query);
    state.counters["status"] = status;
    state.counters["states"] = static_cast<double>(checker->storedStates());
}

BENCHMARK(Compose)
    ->ArgsProduct({{2, 4, 6, 8}, {1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LeadsTo)->ArgsProduct({{1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
