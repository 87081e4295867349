#pragma once
// The bytecode of one compiled system: guards, invariants, updates, user
// functions and compile-time expressions all live in one Program.
//
// Code format: a growing array of 32-bit words addressed by index. An
// instruction is an opcode word followed by the fixed number of operand words
// of opcodes.def. A double operand takes two words, low half first. Every word
// has a source position beside it (`positions` is always as long as `code`).
//
// Appending (`emit`) checks the instruction before anything is written, counts
// what it may push on the two operand stacks (which are grown at once, so that
// a run never allocates), and hands the new instruction to the peephole
// optimiser, which rewrites the last few instructions of the current window.
// `label`, `reserve`, `mark` and the appending of `halt` and `return` close
// the window, so no rewrite ever reaches behind a jump target or a mark.
//
// Running (`run`, machine.cpp) executes code from an address until `halt`
// against an EvaluationContext; see the contract of `run` below.
//
// A Program is always owned through a shared_ptr (program expressions lock its
// weak self-reference). Single-threaded; one active run at a time, apart from
// runs nested inside an instruction of an outer run.

#include "compiler/opcodes.h"
#include "model/document/position.h"
#include "zones/random_generator.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

class System;
class EvaluationContext;
class FFIFunction;
class SystemCompiler;
class Variable;

/// How the machine dispatches from one instruction to the next.
enum class Dispatch : uint8_t {
    Threaded,  ///< computed goto through the handler table
    Switch,    ///< one switch in a loop; the only one in sanitizer builds
};

class Program : public std::enable_shared_from_this<Program> {
public:
    using position_t = ZOLT::position_t;

    /// The limit of the instruction counter of one run: a run stops with
    /// "Instructions limit (4B) reached, infinite loop?" when its counter
    /// (starting at 1, raised by every instruction but halt) reaches it.
    static constexpr uint32_t defaultInstructionLimit = 4294967295u;

    explicit Program(std::shared_ptr<System> system);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // --- building ---------------------------------------------------------

    /// Takes ownership; returns the function's index in the list.
    uint32_t addFunction(std::unique_ptr<FFIFunction> function);

    /// Appends one instruction. Throws std::logic_error "Wrong number of
    /// instruction arguments: N" when N differs from the opcode's operand
    /// count, and Bug for an invalid opcode; in both cases nothing is appended.
    /// Folding errors of the optimiser (CannotEvaluateExpression) leave the
    /// program as it was before the failing rewrite.
    void emit(position_t pos, Opcode op);
    void emit(position_t pos, Opcode op, int32_t a);
    void emit(position_t pos, Opcode op, int32_t a, int32_t b);
    void emit(position_t pos, Opcode op, int32_t a, int32_t b, int32_t c);
    /// emit with the double's low and high 32 bits as two operands.
    void emitDouble(position_t pos, Opcode op, double value);

    /// Closes the window; the address the next instruction will get.
    uint32_t label();
    /// Closes the window and appends `count` nops; the address of the first.
    uint32_t reserve(position_t pos, uint32_t count);
    /// Overwrites one word. Pre: address < code size.
    void patch(uint32_t address, int32_t value);
    /// Overwrites one word with an opcode. Throws Bug for an invalid opcode.
    void patchOpcode(uint32_t address, Opcode op);

    /// Saves the window and the push counts and closes the window; returns
    /// the code size. Pair with truncate.
    uint32_t mark();
    /// Cuts the code back to `address` and restores the window and the push
    /// counts saved by the matching mark. Throws Bug when no mark is open.
    void truncate(uint32_t address);
    /// Shortens the code to `address` words. Pre: address <= code size.
    void cutTo(uint32_t address);

    /// The peephole rewrite of the current window (run by emit).
    void optimise();
    /// Whether emit runs the peephole optimiser and fuseCellShift fuses: on,
    /// unless the compiler's settings turn it off (CompilerSettings::optimise).
    bool isOptimising() const { return optimising; }
    void setOptimising(bool on) { optimising = on; }

    /// What bounds a shifting loop: a cell or a constant.
    enum class ShiftBound : uint8_t { cell, constant };

    /// A loop `while (i < bound) { a[i] = a[i + 1]; i++; }` (cells of a
    /// one-cell array from `base`, `count` of them, index range from 0) as
    /// one instruction: shiftCells runs it at once, and runs the loop's own
    /// code after it instead wherever a pass could fail or need what the
    /// machine only has for that code (see the machine).
    struct CellShift {
        int32_t index;   ///< layout cell of i
        int32_t bound;   ///< layout cell or constant, by `kind`
        ShiftBound kind;
        int32_t base;
        int32_t count;
        uint32_t exit;       ///< the address after the loop
        uint32_t passCost;   ///< instructions of one pass (test, body, jump back)
        uint32_t finalCost;  ///< instructions of the failing test
    };

    /// Turns the two nops reserved at `slot`, just before the loop code from
    /// `loop` up to `exit`, into a shiftCells for that loop when the code is
    /// exactly such a loop over cells that do not overlap; otherwise leaves
    /// the nops. True when it did.
    bool fuseCellShift(uint32_t slot, uint32_t loop, uint32_t exit);
    const CellShift& cellShift(uint32_t k) const { return cellShifts[k]; }

    // --- reading ----------------------------------------------------------

    uint32_t size() const { return static_cast<uint32_t>(code.size()); }
    uint32_t getWord(uint32_t address) const { return code[address]; }
    double getDouble(uint32_t address) const;
    uint32_t* wordPointer(uint32_t address) { return &code[address]; }
    position_t getPosition(uint32_t address) const { return positions[address]; }
    /// The opcode word at `address`. Throws Bug "Bad opcode W at A" when the
    /// word is not an opcode.
    uint32_t opcodeAt(uint32_t address) const;
    static uint8_t operandCount(uint32_t opcode) { return opcodes::operands(opcode); }
    /// Addresses of the instructions appended since the window was last closed.
    const std::vector<uint32_t>& getWindow() const { return window; }

    void print(uint32_t address, std::ostream& os) const;
    std::ostream& printAll(std::ostream& os) const;
    /// "Function {\n", the instructions from `start` up to and including the
    /// first halt, "}\n".
    std::ostream& printFunction(uint32_t start, std::ostream& os) const;

    // --- stacks -----------------------------------------------------------

    uint64_t intStackSize() const { return intStackCount; }
    uint64_t doubleStackSize() const { return doubleStackCount; }
    uint64_t intPushCount() const { return intPushes; }
    uint64_t doublePushCount() const { return doublePushes; }
    const int32_t* intStackData() const { return intStack.data(); }
    const double* doubleStackData() const { return doubleStack.data(); }
    /// The first free double slot when the last run reached halt.
    const double* getDoubleTop() const { return doubleTop; }

    // --- running ----------------------------------------------------------

    /// Executes from `start` until halt; returns the index of the intStack
    /// slot that holds the run's integer value. A double value is left in the
    /// context's result register by doubleRet. Errors are
    /// CannotEvaluateExpression (message, position of the failing instruction,
    /// "" and -1); exceptions of the context and the variables pass through.
    ///
    /// A run started from inside an instruction of another run on this program
    /// (nested) begins above the outer run's operands and leaves them intact.
    /// Deep or recursive calls that would overflow the stacks stop with
    /// "Stack overflow". No allocation happens during a run.
    int32_t run(EvaluationContext& context, uint32_t start);

    /// The integer value of slot `index` of the integer stack (result of run).
    int32_t intStackAt(uint32_t index) const { return intStack[index]; }
    /// The slots below which a run started now leaves the stacks alone: 0
    /// outside any run, above the interrupted run's operands inside one. The
    /// values of a run lie from the integer base + 1 up to the index that run
    /// returns, and from the double base up to getDoubleTop().
    uint32_t runIntBase() const { return activeRuns != 0 ? nestIntBase : 0; }
    uint32_t runDoubleBase() const { return activeRuns != 0 ? nestDoubleBase : 0; }

    void setInstructionLimit(uint32_t limit) { instructionLimit = limit < 2 ? 2 : limit; }
    uint32_t getInstructionLimit() const { return instructionLimit; }

    /// Threaded dispatch is available unless the build is sanitized; asking for
    /// it there gives the switch.
    static bool hasThreadedDispatch();
    void setDispatch(Dispatch d);
    Dispatch getDispatch() const { return dispatch; }

    std::shared_ptr<System> getSystem() const { return system; }
    System* getSystemPointer() const { return system.get(); }
    SystemCompiler* getCompiler() const { return compiler; }
    void setCompiler(SystemCompiler* c) { compiler = c; }
    RandomGenerator& getRandom() { return *random; }
    FFIFunction* getFunction(uint32_t index) const;
    uint32_t functionCount() const { return static_cast<uint32_t>(functions.size()); }

private:
    void checkArity(Opcode op, int given) const;
    void appendOpcode(position_t pos, Opcode op);
    void appendOperand(position_t pos, int32_t value);
    void finishEmit(Opcode op);
    void account(Opcode op, int32_t firstOperand);
    void growStacks();
    bool optimiseStep();

    friend struct MachineAccess;

    /// A cell of the main layout as the machine reads and writes it straight:
    /// its variable, when that is a plain state variable or a cell of a state
    /// array (in integer slot `slot` of the state) or a one-cell system meta
    /// variable (at `fixed`), with the range; slot -1 and fixed null for
    /// every other cell.
    struct DirectCell {
        const Variable* variable;
        int32_t* fixed;
        int32_t slot;
        int32_t min;
        int32_t max;
    };
    /// Cells 0 .. size - 1 of the main layout, extended as the layout grows
    /// and made anew when it has shrunk since (directShrinks behind).
    std::vector<DirectCell> directCells;
    std::vector<CellShift> cellShifts;
    uint64_t directShrinks = 0;

    std::shared_ptr<System> system;
    std::vector<std::unique_ptr<FFIFunction>> functions;
    std::vector<uint32_t> code;
    std::vector<position_t> positions;
    uint64_t intStackCount = 1024;
    uint64_t doubleStackCount = 512;
    uint64_t intPushes = 1;
    uint64_t doublePushes = 1;
    std::vector<int32_t> intStack;
    std::vector<double> doubleStack;
    const double* doubleTop = nullptr;
    std::vector<uint32_t> window;
    std::vector<std::vector<uint32_t>> savedWindows;
    /// The push counts at each open mark: truncating drops the cut code's
    /// pushes, so that evaluations repeated per cell do not grow the stacks.
    std::vector<std::pair<uint64_t, uint64_t>> savedPushes;
    std::unique_ptr<RandomGenerator> random;
    SystemCompiler* compiler = nullptr;
    bool optimising = true;

    // Machine parameters and the state of the active run.
    uint32_t instructionLimit = defaultInstructionLimit;
    Dispatch dispatch;
    /// Stack pointers of the innermost active run, published before it calls
    /// out (a nested run starts here); 0 when no run is active.
    uint32_t nestIntBase = 0;
    uint32_t nestDoubleBase = 0;
    uint32_t activeRuns = 0;
};
