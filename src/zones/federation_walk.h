#pragma once
// Changing walks over the DBMs of a federation, shared by the federation
// sources. The operation is a template argument so that it is inlined into
// the walk.

#include "zones/federation.h"

namespace dbm {

/// Makes the body private and applies op to every DBM in list order.
template <typename Op>
void forEachDBM(fed_t& fed, Op op)
{
    for (fed_t::iterator it = fed.beginMutable(); !it.atEnd(); ++it) op(*it);
}

/// As forEachDBM; op returns false when the DBM became empty, which is dropped.
template <typename Op>
void forEachDBMDropEmpty(fed_t& fed, Op op)
{
    for (fed_t::iterator it = fed.beginMutable(); !it.atEnd();) {
        if (op(*it)) {
            ++it;
        } else {
            it.remove();
        }
    }
}

}  // namespace dbm
