// The default builder: the current range, the harmless defaults and the
// rejection of every other operation by name.

#include <gtest/gtest.h>

#include "model/parsing/abstract_builder.h"
#include "parse_support.h"

namespace {

/// The smallest concrete builder: only the operations without a default.
class MinimalBuilder : public ZOLT::AbstractBuilder
{
public:
    // Positions are discarded, so the tests can run the parser without any table behind the
    // builder.
    void addPosition(uint32_t, uint32_t, uint32_t, std::shared_ptr<std::string>) override {}
    // Keeps only the text of each error. The last test relies on this list to show that an
    // unsupported operation is not reported as a model error.
    void handleError(const ZOLT::TypeException& error) override { errors.push_back(error.what()); }
    void handleWarning(const ZOLT::TypeException&) override {}
    void expr_MITL_diamond(int32_t, int32_t) override {}
    void expr_MITL_box(int32_t, int32_t) override {}

    // Makes the builder's inherited current range readable from the tests, first end before last.
    std::pair<int32_t, int32_t> range() const { return {positionFirst, positionLast}; }
    std::vector<std::string> errors;
};

TEST(AbstractBuilder, DefaultsAndRange)
{
    MinimalBuilder builder;
    // Until a position is set, both ends hold the largest 32-bit signed value.
    EXPECT_EQ(builder.range(), std::make_pair(0x7fffffff, 0x7fffffff));
    // The range is reversed on purpose: the ends are neither swapped nor refused.
    builder.setPosition(7, 3);  // stored unchanged
    EXPECT_EQ(builder.range(), std::make_pair(7, 3));
    // Without a table of types even "int" is answered with false, and no exception is thrown.
    EXPECT_FALSE(builder.isType("int"));
    EXPECT_NO_THROW(builder.done());
    EXPECT_NO_THROW(builder.handle_expect("T"));
}

// Runs one operation on a fresh builder and returns the text of the refusal. An operation that
// returns normally yields "accepted", so the comparison fails with a readable value. Exceptions of
// other types are not caught and fail the calling test.
template <typename Operation>
std::string rejection(Operation operation)
{
    MinimalBuilder builder;
    try {
        operation(builder);
    } catch (const ZOLT::NotSupportedException& error) {
        return error.what();
    }
    return "accepted";
}

TEST(AbstractBuilder, EveryOtherOperationIsRejectedByName)
{
    using B = MinimalBuilder;
    EXPECT_EQ(rejection([](B& b) { b.type_duplicate(); }), "type_duplicate is not supported");
    EXPECT_EQ(rejection([](B& b) { b.decl_var("x", true); }), "decl_var is not supported");
    EXPECT_EQ(rejection([](B& b) { b.break_statement(); }), "break_statement is not supported");
    // Both overloads of proc_condition give the same text, as the message holds the name without
    // the arguments.
    EXPECT_EQ(rejection([](B& b) { b.proc_condition(); }), "proc_condition is not supported");
    EXPECT_EQ(rejection([](B& b) { b.proc_condition({"a"}, 1, true, false); }), "proc_condition is not supported");
    EXPECT_EQ(rejection([](B& b) { b.expr_optimize(); }), "expr_optimize is not supported");
    EXPECT_EQ(rejection([](B& b) { b.expr_dynamic_process_expr("p"); }), "expr_dynamic_process_expr is not supported");
    EXPECT_EQ(rejection([](B& b) { b.allowProcessReferences(); }), "allowProcessReferences is not supported");
    EXPECT_EQ(rejection([](B& b) { b.query_end(); }), "query_end is not supported");
    // Not a model error: no TypeException, nothing recorded.
    static_assert(!std::is_base_of_v<ZOLT::TypeException, ZOLT::NotSupportedException>);
}

TEST(AbstractBuilder, UnsupportedOperationEndsTheParse)
{
    MinimalBuilder builder;
    try {
        // The type comes before the variable in the calls for "int x;", so type_int is refused
        // first and decl_var is never reached.
        ZOLT::parse_model_part("int x;", &builder, true, ZOLT::PART_DECLARATIONS, "");
        FAIL() << "the parse went on";
    } catch (const ZOLT::NotSupportedException& error) {
        EXPECT_STREQ(error.what(), "type_int is not supported");
    }
    // The exception passed through the parser to the caller without being turned into a call of
    // handleError.
    EXPECT_TRUE(builder.errors.empty());
}

}  // namespace
