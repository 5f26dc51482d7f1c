// The pick flow of TavImagePicker against a fake picker at the platform
// seam, a real UI thread (a GLib main context on a thread of its own) and
// the real transcoder.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "modules/image_picker/encode_picked_image.h"
#include "modules/image_picker/tav_image_picker.h"
#include "platform/react/dispatcher.h"
#include "platform/react/json_value.h"
#include "tests/image_picker/fake_file_open_picker.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"
#include "tests/support/recording_writer.h"

namespace tavrone::testing {
namespace {

using platform::com_ptr;
using platform::make;
using platform::storage::StorageFile;
using platform::storage::StorageFilePtr;

// The most one wait on a promise may take. It is there so that a pick that never settles fails its
// test instead of hanging the run.
constexpr auto kTimeout = std::chrono::seconds(30);

// A single-threaded apartment thread running its own main context, as the
// host's UI thread does.
class UiThread {
 public:
  // Returns once the new thread has filled in context_, dispatcher_ and loop_, so callers can post
  // at once. The thread starts in the body, not the initializer list, because the members declared
  // after thread_ would otherwise still be getting their initial values while it writes them.
  UiThread() {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
      context_ = g_main_context_new();
      // Without this, GLib calls on this thread that look for the thread's default context would
      // get the global one, which this loop does not run.
      g_main_context_push_thread_default(context_);
      platform::InitializeSingleThreaded();
      dispatcher_ = platform::CurrentDispatcher();
      loop_ = g_main_loop_new(context_, FALSE);
      // Signalled before the loop runs. Work posted in between waits on the context and is picked
      // up when the loop starts.
      ready.set_value();
      g_main_loop_run(loop_);
      platform::Uninitialize();
      g_main_context_pop_thread_default(context_);
      g_main_loop_unref(loop_);
      g_main_context_unref(context_);
    });
    started.wait();
    id_ = thread_.get_id();
  }
  // The quit is posted so that it happens inside the running loop: g_main_loop_run sets the
  // running flag as it starts, so a direct quit that came just before it would be lost. The join
  // then keeps the members alive until the thread has finished with them.
  ~UiThread() {
    GMainLoop* loop = loop_;
    dispatcher_->Post([loop] { g_main_loop_quit(loop); });
    thread_.join();
  }

  std::thread::id Id() const { return id_; }
  com_ptr<platform::IDispatcher> const& Dispatcher() const { return dispatcher_; }
  void Post(std::function<void()> work) const { dispatcher_->Post(std::move(work)); }

 private:
  std::thread thread_;
  std::thread::id id_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  com_ptr<platform::IDispatcher> dispatcher_;
};

// How one call's promise settled, and where.
struct Settlement {
  bool resolved = false;
  nlohmann::json value;  // the value resolved with, or the error object
  std::thread::id thread;
  platform::Apartment apartment = platform::Apartment::None;
};

// The writer and callbacks of one script call. What they record outlives
// the Call, so a job that settles after a failed test ended harms nothing.
class Call {
 public:
  // Both callbacks feed the same promise and differ only in the flag they record. They capture the
  // shared state and the writer, not the Call itself. A std::promise takes one value, so a second
  // settlement throws inside the callback.
  Call() {
    auto state = state_;
    auto writer = writer_;
    auto settle = [state, writer](bool resolved) {
      return platform::react::MakeDelegate<IJSValueWriterPtr const&>(
          [state, writer, resolved](IJSValueWriterPtr const&) {
            // The writer collects the callback's arguments as an array, and the first is the value
            // or error. Thread and apartment are read here, inside the callback, because they
            // describe whoever settles the promise and not whoever waits for it.
            state->set_value(Settlement{resolved, writer->Value().at(0), std::this_thread::get_id(),
                                        platform::CurrentApartment()});
          });
    };
    resolve_ = settle(true);
    reject_ = settle(false);
    future_ = state_->get_future().share();
  }

  // The Call keeps no ReactPromise of its own, so when the module drops its last copy the promise
  // really is destroyed. The test without a dispatcher depends on that.
  ReactPromise<JSValue> Promise() const { return ReactPromise<JSValue>(writer_, resolve_, reject_); }
  bool Settled() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Can be called repeatedly and from several threads, as each call waits on its own copy of the
  // shared future. After a timeout it returns an empty Settlement whose value is null, just like a
  // cancel; the recorded failure is what tells them apart.
  Settlement Wait() const {
    std::shared_future<Settlement> future = future_;
    if (future.wait_for(kTimeout) != std::future_status::ready) {
      ADD_FAILURE() << "the promise did not settle";
      return {};
    }
    return future.get();
  }

 private:
  com_ptr<JsonValueWriter> writer_ = make<JsonValueWriter>();
  std::shared_ptr<std::promise<Settlement>> state_ = std::make_shared<std::promise<Settlement>>();
  MethodResultCallback resolve_;
  MethodResultCallback reject_;
  std::shared_future<Settlement> future_;
};

// The whole error object, compared for equality, so an extra or missing key fails too. Each inner
// pair starts with a string, which makes nlohmann::json build an object and not an array.
nlohmann::json Rejection(std::string const& message) {
  return {{"code", "EUNSPECIFIED"}, {"message", message}, {"userInfo", nullptr}};
}

void WritePng(std::filesystem::path const& path, int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3080c0ff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
}

void WriteBytes(std::filesystem::path const& path, std::string const& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file when
  // the function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The size of the image the Base64 text holds.
std::pair<int, int> DecodedSize(std::string const& base64) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(base64.c_str(), &length);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, bytes, length, nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // Stays -1 by -1 when the bytes give no picture, which matches no size a test expects. The
  // pixbuf belongs to the loader, so its size is read before the loader is released.
  std::pair<int, int> size{-1, -1};
  if (pixbuf) size = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
  g_object_unref(loader);
  g_free(bytes);
  return size;
}

// What the transcoder itself gives for the file: the record, or the
// message of its failure.
struct Expected {
  // Set when encoding worked, and message is then empty; otherwise this is empty and message holds
  // the error text.
  std::optional<nlohmann::json> record;
  std::string message;
};
// Runs the transcoder without the pick flow, so tests can check that the flow passes on its record
// or message unchanged. Only a PlatformError counts as an expected failure; other exceptions
// escape and fail the test.
Expected EncodeDirectly(StorageFilePtr const& file, double max_edge) {
  try {
    JSValue record = Wait(EncodePickedImage(file, max_edge));
    auto writer = make<JsonValueWriter>();
    WriteValue(*writer, record);
    return {writer->Value(), {}};
  } catch (platform::PlatformError const& error) {
    return {std::nullopt, error.message()};
  }
}

platform::HWND Handle(std::uintptr_t value) { return reinterpret_cast<platform::HWND>(value); }

class PickFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InitializeMultiThreaded();
    pickers_.Reset();
    context_->SetDispatcher(make<platform::react::UIThreadDispatcher>(ui_.Dispatcher()));
    module_.Initialize(ReactContext(context_));
  }

  // A test that stopped early may leave pickers open; close them while the
  // UI thread still runs, so their jobs end.
  void TearDown() override {
    // Counts all pickers since the last Reset, including those the test has answered already. The
    // drained job is posted after the answers, so with jobs run in posting order, its turn means
    // the answers have been delivered.
    std::size_t created = pickers_.Created();
    for (std::size_t i = 0; i < created; ++i) Answer(i, nullptr);
    std::promise<void> drained;
    ui_.Post([&drained] { drained.set_value(); });
    drained.get_future().wait();
  }

  // Answers the picker as the user would: on the UI thread.
  void Answer(std::size_t index, StorageFilePtr file) {
    // The job holds its own references to the picker and file, since it may run after this
    // function has returned.
    auto picker = pickers_.Picker(index);
    ui_.Post([picker, file] { picker->answer.Complete(file); });
  }

  StorageFilePtr File(std::string const& name) {
    return StorageFile::FromNativePath((folder_.path() / name).string());
  }

  // One instance shared by all tests, hence the Reset in SetUp. The members below it are destroyed
  // in reverse order, so the UI thread outlasts the module and the context that post to it.
  FakePickers& pickers_ = FakePickers::Instance();
  UiThread ui_;
  com_ptr<RecordingContext> context_ = make<RecordingContext>();
  TavImagePicker module_;
  TemporaryFolder folder_;
};

TEST_F(PickFlow, PickReturnsAtOnceAndSetsUpThePickerOnTheUiThreadInOrder) {
  ReactCoreInjection::SetTopLevelWindowId(ReactPropertyBag(context_->Properties()), 0x5eed);

  // Hold the UI thread so that nothing of the job can have run when "pick"
  // returns.
  std::promise<void> release;
  // A posted job must be copyable and std::future is not, so the future is shared first.
  ui_.Post([hold = release.get_future().share()] { hold.wait(); });
  Call call;
  module_.pick(800, call.Promise());
  EXPECT_EQ(pickers_.Created(), 0u);
  EXPECT_FALSE(call.Settled());
  release.set_value();

  ASSERT_TRUE(pickers_.WaitForShown(1));
  auto picker = pickers_.Picker(0);
  // The filter is fetched afresh for each type, so the seven types give fourteen steps and the
  // full list has eighteen. Comparing it whole also fixes the order: the owner is set after the
  // filter and before showing.
  std::vector<std::string> expected = {"ViewMode 1", "SuggestedStartLocation 6"};
  for (char const* type : {".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp", ".heic"}) {
    expected.push_back("FileTypeFilter");
    expected.push_back(std::string("Append ") + type);
  }
  expected.push_back("Initialize");
  expected.push_back("PickSingleFileAsync");
  EXPECT_EQ(picker->steps, expected);
  for (auto thread : picker->threads) EXPECT_EQ(thread, ui_.Id());
  EXPECT_EQ(picker->owner, Handle(0x5eed));
  // With a window id recorded, the active window is not even asked for.
  EXPECT_TRUE(pickers_.ActiveWindowThreads().empty());
  EXPECT_FALSE(call.Settled()) << "the promise stays pending while the picker is open";

  Answer(0, nullptr);
  Settlement settled = call.Wait();
  EXPECT_TRUE(settled.resolved);
  EXPECT_TRUE(settled.value.is_null());
  EXPECT_EQ(settled.thread, ui_.Id()) << "a cancel settles without leaving the UI thread";
}

TEST_F(PickFlow, WithoutARecordedWindowThePickerIsOwnedByTheActiveWindow) {
  struct Case {
    char const* name;
    platform::HWND active;
  } const cases[] = {{"an active window", Handle(0xac71)}, {"no active window", nullptr}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    pickers_.Reset(FakePickers::Kind::WithOwnerWindow, c.active);
    Call call;
    module_.pick(0, call.Promise());
    ASSERT_TRUE(pickers_.WaitForShown(1));
    EXPECT_EQ(pickers_.Picker(0)->owner, c.active);
    // Exactly one lookup, made on the UI thread. When it finds no window, the picker is still
    // shown, with a null owner.
    EXPECT_EQ(pickers_.ActiveWindowThreads(), std::vector<std::thread::id>{ui_.Id()});
    Answer(0, nullptr);
    EXPECT_TRUE(call.Wait().value.is_null());
  }
}

TEST_F(PickFlow, AChosenFileResolvesWithTheRecordMadeOffTheUiThread) {
  WritePng(folder_.path() / "Sunset.PNG", 1200, 300);
  StorageFilePtr file = File("Sunset.PNG");
  Expected expected = EncodeDirectly(file, 800);
  ASSERT_TRUE(expected.record) << expected.message;

  Call call;
  module_.pick(800, call.Promise());
  ASSERT_TRUE(pickers_.WaitForShown(1));
  // Answer, then keep the UI thread busy until the record has arrived: had
  // any of its reading, decoding or encoding needed the UI thread, it could
  // not arrive.
  auto picker = pickers_.Picker(0);
  std::promise<bool> arrived_while_held;
  ui_.Post([&] {
    // Completed directly, not through Answer: that would post another job, which could not run
    // while this one blocks the UI thread.
    picker->answer.Complete(file);
    arrived_while_held.set_value(call.Wait().resolved);
  });
  auto held = arrived_while_held.get_future();
  ASSERT_EQ(held.wait_for(kTimeout), std::future_status::ready);
  EXPECT_TRUE(held.get());

  Settlement settled = call.Wait();
  ASSERT_TRUE(settled.resolved) << settled.value;
  EXPECT_NE(settled.thread, ui_.Id());
  EXPECT_EQ(settled.apartment, platform::Apartment::MultiThreaded);
  EXPECT_EQ(settled.value, *expected.record);
  EXPECT_EQ(settled.value["width"], 1200);
  EXPECT_EQ(settled.value["height"], 300);
  EXPECT_EQ(settled.value["fileName"], "Sunset.PNG");
  EXPECT_EQ(settled.value["type"], "image/png");
  // The longer edge shrinks from 1200 to 800, so 300 becomes 300 * 800 / 1200 = 200. The record's
  // width and height above remain those of the source file.
  EXPECT_EQ(DecodedSize(settled.value["base64"]), std::make_pair(800, 200));
}

TEST_F(PickFlow, AFileThatCannotBeReadOrDecodedRejectsAndTheNextPickWorks) {
  struct Case {
    char const* name;
    std::string file_name;
    // Makes the chosen file as it is when it gets read.
    std::function<void(std::filesystem::path const&)> make;
  } const cases[] = {
      {"deleted after choosing", "gone.jpg",
       [](std::filesystem::path const& path) {
         WritePng(path, 10, 10);
         std::filesystem::remove(path);
       }},
      {"not an image", "notes.jpg",
       [](std::filesystem::path const& path) { WriteBytes(path, "just some text\n"); }},
  };
  WritePng(folder_.path() / "fine.png", 20, 10);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    pickers_.Reset();
    c.make(folder_.path() / c.file_name);
    // For the deleted file, the path is already gone here, so the error has to come from reading
    // it and not from making the StorageFile.
    StorageFilePtr file = File(c.file_name);
    Expected expected = EncodeDirectly(file, 0);
    ASSERT_FALSE(expected.record);
    ASSERT_FALSE(expected.message.empty());

    Call failing;
    module_.pick(0, failing.Promise());
    ASSERT_TRUE(pickers_.WaitForShown(1));
    Answer(0, file);
    Settlement settled = failing.Wait();
    EXPECT_FALSE(settled.resolved);
    EXPECT_EQ(settled.value, Rejection(expected.message));
    EXPECT_NE(settled.thread, ui_.Id());

    Call next;
    module_.pick(0, next.Promise());
    // The count runs from the last Reset and includes the failed pick's picker, so this pick's
    // picker has index 1.
    ASSERT_TRUE(pickers_.WaitForShown(2));
    Answer(1, File("fine.png"));
    Settlement after = next.Wait();
    EXPECT_TRUE(after.resolved) << after.value;
    EXPECT_EQ(after.value["fileName"], "fine.png");
  }
}

TEST_F(PickFlow, PickerFailuresRejectWithThePlatformMessage) {
  // The picker itself fails to show.
  Call failing_show;
  module_.pick(0, failing_show.Promise());
  ASSERT_TRUE(pickers_.WaitForShown(1));
  auto picker = pickers_.Picker(0);
  ui_.Post([picker] {
    picker->answer.Fail(std::make_exception_ptr(
        platform::PlatformError(platform::status::not_ready, "cannot open the display")));
  });
  EXPECT_EQ(failing_show.Wait().value, Rejection("cannot open the display"));

  // A picker that cannot be given an owner window is never shown.
  pickers_.Reset(FakePickers::Kind::WithoutOwnerWindow);
  Call no_owner;
  module_.pick(0, no_owner.Promise());
  // Waits for the promise and not for WaitForShown, as this picker does not get that far.
  Settlement settled = no_owner.Wait();
  EXPECT_EQ(settled.value, Rejection(platform::MessageForStatus(platform::status::no_interface)));
  EXPECT_EQ(settled.thread, ui_.Id());
  ASSERT_EQ(pickers_.Created(), 1u);
  // The picker was created and given its whole filter, but neither Initialize nor
  // PickSingleFileAsync was recorded after that.
  EXPECT_EQ(pickers_.Picker(0)->steps.back(), "Append .heic");
}

TEST_F(PickFlow, TwoPicksAtOnceRunIndependently) {
  WritePng(folder_.path() / "second.png", 30, 40);
  Call first, second;
  module_.pick(0, first.Promise());
  module_.pick(10, second.Promise());
  ASSERT_TRUE(pickers_.WaitForShown(2));
  EXPECT_NE(pickers_.Picker(0), pickers_.Picker(1));

  // The second answers first; the first is still open meanwhile.
  Answer(1, File("second.png"));
  Settlement second_settled = second.Wait();
  EXPECT_FALSE(first.Settled());
  Answer(0, nullptr);
  Settlement first_settled = first.Wait();

  EXPECT_TRUE(first_settled.value.is_null());
  ASSERT_TRUE(second_settled.resolved) << second_settled.value;
  EXPECT_EQ(second_settled.value["fileName"], "second.png");
  // The longer edge goes from 40 to 10, and 30 * 10 / 40 = 7.5 is rounded up to 8; cutting off the
  // fraction would give 7.
  EXPECT_EQ(DecodedSize(second_settled.value["base64"]), std::make_pair(8, 10));
}

TEST_F(PickFlow, WithoutAUiDispatcherNothingIsShownAndThePromiseIsDestroyed) {
  // This comes after SetUp has initialized the module, so the test also needs pick to notice a
  // dispatcher that has gone since then.
  context_->SetDispatcher(nullptr);
  Call call;
  module_.pick(800, call.Promise());
  // Checked without waiting: the rejection has to happen inside pick, on the calling thread,
  // because no other thread was given the job.
  ASSERT_TRUE(call.Settled()) << "the last copy of the promise went with the call";
  Settlement settled = call.Wait();
  EXPECT_EQ(settled.value, Rejection("Promise destroyed."));
  EXPECT_EQ(settled.thread, std::this_thread::get_id());
  EXPECT_EQ(pickers_.Created(), 0u);
}

}  // namespace
}  // namespace tavrone::testing
