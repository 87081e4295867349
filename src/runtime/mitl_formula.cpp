/*
 * Implements the formula nodes' printing, atom collection and visitor dispatch. Each acceptMitl
 * hands the node to the visitor operation for its concrete class, so a visitor needs no casts.
 * Printing and collecting recurse through the operands, with every composite node printing its own
 * parentheses so that nesting stays unambiguous. Windowed and quantified nodes share a printWith
 * helper that takes the operator as argument.
 */
#include "runtime/mitl_formula.h"

#include <ostream>

const MitlPtr& MitlTrue::instance()
{
    // Built on the first call and kept until the program ends; callers share this handle.
    static const MitlPtr node = makeMitl<MitlTrue>();
    return node;
}
void MitlTrue::acceptMitl(MitlVisitor& visitor) { visitor.visitTrue(*this); }
std::ostream& MitlTrue::print(std::ostream& out) const { return out << "(true)"; }

const MitlPtr& MitlFalse::instance()
{
    static const MitlPtr node = makeMitl<MitlFalse>();
    return node;
}
void MitlFalse::acceptMitl(MitlVisitor& visitor) { visitor.visitFalse(*this); }
std::ostream& MitlFalse::print(std::ostream& out) const { return out << "(false)"; }

MitlAtom::MitlAtom(std::shared_ptr<Expression> expression, ZOLT::expression_t source)
    : MitlExpr(expression->isTrivial(), expression->isConvex()), expression(std::move(expression)),
      source(std::move(source))
{
}
void MitlAtom::collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const { atoms.push_back(expression); }
void MitlAtom::acceptMitl(MitlVisitor& visitor) { visitor.visitAtom(*this); }
std::ostream& MitlAtom::print(std::ostream& out) const { return out << source.str(); }

// Duplicates are kept: an atom reachable through both operands is appended twice.
void MitlBinary::collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const
{
    left->collectAtoms(atoms);
    right->collectAtoms(atoms);
}
bool MitlBinary::containsNext() const { return left->containsNext() || right->containsNext(); }

void MitlConj::acceptMitl(MitlVisitor& visitor) { visitor.visitConj(*this); }
std::ostream& MitlConj::print(std::ostream& out) const { return out << "(" << *left << "/\\" << *right << ")"; }

void MitlDisj::acceptMitl(MitlVisitor& visitor) { visitor.visitDisj(*this); }
std::ostream& MitlDisj::print(std::ostream& out) const { return out << "(" << *left << "\\/" << *right << ")"; }

void MitlNext::collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const { sub->collectAtoms(atoms); }
void MitlNext::acceptMitl(MitlVisitor& visitor) { visitor.visitNext(*this); }
std::ostream& MitlNext::print(std::ostream& out) const { return out << "(X" << *sub << ")"; }

std::ostream& MitlWindowed::printWith(std::ostream& out, char op) const
{
    // A starred until over the constants with window 0 to 10 prints as "((true)U[0;10]*(false))".
    out << "(" << *left << op << "[" << lower << ";" << upper << "]";
    if (starred) out << "*";
    return out << *right << ")";
}

void MitlUntil::acceptMitl(MitlVisitor& visitor) { visitor.visitUntil(*this); }
std::ostream& MitlUntil::print(std::ostream& out) const { return printWith(out, 'U'); }

void MitlRelease::acceptMitl(MitlVisitor& visitor) { visitor.visitRelease(*this); }
std::ostream& MitlRelease::print(std::ostream& out) const { return printWith(out, 'R'); }

// Both vectors grow together, so index n names the same instance in each. Expanding over no
// instances never gets here, so the caller must then set expanded itself for isTrue or isFalse to
// take effect.
void MitlQuantifier::addInstance(uint32_t processId, MitlPtr formula)
{
    instances.push_back(std::move(formula));
    processIds.push_back(processId);
    expanded = true;
}

std::ostream& MitlQuantifier::printWith(std::ostream& out, const char* word) const
{
    // Prints the original body even when expanded; the progressed instances do not show.
    return out << "(" << word << "#" << templateId << " " << *body << ")";
}

void MitlExists::acceptMitl(MitlVisitor& visitor) { visitor.visitExists(*this); }
std::ostream& MitlExists::print(std::ostream& out) const { return printWith(out, "exists"); }

void MitlForall::acceptMitl(MitlVisitor& visitor) { visitor.visitForall(*this); }
std::ostream& MitlForall::print(std::ostream& out) const { return printWith(out, "forall"); }
