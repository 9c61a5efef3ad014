#pragma once
// The key puzzle's two screens. "KeyParts": a jigsaw whose pieces are cut from a key
// picture along a mask, turned by right clicks and dragged onto their places. "KeyRotate":
// a lock whose inlay is dragged round until it has stopped at a fixed row of angles.
// They ask and tell the script modules "keyparts" and "keyrotate".

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "gui/gui_listener.h"
#include "gui/gui_widget.h"

namespace gameapi {

struct KeyPiece;

class KeyParts : public ahead::GuiWidget {
 public:
  // Where a piece starts, where it docks and how near it must be dropped.
  static constexpr float kStartX = 340.0f, kStartY = 100.0f, kStepX = 208.0f, kStepY = 256.0f;
  static constexpr int32_t kKeyLeft = 280;
  static constexpr float kDockDistanceSquared = 1024.0f;
  static constexpr int32_t kPiecesToSolve = 12;

  KeyParts();
  ~KeyParts() override;

  bool Init(CSS::t_Named* properties) override;

  bool OnButtonDown(ahead::GuiWidget* sender, int button, float x, float y);
  bool OnButtonUp(ahead::GuiWidget* sender, int button, float x, float y);
  bool OnMouseMove(ahead::GuiWidget* sender, float x, float y);

  ahead::GuiWidget* GetBackSprite() const { return m_back.GetAs<ahead::GuiWidget>(); }
  ahead::GuiWidget* GetDragged() const { return m_dragged.GetAs<ahead::GuiWidget>(); }
  int32_t GetMaskWidth() const { return m_maskWidth; }
  int32_t GetMaskHeight() const { return m_maskHeight; }
  // Elements of the array "IsFitting" gets: one per piece number up to the largest.
  int32_t FittingCount() const { return m_fittingCount; }

  static ahead::GuiWidget* Create();

 private:
  void BuildTiles();
  void AddPiece(const KeyPiece& piece);
  void Drop(ahead::GuiWidget* piece);

  std::string m_path;
  ahead::WeakRef m_back;
  int32_t m_maskWidth = 0, m_maskHeight = 0;
  std::vector<uint8_t> m_mask;
  ahead::WeakRef m_dragged;
  float m_grabX = 0.0f, m_grabY = 0.0f;
  int32_t m_fittingCount = 13;
};

class KeyRotate : public ahead::GuiWidget {
 public:
  // The angles to stop at, in degrees: the rest position, then the five of the code;
  // -1 ends the row.
  static constexpr float kSolution[] = {0.0f, 60.0f, 300.0f, 172.0f, 323.0f, 0.0f, -1.0f};
  static constexpr float kTolerance = 10.0f;

  KeyRotate();
  ~KeyRotate() override;

  bool Init(CSS::t_Named* properties) override;

  bool OnButtonDown(ahead::GuiWidget* sender, int button, float x, float y);
  bool OnButtonUp(ahead::GuiWidget* sender, int button, float x, float y);
  bool OnMouseMove(ahead::GuiWidget* sender, float x, float y);
  // The mouse's angle about the inlay's centre: 180 straight below, 90 right, 360
  // above, 270 left.
  float MouseAngle(float x, float y) const;
  // Judges a turn that ended at `angle` (in [0, 360)).
  void CheckSolution(float angle);

  ahead::GuiWidget* GetRotor() const { return m_rotor.GetAs<ahead::GuiWidget>(); }
  int32_t GetStep() const { return m_step; }
  bool IsDragging() const { return m_dragging; }

  static ahead::GuiWidget* Create();

 private:
  std::string m_path;
  ahead::WeakRef m_back;
  ahead::WeakRef m_rotor;
  bool m_dragging = false;
  float m_grab = 0.0f;
  int32_t m_step = 0;
};

// Both listeners hand the three mouse events to their puzzle (held weakly: the puzzle
// owns its listener, and a script may close it while an event is under way).
template <class Puzzle>
class KeyPuzzleListener : public ahead::GuiListener {
 public:
  explicit KeyPuzzleListener(Puzzle* widget) : m_widget(widget) {}
  bool OnMouseButtonDown(ahead::GuiWidget* sender, int button, float x, float y) override {
    ahead::tRefPtr<Puzzle> w(m_widget.GetAs<Puzzle>());
    return w && w->OnButtonDown(sender, button, x, y);
  }
  bool OnMouseButtonUp(ahead::GuiWidget* sender, int button, float x, float y) override {
    ahead::tRefPtr<Puzzle> w(m_widget.GetAs<Puzzle>());
    return w && w->OnButtonUp(sender, button, x, y);
  }
  bool OnMouseMove(ahead::GuiWidget* sender, float x, float y) override {
    ahead::tRefPtr<Puzzle> w(m_widget.GetAs<Puzzle>());
    return w && w->OnMouseMove(sender, x, y);
  }

 private:
  ahead::WeakRef m_widget;
};
using KeyPartsListener = KeyPuzzleListener<KeyParts>;
using KeyRotateListener = KeyPuzzleListener<KeyRotate>;

}  // namespace gameapi
