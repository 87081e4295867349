#pragma once
// The builder layer of declarations, functions and statements. It turns
// declarations into types, symbols and initialisers and function bodies into
// statements, but leaves where a variable or a function is stored to the
// builder above it (addVariable, addFunction): a document builder stores them
// in the document, a query builder refuses them.
//
// Statements are built bottom-up: every complete statement is appended to the
// current block (the innermost open block, else the function's body), and a
// compound statement takes its parts back out of that block when it ends.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/builders/expression_builder.h"
#include "model/document/declarations.h"
#include "model/document/library.h"
#include "model/document/statement.h"

namespace ZOLT {

class StatementBuilder : public ExpressionBuilder
{
public:
    /// A builder over `document`. A library a model imports by a relative
    /// name is searched only in `libraryDirectories`, in order.
    StatementBuilder(Document& document, std::vector<std::filesystem::path> libraryDirectories);
    ~StatementBuilder() override;

    // --- Declarations -----------------------------------------------------------

    /// Takes the size expression: an array over int[0, size - 1] of the type
    /// n - 1 entries below the top of the type stack.
    void type_array_of_size(size_t n) override;
    /// Takes the size type: the n-th type from the top becomes an array over it.
    void type_array_of_type(size_t n) override;
    /// Takes the last n fields declared with struct_field.
    void type_struct(int32_t prefix, uint32_t n) override;
    void struct_field(const char* name) override;
    /// Raises "$Duplicate_definition_of " + name when the innermost scope
    /// already declares it (the type is consumed all the same).
    void decl_typedef(const char* name) override;
    /// Takes the initialiser (when there is one) and the type, then declares
    /// the variable through addVariable.
    void decl_var(const char* name, bool hasInitialiser) override;
    void decl_init_list(uint32_t n) override;
    void decl_field_init(const char* name) override;
    void decl_parameter(const char* name, bool byReference) override;

    // --- Functions and statements -------------------------------------------------

    void decl_func_begin(const char* name) override;
    void decl_func_end() override;
    void block_begin() override;
    void block_end() override;
    void empty_statement() override;
    void for_begin() override;
    void for_end() override;
    void iteration_begin(const char* name) override;
    void iteration_end(const char* name) override;
    void while_begin() override;
    void while_end() override;
    void do_while_begin() override;
    void do_while_end() override;
    void if_begin() override;
    void if_condition() override;
    void if_then() override;
    void if_end(bool hasElse) override;
    void expr_statement() override;
    void return_statement(bool hasValue) override;
    void assert_statement() override;
    /// Reports "$Recursion_is_not_allowed" when a function calls itself.
    void expr_call_begin() override;

    // break, continue and switch are not part of the language this engine
    // runs. Each is refused with the model error "<operation> is not
    // supported" (a switch once, at its beginning) and replaced by an empty
    // statement, so the statements around it are still built in place.
    void break_statement() override;
    void continue_statement() override;
    void switch_begin() override;
    void switch_end() override;
    void case_begin() override;
    void case_end() override;
    void default_begin() override;
    void default_end() override;

    // --- External function libraries ----------------------------------------------------

    /// Loads the library `name` (as written, with its quotes) into the
    /// document. An absolute name is opened as it is; a relative one in each
    /// library directory in turn, and never outside them. Every failure is
    /// reported through handleError (one error per directory tried); nothing
    /// is raised.
    void dynamic_load_lib(const char* name) override;
    /// Takes the return type and the parameters and declares an external
    /// function bound to `symbolName` of the library of the import it follows.
    /// An unbound function (no library, or no such symbol) is declared all
    /// the same, with the reason reported through handleError.
    void decl_external_func(const char* symbolName, const char* declaredName) override;

    // --- Storage, left to the builder above -------------------------------------------

    /// Declares a variable (`initialiser` empty when there is none) and
    /// answers its record.
    /// Throws TypeException (duplicate definition) when the receiving scope
    /// already declares the name; the variable is declared all the same.
    virtual variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser,
                                    position_t position) = 0;
    /// Declares a function and makes its new record currentFunction (also for
    /// a duplicate name). Answers false when the name was already declared in
    /// the receiving scope.
    virtual bool addFunction(type_t type, const std::string& name, position_t position) = 0;

protected:
    /// The block that receives the next complete statement, or null outside
    /// a function body.
    BlockStatement* currentBlock();
    /// Drops the function being built and its open blocks.
    void dropFunction();

    /// Parameters of the function or template being declared.
    frame_t parameterFrame;
    /// The function being declared, or null.
    function_t* currentFunction = nullptr;
    /// The open blocks of the function body, innermost last.
    std::vector<std::unique_ptr<BlockStatement>> blockStack;
    /// Fields declared and not yet taken by type_struct.
    std::vector<type_t> fieldTypes;
    std::vector<std::string> fieldNames;
    /// Directories searched for external libraries.
    std::vector<std::filesystem::path> libraryPaths;
    /// A share of the library of the latest import; empty before any import
    /// and after one that failed.
    library_t importedLibrary;
    /// Scopes open before the innermost template's or the document's
    /// declarations: where functions and templates start.
    size_t declarationDepth = 1;

private:
    void appendStatement(std::unique_ptr<Statement> statement);
    /// The last statement of the current block, removed; an empty statement
    /// when there is none.
    std::unique_ptr<Statement> popStatement();
    /// addVariable, with a refusal of the builder above reported as a model error.
    variable_t* declareVariable(type_t type, const std::string& name, expression_t initialiser);

    /// The body of a function that could not be declared, so that its
    /// statements still have a place (they are dropped at its end).
    std::unique_ptr<BlockStatement> detachedBody;
    /// Whether a function body is open, and how many scopes were open before it.
    bool inFunction = false;
    size_t functionDepth = 1;
    /// The open blocks of refused switch, case and default statements,
    /// innermost last; their statements are dropped when they end.
    std::vector<BlockStatement*> refusedBlocks;

    void openBlock();
    /// Takes the innermost open block off the stack and closes its scope.
    std::unique_ptr<BlockStatement> closeBlock();
    void openRefusedBlock();
    void closeRefusedBlock();
};

}  // namespace ZOLT
