// Fuzzes the diary's content: the input is the game state's "dairy" element as a
// savegame could carry it (any chapters, pages, items and attributes). A book is built
// from it into leaves without a device, then turned forward, back, by page-goto and by
// chapter, with the leaves stepped until they land.
#include <tinyxml.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "foundation/refobj.h"
#include "foundation/trace.h"
#include "game/session.h"
#include "game_api/diary.h"
#include "game_api/diary_widget.h"
#include "game_api/game_widgets.h"
#include "gui/gui_main.h"
#include "gui/gui_picture_widgets.h"
#include "gui/gui_widget.h"
#include "script/run/context.h"
#include "script/run/named.h"
#include "script/run/var_xml.h"

namespace {

using gameapi::GuiDiary;

void Define(const char* name, const char* texture, int32_t count, float margin) {
  auto layout = std::make_unique<gameapi::DiaryLayout>();
  layout->texture = texture;
  layout->count = count;
  layout->innerMargin = layout->outerMargin = layout->topMargin = layout->bottomMargin = margin;
  GuiDiary::Get().DefineLayout(name, std::move(layout));
}

void Note(gameapi::DiaryWidget& book, const char* note, const char* member, const CSS::Var& value) {
  ahead::tRefPtr<CSS::t_Named> data(new CSS::t_Named);
  data->GetOrCreateMember("note")->SetString(note);
  if (member) data->GetOrCreateMember(member)->Assign(value);
  book.HandleNote(data.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    base::SetTraceOutput([](const char*) {});
    ahead::RegisterPictureWidgets(ahead::GuiMain::Get());
    RegisterGameWidgets(CSS::GetContext());
    // Layouts the content may name: variants, a pattern that is no safe pattern, and
    // margins that are not numbers or far beyond any page.
    Define("paper", "diary/paper%d_x", 3, 20.0f);
    Define("opening", "diary/opening_x", 0, 10.0f);
    Define("nan", "diary/%s%n_x", 2, std::numeric_limits<float>::quiet_NaN());
    Define("huge", "diary/huge", 1, 1e30f);
    Define("negative", "diary/neg_%d", 256, -5000.0f);
    return true;
  }();
  (void)ready;

  ahead::tRefPtr<cl_Session> session(new cl_Session);
  session->Activate();
  TiXmlElement* dairy = session->EnsureDiaryNode();
  TiXmlDocument input;
  CSS::ParseXmlBytes(input, std::string(reinterpret_cast<const char*>(data), size));
  if (const TiXmlElement* root = input.RootElement())
    for (const TiXmlNode* child = root->FirstChild(); child; child = child->NextSibling())
      dairy->InsertEndChild(*child);
  GuiDiary::Get().SetCurrentLeaf(int32_t(size % 5));

  ahead::tRefPtr<CSS::t_Named> props(new CSS::t_Named);
  props->GetOrCreateMember("color")->SetInt(0);
  props->GetOrCreateMember("xsize")->SetFloat(640.0f);
  props->GetOrCreateMember("ysize")->SetFloat(480.0f);
  ahead::tRefPtr<ahead::GuiWidget> widget = ahead::CreateGuiElementFromObject("Diary", props.Get(), nullptr);
  auto* book = dynamic_cast<gameapi::DiaryWidget*>(widget.Get());
  if (book) {
    CSS::Var none, leaf, chapter;
    leaf.SetInt(int32_t(size % 9) - 2);
    book->TurnForward();
    book->TurnForward();
    book->TurnBackward();
    for (int i = 0; i < 30; ++i) book->Update(1.0f, 0.01f);
    Note(*book, "page_goto", "page", leaf);
    for (int i = 0; i < 40; ++i) book->Update(1.0f, 0.0125f);
    for (const auto& [name, start] : book->GetChapterStarts()) {
      chapter.SetString(name.c_str());
      Note(*book, "goto_chap", "chap", chapter);
      book->Update(1.0f, 0.05f);
    }
    Note(*book, "page_prev", nullptr, none);
    for (int i = 0; i < 30; ++i) book->Update(1.0f, 0.01f);
    ahead::GuiWidget::Close(widget.Get());
  }
  widget.Reset();
  session.Reset();
  cl_Session::SetCurrent(nullptr);
  GuiDiary::Get().SetCurrentLeaf(0);
  return 0;
}
