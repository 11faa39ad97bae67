#pragma once
// One administrator account (table Admin). The password is written only by Insert (as its
// strong hash) and never read back into the object.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Variant.h"

namespace tavro {

class Connection;

class D_Admin {
 public:
  void SetConnectionString(std::string connectionString) {
    connectionString_ = std::move(connectionString);
  }

  int16_t AdminID() const { return adminId_; }
  void SetAdminID(int16_t adminId) { adminId_ = adminId; }
  const std::string& AdminName() const { return adminName_; }
  void SetAdminName(std::string adminName) { adminName_ = std::move(adminName); }
  // The password as typed; Insert stores its hash.
  const std::string& Password() const { return password_; }
  void SetPassword(std::string password) { password_ = std::move(password); }
  // Any value; stored as the flag AdminFields::FlagOf gives.
  const Variant& IsAdmin() const { return isAdmin_; }
  void SetIsAdmin(Variant isAdmin) { isAdmin_ = std::move(isAdmin); }
  const std::string& Description() const { return description_; }
  void SetDescription(std::string description) { description_ = std::move(description); }

  // Reads the row of that ID (never the password); no row leaves the properties empty and
  // answers false.
  bool Init(Connection& conn, int16_t id);
  bool Init(int16_t id);
  // <Admin><AdminID>..</AdminID><AdminName>..</AdminName><IsAdmin>True|False</IsAdmin>
  // <Description>..</Description></Admin>
  std::string GetXML() const;
  // Adds the row and reads it back (AdminID gives the new ID).
  void Insert(Connection& conn);
  // Changes the flag and description of the row of AdminID; answers the number of rows changed.
  int64_t Update(Connection& conn);
  // The ID of the account of that name, or "false".
  std::string IsExitByName(Connection& conn, std::string_view adminName);
  std::string IsExitByName(std::string_view adminName);

 private:
  std::string connectionString_;
  int16_t adminId_ = 0;
  std::string adminName_;
  std::string password_;
  Variant isAdmin_;
  std::string description_;
};

}  // namespace tavro
