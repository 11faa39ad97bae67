#pragma once
// A saved list condition: the ConditionMaster row, its terms (ConditionGuest rows) and the
// selection text built from them. The selection text (CMasterSQL) is the FROM and WHERE part of
// a query over Article: "from Article where (1=1 and ...)", every term inside the parentheses so
// that a condition a reader appends with "and" applies to all of them. Every piece of it is
// checked: columns of Article only, connectives "and"/"or", quotes doubled, numbers and dates
// strictly valid, date literals in the connection's dialect.

#include <cstdint>
#include <string>
#include <vector>

namespace tavro {

class Connection;

// One term as the form sent it.
struct ConditionTerm {
  std::string fieldName;    // an Article column, or a custom field's FieldName
  std::string beforeValue;  // lower bound, or "=" for an exact number
  std::string afterValue;   // value, or upper bound
  int32_t fieldType = 0;    // kind 1..5
  int32_t source = 0;       // 0 an Article column, 1 a custom field
  std::string sqlType;      // "and" / "or"
};

class D_CMaster {
 public:
  void SetConnectionString(std::string connectionString) {
    connectionString_ = std::move(connectionString);
  }
  int32_t CMasterID() const { return id_; }
  void SetCMasterID(int32_t id) { id_ = id; }
  int32_t CMasterChannelID() const { return channelId_; }
  void SetCMasterChannelID(int32_t id) { channelId_ = id; }
  const std::string& CMasterName() const { return name_; }
  void SetCMasterName(std::string name) { name_ = std::move(name); }
  const std::string& CMasterDescription() const { return description_; }
  void SetCMasterDescription(std::string description) { description_ = std::move(description); }
  const std::string& CMasterSQL() const { return sql_; }

  // Adds the ConditionMaster row (channel, name, description) and reads CMasterID back.
  void Insert(Connection& conn);
  // Sets name and description of the row CMasterID; fails with 8000 / "CMasterID" /
  // "无此条件！" when there is no such row.
  void Update(Connection& conn);
  // Stores a term of this condition; its comparison follows the terms added before it.
  void AddTerm(Connection& conn, const ConditionTerm& term);
  // Builds the selection text and writes it into CMasterSQL of the row. The terms are those
  // added through this object, or else the condition's stored terms.
  void CreateSQL(Connection& conn);

  // Kind of a custom-field term by the field's type; 0 when the type has none.
  static int32_t CustomKind(int32_t customFieldType);
  // Whether a term of this kind is stored at all, judged on the values as sent.
  static bool IsFilled(int32_t kind, const std::string& beforeValue, const std::string& afterValue);

 private:
  std::string connectionString_;
  int32_t id_ = 0;
  int32_t channelId_ = 0;
  std::string name_;
  std::string description_;
  std::string sql_;
  std::vector<ConditionTerm> terms_;
};

}  // namespace tavro
