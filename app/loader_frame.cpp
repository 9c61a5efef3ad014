#include "app/loader_frame.h"

#include <algorithm>
#include <utility>

#include "foundation/resource_mgr.h"
#include "foundation/resource_pack.h"
#include "foundation/system.h"
#include "graphics/image.h"
#include "graphics/image_resources.h"
#include "graphics/resource_lookup.h"
#include "graphics/texture_strip.h"
#include "platform/render_state.h"

namespace app {

cl_LoaderFrame::cl_LoaderFrame(const char* resourceList, base::cl_TaskScheduler::TickSource ticks)
    : base::cl_StateHandlerModule("LoaderFrame"), m_scheduler(std::move(ticks))
{
    base::cl_System* system = base::cl_System::Get();
    base::i_ResourceMgr* mgr = system ? system->GetResourceMgr() : nullptr;
    if (!mgr) return;
    mgr->RegisterType("Archive", new base::tResourceType<base::cl_FileArchive>());
    gfx::RegisterImageResources(*mgr);
    if (resourceList) mgr->QueueGroups(m_scheduler, resourceList);
}

void cl_LoaderFrame::Update(float timeFactor, float frameTime)
{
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

// The title picture fitted to the screen, the spark strip above its jetty.
void cl_LoaderFrame::Render()
{
    base::cl_StateHandlerModule::Render();
    gfx::cl_Image* title = base::GetResource<gfx::cl_Image>("TitlePicture");
    if (!title || title->GetWidth() <= 0 || title->GetHeight() <= 0) return;
    const float sw = float(base::cl_System::GetScreenWidth()), sh = float(base::cl_System::GetScreenHeight());
    const float scale = std::min(sw / float(title->GetWidth()), sh / float(title->GetHeight()));
    const float x = (sw - float(title->GetWidth()) * scale) / 2, y = (sh - float(title->GetHeight()) * scale) / 2;
    grSetBlendNone();
    grSetFilterLinear();
    title->Draw(x, y, scale);
    if (auto* strip = base::GetResource<gfx::cl_TextureStrip>("TitleSpark"))
        strip->Draw(x + 290.0f * scale, y + 470.0f * scale, 1.5f * scale);
}

base::cl_Module* cl_LoaderFrame::Create()
{
    return new cl_LoaderFrame();
}

}  // namespace app
