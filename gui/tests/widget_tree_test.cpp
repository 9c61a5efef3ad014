// The widget tree without a device: picking, re-parenting, event bubbling, animation
// ends, handlers that change the tree mid-dispatch, teardown of huge trees, placement
// from XML and the screen frames of a GUI screen.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gui/gui_animator.h"
#include "gui/gui_main.h"
#include "gui/gui_module.h"
#include "gui/gui_widget.h"
#include "gui/gui_xml.h"

namespace widget_tree_test {

namespace {

using ahead::GuiAnimator;
using ahead::GuiEventData;
using ahead::GuiListener;
using ahead::GuiWidget;
using ahead::tRefPtr;

// The creator that SetUp registers under the type name "Frame".
GuiWidget* NewFrame() { return new GuiWidget; }

// Refuses the pick where x is odd (a sprite's mask stands in).
class OddMaskWidget : public GuiWidget {
 public:
  // x arrives in the widget's own coordinates, so what counts is the distance from its left edge,
  // not the position in the root.
  bool HitTest(int32_t x, int32_t y) override { return x % 2 == 0; }
};

// Recorders on different widgets share one log, so a single string shows who heard what and in
// which order.
struct Log {
  std::vector<std::string> lines;
  std::string Joined() const {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : " ") + l;
    return out;
  }
};

class Recorder : public GuiListener {
 public:
  Recorder(Log& log, std::string name, bool answer = false)
      : m_log(log), m_name(std::move(name)), m_answer(answer) {}
  std::function<void()> onEvent;

  // Logs before it runs onEvent, so an event whose callback removes the widget is listed ahead of
  // the removes it causes. The answer is read after the callback, so the recorder has to outlive
  // it.
  bool Note(const std::string& what) {
    m_log.lines.push_back(m_name + ":" + what);
    if (onEvent) onEvent();
    return m_answer;
  }
  void OnRemove(GuiWidget*) override { Note("remove"); }
  bool OnButton(GuiWidget*) override { return Note("button"); }
  bool OnRadio(GuiWidget*) override { return Note("radio"); }
  bool OnKeyDown(int, int) override { return Note("keydown"); }
  bool OnKeyUp(int) override { return Note("keyup"); }
  bool OnMouseButtonDown(GuiWidget*, int, float, float) override { return Note("down"); }
  bool OnMouseButtonUp(GuiWidget*, int, float, float) override { return Note("up"); }
  bool OnMouseMove(GuiWidget*, float, float) override { return Note("move"); }
  bool OnEnter(GuiWidget*, float, float) override { return Note("enter"); }
  bool OnLeave(GuiWidget*, float, float) override { return Note("leave"); }
  bool OnSliderChanging(GuiWidget*, float) override { return Note("changing"); }
  bool OnSliderChanged(GuiWidget*, float) override { return Note("changed"); }
  bool OnMovieFinished(GuiWidget*) override { return Note("movie"); }
  bool OnInputBegin(GuiWidget*) override { return Note("inbegin"); }
  bool OnInputEnd(GuiWidget*) override { return Note("inend"); }
  bool OnAnimationEnd(GuiWidget*, GuiAnimator*) override { return Note("animend"); }
  bool OnDragMove(GuiWidget*, float, float) override { return Note("dragmove"); }
  bool OnDragEnd(GuiWidget*, int, float, float) override { return Note("dragend"); }
  bool OnDragCancel(GuiWidget*) override { return Note("dragcancel"); }
  bool OnWheel(GuiWidget*, int) override { return Note("wheel"); }
  bool OnNotify(GuiWidget*, CSS::t_Named*) override { return Note("notify"); }

 private:
  // Tests declare their Log ahead of their widgets. It is therefore destroyed after them, and an
  // OnRemove during teardown still has a log to write to.
  Log& m_log;
  std::string m_name;
  bool m_answer;
};

// Ends after `frames` updates.
class CountdownAnimator : public GuiAnimator {
 public:
  explicit CountdownAnimator(int frames) : m_frames(frames) {}
  // True while updates are left: a count of 2 returns true once and ends on the second call, a
  // count of 1 ends on the first.
  bool Update(float, float) override { return --m_frames > 0; }
  void Finish(bool cancel) override { finished = cancel ? 2 : 1; }
  // 0 until Finish is called, then 1 for a normal end and 2 for a cancelled one.
  int finished = 0;

 private:
  int m_frames;
};

// SetParent with false adds the widget as the last child, which puts it above its earlier siblings
// for picking. With `pick` false the input mode passes it over.
tRefPtr<GuiWidget> Sized(GuiWidget* parent, float x, float y, float w, float h, bool pick = true) {
  tRefPtr<GuiWidget> widget(new GuiWidget);
  widget->SetPosition(x, y);
  widget->SetSize(w, h);
  widget->SetBoolValue("pick", pick);
  if (parent) widget->SetParent(parent, false);
  return widget;
}

class WidgetTree : public ::testing::Test {
 protected:
  // Widgets are created by type name, so "Frame" has to be known before a test asks for one.
  void SetUp() override { ahead::GuiMain::Get().RegisterWidgetType("Frame", &NewFrame); }
};

TEST_F(WidgetTree, PickModesSizesAndHiddenSubtrees) {
  tRefPtr<GuiWidget> root(new GuiWidget);  // no area of its own
  tRefPtr<GuiWidget> panel = Sized(root.Get(), 100, 100, 200, 100, false);
  panel->SetBoolValue("wheel", true);
  tRefPtr<GuiWidget> button = Sized(panel.Get(), 10, 10, 50, 20);
  tRefPtr<GuiWidget> over = Sized(panel.Get(), 30, 10, 50, 20);     // later sibling, on top
  tRefPtr<GuiWidget> outside = Sized(panel.Get(), 500, 0, 10, 10);  // beyond the panel

  struct Case {
    const char* name;
    float x, y;
    int mode;
    GuiWidget* expected;
  };
  // In root coordinates the panel covers 100 to 300 across and 100 to 200 down; `button` covers
  // 110 to 160 and `over` 130 to 180 across, both 110 to 130 down. At 135, 115 the two overlap,
  // and 180, 130 is the far corner of `over`. `outside` starts at 600, 100, so 605, 105 would hit
  // it if the panel let its children be searched beyond its own area.
  const Case cases[] = {
      {"any mode finds the panel", 105, 150, GuiWidget::PICK_ANY, panel.Get()},
      {"input mode skips pick false", 105, 150, GuiWidget::PICK_INPUT, nullptr},
      {"wheel mode finds wheel widgets", 105, 150, GuiWidget::PICK_WHEEL, panel.Get()},
      {"child wins over parent", 115, 115, GuiWidget::PICK_ANY, button.Get()},
      {"later sibling wins", 135, 115, GuiWidget::PICK_INPUT, over.Get()},
      {"edges count as inside", 180, 130, GuiWidget::PICK_INPUT, over.Get()},
      {"child outside its sized parent is not searched", 605, 105, GuiWidget::PICK_ANY, nullptr},
      {"unsized root searches children", 299, 199, GuiWidget::PICK_ANY, panel.Get()},
      {"nan point misses", std::nanf(""), 115, GuiWidget::PICK_ANY, nullptr},
      {"infinite point misses", 1e30f * 1e30f, 115, GuiWidget::PICK_ANY, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(root->Pick(c.x, c.y, c.mode), c.expected) << c.name;

  // Disabling or hiding the panel takes its children out of the search too, although the button's
  // own values are unchanged.
  panel->SetBoolValue("enable", false);
  EXPECT_EQ(root->Pick(115, 115, GuiWidget::PICK_ANY), nullptr) << "disabled subtree";
  panel->SetBoolValue("enable", true);
  panel->Show(false);
  EXPECT_EQ(root->Pick(115, 115, GuiWidget::PICK_ANY), nullptr) << "hidden subtree";
  panel->Show(true);

  // A failed HitTest hides the subtree as well (the sized panel under it is found).
  tRefPtr<OddMaskWidget> masked(new OddMaskWidget);
  masked->SetSize(10, 10);
  masked->SetPosition(0, 50);
  masked->SetParent(panel.Get(), false);
  tRefPtr<GuiWidget> inner = Sized(masked.Get(), 0, 0, 10, 10);
  // The masked widget starts at 100, 150. World x 102 is local 2, which is even, so the search
  // goes on to the child. 103 is local 3, which is refused, and the child is skipped with it.
  EXPECT_EQ(root->Pick(102, 155, GuiWidget::PICK_ANY), inner.Get());
  EXPECT_EQ(root->Pick(103, 155, GuiWidget::PICK_ANY), panel.Get()) << "the mask hides the inner child";
}

TEST_F(WidgetTree, AngleScaleAndAnchorInPicks) {
  tRefPtr<GuiWidget> root(new GuiWidget);
  // 40 x 10 bar anchored at its centre on (100, 100), turned 90 degrees: it stands upright.
  tRefPtr<GuiWidget> bar = Sized(root.Get(), 100, 100, 40, 10);
  bar->SetFloatValue("xanchor", 0.5f);
  bar->SetFloatValue("yanchor", 0.5f);
  // The bar covers 80 to 120 across and 95 to 105 down. A quarter turn about its anchor swaps
  // these ranges, so the two points trade results.
  EXPECT_EQ(root->Pick(118, 100, 0), bar.Get());
  EXPECT_EQ(root->Pick(100, 118, 0), nullptr);
  bar->SetFloatValue("angle", 90.0f);
  EXPECT_EQ(root->Pick(118, 100, 0), nullptr);
  EXPECT_EQ(root->Pick(100, 118, 0), bar.Get());
  // With an angle that is not a number, even the anchor point misses.
  bar->SetFloatValue("angle", std::nanf(""));
  EXPECT_EQ(root->Pick(100, 100, 0), nullptr);

  // Scale 2: the local frame is twice as large, and world/local conversions agree.
  tRefPtr<GuiWidget> scaled = Sized(root.Get(), 300, 300, 10, 10);
  scaled->SetFloatValue("scale", 2.0f);
  // 10 units at scale 2 reach from 300 to 320. World 310, 316 is 10, 16 from the corner, which
  // halves to local 5, 8. Both conversions change their arguments in place, so the second call
  // undoes the first.
  EXPECT_EQ(root->Pick(319, 319, 0), scaled.Get());
  float x = 310, y = 316;
  scaled->WorldToLocal(x, y);
  EXPECT_FLOAT_EQ(x, 5.0f);
  EXPECT_FLOAT_EQ(y, 8.0f);
  scaled->LocalToWorld(x, y);
  EXPECT_FLOAT_EQ(x, 310.0f);
  EXPECT_FLOAT_EQ(y, 316.0f);
  EXPECT_FLOAT_EQ(scaled->GetWorldScale(), 2.0f);
}

TEST_F(WidgetTree, SetParentRefusalsAndOrder) {
  tRefPtr<GuiWidget> a(new GuiWidget), b(new GuiWidget), c(new GuiWidget), d(new GuiWidget);
  ASSERT_TRUE(b->SetParent(a.Get(), false));
  ASSERT_TRUE(c->SetParent(a.Get(), false));
  // d now hangs below b, which hangs below a, so putting a under d would close a loop.
  ASSERT_TRUE(d->SetParent(b.Get(), false));
  EXPECT_FALSE(a->SetParent(a.Get(), false)) << "into itself";
  EXPECT_FALSE(a->SetParent(d.Get(), false)) << "under its own descendant";
  EXPECT_EQ(a->GetParent(), nullptr);
  // Setting the present parent again succeeds without reordering. Order among siblings is changed
  // with MoveDown and MoveUp, which return false when the widget is already first or last.
  EXPECT_TRUE(c->SetParent(a.Get(), true)) << "same parent";
  EXPECT_EQ(a->GetFirstChild(), b.Get()) << "keeps its place even at front";
  EXPECT_TRUE(c->MoveDown());
  EXPECT_EQ(a->GetFirstChild(), c.Get());
  EXPECT_FALSE(c->MoveDown());
  EXPECT_TRUE(c->MoveUp());
  EXPECT_EQ(b->GetNext(), c.Get());
  EXPECT_FALSE(c->MoveUp());
  // With a new parent the front flag does count: d leaves b and becomes the first child of a.
  EXPECT_TRUE(d->SetParent(a.Get(), true));
  EXPECT_EQ(a->GetFirstChild(), d.Get());
  EXPECT_EQ(b->GetFirstChild(), nullptr);
  // The handles keep the children alive after the tree lets go, so c can still be asked for its
  // parent.
  EXPECT_TRUE(a->RemoveAllChildren());
  EXPECT_EQ(a->GetFirstChild(), nullptr);
  EXPECT_EQ(c->GetParent(), nullptr);
}

TEST_F(WidgetTree, BubblingStopsOnlyForStoppingCodes) {
  Log log;
  tRefPtr<GuiWidget> root(new GuiWidget), mid(new GuiWidget), leaf(new GuiWidget);
  mid->SetParent(root.Get(), false);
  leaf->SetParent(mid.Get(), false);
  mid->AddListener(new Recorder(log, "mid", true));
  root->AddListener(new Recorder(log, "root"));
  // mid answers true to what it hears. For a stopping code that answer ends the walk and comes
  // back from SendEvent. For the others it is dropped, the root hears the event as well, and the
  // result is false. Code 20 does not reach the root's listener and gives false too.
  for (int code = 0; code <= 20; ++code) {
    log.lines.clear();
    const bool stops = code == 0 || (code >= 2 && code <= 5) || code == 18 || code == 19;
    const bool answer = leaf->SendEvent(code, leaf.Get(), GuiEventData());
    EXPECT_EQ(answer, stops) << "code " << code;
    const bool rootHeard = log.Joined().find("root:") != std::string::npos;
    EXPECT_EQ(rootHeard, !stops && code <= 19) << "code " << code << ": " << log.Joined();
  }
}

TEST_F(WidgetTree, AnimationEndsAreAnnouncedOncePerListener) {
  Log log;
  tRefPtr<GuiWidget> root(new GuiWidget), leaf(new GuiWidget);
  leaf->SetParent(root.Get(), false);
  leaf->AddListener(new Recorder(log, "leaf"));
  leaf->AddListener(new Recorder(log, "leaf2"));
  root->AddListener(new Recorder(log, "root"));
  // The countdown of 2 survives the first update and ends in the second. The end goes to the
  // leaf's listeners in the order they were added, then up to the root.
  tRefPtr<CountdownAnimator> anim(new CountdownAnimator(2));
  leaf->AddAnimator(anim.Get());
  root->Update(1, 0.1f);
  EXPECT_EQ(log.Joined(), "");
  root->Update(1, 0.1f);
  EXPECT_EQ(log.Joined(), "leaf:animend leaf2:animend root:animend");
  EXPECT_EQ(leaf->AnimatorCount(), 0u);

  log.lines.clear();
  tRefPtr<CountdownAnimator> a(new CountdownAnimator(5)), b(new CountdownAnimator(5));
  leaf->AddAnimator(a.Get());
  leaf->AddAnimator(b.Get());
  // Cancelling calls Finish(true) and tells the listeners nothing. Stopping without cancelling
  // calls Finish(false) and announces the end as if the countdown had run out. A stopped animator
  // can be added again.
  leaf->StopAllAnimations(true);
  EXPECT_EQ(log.Joined(), "");
  EXPECT_EQ(a->finished, 2);
  leaf->AddAnimator(a.Get());
  leaf->StopAllAnimations(false);
  EXPECT_EQ(log.Joined(), "leaf:animend leaf2:animend root:animend");
  EXPECT_EQ(a->finished, 1);
}

TEST_F(WidgetTree, HandlersMayRemoveWidgetsAndListenersMidDispatch) {
  Log log;
  tRefPtr<GuiWidget> root(new GuiWidget);
  GuiWidget* leaf = new GuiWidget;  // owned by the tree only
  leaf->SetParent(root.Get(), false);
  auto* first = new Recorder(log, "first");
  // The callback also runs for the nested remove event, so it looks up the root's first child anew
  // instead of using a captured leaf pointer.
  first->onEvent = [&] { GuiWidget::Close(root->GetFirstChild()); };
  leaf->AddListener(first);
  leaf->AddListener(new Recorder(log, "second"));
  root->AddListener(new Recorder(log, "root"));
  // The leaf closes itself inside its first handler: its listeners hear OnRemove, the
  // remaining walk sees nothing freed, and a detached leaf passes nothing up.
  EXPECT_FALSE(leaf->SendEvent(ahead::GUI_RADIO, leaf, GuiEventData()));
  EXPECT_EQ(root->GetFirstChild(), nullptr);
  // The second listener does not hear the radio event, because the leaf is closed before its turn.
  // It does hear the remove.
  EXPECT_EQ(log.Joined(), "first:radio first:remove second:remove");

  // A child that removes itself during Update does not end the walk.
  log.lines.clear();
  tRefPtr<GuiWidget> a(new GuiWidget), b(new GuiWidget);
  a->SetParent(root.Get(), false);
  b->SetParent(root.Get(), false);
  b->AddListener(new Recorder(log, "b"));
  tRefPtr<CountdownAnimator> ending(new CountdownAnimator(1));
  a->AddAnimator(ending.Get());
  auto* remover = new Recorder(log, "a");
  // Detaches a while the root is walking its children; the handle above keeps a alive.
  remover->onEvent = [&] { a->SetParent(nullptr, true); };
  a->AddListener(remover);
  b->AddAnimator(new CountdownAnimator(1));
  root->Update(1, 0.1f);
  // The one root entry comes from b. By then a had been detached by its own handler and had no
  // parent to pass its end to.
  EXPECT_EQ(log.Joined(), "a:animend b:animend root:animend");
}

TEST_F(WidgetTree, HugeTreesTearDownWithoutRecursion) {
  {
    tRefPtr<GuiWidget> root(new GuiWidget);
    // Only the tree holds these widgets, so they go when the root does: here as 100000 siblings,
    // below as a chain 100000 levels deep.
    for (int i = 0; i < 100000; ++i) (new GuiWidget)->SetParent(root.Get(), true);
  }
  {
    tRefPtr<GuiWidget> root(new GuiWidget);
    GuiWidget* at = root.Get();
    // If each widget destroyed its child from its own destructor, this chain would nest 100000
    // calls and could exhaust the stack. `at` stays valid because each widget is held by the one
    // above it.
    for (int i = 0; i < 100000; ++i) {
      auto* next = new GuiWidget;
      next->SetParent(at, false);
      at = next;
    }
  }
  SUCCEED();
}

TEST_F(WidgetTree, GeometryStaysAndPlacementFromXml) {
  tRefPtr<GuiWidget> w(new GuiWidget);
  EXPECT_FALSE(GuiWidget::IsRemovable("xpos"));
  EXPECT_FALSE(GuiWidget::IsRemovable("scale"));
  EXPECT_TRUE(GuiWidget::IsRemovable("alpha"));
  // Member lookups never add a property.
  EXPECT_EQ(w->GetMember("colour"), nullptr);
  EXPECT_EQ(w->GetOrCreateMember("colour"), nullptr);
  EXPECT_EQ(w->Count(), 11);

  tRefPtr<ahead::GuiXML> xml(new ahead::GuiXML);
  const std::string text =
      "<layout>\r\n<item image=\"b\" x1=\"5\" y1=\"6\"/>\r\n<item image=\"a\" x1=\"12.5\"/></layout>";
  ASSERT_TRUE(xml->LoadBytes("t.xml", reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  tRefPtr<CSS::t_Named> props(new CSS::t_Named);
  // xml_tag selects an item by its image attribute, so the second one is used and its x1 of 12.5
  // becomes xpos. It has no y1, so ypos is the 3 given as a property, not the 6 of the first item.
  props->GetOrCreateMember("use_xml")->SetExtension(xml.Get());
  props->GetOrCreateMember("xml_tag")->SetString("a");
  props->GetOrCreateMember("ypos")->SetFloat(3.0f);
  ASSERT_TRUE(w->Init(props.Get()));
  EXPECT_FLOAT_EQ(w->GetFloatValue("xpos", 0), 12.5f);
  EXPECT_FLOAT_EQ(w->GetFloatValue("ypos", 0), 3.0f);

  const std::string bad = "<layout><item></layout>";
  // The item is never closed, so loading fails, and the document loaded before is dropped rather
  // than kept.
  EXPECT_FALSE(xml->LoadBytes("bad.xml", reinterpret_cast<const uint8_t*>(bad.data()), bad.size()));
  EXPECT_EQ(xml->GetDocument(), nullptr);
}

TEST_F(WidgetTree, CreationFromPairsAndUnknownTypes) {
  tRefPtr<GuiWidget> root(new GuiWidget);
  CSS::Var type, x;
  type.SetString("Frame");
  x.SetFloat(7.0f);
  // The pair with a null name ends the list.
  tRefPtr<GuiWidget> w = ahead::CreateGuiElement(root.Get(), {{"type", type}, {"xpos", x}, {nullptr, {}}});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->GetParent(), root.Get());
  EXPECT_FLOAT_EQ(w->GetFloatValue("xpos", 0), 7.0f);
  type.SetString("frame");  // names are exact
  EXPECT_FALSE(ahead::CreateGuiElement(root.Get(), {{"type", type}, {nullptr, {}}}));
  EXPECT_FALSE(ahead::CreateGuiAnimator("Nothing", nullptr, w.Get()));
}

TEST_F(WidgetTree, ScreenAndDesignFrames) {
  struct Case {
    // `fit` is the smaller of w / 1280 and h / 720. dx and dy centre the design in the space left
    // over, in design units. At 1920 x 1200 the fit is 1.5, the height is 1200 / 1.5 = 800 units,
    // and (800 - 720) / 2 = 40. At 1024 x 768 the fit is 0.8, which gives 960 units and an offset
    // of 120.
    float w, h, fit, dx, dy;
  };
  for (Case c :
       {Case{1920, 1080, 1.5f, 0, 0}, Case{1920, 1200, 1.5f, 0, 40}, Case{1024, 768, 0.8f, 0, 120}}) {
    tRefPtr<ahead::GuiModule> module(new ahead::GuiModule);
    // An unknown menu name still yields both frames. The pointer is borrowed from the module,
    // which gives the frame up in Shutdown, so neither it nor `design` is used after that call.
    GuiWidget* frame = module->Create("no_such_menu", c.w, c.h, 1280, 720);
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->GetFloatValue("scale", 0), c.fit);
    EXPECT_EQ(frame->GetModule(), module.Get());
    GuiWidget* design = frame->GetFirstChild();
    ASSERT_NE(design, nullptr);
    EXPECT_FLOAT_EQ(design->GetFloatValue("xpos", -1), c.dx) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(design->GetFloatValue("ypos", -1), c.dy) << c.w << "x" << c.h;
    EXPECT_EQ(design->GetModule(), module.Get());
    module->Shutdown();
    EXPECT_EQ(module->GetFrame(), nullptr);
  }
}

}  // namespace

}  // namespace widget_tree_test
