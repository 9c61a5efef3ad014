// Modeless dialogs drawn over the game window: the editor's placing tools lay one out
// from a table of controls (ids, kinds, texts, a box in dialog units) and answer its
// messages in a dialog procedure, the way their code was written. The message pump
// offers every window event to the open dialogs first: while a dialog's text field has
// the focus the keys go to it alone, and presses over a dialog never reach the game.
// The dialogs draw into the back buffer as the frame is presented, after the game's
// drawing, and leave the device's state as they found it.
#pragma once

#include <cstdint>

namespace dialog {

enum class ControlKind : uint8_t {
  PushButton,
  DefaultButton,
  CheckBox,     // an auto check box: a click toggles it
  RadioButton,  // an auto radio button: a click checks it and clears the rest of its run
  Edit,         // one line of text, at most kMaxText characters
  ListBox,      // sorted, one selection
  MultiListBox,  // sorted, a click toggles the entry
  Trackbar,     // horizontal; a press on the track moves the thumb there and drags it
  Text,         // centred text
  TextBox,      // centred text in a sunken frame; may be filled by the procedure
  GroupBox,
};

struct ControlTemplate {
  int id;  // -1 for controls nobody addresses
  ControlKind kind;
  const char* text;
  int x, y, w, h;  // dialog units
};

struct DialogTemplate {
  const char* caption;
  int width, height;  // dialog units of the client area
  const ControlTemplate* controls;
  int count;
};

enum class Message {
  InitDialog,    // once, after the controls are made; lParam: the creation parameter
  SetCursor,     // the pointer is over the dialog; TRUE keeps the dialog's hands off it
  Command,       // wParam: id in the low word, notification in the high word
  HScroll,       // wParam: kThumbTrack or kThumbPosition, the position in the high word;
                 // lParam: the trackbar's id
  ColourStatic,  // lParam: the id of a TextBox; the answer is SolidColour(...) or 0
};

using DialogResult = intptr_t;
struct Dialog;
using DialogProc = DialogResult (*)(Dialog* dialog, Message message, uintptr_t wParam, intptr_t lParam);

// Notifications
constexpr int kClicked = 0;         // buttons, check boxes, radio buttons
constexpr int kEditChange = 0x300;  // the user changed an edit field's text
constexpr int kSelChange = 1;       // the user changed a list's selection
constexpr int kThumbPosition = 4;   // a trackbar's thumb was let go
constexpr int kThumbTrack = 5;      // a trackbar's thumb moved while held
constexpr int kCancel = 2;          // the id the caption's close box sends

// Longest text an edit field holds and GetItemText hands out (the rest is cut).
constexpr int kMaxText = 255;

inline int CommandId(uintptr_t wParam) { return int(wParam & 0xFFFF); }
inline int CommandCode(uintptr_t wParam) { return int((wParam >> 16) & 0xFFFF); }
inline int ScrollCode(uintptr_t wParam) { return int(wParam & 0xFFFF); }
inline int ScrollPosition(uintptr_t wParam) { return int((wParam >> 16) & 0xFFFF); }
// A ColourStatic answer that fills the box with red, green and blue.
inline DialogResult SolidColour(uint8_t r, uint8_t g, uint8_t b) {
  return DialogResult(0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
}

// Opens a dialog at the top-left corner of the main window and sends InitDialog. Null
// (traced) for a template without controls or with a box of no size.
Dialog* OpenDialog(const DialogTemplate& tmpl, DialogProc proc, intptr_t param);
// Closes it: no message arrives after this call, and the handle is gone once the
// current message returns.
void CloseDialog(Dialog* dialog);
void MoveDialog(Dialog* dialog, int x, int y);
// Changes made through these calls send no notification: only the user's own do.
bool CheckButton(Dialog* dialog, int id, bool checked);
bool IsButtonChecked(Dialog* dialog, int id);
bool SetItemText(Dialog* dialog, int id, const char* text);
// Copies at most size - 1 (and at most kMaxText) characters; the count copied.
int GetItemText(Dialog* dialog, int id, char* out, int size);
// A disabled control draws greyed and takes no input.
bool EnableItem(Dialog* dialog, int id, bool enabled);
bool IsItemEnabled(Dialog* dialog, int id);

// Lists: entries kept in case-insensitive order, equal ones in the order added.
int ListAddString(Dialog* dialog, int id, const char* text);  // index, or -1
void ListReset(Dialog* dialog, int id);
int ListCount(Dialog* dialog, int id);
bool ListSetSelected(Dialog* dialog, int id, int index, bool selected);
bool ListIsSelected(Dialog* dialog, int id, int index);
int ListSelectedCount(Dialog* dialog, int id);
// The selected indexes, ascending, at most max of them; their count.
int ListSelectedItems(Dialog* dialog, int id, int* out, int max);
// The selected entry of a one-selection list, or -1.
int ListCurrent(Dialog* dialog, int id);
int ListGetText(Dialog* dialog, int id, int index, char* out, int size);

// Trackbars: range 0..100 until set; positions are kept inside the range.
bool TrackbarSetRange(Dialog* dialog, int id, int minimum, int maximum);
bool TrackbarSetPos(Dialog* dialog, int id, int position);
int TrackbarGetPos(Dialog* dialog, int id);

// Where a control is on the window, in pixels (for tests and pointer placement).
bool GetItemRect(Dialog* dialog, int id, int* x, int* y, int* w, int* h);
// The dialog's whole box, caption included.
bool GetDialogRect(Dialog* dialog, int* x, int* y, int* w, int* h);
int OpenDialogCount();
// Whether a dialog's text field has the keyboard.
bool HasKeyboardFocus();

}  // namespace dialog
