#pragma once
// One team of administrators (table Team).

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

class Connection;

class D_Team {
 public:
  void SetConnectionString(std::string connectionString) {
    connectionString_ = std::move(connectionString);
  }

  int16_t TeamID() const { return teamId_; }
  void SetTeamID(int16_t teamId) { teamId_ = teamId; }
  const std::string& TeamName() const { return teamName_; }
  void SetTeamName(std::string teamName) { teamName_ = std::move(teamName); }
  const std::string& Description() const { return description_; }
  void SetDescription(std::string description) { description_ = std::move(description); }

  // Reads the row of that ID; no row leaves the properties empty and answers false.
  bool Init(Connection& conn, int16_t id);
  bool Init(int16_t id);
  // <Team><TeamID>..</TeamID><TeamName>..</TeamName><Description>..</Description></Team>
  std::string GetXML() const;
  // Adds the row and reads it back (TeamID gives the new ID).
  void Insert(Connection& conn);
  // Changes the description of the row of TeamID; answers the number of rows changed.
  int64_t Update(Connection& conn);
  // The ID of the team of that name, or "false".
  std::string IsExitByName(Connection& conn, std::string_view teamName);
  std::string IsExitByName(std::string_view teamName);

 private:
  std::string connectionString_;
  int16_t teamId_ = 0;
  std::string teamName_;
  std::string description_;
};

}  // namespace tavro
