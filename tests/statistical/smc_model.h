#pragma once
// A model of tests/models compiled by a model checker, with queries parsed
// and analysed into jobs, for the tests of runs, monitors and checkers.

#include "driver/model_checker.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/concrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/system.h"
#include "statistical/checker_registration.h"
#include "zones/random_seed.h"

#include "test_backends.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace smc_test {

using velmor::test::TestJob;

inline std::string modelText(const std::string& name)
{
    std::ifstream in(std::string(VELMOR_TEST_MODELS_DIR) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The statistical back-end and stand-ins for the others.
inline const QueryBackends& backends()
{
    static const QueryBackends table = velmor::test::backends(makeStatisticalChecker);
    return table;
}

struct SmcModel {
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;

    explicit SmcModel(const std::string& file, const VerificationOptions& options = VerificationOptions())
    {
        EXPECT_EQ(ZOLT::parse_xml_buffer(modelText(file).c_str(), document, true, {}), 0) << file;
        checker = std::make_shared<ModelChecker>(document, options, backends());
        checker->initialise();
        checker->prepare(false);
    }

    System& system() { return *checker->getSystem(); }

    /// The job of `query`, parsed.
    std::shared_ptr<TestJob> parsed(const std::string& query)
    {
        auto builder = checker->makePropertyBuilder();
        builder->parse(query.c_str());
        EXPECT_TRUE(document.errors.empty()) << query << ": " << document.errors.front().msg;
        EXPECT_FALSE(builder->getProperties().empty()) << query;
        return std::make_shared<TestJob>(std::move(builder->getProperties().back()));
    }

    /// The job of `query`, its expressions compiled and its bound read.
    std::shared_ptr<TestJob> job(const std::string& query)
    {
        auto made = parsed(query);
        checker->prepareQuery(made);
        return made;
    }

    /// The job of `query`, checked from a fixed seed.
    std::shared_ptr<TestJob> check(const std::string& query, uint32_t seed = 11)
    {
        setRandomSeed(seed);
        auto checked = parsed(query);
        checker->run(checked);
        return checked;
    }

    /// The index of the clock the model names `name`.
    uint32_t clockIndex(const std::string& name)
    {
        auto j = job("Pr[" + name + "<=1](<> true)");
        return static_cast<uint32_t>(j->lastExpression()->evaluate(globalEvaluationContext));
    }

    std::unique_ptr<ConcreteState> initial() { return ConcreteState::makeInitial(&system()); }
};

}  // namespace smc_test
