#pragma once
// MITL formulas: the runtime form of a query "Pr (φ)" over single runs, as a
// tree of formula nodes that progression (statistical/mitl/alterator.h)
// rewrites observation by observation until it is MitlTrue or MitlFalse.
//
// The nodes are runtime expressions so that a job holds a formula where it
// holds any compiled property; as plain expressions they are inert: accept
// visits nothing, negate returns the node itself, evaluate returns 0.
//
// Ownership and sharing: every node is made by makeMitl (a pooled shared
// handle) and holds shared handles to its operands; sub-trees are shared
// between the trees that progression builds, so a node never changes after
// construction. The exception is a quantifier node once expanded: progression
// copies it at its first visit and then updates the copy in place, so an
// expanded quantifier belongs to one tree and the compiled formula is never
// changed.
//
// The node pool is not thread-safe: formulas are built and progressed on the
// one thread that runs queries.

#include "model/document/expression.h"
#include "runtime/expression.h"

#include <boost/pool/pool_alloc.hpp>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class MitlVisitor;
class MitlExpr;
using MitlPtr = std::shared_ptr<MitlExpr>;

/// A node of a MITL formula.
class MitlExpr : public Expression {
public:
    /// Formula nodes are invisible to expression visitors.
    void accept(ExpressionVisitor&) override {}
    /// The node itself: a formula is not negated as a state expression.
    std::shared_ptr<Expression> negate() override { return shared_from_this(); }
    /// 0, reading nothing.
    int32_t evaluate(EvaluationContext&) override { return 0; }

    /// Appends the state formula of every atom, depth first, left before right.
    virtual void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const = 0;
    virtual bool isTrue() const { return false; }
    virtual bool isFalse() const { return false; }
    /// Calls the visitor's operation for the node's class.
    virtual void acceptMitl(MitlVisitor& visitor) = 0;
    /// A next node occurs in the tree (quantifiers do not look into their body).
    virtual bool containsNext() const { return false; }

    /// The shared handle of this node (pre: made by makeMitl).
    MitlPtr self() { return std::static_pointer_cast<MitlExpr>(shared_from_this()); }

protected:
    MitlExpr(bool trivial = false, bool convex = false) : Expression(trivial, convex, false) {}
};

/// The allocator of formula nodes: a free list, so progression in steady
/// state takes its nodes without going to the heap.
template <typename T>
using MitlAllocator = boost::fast_pool_allocator<T, boost::default_user_allocator_new_delete,
                                                 boost::details::pool::null_mutex>;

/// A new formula node with its shared handle, from the node pool.
template <typename T, typename... Args>
std::shared_ptr<T> makeMitl(Args&&... args)
{
    return std::allocate_shared<T>(MitlAllocator<T>(), std::forward<Args>(args)...);
}

class MitlTrue final : public MitlExpr {
public:
    /// The one shared true node (constants carry no state, so progression shares them).
    static const MitlPtr& instance();
    void collectAtoms(std::vector<std::shared_ptr<Expression>>&) const override {}
    bool isTrue() const override { return true; }
    void acceptMitl(MitlVisitor& visitor) override;
    /// "(true)".
    std::ostream& print(std::ostream& out) const override;
};

class MitlFalse final : public MitlExpr {
public:
    /// The one shared false node.
    static const MitlPtr& instance();
    void collectAtoms(std::vector<std::shared_ptr<Expression>>&) const override {}
    bool isFalse() const override { return true; }
    void acceptMitl(MitlVisitor& visitor) override;
    /// "(false)".
    std::ostream& print(std::ostream& out) const override;
};

/// A state proposition: `expression` is evaluated on a concrete state;
/// `source` is its model text. Takes the trivial and convex flags of `expression`.
class MitlAtom final : public MitlExpr {
public:
    MitlAtom(std::shared_ptr<Expression> expression, ZOLT::expression_t source);
    void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const override;
    void acceptMitl(MitlVisitor& visitor) override;
    /// The model text of `source`.
    std::ostream& print(std::ostream& out) const override;

    std::shared_ptr<Expression> expression;
    ZOLT::expression_t source;
};

/// Two operands: what conjunction, disjunction, until and release share.
class MitlBinary : public MitlExpr {
public:
    void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const override;
    bool containsNext() const override;

    MitlPtr left;
    MitlPtr right;

protected:
    MitlBinary(MitlPtr left, MitlPtr right) : left(std::move(left)), right(std::move(right)) {}
};

class MitlConj final : public MitlBinary {
public:
    MitlConj(MitlPtr left, MitlPtr right) : MitlBinary(std::move(left), std::move(right)) {}
    void acceptMitl(MitlVisitor& visitor) override;
    /// "(" left "/\" right ")".
    std::ostream& print(std::ostream& out) const override;
};

class MitlDisj final : public MitlBinary {
public:
    MitlDisj(MitlPtr left, MitlPtr right) : MitlBinary(std::move(left), std::move(right)) {}
    void acceptMitl(MitlVisitor& visitor) override;
    /// "(" left "\/" right ")".
    std::ostream& print(std::ostream& out) const override;
};

/// `sub` must hold from the next observation on.
class MitlNext final : public MitlExpr {
public:
    explicit MitlNext(MitlPtr sub) : sub(std::move(sub)) {}
    void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const override;
    bool containsNext() const override { return true; }
    void acceptMitl(MitlVisitor& visitor) override;
    /// "(X" sub ")".
    std::ostream& print(std::ostream& out) const override;

    MitlPtr sub;
};

/// left U[lower;upper] right or left R[lower;upper] right; the window is
/// relative to the current observation (lower may be 0, upper may become
/// negative while progressing). `starred` prints a "*" after the window.
class MitlWindowed : public MitlBinary {
public:
    double lower;
    double upper;
    bool starred;

protected:
    MitlWindowed(MitlPtr left, MitlPtr right, bool starred, double lower, double upper)
        : MitlBinary(std::move(left), std::move(right)), lower(lower), upper(upper), starred(starred)
    {
    }
    std::ostream& printWith(std::ostream& out, char op) const;
};

class MitlUntil final : public MitlWindowed {
public:
    MitlUntil(MitlPtr left, MitlPtr right, bool starred, double lower, double upper)
        : MitlWindowed(std::move(left), std::move(right), starred, lower, upper)
    {
    }
    void acceptMitl(MitlVisitor& visitor) override;
    /// "(" left "U[" lower ";" upper "]" ["*"] right ")".
    std::ostream& print(std::ostream& out) const override;
};

class MitlRelease final : public MitlWindowed {
public:
    MitlRelease(MitlPtr left, MitlPtr right, bool starred, double lower, double upper)
        : MitlWindowed(std::move(left), std::move(right), starred, lower, upper)
    {
    }
    void acceptMitl(MitlVisitor& visitor) override;
    /// "(" left "R[" lower ";" upper "]" ["*"] right ")".
    std::ostream& print(std::ostream& out) const override;
};

/// A quantifier over the active instances of dynamic template `templateId`:
/// `variable` (a meta variable of the System) holds the instance's process
/// slot while `body` is looked at. Unexpanded when built; progression makes
/// an expanded copy holding one progressed body per instance (`instances`
/// and `processIds` always of equal length).
class MitlQuantifier : public MitlExpr {
public:
    /// Appends an instance and marks the node expanded.
    void addInstance(uint32_t processId, MitlPtr formula);
    /// Quantifiers hide their atoms: nothing is appended.
    void collectAtoms(std::vector<std::shared_ptr<Expression>>&) const override {}

    bool expanded = false;
    std::shared_ptr<Variable> variable;
    MitlPtr body;
    int32_t templateId;
    std::vector<MitlPtr> instances;
    std::vector<uint32_t> processIds;

protected:
    MitlQuantifier(std::shared_ptr<Variable> variable, MitlPtr body, int32_t templateId)
        : variable(std::move(variable)), body(std::move(body)), templateId(templateId)
    {
    }
    std::ostream& printWith(std::ostream& out, const char* word) const;
};

/// Some active instance satisfies the body; expanded without instances it is false.
class MitlExists final : public MitlQuantifier {
public:
    MitlExists(std::shared_ptr<Variable> variable, MitlPtr body, int32_t templateId)
        : MitlQuantifier(std::move(variable), std::move(body), templateId)
    {
    }
    bool isFalse() const override { return expanded && instances.empty(); }
    void acceptMitl(MitlVisitor& visitor) override;
    /// "(exists#" templateId " " body ")".
    std::ostream& print(std::ostream& out) const override;
};

/// Every active instance satisfies the body; expanded without instances it is true.
class MitlForall final : public MitlQuantifier {
public:
    MitlForall(std::shared_ptr<Variable> variable, MitlPtr body, int32_t templateId)
        : MitlQuantifier(std::move(variable), std::move(body), templateId)
    {
    }
    bool isTrue() const override { return expanded && instances.empty(); }
    void acceptMitl(MitlVisitor& visitor) override;
    /// "(forall#" templateId " " body ")".
    std::ostream& print(std::ostream& out) const override;
};

/// One operation per formula class.
class MitlVisitor {
public:
    virtual ~MitlVisitor() = default;
    virtual void visitConj(MitlConj& node) = 0;
    virtual void visitDisj(MitlDisj& node) = 0;
    virtual void visitUntil(MitlUntil& node) = 0;
    virtual void visitRelease(MitlRelease& node) = 0;
    virtual void visitAtom(MitlAtom& node) = 0;
    virtual void visitNext(MitlNext& node) = 0;
    virtual void visitTrue(MitlTrue& node) = 0;
    virtual void visitFalse(MitlFalse& node) = 0;
    virtual void visitExists(MitlExists& node) = 0;
    virtual void visitForall(MitlForall& node) = 0;
};
