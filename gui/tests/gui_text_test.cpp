// The text widget on the headless device with DejaVu Sans: line breaking, pixel
// sizes, the edit field's keys (also Control+A pushed as SDL keys through the input
// path), drawing with outline and justification, glyph reuse, the script functions and
// hostile properties.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/trace.h"
#include "gui/gui_animators.h"
#include "gui/gui_font.h"
#include "gui/gui_module.h"
#include "gui/gui_text.h"
#include "gui/tests/gui_font_util.h"
#include "gui/tests/gui_test_util.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"
#include "script/run/var_string.h"

namespace gui_text_test {

namespace {

using ahead::GuiMain;
using ahead::GuiText;
using ahead::GuiWidget;
using ahead::tRefPtr;

// A property value: a number, an 8-bit string, or Unicode text.
struct Prop {
  // The kind records which constructor ran, and MakeText picks the setter by it; only NUMBER uses
  // number, while both text kinds share text.
  const char* name;
  enum Kind { NUMBER, STRING, UNICODE } kind;
  float number = 0.0f;
  std::u16string text;
  // A zero has to be written 0.0f here: a bare 0 also converts to either pointer type, so the call
  // would be ambiguous.
  Prop(const char* n, float v) : name(n), kind(NUMBER), number(v) {}
  Prop(const char* n, const char16_t* t) : name(n), kind(UNICODE), text(t) {}
  Prop(const char* n, std::u16string t) : name(n), kind(UNICODE), text(std::move(t)) {}
  // Each char is widened to one char16_t so that both text kinds share one field; MakeText narrows
  // them back one for one.
  Prop(const char* n, const char* t)
      : name(n), kind(STRING), text(t, t + std::char_traits<char>::length(t)) {}
};

// Builds the widget through the factory by type name, with the properties in a script table. When
// the factory refuses, the result is a null pointer, which the cast keeps null, so callers test it
// before use.
tRefPtr<GuiText> MakeText(GuiWidget* parent, std::vector<Prop> props) {
  tRefPtr<CSS::t_Named> table(new CSS::t_Named);
  table->GetOrCreateMember("font")->SetString(guitest::kFont);
  for (const Prop& p : props) {
    CSS::Var* v = table->GetOrCreateMember(p.name);
    if (p.kind == Prop::NUMBER) {
      v->SetFloat(p.number);
    } else if (p.kind == Prop::STRING) {
      v->SetString(std::string(p.text.begin(), p.text.end()).c_str());
    } else {
      // Unicode text has no plain setter here: it travels as a VarUnicode object, and the local
      // reference holds that object while its raw pointer is handed over.
      tRefPtr<CSS::VarUnicode> u(new CSS::VarUnicode(p.text));
      v->SetExtension(u.Get());
    }
  }
  tRefPtr<GuiWidget> w = ahead::CreateGuiElementFromObject("Text", table.Get(), parent);
  return tRefPtr<GuiText>(static_cast<GuiText*>(w.Get()));
}

// A line that does not exist reads as "?", so a comparison fails in the test instead of indexing
// past the end.
std::u16string LineText(const GuiText& t, size_t i) {
  return i < t.GetLines().size() ? t.GetLines()[i].chars : u"?";
}

class TextTest : public guitest::DeviceTest {
 protected:
  // FieldTest inherits this pair, so each of the two suites opens the font archive for itself and
  // removes it when its last test is done.
  static void SetUpTestSuite() { ASSERT_TRUE(guitest::OpenFontArchive()); }
  static void TearDownTestSuite() { guitest::RemoveFontArchive(); }
  // The device has to be up and the Text type registered before a test calls the factory; root is
  // the parent that most texts here are made under.
  void SetUp() override {
    guitest::DeviceTest::SetUp();
    ahead::RegisterTextAndAnimatorTypes();
    root = new GuiWidget;
  }
  void TearDown() override {
    root.Reset();  // the fonts' atlases go before the device
    guitest::DeviceTest::TearDown();
  }
  // The laid-out width of one line of text at `size`.
  float Width(const char16_t* text, float size = 20) {
    // The probe sets neither multiline, linebreak nor xsize, so the text keeps its natural width.
    // A failure gives -1, which no real line can have.
    tRefPtr<GuiText> t = MakeText(root.Get(), {{"text", text}, {"size", size}});
    return t && !t->GetLines().empty() ? t->GetLines()[0].width : -1.0f;
  }
  tRefPtr<GuiWidget> root;
};

TEST_F(TextTest, LineBreaking) {
  // Wrap widths are measured with the font itself, so the cases hold no pixel constants that
  // depend on its metrics.
  const float holdsOneT = Width(u"one t"), holdsOneTw = Width(u"one tw");
  ASSERT_GT(holdsOneTw, holdsOneT);
  // Halfway between the two, "one t" fits and "one tw" does not. The overflow comes in the middle
  // of "two", so the break has to go back to the space and take the whole word down.
  const float between = (holdsOneT + holdsOneTw) / 2;
  // The entries of soft run parallel to lines: true where wrapping ended the line, false where a
  // newline or the end of the text did.
  struct Case {
    const char* name;
    std::u16string text;
    bool multiline, linebreak;
    float width;
    std::vector<std::u16string> lines;
    std::vector<bool> soft;
  };
  // In the question sign case the width holds "word " and one pixel more, so the sign overflows,
  // yet the line stays whole. The literal with \x0e is split because d, e and f are hex digits and
  // would otherwise be read as part of the escape.
  const std::vector<Case> cases = {
      {"one two breaks at the space", u"one two", true, true, between, {u"one", u"two"}, {true, false}},
      {"no break before a question sign", u"word ?", true, true, Width(u"word ") + 1, {u"word ?"}, {false}},
      {"newline is a hard break", u"ab\ncd", true, true, 400, {u"ab", u"cd"}, {false, false}},
      {"newline without linebreak stays one line", u"ab\ncd", true, false, 400, {u"abcd"}, {false}},
      {"long word stays whole", u"abcdefghij", true, true, 10, {u"abcdefghij"}, {false}},
      {"break opportunity 14 is never shown",
       u"abc\x0e"
       u"def",
       true,
       true,
       Width(u"abcd"),
       {u"abc", u"def"},
       {true, false}},
  };
  for (const Case& c : cases) {
    tRefPtr<GuiText> t = MakeText(root.Get(), {{"text", c.text},
                                               {"size", 20},
                                               {"multiline", c.multiline ? 1.0f : 0.0f},
                                               {"linebreak", c.linebreak ? 1.0f : 0.0f},
                                               {"xsize", c.width},
                                               {"ysize", 100}});
    ASSERT_TRUE(t) << c.name;
    // Has to be an ASSERT: the loop below indexes GetLines() by the expected count.
    ASSERT_EQ(t->GetLineCount(), int32_t(c.lines.size())) << c.name;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_TRUE(LineText(*t, i) == c.lines[i]) << c.name << " line " << i;
      EXPECT_EQ(t->GetLines()[i].softBreak, c.soft[i]) << c.name << " line " << i;
    }
  }
  // The first case once more, for its width: the line's characters are "one", but the width it
  // reports is that of "one " with the space.
  tRefPtr<GuiText> t = MakeText(root.Get(), {{"text", u"one two"},
                                             {"size", 20},
                                             {"multiline", 1},
                                             {"linebreak", 1},
                                             {"xsize", between},
                                             {"ysize", 100}});
  EXPECT_FLOAT_EQ(t->GetLines()[0].width, Width(u"one ")) << "the separator's advance stays in the width";
}

TEST_F(TextTest, PixelSizeFollowsTheWorldScale) {
  tRefPtr<GuiText> small = MakeText(root.Get(), {{"text", u"x"}, {"size", 8}});
  ASSERT_TRUE(small);
  // Fonts are compared by pointer, which relies on GetFont handing out the same object for the
  // same name, size and last argument.
  EXPECT_EQ(small->GetFont(), GuiMain::Get().GetFont(guitest::kFont, 12, 0).Get()) << "rendered at 12 px";
  EXPECT_FLOAT_EQ(small->GetFloatValue("scale", 0), 1.0f);
  tRefPtr<GuiWidget> half(new GuiWidget);
  // The parent gets its scale and its place under root before the text is made, since the text
  // chooses its font size from the scale above it.
  half->SetFloatValue("scale", 0.5f);
  half->SetParent(root.Get(), false);
  tRefPtr<GuiText> scaled = MakeText(half.Get(), {{"text", u"x"}, {"size", 40}});
  ASSERT_TRUE(scaled);
  // Size 40 under a scale of 0.5 covers 20 pixels, so the 20-pixel font is used. The widget's own
  // scale becomes 2, and 2 * 0.5 = 1 draws the glyphs at their rendered size.
  EXPECT_EQ(scaled->GetFont(), GuiMain::Get().GetFont(guitest::kFont, 20, 0).Get());
  EXPECT_FLOAT_EQ(scaled->GetFloatValue("scale", 0), 2.0f);
  // The natural size: the widest line by the line height.
  float w = 0, h = 0;
  // The two results relate differently to the widget's size: the width matches as it comes, while
  // the height has to be multiplied by the widget's scale of 2.
  scaled->GetTextDimension(w, h);
  EXPECT_FLOAT_EQ(scaled->GetXSize(), w);
  EXPECT_FLOAT_EQ(scaled->GetYSize(), h * 2.0f);
}

TEST_F(TextTest, MissingFontAndLocalisedText) {
  tRefPtr<CSS::t_Named> table(new CSS::t_Named);
  table->GetOrCreateMember("font")->SetString("nothing.ttf");
  EXPECT_FALSE(ahead::CreateGuiElementFromObject("Text", table.Get(), root.Get()));
  // A leading # marks a localisation key. The lookup finds nothing, so the text falls back to the
  // key with the # removed.
  tRefPtr<GuiText> keyed = MakeText(root.Get(), {{"text", "#NoSuchKey"}});
  ASSERT_TRUE(keyed);
  EXPECT_TRUE(LineText(*keyed, 0) == u"NoSuchKey") << "an unknown key shows as itself";
}

// ---- the edit field --------------------------------------------------------------------------

base::InputEvent Key(uint8_t key, uint16_t character = 0) {
  // A character of 0 stands for a key that types nothing, so the field acts on the key code: 203
  // moves left and 14 is Backspace. Character 1 with key 30 is what Control+A gives, and it
  // toggles the selection.
  base::InputEvent e;
  e.type = base::InputEvent::KEY_DOWN;
  e.key = key;
  e.character = character;
  return e;
}

// Adds a module with a frame to the text fixture, because keyboard focus is read back through the
// module's active widget.
class FieldTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    module = new ahead::GuiModule;
    frame = module->Create("none", 320, 240, 320, 240);
    ASSERT_NE(frame, nullptr);
  }
  void TearDown() override {
    // The module is shut down and released before the base class drops root and the device. The
    // frame is a plain pointer that keeps nothing alive, so it must not be used from here on.
    module->Shutdown();
    module.Reset();
    TextTest::TearDown();
  }
  // The field goes below the module's frame, not below root, so the focus it takes shows up in
  // this module. The size of 20 matches the default of Width, which lets tests compare the two.
  tRefPtr<GuiText> Field(float width = 200, const char16_t* text = u"") {
    return MakeText(frame->GetFirstChild(),
                    {{"text", text}, {"size", 20}, {"input", 1}, {"xsize", width}, {"ysize", 30}});
  }
  // Hands the keys straight to the widget, past the module, so the field needs no focus for them.
  void Type(GuiText& t, const std::vector<base::InputEvent>& keys) {
    for (const base::InputEvent& e : keys) t.HandleInput(e);
  }
  tRefPtr<ahead::GuiModule> module;
  GuiWidget* frame = nullptr;
};

TEST_F(FieldTest, EditingKeys) {
  struct Case {
    const char* name;
    std::vector<base::InputEvent> keys;
    std::u16string text;
    int caret;
  };
  // Keypad case: key 75 with '4' types, giving "4" with the caret at 1; key 75 alone moves left to
  // 0; '6' then goes in front, giving "64" with the caret at 1. The character decides between
  // typing and moving. In the last case the second Control+A drops the selection, so b is appended
  // to a.
  const std::vector<Case> cases = {
      {"a b Left x", {Key(30, 'a'), Key(48, 'b'), Key(203), Key(45, 'x')}, u"axb", 2},
      {"then Backspace", {Key(30, 'a'), Key(48, 'b'), Key(203), Key(45, 'x'), Key(14)}, u"ab", 1},
      {"Home and Delete", {Key(30, 'a'), Key(48, 'b'), Key(199), Key(211)}, u"b", 0},
      {"End after Home", {Key(30, 'a'), Key(48, 'b'), Key(199), Key(207), Key(2, '1')}, u"ab1", 3},
      {"keypad 4 types with its digit",
       {Key(75, '4'), Key(75), Key(77, '6')},
       u"6"
       u"4",
       1},
      {"Left at the start stays", {Key(203), Key(203), Key(30, 'a')}, u"a", 1},
      {"select-all then a letter replaces", {Key(30, 'a'), Key(48, 'b'), Key(30, 1), Key(45, 'z')}, u"z", 1},
      {"select-all then Backspace clears", {Key(30, 'a'), Key(30, 1), Key(14)}, u"", 0},
      {"select-all toggles off again", {Key(30, 'a'), Key(30, 1), Key(30, 1), Key(48, 'b')}, u"ab", 2},
  };
  for (const Case& c : cases) {
    // A new field for each case, so no text, caret or selection carries over.
    tRefPtr<GuiText> t = Field();
    ASSERT_TRUE(t) << c.name;
    Type(*t, c.keys);
    EXPECT_TRUE(LineText(*t, 0) == c.text) << c.name;
    EXPECT_EQ(t->GetCaret(), c.caret) << c.name;
  }
}

TEST_F(FieldTest, RefusesTextWiderThanTheField) {
  tRefPtr<GuiText> t = Field(100);
  ASSERT_TRUE(t);
  for (int i = 0; i < 30; ++i) t->HandleInput(Key(17, 'W'));
  const std::u16string text = LineText(*t, 0);
  ASSERT_FALSE(text.empty());
  // Fewer than 30 letters shows that the limit was really reached; otherwise the width checks
  // below would say nothing about refusal.
  ASSERT_LT(text.size(), 30u);
  const float w = Width(text.c_str());
  // The field keeps 4 of its 100 pixels free, so the text may take 96. The next check adds one W
  // to show that the field did not stop too early.
  EXPECT_LE(w + 4, 100.0f);
  EXPECT_GT(Width((text + u"W").c_str()) + 4, 100.0f) << "one more would pass 96 pixels";
}

TEST_F(FieldTest, FocusSelectAllAndCommit) {
  std::vector<std::string> seen;
  struct Listener : ahead::GuiListener {
    std::vector<std::string>* seen;
    // The comma operator records the event and then returns false.
    bool OnInputBegin(GuiWidget*) override { return seen->push_back("begin"), false; }
    bool OnInputEnd(GuiWidget*) override { return seen->push_back("end"), false; }
  };
  tRefPtr<Listener> listener(new Listener);
  listener->seen = &seen;
  tRefPtr<GuiText> t = Field(200, u"old");
  ASSERT_TRUE(t);
  t->AddListener(listener.Get());
  // The property is a one-time request: taking the focus selects the whole text and removes the
  // property, which is why it is looked up and not found afterwards. The x typed next therefore
  // replaces "old" instead of adding to it.
  t->SetBoolValue("mark_all", true);
  EXPECT_TRUE(t->TakeKeyboardFocus());
  EXPECT_EQ(module->GetActiveWidget(), t.Get());
  EXPECT_EQ(t->Properties().FindMember("mark_all"), nullptr);
  t->HandleInput(Key(45, 'x'));
  // Enter ends the input: the field gives up the focus, the listener hears the end, and the edited
  // text is written back to the "text" property.
  t->HandleInput(Key(28, 13));
  EXPECT_EQ(module->GetActiveWidget(), nullptr);
  const CSS::Var* text = t->Properties().FindMember("text");
  ASSERT_NE(text, nullptr);
  // The cast below is only valid for an extension value, so the type is checked first.
  ASSERT_TRUE(text->IsExtension());
  EXPECT_TRUE(static_cast<CSS::VarUnicode*>(text->GetExtension())->Text() == u"x");
  EXPECT_EQ(seen, (std::vector<std::string>{"begin", "end"}));
  tRefPtr<GuiText> plain = MakeText(root.Get(), {{"text", u"x"}});
  EXPECT_FALSE(plain->TakeKeyboardFocus()) << "only an edit field takes the keyboard";
}

TEST_F(FieldTest, ControlAPushedAsSdlKeysSelectsAll) {
  // The window system's frames run the input path here, outside the fixture's frame.
  Graphics()->EndFrame();
  // The fixture's flag has to follow the EndFrame above, as system->Run() now drives frames of its
  // own.
  inFrame = false;
  tRefPtr<GuiText> t = Field(200, u"");
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->TakeKeyboardFocus());
  // Runs the window system for a couple of updates so that the pushed SDL events become input
  // events, then passes those the app recorded to the module, which routes them to the focused
  // field.
  auto deliver = [&] {
    app->events.clear();
    // The previous delivery ended by asking the system to quit, and that request has to be lifted
    // before Run is entered again.
    system->SetQuit(false);
    const int until = app->updates + 2;
    // The callback stays stored in the app after this lambda returns, so until is captured by
    // value; a reference to it would dangle.
    app->onUpdate = [this, until](int n) {
      if (n >= until) system->SetQuit();
    };
    system->Run();
    for (const base::InputEvent& e : app->events) module->HandleEvent(e);
  };
  using platformtest::PushKey;
  // SDL reports a key and the text it types as separate events, so the text is pushed between key
  // down and key up.
  PushKey(SDL_SCANCODE_A, true);
  platformtest::PushText("a");
  PushKey(SDL_SCANCODE_A, false);
  PushKey(SDL_SCANCODE_B, true);
  platformtest::PushText("b");
  PushKey(SDL_SCANCODE_B, false);
  deliver();
  ASSERT_TRUE(LineText(*t, 0) == u"ab");
  // No text is pushed while Control is held, so select-all has to come from the key and the
  // modifier alone.
  PushKey(SDL_SCANCODE_LCTRL, true);
  PushKey(SDL_SCANCODE_A, true);
  PushKey(SDL_SCANCODE_A, false);
  PushKey(SDL_SCANCODE_LCTRL, false);
  deliver();
  EXPECT_TRUE(t->GetTextFlags() & GuiText::SELECT_ALL);
  PushKey(SDL_SCANCODE_Z, true);
  platformtest::PushText("z");
  PushKey(SDL_SCANCODE_Z, false);
  deliver();
  EXPECT_TRUE(LineText(*t, 0) == u"z");
  EXPECT_FALSE(t->GetTextFlags() & GuiText::SELECT_ALL);
}

// ---- drawing --------------------------------------------------------------------------------

TEST_F(TextTest, DrawsWithOutlineBeneathAndStretchesJustifiedLines) {
  // A float holds 24 significant bits: 0xFFFF0000 fits exactly, but 0xFFFFFFFF would round up to
  // 4294967296. White is therefore passed as -1.
  tRefPtr<GuiText> t = MakeText(root.Get(), {{"text", u"HH"},
                                             {"size", 30},
                                             {"outline", 128},
                                             {"xpos", 10},
                                             {"ypos", 10},
                                             {"color", -1.0f},
                                             {"outline_color", float(0xFFFF0000u)}});
  ASSERT_TRUE(t);
  root->Draw(0, 0, 1, 1);
  Read();
  int white = 0, red = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      // Only pure colours count; blended edge pixels are neither, so the limits of 30 sit on solid
      // letter and border area.
      const uint32_t c = At(x, y);
      if (c == 0xFFFFFF) ++white;
      if (c == 0xFF0000) ++red;
    }
  EXPECT_GT(white, 30) << "the letters";
  EXPECT_GT(red, 30) << "their border";

  // Justified: the first (soft-broken) line reaches the right edge, the last does not.
  Clear();
  tRefPtr<GuiWidget> box(new GuiWidget);
  box->SetParent(root.Get(), false);
  box->SetPosition(0, 100);
  tRefPtr<GuiText> j = MakeText(box.Get(), {{"text", u"mmm mmm mmm mmm mmm mmm"},
                                            {"size", 20},
                                            {"multiline", 1},
                                            {"linebreak", 1},
                                            {"x_align", 2},
                                            {"xsize", 200},
                                            {"ysize", 100}});
  ASSERT_TRUE(j);
  ASSERT_GE(j->GetLineCount(), 2);
  // A first line that filled the box by itself would reach the right edge without any stretching,
  // so its natural width has to be clearly smaller.
  ASSERT_LT(j->GetLines()[0].width, 190.0f);
  // Only the box is drawn, not root, so the outlined "HH" above does not come back into the
  // picture.
  box->Draw(0, 0, 1, 1);
  Read();
  // Finds the rightmost lit column in rows y0 up to but not including y1, judged by the blue
  // channel; -1 means that nothing is lit.
  auto rightmost = [&](int y0, int y1) {
    int r = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < guitest::kWidth; ++x)
        if ((At(x, y) & 0xFF) > 128) r = std::max(r, x);
    return r;
  };
  ASSERT_EQ(j->GetLineCount(), 2);
  // Each line's letters sit in the lower part of its 23-pixel step.
  const int first = rightmost(100, 127), last = rightmost(127, 152);
  EXPECT_GE(first, 188) << "stretched to the width";
  EXPECT_LE(first, 200);
  EXPECT_LT(last, 185) << "the last line keeps its width";
}

// The border goes around each letter: read back, the outline's box holds the letters'
// box with about the stroke (3 pixels) on every side, at small and large sizes.
TEST_F(TextTest, OutlineSurroundsTheLettersAtEverySize) {
  // Grows around the pixels added, with inclusive corners. It starts inside out, so the first
  // pixel sets all four sides, and an x1 still at -1 means an empty box.
  struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    void Add(int x, int y) {
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  };
  for (float size : {24.0f, 72.0f, 96.0f}) {
    SCOPED_TRACE(size);
    Clear();
    tRefPtr<GuiText> t = MakeText(root.Get(), {{"text", u"HIH"},
                                               {"size", size},
                                               {"outline", 192},
                                               {"xpos", 20},
                                               {"ypos", 10},
                                               {"color", -1.0f},
                                               {"outline_color", float(0xFFFF0000u)}});
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->GetOutlineFont());
    // Drawn directly, so that only this text is in the picture that gets measured.
    t->Draw(0, 0, 1, 1);
    Read();
    Box fill, border;
    for (int y = 0; y < guitest::kHeight; ++y)
      for (int x = 0; x < guitest::kWidth; ++x) {
        const uint32_t c = At(x, y);
        const int r = int(c >> 16), g = int(c >> 8 & 0xFF);
        // White letters have high green and the red border has almost none. Blended pixels with
        // green from 64 to 128 go to neither box, which keeps the soft edge from shifting the
        // measurement.
        if (g > 128) fill.Add(x, y);
        if (r > 128 && g < 64) border.Add(x, y);
      }
    ASSERT_GE(fill.x1, 0) << "the letters show";
    ASSERT_GE(border.x1, 0) << "the border shows";
    // For example, a border that starts at x 20 with letters from x 23 has a left margin of 3.
    const int left = fill.x0 - border.x0, right = border.x1 - fill.x1;
    const int above = fill.y0 - border.y0, below = border.y1 - fill.y1;
    for (int margin : {left, right, above, below}) {
      EXPECT_GE(margin, 2) << "left " << left << " right " << right << " above " << above << " below "
                           << below;
      EXPECT_LE(margin, 5) << "left " << left << " right " << right << " above " << above << " below "
                           << below;
    }
    EXPECT_LE(std::abs(left - right), 1);
    EXPECT_LE(std::abs(above - below), 1);
    // Detached so that the text does not stay under root while the next size is tested.
    t->SetParent(nullptr, false);
  }
}

TEST_F(TextTest, TextLaidOutAgainRendersNothingNew) {
  tRefPtr<GuiText> t = MakeText(root.Get(), {{"text", u"Hello there"}, {"size", 20}});
  ASSERT_TRUE(t);
  ahead::Font* font = t->GetFont();
  // The baseline is taken after the first layout, when the glyphs have been rendered, so laying
  // out the same text again must add nothing.
  const uint32_t renders = font->RenderCount();
  const size_t cells = font->GetAtlas().UsedCells();
  for (int i = 0; i < 5; ++i) t->ChangeText(u"Hello there");
  EXPECT_EQ(font->RenderCount(), renders);
  EXPECT_EQ(font->GetAtlas().UsedCells(), cells);
  // Changing texts give their cells back: the atlas does not grow for ever.
  const int32_t width = font->GetAtlas().GetTextureWidth(), height = font->GetAtlas().GetTextureHeight();
  // Runs through 512 different characters, each replacing the one before. If old cells were kept,
  // the atlas would fill up or its texture would grow.
  for (char16_t c = 0x100; c < 0x300; ++c) t->ChangeText(std::u16string(1, c) + u" x");
  EXPECT_LE(font->GetAtlas().UsedCells(), cells + 2);
  EXPECT_EQ(font->GetAtlas().GetTextureWidth(), width);
  EXPECT_EQ(font->GetAtlas().GetTextureHeight(), height);
}

TEST_F(TextTest, HostileProperties) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<Prop> props;
    bool created;
  };
  // Creation is only half of each case: the drawing that follows must also get through the values.
  // Of these, only the size of 1e9 is refused; the NaN and infinite values still give a widget.
  const std::vector<Case> cases = {
      {"size 0", {{"size", 0.0f}}, true},
      {"size 1e9", {{"size", 1e9f}}, false},
      {"size NaN", {{"size", nan}}, true},
      {"negative linefeed", {{"linefeed", -300}, {"multiline", 1}, {"text", u"a\nb"}}, true},
      {"infinite linefeed", {{"linefeed", inf}}, true},
      {"NaN sizes", {{"xsize", nan}, {"ysize", nan}, {"x_align", 2}, {"y_align", 1}}, true},
  };
  for (const Case& c : cases) {
    tRefPtr<GuiText> t = MakeText(root.Get(), c.props);
    EXPECT_EQ(bool(t), c.created) << c.name;
    root->Draw(0, 0, 1, 1);
  }
  std::u16string big;
  // Every seventh character is a space, which makes 14286 words. With a width of 50 pixels nearly
  // every word needs a line of its own, hence the bound of 10000 lines below.
  for (int i = 0; i < 100000; ++i) big += (i % 7 == 6) ? u' ' : char16_t(u'a' + i % 26);
  const auto start = std::chrono::steady_clock::now();
  tRefPtr<GuiText> t =
      MakeText(root.Get(), {{"text", big}, {"multiline", 1}, {"linebreak", 1}, {"xsize", 50}, {"ysize", 50}});
  ASSERT_TRUE(t);
  EXPECT_GT(t->GetLineCount(), 10000);
  tRefPtr<GuiText> field = MakeText(root.Get(), {{"text", big}, {"input", 1}, {"xsize", 100000}});
  ASSERT_TRUE(field);
  // One key typed into 100000 characters; the time limit at the end covers this, both layouts and
  // the drawing, so a cost that explodes with length shows up.
  field->HandleInput(Key(30, 'a'));
  root->Draw(0, 0, 1, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// ---- the script functions --------------------------------------------------------------------

std::vector<std::string>& Said() {
  // Static because the two callbacks that fill it capture nothing. Sharing one list also keeps
  // script output and error messages in the order they happened.
  static std::vector<std::string> lines;
  return lines;
}

TEST_F(TextTest, ScriptFunctionsActOnTextWidgets) {
  CSS::Context& context = CSS::GetContext();
  // The context is shared by the whole process, so the test starts from a reset one and resets it
  // again at the end.
  context.Reset(true, true);
  context.SetDebugger(nullptr);
  CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
  Said().clear();
  context.Init(
      new CSS::Compiler, [](const char* text) { Said().push_back(text); }, nullptr);
  GuiMain::Get().RegisterScriptInterface(context);
  // Script errors arrive through the trace log, not the script's output; the "! " in front tells
  // them apart in the expected text.
  base::SetTraceLogHook([](const char* tag, const char* text) {
    if (std::string(tag) == "script") Said().push_back(std::string("! ") + text);
  });
  const char* source =
      "widget root; widget frame;\n"
      "function Run() {\n"
      "widget t = GuiCreate(root, \"type\", \"Text\", \"font\", \"DejaVuSans.ttf\", \"text\", \"a\", "
      "\"multiline\", true, \"linebreak\", true, \"xsize\", 400);\n"
      "Debugout(\"lines \", GuiGetTextLines(t));\n"
      "GuiChangeText(t, \"#Nokey\");\n"
      "Debugout(\"lines \", GuiGetTextLines(t), \" \", GuiGetValue(t, \"text\"));\n"
      "struct d = GuiGetTextDimension(t);\n"
      "Debugout(\"dim \", d.xsize > 10, \" \", d.ysize > 10);\n"
      "GuiChangeText(t);\n"
      "GuiChangeText(NULL, \"x\");\n"
      "GuiChangeText(frame, \"x\");\n"
      "GuiChangeText(t, 5);\n"
      "GuiCloseInput(frame);\n"
      "Debugout(\"frame lines \", GuiGetTextLines(frame));\n"
      "Debugout(\"frame dim \", IsNil(GuiGetTextDimension(frame)));\n"
      "}\n";
  ASSERT_EQ(static_cast<CSS::Compiler*>(context.GetCompiler())->CompileText("text_a.cis", source), 0);
  tRefPtr<GuiWidget> plain(new GuiWidget);
  // The script's globals are filled in after compiling, when the module exists, and before the
  // thread starts, because Run uses both at once.
  context.FindModule("text_a")->GetMember("root")->SetExtension(root.Get());
  context.FindModule("text_a")->GetMember("frame")->SetExtension(plain.Get());
  tRefPtr<CSS::Thread> thread(new CSS::Thread);
  // The output is compared right after this call, so Run has to finish within Start; it contains
  // nothing that waits.
  ASSERT_TRUE(thread->Start("text_a", "Run"));
  std::string joined;
  for (const std::string& l : Said()) joined += l + "\n";
  EXPECT_EQ(joined,
            "lines 1\n"
            "lines 1 uni(Nokey)\n"
            "dim 1 1\n"
            "! Invalid parameters. void GuiChangeText(widget wid, string/unicode text)\n"
            "! Invalid first parameters. void GuiChangeText(widget wid, string/unicode text)\n"
            "! Invalid first parameters for GuiChangeText - need a Text widget\n"
            "! Invalid second parameters for GuiChangeText - need a string or a unicode\n"
            "! Invalid first parameters for GuiCloseInput - need a Text widget\n"
            "! Invalid first parameters for GuiGetTextLines - need a Text widget\n"
            "frame lines 0\n"
            "frame dim 1\n");
  // The hook, the outputs and the compiler are global settings and have to be taken out again, or
  // later tests would still write into this list. The thread is released before the context is
  // reset.
  base::SetTraceLogHook(nullptr);
  thread.Reset();
  context.Reset(true, true);
  context.SetOutputs(nullptr, nullptr);
  context.SetCompiler(nullptr);
}

}  // namespace

}  // namespace gui_text_test
