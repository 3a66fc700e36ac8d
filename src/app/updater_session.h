// The start-up and close sequence of a form run, beside the application
// object: the system language, the single-instance lock, the work folder's
// images and embedded files with the connection-manager steps, the first
// states, the re-plug thread and the port searches; at close, the jobs
// stopped at a safe point and joined, the images and the re-plug library
// deleted, the connection manager restarted and the lock released. The view
// keeps the panels; the session drives it.
//
// Threads: the user-interface thread.
#pragma once

#include <memory>

#include "base/dialogs.h"
#include "platform/instance_lock.h"
#include "platform/platform.h"
#include "ui/form_controls.h"
#include "ui/lumard_view.h"
#include "ui/ui_dispatcher.h"

namespace lx70 {

// What start-up decided. On anything but Run nothing has been started and
// the process ends.
enum class ViewStart {
  Run,
  SecondCopy,        // another copy is running (it was told so in a box)
  NoWorkFolderChain, // a folder of the work-folder chain could not be made
};

class UpdaterSession {
 public:
  // platform, form, dialogs and ui are the view's own; all must outlive the
  // session.
  UpdaterSession(const Platform& platform, FormControls& form, Dialogs& dialogs, UiDispatcher& ui);

  // The initial update: language, single instance, folder chain, the image
  // paths of the lines in use, embedded files with the connection-manager
  // steps, first states, re-plug thread, port searches. When the result says
  // end, nothing has been started and the caller ends the process with its
  // exit code. The window title (kUpdaterTitle) and the window font are the
  // front end's to apply.
  ViewStart Start(CLumardView& view);
  // The destruction steps of a normal close: running jobs stopped at their
  // next safe point and waited for, images deleted, re-plug thread stopped,
  // ResetUSB.dll unloaded and deleted, connection manager restarted when
  // found, every thread stopped and joined, the instance lock released.
  // Runs once; later calls do nothing.
  void Close(CLumardView& view);

 private:
  Platform platform_;
  FormControls& form_;
  Dialogs& dialogs_;
  UiDispatcher& ui_;
  std::unique_ptr<InstanceHandle> instance_;
  bool closed_ = false;
};

}  // namespace lx70
