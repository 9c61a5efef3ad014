// "xml" values: identity, attribute count, their text, typed access through references
// and weak handles, and the document an element keeps alive.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "script/run/var.h"
#include "script/run/xml_value.h"
#include "script/tests/value_makers.h"

using CSS::Var;

namespace {

// An "xml" object that cells hold weakly.
class WeakXml : public CSS::VarXML {
 public:
  const char* GetTypeName() const override { return "testweakxml"; }
};

std::shared_ptr<TiXmlDocument> Document(const char* text) {
  auto document = std::make_shared<TiXmlDocument>();
  document->Parse(text);
  return document;
}

Var Hold(CSS::VarExtension* object) {
  Var v;
  v.SetExtension(object);
  return v;
}

TEST(VarXml, TheFourCases) {
  auto document = Document("<e a=\"1\" b=\"2\" c=\"3\"><k/><k/><k/><k/><k/></e>");
  TiXmlElement* element = document->RootElement();
  ahead::tRefPtr<CSS::VarXML> one(new CSS::VarXML), two(new CSS::VarXML);
  ASSERT_TRUE(one->Bind(document, element));
  ASSERT_TRUE(two->Bind(document, element));
  Var a = Hold(one.Get()), b = Hold(two.Get());

  // Identity: the same element through two objects is two values.
  struct Compare {
    Var left, right;
    bool equal;
  };
  const Compare compares[] = {{a, b, false}, {a, a, true}, {a, testvals::I(1), false}};
  for (const Compare& c : compares) {
    Var result;
    EXPECT_TRUE(c.left.GetExtension()->Equal(result, c.right));
    EXPECT_EQ(result.GetBool(), c.equal);
  }

  // Attributes count, children do not; an empty object counts none.
  EXPECT_EQ(one->Count(), 3);
  EXPECT_EQ(CSS::VarXML().Count(), 0);
  EXPECT_EQ(one->GetMember("a"), nullptr);

  // The text names the object by its number, never by its address.
  char expected[32];
  std::snprintf(expected, sizeof expected, "xml(%08" PRIX32 ")", one->GetObjectNumber());
  EXPECT_EQ(a.ToText(), expected);
  EXPECT_EQ(one->GetClassInfo()->parent, &CSS::VarExtension::s_Class);
  EXPECT_STREQ(one->GetClassInfo()->name, "VarXML");

  // Typed access: through a reference yes, from a string or a dead weak handle no.
  Var reference;
  reference.SetReference(&a);
  EXPECT_EQ(reference.GetExtension<CSS::VarXML>(), one.Get());
  EXPECT_EQ(testvals::Str("xml").GetExtension<CSS::VarXML>(), nullptr);
  CSS::RegisterType("testweakxml", CSS::kWeakObject, &CSS::VarXML::s_Class);
  ahead::tRefPtr<WeakXml> owner(new WeakXml);
  Var weak = Hold(owner.Get());
  EXPECT_EQ(weak.GetExtension<CSS::VarXML>(), owner.Get());
  owner.Reset();
  EXPECT_EQ(weak.GetExtension<CSS::VarXML>(), nullptr);
}

TEST(VarXml, TheValueKeepsItsDocumentAndRefusesForeignElements) {
  auto document = Document("<root><leaf name=\"x\"/></root>");
  TiXmlElement* leaf = document->RootElement()->FirstChildElement();
  ahead::tRefPtr<CSS::VarXML> value(new CSS::VarXML);
  auto other = Document("<other/>");
  EXPECT_FALSE(value->Bind(other, leaf));
  EXPECT_FALSE(value->Bind(nullptr, leaf));
  ASSERT_TRUE(value->Bind(document, leaf));
  document.reset();  // the last other holder goes
  ASSERT_NE(value->GetXmlElement(), nullptr);
  EXPECT_STREQ(value->GetXmlElement()->Attribute("name"), "x");
  EXPECT_EQ(value->Count(), 1);
}

}  // namespace
