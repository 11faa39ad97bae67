/*
 * Loads, writes and serializes one Additive row. Init opens its own connection from the stored
 * connection string, while Insert and Update run on the connection the caller passes in.
 * IsPublicBy goes to the database as 1 or 0 and into the XML as True or False.
 */
#include "content/D_Additive.h"

#include "frame/SystemCommon.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(D_Additive);

void D_Additive::Init(int32_t id) {
  Chained("D_Additive.Init()", [&] {
    auto conn = Site::Connect(connectionString_);
    RecordSet rs = conn->Query(
        "select AdditiveID, AdditiveName, ChannelID, AdditiveTemplate, FileName, IsPublicBy "
        "from Additive where AdditiveID = ?",
        {Variant(id)});
    // A fresh object given an ID with no row therefore still reports AdditiveID 0.
    if (rs.Eof()) return;
    additiveID_ = static_cast<int32_t>(rs.Int("AdditiveID"));
    additiveName_ = rs.Text("AdditiveName");
    channelID_ = static_cast<int32_t>(rs.Int("ChannelID"));
    additiveTemplate_ = rs.Text("AdditiveTemplate");
    fileName_ = rs.Text("FileName");
    isPublicBy_ = rs.Bool("IsPublicBy");
  });
}

std::string D_Additive::GetXML() const {
  using SystemCommon::EncodeXml;
  return "<Additive><AdditiveID>" + std::to_string(additiveID_) + "</AdditiveID><AdditiveName>" +
         EncodeXml(additiveName_) + "</AdditiveName><ChannelID>" + std::to_string(channelID_) +
         "</ChannelID><AdditiveTemplate>" + EncodeXml(additiveTemplate_) +
         "</AdditiveTemplate><FileName>" + EncodeXml(fileName_) + "</FileName><IsPublicBy>" +
         (isPublicBy_ ? "True" : "False") + "</IsPublicBy></Additive>";
}

void D_Additive::Insert(Connection& conn) {
  Chained("D_Additive.Insert()", [&] {
    // The AdditiveID held before the call is not sent; the key that conn.Insert returns, narrowed
    // to 32 bits, replaces it.
    additiveID_ =
        static_cast<int32_t>(conn.Insert("Additive", "AdditiveID",
                                         {{"AdditiveName", Variant(additiveName_)},
                                          {"ChannelID", Variant(channelID_)},
                                          {"AdditiveTemplate", Variant(additiveTemplate_)},
                                          {"FileName", Variant(fileName_)},
                                          {"IsPublicBy", Variant(isPublicBy_ ? 1 : 0)}}));
  });
}

void D_Additive::Update(Connection& conn) {
  Chained("D_Additive.Update()", [&] {
    // The row is picked by the held AdditiveID, so Init, Insert or SetAdditiveID must have set it
    // first.
    conn.Execute(
        "update Additive set IsPublicBy = ?, AdditiveName = ?, AdditiveTemplate = ?, FileName = ? "
        "where AdditiveID = ?",
        {Variant(isPublicBy_ ? 1 : 0), Variant(additiveName_), Variant(additiveTemplate_),
         Variant(fileName_), Variant(additiveID_)});
  });
}

}  // namespace tavro
