/*
 * Builds the XML answers of the channel administration pages: a channel's view with its position
 * trail and extra pages, the list of all channels, the editors of a channel and of an extra page,
 * and the home page settings with the site's own extra pages. Each command runs inside
 * RunListCommand, loads rows through D_Channel, D_Additive or D_PageCount with the application's
 * connection string, and writes one GB2312 text/xml answer. The trail comes from
 * XMLArticle::PositionTrail.
 */
#include "content/XMLChannel.h"

#include "content/D_Additive.h"
#include "content/D_Channel.h"
#include "content/XMLArticle.h"
#include "frame/D_PageCount.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "store/Store.h"

namespace tavro {

// ListXML is registered as a signed-in read command; the others as plain read commands.
TAVRO_REGISTER_CLASS(XMLChannel);
TAVRO_REGISTER_READ_COMMAND(XMLChannel, View);
TAVRO_REGISTER_SIGNED_IN_READ_COMMAND(XMLChannel, ListXML);
TAVRO_REGISTER_READ_COMMAND(XMLChannel, Update);
TAVRO_REGISTER_READ_COMMAND(XMLChannel, AdditiveUpdate);
TAVRO_REGISTER_READ_COMMAND(XMLChannel, IndexUpdate);

namespace {

using namespace SystemCommon;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";

// The path is written unescaped; each caller here passes a fixed path.
std::string StyleSheet(const std::string& path) {
  return "<?xml-stylesheet type=\"text/xsl\" href=\"" + path + "\"?>";
}

void WriteXml(Response& response, const std::string& xml) {
  response.SetContentType("text/xml");
  response.SetCharSet("GB2312");
  WriteOut(response, xml);
}

// The extra pages of a channel (0: the site's own), as an unpaged records element.
std::string AdditiveRecords(const std::string& connectionString, int32_t channelID) {
  D_PageCount pageCount;
  pageCount.SetConnectionString(connectionString);
  // Unpaged; channel 0 lists the extra pages of the site's home page.
  return pageCount.GetAbs(
      "select AdditiveID,AdditiveName,FileName,AdditiveTemplate,IsPublicBy from Additive "
      "where ChannelID = ? order by AdditiveID",
      {Variant(channelID)});
}

// The channel row; a channel that does not exist gives the empty values of a new D_Channel.
D_Channel LoadChannel(const std::string& connectionString, int32_t channelID) {
  D_Channel channel;
  channel.SetConnectionString(connectionString);
  // Init leaves a missing channel with ID 0 and empty texts, which GetXML then writes.
  channel.Init(channelID);
  return channel;
}

}  // namespace

std::string XMLChannel::GetPositionURLText(int32_t channelID) {
  try {
    return Chained("XMLChannel.GetPositionURLText()", [&] {
      return XMLArticle::PositionTrail(Application_->Get("ConnectionString").ToText(), channelID,
                                       false);
    });
  } catch (...) {
    // Any error is answered with the error-back form, and the caller gets an empty string.
    WriteErrorBack(*Response_, CurrentError());
    return {};
  }
}

void XMLChannel::View() {
  RunListCommand(*Response_, [&] {
    const int32_t channelID = GetQueryInt(*Request_, "ChannelID");
    if (channelID == 0) Raise(ErrNo::Input, "ChannelID", "频道编号不能为空！");
    CheckPurview("AF001", *Session_, channelID);
    const std::string connectionString = Application_->Get("ConnectionString").ToText();
    const D_Channel channel = LoadChannel(connectionString, channelID);
    // Unlike GetPositionURLText, errors of the trail are passed on to RunListCommand instead of
    // being written as the error-back form.
    const std::string trail = Chained("XMLChannel.GetPositionURLText()", [&] {
      return XMLArticle::PositionTrail(connectionString, channelID, false);
    });
    WriteXml(*Response_, std::string(kDeclaration) + StyleSheet("/cms/Xsl/channel/view.xsl") +
                             "<node><PositionURL>" + trail + "</PositionURL>" + channel.GetXML() +
                             AdditiveRecords(connectionString, channelID) + "</node>");
  });
}

void XMLChannel::ListXML() {
  RunListCommand(*Response_, [&] {
    D_PageCount pageCount;
    pageCount.SetConnectionString(Application_->Get("ConnectionString").ToText());
    const std::string records = pageCount.GetAbs(
        "select ChannelID,ChannelName,ParentID,Order_ from Channel order by Order_ asc");
    WriteXml(*Response_, std::string(kDeclaration) + "<node>" + records + "</node>");
  });
}

void XMLChannel::Update() {
  RunListCommand(*Response_, [&] {
    const int32_t channelID = GetQueryInt(*Request_, "ChannelID");
    if (channelID == 0) Raise(ErrNo::Input, "ChannelID", "频道编号不能为空！");
    // The channel number is checked before the right, and the Admin right is checked with channel
    // 0.
    CheckPurview("Admin", *Session_, 0);
    const D_Channel channel =
        LoadChannel(Application_->Get("ConnectionString").ToText(), channelID);
    // The channel element is the document's root, without a node wrapper.
    WriteXml(*Response_, std::string(kDeclaration) + StyleSheet("/cms/Xsl/channel/update.xsl") +
                             channel.GetXML());
  });
}

void XMLChannel::AdditiveUpdate() {
  RunListCommand(*Response_, [&] {
    CheckPurview("Admin", *Session_, 0);
    const int32_t additiveID = GetQueryInt(*Request_, "AdditiveID");
    if (additiveID == 0) Raise(ErrNo::Input, "AdditiveID", "附带发布编号不能为空！");
    D_Additive additive;
    additive.SetConnectionString(Application_->Get("ConnectionString").ToText());
    // An extra page that does not exist gives empty values.
    additive.Init(additiveID);
    WriteXml(*Response_, std::string(kDeclaration) +
                             StyleSheet("/cms/Xsl/channel/additive/update.xsl") +
                             additive.GetXML());
  });
}

void XMLChannel::IndexUpdate() {
  RunListCommand(*Response_, [&] {
    try {
      CheckPurview("Admin", *Session_, 0);
      const Application& app = *Application_;
      // The home page settings come from the application values, each escaped.
      auto setting = [&](const char* key) { return EncodeXml(app.Get(key).ToText()); };
      WriteXml(*Response_,
               std::string(kDeclaration) + StyleSheet("/cms/Xsl/channel/index/view.xsl") +
                   "<node><index><indexName>" + setting("indexName") + "</indexName><indexPath>" +
                   setting("indexPath") + "</indexPath><indexTemplatePath>" +
                   setting("indexTemplatePath") + "</indexTemplatePath><isPublicBy>" +
                   setting("isPublicBy") + "</isPublicBy></index>" +
                   AdditiveRecords(app.Get("ConnectionString").ToText(), 0) + "</node>");
    } catch (...) {
      // The error is passed on with its source and description prefixed, so RunListCommand reports
      // where it came from.
      CmsError e = CurrentError();
      e.SetSource("XMLChannel.IndexUpdate() - " + e.Source());
      e.SetDescription("提取频道信息：首页信息－" + e.Description());
      throw e;
    }
  });
}

}  // namespace tavro
