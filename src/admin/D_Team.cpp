/*
 * Moves one Team row between the table and the object, as D_Admin does for accounts. Init loads a
 * row by ID and resets the fields when none is found. Insert adds the row and reloads it, Update
 * writes only the description, and IsExitByName finds an ID by name.
 */
#include "admin/D_Team.h"

#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

bool D_Team::Init(Connection& conn, int16_t id) {
  return Chained("D_Team.Init()", [&] {
    RecordSet rs = conn.Query("select TeamID, TeamName, Description from Team where TeamID = ?",
                              {Variant(static_cast<int>(id))});
    if (rs.Eof()) {
      // The fields are reset so a failed lookup leaves no stale name or description.
      teamId_ = 0;
      teamName_.clear();
      description_.clear();
      return false;
    }
    teamId_ = rs.Field("TeamID").ToInt16();
    teamName_ = rs.Text("TeamName");
    description_ = rs.Text("Description");
    return true;
  });
}

bool D_Team::Init(int16_t id) {
  auto conn = Site::Connect(connectionString_);
  return Init(*conn, id);
}

std::string D_Team::GetXML() const {
  using SystemCommon::EncodeXml;
  return "<Team><TeamID>" + std::to_string(teamId_) + "</TeamID><TeamName>" + EncodeXml(teamName_) +
         "</TeamName><Description>" + EncodeXml(description_) + "</Description></Team>";
}

void D_Team::Insert(Connection& conn) {
  Chained("D_Team.Insert()", [&] {
    const int64_t id =
        conn.Insert("Team", "TeamID",
                    {{"TeamName", Variant(teamName_)}, {"Description", Variant(description_)}});
    // An auto-number above 32767 cannot fit the 16-bit ID, so it fails with an overflow before the
    // read-back.
    if (id > INT16_MAX) Raise(ErrNo::Overflow, "TeamID", "溢出");
    Init(conn, static_cast<int16_t>(id));
  });
}

int64_t D_Team::Update(Connection& conn) {
  return Chained("D_Team.Update()", [&] {
    // The team name is never changed after insert.
    return conn.Execute("update Team set Description = ? where TeamID = ?",
                        {Variant(description_), Variant(static_cast<int>(teamId_))});
  });
}

std::string D_Team::IsExitByName(Connection& conn, std::string_view teamName) {
  return Chained("D_Team.IsExitByName()", [&] {
    Variant id = conn.Scalar("select TeamID from Team where TeamName = ? order by TeamID",
                             {Variant(std::string(teamName))});
    // Several teams with that name give the lowest ID; none gives "false".
    return id.IsEmpty() || id.IsNull() ? std::string("false") : id.ToText();
  });
}

std::string D_Team::IsExitByName(std::string_view teamName) {
  auto conn = Site::Connect(connectionString_);
  return IsExitByName(*conn, teamName);
}

}  // namespace tavro
