#pragma once
// Scalarset bookkeeping of a compile: which variables, clocks and location
// slots lie under which scalarset indices. The compiler records; the
// successor pipeline's symmetry reduction reads (it lives above this layer,
// so the record is declared here).

#include "model/document/type.h"

#include <cstdint>
#include <memory>
#include <vector>

class SystemCompiler;
class Variable;

class ScalarsetInfo {
public:
    /// One recorded entry: what, and the scalarset indices it lies under.
    struct Entry {
        enum class Kind { Variable, Clock, Location } kind;
        std::shared_ptr<Variable> variable;  ///< for Variable entries
        int32_t index = 0;                   ///< clock index or process index
        std::vector<int32_t> indices;        ///< current scalarset indices, outermost first
    };

    explicit ScalarsetInfo(SystemCompiler& compiler) : compiler(&compiler) {}

    /// True when no scalarset dimension was opened.
    bool isEmpty() const { return scalarsetCount == 0; }
    /// Opens an array or process dimension indexed by `indexType`.
    void beginDimension(const ZOLT::type_t& indexType);
    void endDimension();
    void pushIndex(int32_t i);
    void popIndex();
    void addVariable(const ZOLT::type_t& type, std::shared_ptr<Variable> variable);
    void addClock(int32_t clockIndex);
    void addLocation(int32_t processIndex);
    void clearCompilerList() { entries.clear(); }

    const std::vector<Entry>& getEntries() const { return entries; }
    SystemCompiler& getCompiler() const { return *compiler; }

private:
    std::vector<int32_t> currentIndices() const;

    SystemCompiler* compiler;
    int32_t scalarsetCount = 0;
    std::vector<bool> dimensions;  ///< open dimensions: is it a scalarset
    std::vector<int32_t> indexStack;
    std::vector<Entry> entries;
};
