// The form's controls as the view's logic drives them, by control id (the
// ids of the form: 1168 status line of line 1, 1101 its percentage, 1024 its
// progress bar, 1008 its UPDATE button, ...). Each toolkit implements it.
//
// Threads: called only on the user-interface thread (through UiDispatcher).
#pragma once

#include <string>
#include <string_view>

namespace lx70 {

class FormControls {
 public:
  virtual ~FormControls() = default;
  virtual void SetText(int control, std::string_view text) = 0;
  virtual std::string GetText(int control) = 0;
  virtual void SetEnabled(int control, bool enabled) = 0;
  virtual void SetProgressRange(int control, int low, int high) = 0;
  virtual void SetProgressPosition(int control, int position) = 0;
  // Shows bitmap resource id in a picture control.
  virtual void SetPicture(int control, int bitmapId) = 0;
  // Repaints the form (after a change of language texts).
  virtual void Redraw() = 0;
};

}  // namespace lx70
