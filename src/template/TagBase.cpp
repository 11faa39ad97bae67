/*
 * Holds what every tag class shares: the database context, the tag text and the attribute readers.
 * Conn uses the borrowed connection when there is one. Otherwise it opens its own from the
 * connection string on first use, and changing that string drops the owned one so the next Conn
 * reopens it. SetTagBlock must run before any attribute reader, since they all read the stored
 * opening comment.
 */
#include "template/TagBase.h"

#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "site/Site.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro {

TagBase::TagBase() = default;
TagBase::~TagBase() = default;

void TagBase::SetConnectionString(std::string connectionString) {
  // Setting the same string again keeps the open connection.
  if (connectionString != connectionString_) own_.reset();
  connectionString_ = std::move(connectionString);
}

void TagBase::SetConnection(Connection* connection) { borrowed_ = connection; }

Connection& TagBase::Conn() {
  // A borrowed connection wins even when an owned one is already open.
  if (borrowed_) return *borrowed_;
  if (!own_) own_ = Site::Connect(connectionString_);
  return *own_;
}

void TagBase::SetTagBlock(std::string_view tagBlock) {
  tagBlock_.assign(tagBlock);
  opening_ = TemplateCommon::OpeningTag(tagBlock_);
}

std::string TagBase::Attribute(std::string_view name) const {
  return TemplateCommon::GetAttribute(name, opening_);
}

std::string TagBase::TrimmedAttribute(std::string_view name) const {
  return std::string(Ascii::TrimSpaces(Attribute(name)));
}

std::optional<int32_t> TagBase::NumberAttribute(std::string_view name) const {
  return TemplateCommon::AttributeInt(Attribute(name));
}

int32_t TagBase::NumberAttribute(std::string_view name, int32_t otherwise) const {
  return NumberAttribute(name).value_or(otherwise);
}

bool TagBase::TrueOrOneAttribute(std::string_view name) const {
  const std::string v = TrimmedAttribute(name);
  return v == "true" || v == "1";
}

bool TagBase::DefaultTrueAttribute(std::string_view name) const {
  const std::string v = TrimmedAttribute(name);
  // An absent or blank value counts as true, and "1" counts as false here, unlike
  // TrueOrOneAttribute.
  return v.empty() || v == "true";
}

std::string TagLink(std::string_view css, std::string_view address, std::string_view target,
                    std::string_view text) {
  using SystemCommon::EncodeXml;
  std::string out = "<a class=\"" + EncodeXml(css) + "\" href=\"" + EncodeXml(address) +
                    "\" target=\"" + EncodeXml(target) + "\">";
  // The text is appended as it is, without escaping, unlike the attribute values.
  out.append(text);
  out.append("</a>");
  return out;
}

std::string TagSpan(std::string_view css, std::string_view text) {
  // With empty css the bare text is returned, so no empty class attribute is written.
  if (css.empty()) return std::string(text);
  std::string out = "<span class=\"" + SystemCommon::EncodeXml(css) + "\">";
  out.append(text);
  out.append("</span>");
  return out;
}

}  // namespace tavro
