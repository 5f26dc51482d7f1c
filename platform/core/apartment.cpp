#include "platform/core/apartment.h"

#include <glib.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

class MainContextDispatcher;

struct ThreadApartment {
  Apartment kind = Apartment::None;
  com_ptr<MainContextDispatcher> dispatcher;
};

thread_local ThreadApartment t_apartment;

// Posts to a GLib main context until it is closed. Closing is what tells the
// dispatcher that the thread's loop has quit for good: from then on Post
// fails, and callbacks posted before and never run are released (a waiting
// coroutine's resumption learns that way that it will not run there).
class MainContextDispatcher final : public Implements<IDispatcher> {
 public:
  explicit MainContextDispatcher(GMainContext* context)
      : context_(g_main_context_ref(context)), owner_(std::this_thread::get_id()) {}
  ~MainContextDispatcher() override {
    Close();
    g_main_context_unref(context_);
  }

  bool Post(std::function<void()> callback) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source carries only the dispatcher; the job is taken from pending_
    // under the lock, so the running thread reads nothing the posting thread
    // wrote before that lock orders the two (GLib's own locks are not ones a
    // race detector can see).
    g_source_set_callback(source, &MainContextDispatcher::RunJob, this, nullptr);
    pending_.emplace(source, std::move(callback));
    // Attaching wakes the context if it is blocked in poll().
    g_source_attach(source, context_);
    return true;
  }

  bool HasThreadAccess() const noexcept override {
    return std::this_thread::get_id() == owner_;
  }

  // Refuses every later Post and releases what was posted and has not run,
  // outside any lock: releasing a resumption resumes its coroutine.
  void Close() noexcept {
    std::map<GSource*, std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(pending_);
    }
    for (auto& [source, callback] : dropped) {
      g_source_destroy(source);
      g_source_unref(source);
    }
    dropped.clear();
  }

 private:
  static gboolean RunJob(gpointer data) {
    auto* owner = static_cast<MainContextDispatcher*>(data);
    GSource* source = g_main_current_source();
    std::function<void()> callback;
    {
      std::lock_guard lock(owner->mutex_);
      auto found = owner->pending_.find(source);
      if (found == owner->pending_.end()) return G_SOURCE_REMOVE;  // closed meanwhile
      callback = std::move(found->second);
      owner->pending_.erase(found);
    }
    g_source_unref(source);
    callback();
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  std::thread::id owner_;
  std::mutex mutex_;
  bool closed_ = false;
  std::map<GSource*, std::function<void()>> pending_;
};

GMainContext* CurrentMainContext() {
  GMainContext* context = g_main_context_get_thread_default();
  return context ? context : g_main_context_default();
}

}  // namespace

void InitializeMultiThreaded() {
  Uninitialize();
  t_apartment.kind = Apartment::MultiThreaded;
}

void InitializeSingleThreaded() {
  com_ptr<MainContextDispatcher> dispatcher = make<MainContextDispatcher>(CurrentMainContext());
  Uninitialize();
  t_apartment.dispatcher = std::move(dispatcher);
  t_apartment.kind = Apartment::SingleThreaded;
}

void Uninitialize() noexcept {
  com_ptr<MainContextDispatcher> dispatcher = std::move(t_apartment.dispatcher);
  t_apartment.dispatcher = nullptr;
  t_apartment.kind = Apartment::None;
  if (dispatcher) dispatcher->Close();
}

Apartment CurrentApartment() noexcept { return t_apartment.kind; }

com_ptr<IDispatcher> CurrentDispatcher() noexcept {
  if (t_apartment.kind != Apartment::SingleThreaded) return nullptr;
  return com_ptr<IDispatcher>(t_apartment.dispatcher);
}

com_ptr<IDispatcher> DispatcherForCurrentMainContext() {
  return make<MainContextDispatcher>(CurrentMainContext());
}

}  // namespace platform
