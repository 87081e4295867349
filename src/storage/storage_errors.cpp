/*
 * Throws Bug here, so the storage headers need not include runtime/errors.h.
 */
#include "storage/storage_errors.h"

#include "runtime/errors.h"

namespace storage {

void throwBug(const char* text) { throw Bug(text); }

}  // namespace storage
