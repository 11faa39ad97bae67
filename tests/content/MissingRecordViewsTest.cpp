// The channel views on a channel or extra page that does not exist answer with empty values; a
// list value the GB2312 code page cannot hold reaches an XML reader intact.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChannelFixture.h"
#include "content/D_Additive.h"
#include "content/D_Channel.h"
#include "platform/Xml.h"

namespace tavro::test {
namespace {

// Every text/xml answer checked below begins with this declaration, followed by one style-sheet
// instruction.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
// The position trail of a channel that does not exist holds only this home link and one separator.
const std::string kHome = "<a href=\"/index.html\" target=\"_blank\">首页</a>";
const std::string kSeparator = "<span class=\"font_text_1\">-</span>";

std::string StyleSheet(const std::string& path) {
  return "<?xml-stylesheet type=\"text/xsl\" href=\"" + path + "\"?>";
}

class MissingRecordViews : public ChannelTest {};

// `Init` on an id with no row sets the id to 0 and leaves properties that were set beforehand as
// they were.
TEST_F(MissingRecordViews, InitOnAMissingRowKeepsTheProperties) {
  D_Channel channel;
  channel.SetConnectionString(connectionString());
  channel.SetChannelName("kept");
  channel.Init(9999);
  EXPECT_EQ(channel.ChannelID(), 0);
  EXPECT_EQ(channel.ChannelName(), "kept");

  D_Additive additive;
  additive.SetConnectionString(connectionString());
  additive.SetAdditiveName("kept");
  additive.Init(9999);
  EXPECT_EQ(additive.AdditiveID(), 0);
  EXPECT_EQ(additive.AdditiveName(), "kept");
}

TEST_F(MissingRecordViews, ChannelViewsAnswerEmptyValues) {
  // A default-constructed channel's XML stands for the answer to a missing row; checking its id
  // and name first keeps the later comparisons from passing on a wrong default.
  const std::string emptyChannel = D_Channel().GetXML();
  ASSERT_NE(emptyChannel.find("<ChannelID>0</ChannelID><ChannelName></ChannelName>"),
            std::string::npos)
      << emptyChannel;

  // View on a missing id answers the trail, the empty channel and an empty records element, in the
  // same shape as a real channel.
  RecordingResponse view = Call("XMLChannel.View", InProcessRequest().Query("ChannelID", "9999"));
  EXPECT_EQ(view.ContentType(), "text/xml");
  EXPECT_EQ(view.Body(), std::string(kDeclaration) + StyleSheet("/cms/Xsl/channel/view.xsl") +
                             "<node><PositionURL>" + kHome + kSeparator + "</PositionURL>" +
                             emptyChannel + "<records /></node>");

  // Update answers the channel XML on its own, with no node wrapper.
  RecordingResponse update =
      Call("XMLChannel.Update", InProcessRequest().Query("ChannelID", "9999"));
  EXPECT_EQ(update.Body(),
            std::string(kDeclaration) + StyleSheet("/cms/Xsl/channel/update.xsl") + emptyChannel);
}

TEST_F(MissingRecordViews, AdditiveUpdateAnswersEmptyValues) {
  RecordingResponse r =
      Call("XMLChannel.AdditiveUpdate", InProcessRequest().Query("AdditiveID", "9999"));
  EXPECT_EQ(r.ContentType(), "text/xml");
  // For a missing row the flag reads "False" and the numbers read 0.
  EXPECT_EQ(r.Body(), std::string(kDeclaration) +
                          StyleSheet("/cms/Xsl/channel/additive/update.xsl") +
                          "<Additive><AdditiveID>0</AdditiveID><AdditiveName></AdditiveName>"
                          "<ChannelID>0</ChannelID><AdditiveTemplate></AdditiveTemplate>"
                          "<FileName></FileName><IsPublicBy>False</IsPublicBy></Additive>");
  // The number and the right are still checked.
  EXPECT_EQ(ErrorOf(Call("XMLChannel.AdditiveUpdate").Body()),
            "AdditiveID | 附带发布编号不能为空！");
}

// The values of every <field> of the document's records, as an XML reader reads them.
std::vector<std::string> FieldValues(const std::string& bytes) {
  // Reads the text of every field in every record of the root's first records element, in document
  // order, with a real XML reader rather than string search.
  std::vector<std::string> values;
  const Xml::Document doc = Xml::Document::LoadBytes(bytes);
  const Xml::Node records = doc.Root().FirstChild("records");
  for (const Xml::Node& record : records.Children("record")) {
    for (const Xml::Node& field : record.Children("field")) values.push_back(field.Text());
  }
  return values;
}

TEST_F(MissingRecordViews, ListValuesOutsideTheCodePageReachAnXmlReader) {
  const int channel = AddChannel("新闻", 0, "/news");
  // The name mixes characters GB2312 cannot hold (the emoji, the musical symbol) with "]]>", which
  // would end a CDATA section if it were copied in unchanged.
  const std::string name = "笑脸 😀 café ]]> 𝄞 end";
  conn().Insert("Additive", "AdditiveID",
                {{"AdditiveName", Variant(name)},
                 {"ChannelID", Variant(channel)},
                 {"AdditiveTemplate", Variant("/templates/a.html")},
                 {"FileName", Variant("a.html")},
                 {"IsPublicBy", Variant(1)}});
  RecordingResponse r =
      Call("XMLChannel.View", InProcessRequest().Query("ChannelID", std::to_string(channel)));
  ASSERT_EQ(r.CharSet(), "GB2312");
  // The emoji stands between two sections as a reference; "é" is a GB2312 character.
  EXPECT_NE(r.Bytes().find("]]>&#128512;<![CDATA["), std::string::npos) << r.Body();
  const std::vector<std::string> values = FieldValues(r.Bytes());
  // At least two fields are required so that index 1 is in range; the second field read must come
  // back as the exact stored name.
  ASSERT_GE(values.size(), 2u) << r.Body();
  EXPECT_EQ(values[1], name);
}

}  // namespace
}  // namespace tavro::test
