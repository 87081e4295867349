// External function libraries: imports searched in the library directories
// only, external declarations bound to the library of their import, and the
// bound code kept alive by the function bodies.

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/builders/document_builder.h"
#include "model/document/document.h"
#include "model/document/statement.h"
#include "model/parsing/grammar_entries.h"
#include "model/parsing/model_part.h"

namespace {

namespace fs = std::filesystem;
using namespace ZOLT::Constants;

// Both macros have to be defined by the build. The directory and the file name are kept apart
// because the tests pass the directory to the builder and write only the name into the import.
const fs::path extlibDir{VELMOR_TEST_EXTLIB_DIR};
const std::string extlibFile{VELMOR_TEST_EXTLIB_NAME};  // libvelmor_test_extlib.so
// stem() drops only the last suffix, so libvelmor_test_extlib.so becomes libvelmor_test_extlib.
// Importing the stem leaves it to the loading code to complete the name.
const std::string extlibStem = fs::path{extlibFile}.stem().string();

/// Global declarations read with a builder that searches `directories`.
struct Imported
{
    std::string text;
    // Declared before the builder, which is constructed from it. Members are initialised in this
    // order and destroyed in reverse, so the document is still there while the builder is being
    // destroyed.
    ZOLT::Document doc;
    ZOLT::DocumentBuilder builder;

    // The whole source is read during construction, so a test can look at the document at once.
    // Failed imports do not throw here; they show up in errors().
    Imported(std::vector<fs::path> directories, const std::string& source):
        text{source}, builder{doc, std::move(directories)}
    {
        ZOLT::parse_model_part(text.c_str(), &builder, true, ZOLT::PART_DECLARATIONS, "");
    }

    // Keeps the message texts only, in the order they were reported, so that tests can compare
    // them or index them without positions.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const auto& e : doc.getErrors())
            out.push_back(e.msg);
        return out;
    }

    // Returns the first function of that name, which after a duplicate definition is the earlier
    // one. The reference points into doc and dies with this object. A missing name throws, which
    // fails the test instead of handing out a bad reference.
    ZOLT::function_t& function(const std::string& name)
    {
        for (auto& f : doc.globals.functions)
            if (f.uid.getName() == name)
                return f;
        throw std::logic_error("no function " + name);
    }

    // The pointer cast gives null both for a function without a body and for one with a body of
    // another kind, such as an ordinary block. Both cases end in the exception.
    ZOLT::ExternalBlockStatement& body(const std::string& name)
    {
        auto* body = dynamic_cast<ZOLT::ExternalBlockStatement*>(function(name).body.get());
        if (body == nullptr)
            throw std::logic_error(name + " has no external body");
        return *body;
    }
};

// Writes one import block: import("nosuch", "void f();") gives import "nosuch" { void f(); }; and
// a newline, so several results can be joined. The name is not escaped and must not contain
// quotes.
std::string import(const std::string& library, const std::string& declarations)
{
    return "import \"" + library + "\" { " + declarations + " };\n";
}

// One function for each way of passing arguments: by value, under an alias, by reference and as an
// array. The signatures must agree with test_extlib.cpp, because the tests call the bound
// addresses through casts.
const std::string allFunctions =
    "int ext_add(int a, int b);"
    "scale = double ext_scale(double x, double factor);"
    "void ext_increment(int &value);"
    "int ext_sum(int values[4], int count);";

TEST(ExternalLibraries, BindsTheFunctionsOfTheImportedLibrary)
{
    // twice stands outside the import block, so it is an ordinary function whose body calls an
    // external one.
    Imported m{{extlibDir}, import(extlibStem, allFunctions) + "int twice(int a) { return ext_add(a, a); }"};
    ASSERT_EQ(m.errors(), std::vector<std::string>{});
    EXPECT_EQ(m.doc.libraries.size(), 1u);

    const ZOLT::type_t add = m.function("ext_add").uid.getType();
    EXPECT_EQ(add.getKind(), FUNCTION_EXTERNAL);
    EXPECT_EQ(add.size(), 3u);  // the return type and two parameters
    ZOLT::ExternalBlockStatement& addBody = m.body("ext_add");
    EXPECT_TRUE(addBody.returns());
    // Has to be an ASSERT, since frame[1] is read next. The frame holds the parameters in order: a
    // at 0, b at 1.
    ASSERT_EQ(addBody.frame.getSize(), 2u);
    EXPECT_EQ(addBody.frame[1].getName(), "b");
    // The address carries no signature, so the cast must spell out the exact one of the C
    // function. A wrong cast would still compile.
    EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(addBody.functionAddress)(2, 3), 5);

    // The alias names the model's function; the library's symbol is bound.
    EXPECT_THROW(m.function("ext_scale"), std::logic_error);
    // 1.5 * 4.0 is exactly 6.0 in binary floating point, so an exact comparison is enough.
    EXPECT_EQ(reinterpret_cast<double (*)(double, double)>(m.body("scale").functionAddress)(1.5, 4.0), 6.0);

    ZOLT::ExternalBlockStatement& increment = m.body("ext_increment");
    EXPECT_FALSE(increment.returns());
    // The model sees a reference, while the C function takes a pointer. That is why the call below
    // passes &value, and 41 becomes 42 in the caller's variable.
    EXPECT_EQ(increment.frame[0].getType().getKind(), REF);
    int value = 41;
    reinterpret_cast<void (*)(int*)>(increment.functionAddress)(&value);
    EXPECT_EQ(value, 42);

    ZOLT::ExternalBlockStatement& sum = m.body("ext_sum");
    // The array keeps its array type in the model, but the C side receives a pointer to its first
    // element and the count: 1 + 2 + 3 + 4 = 10.
    EXPECT_TRUE(sum.frame[0].getType().is(ARRAY));
    const int values[4] = {1, 2, 3, 4};
    EXPECT_EQ(reinterpret_cast<int (*)(const int*, int)>(sum.functionAddress)(values, 4), 10);

    // A call of an external function.
    auto* ret = dynamic_cast<ZOLT::ReturnStatement*>(m.function("twice").body->back());
    ASSERT_NE(ret, nullptr);
    // A call of an external function has an expression kind of its own, which tells it from a call
    // of a function written in the model.
    EXPECT_EQ(ret->value.getKind(), FUNCALL_EXT);
}

TEST(ExternalLibraries, BoundCodeOutlivesTheDocument)
{
    // Held by pointer so that the document and the builder can be destroyed in the middle of the
    // test.
    auto m = std::make_unique<Imported>(std::vector<fs::path>{extlibDir}, import(extlibStem, "int ext_add(int a, int b);"));
    ASSERT_EQ(m->errors(), std::vector<std::string>{});
    ZOLT::ExternalBlockStatement& body = m->body("ext_add");
    // What compiled code would keep: the address and a share of its library.
    ZOLT::library_t kept = body.library.share();
    // Copied out before the reset, because body refers into the document and dangles afterwards.
    auto* add = reinterpret_cast<int (*)(int, int)>(body.functionAddress);
    m.reset();

    // A count of one means that the document, the builder and the function body have all given up
    // their shares and kept is the last owner.
    EXPECT_EQ(kept.useCount(), 1);
    EXPECT_EQ(add(20, 22), 42);
    const std::string path = (extlibDir / extlibFile).string();
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so a non-null result shows
    // that it stayed mapped and was not loaded afresh.
    void* probe = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(probe, nullptr);
    // A successful probe takes a reference of its own, even with RTLD_NOLOAD, and it has to be
    // given back.
    dlclose(probe);
}

TEST(ExternalLibraries, NamesThatStayInTheLibraryDirectory)
{
    // The last component of the path. It would be empty if the path ended in a slash, and the last
    // name below needs it to climb out and come back into the same directory.
    const std::string dirName = extlibDir.filename().string();
    for (const std::string& name : {extlibStem, extlibFile, "./" + extlibFile, "sub/../" + extlibStem,
                                    "../" + dirName + "/" + extlibStem}) {
        // The first directory lacks it: the later one is tried.
        Imported m{{extlibDir / "missing", extlibDir}, import(name, "int ext_add(int a, int b);")};
        // No errors at all: what went wrong in the first directory is dropped once a later one
        // supplies the library.
        EXPECT_EQ(m.errors(), std::vector<std::string>{}) << name;
        EXPECT_EQ(m.doc.libraries.size(), 1u) << name;
        EXPECT_NE(m.body("ext_add").functionAddress, nullptr) << name;
    }
    // An absolute name is opened as it is, without any directory.
    Imported absolute{{}, import((extlibDir / extlibStem).string(), "int ext_add(int a, int b);")};
    // With an empty directory list a relative name could not be found, so the success comes from
    // the absolute path alone.
    EXPECT_EQ(absolute.errors(), std::vector<std::string>{});
    EXPECT_EQ(absolute.doc.libraries.size(), 1u);
}

TEST(ExternalLibraries, ANameIsTriedWithDylibAppended)
{
    // The library is there only under the name with ".dylib".
    const fs::path dir = fs::temp_directory_path() / ("velmor_dylib_" + std::to_string(::getpid()));
    // The process id in the name keeps parallel runs apart. A directory left by an earlier run
    // does no harm: it is accepted here, and the copy overwrites the old file.
    fs::create_directories(dir);
    fs::copy_file(extlibDir / extlibFile, dir / (extlibStem + ".dylib"), fs::copy_options::overwrite_existing);
    {
        // The inner block ends the document and the builder before the directory is deleted.
        Imported m{{dir}, import(extlibStem, "int ext_add(int a, int b);")};
        EXPECT_EQ(m.errors(), std::vector<std::string>{});
        ASSERT_EQ(m.doc.libraries.size(), 1u);
        EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(m.body("ext_add").functionAddress)(2, 3), 5);
    }
    fs::remove_all(dir);
}

TEST(ExternalLibraries, FailedImportsReportEachDirectoryTried)
{
    // Lies below extlibDir, so "../" and the file name lead from here to the real library.
    const fs::path missing = extlibDir / "missing";
    struct Case
    {
        std::vector<fs::path> directories;
        std::string name;
        std::vector<std::string> expected;  // a text each error must contain, in order
    };
    const std::string escape = "$Library_path_leads_out_of_the_library_directory: ";
    // Each import declares one function, which then has no library.
    const std::string unbound = "$No_library_loaded";
    // An import searched in directories reports one error for each of them, then comes the error
    // of f: two directories make three. An absolute name or an empty directory list gives a single
    // import error. In "a/../../x" the first ".." only cancels a, and the second one leaves the
    // directory.
    const Case cases[] = {
        {{missing, extlibDir},
         "nosuch",
         {(missing / "nosuch.dylib").string(), (extlibDir / "nosuch.dylib").string(), unbound}},
        // The message is the one of the name with ".dylib", whatever its own suffix.
        {{missing}, "nosuch.so", {(missing / "nosuch.so.dylib:").string(), unbound}},
        // A name with ".dylib" is not given it twice: its own message.
        {{missing}, "nosuch.dylib", {(missing / "nosuch.dylib:").string(), unbound}},
        // The library is there, but outside the directory.
        {{missing}, "../" + extlibFile, {escape + (missing / ".." / extlibFile).string(), unbound}},
        {{missing, extlibDir}, "a/../../x", {escape, escape, unbound}},
        {{missing, extlibDir}, "/nonexistent/libnothing", {"/nonexistent/libnothing.dylib", unbound}},
        {{}, "libm.so.6", {"$No_library_directories_to_load_from: libm.so.6", unbound}},
    };
    for (const Case& c : cases) {
        Imported m{c.directories, import(c.name, "void f();")};
        const std::vector<std::string> errors = m.errors();
        // Equal sizes keep c.expected[i] in range below, and an additional error fails the case.
        ASSERT_EQ(errors.size(), c.expected.size()) << c.name << ": " << ::testing::PrintToString(errors);
        // Searched as substrings. Where an expected path ends in a colon, the colon fixes the end
        // of the name: without it "nosuch.dylib" would also match "nosuch.dylib.dylib".
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(errors[i].find(c.expected[i]), std::string::npos) << c.name << ": " << errors[i];
        EXPECT_TRUE(m.doc.libraries.empty()) << c.name;
    }
}

TEST(ExternalLibraries, NeitherTheWorkingDirectoryNorTheLoadersPathIsSearched)
{
    // The working directory belongs to the whole process, so it is put back before anything is
    // checked and later tests are not affected.
    const fs::path before = fs::current_path();
    // From here, opening the bare file name relative to the working directory would find the
    // library.
    fs::current_path(extlibDir);
    Imported m{{extlibDir / "missing"},
               import(extlibFile, "int ext_add(int a, int b);") + import("libm.so.6", "double libm_cos(double x);")};
    fs::current_path(before);
    EXPECT_TRUE(m.doc.libraries.empty());
    EXPECT_EQ(m.errors().size(), 4u);  // each import, then each declaration without a library
    EXPECT_EQ(m.errors()[1], "$No_library_loaded");
    EXPECT_EQ(m.body("libm_cos").functionAddress, nullptr);
}

TEST(ExternalLibraries, DeclarationsBindToTheLibraryOfTheirImport)
{
    // Three imports, of which the first and the third name the same library and the second fails.
    Imported m{{extlibDir},
               import(extlibStem, "int ext_add(int a, int b);") +
                   // A failed import: its declarations must not take the library before.
                   import("nosuch", "int ext_sum(int values[4], int count);") +
                   import(extlibStem, "void ext_increment(int &value); int ext_missing(); int ext_add(int a, int b);")};
    const std::vector<std::string> errors = m.errors();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_NE(errors[0].find("nosuch.dylib"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], "$No_library_loaded");
    EXPECT_NE(errors[2].find("ext_missing"), std::string::npos) << errors[2];
    EXPECT_EQ(errors[3], "$Duplicate_definition_of ext_add");
    // Each successful import adds an entry, even for a file already loaded. The failed one adds
    // none.
    EXPECT_EQ(m.doc.libraries.size(), 2u);

    // Unbound functions are declared all the same, without an address.
    EXPECT_EQ(m.body("ext_sum").functionAddress, nullptr);
    // ext_sum does exist in the library of the first import, so an empty handle here shows that
    // this library was not reused.
    EXPECT_TRUE(m.body("ext_sum").library.empty());
    // Here the library was loaded, but it has no such symbol.
    EXPECT_EQ(m.body("ext_missing").functionAddress, nullptr);
    EXPECT_NE(m.body("ext_increment").functionAddress, nullptr);
    // Index 1 is the library of the third import, because the failed one left no entry. Equal
    // counts fit a function that holds a share of that same handle.
    EXPECT_EQ(m.body("ext_increment").library.useCount(), m.doc.libraries[1].useCount());
}

TEST(ExternalLibraries, EmptyNameAndDeclarationBeforeAnyImport)
{
    ZOLT::Document doc;
    ZOLT::DocumentBuilder builder{doc, {extlibDir}};
    builder.addPosition(0, 0, 1, std::make_shared<std::string>("test"));
    // The scanner never passes an empty string; another reader might.
    builder.dynamic_load_lib("\"\"");
    // The name reaches the builder with its quotes, so an empty one still has two characters.
    ASSERT_EQ(doc.getErrors().size(), 1u);
    EXPECT_EQ(doc.getErrors()[0].msg, "Cannot_load_empty_library_path");

    ZOLT::Document fresh;
    ZOLT::DocumentBuilder first{fresh, {extlibDir}};
    first.addPosition(0, 0, 1, std::make_shared<std::string>("test"));
    // The calls for int ext_add(int a): the return type comes first, then the type of the
    // parameter, its name, and last the function. Both names are equal as there is no alias.
    first.type_int(0);
    first.type_int(0);
    first.decl_parameter("a", false);
    first.decl_external_func("ext_add", "ext_add");
    ASSERT_EQ(fresh.getErrors().size(), 1u);
    EXPECT_EQ(fresh.getErrors()[0].msg, "$No_library_loaded");
    ASSERT_EQ(fresh.globals.functions.size(), 1u);
    const ZOLT::function_t& f = fresh.globals.functions.front();
    EXPECT_EQ(f.uid.getType().getKind(), FUNCTION_EXTERNAL);
    EXPECT_EQ(f.body->frame.getSize(), 1u);
    // A cast to a reference throws if the body is of another kind, so no null check is needed.
    EXPECT_EQ(dynamic_cast<ZOLT::ExternalBlockStatement&>(*f.body).functionAddress, nullptr);
}

}  // namespace
