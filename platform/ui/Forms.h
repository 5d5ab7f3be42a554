#pragma once
// Dialogs as plain objects: a form holds its controls with their texts,
// states and places, and its handlers are ordinary functions. Nothing is
// drawn; a host that has a screen (or a test acting as the user) shows a form
// through the context's UiSink, sets the controls and clicks the buttons.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"

// What closed a modal form.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm;

class TControl {
 public:
  virtual ~TControl() = default;
  std::string Name;
  TControl* Parent = nullptr;  // the form or a group box; not owned
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Enabled = true;
  bool Visible = true;
  void SetBounds(int l, int t, int w, int h) {
    Left = l;
    Top = t;
    Width = w;
    Height = h;
  }
};

class TLabel : public TControl {
 public:
  std::string Caption;
};

class TGroupBox : public TControl {
 public:
  std::string Caption;
};

class TEdit : public TControl {
 public:
  std::string Text;
};

class TComboBox : public TControl {
 public:
  TStringList Items;
  int ItemIndex = -1;
  // A drop-down list: the text is always one of the items.
  bool DropDownList = true;
  std::function<void()> OnClick;
  std::string Text() const { return ItemIndex >= 0 && ItemIndex < Items.Count() ? Items[ItemIndex] : ""; }
  // Selects an item as a user would, running OnClick.
  void Select(int index) {
    ItemIndex = index;
    if (OnClick) OnClick();
  }
};

class TRadioButton : public TControl {
 public:
  std::string Caption;
  bool Checked = false;
};

class TCheckBox : public TControl {
 public:
  std::string Caption;
  bool Checked = false;
};

class TButton : public TControl {
 public:
  std::string Caption;
  std::function<void()> OnClick;
  void Click() {
    if (Enabled && OnClick) OnClick();
  }
};

class TForm : public TControl {
 public:
  std::string Caption;
  int ModalResult = mrNone;
  // The control that has the focus; the form's handlers move it.
  TControl* ActiveControl = nullptr;
  // Runs when the form closes.
  std::function<void()> OnClose;
  // Closing a modal form without a result cancels it.
  void Close() {
    if (ModalResult == mrNone) ModalResult = mrCancel;
    if (OnClose) OnClose();
  }
  bool Closed() const { return ModalResult != mrNone; }

  // Makes a control owned by the form.
  template <class T>
  T* Add(TControl* parent = nullptr) {
    auto c = std::make_unique<T>();
    T* raw = c.get();
    raw->Parent = parent ? parent : this;
    Controls.push_back(std::move(c));
    return raw;
  }
  std::vector<std::unique_ptr<TControl>> Controls;
};

// The rich-text control, for the forms that show one.
#include "platform/ui/RichEdit.h"
