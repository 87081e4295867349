/*
 * Exercises symbols and frames as shared handles: copies refer to the same object, and equality
 * means identity. A frame keeps its symbols in order of addition together with a name index, and
 * resolve goes on to the parent frames when a name is not found locally. Adding an existing symbol
 * shares it, while moveTo and remove also change which frame the symbols name as theirs. The
 * lifetime tests fix the ownership: a child frame keeps its parent alive, but a symbol does not
 * keep its frame alive.
 */
#include "model/document/expression.h"
#include "model/document/symbol.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

type_t prim(node_kind_t k) { return type_t::createPrimitive(k); }

// Lists names in index order, with duplicates and empty names kept, so a comparison checks both
// content and position.
std::vector<std::string> names(const frame_t& f)
{
    std::vector<std::string> out;
    for (const auto& s : f)
        out.push_back(s.getName());
    return out;
}

}  // namespace

TEST(Symbols, AddSymbolRecordsEverything)
{
    frame_t f = frame_t::createFrame();
    int record = 0;
    // The frame is given only the address of record; getData hands the same pointer back.
    symbol_t s = f.addSymbol("x", prim(INT), {4, 5}, &record);
    EXPECT_EQ(s.getName(), "x");
    EXPECT_EQ(s.getType().getKind(), INT);
    EXPECT_EQ(s.getPosition(), position_t(4, 5));
    EXPECT_EQ(s.getData(), &record);
    // The cast selects the const overload of getData, which must give the same pointer.
    EXPECT_EQ(static_cast<const symbol_t&>(s).getData(), &record);
    EXPECT_EQ(s.getFrame(), f);
    EXPECT_EQ(f.getSize(), 1u);
    EXPECT_FALSE(f.empty());
    EXPECT_EQ(f.getSymbol(0), s);
    EXPECT_EQ(f[0], s);

    // setType is seen by every holder.
    symbol_t copy = s;
    copy.setType(prim(BOOL));
    EXPECT_EQ(s.getType().getKind(), BOOL);
}

TEST(Symbols, IdentityNotStructure)
{
    frame_t f = frame_t::createFrame();
    type_t t = prim(INT);
    symbol_t a = f.addSymbol("x", t, {});
    symbol_t b = f.addSymbol("x", t, {});
    symbol_t a2 = a;
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    // Exactly one of the two comparisons holds. Which one is left open, since the test relies only
    // on distinct symbols being ordered.
    EXPECT_NE(a < b, b < a);
    std::set<symbol_t> set{a, b, a2, symbol_t{}};
    // a2 collapses into a, while the empty handle counts as an element of its own: a, b and the
    // empty one make 3.
    EXPECT_EQ(set.size(), 3u);
}

TEST(Frames, DuplicatesAndEmptyNames)
{
    frame_t f = frame_t::createFrame();
    symbol_t x1 = f.addSymbol("x", prim(INT), {});
    symbol_t anon = f.addSymbol("", prim(INT), {});
    symbol_t x2 = f.addSymbol("x", prim(BOOL), {});
    EXPECT_EQ(f.getSize(), 3u);
    // The name index points at the latest addition: x sits at 0 and 2, and 2 is the answer.
    EXPECT_EQ(f.getIndexOf("x"), 2u);
    // An unnamed symbol takes up a position but cannot be found by name.
    EXPECT_EQ(f.getIndexOf(""), std::nullopt);
    EXPECT_EQ(f.getIndexOf("y"), std::nullopt);
    symbol_t found;
    ASSERT_TRUE(f.resolve("x", found));
    EXPECT_EQ(found, x2);
    // findSymbol goes by identity, so the shadowed x1 is still found at 0 although its name now
    // leads to 2.
    EXPECT_EQ(f.findSymbol(x1), 0u);
    EXPECT_EQ(f.findSymbol(anon), 1u);
    EXPECT_EQ(names(f), (std::vector<std::string>{"x", "", "x"}));

    frame_t other = frame_t::createFrame();
    EXPECT_EQ(other.findSymbol(x1), std::nullopt);
}

TEST(Frames, LookupThroughParents)
{
    frame_t global = frame_t::createFrame();
    frame_t local = frame_t::createFrame(global);
    frame_t block = frame_t::createFrame(local);
    symbol_t gx = global.addSymbol("x", prim(INT), {});
    symbol_t gy = global.addSymbol("y", prim(INT), {});
    symbol_t lx = local.addSymbol("x", prim(INT), {});

    symbol_t out;
    ASSERT_TRUE(block.resolve("x", out));
    // The nearest declaration wins: block has no x, local has one, and the global x is not
    // reached.
    EXPECT_EQ(out, lx);
    ASSERT_TRUE(block.resolve("y", out));
    EXPECT_EQ(out, gy);
    ASSERT_TRUE(global.resolve("x", out));
    EXPECT_EQ(out, gx);
    EXPECT_EQ(block.getIndexOf("x"), std::nullopt);  // this frame only

    symbol_t untouched = gy;
    EXPECT_FALSE(block.resolve("nowhere", untouched));
    // A failed resolve leaves the output argument as it was.
    EXPECT_EQ(untouched, gy);

    EXPECT_TRUE(block.hasParent());
    EXPECT_EQ(block.getParent(), local);
    EXPECT_EQ(block.getParent().getParent(), global);
    EXPECT_FALSE(global.hasParent());
    EXPECT_THROW(global.getParent(), NoParentException);
    // An empty handle given as parent means no parent.
    EXPECT_FALSE(frame_t::createFrame(frame_t{}).hasParent());
}

TEST(Frames, SetNameDoesNotReindex)
{
    frame_t f = frame_t::createFrame();
    symbol_t s = f.addSymbol("old", prim(INT), {});
    s.setName("new");
    EXPECT_EQ(s.getName(), "new");
    symbol_t out;
    // The index keeps the name under which the symbol was added, so after a rename only the old
    // name resolves.
    EXPECT_FALSE(f.resolve("new", out));
    ASSERT_TRUE(f.resolve("old", out));
    EXPECT_EQ(out, s);
}

TEST(Frames, AddAndAddAllKeepTheCreatingFrame)
{
    frame_t a = frame_t::createFrame();
    symbol_t p = a.addSymbol("p", prim(INT), {});
    symbol_t q = a.addSymbol("q", prim(INT), {});
    frame_t b = frame_t::createFrame();
    b.addSymbol("r", prim(INT), {});
    // Appends p and q behind r, giving them indices 1 and 2. Both frames then hold the same
    // symbols, and a loses nothing.
    b.addAll(a);
    EXPECT_EQ(names(b), (std::vector<std::string>{"r", "p", "q"}));
    EXPECT_EQ(b.getIndexOf("q"), 2u);
    EXPECT_EQ(p.getFrame(), a);
    EXPECT_EQ(a.getSize(), 2u);

    frame_t c = frame_t::createFrame();
    c.add(q);
    EXPECT_EQ(c.getIndexOf("q"), 0u);
    EXPECT_EQ(q.getFrame(), a);

    // Adding a frame to itself doubles it once and terminates.
    c.addAll(c);
    EXPECT_EQ(c.getSize(), 2u);
}

TEST(Frames, MoveToEmptiesTheSource)
{
    frame_t src = frame_t::createFrame();
    symbol_t a = src.addSymbol("a", prim(INT), {});
    symbol_t b = src.addSymbol("b", prim(INT), {});
    frame_t dst = frame_t::createFrame();
    dst.addSymbol("z", prim(INT), {});

    src.moveTo(dst);
    EXPECT_EQ(src.getSize(), 0u);
    EXPECT_TRUE(src.empty());
    // The name index is emptied along with the list; a leftover entry would point at a position
    // that no longer exists.
    EXPECT_EQ(src.getIndexOf("a"), std::nullopt);
    EXPECT_EQ(names(dst), (std::vector<std::string>{"z", "a", "b"}));
    EXPECT_EQ(dst.getIndexOf("b"), 2u);
    // Unlike addAll, moving makes the destination the symbols' own frame.
    EXPECT_EQ(a.getFrame(), dst);
    EXPECT_EQ(b.getFrame(), dst);
}

TEST(Frames, MoveIntoItselfKeepsTheSymbols)
{
    frame_t f = frame_t::createFrame();
    frame_t other = frame_t::createFrame();
    symbol_t foreign = other.addSymbol("o", prim(INT), {});
    f.addSymbol("a", prim(INT), {});
    // At this point foreign is listed in f but still names other as its frame.
    f.add(foreign);
    // Source and destination are the same frame here, so emptying the source last would lose both
    // symbols.
    f.moveTo(f);
    EXPECT_EQ(names(f), (std::vector<std::string>{"a", "o"}));
    EXPECT_EQ(f.getIndexOf("o"), 1u);
    // The move still reassigns the frame, even though no position changed.
    EXPECT_EQ(foreign.getFrame(), f);
}

TEST(Frames, RemoveClosesUpAndReindexes)
{
    frame_t f = frame_t::createFrame();
    frame_t other = frame_t::createFrame();
    symbol_t a = f.addSymbol("a", prim(INT), {});
    symbol_t x1 = f.addSymbol("x", prim(INT), {});
    symbol_t x2 = f.addSymbol("x", prim(INT), {});
    symbol_t foreign = other.addSymbol("o", prim(INT), {});
    f.add(foreign);

    // Before this call the frame holds a, x1, x2, o at 0 to 3. Removing the later x makes the name
    // fall back to x1 at 1, and o moves from 3 to 2, so the index must be rebuilt and not merely
    // lose an entry.
    f.remove(x2);
    EXPECT_EQ(names(f), (std::vector<std::string>{"a", "x", "o"}));
    EXPECT_EQ(f.getIndexOf("x"), 1u);
    EXPECT_EQ(f[1], x1);
    EXPECT_EQ(f.getIndexOf("o"), 2u);
    EXPECT_EQ(foreign.getFrame(), f);  // every survivor now names this frame

    f.remove(a);
    EXPECT_EQ(f.getSize(), 2u);
    EXPECT_EQ(f.getIndexOf("o"), 1u);
    EXPECT_EQ(f.getIndexOf("a"), std::nullopt);

    // Removing a stranger changes no contents.
    symbol_t stranger = other.addSymbol("s", prim(INT), {});
    f.remove(stranger);
    EXPECT_EQ(names(f), (std::vector<std::string>{"x", "o"}));
}

TEST(FrameLifetimes, SymbolOutlivingItsFrameDoesNotDangle)
{
    symbol_t survivor;
    expression_t use;
    {
        frame_t f = frame_t::createFrame();
        survivor = f.addSymbol("x", prim(INT), {1, 2});
        use = expression_t::createIdentifier(survivor);
        EXPECT_EQ(survivor.getFrame(), f);
    }
    // The symbol keeps its data; asking for its freed frame is a clear error.
    EXPECT_EQ(survivor.getName(), "x");
    // The expression holds the symbol itself, so it can print the name without the frame.
    EXPECT_EQ(use.str(), "x");
    // The symbol refers to its frame weakly; turning the expired reference into a handle throws.
    EXPECT_THROW(survivor.getFrame(), std::bad_weak_ptr);
}

TEST(FrameLifetimes, ChildKeepsItsParentAlive)
{
    frame_t child;
    symbol_t gx;
    {
        frame_t global = frame_t::createFrame();
        gx = global.addSymbol("x", prim(INT), {});
        // After this scope the child's parent link is the only thing holding the global frame.
        child = frame_t::createFrame(global);
    }
    symbol_t out;
    ASSERT_TRUE(child.resolve("x", out));
    EXPECT_EQ(out, gx);
    frame_t parent = child.getParent();
    // The parent reached through the child is the original frame and not a copy, since the symbol
    // names the same one.
    EXPECT_EQ(gx.getFrame(), parent);
}

TEST(FrameLifetimes, FramesAreFreedWhenTheirLastHandleGoes)
{
    // Declared outside the scope so that they outlive both frames and can report whether those
    // were freed.
    symbol_t n, b;
    {
        frame_t global = frame_t::createFrame();
        frame_t local = frame_t::createFrame(global);
        // A symbol whose type holds an expression over another symbol of the
        // same frame, and a process type made from a child frame.
        n = global.addSymbol("N", prim(INT), {});
        auto bound = expression_t::createIdentifier(n);
        // Makes the path global, a, its range type, bound, n. A strong reference from n back to
        // its frame would close the loop and leak the frame.
        global.addSymbol("a", type_t::createRange(prim(INT), bound, bound), {});
        b = local.addSymbol("b", prim(INT), {});
        // local already holds global as its parent. If the process type held local in turn, global
        // would own itself through P.
        global.addSymbol("P", type_t::createProcess(local), {});
    }
    // No reference cycle keeps either frame alive.
    EXPECT_THROW(n.getFrame(), std::bad_weak_ptr);
    EXPECT_THROW(b.getFrame(), std::bad_weak_ptr);
}
