// Peephole rewriting of the last instructions appended to a Program. Each pass
// looks at no more than four instructions of the window and either repeats on
// the changed window, or stops (rules that re-append have then already run the
// optimiser again through emit). Folding errors are thrown before anything is
// cut, so a failing rule leaves the code as it was.

#include "compiler/program.h"
#include "compiler/program_internal.h"

#include "runtime/errors.h"

#include <cmath>
#include <cstring>

namespace {

constexpr ZOLT::position_t noPosition{};

[[noreturn]] void foldError(const char* message, ZOLT::position_t pos = noPosition)
{
    throw CannotEvaluateExpression(message, pos, "", -1);
}

int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

bool isIntegral(double v) { return std::isfinite(v) && std::trunc(v) == v; }

/// The instruction at an address of the window, decoded.
struct Insn {
    const Program* program;
    uint32_t address;
    Opcode op;

    int32_t arg(int i = 0) const { return static_cast<int32_t>(program->getWord(address + 1 + i)); }
    double dbl() const { return program->getDouble(address + 1); }
    ZOLT::position_t pos() const { return program->getPosition(address); }
    bool is(Opcode o) const { return op == o; }
    bool isPush(int32_t v) const { return op == Opcode::Push && arg() == v; }
};

}  // namespace

void Program::optimise()
{
    while (optimiseStep()) {
    }
}

// One pass; true to repeat, false to stop.
bool Program::optimiseStep()
{
    const std::size_t n = window.size();
    if (n == 0)
        return false;
    auto at = [&](std::size_t fromEnd) {
        const uint32_t a = window[n - fromEnd];
        return Insn{this, a, static_cast<Opcode>(opcodeAt(a))};
    };

    // Four instructions: three constant pushes and a clock constraint.
    if (n >= 4) {
        const Insn w = at(4), x = at(3), y = at(2), z = at(1);
        // A bound outside the zone library's range is left to the machine, which refuses it.
        if (w.is(Opcode::Push) && x.is(Opcode::Push) && y.is(Opcode::Push) && z.is(Opcode::Cexpr) &&
            y.arg() > -1073741823 && y.arg() < 1073741823) {
            const int32_t raw = wrap((u(y.arg()) << 1) | (z.arg() == 0 ? 1u : 0u));
            const int32_t i = w.arg(), j = x.arg();
            const auto pos = w.pos();
            cutTo(w.address);
            emit(pos, Opcode::Cexpri, i, j, raw);
            return false;
        }
    }

    if (n >= 3) {
        const Insn x = at(3), y = at(2), z = at(1);

        // T1: integer constant folding.
        if (x.is(Opcode::Push) && y.is(Opcode::Push)) {
            const int32_t a = x.arg(), b = y.arg();
            bool folded = true;
            int32_t r = 0;
            switch (z.op) {
            case Opcode::Plus: r = wrap(u(a) + u(b)); break;
            case Opcode::Minus: r = wrap(u(a) - u(b)); break;
            case Opcode::Mult: r = wrap(u(a) * u(b)); break;
            case Opcode::Band: r = a & b; break;
            case Opcode::Bor: r = a | b; break;
            case Opcode::Bxor: r = a ^ b; break;
            case Opcode::And: r = (a != 0 && b != 0); break;
            case Opcode::Xor: r = ((a != 0) != (b != 0)); break;
            case Opcode::Lt: r = a < b; break;
            case Opcode::Le: r = a <= b; break;
            case Opcode::Eq: r = a == b; break;
            case Opcode::Min: r = a <= b ? a : b; break;
            case Opcode::Max: r = b <= a ? a : b; break;
            default: folded = false; break;
            }
            if (folded) {
                patch(x.address + 1, r);
                cutTo(y.address);
                return true;
            }
            // T2
            if (z.is(Opcode::Rational2Double)) {
                if (b == 0)
                    foldError("Division by zero", x.pos());
                const auto pos = x.pos();
                cutTo(x.address);
                emitDouble(pos, Opcode::DoublePush, static_cast<double>(a) / static_cast<double>(b));
                return true;
            }
        }
        // T3: constant or immediate-load operands of swap trade places.
        if ((x.is(Opcode::Push) || x.is(Opcode::Lid)) && (y.is(Opcode::Push) || y.is(Opcode::Lid)) &&
            z.is(Opcode::Swap)) {
            cutTo(z.address);
            std::swap(code[x.address], code[y.address]);
            std::swap(code[x.address + 1], code[y.address + 1]);
            return true;
        }
        // T4: double negation of a value that is already 0 or 1.
        if (y.is(Opcode::Not) && z.is(Opcode::Not)) {
            switch (x.op) {
            case Opcode::And:
            case Opcode::Xor:
            case Opcode::Lt:
            case Opcode::Le:
            case Opcode::Eq:
            case Opcode::Not:
            case Opcode::DoubleEQ:
            case Opcode::DoubleLT:
            case Opcode::DoubleLE: cutTo(y.address); return false;
            default: break;
            }
        }
        // T5
        if (x.is(Opcode::Push) && y.is(Opcode::Push) && z.is(Opcode::Store)) {
            const int32_t k = x.arg(), v = y.arg();
            const auto pos = x.pos();
            cutTo(x.address);
            emit(pos, Opcode::StoreI, k, v);
            return false;
        }
        // T6: double constant folding.
        if (x.is(Opcode::DoublePush) && y.is(Opcode::DoublePush)) {
            const double a = x.dbl(), b = y.dbl();
            bool folded = true;
            double r = 0;
            switch (z.op) {
            case Opcode::DoublePlus: r = a + b; break;
            case Opcode::DoubleMinus: r = a - b; break;
            case Opcode::DoubleMul: r = a * b; break;
            case Opcode::DoubleDiv:
                if (b == 0.0)
                    foldError("Division by zero");
                r = a / b;
                break;
            case Opcode::DoublePow:
                if (a < 0 && !isIntegral(b))
                    foldError("Bad value for pow");
                r = std::pow(a, b);
                break;
            case Opcode::DoubleMin: r = b < a ? b : a; break;
            case Opcode::DoubleMax: r = b > a ? b : a; break;
            default: folded = false; break;
            }
            if (folded) {
                const auto pos = x.pos();
                cutTo(x.address);
                emitDouble(pos, Opcode::DoublePush, r);
                return false;
            }
        }
        // T7: powers with a constant exponent.
        if (y.is(Opcode::DoublePush) && z.is(Opcode::DoublePow)) {
            const double v = y.dbl();
            const auto pos = x.pos();
            if (v == 1.0) {
                cutTo(y.address);
                return false;
            }
            if (v == 0.5) {
                cutTo(y.address);
                emit(pos, Opcode::DoubleSqrt);
                return false;
            }
            if (v == 1.0 / 3.0) {
                cutTo(y.address);
                emit(pos, Opcode::DoubleCbrt);
                return false;
            }
            if (isIntegral(v) && v >= -2147483648.0 && v <= 2147483647.0) {
                cutTo(y.address);
                emit(pos, Opcode::Push, static_cast<int32_t>(v));
                emit(pos, Opcode::DoublePowInt);
                return false;
            }
        } else if (y.isPush(1) && z.is(Opcode::DoublePowInt)) {  // T8
            cutTo(y.address);
            return false;
        } else if (y.is(Opcode::DoublePush) && y.dbl() == 1.0 &&
                   (z.is(Opcode::DoubleMul) || z.is(Opcode::DoubleDiv))) {  // T9
            cutTo(y.address);
            return false;
        } else if (y.is(Opcode::DoublePush) && y.dbl() == 0.0 &&
                   (z.is(Opcode::DoublePlus) || z.is(Opcode::DoubleMinus))) {  // T10
            cutTo(y.address);
            return false;
        }
    }

    if (n >= 2) {
        const Insn k = at(2), j = at(1);
        if (k.is(Opcode::Push)) {
            const int32_t v = k.arg();
            switch (j.op) {
            case Opcode::Load:  // U1
                code[k.address] = opcodes::word(Opcode::Lid);
                cutTo(j.address);
                return true;
            case Opcode::Uminus:  // U2
                patch(k.address + 1, wrap(0u - u(v)));
                cutTo(j.address);
                return true;
            case Opcode::Not:
                patch(k.address + 1, v == 0 ? 1 : 0);
                cutTo(j.address);
                return true;
            case Opcode::Plus:
            case Opcode::Minus:  // U3
                if (v == 0) {
                    cutTo(k.address);
                    return false;
                }
                break;
            case Opcode::Mult:  // U4
                if (v == 1) {
                    cutTo(k.address);
                    return false;
                }
                break;
            case Opcode::Array: {  // U9
                const int32_t count = j.arg(0), stride = j.arg(1);
                if (v < 0 || v >= count)
                    return false;  // the bounds error belongs to run time
                const auto pos = k.pos();
                cutTo(k.address);
                emit(pos, Opcode::Push, wrap(u(v) * u(stride)));
                emit(pos, Opcode::Plus);
                return false;
            }
            case Opcode::Copy: {  // U10
                const auto pos = k.pos();
                cutTo(j.address);
                emit(pos, Opcode::Push, v);
                return false;
            }
            case Opcode::Int2Double: {  // U15
                const auto pos = k.pos();
                cutTo(k.address);
                emitDouble(pos, Opcode::DoublePush, static_cast<double>(v));
                return false;
            }
            default: break;
            }
        }
        auto fuse = [&](Opcode first, Opcode second, Opcode replacement, int32_t operand, bool hasOperand) {
            if (!k.is(first) || !j.is(second))
                return false;
            const auto pos = k.pos();
            cutTo(k.address);
            if (hasOperand)
                emit(pos, replacement, operand);
            else
                emit(pos, replacement);
            return true;
        };
        if (fuse(Opcode::Load, Opcode::Store, Opcode::AssignN, 1, true))  // U5
            return false;
        if (fuse(Opcode::DoubleLoad, Opcode::DoubleStore, Opcode::DoubleAssignN, 1, true))  // U6
            return false;
        if (fuse(Opcode::ClockLoad, Opcode::ClockStore, Opcode::ClockCopy, 0, false))  // U7
            return false;
        if (k.is(Opcode::DoublePush) && j.is(Opcode::DoubleNeg)) {  // U8
            const double negated = -k.dbl();
            const auto pos = k.pos();
            cutTo(k.address);
            emitDouble(pos, Opcode::DoublePush, negated);
            return false;
        }
        auto blockCopy = [&](Opcode load, Opcode store, Opcode copy) {  // U11-U13
            if (!k.is(load) || !j.is(store) || k.arg() != j.arg())
                return false;
            code[k.address] = opcodes::word(copy);
            cutTo(j.address);
            return true;
        };
        if (blockCopy(Opcode::LoadN, Opcode::StoreN, Opcode::AssignN) ||
            blockCopy(Opcode::DoubleLoadN, Opcode::DoubleStoreN, Opcode::DoubleAssignN) ||
            blockCopy(Opcode::ClockLoadN, Opcode::ClockStoreN, Opcode::ClockCopyN))
            return false;
        if (k.is(Opcode::StoreI) && j.is(Opcode::Pop)) {  // U14
            code[k.address] = opcodes::word(Opcode::StoreIPop);
            cutTo(j.address);
            return false;
        }
        if (k.is(Opcode::DoublePush)) {  // U16
            const double x = k.dbl();
            bool folded = true;
            double r = 0;
            switch (j.op) {
            case Opcode::DoubleFAbs: r = std::fabs(x); break;
            case Opcode::DoubleExp: r = std::exp(x); break;
            case Opcode::DoubleLn:
                if (x <= 0)
                    foldError("ln of non-positive");
                r = std::log(x);
                break;
            case Opcode::DoubleLog:
                if (x <= 0)
                    foldError("log of non-positive");
                r = std::log10(x);
                break;
            case Opcode::DoubleSqrt:
                if (x < 0)
                    foldError("sqrt of negative");
                r = std::sqrt(x);
                break;
            case Opcode::DoubleSin: r = std::sin(x); break;
            case Opcode::DoubleCos: r = std::cos(x); break;
            case Opcode::DoubleCeil: r = std::ceil(x); break;
            case Opcode::DoubleFloor: r = std::floor(x); break;
            default: folded = false; break;
            }
            if (folded) {
                const auto pos = k.pos();
                cutTo(k.address);
                emitDouble(pos, Opcode::DoublePush, r);
                return false;
            }
        }
    }

    const Insn v = at(1);
    if (v.is(Opcode::Lid)) {  // V1
        int32_t value;
        if (program_internal::constantVariableValue(*this, v.arg(), value)) {
            const auto pos = v.pos();
            cutTo(v.address);
            emit(pos, Opcode::Push, value);
        }
        return false;
    }
    // V2: block instructions of one element become their single forms.
    Opcode single;
    switch (v.op) {
    case Opcode::LoadN: single = Opcode::Load; break;
    case Opcode::DoubleLoadN: single = Opcode::DoubleLoad; break;
    case Opcode::ClockLoadN: single = Opcode::ClockLoad; break;
    case Opcode::StoreN: single = Opcode::Store; break;
    case Opcode::DoubleStoreN: single = Opcode::DoubleStore; break;
    case Opcode::ClockStoreN: single = Opcode::ClockStore; break;
    default: return false;
    }
    if (v.arg() != 1)
        return false;
    cutTo(v.address + 1);
    code[v.address] = opcodes::word(single);
    return true;
}
