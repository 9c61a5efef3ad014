#pragma once
// A scene "d" of 160 x 120 units over the 160 x 120 drawing fixture, its pictures in a
// scratch data folder, and layers made from one line of XML.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "game/scene.h"
#include "game/tests/scene_fixture.h"
#include "platform/render_state.h"
#include "platform/tests/draw_fixture.h"

namespace scenetest {

class SceneDrawFixture : public drawtest::DrawTest {
 protected:
  // The view scale is 120 / 720 × zoom.
  void SetUpScene(float zoom) {
    DrawTest::SetUp();
    if (HasFatalFailure()) return;
    scene.label = "d";
    scene.width = 160, scene.height = 120;
    scene.camera.SetViewport(0, 0, 160, 120);
    scene.zoom = zoom;
    grSetRenderTarget(nullptr);  // the back buffer's size for the rain
    Clear(0xff000000);
  }
  // An 8 x 8 picture of one colour in the scene's folder.
  void FlatPicture(const char* name, uint32_t colour) {
    data.Picture(std::string("Scenes/d/") + name, picture_writer::Picture(8, 8, colour));
  }
  std::unique_ptr<cl_Layer> Layer(const char* type, const std::string& attributes) {
    std::unique_ptr<cl_Layer> layer(scene.CreateLayer(type));
    EXPECT_TRUE(layer->ReadXml(Xml(std::string("<") + type + " " + attributes + "/>"), false, false));
    return layer;
  }

  DataFolder data;
  cl_Scene scene;
};

}  // namespace scenetest
