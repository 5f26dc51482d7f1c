#include "platform/core/apartment.h"

#include <glib.h>

#include <memory>
#include <thread>

namespace platform {
namespace {

struct ThreadApartment {
  Apartment kind = Apartment::None;
  com_ptr<IDispatcher> dispatcher;
};

thread_local ThreadApartment t_apartment;

class MainContextDispatcher final : public Implements<IDispatcher> {
 public:
  explicit MainContextDispatcher(GMainContext* context)
      : context_(g_main_context_ref(context)), owner_(std::this_thread::get_id()) {}
  ~MainContextDispatcher() override { g_main_context_unref(context_); }

  bool Post(std::function<void()> callback) override {
    auto* job = new std::function<void()>(std::move(callback));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // Attaching wakes the context if it is blocked in poll().
    g_source_attach(source, context_);
    g_source_unref(source);
    return true;
  }

  bool HasThreadAccess() const noexcept override {
    return std::this_thread::get_id() == owner_;
  }

 private:
  GMainContext* context_;
  std::thread::id owner_;
};

GMainContext* CurrentMainContext() {
  GMainContext* context = g_main_context_get_thread_default();
  return context ? context : g_main_context_default();
}

}  // namespace

void InitializeMultiThreaded() {
  t_apartment.kind = Apartment::MultiThreaded;
  t_apartment.dispatcher = nullptr;
}

void InitializeSingleThreaded() {
  t_apartment.dispatcher = DispatcherForCurrentMainContext();
  t_apartment.kind = Apartment::SingleThreaded;
}

void Uninitialize() noexcept {
  t_apartment.kind = Apartment::None;
  t_apartment.dispatcher = nullptr;
}

Apartment CurrentApartment() noexcept { return t_apartment.kind; }

com_ptr<IDispatcher> CurrentDispatcher() noexcept {
  return t_apartment.kind == Apartment::SingleThreaded ? t_apartment.dispatcher : nullptr;
}

com_ptr<IDispatcher> DispatcherForCurrentMainContext() {
  return make<MainContextDispatcher>(CurrentMainContext());
}

}  // namespace platform
