/*
 * Runs a small modal window with its own SDL renderer and ImGui context, and returns what the user
 * chose. Each pass of the loop handles events, builds the whole dialog anew, draws it and then
 * turns pressed buttons into a result. The outcome struct is edited in place by the widgets, so
 * selection and check box hold their latest values however the dialog ends. Everything created is
 * torn down before returning, and the caller's ImGui context is made current again.
 */
#include "backend/settings_dialog.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdio>
#include <string>

namespace dialog {
namespace {

int g_lastFrames = 0;

// The dialog's client size: its layout of 135 by 179 units at the usual 1.5 by 1.625
// pixels a unit.
constexpr int kWidth = 203, kHeight = 291;

// Uploads ImGui's font atlas and registers the texture as its id, which the draw commands then
// carry to Render. The caller destroys the texture. Null means that it could not be created.
SDL_Texture* MakeFontTexture(SDL_Renderer* renderer) {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!texture) return nullptr;
  SDL_UpdateTexture(texture, nullptr, pixels, w * 4);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  io.Fonts->SetTexID(static_cast<ImTextureID>(texture));
  return texture;
}

// Draws ImGui's triangle lists with the renderer's geometry call. The vertex colour is
// four bytes R, G, B, A in memory, which is SDL_Color's layout.
void Render(SDL_Renderer* renderer, ImDrawData* data) {
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;
      // ImGui gives two corners, SDL wants a corner and a size: (10, 20, 110, 60) becomes 100 wide
      // and 40 high. Empty rectangles are skipped.
      SDL_Rect clip{int(cmd.ClipRect.x), int(cmd.ClipRect.y), int(cmd.ClipRect.z - cmd.ClipRect.x),
                    int(cmd.ClipRect.w - cmd.ClipRect.y)};
      if (clip.w <= 0 || clip.h <= 0) continue;
      SDL_RenderSetClipRect(renderer, &clip);
      const ImDrawVert* v = vertices + cmd.VtxOffset;
      // Position, colour and texture coordinates are read from the same vertex array, hence the
      // equal strides. Indices count from the command's own vertex offset, so the vertex count
      // passed is what remains after it.
      SDL_RenderGeometryRaw(renderer, static_cast<SDL_Texture*>(cmd.GetTexID()), &v->pos.x,
                            sizeof(ImDrawVert), reinterpret_cast<const SDL_Color*>(&v->col),
                            sizeof(ImDrawVert), &v->uv.x, sizeof(ImDrawVert),
                            list->VtxBuffer.Size - int(cmd.VtxOffset), indices + cmd.IdxOffset,
                            int(cmd.ElemCount), sizeof(ImDrawIdx));
    }
  }
  SDL_RenderSetClipRect(renderer, nullptr);
}

}  // namespace

int LastSettingsDialogFrames() { return g_lastFrames; }

SettingsOutcome ShowSettingsDialog(const char* title, const std::vector<SettingsMode>& modes, int selected,
                                   const SettingsScript* script) {
  SettingsOutcome out;
  // An index outside the list becomes -1, which shows an empty preview; with three modes, 3 is
  // already outside.
  out.selected = selected >= 0 && selected < int(modes.size()) ? selected : -1;
  g_lastFrames = 0;
  // Failures up to the creation of the renderer return the default result, Exit, with the frame
  // count at 0.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "settings dialog: %s\n", SDL_GetError());
    return out;
  }
  // Software drawing into a plain window surface: an accelerated surface would bring an
  // OpenGL context whose end leaves the main window's context no longer current.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kWidth, kHeight, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) {
    std::fprintf(stderr, "settings dialog: %s\n", SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return out;
  }
  const Uint32 windowId = SDL_GetWindowID(window);
  // Kept so that a context the caller was using can be restored at the end.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  // Keeps ImGui from writing its settings and log files.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().LogFilename = nullptr;
  ImGui::StyleColorsLight();
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  SDL_Texture* font = MakeFontTexture(renderer);

  // Same order as modes, so one index serves for both the label and the mode.
  std::vector<std::string> labels;
  for (const SettingsMode& m : modes) {
    char text[32];
    std::snprintf(text, sizeof text, "%d x %d", m.width, m.height);
    labels.push_back(text);
  }

  bool done = false;
  while (!done) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      // Window events for other windows must not close this dialog; a general quit event does.
      const bool ours = e.type != SDL_WINDOWEVENT || e.window.windowID == windowId;
      if ((e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && ours) ||
          e.type == SDL_QUIT) {
        out.result = SettingsResult::Exit;
        done = true;
      }
    }
    // Leaves before a new ImGui frame is begun, so no frame is left half built.
    if (done) break;
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(kWidth), float(kHeight)));
    ImGui::Begin("##settings", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PushTextWrapPos(float(kWidth) - 8.0f);
    ImGui::TextWrapped("Unable to initialize graphic device. Maybe hardware was changed.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // Indexed by the numeric value of SettingsResult, so the two orders must stay in step.
    bool pressed[3] = {};
    if (ImGui::Button("Autodetect", ImVec2(-1, 0))) pressed[1] = true;
    ImGui::Separator();
    ImGui::TextUnformatted("User Values");
    ImGui::TextUnformatted("Resolution");
    const char* preview = out.selected >= 0 ? labels[size_t(out.selected)].c_str() : "";
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##resolution", preview)) {
      for (size_t i = 0; i < labels.size(); ++i)
        if (ImGui::Selectable(labels[i].c_str(), int(i) == out.selected)) out.selected = int(i);
      ImGui::EndCombo();
    }
    ImGui::Checkbox("Fullscreen", &out.fullscreen);
    ImGui::Separator();
    if (ImGui::Button("Apply")) pressed[2] = true;
    ImGui::SameLine();
    // The default button: Enter leaves as Exit does.
    if (ImGui::Button("Exit") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) pressed[0] = true;
    ImGui::End();
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
    SDL_RenderClear(renderer);
    Render(renderer, ImGui::GetDrawData());
    SDL_RenderPresent(renderer);
    ++g_lastFrames;

    // Comes after the widgets, so the script's values replace whatever they set in this frame.
    if (script && g_lastFrames >= script->frames) {
      out.fullscreen = script->fullscreen;
      if (script->select != -2)
        out.selected = script->select >= 0 && script->select < int(modes.size()) ? script->select : -1;
      pressed[int(script->press)] = true;
    }
    // The lowest value wins when several are set in one frame: Exit before Autodetect before
    // Apply.
    for (int i = 0; i < 3; ++i)
      if (pressed[i] && !done) {
        out.result = SettingsResult(i);
        done = true;
      }
    // Limits the loop to about a hundred passes a second, so that waiting does not occupy a
    // processor core.
    if (!done) SDL_Delay(10);
  }

  // The order matters: the backend shuts down while its context is still current, and the texture
  // goes before its renderer, the renderer before its window.
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context);
  ImGui::SetCurrentContext(previous);
  if (font) SDL_DestroyTexture(font);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return out;
}

}  // namespace dialog
