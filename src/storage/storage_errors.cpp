#include "storage/storage_errors.h"

#include "zones/exceptions.h"

namespace storage {

void throwBug(const char* text) { throw InternalError("%s", text); }

}  // namespace storage
