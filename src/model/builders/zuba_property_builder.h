#pragma once
// Queries of the game-capable model checker: everything the plain property
// builder records, plus controller synthesis, time-optimal and partial-
// observation synthesis, learning, and the loading and saving of strategies.
// A query may be declared as a named strategy («strategy S = control: ...»);
// later queries of the same builder may run under it («under S») or imitate
// it («imitate S»).

#include <map>
#include <string>
#include <vector>

#include "model/builders/property_builder.h"

namespace ZOLT {

class ZubaPropertyBuilder : public PropertyBuilder
{
public:
    explicit ZubaPropertyBuilder(Document& document);
    ~ZubaPropertyBuilder() override;

    /// Accepted and ignored.
    void expr_optimize() override;
    /// Binds `name` to the record that the query just read made. A name
    /// declared before is forgotten first, with the warning
    /// "$Duplicate_definition_of " + name; a query that made no record
    /// (rejected) leaves the name undeclared.
    void strategy_declaration(const char* name) override;
    /// The query being read runs under the named strategy. An unknown name
    /// is reported as "$strategy_not_declared: " + name; reading goes on.
    void subjection(const char* name) override;
    /// The query being read imitates the named strategy; unknown names as in
    /// subjection.
    void imitation(const char* name) override;
    /// Every kind as the plain builder types it; the strategies named by the
    /// query go to its record first.
    void typeProperty(expression_t expression) override;
    /// The game kinds 14 to 39 with their strategy fields.
    /// Throws TypeException for game formulas of the wrong shape
    /// ("$Invalid_control_synthesis_property_type",
    /// "$Invalid_type_of_time_optimal_control_synthesis_property") and for
    /// model features the game solvers cannot take.
    void typeGameProperty(PropInfo& info, expression_t expression) override;
    /// Forgets the records and the strategy names that referred to them.
    void clearProperties() override;

protected:
    void beginQueries() override;
    /// The strategies named by a query belong to that query alone.
    void endQuery() override;

private:
    void clearPending();

    std::map<std::string, PropInfo*> strategies;
    std::vector<PropInfo*> pendingSubjections;
    PropInfo* pendingImitation = nullptr;
};

}  // namespace ZOLT
