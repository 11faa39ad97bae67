/*
 * Moves one Channel row between the database and this object, and renders it as XML. Short and
 * Long turn null or empty numeric fields into 0. Init uses its own connection from the stored
 * string, while Insert and Update use the caller's. The three touch different column sets:
 * ParentID and AncestorIDs are written only at insert, and HideFields, ArchiveDay, ArchiveNum and
 * HasChild by neither.
 */
#include "content/D_Channel.h"

#include "frame/SystemCommon.h"
#include "frame/XmlElement.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

namespace {

int16_t Short(const RecordSet& rs, std::string_view name) {
  Variant v = rs.Field(name);
  if (v.IsNull() || v.IsEmpty()) return 0;
  return v.ToInt16();
}

int32_t Long(const RecordSet& rs, std::string_view name) {
  Variant v = rs.Field(name);
  if (v.IsNull() || v.IsEmpty()) return 0;
  return v.ToInt32();
}

// Gives the XML text for flags, unlike the 1 or 0 written to the database.
const char* Flag(bool v) { return v ? "True" : "False"; }

void Element(std::string& out, std::string_view name, std::string_view value) {
  AppendElement(out, name, value);
}

}  // namespace

// The text goes through Variant's integer conversion, so "3" stores 3.
void D_Channel::SetNamedRule(std::string_view v) { namedRule_ = Variant(std::string(v)).ToInt32(); }

void D_Channel::Init(int32_t id) {
  Chained("D_Channel.Init()", [&] {
    auto conn = Site::Connect(connectionString_);
    RecordSet rs = conn->Query(
        "select ChannelID, ChannelName, ParentID, Order_, ChannelPath, ImagePath, NamedRule, "
        "FileExpend, TitleListNum, IndexPage, IndexTemplate, DetailTemplate, IsClose, "
        "HideFields, ArchiveDay, ArchiveNum, HasChild, AncestorIDs, StateAfterAdd, IndexCount, "
        "IsPublicBy from Channel where ChannelID = ?",
        {Variant(id)});
    // An ID with no row returns here and leaves every property as it was.
    if (rs.Eof()) return;
    channelID_ = Long(rs, "ChannelID");
    channelName_ = rs.Text("ChannelName");
    parentID_ = Long(rs, "ParentID");
    order_ = Short(rs, "Order_");
    channelPath_ = rs.Text("ChannelPath");
    imagePath_ = rs.Text("ImagePath");
    namedRule_ = Long(rs, "NamedRule");
    fileExpend_ = rs.Text("FileExpend");
    titleListNum_ = Short(rs, "TitleListNum");
    indexPage_ = rs.Text("IndexPage");
    indexTemplate_ = rs.Text("IndexTemplate");
    detailTemplate_ = rs.Text("DetailTemplate");
    isClose_ = rs.Bool("IsClose");
    hideFields_ = rs.Text("HideFields");
    archiveDay_ = Short(rs, "ArchiveDay");
    archiveNum_ = Short(rs, "ArchiveNum");
    hasChild_ = rs.Bool("HasChild");
    ancestorIDs_ = rs.Text("AncestorIDs");
    stateAfterAdd_ = Short(rs, "StateAfterAdd");
    indexCount_ = Short(rs, "IndexCount");
    isPublicBy_ = rs.Bool("IsPublicBy");
  });
}

std::string D_Channel::GetXML() const {
  using SystemCommon::EncodeXml;
  std::string x = "<Channel>";
  // Text properties are escaped with EncodeXml before being appended, numbers go in as decimal
  // digits and flags as True or False. Readers see the elements in the order of these calls.
  Element(x, "ChannelID", std::to_string(channelID_));
  Element(x, "ChannelName", EncodeXml(channelName_));
  Element(x, "ParentID", std::to_string(parentID_));
  Element(x, "Order_", std::to_string(order_));
  Element(x, "ChannelPath", EncodeXml(channelPath_));
  Element(x, "ImagePath", EncodeXml(imagePath_));
  Element(x, "NamedRule", std::to_string(namedRule_));
  Element(x, "TitleListNum", std::to_string(titleListNum_));
  Element(x, "IndexPage", EncodeXml(indexPage_));
  Element(x, "IndexTemplate", EncodeXml(indexTemplate_));
  Element(x, "DetailTemplate", EncodeXml(detailTemplate_));
  Element(x, "IsClose", Flag(isClose_));
  Element(x, "HideFields", EncodeXml(hideFields_));
  Element(x, "ArchiveDay", std::to_string(archiveDay_));
  Element(x, "ArchiveNum", std::to_string(archiveNum_));
  // HasChild is written by hand rather than through Element, with its tags exactly as these
  // literals spell them.
  x += "<HasChild >";
  x += Flag(hasChild_);
  x += "</HasChild >";
  // FileExpend comes after HasChild here, not after NamedRule as in the query.
  Element(x, "FileExpend", EncodeXml(fileExpend_));
  Element(x, "AncestorIDs", EncodeXml(ancestorIDs_));
  Element(x, "StateAfterAdd", std::to_string(stateAfterAdd_));
  Element(x, "IndexCount", std::to_string(indexCount_));
  Element(x, "IsPublicBy", Flag(isPublicBy_));
  x += "</Channel>";
  return x;
}

void D_Channel::Insert(Connection& conn) {
  Chained("D_Channel.Insert()", [&] {
    // HasChild, HideFields, ArchiveDay and ArchiveNum are not sent, so a new channel gets the
    // table's values for them. AncestorIDs and ParentID are taken as the caller set them, since
    // nothing here computes them.
    const int64_t id = conn.Insert("Channel", "ChannelID",
                                   {
                                       {"ChannelName", Variant(channelName_)},
                                       {"ParentID", Variant(parentID_)},
                                       {"Order_", Variant(static_cast<int>(order_))},
                                       {"ChannelPath", Variant(channelPath_)},
                                       {"ImagePath", Variant(imagePath_)},
                                       {"NamedRule", Variant(namedRule_)},
                                       {"FileExpend", Variant(fileExpend_)},
                                       {"TitleListNum", Variant(static_cast<int>(titleListNum_))},
                                       {"IndexPage", Variant(indexPage_)},
                                       {"IndexTemplate", Variant(indexTemplate_)},
                                       {"DetailTemplate", Variant(detailTemplate_)},
                                       {"IsClose", Variant(isClose_ ? 1 : 0)},
                                       {"AncestorIDs", Variant(ancestorIDs_)},
                                       {"StateAfterAdd", Variant(static_cast<int>(stateAfterAdd_))},
                                       {"IndexCount", Variant(static_cast<int>(indexCount_))},
                                       {"IsPublicBy", Variant(isPublicBy_ ? 1 : 0)},
                                   });
    // The returned key replaces any ChannelID set before the call.
    channelID_ = static_cast<int32_t>(id);
  });
}

void D_Channel::Update(Connection& conn) {
  Chained("D_Channel.Update()", [&] {
    // ParentID, Order_, ChannelPath, ImagePath, AncestorIDs, HideFields, ArchiveDay, ArchiveNum
    // and HasChild stay as stored. The row is picked by the held ChannelID.
    conn.Execute(
        "update Channel set ChannelName = ?, NamedRule = ?, FileExpend = ?, TitleListNum = ?, "
        "IndexPage = ?, IndexTemplate = ?, DetailTemplate = ?, IsClose = ?, StateAfterAdd = ?, "
        "IndexCount = ?, IsPublicBy = ? where ChannelID = ?",
        {Variant(channelName_), Variant(namedRule_), Variant(fileExpend_),
         Variant(static_cast<int>(titleListNum_)), Variant(indexPage_), Variant(indexTemplate_),
         Variant(detailTemplate_), Variant(isClose_ ? 1 : 0),
         Variant(static_cast<int>(stateAfterAdd_)), Variant(static_cast<int>(indexCount_)),
         Variant(isPublicBy_ ? 1 : 0), Variant(channelID_)});
  });
}

TAVRO_REGISTER_CLASS(D_Channel);

}  // namespace tavro
