#pragma once
// One row of the operation log.

#include <cstdint>
#include <string>

namespace tavro {

class Connection;

class D_Log {
 public:
  void SetConnectionString(std::string connectionString) {
    connectionString_ = std::move(connectionString);
  }

  int32_t LogID() const { return logId_; }
  void SetLogID(int32_t logId) { logId_ = logId; }
  int16_t AdminID() const { return adminId_; }
  void SetAdminID(int16_t adminId) { adminId_ = adminId; }
  const std::string& LogOpr() const { return logOpr_; }
  void SetLogOpr(std::string logOpr) { logOpr_ = std::move(logOpr); }
  const std::string& LogTime() const { return logTime_; }
  void SetLogTime(std::string logTime) { logTime_ = std::move(logTime); }
  const std::string& Description() const { return description_; }
  void SetDescription(std::string description) { description_ = std::move(description); }

  // Adds the row on the open connection (LogTime is stamped by the database) and reads the new
  // LogID back.
  void Insert(Connection& conn);

 private:
  std::string connectionString_;
  int32_t logId_ = 0;
  int16_t adminId_ = 0;
  std::string logOpr_;
  std::string logTime_;
  std::string description_;
};

}  // namespace tavro
