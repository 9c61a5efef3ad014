// Script values as typed XML texts, path access into a game-state tree, XML files.

#include <tinyxml.h>

#include <fstream>

#include "foundation/archive.h"
#include "foundation/tests/case_name.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/text_table.h"
#include "script/run/var_xml.h"
#include "script/tests/value_makers.h"

using namespace testvals;
using CSS::Var;

namespace {

struct ToXmlCase {
  const char* name;
  std::function<Var()> value;
  const char* text;
};
std::ostream& operator<<(std::ostream& os, const ToXmlCase& c) { return os << c.name; }

Var IntTarget() {
  static Var target = I(7);
  Var ref;
  ref.SetReference(&target);
  return ref;
}

const ToXmlCase kToXml[] = {
    {"int", [] { return I(42); }, "~i_42"},
    {"reference_to_int", IntTarget, "~i_7"},
    {"float", [] { return F(1.5f); }, "~f_1.500000"},
    {"bool", [] { return B(true); }, "~b_1"},
    {"literal", [] { return Lit("abc"); }, "~s_abc"},
    {"string", [] { return Str("a b"); }, "~s_a b"},
    {"unicode", [] { return Uni(u"\u00e9\u4e2d"); }, "~u_\xc3\xa9\xe4\xb8\xad"},
    {"high_byte_text", [] { return Lit("caf\xe9"); }, "~u_caf\xc3\xa9"},
    {"text_table_key", [] { return Lit("#greeting"); },
     "~u_Gr\xc3\xbc\xc3\x9f"
     "e"},
    {"unknown_key_as_the_table_shows_it", [] { return Lit("#nokey"); }, "~u_nokey"},
    {"array",
     [] {
       return Arr({I(1), I(2)});
     },
     "(invalid)"},
    {"nil", [] { return Nil(); }, "(invalid)"},
};

class ToXmlText : public ::testing::TestWithParam<ToXmlCase> {
 protected:
  void SetUp() override {
    std::vector<uint8_t> table;
    ASSERT_TRUE(base::BuildTextTable({},
                                     {{"greeting",
                                       {"Gr\xc3\xbc\xc3\x9f"
                                        "e"}}},
                                     table));
    ASSERT_TRUE(base::TextTable::Get().LoadMemory(table.data(), table.size()));
  }
  void TearDown() override { base::TextTable::Get().Clear(); }
};

TEST_P(ToXmlText, Writes) {
  std::string out;
  bool ok = Var::ToXmlText(GetParam().value(), out);
  EXPECT_EQ(out, GetParam().text);
  EXPECT_EQ(ok, out != "(invalid)");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ToXmlText, ::testing::ValuesIn(kToXml),
                         [](const auto& info) { return std::string(info.param.name); });

struct FromXmlCase {
  const char* text;
  const char* expect;  // "type:text"
};
std::ostream& operator<<(std::ostream& os, const FromXmlCase& c) { return os << c.text; }

const FromXmlCase kFromXml[] = {
    {"~b_0", "bool:0"},
    {"~b_x", "bool:1"},
    {"~i_12abc", "int:12"},
    {"~i_-5", "int:-5"},
    {"~f_1.500000", "float:1.500000"},
    {"~f_-2e1", "float:-20.000000"},
    {"~s_abc", "string:abc"},
    {"~s_", "string:"},
    {"~u_\xc3\xa9", "unicode:uni(\xe9)"},
    {"hello", "string:hello"},
    {"~x_1", "string:~x_1"},
    {"~i", "string:~i"},
    {"", "string:"},
};

class FromXmlText : public ::testing::TestWithParam<FromXmlCase> {};

TEST_P(FromXmlText, Reads) {
  Var v;
  EXPECT_TRUE(Var::FromXmlText(GetParam().text, v));
  EXPECT_EQ(Show(v), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Texts, FromXmlText, ::testing::ValuesIn(kFromXml), testutil::TextMemberName());

class MalformedXmlText : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedXmlText, GivesNilAndATraceLine) {
  testutil::TraceCapture trace;
  Var v = I(3);
  EXPECT_FALSE(Var::FromXmlText(GetParam(), v));
  EXPECT_TRUE(v.IsNil());
  EXPECT_TRUE(trace.Contains("malformed value text")) << trace.All();
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedXmlText,
                         ::testing::Values("~i_", "~i_abc", "~i_ -", "~f_", "~f_.e5", "~f_inf", "~b_",
                                           "~u_\xc3", "~u_\xe9t\xe9", "~u_\xed\xa0",
                                           "~u_\xf8\x88\x80\x80\x80", nullptr),
                         testutil::TextParamName());

TEST(XmlText, EveryPrefixRoundTrips) {
  const Var values[] = {I(-2147483647 - 1),
                        F(-0.25f),
                        B(false),
                        B(true),
                        Lit("plain text"),
                        Uni(u"\u00e9\u20ac\U0001F600"),
                        Uni(u"")};
  for (const Var& value : values) {
    std::string text;
    ASSERT_TRUE(Var::ToXmlText(value, text));
    Var back;
    ASSERT_TRUE(Var::FromXmlText(text.c_str(), back)) << text;
    EXPECT_EQ(Show(back), Show(value)) << text;
    if (const auto* u = value.GetExtension<CSS::VarUnicode>()) {
      EXPECT_EQ(back.GetExtension<CSS::VarUnicode>()->Text(), u->Text());
    }
  }
}

TEST(XmlText, HighBytesRoundTripThroughUtf8) {
  // Every byte from 128 up comes back as the same character, and narrows to the same byte.
  std::string all;
  for (int c = 128; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string text;
  ASSERT_TRUE(Var::ToXmlText(Lit(all.c_str()), text));
  ASSERT_EQ(text.rfind("~u_", 0), 0u);
  Var back;
  ASSERT_TRUE(Var::FromXmlText(text.c_str(), back));
  auto* unicode = back.GetExtension<CSS::VarUnicode>();
  ASSERT_NE(unicode, nullptr);
  EXPECT_EQ(CSS::NarrowCp1252(unicode->Text()), all);
}

TEST(XmlText, StringReadIsACopyThatOutlivesTheDocument) {
  Var v;
  {
    TiXmlDocument doc;
    doc.Parse("<r a=\"~s_kept\"/>");
    ASSERT_TRUE(Var::FromXmlText(doc.RootElement()->Attribute("a"), v));
  }
  EXPECT_STREQ(v.GetCString(), "kept");
}

// ---- paths --------------------------------------------------------------------------

TEST(XmlPath, ReadCreatesMissingElements) {
  TiXmlElement root("State");
  Var v = I(1);
  EXPECT_FALSE(Var::FromXmlPath(&root, "Missions/Chapter1/done", v));
  EXPECT_TRUE(v.IsNil());
  TiXmlElement* chapter = root.FirstChildElement("Missions")
                              ? root.FirstChildElement("Missions")->FirstChildElement("Chapter1")
                              : nullptr;
  ASSERT_NE(chapter, nullptr);
  chapter->SetAttribute("done", "~b_1");
  ASSERT_TRUE(Var::FromXmlPath(&root, "Missions/Chapter1/done", v));
  EXPECT_EQ(Show(v), "bool:1");
  EXPECT_EQ(root.FirstChildElement("Missions")->NextSiblingElement(), nullptr);  // no duplicates
}

TEST(XmlPath, WriteThenReadAndInheritedLookup) {
  TiXmlElement root("State");
  EXPECT_TRUE(Var::ToXmlAttribute(&root, "Game/Level/score", I(10)));
  EXPECT_TRUE(Var::ToXmlAttribute(&root, "Game/speed", F(0.5f)));
  EXPECT_TRUE(Var::ToXmlAttribute(&root, "Game/name", Str("\xe9t\xe9")));
  EXPECT_FALSE(Var::ToXmlAttribute(&root, "Game/list", Arr({I(1), I(2)})));
  EXPECT_FALSE(Var::ToXmlAttribute(&root, "Game/unicode", Uni(u"x")));
  EXPECT_FALSE(Var::ToXmlAttribute(&root, "noslash", I(1)));
  EXPECT_TRUE(Var::ToXmlAttribute(&root, "Game/long", Str(std::string(2000, 'y').c_str())));

  Var v;
  ASSERT_TRUE(Var::FromXmlPath(&root, "Game/Level/score", v));
  EXPECT_EQ(Show(v), "int:10");
  ASSERT_TRUE(Var::FromXmlPath(&root, "Game/name", v));
  EXPECT_STREQ(v.GetCString(), "\xe9t\xe9");  // "~s_" keeps the bytes
  ASSERT_TRUE(Var::FromXmlPath(&root, "Game/long", v));
  EXPECT_EQ(std::string(v.GetCString()).size(), 2000u);
  EXPECT_FALSE(Var::FromXmlPath(&root, "Game/Level/speed", v));
  ASSERT_TRUE(Var::FromXmlPathInherited(&root, "Game/Level/speed", v));
  EXPECT_EQ(Show(v), "float:0.500000");
  EXPECT_FALSE(Var::FromXmlPathInherited(&root, "Game/Level/nowhere", v));
  EXPECT_FALSE(Var::FromXmlPath(&root, "score", v));
  EXPECT_FALSE(Var::FromXmlPath(&root, "Game/", v));
  EXPECT_FALSE(Var::FromXmlPath(nullptr, "a/b", v));
}

// ---- files --------------------------------------------------------------------------

std::string Write(const testutil::ScratchDir& dir, const char* name, const std::string& bytes) {
  std::string path = dir / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string Print(const TiXmlDocument& doc) {
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.CStr();
}

TEST(XmlFile, LineEndsAreNormalised) {
  testutil::ScratchDir dir;
  const std::string lf = "<a x=\"1\nor 2\">\n  <b>line one\nline two</b>\n</a>\n";
  std::string crlf, cr;
  for (char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    cr += c == '\n' ? '\r' : c;
  }
  TiXmlDocument a, b, c;
  ASSERT_TRUE(CSS::LoadXmlFile(a, Write(dir, "lf.xml", lf).c_str()));
  ASSERT_TRUE(CSS::LoadXmlFile(b, Write(dir, "crlf.xml", crlf).c_str()));
  ASSERT_TRUE(CSS::LoadXmlFile(c, Write(dir, "cr.xml", cr).c_str()));
  EXPECT_EQ(Print(a), Print(b));
  EXPECT_EQ(Print(a), Print(c));
  EXPECT_STREQ(b.RootElement()->Attribute("x"), "1\nor 2");
  EXPECT_STREQ(c.RootElement()->Attribute("x"), "1\nor 2");
}

TEST(XmlFile, BadFilesFailWithTraceLines) {
  testutil::ScratchDir dir;
  testutil::TraceCapture trace;
  TiXmlDocument doc;
  EXPECT_FALSE(CSS::LoadXmlFile(doc, (dir / "missing.xml").c_str()));
  EXPECT_EQ(trace.Count(), 0u);  // an unreadable file is no parse error
  const std::string bad[] = {"<a><b></a>", "", "<a x=\"1></a>", "\xff\xfe<", [] {
                               std::string deep;
                               for (int i = 0; i < 5000; ++i) deep += "<e>";
                               return deep;
                             }()};
  int n = 0;
  for (const std::string& bytes : bad) {
    trace.Clear();
    TiXmlDocument d;
    std::string path = Write(dir, ("bad" + std::to_string(n++) + ".xml").c_str(), bytes);
    EXPECT_FALSE(CSS::LoadXmlFile(d, path.c_str())) << bytes.substr(0, 20);
    EXPECT_TRUE(trace.Contains("ERROR: unable to parse xml")) << trace.All();
    EXPECT_TRUE(trace.Contains("tinyxml error description: ")) << trace.All();
  }
}

TEST(XmlFile, LocalisationNamesComeFromTheArchive) {
  testutil::ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "src");
  std::filesystem::create_directories(dir.path() / "loca");
  Write(dir, "src/texts.xml", "<texts lang=\"de\"/>");
  base::FileArchive builder;
  ASSERT_TRUE(builder.Build((dir / "loca/loca.dat2").c_str(), (dir / "src").c_str()));
  base::LocaArchives::Get().Open(dir.path().c_str());
  TiXmlDocument doc;
  EXPECT_TRUE(CSS::LoadXmlFile(doc, "[loca]/texts.xml"));
  ASSERT_NE(doc.RootElement(), nullptr);
  EXPECT_STREQ(doc.RootElement()->Attribute("lang"), "de");
  TiXmlDocument other;
  EXPECT_FALSE(CSS::LoadXmlFile(other, "[SPEECH]/texts.xml"));
  base::LocaArchives::Get().Close();
}

}  // namespace
