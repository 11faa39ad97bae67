/*
 * Resolves an Additive tag to an extra page and renders a reference to it. Init reads AdditiveID,
 * AdditiveName and ChannelID; Parse finds the page by ID, or else by name among the site, the
 * channel's ancestors and the channel. It then prefixes the file name with that channel's path and
 * returns a script element for ".js" files and an include directive for all others.
 */
#include "template/T_Additive.h"

#include <charconv>
#include <vector>

#include "frame/IdList.h"
#include "frame/SystemCommon.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "store/Store.h"
#include "template/TemplateCommon.h"

namespace tavro {
namespace {}  // namespace

void T_Additive::Init(std::string_view tagBlock) {
  SetTagBlock(tagBlock);
  Chained("T_Additive.GetTagInfo()", [&] { GetTagInfo(); });
}

void T_Additive::GetTagInfo() {
  additiveId_ = NumberAttribute("AdditiveID", 0);
  // Negative IDs become 0, which sends Parse to the lookup by name.
  if (additiveId_ < 0) additiveId_ = 0;
  additiveName_ = TrimmedAttribute("AdditiveName");
  const int32_t channel = NumberAttribute("ChannelID", 0);
  SetChannelID(channel > 0 ? channel : 0);
}

std::string T_Additive::GetChannelPath(int32_t channelId) {
  return Chained("T_Additive.GetChannelPath()", [&]() -> std::string {
    // Channel 0 is the site, whose path is the root.
    if (channelId == 0) return "/";
    RecordSet rs = Conn().CachedQuery("SELECT ChannelPath FROM Channel WHERE ChannelID = ?",
                                      {Variant(channelId)});
    // A page whose channel has no row raises Missing.
    if (rs.Eof()) Raise(ErrNo::Missing, "ChannelRS", "频道记录集为空！！");
    return rs.Text(0);
  });
}

std::string T_Additive::Parse() {
  return Chained("T_Additive.Parse()", [&]() -> std::string {
    Connection& conn = Conn();
    RecordSet page = [&] {
      if (additiveId_ > 0) {
        return conn.CachedQuery("SELECT ChannelID, FileName FROM Additive WHERE AdditiveID = ?",
                                {Variant(additiveId_)});
      }
      // The site (0), the channel's ancestors, the channel: the nearest page wins.
      std::vector<int32_t> channels{0};
      if (ChannelID() != 0) {
        RecordSet ch = conn.CachedQuery("SELECT AncestorIDs FROM Channel WHERE ChannelID = ?",
                                        {Variant(ChannelID())});
        if (!ch.Eof()) {
          // Without a channel row only the site and the channel itself are searched.
          for (int32_t id : ReadIdList(ch.Text(0))) channels.push_back(id);
        }
      }
      channels.push_back(ChannelID());
      std::string sql =
          "SELECT ChannelID, FileName FROM Additive WHERE lower(AdditiveName) = ? AND ChannelID IN "
          "(";
      // Both sides are lowercased, so names match regardless of case.
      Params params{Variant(Ascii::Lower(additiveName_))};
      for (size_t i = 0; i < channels.size(); ++i) {
        sql += i ? ",?" : "?";
        params.emplace_back(channels[i]);
      }
      // Only the first row is used, the match with the highest ChannelID.
      sql += ") ORDER BY ChannelID DESC";
      return conn.CachedQuery(sql, params);
    }();
    // No matching page renders nothing.
    if (page.Eof()) return {};
    const int32_t channel = static_cast<int32_t>(page.Int(0));
    const std::string fileName = page.Text(1);
    std::string address = GetChannelPath(channel);
    if (address.empty() || address.back() != '/') address += '/';
    address += fileName;
    if (Ascii::EndsWithNoCase(address, ".js")) {
      // The address is XML-encoded inside the script attribute; the include path is inserted as it
      // is.
      return "<script language=\"javascript\" src=\"" + SystemCommon::EncodeXml(address) +
             "\"></script>";
    }
    return "<!--#include file=\"" + address + "\" -->";
  });
}

TAVRO_REGISTER_CLASS(T_Additive);

}  // namespace tavro
