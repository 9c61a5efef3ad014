#pragma once
// Start-up of the picture resources: the types "Texture", "Image" and "TextureStrip"
// on a resource manager, the picture loaders for "bmp", "tga" and "dds", and the
// device's release of the dynamic-light effect before a reset.

namespace base {
class i_ResourceMgr;
}

namespace gfx {

void RegisterImageResources(base::i_ResourceMgr& mgr);

}  // namespace gfx
