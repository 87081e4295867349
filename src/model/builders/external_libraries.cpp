// External function libraries: `import "name" { declarations }` loads a
// shared library into the document, and each declaration in the block binds
// a function of the model to a symbol of that library.
//
// Loading a library runs its code, so where a model's library may come from
// is kept narrow: an absolute name is opened as the model gives it, a relative
// one only inside the session's library directories. The loader is always
// handed a path, never a bare name it would look up in its own search path or
// in the working directory.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "model/builders/statement_builder.h"
#include "model/document/document.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// `name` looked up in `directory` (absolute and normal), or empty when the
/// result would lie outside the directory or be the directory itself.
std::filesystem::path containedPath(const std::filesystem::path& directory, const std::filesystem::path& name)
{
    const std::filesystem::path file = (directory / name).lexically_normal();
    const std::filesystem::path inside = file.lexically_relative(directory);
    if (inside.empty() || inside == "." || *inside.begin() == "..")
        return {};
    return file;
}

}  // namespace

void StatementBuilder::dynamic_load_lib(const char* text)
{
    // Declarations after a failed import must not bind to an earlier library.
    importedLibrary = library_t{};

    const std::string written = text != nullptr ? text : "";
    if (written.size() < 3) {
        handleError(TypeException{"Cannot_load_empty_library_path"});
        return;
    }
    const std::filesystem::path name{written.substr(1, written.size() - 2)};

    std::vector<std::string> failures;
    auto load = [&](const std::filesystem::path& file) {
        try {
            library_t library{file.string()};
            importedLibrary = library.share();
            document.addLibrary(std::move(library));
            return true;
        } catch (const std::runtime_error& failure) {
            failures.emplace_back(failure.what());
            return false;
        }
    };

    if (name.is_absolute()) {
        if (load(name))
            return;
    } else {
        for (const std::filesystem::path& directory : libraryPaths) {
            if (directory.empty())
                continue;  // it would stand for the working directory
            std::error_code error;
            const std::filesystem::path base = std::filesystem::absolute(directory, error).lexically_normal();
            if (error) {
                failures.push_back(directory.string() + ": " + error.message());
                continue;
            }
            // The checked path itself goes to the loader, so that ".." is
            // not resolved a second time through a symbolic link.
            const std::filesystem::path file = containedPath(base, name);
            if (file.empty())
                failures.push_back("$Library_path_leads_out_of_the_library_directory: " + (base / name).string());
            else if (load(file))
                return;
        }
        if (failures.empty()) {
            handleError(TypeException{"$No_library_directories_to_load_from: " + name.string()});
            return;
        }
    }
    for (const std::string& failure : failures)
        handleError(TypeException{failure});
}

void StatementBuilder::decl_external_func(const char* symbolName, const char* declaredName)
{
    // A function left open by a syntax error ends here (as in decl_func_begin).
    if (currentFunction != nullptr || inFunction)
        dropFunction();
    resetScopes(declarationDepth);

    const type_t result = popType();
    std::vector<type_t> parameterTypes;
    std::vector<std::string> parameterNames;
    for (const symbol_t& parameter : parameterFrame) {
        parameterTypes.push_back(parameter.getType());
        parameterNames.push_back(parameter.getName());
    }

    void* address = nullptr;
    library_t library;
    if (importedLibrary.empty()) {
        handleError(TypeException{"$No_library_loaded"});
    } else {
        try {
            address = importedLibrary.lookup(symbolName);
            library = importedLibrary.share();
        } catch (const std::runtime_error& failure) {
            handleError(TypeException{failure.what()});
        }
    }

    const type_t type = type_t::createExternalFunction(result, parameterTypes, parameterNames, currentPosition());
    functionDepth = scopeDepth();
    inFunction = true;
    bool fresh = true;
    try {
        fresh = addFunction(type, declaredName, position_t::unknown());
    } catch (const NotSupportedException& refusal) {
        handleError(TypeException{refusal.what()});
    } catch (const TypeException& error) {
        handleError(error);
    }
    if (!fresh)
        handleError(duplicate_definition_error(declaredName));

    frame_t frame = frame_t::createFrame(innermostFrame());
    pushFrame(frame);
    parameterFrame.moveTo(frame);
    if (currentFunction != nullptr)
        currentFunction->body = std::make_unique<ExternalBlockStatement>(
            std::move(frame), address, !result.is(VOID_TYPE), std::move(library));
    decl_func_end();
}

}  // namespace ZOLT
