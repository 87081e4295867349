// The options and queries an XML model carries. They are kept as text: a
// query's formula is parsed only when the query is run.

#include <cstring>

#include "model/builders/document_builder.h"
#include "model/document/document.h"

namespace ZOLT {

namespace {

// Matching is exact and case-sensitive. A missing outcome and an unknown one both become
// NO_STATUS, and no error is raised for either.
int32_t statusOf(const char* outcome)
{
    if (outcome == nullptr)
        return expectation_t::NO_STATUS;
    if (std::strcmp(outcome, "success") == 0)
        return expectation_t::SUCCESS;
    if (std::strcmp(outcome, "failure") == 0)
        return expectation_t::FAILURE;
    if (std::strcmp(outcome, "maybe_true") == 0)
        return expectation_t::MAYBE_TRUE;
    if (std::strcmp(outcome, "maybe_false") == 0)
        return expectation_t::MAYBE_FALSE;
    return expectation_t::NO_STATUS;
}

int32_t valueTypeOf(const char* valueType)
{
    if (valueType == nullptr || std::strcmp(valueType, "value") == 0)
        return expectation_t::NO_VALUE_TYPE;
    if (std::strcmp(valueType, "symbolic") == 0)
        return expectation_t::SYMBOLIC;
    if (std::strcmp(valueType, "probability") == 0)
        return expectation_t::PROBABILITY;
    return expectation_t::VALUE;
}

}  // namespace

void DocumentBuilder::model_option(const char* key, const char* value)
{
    if (key == nullptr) {
        handleError(TypeException{"options tag found without attribute 'key'"});
        return;
    }
    // Options are appended, so a repeated key yields a second entry and the order of the model is
    // kept. An absent value is stored as empty text.
    document.getOptions().push_back({key, value != nullptr ? value : ""});
}

// Replaces whatever query was still open, so one that never reached query_end is dropped here. The
// callbacks below fill this object until query_end hands it to the document.
void DocumentBuilder::query_begin() { currentQuery = std::make_unique<query_t>(); }

void DocumentBuilder::query_formula(const char* formula, const char* location)
{
    if (currentQuery == nullptr)
        return;
    // A null argument leaves its field as it was, so formula and location may also arrive in
    // separate calls.
    if (formula != nullptr)
        currentQuery->formula = formula;
    if (location != nullptr)
        currentQuery->location = location;
}

void DocumentBuilder::query_comment(const char* comment)
{
    if (currentQuery != nullptr && comment != nullptr)
        currentQuery->comment = comment;
}

void DocumentBuilder::query_options(const char* key, const char* value)
{
    // The key is tested before the query, so a missing key is reported even when no query is open.
    if (key == nullptr) {
        handleError(TypeException{"options tag found without attribute 'key'"});
        return;
    }
    if (currentQuery != nullptr)
        currentQuery->options.push_back({key, value != nullptr ? value : ""});
}

void DocumentBuilder::expectation_begin() { currentExpectation = std::make_unique<expectation_t>(); }

void DocumentBuilder::expectation_value(const char* outcome, const char* valueType, const char* value)
{
    if (currentExpectation == nullptr)
        return;
    // Status, value type and value are overwritten together on each call; the resources gathered
    // so far are left alone.
    currentExpectation->status = statusOf(outcome);
    currentExpectation->value_type = valueTypeOf(valueType);
    currentExpectation->value = value != nullptr ? value : "";
}

void DocumentBuilder::expect_resource(const char* name, const char* value, const char* unit)
{
    if (name == nullptr) {
        handleError(TypeException{"missing name of resource in expectation"});
        return;
    }
    if (value == nullptr) {
        handleError(TypeException{"missing value of resource in expectation"});
        return;
    }
    if (currentExpectation == nullptr)
        return;
    // The unit starts as nullopt and is set only when given, which keeps "no unit" distinct from
    // an empty one.
    resource_t resource{name, value, std::nullopt};
    if (unit != nullptr)
        resource.unit = unit;
    currentExpectation->resources.push_back(std::move(resource));
}

// Must run before query_end, which gives the query away. The expectation is copied into the open
// query, so a second one replaces the first; without an open query it is discarded.
void DocumentBuilder::expectation_end()
{
    if (currentQuery != nullptr && currentExpectation != nullptr)
        currentQuery->expectation = *currentExpectation;
    currentExpectation.reset();
}

// Results of earlier runs are not kept.
void DocumentBuilder::query_results_begin() {}
void DocumentBuilder::query_results_end() {}

void DocumentBuilder::query_end()
{
    if (currentQuery == nullptr)
        return;
    // The query is moved out, so the pointer is cleared at once: until the next query_begin the
    // other callbacks then find nothing to fill instead of writing to a moved-from object.
    document.addQuery(std::move(*currentQuery));
    currentQuery.reset();
}

}  // namespace ZOLT
