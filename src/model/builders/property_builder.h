#pragma once
// Queries: the builder the parser drives in property mode. The inherited
// expression operations build a query on the expression stack; `property`
// then type-checks it, decides its kind code (the code the model checkers
// dispatch on), checks that the model supports that kind and records it as a
// PropInfo. The model checker makes one builder over its loaded, error-free
// document, hands it each query text through `parse` and reads the new record
// at the end of getProperties().

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "model/builders/query_kind.h"
#include "model/builders/statement_builder.h"
#include "model/checking/type_checker.h"
#include "model/document/expression.h"
#include "model/document/query.h"
#include "model/document/status.h"

namespace ZOLT {

/// One recorded query.
struct PropInfo
{
    /// Expected outcome (a status or a numeric result) and resource limits.
    struct expect_t
    {
        std::variant<status_t, double> value;
        uint64_t time = 0;  ///< milliseconds, 0: no limit
        uint64_t mem = 0;   ///< kibibytes, 0: no limit
    };

    int32_t line = 0;    ///< source line of the query
    int32_t number = 0;  ///< 0-based index among the builder's records
    QueryKind type = QueryKind::Safety;
    expression_t expression;
    std::vector<option_t> options;
    int32_t strategyKind = 0;           ///< 1 synthesised, 2 learned or loaded strategy
    std::vector<PropInfo*> subjections; ///< strategies the query runs under (not owned)
    PropInfo* imitation = nullptr;      ///< strategy the query imitates (not owned)
    std::string declaration;            ///< name its strategy is declared under
    std::unique_ptr<expect_t> expect;

    /// Replaces the expectation by {value, no limits}; earlier limits are dropped.
    template <typename T>
    void set_expect(T value)
    {
        expect = std::make_unique<expect_t>();
        expect->value = value;
    }
    /// Sets the time limit, creating an expectation of status WAITING if needed.
    void set_expect_time(uint64_t ms);
    /// Sets the memory limit, creating an expectation of status WAITING if needed.
    void set_expect_mem(uint64_t kib);
};

class PropertyBuilder : public StatementBuilder, public std::enable_shared_from_this<PropertyBuilder>
{
public:
    /// A builder over `document`, which must outlive it; no library directories.
    explicit PropertyBuilder(Document& document);
    ~PropertyBuilder() override;

    /// True: queries may name the processes of the system.
    bool allowProcessReferences() override;
    /// Parses an expectation comment into the last record ("SAT", "10 s",
    /// "512 MB", "0.25" ...); tokens that cannot be read are reported on
    /// standard error and skipped. Nothing happens before the first record.
    void handle_expect(const char* text) override;
    /// Records the query on top of the expression stack: type-checks it and,
    /// when the document then holds no errors, checks what the model
    /// supports, appends a PropInfo and lets typeProperty give it its kind.
    /// Type errors are reported into the document and record nothing.
    /// Throws TypeException for unsupported queries and model features; the
    /// record of a query that typeProperty rejects is removed again.
    void property() override;
    /// The named sequence chart must exist.
    /// Throws TypeException "$No_such_scenario: " + name, or
    /// "$Not_a_LSC_template: " + name for a name that is no chart.
    void scenario(const char* name) override;
    /// Parses query text (one query a line) with this builder, empty source path.
    void parse(const char* text) override;

    /// Queries declare nothing. Throw NotSupportedException.
    variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser,
                            position_t position) override;
    bool addFunction(type_t type, const std::string& name, position_t position) override;

    /// Sets the kind code of the last record from the kind of `expression`
    /// and checks that the model supports that kind. A query of the game
    /// family goes to typeGameProperty; the others are typed here.
    /// Pre: `property` has just appended that record.
    /// Throws TypeException "$Invalid_property_type" for kinds that are no
    /// query, or the message of the failed support check; std::logic_error
    /// when there is no record.
    virtual void typeProperty(expression_t expression);
    /// Types `info`, the record of a game query (`expression`). This builder
    /// reads no games: TypeException "$Invalid_property_type".
    virtual void typeGameProperty(PropInfo& info, expression_t expression);

    /// The records, in the order the queries were recorded.
    std::list<PropInfo>& getProperties() { return properties; }
    /// parse with a source path; a query it records gets a copy of `options`.
    /// Answers the parser's result (0: accepted).
    int parseWithOptions(const char* text, const std::string& path, const std::vector<option_t>& options);
    /// Forgets every record, then parses the queries of an open file.
    /// Answers the parser's result (0: accepted).
    int parseFile(FILE* file);
    /// Forgets every record.
    virtual void clearProperties();
    /// The property checks of the type checker on `expression`.
    void typeCheck(expression_t expression);
    /// Whether the query is checked by simulation (kinds 108-116, 126, 127 and
    /// MITL); null asks about the top of the expression stack.
    bool isSMCQuery(const expression_t* expression = nullptr);

protected:
    /// Called when a new query text starts: per-query state must not survive
    /// a text whose parse stopped inside a query.
    virtual void beginQueries();
    /// Called when `property` ends, whether a record was made or not.
    virtual void endQuery();
    /// The record made by the latest `property`, null when it made none.
    PropInfo* lastRecorded() const { return recorded; }
    /// Forgets which record the latest `property` made.
    void forgetRecorded() { recorded = nullptr; }

    TypeChecker checker;
    std::list<PropInfo> properties;

private:
    void recordProperty();

    PropInfo* recorded = nullptr;
};

}  // namespace ZOLT
