/*
 * Runs the channel archive commands: export a channel's articles to a file, view a page of an
 * archive's articles, and import either a chosen list or the whole archive into a channel. Every
 * command checks the Admin purview first. Export and both imports report progress through
 * WriteInfo and record the action with WriteLog. The view command instead returns text/xml in the
 * site code page. Archive files are located under the web root by ArchiveCommon::ArchiveAt and
 * parsed by ArchiveCommon::Parse into a handler, whose collected records feed the view page or
 * ArchiveImport.
 */
#include "archive/ActionArchive.h"

#include <string>

#include "archive/ArchiveCommon.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveImport.h"
#include "frame/Purview.h"
#include "frame/SystemCommon.h"
#include "host/CommandList.h"
#include "platform/Ascii.h"
#include "platform/CmsError.h"
#include "site/Site.h"
#include "store/Store.h"

namespace tavro {

TAVRO_REGISTER_CLASS(ActionArchive);
TAVRO_REGISTER_COMMAND(ActionArchive, ArticleExport);
TAVRO_REGISTER_READ_COMMAND(ActionArchive, ArticleViewFromXML);
TAVRO_REGISTER_COMMAND(ActionArchive, ArticleInputByList);
TAVRO_REGISTER_COMMAND(ActionArchive, ArticleImportAll);

using namespace SystemCommon;

namespace {

std::string BoolText(bool b) { return b ? "True" : "False"; }

}  // namespace

void ActionArchive::ArticleExport() {
  Response& out = *Response_;
  // Declared outside the body so the back link written after RunProgressCommand can use it; it
  // stays 0 if the body stops before reading the form.
  int32_t channelID = 0;
  RunProgressCommand(out, "ActionArchive.Archive()", "导出频道内容", [&] {
    CheckPurview("Admin", *Session_, 0);
    WriteInfo(out, "接收页面数据...");
    channelID = GetFormInt(*Request_, "ChannelID");
    const bool isDelRecord = GetFormInt(*Request_, "IsDelRecord") == 1;
    const bool textOnly = GetFormInt(*Request_, "TextOnly") == 1;
    const std::string startTime = GetForm(*Request_, "StartTime");
    const std::string endTime = GetForm(*Request_, "EndTime");
    const std::string filePath = GetForm(*Request_, "FilePath");
    const std::string fileName = GetForm(*Request_, "FileName");
    const bool isOutputCustomField = GetRequestBool(*Request_, "IsOutputCustomField");
    // At least one of the two times is required; an open start or an open end is accepted.
    if (Ascii::TrimBlanks(startTime).empty() && Ascii::TrimBlanks(endTime).empty()) {
      Raise(ErrNo::Input, "Time", "时间不能为空！");
    }

    auto conn = Site::Connect(*Application_);
    // An empty scalar means no Channel row has this id, so the export stops before any output is
    // produced.
    if (conn->Scalar("select ChannelID from Channel where ChannelID = ?", {Variant(channelID)})
            .IsEmpty()) {
      Raise(ErrNo::Input, "ChannelID", "频道不存在");
    }
    WriteInfo(out, "开始导出频道内容信息...");
    ArchiveExport exporter;
    exporter.SetChannelID(channelID);
    exporter.SetStartTime(startTime);
    exporter.SetEndTime(endTime);
    exporter.SetTextOnly(textOnly);
    exporter.SetIsDelRecord(isDelRecord);
    exporter.SetIsExportCustomField(isOutputCustomField);
    // The two parts are joined as they are, so FilePath must end with its own separator, e.g.
    // "backup/" and "a.xml" give "backup/a.xml".
    exporter.SetOutputPath(filePath + fileName);
    // Every setting is applied before Init, and Export runs last.
    exporter.Init(*objSC_, *conn);
    exporter.Export();
    WriteInfo(out, "导出频道信息内容成功！！");
    WriteLog(*conn, SessionAdminId(*Session_), "导出频道内容",
             "编号：" + std::to_string(channelID));
  });
  // The back link targets the view of channelID, which is 0 when the body stopped before reading
  // ChannelID.
  WriteScript(
      out, "setBackURL('/cms/xml/channel/view.asp?ChannelID=" + std::to_string(channelID) + "')");
}

void ActionArchive::ArticleViewFromXML() {
  Response& out = *Response_;
  RunListCommand(out, [&] {
    Chained("ActionArchive.ArticleViewFromXML", [&] {
      CheckPurview("Admin", *Session_, 0);
      const std::string xmlPath = GetRequest(*Request_, "XmlPath");
      const std::string keywords = GetRequest(*Request_, "Keywords");
      const int32_t startIndex = GetRequestInt(*Request_, "StartIndex");
      const int32_t number = GetRequestInt(*Request_, "Number");
      const int32_t channelID = GetRequestInt(*Request_, "ChannelID");
      const bool textOnly = GetRequestBool(*Request_, "TextOnly");
      const bool isInputCustomField = GetRequestBool(*Request_, "IsInputCustomField");

      const ArchiveCommon::Location archive =
          ArchiveCommon::ArchiveAt(Server_->WebRoot(), xmlPath, "XmlPath");
      ArchiveViewContentHandler handler;
      handler.SetStartIndex(startIndex);
      handler.SetNumber(number);
      handler.SetKeywords(keywords);
      ArchiveCommon::Parse(archive.file, handler);

      // The start of the next page, or -1 when this one is the last.
      const int32_t endIndex =
          number <= 0 || handler.Shown() < number ? -1 : handler.EndIndex() + 1;
      const std::string codePage = Site::CodePage();
      // The declaration and the response charset both come from the site code page; only the
      // declaration lowercases it.
      std::string xml = "<?xml version=\"1.0\" encoding=\"" + Ascii::Lower(codePage) +
                        "\" ?><?xml-stylesheet type=\"text/xsl\" "
                        "href=\"/cms/xsl/channel/backup/list.xsl\"?>";
      xml += "<Article><Information>";
      auto element = [&xml](const char* name, const std::string& text) {
        xml += std::string("<") + name + ">" + EncodeXml(text) + "</" + name + ">";
      };
      element("XmlPath", xmlPath);
      element("StartIndex", std::to_string(startIndex));
      element("EndIndex", std::to_string(endIndex));
      element("Number", std::to_string(number));
      element("Keywords", keywords);
      element("ChannelID", std::to_string(channelID));
      element("TextOnly", BoolText(textOnly));
      element("IsInputCustomField", BoolText(isInputCustomField));
      // XmlRecords is already markup and is inserted without EncodeXml.
      xml += "</Information><Records>" + handler.XmlRecords() + "</Records></Article>";
      out.SetContentType("text/xml");
      out.SetCharSet(codePage);
      WriteOut(out, xml);
    });
  });
}

void ActionArchive::ArticleInputByList() {
  Response& out = *Response_;
  RunCommand(out, "ActionArchive-ArticleInputByList()", "导入出错", [&] {
    CheckPurview("Admin", *Session_, 0);
    WriteInfo(out, "接收页面数据...");
    const std::string article = GetRequest(*Request_, "Article");
    const std::string xmlPath = GetRequest(*Request_, "XmlPath");
    const int32_t startIndex = GetRequestInt(*Request_, "StartIndex");
    const int32_t endIndex = GetRequestInt(*Request_, "EndIndex");
    const int32_t channelID = GetRequestInt(*Request_, "ChannelID");
    const bool textOnly = GetRequestBool(*Request_, "TextOnly");
    const bool isInputCustomField = GetRequestBool(*Request_, "IsInputCustomField");
    WriteInfo(out, "开始提取记录...");

    const ArchiveCommon::Location archive =
        ArchiveCommon::ArchiveAt(Server_->WebRoot(), xmlPath, "XmlPath");
    ArchiveInputContentHandler handler;
    handler.SetStartIndex(startIndex);
    handler.SetEndIndex(endIndex);
    // The handler gets the index range and the Article list from the view page before parsing.
    handler.SetArticleList(article);
    ArchiveCommon::Parse(archive.file, handler);
    WriteInfo(out, "开始导入记录...");

    auto conn = Site::Connect(*Application_);
    ArchiveImport importer;
    importer.SetXmlString(handler.XmlRecords());
    importer.SetChannelID(channelID);
    importer.SetXmlPath(xmlPath);
    // The archive's channel path, text-only flag and invalid-byte flag come from the parse, so
    // parsing must finish first. Text-only applies when either the archive or the request asks for
    // it.
    importer.SetOldChannelPath(handler.ChannelPath());
    importer.SetInvalidBytesSeen(handler.InvalidBytesSeen());
    importer.SetTextOnly(handler.TextOnly() || textOnly);
    importer.SetIsImportCustomField(isInputCustomField);
    importer.Init(*objSC_, *conn);
    importer.InputArticle();

    WriteInfo(out, "导入记录成功！！");
    WriteLog(*conn, SessionAdminId(*Session_), "导入频道内容",
             "编号：" + std::to_string(channelID));
    // Unlike the export, the back link here is written inside the command body.
    WriteScript(
        out, "setBackURL('/CMS/Xml/Channel/View.asp?ChannelID=" + std::to_string(channelID) + "')");
  });
}

void ActionArchive::ArticleImportAll() {
  Response& out = *Response_;
  RunCommand(out, "ActionArchive-ArticleImportAll()", "导入出错", [&] {
    CheckPurview("Admin", *Session_, 0);
    WriteInfo(out, "接收页面数据...");
    const std::string xmlPath = GetRequest(*Request_, "XmlPath");
    const int32_t channelID = GetRequestInt(*Request_, "ChannelID");
    const bool textOnly = GetRequestBool(*Request_, "TextOnly");
    const bool isInputCustomField = GetRequestBool(*Request_, "IsInputCustomField");
    WriteInfo(out, "开始导入记录...");

    auto conn = Site::Connect(*Application_);
    // The importer is also the parse handler: Init runs first, then Parse reads the file named by
    // importer.Archive() and feeds the whole archive to the importer itself.
    ArchiveImportAll importer;
    importer.SetXmlPath(xmlPath);
    importer.SetChannelID(channelID);
    importer.SetTextOnly(textOnly);
    importer.SetIsImportCustomField(isInputCustomField);
    importer.Init(*objSC_, *conn);
    ArchiveCommon::Parse(importer.Archive().file, importer);

    WriteInfo(out, "导入记录成功！！");
    WriteLog(*conn, SessionAdminId(*Session_), "导入频道内容",
             "编号：" + std::to_string(channelID));
    WriteScript(
        out, "setBackURL('/CMS/Xml/Channel/View.asp?ChannelID=" + std::to_string(channelID) + "')");
  });
}

}  // namespace tavro
