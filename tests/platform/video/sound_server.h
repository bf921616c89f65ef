#pragma once
// A real PulseAudio server for the tests that record sound, private to the
// test and started here in a temporary folder. Where the test run has a
// server (ENDO_TEST_SOUND_SERVER, which scripts/start_sound_server.sh starts
// and exports), a test whose server cannot start fails instead of skipping. Tones are played into a null sink with the
// server's own player (paplay); the recording side is a source over the sink's monitor, so it lists like a microphone.
// Every program run here is bounded in time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace endo::test {

inline constexpr char kTestSoundServerEnvironment[] = "ENDO_TEST_SOUND_SERVER";

// Starts a program; its pid, or -1. stdout goes to outFile when given, else
// to /dev/null, as stderr does.
inline pid_t SpawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                          const std::string& outFile = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string& x : extraEnv) {
      const std::string key = x.substr(0, x.find('=') + 1);
      if (std::strncmp(*e, key.c_str(), key.size()) == 0) replaced = true;
    }
    if (!replaced) envStore.emplace_back(*e);
  }
  for (const std::string& x : extraEnv) envStore.push_back(x);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.empty() ? "/dev/null" : outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// Waits for a program to end within the bound (then kills it); its exit
// status, or -1 when it did not end by itself.
inline int WaitProgram(pid_t pid, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

inline void StopProgram(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  WaitProgram(pid, std::chrono::seconds(10));
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A mono 16-bit WAV file of a sine tone: amplitude of full scale, seconds long.
inline void WriteToneWav(const std::string& path, int rate, int hz, double amplitude, int seconds) {
  const uint32_t frames = static_cast<uint32_t>(rate * seconds);
  std::vector<uint8_t> bytes(44 + frames * 2);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(bytes.data(), "RIFF", 4);
  put32(4, static_cast<uint32_t>(bytes.size() - 8));
  std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, static_cast<uint32_t>(rate));
  put32(28, static_cast<uint32_t>(rate * 2));
  put16(32, 2);
  put16(34, 16);
  std::memcpy(bytes.data() + 36, "data", 4);
  put32(40, frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(6.283185307179586 * hz * i / rate);
    put16(44 + i * 2, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Processes that keep a processor busy each, for as long as the object
// lives: a machine loaded on every core.
class BusyProcesses {
 public:
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = SpawnProgram({"sh", "-c", "while :; do :; done"});
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    for (pid_t p : pids_) StopProgram(p);
  }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;
  int Running() const { return static_cast<int>(pids_.size()); }

 private:
  std::vector<pid_t> pids_;
};

class TestSoundServer {
 public:
  TestSoundServer() {
    char pattern[] = "/tmp/endo-sound-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      why_ = "no temporary folder";
      return;
    }
    dir_ = pattern;
    // The run's server promises that a server can run here: without one the
    // test fails rather than skips. The test still starts its own, so that
    // the sources other test programs add and remove beside it on a shared
    // server never enter its device lists.
    if (const char* promised = std::getenv(kTestSoundServerEnvironment); promised && *promised) required_ = true;
    mkdir((dir_ + "/runtime").c_str(), 0700);
    mkdir((dir_ + "/home").c_str(), 0700);
    server_ = "unix:" + dir_ + "/native";
    StartDaemon();
  }
  ~TestSoundServer() {
    for (pid_t p : players_) StopProgram(p);
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) Pactl({"unload-module", std::to_string(*it)});
    StopProgram(daemon_);
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  TestSoundServer(const TestSoundServer&) = delete;
  TestSoundServer& operator=(const TestSoundServer&) = delete;

  // Empty when the server cannot be used; Why() then says why.
  bool Usable() const { return why_.empty(); }
  // A server the run promised (the test fails rather than skips without it).
  bool Required() const { return required_; }
  const std::string& Why() const { return why_; }
  const std::string& Server() const { return server_; }
  const std::string& Folder() const { return dir_; }

  bool Pactl(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> all = {"pactl", "-s", server_};
    all.insert(all.end(), args.begin(), args.end());
    const std::string file = dir_ + "/pactl.out";
    // Its words untranslated, whatever the locale the tests run in.
    const pid_t pid = SpawnProgram(all, {"LC_ALL=C"}, file);
    const bool ok = pid > 0 && WaitProgram(pid) == 0;
    if (out) *out = ReadWholeFile(file);
    return ok;
  }

  struct ToneSource {
    std::string sink;
    std::string source;
    std::string description;
    int sourceModule = -1;
  };
  // A null sink and a source over its monitor, both of names no other test
  // uses; the source is described as description.
  ToneSource AddToneSource(const std::string& description) {
    static std::atomic<int> counter{0};
    ToneSource t;
    const std::string base = "endo_t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    t.sink = base + "_out";
    t.source = base + "_in";
    t.description = description;
    AddToneSourceAgain(t, true);
    return t;
  }
  // The source of t made again under its name, with its sink when withSink
  // (after a Restart; after RemoveSource the sink is there); the new module
  // goes into t.
  bool AddToneSourceAgain(ToneSource& t, bool withSink) {
    if (withSink && Load({"module-null-sink", "sink_name=" + t.sink, "rate=44100"}) < 0) return false;
    t.sourceModule = Load({"module-remap-source", "master=" + t.sink + ".monitor", "source_name=" + t.source,
                           "source_properties=\"device.description='" + t.description + "'\""});
    return t.sourceModule >= 0;
  }
  bool RemoveSource(const ToneSource& t) { return Pactl({"unload-module", std::to_string(t.sourceModule)}); }
  // Ends the server as a crash would, its sources with it.
  void Kill() {
    if (daemon_ <= 0) return;
    kill(daemon_, SIGKILL);
    WaitProgram(daemon_);
    daemon_ = -1;
    modules_.clear();
  }
  // Starts a killed server again on its socket, without sources; false
  // when it does not answer (Why() says why).
  bool Restart() {
    if (daemon_ > 0) return true;
    why_.clear();
    return StartDaemon();
  }

  // Plays a tone into the sink until the test ends (or StopPlayer). The
  // player asks for a latency of latencyMs (0: the player's own, which
  // keeps seconds in the sink; a null sink's monitor then brings the sound
  // of that time only once the sink renders it).
  pid_t PlayTone(const std::string& sink, int hz, double amplitude, int seconds = 120, int latencyMs = 0) {
    const std::string wav = dir_ + "/tone" + std::to_string(hz) + ".wav";
    WriteToneWav(wav, 44100, hz, amplitude, seconds);
    // Verbose, so that it tells of each time it ran dry (PlayerUnderruns).
    std::vector<std::string> args = {"paplay", "-v", "-s", server_, "-d", sink};
    if (latencyMs > 0) args.push_back("--latency-msec=" + std::to_string(latencyMs));
    args.push_back(wav);
    const std::string log = dir_ + "/player" + std::to_string(playerLogs_.size()) + ".log";
    const pid_t pid = SpawnProgram(args, {"LC_ALL=C"}, log);
    if (pid > 0) {
      players_.push_back(pid);
      playerLogs_.push_back(log);
    }
    return pid;
  }
  // The times the players of PlayTone ran dry so far, as the server told
  // them: their sink then played silence, a gap that is the machine's (a
  // player not given the processor in time), not the recording's.
  int PlayerUnderruns() const {
    int count = 0;
    for (const std::string& log : playerLogs_) {
      const std::string text = ReadWholeFile(log);
      for (size_t at = text.find("Stream underrun"); at != std::string::npos; at = text.find("Stream underrun", at + 1))
        ++count;
    }
    return count;
  }

 private:
  bool StartDaemon() {
    const std::string socket = server_.substr(std::strlen("unix:"));
    daemon_ = SpawnProgram({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                           {"HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/runtime"}, dir_ + "/server.log");
    if (daemon_ <= 0) {
      why_ = "pulseaudio cannot be started (is it installed?)";
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Pactl({"info"})) {
      int status = 0;
      if (waitpid(daemon_, &status, WNOHANG) == daemon_ || std::chrono::steady_clock::now() > deadline) {
        why_ = "pulseaudio did not start: " + ReadWholeFile(dir_ + "/server.log");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  int Load(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"load-module"};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    if (!Pactl(all, &out)) return -1;
    const int index = std::atoi(out.c_str());
    modules_.push_back(index);
    return index;
  }

  std::string dir_;
  std::string server_;
  std::string why_;
  bool required_ = false;
  pid_t daemon_ = -1;
  std::vector<int> modules_;
  std::vector<pid_t> players_;
  std::vector<std::string> playerLogs_;
};

// The tone in 16-bit little-endian PCM (first channel of channels): its
// frequency by the rising zero crossings, and its level as the peak of a
// sine of the same RMS, a fraction of full scale.
struct ToneMeasure {
  double hz = 0;
  double amplitude = 0;
};
// The quiet before the sound first comes (the source starting) and after it
// last went are left out, and a tenth of a second after the start.
inline ToneMeasure MeasureTone(const std::vector<int16_t>& pcm, int channels, int rate) {
  ToneMeasure m;
  const size_t frames = pcm.size() / static_cast<size_t>(channels);
  size_t start = 0;
  while (start < frames && std::abs(pcm[start * channels]) < 1000) ++start;
  start += static_cast<size_t>(rate / 10);
  size_t end = frames;
  while (end > start && std::abs(pcm[(end - 1) * channels]) < 1000) --end;
  if (start + 2 > end) return m;
  const size_t frameCount = end;
  double sum = 0;
  size_t first = 0;
  size_t last = 0;
  int crossings = 0;
  for (size_t i = start; i < frameCount; ++i) {
    const double v = pcm[i * channels] / 32768.0;
    sum += v * v;
    if (i > start && pcm[(i - 1) * channels] < 0 && pcm[i * channels] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  m.amplitude = std::sqrt(sum / static_cast<double>(frameCount - start)) * std::sqrt(2.0);
  if (crossings > 1) m.hz = (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
  return m;
}

}  // namespace endo::test

// Starts a TestSoundServer into the unique_ptr `server` in a fixture's SetUp:
// without a usable server the test fails where the run promised one, and is
// skipped, saying why, where none can start.
#define ENDO_START_SOUND_SERVER_OR_SKIP(server)                              \
  do {                                                                       \
    (server) = std::make_unique<endo::test::TestSoundServer>();              \
    if (!(server)->Usable()) {                                               \
      if ((server)->Required()) FAIL() << (server)->Why();                   \
      GTEST_SKIP() << "No sound server can start here: " << (server)->Why(); \
    }                                                                        \
  } while (false)
