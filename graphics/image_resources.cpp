/*
 * Makes three picture types known to a resource manager, then sets up the picture loaders and one
 * device hook.
 */
#include "graphics/image_resources.h"

#include "foundation/resource_mgr.h"
#include "graphics/dynamic_light.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "graphics/texture_strip.h"
#include "platform/graphics_device.h"

namespace gfx {

void RegisterImageResources(base::i_ResourceMgr& mgr) {
  mgr.RegisterType("Texture", new base::tResourceType<cl_Texture>());
  mgr.RegisterType("Image", new base::tResourceType<cl_Image>());
  mgr.RegisterType("TextureStrip", new base::tResourceType<cl_TextureStrip>());
  RegisterPictureLoaders();
  win32dx9::DeviceHooks hooks = win32dx9::GetDeviceHooks();
  // A hook already set is kept; the hooks are written back whole, so the others survive.
  if (!hooks.releaseDynLightEffect) {
    hooks.releaseDynLightEffect = &ReleaseDynLightEffect;
    win32dx9::SetDeviceHooks(hooks);
  }
}

}  // namespace gfx
