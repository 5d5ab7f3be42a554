#pragma once
// Where the engines' message boxes, questions and dialogs go. An interactive
// host assigns the three events and shows them to its user. A scheduled run
// has no one to answer: there, and whenever an event is not assigned, a
// message becomes an error-log line and a question or dialog is answered no
// or cancel at once, so a run never waits for a reader.

#include <functional>
#include <string>

class TGeneralFunctions;
class TForm;

class TUiSink {
 public:
  explicit TUiSink(TGeneralFunctions* gfun) : gf(gfun) {}
  TUiSink(const TUiSink&) = delete;
  TUiSink& operator=(const TUiSink&) = delete;

  using TOnMessage = std::function<void(const std::string& unit, const std::string& method, const std::string& text)>;
  using TOnConfirm = std::function<bool(const std::string& unit, const std::string& method, const std::string& text)>;
  // Shows the form until it closes and gives its ModalResult.
  using TOnShowModal = std::function<int(TForm& form)>;
  TOnMessage OnMessage;
  TOnConfirm OnConfirm;
  TOnShowModal OnShowModal;

  // unit and method name the showing code, as the error log names them.
  void Message(const std::string& unit, const std::string& method, const std::string& text);
  bool Confirm(const std::string& unit, const std::string& method, const std::string& text);
  int ShowModal(TForm& form);

 private:
  bool Answered() const;
  TGeneralFunctions* gf;
};
