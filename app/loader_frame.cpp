#include "app/loader_frame.h"

#include <algorithm>
#include <utility>

#include "foundation/resource_mgr.h"
#include "foundation/resource_pack.h"
#include "foundation/system.h"
#include "graphics/freetype_font.h"
#include "graphics/image.h"
#include "graphics/image_resources.h"
#include "graphics/model.h"
#include "graphics/resource_lookup.h"
#include "graphics/texture_strip.h"
#include "platform/draw.h"
#include "platform/render_state.h"
#include "script/context.h"
#include "script/devlink.h"

namespace app {

cl_LoaderFrame::cl_LoaderFrame(const char* resourceList, base::cl_TaskScheduler::TickSource ticks)
    : base::cl_StateHandlerModule("LoaderFrame"), m_scheduler(std::move(ticks)) {
  base::cl_System* system = base::cl_System::Get();
  base::i_ResourceMgr* mgr = system ? system->GetResourceMgr() : nullptr;
  if (!mgr) return;
  mgr->RegisterType("Archive", new base::tResourceType<base::cl_FileArchive>());
  gfx::RegisterImageResources(*mgr);
  mgr->RegisterType("FreetypeFont", new base::tResourceType<gfx::cl_FreetypeFont>());
  gfx::RegisterModelResourceType(*mgr);
  if (resourceList) mgr->QueueGroups(m_scheduler, resourceList);
  m_queuedTasks = m_scheduler.GetTaskCount();
}

void cl_LoaderFrame::Update(float timeFactor, float frameTime) {
  // The developer link and the script threads. While the debugger holds a thread
  // only these run, the threads by a fixed step.
  CSS::Context& scripts = CSS::GetContext();
  CSS::IDebugger* debugger = scripts.GetDebugger();
  const bool held = debugger && debugger->IsPaused();
  ZUZ::Update();
  scripts.UpdateThreads(held ? 0.01f : frameTime);
  if (held) return;

  // While anything is queued the scheduler runs instead of the states.
  if (m_scheduler.HasTasks()) {
    ++m_loadingFrames;
    m_scheduler.Run(timeFactor, frameTime);
    return;
  }
  if (auto* strip = base::GetResource<gfx::cl_TextureStrip>("TitleSpark")) strip->Advance(frameTime);
  base::cl_StateHandlerModule::Update(timeFactor, frameTime);
  // Nothing else to do yet: loading done, the program ends.
  if (!m_quitWhenLoaded) return;
  if (base::cl_System* system = base::cl_System::Get()) system->SetQuit(true);
}

void cl_LoaderFrame::Render() {
  base::cl_StateHandlerModule::Render();
  RenderPictures();
  RenderText();
}

// The title picture fitted to the screen, the spark strip above its jetty.
void cl_LoaderFrame::RenderPictures() {
  gfx::cl_Image* title = base::GetResource<gfx::cl_Image>("TitlePicture");
  if (!title || title->GetWidth() <= 0 || title->GetHeight() <= 0) return;
  const float sw = float(base::cl_System::GetScreenWidth()), sh = float(base::cl_System::GetScreenHeight());
  const float scale = std::min(sw / float(title->GetWidth()), sh / float(title->GetHeight()));
  const float x = (sw - float(title->GetWidth()) * scale) / 2,
              y = (sh - float(title->GetHeight()) * scale) / 2;
  grSetBlendNone();
  grSetFilterLinear();
  title->Draw(x, y, scale);
  if (auto* strip = base::GetResource<gfx::cl_TextureStrip>("TitleSpark"))
    strip->Draw(x + 290.0f * scale, y + 470.0f * scale, 1.5f * scale);
}

// ---- Text ------------------------------------------------------------------------

void cl_LoaderFrame::RenderText() {
  // The "system" font becomes current as soon as its entry has loaded.
  gfx::cl_FreetypeFont* font = base::tResourceType<gfx::cl_FreetypeFont>::Find("system");
  if (!font) return;
  if (!m_fontMadeCurrent) {
    font->MakeCurrent();
    m_fontMadeCurrent = true;
  }
  base::cl_System* system = base::cl_System::Get();
  const int32_t width = system ? system->GetScreenWidth() : 0;
  const int32_t height = system ? system->GetScreenHeight() : 0;
  if (width <= 0 || height <= 0) return;

  base::String progress;
  if (m_scheduler.HasTasks())
    progress.Format("Loading resources %d/%d", m_queuedTasks - m_scheduler.GetTaskCount(), m_queuedTasks);
  else
    progress.Format("Resources loaded: %d", m_queuedTasks);
  grPrintOutlined(16, 16, progress.CStr(), 0xFFFFFFFF, 0xFF000000, 1.0f);

  // A greeting wrapped and centred in a box in the middle of the screen; the
  // font's own alignment is left as other users set it.
  static const char16_t kGreeting[] =
      u"Welcome to Quarvel. The engine is running: it has opened its window, loaded the "
      u"resources of the demo game and printed this text with the FreeType font, wrapped "
      u"and centred in a box. The world, its scripts and its screens are still to come.";
  const int32_t alignment = font->GetAlignment(), vAlignment = font->GetVAlignment();
  font->SetAlignment(gfx::cl_Font::ALIGN_CENTER);
  font->SetVAlignment(gfx::cl_Font::VALIGN_CENTER);
  const float boxWidth = float(std::min(width - 40, 520)), boxHeight = float(height) * 0.5f;
  font->Print((float(width) - boxWidth) * 0.5f, float(height) * 0.25f, boxWidth, boxHeight, kGreeting,
              0xFFE8E0C8, 1.0f);
  font->SetAlignment(alignment);
  font->SetVAlignment(vAlignment);
}

base::cl_Module* cl_LoaderFrame::Create() { return new cl_LoaderFrame(); }

}  // namespace app
