#include "foundation/xml.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <tinyxml.h>
#include <unistd.h>

#include "backend/sys/files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/packed_tree.h"
#include "foundation/tests/variant_compare.h"
#include "foundation/trace.h"
#include "foundation/variant.h"

namespace base {

namespace xml_test {
namespace {

using testing_support::SameTree;

std::vector<std::string> g_traced;

class XmlTest : public testing::Test {
 protected:
  void SetUp() override {
    g_traced.clear();
    SetTraceOutput([](const char* text) { g_traced.emplace_back(text); });
  }
  void TearDown() override { SetTraceOutput(nullptr); }

  static std::string TempPath(const char* name) { return testing::TempDir() + "xml_test_" + name; }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Written(const Variant& v) {
    Text out;
    Variant::WriteXmlNode(out, v, 0);
    return out.CStr();
  }
};

TEST_F(XmlTest, LoadWriteLoadGivesTheSameTree) {
  Variant first;
  ASSERT_TRUE(Variant::LoadXml(first, QUARVEL_TEST_DATA "/sample.xml"));
  std::string path = TempPath("roundtrip.xml");
  ASSERT_TRUE(Variant::SaveXml(first, path.c_str()));
  Variant second;
  ASSERT_TRUE(Variant::LoadXml(second, path.c_str()));
  EXPECT_TRUE(SameTree(first, second));

  // Values with markup characters came through decoded.
  const Variant* object = first.FindChild("Object");
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(object->FindAttribute("label")->AsCString(), "a \"quoted\" & <bracketed> name");
  EXPECT_STREQ(first.FindChild("Title")->ChildAt(0)->GetName(), "The <old> mill & \"pond\"");

  // Writing again is byte-for-byte stable, and comments and text are kept.
  std::string text = ReadFile(path);
  ASSERT_TRUE(Variant::SaveXml(second, path.c_str()));
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_NE(text.find("<!-- a comment that stays -->"), std::string::npos);
  EXPECT_NE(text.find("<Tag>wooden</Tag>"), std::string::npos);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u);
}

TEST_F(XmlTest, PlainFilesAreWrittenUnchanged) {
  // A file in the writer's own layout with nothing to escape comes back byte-identical.
  const std::string plain =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Root>\n"
      "\t<Options>\n"
      "\t\t<Gfx>\n"
      "\t\t\t<Width Value=\"1024\"/>\n"
      "\t\t\t<Gamma Value=\"1.2\" Min=\"0.5\"/>\n"
      "\t\t</Gfx>\n"
      "\t</Options>\n"
      "\t<Tweakables\n\t\tWalkSpeed=\"2.5\"\n\t\tRunSpeed=\"5\"\n\t\tName=\"hero's\"/>\n"
      "\t<Note>plain text</Note>\n"
      "</Root>\n";
  std::string path = TempPath("plain.xml");
  WriteFile(path, plain);
  Variant tree;
  ASSERT_TRUE(Variant::LoadXml(tree, path.c_str()));
  ASSERT_TRUE(Variant::SaveXml(tree, path.c_str()));
  EXPECT_EQ(ReadFile(path), plain);
}

TEST_F(XmlTest, ShippedConfigHasEveryOptionAndSavesUnchanged) {
  const std::string shipped = QUARVEL_SOURCE_DIR "/data/config.xml";
  Variant config;
  ASSERT_TRUE(Variant::LoadXml(config, shipped.c_str()));
  const char* options[] = {"version",           "AutoConfig",       "Gfx/Fullscreen",    "Gfx/Width",
                           "Gfx/Height",        "Gfx/RefreshRate",  "Gfx/Window",        "Gfx/Gamma",
                           "Gfx/GfxQuality",    "Gfx/NPCLOD",       "Gfx/CharacterLOD",  "Gfx/Multisampling",
                           "Gfx/Reflections",   "Sfx/MasterVolume", "Sfx/SfxVolume",     "Sfx/MusicVolume",
                           "Sfx/AmbientVolume", "Sfx/SpeechVolume", "Game/SoftwareMouse"};
  for (const char* option : options) {
    std::string path = std::string("Options/") + option + "/Value";
    EXPECT_NE(Variant::FindPathAttribute(&config, path.c_str(), false), nullptr) << option;
  }
  EXPECT_EQ(Variant::AsFloat(Variant::FindPathAttribute(&config, "Options/version/Value", false)), 2.0f);
  const Variant* tweakables = config.FindChild("Tweakables");
  ASSERT_NE(tweakables, nullptr);
  EXPECT_EQ(Variant::AsFloat(tweakables->FindAttribute("Movement_SidestepMaxAng")), 22.5f);

  std::string path = TempPath("config.xml");
  ASSERT_TRUE(Variant::SaveXml(config, path.c_str()));
  EXPECT_EQ(ReadFile(path), ReadFile(shipped));
}

TEST_F(XmlTest, EightBitTextSurvivesAWriteAndARead) {
  // Windows-1252 bytes (not UTF-8) next to quotes and markup, and real UTF-8.
  const char* values[] = {"caf\xE9", "\xE9\"x", "\xE9", "a\xE9<b", "\x80\x93q\x94", "\xC3\xA9t\xC3\xA9"};
  for (const char* value : values) {
    Variant e;
    e.SetElement("a");
    e.Attribute("v")->SetString(value);
    e.Attribute("w")->SetString("z");
    e.At(0).SetString(value);
    std::string path = TempPath("eightbit.xml");
    ASSERT_TRUE(Variant::SaveXml(e, path.c_str()));
    Variant back;
    ASSERT_TRUE(Variant::LoadXml(back, path.c_str())) << value;
    EXPECT_STREQ(back.FindAttribute("v")->AsCString(), value);
    EXPECT_STREQ(back.FindAttribute("w")->AsCString(), "z");
    ASSERT_EQ(back.Count(), 1);
    EXPECT_STREQ(back.ChildAt(0)->GetName(), value);
    PackedTree tree;
    ASSERT_TRUE(PackedTree::LoadXml(tree, path.c_str()));
    String scanned;
    EXPECT_TRUE(PackedTree::GetAttributeString(tree.Root(), "v", scanned));
    EXPECT_STREQ(scanned.CStr(), value);
  }
}

TEST_F(XmlTest, WriterLayout) {
  Variant e;
  e.SetElement("a");
  e.Attribute("x")->SetInt(1);
  e.Attribute("y")->SetInt(2);
  EXPECT_EQ(Written(e), "<a x=\"1\" y=\"2\"/>\n");
  e.Attribute("z")->SetDouble(3.14159265);
  EXPECT_EQ(Written(e), "<a\n\tx=\"1\"\n\ty=\"2\"\n\tz=\"3.14159\"/>\n");

  Variant leaf;
  leaf.SetElement("t");
  leaf.At(0).SetString("hello");
  EXPECT_EQ(Written(leaf), "<t>hello</t>\n");
  Variant nil;
  nil.SetElement("n");
  nil.At(0);
  EXPECT_EQ(Written(nil), "<n><nil/></n>\n");

  Variant nested;
  nested.SetElement("p");
  nested.AppendElement("c").Attribute("v")->SetString("1");
  nested.AppendElement("d");
  EXPECT_EQ(Written(nested), "<p>\n\t<c v=\"1\"/>\n\t<d/>\n</p>\n");

  Variant marked;
  marked.SetElement("m");
  marked.Attribute("q")->SetString("a\"b<c>d&e");
  marked.At(0).SetString("<&>");
  EXPECT_EQ(Written(marked), "<m q=\"a&quot;b&lt;c&gt;d&amp;e\">&lt;&amp;&gt;</m>\n");
}

TEST_F(XmlTest, ReadingTypesAttributesAndText) {
  Variant v;
  ASSERT_TRUE(
      Variant::LoadXmlText(v, "<a i=\"12\" b=\"12 \" c=\"12abc\" f=\"1e3\" big=\"99999999999\">hello</a>"));
  EXPECT_TRUE(v.FindAttribute("i")->IsInt());
  EXPECT_TRUE(v.FindAttribute("b")->IsString());
  EXPECT_TRUE(v.FindAttribute("c")->IsString());
  EXPECT_TRUE(v.FindAttribute("f")->IsFloat());
  EXPECT_EQ(v.FindAttribute("f")->AsFloat(), 1000.0f);
  EXPECT_STREQ(v.FindAttribute("big")->AsCString(), "99999999999");  // not clamped into an int
  ASSERT_EQ(v.Count(), 1);
  EXPECT_TRUE(v.ChildAt(0)->IsElement());
  EXPECT_STREQ(v.ChildAt(0)->GetName(), "hello");
  EXPECT_EQ(v.FindChild("hello"), v.ChildAt(0));
}

TEST_F(XmlTest, BadDocumentsFailWithATraceLine) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  const std::string bad[] = {"", "<a>", "<a x=\"1></a>", "<a></b>", "just text", "<a><b></a>", deep};
  for (const std::string& input : bad) {
    const char* text = input.c_str();
    g_traced.clear();
    Variant v;
    v.SetInt(1);
    EXPECT_FALSE(Variant::LoadXmlText(v, text, "bad.xml")) << input.substr(0, 40);
    EXPECT_TRUE(v.IsVoid());
    ASSERT_EQ(g_traced.size(), 1u) << input.substr(0, 40);
    EXPECT_EQ(g_traced[0].rfind("bad.xml(", 0), 0u) << g_traced[0];
  }
  g_traced.clear();
  Variant v;
  EXPECT_FALSE(Variant::LoadXml(v, TempPath("missing.xml").c_str()));
  EXPECT_EQ(g_traced.size(), 1u);
}

TEST_F(XmlTest, SaveFailureIsReportedAndKeepsTheOldFile) {
  Variant v;
  v.SetElement("a");
  g_traced.clear();
  EXPECT_FALSE(Variant::SaveXml(v, (TempPath("no_such_folder") + "/x.xml").c_str()));
  EXPECT_EQ(g_traced.size(), 1u);

  // A target that cannot be replaced keeps its old content.
  std::string path = TempPath("keep.xml");
  std::remove(path.c_str());
  WriteFile(path, "old");
  ASSERT_TRUE(sys::SetReadOnly(path, true));
  EXPECT_FALSE(Variant::SaveXml(v, path.c_str()));
  EXPECT_EQ(ReadFile(path), "old");
  ASSERT_TRUE(sys::SetReadOnly(path, false));
  ASSERT_TRUE(Variant::SaveXml(v, path.c_str()));
  EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a/>\n");
}

TEST_F(XmlTest, PathHelpers) {
  TiXmlDocument doc;
  doc.Parse(
      "<Save><Game time=\"~f_2.000000\" name=\"x\"><Room id=\"1\"/><Room "
      "id=\"2\"><Door/></Room></Game></Save>");
  ASSERT_FALSE(doc.Error());
  EXPECT_STREQ(XmlGetPathString(doc, "Game/time"), "2.000000");
  EXPECT_EQ(XmlGetPathFloat(doc, "Game/time"), 0.0f);  // typed text reads as 0 through the float getter
  EXPECT_EQ(XmlGetPathString(doc, "Game/Extra/missing"), nullptr);
  EXPECT_NE(doc.RootElement()->FirstChildElement("Game")->FirstChildElement("Extra"),
            nullptr);  // created on the way
  EXPECT_EQ(XmlGetPathString(doc, "noslash"), nullptr);
  EXPECT_FALSE(XmlSetPathString(doc, "noslash", "v"));

  ASSERT_TRUE(XmlSetPathFloat(doc, "Game/speed", 1.5f));
  EXPECT_STREQ(XmlGetPathString(doc, "Game/speed"), "1.500000");
  ASSERT_TRUE(XmlSetPathFloat(doc, "Game/tiny", 1e-7f));
  EXPECT_EQ(std::strtof(XmlGetPathString(doc, "Game/tiny"), nullptr), 1e-7f);  // not 0.000000
  ASSERT_TRUE(XmlRemovePathAttribute(doc, "Game/speed"));
  EXPECT_EQ(XmlGetPathString(doc, "Game/speed"), nullptr);

  // The second Room is found by backtracking over the first.
  TiXmlElement* door = XmlFindPathElement(doc, "Game/Room/Door/attr");
  ASSERT_NE(door, nullptr);
  EXPECT_STREQ(door->Value(), "Door");
  EXPECT_EQ(XmlFindPathElement(doc, "Game/Room/Window/attr"), nullptr);
  EXPECT_EQ(XmlFindPathElement(doc, "Game"), doc.RootElement());
  EXPECT_NE(XmlPathElement(doc, "A/B/C/attr"), nullptr);

  TiXmlElement e("e");
  SetAttributeFloat(&e, "v", 0.25f);
  EXPECT_STREQ(e.Attribute("v"), "0.250000");
  float f = 9;
  EXPECT_STREQ(AttributeFloat(&e, "v", &f), "0.250000");
  EXPECT_EQ(f, 0.25f);
  e.SetAttribute("w", "abc");
  AttributeFloat(&e, "w", &f);
  EXPECT_EQ(f, 0.25f);  // unchanged when the text does not scan
  EXPECT_EQ(AttributeFloat(&e, "none", &f), nullptr);
}

// A name the check lets through is read back by TinyXML as element and attribute
// name alike; one it refuses is not (or reads back as another).
TEST_F(XmlTest, XmlNameIsWhatTinyXmlReadsBack) {
  const struct {
    const char* name;
    bool name_ok;
    bool tail_ok;
  } kCases[] = {
      {"a", true, true},     {"_x-1.b:c", true, true}, {"\xc3\xa9t\xc3\xa9", true, true},
      {"1a", false, true},   {"-a", false, true},      {".a", false, true},
      {":a", false, true},   {"a b", false, false},    {"a<", false, false},
      {"a=b", false, false}, {"", false, false},       {"a/b", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsXmlName(c.name), c.name_ok);
    EXPECT_EQ(IsXmlNameTail(c.name), c.tail_ok);
    const std::string text = std::string("<") + c.name + " " + c.name + "=\"1\" />";
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    const bool readsBack = !doc.Error() && doc.RootElement() && doc.RootElement()->ValueStr() == c.name &&
                           doc.RootElement()->Attribute(c.name) != nullptr;
    EXPECT_EQ(readsBack, c.name_ok);
  }
  EXPECT_FALSE(IsXmlName(nullptr));
  EXPECT_FALSE(IsXmlNameTail(nullptr));
}

// ---- the fast scanner ----

TEST_F(XmlTest, ScannerValuesAndText) {
  PackedTree tree;
  ASSERT_TRUE(tree.ScanXml(
      "<?xml version=\"1.0\"?>\n<a i=\"12 \" s=\"12abc\" f=\"1e3\" big=\"99999999999\" "
      "e=\"&lt;&#65;&#x42;&amp;&quot;&apos;&gt; &foo; &#0;\">  text &amp; more <!-- c --><b/></a>",
      SIZE_MAX));
  PackedTree::Node root = tree.Root();
  int i = 0;
  float f = 0;
  String s;
  EXPECT_TRUE(PackedTree::GetAttributeInt(root, "i", i));
  EXPECT_EQ(i, 12);
  EXPECT_TRUE(PackedTree::GetAttributeString(root, "s", s));
  EXPECT_STREQ(s.CStr(), "12abc");
  EXPECT_TRUE(PackedTree::GetAttributeFloat(root, "f", f));
  EXPECT_EQ(f, 1000.0f);
  EXPECT_TRUE(PackedTree::GetAttributeString(root, "big", s));
  EXPECT_STREQ(s.CStr(), "99999999999");
  EXPECT_TRUE(PackedTree::GetAttributeString(root, "e", s));
  EXPECT_STREQ(s.CStr(), "<AB&\"'> &foo; &#0;");
  ASSERT_EQ(PackedTree::ChildCount(root), 2);
  EXPECT_STREQ(PackedTree::AsString(PackedTree::Child(root, 0)), "text & more ");
  EXPECT_TRUE(PackedTree::IsElement(PackedTree::Child(root, 1)));
}

// Every shape a number attribute may take reads as the full number parse reads it:
// an int, the float nearest to the decimal (through double, as strtod rounds it), or
// the text itself.
TEST_F(XmlTest, ScannerNumbersOfEveryShape) {
  enum Kind { I, F, S };
  const struct {
    const char* text;
    Kind kind;
  } cases[] = {
      {"0", I},
      {"-0", I},
      {"007", I},
      {"123456789", I},
      {"-123456789", I},
      {"2147483647", I},
      {"-2147483648", I},
      {"2147483648", S},
      {"12 ", I},
      {"+5", I},
      {"-", S},
      {"", S},
      {"0.5", F},
      {"-0.0", F},
      {"0.000001", F},
      {"-400.000000", F},
      {"0.1", F},
      {"3.14159265358979", F},
      {"1.2345678901234567", F},
      {"123456789012345.5", F},
      {"16777217.0", F},
      {"0.30000000000000004", F},
      {"1.", F},
      {"-.5", F},
      {"1e3", F},
      {"2.5E-3", F},
      {"1.5 ", F},
      {".5", S},
      {"1.5x", S},
      {"340282356779733661637539395458142568448.0", F},
      {"1e-50", F},
      {"9.999999999999999", F},
  };
  for (const auto& c : cases) {
    const std::string xml = std::string("<a v=\"") + c.text + "\"/>";
    PackedTree tree;
    ASSERT_TRUE(tree.ScanXml(xml.c_str(), xml.size())) << c.text;
    PackedTree::Node value = PackedTree::AttributeValue(tree.Root(), 0);
    ASSERT_NE(value, nullptr) << c.text;
    switch (c.kind) {
      case I:
        ASSERT_EQ(value[0], PackedTree::kInt) << c.text;
        EXPECT_EQ(PackedTree::IntValue(value), static_cast<int>(std::strtol(c.text, nullptr, 10))) << c.text;
        break;
      case F: {
        ASSERT_EQ(value[0], PackedTree::kFloat) << c.text;
        const float expected = static_cast<float>(std::strtod(c.text, nullptr));
        const float got = PackedTree::FloatValue(value);
        EXPECT_EQ(std::memcmp(&got, &expected, 4), 0) << c.text << ": " << got << " " << expected;
        break;
      }
      case S:
        ASSERT_EQ(value[0], PackedTree::kString) << c.text;
        EXPECT_STREQ(PackedTree::AsString(value), c.text);
        break;
    }
  }
}

// Decimals as programs write them, many of them close to the middle between two
// floats (where a quick product and the exact quotient could round apart), read as
// strtod reads them, rounded to float.
TEST_F(XmlTest, ScannerDecimalsNearFloatMidpoints) {
  std::string xml = "<a>";
  std::vector<std::string> texts;
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  char text[64];
  for (int i = 0; i < 20000; ++i) {
    const int places = 1 + static_cast<int>(next() % 9);
    if (i % 2) {
      // Exactly half way between two floats of [2^e, 2^(e+1)), which takes 24 - e
      // places; or a little less.
      const int e = 14 + static_cast<int>(next() % 10);
      const double spacing = std::ldexp(1.0, e - 23);
      const double middle =
          std::ldexp(1.0, e) + static_cast<double>(next() % (1u << 23)) * spacing + spacing / 2;
      std::snprintf(text, sizeof text, "%.*f", i % 3 ? 24 - e : places, middle);
    } else {
      std::snprintf(text, sizeof text, "%s%llu.%0*llu", next() % 2 ? "-" : "", next() % 100000ull, places,
                    static_cast<unsigned long long>(next() % 1000000000ull) % 1000000000ull);
    }
    if (std::strlen(text) > 16) continue;
    texts.push_back(text);
    xml += std::string("<n v=\"") + text + "\"/>";
  }
  xml += "</a>";
  PackedTree tree;
  ASSERT_TRUE(tree.ScanXml(xml.c_str(), xml.size()));
  ASSERT_EQ(PackedTree::ChildCount(tree.Root()), static_cast<int32_t>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) {
    PackedTree::Node value =
        PackedTree::AttributeValue(PackedTree::Child(tree.Root(), static_cast<int32_t>(i)), 0);
    ASSERT_EQ(value[0], PackedTree::kFloat) << texts[i];
    const float expected = static_cast<float>(std::strtod(texts[i].c_str(), nullptr));
    const float got = PackedTree::FloatValue(value);
    ASSERT_EQ(std::memcmp(&got, &expected, 4), 0) << texts[i] << ": " << got << " " << expected;
  }
}

struct BadXml {
  const char* name;
  std::string text;
};

class ScannerRejects : public testing::TestWithParam<BadXml> {};

TEST_P(ScannerRejects, FalseWithTraceAndTreeKept) {
  std::vector<std::string> lines;
  static std::vector<std::string>* sink;
  sink = &lines;
  SetTraceOutput([](const char* text) { sink->emplace_back(text); });
  PackedTree tree;
  ASSERT_TRUE(tree.ScanXml("<keep/>", 7));
  int32_t count = tree.Count();
  EXPECT_FALSE(tree.ScanXml(GetParam().text.c_str(), GetParam().text.size()));
  EXPECT_EQ(tree.Count(), count);
  EXPECT_EQ(lines.size(), 1u);
  SetTraceOutput(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScannerRejects,
                         testing::Values(BadXml{"Empty", ""}, BadXml{"NoElement", "just text"},
                                         BadXml{"Unclosed", "<a"}, BadXml{"NoEquals", "<a b>"},
                                         BadXml{"NoValueQuote", "<a b=1>"}, BadXml{"OpenQuote", "<a b=\"1>"},
                                         BadXml{"SlashWithoutGt", "<a/ >"}, BadXml{"TextToEnd", "<a>text"},
                                         BadXml{"ChildUnclosed", "<a><b>"},
                                         BadXml{"CommentUnclosed", "<a><!-- x</a>"},
                                         BadXml{"DeclarationUnclosed", "<?xml version=\"1.0\" <a/>"},
                                         BadXml{"TooDeep", std::string(20000, '<') + "a"},
                                         BadXml{"NestedTooDeep",
                                                [] {
                                                  std::string s;
                                                  for (int i = 0; i < 300; ++i) s += "<a>";
                                                  return s;
                                                }()}),
                         [](const testing::TestParamInfo<BadXml>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(XmlTest, ScannerFilesAndElements) {
  std::string path = TempPath("mesh.xml");
  WriteFile(path,
            "<?xml version=\"1.0\"?>\n<File>\n<Mesh name=\"x\"><V/></Mesh>\n<Mesh><V a=\"1\"/><V "
            "a=\"2\"/></Mesh></File>");
  PackedTree tree;
  ASSERT_TRUE(PackedTree::LoadXmlElement(tree, path.c_str(), "Mesh"));
  EXPECT_EQ(PackedTree::LabelId(tree.Root()), LabelDictionary::Find("Mesh"));
  EXPECT_EQ(PackedTree::ChildCount(tree.Root()), 2);  // the one without attributes
  EXPECT_FALSE(PackedTree::LoadXmlElement(tree, path.c_str(), "Missing"));
  ASSERT_TRUE(PackedTree::LoadXml(tree, path.c_str()));
  EXPECT_EQ(PackedTree::ChildCount(tree.Root()), 2);

  g_traced.clear();
  EXPECT_FALSE(PackedTree::LoadXml(tree, TempPath("absent.xml").c_str()));
  ASSERT_EQ(g_traced.size(), 1u);
  EXPECT_NE(g_traced[0].find("not found"), std::string::npos);
}

TEST_F(XmlTest, ScannerAndTinyXmlAgreeOnElementsAndValues) {
  PackedTree tree;
  ASSERT_TRUE(PackedTree::LoadXml(tree, QUARVEL_TEST_DATA "/sample.xml"));
  Variant scanned;
  PackedTree::ToVariant(tree.Root(), scanned);
  Variant loaded;
  ASSERT_TRUE(Variant::LoadXml(loaded, QUARVEL_TEST_DATA "/sample.xml"));
  const Variant* a = scanned.FindChild("Object");
  const Variant* b = loaded.FindChild("Object");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(SameTree(*a->FindChild("Position"), *b->FindChild("Position")));
  for (const char* name : {"id", "label", "count"})
    EXPECT_TRUE(SameTree(*a->FindAttribute(name), *b->FindAttribute(name))) << name;
}

// Markup that opens no element is an unknown node to the document reader; the scanner
// must skip it the same way rather than read the elements after it into it.
TEST_F(XmlTest, ScannerSkipsUnknownMarkupAsTinyXmlDoes) {
  const char* documents[] = {
      "<L><C label=\"a\"/><!DOCTYPE x><C label=\"b\"/></L>",
      "<L><C label=\"a\"/>< la\x06cter label=\"a\" part\x96./m\"e\"/><C label=\"b\"><M/></C></L>",
      "<L><1 x=\"2\"><C label=\"b\"/>text<C label=\"c\"/></L>",
      // Names as the reader takes them: '-', '.', ':' after the first character, and
      // any byte from 127 up (a Latin-1 letter, a UTF-8 one, a stray byte).
      "<C\xA9root><C label=\"a\"/><C label=\"b\"/></C\xA9root>",
      "<my-list.x:y><C label=\"a\"/><C label=\"b\"/></my-list.x:y>",
      "<L><a-b label=\"a\"/><C\xC3\xA9 label=\"b\"/><_\x7F label=\"c\"/><\x7F label=\"d\"/></L>",
  };
  for (const char* document : documents) {
    const std::string path = TempPath("unknown.xml");
    WriteFile(path, document);
    PackedTree tree;
    ASSERT_TRUE(PackedTree::LoadXml(tree, path.c_str())) << document;
    Variant scanned;
    PackedTree::ToVariant(tree.Root(), scanned);
    Variant loaded;
    ASSERT_TRUE(Variant::LoadXml(loaded, path.c_str())) << document;
    std::vector<std::string> fromScanner, fromReader;
    const auto entries = [](const Variant& root, std::vector<std::string>& out) {
      out.push_back(root.GetName());
      for (int i = 0; i < root.Count(); ++i)
        if (const Variant* c = root.ChildAt(i); c->GetName() && c->FindAttribute("label"))
          out.push_back(std::string(c->GetName()) + " " + c->FindAttribute("label")->AsCString());
    };
    entries(scanned, fromScanner);
    entries(loaded, fromReader);
    EXPECT_EQ(fromScanner, fromReader) << document;
    EXPECT_GT(fromScanner.size(), 1u) << document;
  }
}

// A damaged text that ends inside a UTF-8 sequence: TinyXML steps over the sequence by
// its lead byte and would read past the terminator. Padded, each text ends as a parse
// error without a read beyond it: the text stands at the end of a readable page, the
// next one unreadable.
TEST(TinyXmlPadding, DamagedTextsEndingInALeadByteStopAtTheirEnd) {
  const char* const texts[] = {
      "<a>text \xE9",                 // text content, a three-byte lead
      "<a>text \xF0",                 // a four-byte lead
      "<a><b>\xC5",                   // a two-byte lead where an element's value begins
      "<a \xE9\xE9\xE9y=2p\xE9\xE9",  // inside a tag
      "<a x=\"\xF0",                  // inside an attribute's value
      "\xEF\xBB\xBF<a>\xE9",          // after a byte order mark
  };
  const long page = sysconf(_SC_PAGESIZE);
  void* const pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  char* const guard = static_cast<char*>(pages) + page;
  ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
  for (const char* text : texts) {
    std::string padded = text;
    PadForTinyXml(padded);
    char* const at = guard - (padded.size() + 1);
    std::memcpy(at, padded.c_str(), padded.size() + 1);
    for (const TiXmlEncoding encoding : {TIXML_ENCODING_UTF8, TIXML_DEFAULT_ENCODING}) {
      TiXmlDocument document;
      document.Parse(at, nullptr, encoding);
      EXPECT_TRUE(document.Error()) << text;
    }
  }
  munmap(pages, 2 * page);
}

}  // namespace
}  // namespace xml_test

}  // namespace base
