#pragma once
// A function of an external library, prepared for calls through libffi.
//
// The model's parameter and result cells are the interface: the caller's
// bytecode stores the arguments into the parameter cells, `call` converts
// them, calls the library and stores the result (and what the library wrote
// through references) back into cells. Strings and channels never hand the
// library a pointer into the engine's own tables: they travel as copies.
//
// The object keeps a share of the library it calls, so the code stays loaded
// for as long as a compiled program can reach it.

#include "model/document/library.h"
#include "model/document/position.h"
#include "model/document/type.h"

#include <ffi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EvaluationContext;
class SystemCompiler;
class System;
class Variable;

class FFIFunction {
public:
    struct Argument {
        int32_t kind = 0;           ///< model kind; REF for a scalar reference, ARRAY for an array reference
        int64_t value = 0;          ///< record bits (low half the first field); element count of an array
        int32_t intValue = 0;       ///< by-value int
        double doubleValue = 0;     ///< by-value double
        int8_t charValue = 0;       ///< by-value string index or channel id
        uint8_t boolValue = 0;      ///< by-value bool
        int32_t referencedKind = 0; ///< the kind behind a reference
        int32_t elementKind = 0;    ///< the element kind of an array
        void* pointer = nullptr;    ///< what a pointer argument passes
        int32_t intTemporary = 0;
        double doubleTemporary = 0;
        std::string text;           ///< per-call copy of a referenced string
        std::vector<unsigned char> buffer;  ///< array elements
        Variable* remembered = nullptr;     ///< the referenced variable to write back
        Variable* cell = nullptr;           ///< the parameter's last cell
        ZOLT::position_t position;          ///< the parameter's type
    };

    /// Throws CompileError for a type that cannot be passed or returned.
    FFIFunction(const ZOLT::type_t& functionType, void* address, library_t library, SystemCompiler& compiler);
    virtual ~FFIFunction();
    FFIFunction(const FFIFunction&) = delete;
    FFIFunction& operator=(const FFIFunction&) = delete;

    /// libffi's type for a model type; CompileError when there is none.
    static ffi_type* mapType(const ZOLT::type_t& type);

    /// Converts the arguments, calls, stores the result and writes back.
    /// `offset` is the current call frame; `pos` the call's position (range
    /// errors of the write-back are raised there).
    void call(EvaluationContext& context, System& system, int32_t offset, const ZOLT::position_t* pos);

    void setResultCell(Variable* v) { resultCell = v; }
    void setArgumentCell(size_t i, Variable* v) { arguments[i].cell = v; }
    size_t argumentCount() const { return arguments.size(); }

private:
    void* function;
    library_t library;
    ffi_cif cif{};
    ffi_type resultType{};
    std::vector<ffi_type*> argumentTypes;
    std::vector<void*> argumentValues;
    std::vector<Argument> arguments;
    Variable* resultCell = nullptr;
};
