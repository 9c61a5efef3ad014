// The mesh and skeleton importers of XML sources, the name rule the skeleton
// importer applies to bone names, and the registration of the "Mesh" and
// "Skeleton" resource types with their importers.
#pragma once

#include "foundation/string.h"
#include "foundation/variant.h"
#include "graphics/mesh.h"

namespace base {

class cl_ResourceMgr;
class cl_Skeleton;

// XML mesh: submeshes (their material names the region), vertex buffers, faces
// and bone assignments; z is negated. A context holding a "Skeleton" pointer
// renumbers bone ids to that skeleton's bone indices.
bool ImportXmlMesh(const char* fileName, Variant* context, cl_Mesh* mesh);
// XML scene: the mesh of the first node with a mesh entity, moved to the node.
bool ImportSceneMesh(const char* fileName, Variant* context, cl_Mesh* mesh);
// left_arm_x becomes left_Arm_X: every a-z right after a "_" in upper case.
void CapitalizeAfterUnderscores(String& name);

// Registers the importers by extension ("xml", "scene", "lwo" for meshes, "xml"
// for skeletons); done by RegisterMeshResourceTypes too.
void RegisterMeshImporters();
// Registers the importers by extension ("xml", "scene", "lwo" for meshes, "xml"
// for skeletons) and the resource types "Mesh" and "Skeleton" on a manager.
void RegisterMeshResourceTypes(cl_ResourceMgr& mgr);

}  // namespace base
