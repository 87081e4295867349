#pragma once
// Options and queries stored with a model, with the expected results.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZOLT {

/// A model-level or per-query option.
struct option_t
{
    std::string name;
    std::string value;
};

/// One expected resource of a query.
struct resource_t
{
    std::string name;
    std::string value;
    std::optional<std::string> unit;  ///< absent when none was given
};

/// The expected result of a query.
struct expectation_t
{
    enum value_type_t : int32_t { SYMBOLIC = 0, PROBABILITY = 1, VALUE = 2, NO_VALUE_TYPE = 3 };
    enum status_t : int32_t { SUCCESS = 0, FAILURE = 1, MAYBE_TRUE = 2, MAYBE_FALSE = 3, NO_STATUS = 4 };

    int32_t value_type = NO_VALUE_TYPE;
    int32_t status = NO_STATUS;
    std::string value;
    std::vector<resource_t> resources;
};

/// A query stored with the model.
struct query_t
{
    std::string formula;
    std::string comment;
    std::vector<option_t> options;
    expectation_t expectation;
    std::string location;  ///< where the query stands in the model file
};

}  // namespace ZOLT
