// Compiles a scene of a data folder into its compiled file, as the editor's export
// does: "Scenes/<label>/" in, "Data/<label>.dat" (the data folder's "data/") out.
// Without a device the pictures are kept as the exporter makes them; the cube map's
// texture is made when the game opens the file.
//
//   scene_compiler <label> [data folder]      the folder defaults to the current one
#include <unistd.h>

#include <cstdio>

#include "foundation/file_helpers.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: scene_compiler <label> [data folder]\n");
    return 2;
  }
  const char* label = argv[1];
  if (argc == 3 && chdir(argv[2]) != 0) {
    std::fprintf(stderr, "scene_compiler: no data folder %s\n", argv[2]);
    return 1;
  }
  if (!cl_Scene::IsPlainSceneName(label)) {
    std::fprintf(stderr, "scene_compiler: \"%s\" is not a scene name\n", label);
    return 1;
  }
  const base::String project = base::String("Scenes/") + label + "/ProjectFile.xml";
  if (!base::FileExists(project.CStr())) {
    std::fprintf(stderr, "scene_compiler: no %s\n", project.CStr());
    return 1;
  }
  gfx::RegisterPictureLoaders();
  base::RegisterMeshImporters();
  ResetGameOptions();
  cl_Scene scene;
  if (!scene.LoadProjectFile(label) || !scene.ExportDat()) {
    std::fprintf(stderr, "scene_compiler: %s not written\n", cl_Scene::MakeDatPath(label).CStr());
    return 1;
  }
  std::printf("%s\n", cl_Scene::MakeDatPath(label).CStr());
  return 0;
}
