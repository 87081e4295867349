#pragma once
// Scalarset bookkeeping of a compile: which processes, variables (array cells
// included) and clocks lie under which value of each scalarset, and which
// variables hold values of a scalarset. The compiler records; the successor
// pipeline's symmetry reduction reads the finished records (it lives above
// this layer, so the record is declared here).
//
// Protocol: for each array dimension or process parameter the compiler calls
// beginDimension(index type), then for each index value pushIndex, lays out
// (addVariable, addClock, addLocation), popIndex; finally endDimension, which
// files what was collected under the values of a scalarset dimension.
// Dimensions nest. Scalarset values are element positions.

#include "model/document/type.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

class SystemCompiler;
class Variable;

class ScalarsetInfo {
public:
    /// What one value of a scalarset touches.
    struct Element {
        uint32_t index = 0;
        std::vector<int32_t> locations;  ///< process indices
        std::vector<std::shared_ptr<Variable>> variables;
        std::vector<int32_t> clocks;
    };

    struct Scalarset {
        uint64_t size = 0;
        ZOLT::type_t type;
        /// Variables of the scalarset's own type: they hold its values.
        std::vector<std::shared_ptr<Variable>> data;
        std::vector<Element> elements;
    };

    explicit ScalarsetInfo(SystemCompiler& compiler) : compiler(&compiler) {}

    /// True when no scalarset record exists.
    bool isEmpty() const { return scalarsets.empty(); }
    /// Some open dimension is indexed by a scalarset, so addVariable records
    /// what is laid out now.
    bool collecting() const;
    /// Opens an array or process dimension indexed by `indexType`.
    void beginDimension(const ZOLT::type_t& indexType);
    void endDimension();
    void pushIndex(int32_t i);
    void popIndex();
    void addVariable(const ZOLT::type_t& type, std::shared_ptr<Variable> variable);
    void addClock(int32_t clockIndex);
    void addLocation(int32_t processIndex);
    /// The record of the scalarset type, made on first use (its size from the
    /// type's range, evaluated by the compiler).
    Scalarset& getScalarset(const ZOLT::type_t& type);
    /// Forgets open dimensions left by an aborted compile.
    void clearCompilerList();

    const std::list<Scalarset>& getScalarsets() const { return scalarsets; }
    SystemCompiler& getCompiler() const { return *compiler; }

    /// Whether two types denote the same scalarset (same type name through
    /// references and prefixes; nameless scalarsets are never the same).
    static bool sameScalarset(const ZOLT::type_t& a, const ZOLT::type_t& b);

private:
    struct Dimension {
        Scalarset* scalarset;  ///< null when the index type is no scalarset
        int32_t current = 0;
        std::map<int32_t, Element> pending;
    };
    Element& pendingOf(Dimension& d);

    SystemCompiler* compiler;
    std::vector<Dimension> open;
    std::list<Scalarset> scalarsets;
};
