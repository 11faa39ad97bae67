#pragma once
// One copy of an internal message: the row of the Message table a holder keeps in a box.

#include <cstdint>
#include <string>

namespace tavro {

class Connection;

class D_Message {
 public:
  int32_t MessageID() const { return messageId_; }
  void SetMessageID(int32_t id) { messageId_ = id; }
  const std::string& MessageTitle() const { return title_; }
  void SetMessageTitle(std::string title) { title_ = std::move(title); }
  const std::string& MessageContent() const { return content_; }
  void SetMessageContent(std::string content) { content_ = std::move(content); }
  int32_t MessageSendID() const { return sendId_; }
  void SetMessageSendID(int32_t id) { sendId_ = id; }
  int32_t MessageReceiveID() const { return receiveId_; }
  void SetMessageReceiveID(int32_t id) { receiveId_ = id; }
  int32_t MessageHoldID() const { return holdId_; }
  void SetMessageHoldID(int32_t id) { holdId_ = id; }
  int32_t MessageType() const { return type_; }
  void SetMessageType(int32_t type) { type_ = type; }
  int32_t MessageState() const { return state_; }
  void SetMessageState(int32_t state) { state_ = state; }
  const std::string& MessageSendTime() const { return sendTime_; }
  void SetMessageSendTime(std::string sendTime) { sendTime_ = std::move(sendTime); }

  // Adds the copy unread (the send time is stamped by the database) and reads MessageID back.
  void Insert(Connection& conn);
  // Marks the copy MessageID read when MessageHoldID holds it; false when no such copy.
  bool Readed(Connection& conn);
  void Init(int32_t) {}
  std::string GetXML() { return {}; }

 private:
  int32_t messageId_ = 0;
  std::string title_;
  std::string content_;
  int32_t sendId_ = 0;
  int32_t receiveId_ = 0;
  int32_t holdId_ = 0;
  int32_t type_ = 0;
  int32_t state_ = 0;
  std::string sendTime_;
};

}  // namespace tavro
