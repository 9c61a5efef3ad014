/*
 * Carries an image load as a task object: the constructor copies its arguments, and Execute later
 * resolves the resource type and fills the image by one of two routes.
 */
#include "game/game_tasks.h"

#include <cctype>

#include "foundation/file_helpers.h"
#include "foundation/image_file.h"
#include "foundation/label_dictionary.h"
#include "foundation/pixel_buffer.h"
#include "foundation/resource.h"
#include "foundation/resource_mgr.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "graphics/image.h"

// Null arguments become empty strings, because a std::string must not be built from a null
// pointer.
cl_ImageLoadTask::cl_ImageLoadTask(const char* label, const char* fileName, bool raw)
    : m_label(label ? label : ""), m_fileName(fileName ? fileName : ""), m_raw(raw) {
  m_cost = 5.0f;
}

void cl_ImageLoadTask::Execute() {
  base::cl_System* system = base::cl_System::Get();
  base::i_ResourceMgr* mgr = system ? system->GetResourceMgr() : nullptr;
  base::i_ResourceType* type = mgr ? mgr->FindType("Image") : nullptr;
  if (!type) return;
  gfx::cl_Image* image = base::tResourceType<gfx::cl_Image>::Find(m_label.c_str());
  // Runs only when the label finds no image; the cast gives null if the type makes another class,
  // which ends the task.
  if (!image) image = dynamic_cast<gfx::cl_Image*>(type->Create(m_label.c_str()));
  if (!image) return;
  if (m_raw) {
    base::PixelBuffer32 pixels;
    // Decoding into a local buffer first means a failed read returns before Build touches the
    // image.
    if (!base::LoadImageFile(m_fileName.c_str(), 0, pixels) || !pixels.data) {
      base::Trace("LoadImage: cannot read %s", m_fileName.c_str());
      return;
    }
    image->Build(pixels, 0, 0, pixels.width, pixels.height, true, true);
    return;
  }
  // The image gives up its pictures before it looks at the file: a missing file is
  // caught first so that it keeps them.
  if (!base::FileExists(m_fileName.c_str())) {
    base::Trace("LoadImage: cannot read %s", m_fileName.c_str());
    return;
  }
  image->Load(m_fileName.c_str());
}

// Nothing here keeps the new task, so the caller receives the only pointer.
base::i_Task* CreateImageLoadTask(const char* label, const char* fileName, bool raw) {
  return new cl_ImageLoadTask(label, fileName, raw);
}
