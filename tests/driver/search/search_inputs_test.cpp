// The reachability search takes its inputs as properties: without one it
// needs it refuses to start with a Bug that names the input, and it starts
// without one it can do without.

#include "driver/analysis/query_analysis.h"
#include "driver/jobs/bound_result.h"
#include "driver/search/filter_registry.h"
#include "driver/search/reachability_filter.h"
#include "driver/search/search_setup.h"
#include "model/builders/zuba_property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"
#include "runtime/symbolic_state.h"
#include "row_name.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pipeline;

// z is never reset: a bound query over it reads its growing values.
const char* const model = R"XML(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x, z; int n;</declaration>
<template><name>P</name><location id="a"><name>A</name></location><init ref="a"/>
<transition><source ref="a"/><target ref="a"/><label kind="guard">x == 4 &amp;&amp; n &lt; 3</label>
<label kind="assignment">x = 0, n = n + 1</label></transition></template>
<system>system P;</system></nta>)XML";

/// Takes everything it is given back to the pool.
class Drain : public Sink<Successor> {
public:
    bool put(Successor* successor) override
    {
        if (successor != nullptr && successor->state != nullptr) SymbolicState::recycle(successor->state);
        return true;
    }
};

/// What the element is given before start.
enum class Given : uint8_t {
    everything,  ///< as the model checker gives it
    essentials,  ///< the system, trace store, job, records and expression only
    nothing,
};

struct Row {
    const char* name;
    const char* query;
    Given given;
    /// Then sets the input the row withholds to nothing (null: none withheld).
    void (*withhold)(Connectable& element);
    /// The input the Bug names; null: the search starts.
    const char* named;
    bool checkTraces = false;
};
using velmor::test::PrintTo;

void noTraceStore(Connectable& e) { e.setProperty({keys::TRACESTORE, static_cast<TraceStore*>(nullptr)}); }
void noRecords(Connectable& e) { e.setProperty({keys::SUP_FEEDBACK, static_cast<BoundResult*>(nullptr)}); }

class SearchInputs : public ::testing::TestWithParam<Row> {
protected:
    ZOLT::Document document;
    VerificationOptions options;
    DriverSettings switches;
    SearchSetup setup{options, switches};
    std::vector<BoundResult> bounds;
};

TEST_P(SearchInputs, ARequiredInputIsABugWhereItIsMissing)
{
    const Row& row = GetParam();
    ASSERT_EQ(ZOLT::parse_xml_buffer(model, document, true, {}), 0);
    ZOLT::ZubaPropertyBuilder builder(document);
    builder.parse(row.query);
    ASSERT_FALSE(builder.getProperties().empty()) << row.query;
    auto job = std::make_shared<velmor::test::TestJob>(std::move(builder.getProperties().back()));
    // As the model checker prepares a query, with an element of the test's own.
    setup.compile(document);
    setup.prepareSettings(job.get(), false);
    QueryAnalysis analysis{*setup.compiler(), *setup.system(), setup.registry(), *job, bounds};
    analyseQuery(analysis);
    ExtrapolationInfo extra;
    job->visitExpressions(extra);
    setup.prepareSearch(job.get(), extra);
    std::unique_ptr<Connectable> made(setup.registry().create(filter_names::REACHABILITY_FILTER));
    auto* search = dynamic_cast<ReachabilityFilter*>(made.get());
    ASSERT_NE(search, nullptr);
    Drain drain;
    search->setSink(&drain);
    if (row.given == Given::everything) setup.configureSearch(*search);
    if (row.given == Given::essentials) {
        search->setProperty({keys::SYSTEM, setup.system()});
        search->setProperty({keys::TRACESTORE, static_cast<TraceStore*>(setup.traceStore())});
    }
    if (row.given != Given::nothing) {
        search->setProperty({keys::JOB, static_cast<AbstractJob*>(job.get())});
        search->setProperty({keys::SUP_FEEDBACK, bounds.data()});
        search->setProperty({keys::EXPRESSION, job->expression(0).get()});
    }
    if (row.checkTraces) search->setProperty({keys::CHECKTRACE, true});
    if (row.withhold != nullptr) row.withhold(*search);

    if (row.named == nullptr) {
        EXPECT_NO_THROW(search->start());
        search->finish();
        return;
    }
    try {
        search->start();
        ADD_FAILURE() << "started without " << row.named;
    } catch (const Bug& e) {
        EXPECT_NE(std::string(e.what()).find(row.named), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SearchInputs,
    ::testing::Values(
        Row{"PlainSearchWithEverything", "E<> n == 3", Given::everything, nullptr, nullptr},
        Row{"PlainSearchWithoutTraceStore", "E<> n == 3", Given::everything, noTraceStore, nullptr},
        Row{"SearchGivenNothing", "E<> n == 3", Given::nothing, nullptr, "verifier:SYSTEM"},
        Row{"TraceCheckWithoutTraceStore", "E<> n == 3", Given::everything, noTraceStore, "verifier:TRACESTORE",
            true},
        Row{"BoundOverIntegersWithoutTraceStore", "sup: n", Given::everything, noTraceStore, nullptr},
        Row{"BoundOverClocksWithEverything", "sup: z", Given::everything, nullptr, nullptr},
        Row{"BoundOverClocksWithoutTraceStore", "sup: z", Given::everything, noTraceStore, "trace store"},
        Row{"BoundWithoutExtrapolation", "sup: z", Given::essentials, nullptr, "verifier:EXPRESSION_INFO"},
        Row{"BoundWithoutRecords", "inf: n", Given::everything, noRecords, "verifier:SUP_FEEDBACK"},
        Row{"BoundsWithoutRecords", "bounds: z", Given::everything, noRecords, "verifier:SUP_FEEDBACK"}),
    velmor::test::RowName{});

}  // namespace
