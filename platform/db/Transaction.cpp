#include "platform/db/Transaction.h"

#include "platform/db/Database.h"

namespace db {

Transaction::Transaction(Database& database) : database_(database) {
    // A read transaction the connection had joined ends first.
    database_.commitTransaction();
    database_.control("BEGIN IMMEDIATE", "Cannot start writing to");
}

Transaction::~Transaction() {
    if (!done_)
        database_.rollback();
}

void Transaction::commit() {
    database_.control("COMMIT", "Cannot save the changes to");
    done_ = true;
}

} // namespace db
