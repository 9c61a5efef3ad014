// The credits viewer on a real device: page times, named and unknown text sizes,
// blocks that grow, centre and stack, the green block frames drawn in pixels, one
// "credits_end", and documents that are broken or hostile, each of which still ends.
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "game/game_options.h"
#include "game_api/tests/screens_fixture.h"
#include "game_api/xml_viewer.h"
#include "gui/gui_sprite.h"

namespace xml_viewer_test {

namespace {

// Each test starts its own viewer and moves the clock by hand. Pages are built in Update and not
// in Init, so a test has to run some time before there is a frame to look at.
class XmlViewerTest : public screentest::ScreenTest {
 protected:
  // The viewer is released before the base class tears down. The debug flag is a global, so
  // without the reset the tests that follow would get green sprites for their blocks.
  void TearDown() override {
    viewer.Reset();
    g_Debug_CreditsFrame = false;
    ScreenTest::TearDown();
  }
  // Returns null when the viewer could not be made, because casting an empty pointer gives null.
  // Tests check this first, since V() is dereferenced without a check afterwards.
  XmlViewer* Start(const std::string& document) {
    WriteText("credits.xml", document);
    viewer = Make("XmlViewer", "credits.xml");
    return dynamic_cast<XmlViewer*>(viewer.Get());
  }
  XmlViewer* V() const { return dynamic_cast<XmlViewer*>(viewer.Get()); }
  // The first block of the current page.
  ahead::GuiWidget* Block() const { return V()->GetFrame() ? V()->GetFrame()->GetFirstChild() : nullptr; }
  // The pointers are borrowed: they hold no reference and go stale once a page is dropped. A null
  // parent gives an empty list.
  static std::vector<ahead::GuiWidget*> Children(ahead::GuiWidget* parent) {
    std::vector<ahead::GuiWidget*> out;
    for (ahead::GuiWidget* c = parent ? parent->GetFirstChild() : nullptr; c; c = c->GetNext())
      out.push_back(c);
    return out;
  }

  ahead::tRefPtr<ahead::GuiWidget> viewer;
};

// The pages turn at about 2, 5 and 7 s: the root's 2 s, the second page's own 3 s, then the root's
// 2 s again. The checks fall close to those turns, at 1.97, 2.07, 4.97, 5.12 and 7.22 s.
TEST_F(XmlViewerTest, APageWithItsOwnTimeStaysThatLongTheOthersTheRootsTime) {
  ASSERT_NE(Start("<credits pagetime=\"2\" blend=\"0.5\"><pagelist>"
                  "<p><b><text>one</text></b></p><p pagetime=\"3\"><b><text>two</text></b></p>"
                  "<p><b><text>three</text></b></p></pagelist></credits>"),
            nullptr);
  EXPECT_EQ(V()->GetPageTime(), 2.0f);
  EXPECT_EQ(V()->GetBlend(), 0.5f);
  Run(0.02f);
  // A counted reference keeps the old frame's memory in use, so the next frame cannot get the same
  // address and make the comparison below meaningless.
  ahead::tRefPtr<ahead::GuiWidget> first(V()->GetFrame());
  ASSERT_TRUE(first);
  Run(1.95f);
  EXPECT_EQ(V()->GetFrame(), first.Get());
  Run(0.1f);
  ahead::tRefPtr<ahead::GuiWidget> second(V()->GetFrame());
  ASSERT_NE(second.Get(), first.Get());
  Run(2.9f);
  EXPECT_EQ(V()->GetFrame(), second.Get()) << "the second page stays 3 s";
  Run(0.15f);
  EXPECT_NE(V()->GetFrame(), second.Get());
  EXPECT_TRUE(log->notes.empty());
  Run(2.1f);
  EXPECT_EQ(log->notes, std::vector<std::string>{"credits_end"});
  // The end is announced when the last page starts to fade, not when it is gone. The extra 3 s
  // cover the 0.5 s fade and would show a second notification.
  Run(3.0f);
  EXPECT_EQ(log->notes.size(), 1u);
  EXPECT_TRUE(Children(viewer.Get()).empty()) << "the last page faded out and went";
}

// Expected sizes by line: A takes the later "title" entry, 44; B's entry has no size and gets 32;
// C names nothing listed and gets 24; D is a plain number; E has no size attribute and gets 24.
TEST_F(XmlViewerTest, TextSizesComeFromNumbersOrTheSizeList) {
  ASSERT_NE(
      Start("<c><sizelist><s name=\"title\" size=\"40\"/><s name=\"plain\"/><s name=\"title\" size=\"44\"/>"
            "</sizelist><pagelist><p><b><text size=\"title\">A</text><text size=\"plain\">B</text>"
            "<text size=\"nothing\">C</text><text size=\"30\">D</text><text>E</text><text/></b></p>"
            "</pagelist></c>"),
      nullptr);
  Run(0.02f);
  std::vector<float> sizes;
  for (ahead::GuiWidget* line : Children(Block())) {
    sizes.push_back(line->GetFloatValue("size", 0));
    EXPECT_STREQ(line->Properties().FindMember("font")->GetCString(), XmlViewer::kFont);
    EXPECT_EQ(line->GetFloatValue("outline", 0), 32.0f);
  }
  EXPECT_EQ(sizes, (std::vector<float>{44, 32, 24, 30, 24}))
      << "a name given twice keeps the last; no text, no line";
}

// The three blocks cover a fixed width with automatic height, both sizes automatic, and a fixed
// height with an alignment the viewer does not know.
TEST_F(XmlViewerTest, BlocksGrowCentreAndStack) {
  ASSERT_NE(Start("<c><pagelist><p>"
                  "<b xsize=\"500\" alignx=\"center\"><text alignx=\"center\">centred</text>"
                  "<space ysize=\"40\"/><text>below</text></b>"
                  "<b><block><text>a</text></block><block><text>a much longer line</text></block></b>"
                  "<b ysize=\"100\" aligny=\"middle\"/>"
                  "</p></pagelist></c>"),
            nullptr);
  // The capture has to be in place before Run, as the alignment warning is traced while the page
  // is laid out.
  testutil::TraceCapture trace;
  Run(0.02f);
  std::vector<ahead::GuiWidget*> blocks = Children(V()->GetFrame());
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0]->GetFloatValue("xpos", -1), 390.0f) << "500 wide, centred in 1280";
  std::vector<ahead::GuiWidget*> lines = Children(blocks[0]);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->GetXSize(), 500.0f);
  EXPECT_EQ(lines[0]->GetFloatValue("x_align", -1), 1.0f);
  EXPECT_EQ(lines[1]->GetYSize(), 40.0f);
  // Stacking uses the unscaled heights: the third line starts where the first line's height and
  // the 40 of the space end.
  EXPECT_FLOAT_EQ(lines[2]->GetFloatValue("ypos", 0), lines[0]->GetYSize() + 40.0f)
      << "the space pushes 40 down";
  EXPECT_FLOAT_EQ(blocks[0]->GetYSize(), lines[0]->GetYSize() + 40.0f + lines[2]->GetYSize());
  // The automatic block is as wide as its widest (scaled) child and as high as all.
  std::vector<ahead::GuiWidget*> nested = Children(blocks[1]);
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_GT(nested[1]->GetXSize(), nested[0]->GetXSize());
  EXPECT_FLOAT_EQ(blocks[1]->GetXSize(), nested[1]->GetXSize() * nested[1]->GetFloatValue("scale", 1));
  EXPECT_FLOAT_EQ(nested[1]->GetFloatValue("ypos", 0), nested[0]->GetYSize());
  EXPECT_TRUE(trace.Contains("Unknown y aligment : middle")) << trace.All();
  EXPECT_EQ(blocks[2]->GetFloatValue("ypos", -1), 0.0f) << "an unknown alignment counts as top";
}

// With "Debug_CreditsFrame" the blocks are half-transparent green rectangles.
TEST_F(XmlViewerTest, TheDebugFramesShowEveryBlockInGreen) {
  // The flag is read when a block is created, so it must be set before the first Run.
  g_Debug_CreditsFrame = true;
  ASSERT_NE(Start("<c blend=\"0.1\"><pagelist><p><b xsize=\"100\" ysize=\"50\"/></p></pagelist></c>"),
            nullptr);
  // Three times the 0.1 s blend, so the page has finished fading in and its alpha no longer
  // affects the colour.
  Run(0.3f);
  ASSERT_NE(Block(), nullptr);
  EXPECT_NE(dynamic_cast<ahead::GuiSprite*>(Block()), nullptr);
  Clear();
  root->Draw(0, 0, 0.25f, 1.0f);  // the design's 1280 x 720 into the 320 x 240 window
  Read();
  // At a scale of 0.25 the 100 x 50 block covers 25 x 12.5 pixels from the corner, so (10, 5) lies
  // inside it and (60, 5) to its right.
  const uint32_t inside = At(10, 5), outside = At(60, 5);
  // Full green at alpha 0x7f over the cleared target gives 255 * 127 / 255 = 127, with 3 allowed
  // for rounding.
  EXPECT_NEAR(int((inside >> 8) & 0xFF), 0x7F, 3) << std::hex << inside;
  EXPECT_EQ(inside & 0xFF00FF, 0u);
  EXPECT_EQ(outside, 0u);
}

// A missing "xml" property, a missing pagelist and a document that does not parse all fail in
// Init. An empty pagelist passes Init and ends on the first Update.
TEST_F(XmlViewerTest, WhatInitRefusesAndAnEmptyListEndsAtOnce) {
  testutil::TraceCapture trace;
  gamescreens::Props none;
  none.Float("xsize", 10);
  EXPECT_FALSE(ahead::CreateGuiElementFromObject("XmlViewer", none.Get(), root.Get()));
  EXPECT_EQ(Start("<c><page/></c>"), nullptr) << "no pagelist";
  EXPECT_EQ(Start("<c><pagelist>"), nullptr) << "does not load";
  ASSERT_NE(Start("<c><pagelist/></c>"), nullptr);
  Run(0.02f);
  EXPECT_EQ(log->notes, std::vector<std::string>{"credits_end"}) << "nothing to show holds no one";
}

// An empty `trace` means that the case only has to reach its end, whatever it writes.
struct BadCase {
  const char* name;
  std::string document;
  const char* trace;
};

std::string Repeat(const std::string& item, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += item;
  return out;
}

class XmlViewerBadInput : public XmlViewerTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(XmlViewerBadInput, EndsWithATrace) {
  testutil::TraceCapture trace;
  ASSERT_NE(Start(GetParam().document), nullptr);
  // The step limit turns a viewer that never ends into a failed test instead of a hang. One Update
  // turns at most one page, so the 3000 page case needs at least 3001 of the 20000 steps.
  for (int i = 0; i < 20000 && !V()->HasEnded(); ++i) root->Update(1.0f, 0.5f);
  EXPECT_EQ(log->notes, std::vector<std::string>{"credits_end"});
  if (*GetParam().trace) {
    EXPECT_TRUE(trace.Contains(GetParam().trace)) << trace.All();
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Documents, XmlViewerBadInput,
    ::testing::Values(
        BadCase{"BadTimes",
                "<c pagetime=\"nan\" blend=\"-1\"><pagelist><p pagetime=\"1e30\"/><p/></pagelist></c>",
                "is no time"},
        BadCase{"HugeSizes",
                "<c><sizelist><s name=\"big\" size=\"1e9\"/></sizelist><pagelist><p><b xsize=\"1e30\" "
                "ysize=\"inf\">"
                "<text size=\"big\">x</text><text size=\"-5\">y</text><space "
                "ysize=\"1e20\"/><image>no.tga</image>"
                "</b></p></pagelist></c>",
                "too large"},
        BadCase{"DeepBlocks",
                "<c><pagelist><p><b>" + Repeat("<block><text>x</text>", 200) + Repeat("</block>", 200) +
                    "</b></p></pagelist></c>",
                ""},
        BadCase{"ThousandsOfPages",
                "<c pagetime=\"0\" blend=\"0\"><pagelist>" + Repeat("<p><b><text>x</text></b></p>", 3000) +
                    "</pagelist></c>",
                ""},
        BadCase{"FramelessPages", "<c pagetime=\"1\"><pagelist><p><b><what/><image/></b></p></pagelist></c>",
                ""}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace xml_viewer_test
