#include "app/loader_frame.h"

#include <utility>

#include "foundation/resource_mgr.h"
#include "foundation/resource_pack.h"
#include "foundation/system.h"

namespace app {

cl_LoaderFrame::cl_LoaderFrame(const char* resourceList, base::cl_TaskScheduler::TickSource ticks)
    : base::cl_StateHandlerModule("LoaderFrame"), m_scheduler(std::move(ticks))
{
    base::cl_System* system = base::cl_System::Get();
    base::i_ResourceMgr* mgr = system ? system->GetResourceMgr() : nullptr;
    if (!mgr) return;
    mgr->RegisterType("Archive", new base::tResourceType<base::cl_FileArchive>());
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
    base::cl_StateHandlerModule::Update(timeFactor, frameTime);
    // Nothing else to do yet: loading done, the program ends.
    if (!m_quitWhenLoaded) return;
    if (base::cl_System* system = base::cl_System::Get()) system->SetQuit(true);
}

base::cl_Module* cl_LoaderFrame::Create()
{
    return new cl_LoaderFrame();
}

}  // namespace app
