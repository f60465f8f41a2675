#include "platform/db/PageCipher.h"

namespace db {

// The engine of this system's build encrypts through its own crypto library,
// whose steps are kept as they are.
void preparePageCipher() {}

bool pageCipherPrepared() {
    return false;
}

} // namespace db
