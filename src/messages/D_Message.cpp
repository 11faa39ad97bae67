/*
 * Persists one copy of an internal message. Insert adds a Message row with state 0 and keeps the
 * new MessageID, and Readed sets state 1. Both run through Chained under their own names, and
 * state_ follows what was written.
 */
#include "messages/D_Message.h"

#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "store/Store.h"

namespace tavro {

void D_Message::Insert(Connection& conn) {
  Chained("D_Message.Insert()", [&] {
    messageId_ = static_cast<int32_t>(conn.Insert("Message", "MessageID",
                                                  {{"MessageTitle", Variant(title_)},
                                                   {"MessageContent", Variant(content_)},
                                                   {"MessageSendID", Variant(sendId_)},
                                                   {"MessageReceiveID", Variant(receiveId_)},
                                                   {"MessageType", Variant(type_)},
                                                   {"MessageHoldID", Variant(holdId_)},
                                                   {"MessageState", Variant(0)}}));
    state_ = 0;
  });
}

bool D_Message::Readed(Connection& conn) {
  return Chained("D_Message.Readed()", [&] {
    // The filter on both MessageID and MessageHoldID means an id held by another administrator
    // changes no row and gives false.
    const int64_t changed = conn.Execute(
        "update Message set MessageState = 1 where MessageID = ? and MessageHoldID = ?",
        {Variant(messageId_), Variant(holdId_)});
    if (changed > 0) state_ = 1;
    return changed > 0;
  });
}

}  // namespace tavro
