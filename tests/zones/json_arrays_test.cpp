/*
 * Reads a single array field per table row through the int, uint64 or double call of the reader
 * and compares either the values or the start of the error text. The results are gathered as
 * doubles, so one vector type serves the three calls. A row expects an error exactly when its
 * error text is not empty.
 */
#include "zones/json_reader.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ArrayRow {
    const char* name;
    std::string text;         // the array after "a":
    std::string kind;         // "int", "double" or "uint64"
    std::vector<double> want;  // the values read, when no error
    std::string error;         // the start of the error text, empty when none
};

// Google Test finds this by argument-dependent lookup and prints a failing row with it instead of
// its raw bytes.
void PrintTo(const ArrayRow& row, std::ostream* out) { *out << row.name << ": " << row.kind << " " << row.text; }

class ArrayFields : public testing::TestWithParam<ArrayRow> {};

TEST_P(ArrayFields, ReadAsSpecified)
{
    const ArrayRow& row = GetParam();
    // The field stands alone without braces, so the array call is tested with no object opened
    // first.
    std::istringstream in("\"a\":" + row.text);
    json_reader r(in);
    std::vector<double> got;
    try {
        if (row.kind == "int") {
            std::vector<int32_t> v;
            r.read_int_array_field("a", v);
            got.assign(v.begin(), v.end());
        } else if (row.kind == "uint64") {
            std::vector<uint64_t> v;
            r.read_uint64_array_field("a", v);
            got.assign(v.begin(), v.end());
        } else {
            r.read_double_array_field("a", got);
        }
        // Reached only if nothing was thrown, so a row that expects an error fails here.
        EXPECT_TRUE(row.error.empty()) << "no error";
        EXPECT_EQ(got, row.want);
    } catch (const json_reader::ParseError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(row.error, 0), 0u) << e.what();
        // An empty prefix matches every message, so the check above would let an unexpected error
        // pass without this one.
        EXPECT_FALSE(row.error.empty()) << e.what();
    }
}

const double inf = INFINITY;

// Infinity is accepted directly after the bracket or a comma but not after a blank, and an int
// array stores it as 0. 2147483648 is one past the int32_t maximum.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArrayFields,
    testing::Values(ArrayRow{"EmptyInts", "[]", "int", {}, ""},
                    ArrayRow{"EmptyIntsWithABlank", "[ ]", "int", {}, ""},
                    ArrayRow{"IntsWithBlanks", "[ 1 , 2 ]", "int", {1, 2}, ""},
                    ArrayRow{"TrailingCommaRefused", "[1,]", "int", {}, "Expected number"},
                    ArrayRow{"InfinityAndFraction", "[Infinity,2.5]", "double", {inf, 2.5}, ""},
                    ArrayRow{"InfinityAsIntIsZero", "[Infinity]", "int", {0}, ""},
                    ArrayRow{"InfinityAfterABlankRefused", "[1, Infinity]", "double", {}, "Expected number"},
                    ArrayRow{"InfinityAfterAComma", "[1,Infinity]", "double", {1, inf}, ""},
                    ArrayRow{"NegativeInfinityRefused", "[-Infinity]", "double", {}, "Expected number"},
                    ArrayRow{"UnknownIdentifierRefused", "[Inf]", "int", {}, "Expected number, got unknown identifier"},
                    ArrayRow{"IntOverflowRefused", "[2147483648]", "int", {}, "Expected number"},
                    ArrayRow{"MissingCommaRefused", "[1 2]", "int", {}, "Expected ']', found '2'"},
                    ArrayRow{"Uint64Values", "[7,8]", "uint64", {7, 8}, ""}),
    velmor::test::RowName{});

}  // namespace
