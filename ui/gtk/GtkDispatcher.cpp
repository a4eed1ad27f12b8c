/*
 * Runs closures on the thread that owns GLib's default main context. Synchronize blocks the caller
 * until the closure has run, and Post queues it and returns at once. The SyncCall lives on the
 * waiting caller's stack, which is only sound because the caller cannot return before done is set.
 * Exceptions thrown by the closure are swallowed in both paths.
 */
#include "ui/gtk/GtkDispatcher.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

namespace ui {
namespace {

struct SyncCall {
  const std::function<void()>* fn;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

gboolean RunSync(gpointer data) {
  auto* call = static_cast<SyncCall*>(data);
  try {
    (*call->fn)();
  } catch (...) {
  }
  {
    // done is set under the mutex, so the waiter cannot check it and then miss the notification.
    std::lock_guard g(call->m);
    call->done = true;
  }
  call->cv.notify_one();
  return G_SOURCE_REMOVE;
}

gboolean RunPosted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (...) {
  }
  // The heap copy made by Post belongs to this source and is freed after its single run.
  delete fn;
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkDispatcher::Synchronize(const std::function<void()>& fn) {
  GMainContext* ui = g_main_context_default();
  // On the owning thread, the call must run directly, because waiting would block the very thread
  // that has to run it.
  if (g_main_context_is_owner(ui)) {  // already on the UI thread
    fn();
    return;
  }
  SyncCall call;
  call.fn = &fn;
  g_main_context_invoke(ui, RunSync, &call);
  std::unique_lock lock(call.m);
  call.cv.wait(lock, [&] { return call.done; });
}

void GtkDispatcher::Post(std::function<void()> fn) {
  // An idle source on the UI context, run in the order posted.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted, new std::function<void()>(std::move(fn)), nullptr);
}

}  // namespace ui
