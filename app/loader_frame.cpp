#include "app/loader_frame.h"

#include <utility>

#include "foundation/resource_mgr.h"
#include "foundation/resource_pack.h"
#include "foundation/system.h"
#include "script/context.h"
#include "script/devlink.h"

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
