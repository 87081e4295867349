#pragma once
// A model text read by the real parser, builders and type checker, compiled
// by a SystemCompiler; expressions are parsed against the same document.

#include "compiler/compiler_settings.h"
#include "compiler/opcodes.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace compiler_test {

/// "push 5; cexpr 1": the instructions from `from` to the end, compactly.
inline std::string listing(const Program& p, uint32_t from)
{
    std::ostringstream out;
    for (uint32_t a = from; a < p.size();) {
        const uint32_t op = p.getWord(a);
        const uint8_t n = Program::operandCount(op);
        out << (a == from ? "" : "; ") << opcodes::mnemonics[op & 0xffffu];
        if (static_cast<Opcode>(op) == Opcode::DoublePush)
            out << " " << p.getDouble(a + 1);
        else if (static_cast<Opcode>(op) == Opcode::Jmp || static_cast<Opcode>(op) == Opcode::Jmpz)
            out << " @" << static_cast<int64_t>(p.getWord(a + 1)) - from;
        else
            for (uint8_t i = 1; i <= n; ++i)
                out << " " << static_cast<int32_t>(p.getWord(a + i));
        a += 1 + n;
    }
    return out.str();
}

struct CompiledModel {
    ZOLT::Document doc;
    /// The settings load gives the compiler.
    CompilerSettings settings;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;

    /// Parses and checks `text` (a whole model in the current syntax);
    /// returns the first error message, or "" when it is accepted.
    std::string load(const std::string& text)
    {
        if (!ZOLT::parse_model_buffer(text.c_str(), doc, true))
            return doc.errors.empty() ? "rejected" : doc.errors.front().msg;
        compiler = std::make_unique<SystemCompiler>(doc, settings);
        return "";
    }
    CompileResult compile()
    {
        CompileResult result = compiler->compile(0);
        system = result.system;
        return result;
    }
    ZOLT::expression_t parse(const std::string& text)
    {
        auto e = ZOLT::parse_expression(text.c_str(), doc, true);
        if (!doc.errors.empty())
            ADD_FAILURE() << "expression " << text << ": " << doc.errors.front().msg;
        return e;
    }
    /// `code` with every {name} replaced by that variable's cell.
    std::string cells(std::string code) const
    {
        for (size_t open; (open = code.find('{')) != std::string::npos;) {
            const size_t close = code.find('}', open);
            code.replace(open, close - open + 1, std::to_string(cellOf(code.substr(open + 1, close - open - 1))));
        }
        return code;
    }
    Variable* variable(const std::string& name) const { return system->findVariable(name).get(); }
    int32_t cellOf(const std::string& name) const { return variable(name)->getId(); }
};

}  // namespace compiler_test
