#pragma once
// "XmlViewer": the paged credits. The document that the layout's "xml" names lists
// named font sizes and pages; each page is laid out from nested blocks of text lines,
// pictures and spaces stacked from the top, fades in, stays for its time and fades out
// while the next fades in. When the last page has gone the parent hears "credits_end".
// It takes no input.

#include <tinyxml.h>

#include <map>
#include <string>

#include "foundation/refobj.h"
#include "gui/gui_widget.h"

class XmlViewer : public ahead::GuiWidget {
 public:
  static const CSS::ClassInfo s_Class;  // "XmlViewer"
  // The demo's free serif, from the GUI archive.
  static constexpr const char* kFont = "fonts/DejaVuSerif.ttf";
  static constexpr uint32_t kBlockColour = 0x7f00ff00;
  static constexpr uint32_t kTextColour = 0xff2f1e14;
  static constexpr uint32_t kOutlineColour = 0xffcfaa8c;
  static constexpr int32_t kOutline = 32;  // half a pixel, in the font's 1/64 pixel
  static constexpr float kTextSize = 24.0f;
  static constexpr float kListedSize = 32.0f;
  // Larger than any screen a page is laid out for; a size beyond it is a typing error.
  static constexpr float kMaxExtent = 16384.0f;

  static ahead::GuiWidget* Create();
  XmlViewer();
  ~XmlViewer() override;

  const CSS::ClassInfo* GetClassInfo() const override { return &s_Class; }
  bool Init(CSS::t_Named* properties) override;
  void Update(float timeFactor, float dt) override;

  float GetTime() const { return m_time; }
  float GetPageTime() const { return m_pageTime; }
  float GetBlend() const { return m_blend; }
  const std::map<std::string, float>& GetSizeList() const { return m_sizes; }
  ahead::GuiWidget* GetFrame() const { return static_cast<ahead::GuiWidget*>(m_frame.Get()); }
  bool HasEnded() const { return m_ended; }

  // "left", absence and anything else 0, "center" 1, "right" 3: the text's "x_align".
  static int32_t AlignCode(const char* alignx);

 private:
  void Next();
  void ShowPage();
  ahead::GuiWidget* CreateBlock(ahead::GuiWidget* parent, const TiXmlElement* element, float width, float y);
  ahead::tRefPtr<ahead::GuiWidget> CreateText(ahead::GuiWidget* block, const TiXmlElement* element,
                                              float width, float y);
  ahead::tRefPtr<ahead::GuiWidget> CreateImage(ahead::GuiWidget* block, const TiXmlElement* element, float y);
  float TextSize(const TiXmlElement* element) const;
  void End();

  TiXmlElement* m_page = nullptr;  // the next page still to be shown
  TiXmlDocument m_document;
  ahead::WeakRef m_frame;
  float m_time = 0.0f;
  float m_pageTime = 10.0f;
  float m_blend = 1.0f;
  std::map<std::string, float> m_sizes;
  bool m_ended = false;
};
