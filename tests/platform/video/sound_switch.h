#pragma once
// Switches a test server's sink or source on and off (its mute) over a
// connection kept open, so that a switch takes a round trip to the server
// and not the start of a program: the moment of a switch is known to a
// millisecond, as a mark in a recording needs.
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>

#include <string>

namespace endo::test {

class SoundSwitch {
 public:
  explicit SoundSwitch(const std::string& server) {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "endo sound switch");
    pa_context_set_state_callback(context_, &SoundSwitch::Signal, loop_);
    pa_threaded_mainloop_lock(loop_);
    if (pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        pa_threaded_mainloop_start(loop_) >= 0) {
      for (;;) {
        const pa_context_state_t s = pa_context_get_state(context_);
        if (s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s)) break;
        pa_threaded_mainloop_wait(loop_);
      }
      ready_ = pa_context_get_state(context_) == PA_CONTEXT_READY;
    }
    pa_threaded_mainloop_unlock(loop_);
  }
  ~SoundSwitch() {
    pa_threaded_mainloop_stop(loop_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
  }
  SoundSwitch(const SoundSwitch&) = delete;
  SoundSwitch& operator=(const SoundSwitch&) = delete;

  bool Ready() const { return ready_; }
  // Both return once the server has done it.
  bool MuteSink(const std::string& sink, bool mute) {
    return Wait([&](void* user) {
      return pa_context_set_sink_mute_by_name(context_, sink.c_str(), mute, &SoundSwitch::Done, user);
    });
  }
  bool MuteSource(const std::string& source, bool mute) {
    return Wait([&](void* user) {
      return pa_context_set_source_mute_by_name(context_, source.c_str(), mute, &SoundSwitch::Done, user);
    });
  }

 private:
  struct Answer {
    pa_threaded_mainloop* loop;
    bool done = false;
    bool ok = false;
  };
  static void Signal(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void Done(pa_context*, int success, void* user) {
    auto* a = static_cast<Answer*>(user);
    a->done = true;
    a->ok = success != 0;
    pa_threaded_mainloop_signal(a->loop, 0);
  }
  template <class Request>
  bool Wait(Request request) {
    if (!ready_) return false;
    Answer answer{loop_};
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op = request(&answer);
    while (op != nullptr && !answer.done && pa_context_get_state(context_) == PA_CONTEXT_READY)
      pa_threaded_mainloop_wait(loop_);
    if (op != nullptr) pa_operation_unref(op);
    pa_threaded_mainloop_unlock(loop_);
    return answer.ok;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
};

}  // namespace endo::test
