/*
 * Moves one Admin row between the table and the object. Init loads a row by ID and resets every
 * field when none is found. Insert adds a row with the hashed password and reloads it, and Update
 * writes only the flag and description. Overloads without a connection open one from the stored
 * connection string.
 */
#include "admin/D_Admin.h"

#include "admin/AdminFields.h"
#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "platform/PasswordHash.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

bool D_Admin::Init(Connection& conn, int16_t id) {
  return Chained("D_Admin.Init()", [&] {
    RecordSet rs =
        conn.Query("select AdminID, AdminName, IsAdmin, Description from Admin where AdminID = ?",
                   {Variant(static_cast<int>(id))});
    if (rs.Eof()) {
      // Every field is reset so that values from an earlier row or from setters do not survive a
      // failed lookup.
      adminId_ = 0;
      adminName_.clear();
      isAdmin_ = Variant();
      description_.clear();
      return false;
    }
    adminId_ = rs.Field("AdminID").ToInt16();
    adminName_ = rs.Text("AdminName");
    isAdmin_ = Variant(rs.Bool("IsAdmin"));
    description_ = rs.Text("Description");
    return true;
  });
}

bool D_Admin::Init(int16_t id) {
  auto conn = Site::Connect(connectionString_);
  return Init(*conn, id);
}

std::string D_Admin::GetXML() const {
  using SystemCommon::EncodeXml;
  // An empty flag gives False; any other value goes through FlagOf.
  const bool flag = !isAdmin_.IsEmpty() && AdminFields::FlagOf(isAdmin_) == 1;
  return "<Admin><AdminID>" + std::to_string(adminId_) + "</AdminID><AdminName>" +
         EncodeXml(adminName_) + "</AdminName><IsAdmin>" + (flag ? "True" : "False") +
         "</IsAdmin><Description>" + EncodeXml(description_) + "</Description></Admin>";
}

void D_Admin::Insert(Connection& conn) {
  Chained("D_Admin.Insert()", [&] {
    const int flag = AdminFields::FlagOf(isAdmin_);
    const int64_t id = conn.Insert("Admin", "AdminID",
                                   {{"AdminName", Variant(adminName_)},
                                    {"Password", Variant(PasswordHash::Make(password_))},
                                    {"IsAdmin", Variant(flag)},
                                    {"Description", Variant(description_)}});
    // The key is an auto-number; an account past the 16-bit range cannot be handled.
    if (id > INT16_MAX) Raise(ErrNo::Overflow, "AdminID", "溢出");
    // The typed password is dropped once its hash is stored, and the read-back refreshes name,
    // flag and description from the row.
    password_.clear();
    Init(conn, static_cast<int16_t>(id));
  });
}

int64_t D_Admin::Update(Connection& conn) {
  return Chained("D_Admin.Update()", [&] {
    // Name and password are never changed here, and the flag is converted again, so the stored
    // value is 0 or 1.
    return conn.Execute("update Admin set IsAdmin = ?, Description = ? where AdminID = ?",
                        {Variant(AdminFields::FlagOf(isAdmin_)), Variant(description_),
                         Variant(static_cast<int>(adminId_))});
  });
}

std::string D_Admin::IsExitByName(Connection& conn, std::string_view adminName) {
  return Chained("D_Admin.IsExitByName()", [&] {
    Variant id = conn.Scalar("select AdminID from Admin where AdminName = ? order by AdminID",
                             {Variant(std::string(adminName))});
    // When several rows share the name, the order by gives the lowest ID; no row gives "false".
    return id.IsEmpty() || id.IsNull() ? std::string("false") : id.ToText();
  });
}

std::string D_Admin::IsExitByName(std::string_view adminName) {
  auto conn = Site::Connect(connectionString_);
  return IsExitByName(*conn, adminName);
}

}  // namespace tavro
