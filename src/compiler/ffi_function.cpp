// Calls into external libraries through libffi (see ffi_function.h).

#include "compiler/ffi_function.h"

#include "compiler/program_internal.h"
#include "compiler/system_compiler.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <cstdint>
#include <cstring>

using namespace ZOLT::Constants;
using ZOLT::position_t;
using ZOLT::type_t;

namespace {
constexpr const char* arrayByValue = "Array must be sent as reference";
constexpr const char* arrayElement = "Array type not supported for FFI";
constexpr const char* recordShape =
    "Records are currently used for external pointers - thus must have one integer-field for 32 bit platform, two "
    "for a 64 bit platform.";
constexpr const char* notPassable = "Passing to external function of this type is not supported";
constexpr const char* referenceResult = "Return of reference-type from external function is not supported";
constexpr const char* prepareFailed = "Failed to prepare the external function";
constexpr const char* unsupportedResult = "Return type from external function is not supported";
constexpr const char* unsupportedWriteBack = "Passing of such type to external function passing is not supported";

/// The type without named-type and const wrappers.
type_t unwrap(type_t t)
{
    // The loop peels nested wrappers, so a constant of a named type ends at its base type. The
    // size check stops at a wrapper without a child instead of reading a missing one.
    while ((t.is(LABEL) || t.getKind() == CONSTANT) && t.size() > 0)
        t = t[0];
    return t;
}

// Bytes per element in an array argument's buffer; 0 marks a kind the constructor refuses. The
// offsets in `call` (4 * j, 8 * j and plain j) rely on these sizes, so a change here must be made
// in both of its array loops too.
int32_t elementSize(int32_t kind)
{
    switch (kind) {
    case CLOCK: case DOUBLE: return 8;
    case INT: case RANGE: return 4;
    case BOOL: return 1;
    case STRUCT: return 8;
    default: return 0;
    }
}

bool isFloating(int32_t kind) { return kind == CLOCK || kind == DOUBLE; }
bool isByteCoded(int32_t kind) { return kind == STRING || kind == CHANNEL || kind == BROADCAST; }

[[noreturn]] void rangeError(const position_t* pos, int32_t value, const Variable& v)
{
    throw CannotEvaluateExpression("Assignment of value '" + std::to_string(value) + "' to variable '" + v.getName() +
                                       "' is out of range",
                                   pos ? *pos : position_t{}, "", -1);
}

// Every integer written to a cell by `call` goes through here, so a value that `setValue` refuses
// becomes an evaluation error naming the variable instead of being dropped.
void store(EvaluationContext& c, Variable& v, int32_t offset, int32_t value, const position_t* pos)
{
    if (!v.setValue(c, offset, value, pos))
        rangeError(pos, value, v);
}
}  // namespace

// The returned address matters as much as the description behind it: the constructor and `call`
// recognise a type by comparing it with libffi's own globals, such as &ffi_type_pointer. Returning
// a copy would break those tests.
ffi_type* FFIFunction::mapType(const type_t& type)
{
    switch (type.getKind()) {
    case CONSTANT: case LABEL:
        return mapType(type[0]);
    case ARRAY:
        throw CompileError(arrayByValue, type.getPosition());
    case VOID_TYPE:
        return &ffi_type_void;
    case CLOCK: case DOUBLE:
        return &ffi_type_double;
    case INT: case RANGE:
        return &ffi_type_sint32;
    case STRING: case CHANNEL: case BROADCAST:
        return &ffi_type_sint8;
    case BOOL:
        return &ffi_type_uint8;
    case STRUCT:
        // The two fields are the two 32-bit halves that `call` joins into one pointer value, so
        // any other count is refused.
        if (type.getFieldCount() != 2)
            throw CompileError(recordShape, type.getPosition());
        return &ffi_type_pointer;
    case REF: {
        const type_t referenced = unwrap(type[0]);
        if (referenced.is(ARRAY) || referenced.getKind() == STRING)
            return &ffi_type_pointer;
        if (referenced.getKind() == ARRAY)
            return &ffi_type_pointer;
        // Arrays and strings have returned by now, so a pointer result here means the target is a
        // record or another reference, and both are refused. The inner call also throws for a
        // target that has no mapping at all.
        if (mapType(type[0]) == &ffi_type_pointer)
            throw CompileError(notPassable, type.getPosition());
        return &ffi_type_pointer;
    }
    default:
        throw CompileError(notPassable, type.getPosition());
    }
}

FFIFunction::FFIFunction(const type_t& T, void* address, library_t lib, SystemCompiler& compiler)
    : function(address), library(std::move(lib))
{
    // T[0] is the result type and T[1] to T[n] are the parameters, so a type with three entries
    // describes two parameters.
    const uint32_t n = T.size() > 0 ? T.size() - 1 : 0;
    // All three vectors get their final size here. `argumentValues` will hold addresses of fields
    // inside `arguments`, and libffi keeps the address of the `argumentTypes` storage, so growing
    // either one later would leave dangling pointers.
    argumentTypes.resize(n);
    argumentValues.resize(n);
    arguments.resize(n);

    const type_t result = T[0];
    if (unwrap(result).getKind() == REF)
        throw CompileError(referenceResult, T.getPosition());
    ffi_type* mapped = mapType(result);
    // Only results that land in a cell can be returned; a string or a
    // channel has no cell form, so it is refused before any call is made.
    if (mapped != &ffi_type_void && mapped != &ffi_type_sint32 && mapped != &ffi_type_uint8 &&
        mapped != &ffi_type_double && mapped != &ffi_type_pointer)
        throw CompileError(unsupportedResult, result.getPosition());
    // The description is copied into the object, so its address no longer equals libffi's global.
    // That is why `call` switches on `resultType.type` and doesn't compare addresses as it does
    // for arguments.
    resultType = *mapped;

    for (uint32_t i = 0; i < n; ++i) {
        const type_t p = T[i + 1];
        Argument& a = arguments[i];
        a.position = p.getPosition();
        // This runs before the parameter is sorted into a kind below, so types without a mapping
        // have already thrown by then.
        argumentTypes[i] = mapType(p);
        const type_t bare = unwrap(p);
        if (bare.getKind() != REF) {
            a.kind = bare.getKind();
            if (isFloating(a.kind))
                argumentValues[i] = &a.doubleValue;
            else if (a.kind == BOOL)
                argumentValues[i] = &a.boolValue;
            else if (isByteCoded(a.kind))
                argumentValues[i] = &a.charValue;
            else if (a.kind == STRUCT)
                argumentValues[i] = &a.value;
            else
                argumentValues[i] = &a.intValue;
            continue;
        }
        const type_t referenced = unwrap(bare[0]);
        if (referenced.getKind() != ARRAY) {
            a.kind = REF;
            a.referencedKind = referenced.getKind();
            // libffi wants the address of each argument's value. The value here is a pointer, so
            // it gets the address of `pointer`, whose content `call` sets anew each time.
            argumentValues[i] = &a.pointer;
            continue;
        }
        a.kind = ARRAY;
        const auto [lo, hi] = referenced.getArraySize().getRange();
        // Both bounds are inclusive, hence the + 1: bounds 0 and 4 give 5 elements. The cast makes
        // the arithmetic 64 bits wide, so a wide range can't overflow before the check below.
        const int64_t count = static_cast<int64_t>(compiler.evaluateConstant(hi)) - compiler.evaluateConstant(lo) + 1;
        if (count <= 0)
            throw CompileError(messages::upperBelowLower, p.getPosition());
        a.value = count;
        a.elementKind = unwrap(referenced[0]).getKind();
        const int32_t size = elementSize(a.elementKind);
        if (size == 0)
            throw CompileError(arrayElement, T.getPosition());
        // Allocated once and reused by each call. Five ints take 20 bytes, five records 40.
        a.buffer.assign(static_cast<size_t>(count * size), 0);
        a.pointer = a.buffer.data();
        argumentValues[i] = &a.pointer;
    }

    // The prepared `cif` keeps the addresses of `resultType` and of the argument type array. Both
    // must live as long as this object, and a member-wise copy would point back into its source,
    // so copying is deleted in the class.
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, n, &resultType, argumentTypes.data()) != FFI_OK)
        throw CompileError(prepareFailed, T.getPosition());
}

FFIFunction::~FFIFunction() = default;

// Needs a cell set for each argument, and a result cell unless the result is void. Converted
// values live in the object's own fields, so two calls on the same object must not overlap.
void FFIFunction::call(EvaluationContext& c, System& system, int32_t offset, const position_t* pos)
{
    const program_internal::VariableTable table = program_internal::variableTable(&system);
    auto cellAt = [&](int32_t k) -> Variable& {
        Variable* v = table.find(k);
        if (v == nullptr)
            throw CannotEvaluateExpression("Invalid variable index " + std::to_string(k), pos ? *pos : position_t{},
                                           "", -1);
        return *v->cellVariable(k);
    };
    auto shift = [](const Variable& v, int32_t delta) { return v.getId() + delta; };

    for (size_t i = 0; i < arguments.size(); ++i) {
        Argument& a = arguments[i];
        Variable& cell = *a.cell;
        a.remembered = nullptr;
        // Only records, array references and scalar references map to a pointer; the branches
        // after this one take the values passed directly.
        if (argumentTypes[i] == &ffi_type_pointer) {
            if (a.kind == STRUCT) {
                // `cell` is the record's last cell, so the first field sits one index below it.
                // Fields 1 and 2 give 0x0000000200000001. Going through uint32_t keeps a negative
                // first field from sign-extending over the upper half.
                const auto first = static_cast<uint32_t>(cellAt(shift(cell, -1)).getValue(c, offset, pos));
                const auto second = static_cast<uint32_t>(cell.getValue(c, offset, pos));
                a.value = static_cast<int64_t>(static_cast<uint64_t>(first) | (static_cast<uint64_t>(second) << 32));
            } else if (a.kind == ARRAY) {
                // The parameter cell holds the index of the array's first element cell, not an
                // element.
                const int32_t b = cell.getValue(c, offset, pos);
                unsigned char* out = a.buffer.data();
                for (int64_t j = 0; j < a.value; ++j) {
                    const auto k = static_cast<int32_t>(j);
                    switch (a.elementKind) {
                    case INT: case RANGE: {
                        const int32_t v = cellAt(b + k).getValue(c, offset, pos);
                        std::memcpy(out + 4 * j, &v, 4);
                        break;
                    }
                    case CLOCK: case DOUBLE: {
                        const double v = cellAt(b + k).getFPValue(c, offset, pos);
                        std::memcpy(out + 8 * j, &v, 8);
                        break;
                    }
                    case BOOL:
                        out[j] = cellAt(b + k).getValue(c, offset, pos) != 0 ? 1 : 0;
                        break;
                    // Only records get here, as the constructor refuses other element kinds. Each
                    // takes two cells and eight bytes: with b = 100, element 3 is read from cells
                    // 106 and 107 into bytes 24 to 31.
                    default: {
                        const int32_t v0 = cellAt(b + 2 * k).getValue(c, offset, pos);
                        const int32_t v1 = cellAt(b + 2 * k + 1).getValue(c, offset, pos);
                        std::memcpy(out + 8 * j, &v0, 4);
                        std::memcpy(out + 8 * j + 4, &v1, 4);
                        break;
                    }
                    }
                }
                a.pointer = a.buffer.data();
            } else if (a.kind == REF) {
                const int32_t at = cell.getValue(c, offset, pos);
                Variable& v = cellAt(at);
                if (a.referencedKind == STRING) {
                    // A copy: the library may write into it, never into our table.
                    const int32_t index = v.getValue(c, offset, pos);
                    // An index outside the string table passes an empty string instead of failing.
                    a.text = index >= 0 && static_cast<size_t>(index) < system.strings.size()
                                 ? system.strings[static_cast<size_t>(index)]
                                 : std::string();
                    a.pointer = a.text.data();
                } else if (a.referencedKind == CHANNEL || a.referencedKind == BROADCAST) {
                    a.intTemporary = v.getValue(c, offset, pos);
                    a.pointer = &a.intTemporary;
                } else {
                    // Remembering the variable is what requests the write-back after the call. The
                    // string and channel branches leave it null.
                    a.remembered = &v;
                    if (isFloating(a.referencedKind))
                        a.doubleTemporary = v.getFPValue(c, offset, pos);
                    else
                        a.intTemporary = v.getValue(c, offset, pos);
                    a.pointer = isFloating(a.referencedKind) ? static_cast<void*>(&a.doubleTemporary)
                                                             : static_cast<void*>(&a.intTemporary);
                }
            }
        } else if (isFloating(a.kind)) {
            a.doubleValue = cell.getFPValue(c, offset, pos);
        } else if (a.kind == BOOL) {
            a.boolValue = cell.getValue(c, offset, pos) != 0 ? 1 : 0;
        } else if (isByteCoded(a.kind)) {
            // The string index or channel id, as the declared byte; one
            // that does not fit is refused rather than cut.
            const int32_t v = cell.getValue(c, offset, pos);
            // Index 127 passes, 128 is refused.
            if (v < INT8_MIN || v > INT8_MAX)
                throw CannotEvaluateExpression("Value '" + std::to_string(v) + "' of argument '" + cell.getName() +
                                                   "' does not fit the external function's byte",
                                               pos ? *pos : position_t{}, "", -1);
            a.charValue = static_cast<int8_t>(v);
        } else {
            a.intValue = cell.getValue(c, offset, pos);
        }
    }

    alignas(8) unsigned char result[16] = {};
    Variable* target = nullptr;
    if (resultType.type != FFI_TYPE_VOID) {
        // The result cell holds the index of the variable to assign. It is resolved before the
        // library runs, so a bad index throws without the external function having had any effect.
        target = &cellAt(resultCell->getValue(c, offset, pos));
    }
    ffi_call(&cif, FFI_FN(function), result, argumentValues.data());
    switch (resultType.type) {
    case FFI_TYPE_VOID:
        break;
    case FFI_TYPE_SINT32: {
        // libffi widens small integral results to a full register.
        ffi_sarg r;
        std::memcpy(&r, result, sizeof r);
        store(c, *target, offset, static_cast<int32_t>(r), pos);
        break;
    }
    case FFI_TYPE_UINT8: {
        ffi_arg r;
        std::memcpy(&r, result, sizeof r);
        // Only the low byte belongs to the result, so the rest of the register is masked off.
        store(c, *target, offset, static_cast<int32_t>(r & 0xFF), pos);
        break;
    }
    case FFI_TYPE_DOUBLE: {
        double r;
        std::memcpy(&r, result, sizeof r);
        const int kind = target->getKind();
        // A target that doesn't hold floating point gets the double through a checked conversion
        // to int32.
        if (kind != Variable::FP && kind != Variable::SYSTEM_META_FP)
            store(c, *target, offset, toInt32Checked(r, pos), pos);
        else
            target->setFPValue(c, offset, r, pos);
        break;
    }
    case FFI_TYPE_POINTER: {
        uint64_t r;
        std::memcpy(&r, result, sizeof r);
        // The reverse of the packing above: 0x0000000200000001 stores 1, then 2. Here `target` is
        // the record's first cell, whereas an argument's cell is its last.
        store(c, *target, offset, static_cast<int32_t>(static_cast<uint32_t>(r)), pos);
        store(c, cellAt(target->getId() + 1), offset, static_cast<int32_t>(static_cast<uint32_t>(r >> 32)), pos);
        break;
    }
    default:
        throw CompileError(unsupportedResult, resultCell->getPosition());
    }

    // References are written back after the result and in parameter order. If one refers to the
    // result variable, or two refer to the same variable, the last one written decides the value.
    for (size_t i = 0; i < arguments.size(); ++i) {
        Argument& a = arguments[i];
        if (argumentTypes[i] != &ffi_type_pointer || a.cell->isConstant() || a.kind == STRUCT)
            continue;
        if (a.kind == REF) {
            if (a.remembered == nullptr)
                continue;  // strings and channels went as copies
            // Must pick the temporary by the same test as the conversion before the call, since
            // only that one was passed to the library.
            if (isFloating(a.referencedKind))
                a.remembered->setFPValue(c, offset, a.doubleTemporary, pos);
            else
                store(c, *a.remembered, offset, a.intTemporary, pos);
        } else if (a.kind == ARRAY) {
            const int32_t b = a.cell->getValue(c, offset, pos);
            const unsigned char* in = a.buffer.data();
            for (int64_t j = 0; j < a.value; ++j) {
                const auto k = static_cast<int32_t>(j);
                Variable& v = cellAt(a.elementKind == STRUCT ? b + 2 * k : b + k);
                // A constant element ends the write-back for the whole array, not just for itself;
                // constant clocks are exempt.
                if (v.isConstant() && v.getKind() != Variable::CLOCK)
                    break;
                switch (a.elementKind) {
                case INT: case RANGE: {
                    int32_t x;
                    std::memcpy(&x, in + 4 * j, 4);
                    store(c, v, offset, x, pos);
                    break;
                }
                case BOOL:
                    // Any nonzero byte becomes 1, so a library that writes 7 still yields a plain
                    // true.
                    store(c, v, offset, in[j] != 0 ? 1 : 0, pos);
                    break;
                case CLOCK: case DOUBLE: {
                    double x;
                    std::memcpy(&x, in + 8 * j, 8);
                    v.setFPValue(c, offset, x, pos);
                    break;
                }
                case STRUCT: {
                    int32_t x0, x1;
                    std::memcpy(&x0, in + 8 * j, 4);
                    std::memcpy(&x1, in + 8 * j + 4, 4);
                    store(c, v, offset, x0, pos);
                    store(c, cellAt(b + 2 * k + 1), offset, x1, pos);
                    break;
                }
                // The constructor admits only the element kinds handled above, so this guards
                // against a kind added to `elementSize` but not here.
                default:
                    throw CompileError(unsupportedWriteBack, v.getPosition());
                }
            }
        } else {
            throw CompileError(unsupportedWriteBack, a.cell->getPosition());
        }
    }
}
