/*
 * Writes one operation-log row through an open connection and keeps the key the database returns
 * as the new LogID.
 */
#include "frame/D_Log.h"

#include "platform/CmsError.h"
#include "store/Store.h"

namespace tavro {

void D_Log::Insert(Connection& conn) {
  Chained("D_Log.Insert()", [&] {
    int64_t key = conn.Insert("Log", "LogID",
                              {{"AdminID", Variant(static_cast<int>(adminId_))},
                               {"LogOpr", Variant(logOpr_)},
                               {"Description", Variant(description_)}});
    logId_ = static_cast<int32_t>(key);
  });
}

}  // namespace tavro
