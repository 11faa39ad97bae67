#pragma once
// Record classes of remote synchronisation: the FTP site, file update lists and content
// synchronisation lists. Init(ID) opens a connection of its own from ConnectionString; the
// commands pass theirs to the Init(conn, ID) form.

#include <cstdint>
#include <string>

#include "host/Registry.h"

namespace tavro {

class Connection;

class D_FtpSite final : public Component {
 public:
  void SetConnectionString(std::string v) { connectionString_ = std::move(v); }

  int16_t FtpID = 0;
  std::string HostName;
  std::string Username;
  // Kept as entered; never written to any output.
  std::string Password;
  int32_t Port = 0;
  int16_t IsPassive = 0;
  std::string RemoteDataPath;
  std::string RemoteDataHttpPath;

  // No row leaves the properties empty.
  void Init(int16_t id);
  void Init(Connection& conn, int16_t id);
  // The Password element is always empty.
  std::string GetXML() const;
  void Insert(Connection& conn);
  // An empty Password keeps the stored one.
  void Update(Connection& conn);

 private:
  std::string connectionString_;
};

class D_FtpList final : public Component {
 public:
  void SetConnectionString(std::string v) { connectionString_ = std::move(v); }

  int16_t FtpID = 0;
  std::string ListID;
  std::string LocalPath;
  std::string RemotePath;
  std::string UpdateTime;
  std::string ListName;
  std::string ListType;

  // No row: 8000 / "rs" / "无此记录！".
  void Init(int16_t id);
  void Init(Connection& conn, int16_t id);
  std::string GetXML() const;
  void Insert(Connection& conn);
  // No row: 8000 / "rs" / "无此记录！".
  void Update(Connection& conn);

 private:
  std::string connectionString_;
};

class D_SynchroList final : public Component {
 public:
  void SetConnectionString(std::string v) { connectionString_ = std::move(v); }

  std::string ListID;
  std::string ListName;
  int16_t FtpID = 0;
  std::string UpdateTime;
  std::string ChannelID;

  // Failures are passed on as 9000 with the operation in front of the description; no row is
  // "无此记录！".
  void Init(int16_t id);
  void Init(Connection& conn, int16_t id);
  std::string GetXML() const;
  void Insert(Connection& conn);
  void Update(Connection& conn);

 private:
  std::string connectionString_;
};

}  // namespace tavro
