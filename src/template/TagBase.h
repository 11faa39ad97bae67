#pragma once
// The contract of every template tag class:
//   1. the caller sets the context properties (the database, and as a class offers them
//      ChannelID, ArticleID, UseType, PosType, IsTop, TopText, ...);
//   2. Init(tagBlock) reads the tag's attributes (values arrive lower-cased) and applies their
//      defaults; an attribute may set a context value too (ChannelID), which the caller reads
//      back and replaces only where the attribute left 0;
//   3. Parse(...) returns the HTML that replaces the tag.
// Errors travel as CmsError with the class's procedure names chained in front of the source;
// a tag class never writes to a response.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/Registry.h"
#include "site/Site.h"

namespace tavro {

class Connection;

class TagBase : public Component {
 public:
  TagBase();
  ~TagBase() override;
  TagBase(const TagBase&) = delete;
  TagBase& operator=(const TagBase&) = delete;

  // ---- Context: the database ----
  // With a borrowed connection (the one the page works with) every lookup of the tag uses it
  // and its prepared statements; otherwise the tag opens its own from ConnectionString on
  // first use and closes it when it goes.
  const std::string& ConnectionString() const { return connectionString_; }
  void SetConnectionString(std::string connectionString);
  void SetConnection(Connection* connection);
  Connection& Conn();

  // ---- Context: channel and article (read by the classes that take them) ----
  int32_t ChannelID() const { return channelId_; }
  void SetChannelID(int32_t id) { channelId_ = id; }
  int32_t ArticleID() const { return articleId_; }
  void SetArticleID(int32_t id) { articleId_ = id; }

  // Reads the tag's whole text as found in the template (a block tag with its inner part).
  virtual void Init(std::string_view tagBlock) = 0;

  const std::string& TagBlock() const { return tagBlock_; }
  // The first opening comment of the tag text.
  const std::string& Opening() const { return opening_; }

 protected:
  // Keeps the tag text and its opening comment for the attribute readers below.
  void SetTagBlock(std::string_view tagBlock);

  // The attribute's value as GetAttribute reads it (lower-cased, empty when absent).
  std::string Attribute(std::string_view name) const;
  std::string TrimmedAttribute(std::string_view name) const;
  // A number (fractions rounded half to even) or nothing; beyond 32 bits fails with 6.
  std::optional<int32_t> NumberAttribute(std::string_view name) const;
  int32_t NumberAttribute(std::string_view name, int32_t otherwise) const;
  // True when the trimmed value is "true" or "1".
  bool TrueOrOneAttribute(std::string_view name) const;
  // True unless the trimmed value is non-empty and other than "true" (absent means true).
  bool DefaultTrueAttribute(std::string_view name) const;

 private:
  std::string connectionString_;
  Connection* borrowed_ = nullptr;
  Site::LentConnection own_;
  int32_t channelId_ = 0;
  int32_t articleId_ = 0;
  std::string tagBlock_;
  std::string opening_;
};

// The link every channel tag writes: <a class="css" href="address" target="target">text</a>.
// Attribute values are escaped as XML text.
std::string TagLink(std::string_view css, std::string_view address, std::string_view target,
                    std::string_view text);
// text wrapped as <span class="css">text</span>, or text alone when css is empty.
std::string TagSpan(std::string_view css, std::string_view text);

}  // namespace tavro
