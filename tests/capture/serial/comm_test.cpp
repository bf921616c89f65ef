// The serial port component on real pseudo-terminals: the component opens the
// terminal side, the test plays the far end on the master side. Modem lines,
// which a pseudo-terminal lacks, come from a fake provider.
#include "capture/serial/comm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/modem_status.h"
#include "platform/serial/port_names.h"
#include "tests/support/test_support.h"

using endo::test::WaitFor;

namespace {

// Entries that vanish or appear during the walk shift the result, so callers compare counts taken
// while nothing else is starting or ending.
size_t CountEntries(const char* folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}
// Walking the folder opens a descriptor of its own, which is counted too. The number is therefore
// one too high each time and has meaning only when compared with another count from here.
size_t OpenDescriptors() { return CountEntries("/proc/self/fd"); }
size_t RunningThreads() { return CountEntries("/proc/self/task"); }

// Owns both ends of one pseudo-terminal. The component opens the terminal side again by its path;
// the test keeps its own slave descriptor so that it can look at the line settings and at unread
// input, and so that the terminal outlives the component's close.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    char name[256] = {};
    // A failure leaves the path empty, which the fixture's SetUp turns into a failed test.
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // write may take only part of the bytes, so the loop goes on from what was taken. A failed write
  // marks the test as failed and leaves this method, but the caller carries on.
  void Send(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  // Reads from the far end until `count` bytes came or the bound passed.
  std::string Receive(size_t count, int timeoutMs = 5000) const {
    // The bound starts anew with each poll, so a slow trickle can take longer than timeoutMs in
    // all. On a time-out or a read error the bytes so far are returned, and the last read may
    // bring more than `count`.
    std::string got;
    while (got.size() < count) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // Line settings belong to the terminal and not to a descriptor, so what the component sets
  // through its own descriptor is visible through the test's.
  termios Line() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

// Modem lines set by the test. Can hold the component's read thread inside a
// call to stand for a thread that does not stop.
class FakeModem : public endo::serial::ModemStatusProvider {
 public:
  // The test writes these while the component's threads read them, hence the atomics.
  std::atomic<uint32_t> bits{0};
  std::atomic<bool> readable{true};
  // Tests take this count after changing `bits` and wait for it to grow. It is raised before
  // `bits` is read, so a call counted after the change already sees the new lines.
  std::atomic<int> calls{0};
  std::atomic<bool> blocked{false};

  bool ReadModemStatus(int fd, uint32_t& out) override {
    ++calls;
    // Calls made on the test's own thread, as through GetModemStatus, pass straight through;
    // holding them would leave nobody to call ReleaseThreads.
    if (std::this_thread::get_id() != mainThread_) HoldIfAsked();
    if (!readable) return false;
    out = bits;
    return true;
  }
  bool ReadLineErrors(int fd, endo::serial::LineErrorCounters& out) override {
    // The counters are a plain struct shared between threads, so they are copied under the lock
    // that AddParityError takes.
    std::lock_guard<std::mutex> lock(mutex_);
    out = errors_;
    return true;
  }
  void AddParityError() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++errors_.parity;
  }
  // Takes effect at a thread's next ReadModemStatus; a test waits for `blocked` to know that one
  // is really inside.
  void HoldThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
  }
  void ReleaseThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    released_.notify_all();
  }

 private:
  void HoldIfAsked() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!hold_) return;
    // Set just before the wait, which gives up the mutex, so ReleaseThreads and ReadLineErrors can
    // still take it while a thread is held here.
    blocked = true;
    released_.wait(lock, [this] { return !hold_; });
    blocked = false;
  }
  const std::thread::id mainThread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable released_;
  endo::serial::LineErrorCounters errors_;
  bool hold_ = false;
};

// Records every event with the thread it arrived on.
struct Recorder {
  // One entry per receive event, so the block sizes can be checked; `received` joins the same
  // bytes. The fields have no lock because the events are expected on the GUI thread, which
  // `allOnGuiThread` verifies.
  std::vector<std::string> blocks;
  std::string received;
  std::vector<uint32_t> modemEvents;
  std::vector<uint32_t> errors;
  int hangups = 0;
  int empties = 0;
  bool allOnGuiThread = true;
  bool terminated = true;  // every receive buffer had a 0 byte after it

  // Replaces the component's handlers, so a second recorder attached later takes over from the
  // first. The handlers keep a pointer to this recorder, which must live as long as events can
  // arrive.
  void Attach(TComm& comm) {
    auto check = [this, &comm](QObject* sender) {
      if (QThread::currentThread() != QCoreApplication::instance()->thread() || sender != &comm) {
        allOnGuiThread = false;
      }
    };
    comm.OnReceiveData = [this, check](QObject* sender, const void* buffer, uint16_t length) {
      check(sender);
      const char* bytes = static_cast<const char*>(buffer);
      blocks.emplace_back(bytes, length);
      received.append(bytes, length);
      // Looks one byte past the reported length, so the component's buffer has to be at least
      // length + 1 bytes long.
      if (bytes[length] != 0) terminated = false;
    };
    comm.OnReceiveError = [this, check](QObject* sender, uint32_t mask) {
      check(sender);
      errors.push_back(mask);
    };
    comm.OnModemStateChange = [this, check](QObject* sender, uint32_t event) {
      check(sender);
      modemEvents.push_back(event);
    };
    comm.OnRequestHangup = [this, check](QObject* sender) {
      check(sender);
      ++hangups;
    };
    comm.OnSendDataEmpty = [this, check](QObject* sender) {
      check(sender);
      ++empties;
    };
  }
};

// The alphabet repeats every 26 bytes, so blocks out of place show up in a comparison: 2048 leaves
// a remainder of 20, and the second block of a burst starts with 'u', not 'a'.
std::string Letters(size_t count) {
  std::string text(count, ' ');
  for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// Joins a terminal, a fake set of modem lines and a recorder to one closed component; each test
// sets its properties and opens the port itself. `pty` is declared before `comm` and so destroyed
// after it: a port still open at the end of a test is closed before its terminal goes.
class CommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty.path.empty());
    modem = std::make_shared<FakeModem>();
    comm.SetCommName(pty.path);
    comm.SetModemStatusProvider(modem);
    recorder.Attach(comm);
  }
  // The port name mappings are shared by the whole process, so one made by a test must not reach
  // the next.
  void TearDown() override { endo::serial::ClearPortDeviceMappings(); }

  Pty pty;
  std::shared_ptr<FakeModem> modem;
  TComm comm;
  Recorder recorder;
};

}  // namespace

TEST_F(CommTest, DefaultsAreThoseOfTheFootSwitchPort) {
  // A component of its own, since SetUp has already given the fixture's one another name and
  // provider.
  TComm fresh;
  EXPECT_EQ(fresh.CommName(), "COM2");
  EXPECT_EQ(fresh.BaudRate(), 9600u);
  EXPECT_EQ(fresh.ByteSize(), TByteSize::_8);
  EXPECT_EQ(fresh.Parity(), TParity::None);
  EXPECT_EQ(fresh.StopBits(), TStopBits::_1);
  EXPECT_EQ(fresh.DtrControl(), DtrEnable);
  EXPECT_EQ(fresh.RtsControl(), RtsEnable);
  EXPECT_TRUE(fresh.Outx_XonXoffFlow());
  EXPECT_TRUE(fresh.Inx_XonXoffFlow());
  EXPECT_TRUE(fresh.TxContinueOnXoff());
  EXPECT_EQ(fresh.XonLimit(), 500);
  EXPECT_EQ(fresh.XoffLimit(), 500);
  EXPECT_EQ(fresh.XonChar(), 17);
  EXPECT_EQ(fresh.XoffChar(), 19);
  EXPECT_EQ(fresh.ReadIntervalTimeout(), 100u);
  EXPECT_EQ(fresh.ReadTotalTimeoutConstant(), 0u);
  EXPECT_FALSE(fresh.PortOpen());
  EXPECT_EQ(fresh.GetModemStatus(), 0u);
}

TEST_F(CommTest, OpenCloseCyclesLeaveNoThreadOrDescriptor) {
  // One cycle first, so what Qt sets up once is not counted.
  comm.OpenPort();
  ASSERT_TRUE(WaitFor([&] { return recorder.empties == 1; }));
  comm.ClosePort();
  const size_t descriptors = OpenDescriptors();
  const size_t threads = RunningThreads();

  // Starts at 2 because the warm-up open gave the first empty report; after the third open, for
  // example, the total must be 3.
  for (int cycle = 2; cycle <= 5; ++cycle) {
    comm.OpenPort();
    EXPECT_TRUE(comm.PortOpen());
    // An open port runs two threads, one reading and one writing.
    EXPECT_EQ(RunningThreads(), threads + 2);
    // The write thread reports its empty queue once per open.
    ASSERT_TRUE(WaitFor([&] { return recorder.empties == cycle; }));
    comm.ClosePort();
    EXPECT_FALSE(comm.PortOpen());
    comm.ClosePort();  // closing a closed port does nothing
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(RunningThreads(), threads);

  // A component destroyed with its port open closes it (threads joined).
  {
    // Can open the same terminal because the fixture's port is closed by now; a terminal held open
    // by another component is refused as busy.
    TComm temporary;
    temporary.SetCommName(pty.path);
    temporary.OnSendDataEmpty = [](QObject*) {};
    temporary.OpenPort();
    EXPECT_EQ(RunningThreads(), threads + 2);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(RunningThreads(), threads);
  QCoreApplication::processEvents();  // nothing of the destroyed component is left to run
  EXPECT_TRUE(recorder.allOnGuiThread);
}

TEST_F(CommTest, DataTravelsBothWaysWithEventsOnTheGuiThread) {
  comm.OpenPort();
  // The report made by the open itself is awaited first, so that the second and third can be put
  // down to the two sends below.
  ASSERT_TRUE(WaitFor([&] { return recorder.empties == 1; }));

  pty.Send("foot switch");
  ASSERT_TRUE(WaitFor([&] { return recorder.received == "foot switch"; }));

  ASSERT_TRUE(comm.SendData("ping", 4));
  EXPECT_EQ(pty.Receive(4), "ping");
  ASSERT_TRUE(WaitFor([&] { return recorder.empties == 2; }));

  // More than Receive takes in one read: 20000 bytes need at least five reads of 4096.
  const std::string big = Letters(20000);
  ASSERT_TRUE(comm.SendData(big.data(), big.size()));
  EXPECT_EQ(pty.Receive(big.size()), big);
  ASSERT_TRUE(WaitFor([&] { return recorder.empties == 3; }));

  EXPECT_TRUE(recorder.allOnGuiThread);
  EXPECT_TRUE(recorder.terminated);
  EXPECT_EQ(recorder.hangups, 0);

  comm.ClosePort();
  // A closed port refuses the data instead of queueing it for the next open.
  EXPECT_FALSE(comm.SendData("x", 1));
}

TEST_F(CommTest, ABurstArrivesInBlocksOfAtMost2048Bytes) {
  comm.OpenPort();
  const std::string burst = Letters(5000);
  pty.Send(burst);
  ASSERT_TRUE(WaitFor([&] { return recorder.received.size() >= burst.size(); }));
  EXPECT_EQ(recorder.received, burst);
  // 5000 bytes at 2048 a block need at least three: 2048 + 2048 + 904. Smaller blocks are allowed,
  // so there may be more.
  EXPECT_GE(recorder.blocks.size(), 3u);
  for (const std::string& block : recorder.blocks) EXPECT_LE(block.size(), 2048u);
  EXPECT_TRUE(recorder.terminated);
}

TEST_F(CommTest, EmptyReadsDoNotEndTheReadThread) {
  // Time-outs under which a read completes with nothing received: at once
  // (interval at its maximum) or after a short total time.
  const struct { uint32_t interval, multiplier, constant; } cases[] = {{0xFFFFFFFFu, 0, 0}, {0, 0, 1}, {5, 0, 2}};
  for (const auto& c : cases) {
    // A fresh recorder each pass, so `received` starts empty and "AB" can come only from this
    // pass.
    Recorder seen;
    seen.Attach(comm);
    comm.SetReadIntervalTimeout(c.interval);
    comm.SetReadTotalTimeoutMultiplier(c.multiplier);
    comm.SetReadTotalTimeoutConstant(c.constant);
    comm.OpenPort();
    pty.Send("A");
    ASSERT_TRUE(WaitFor([&] { return seen.received == "A"; })) << c.interval << "/" << c.constant;
    // The second byte is the real check: it arrives only if the read thread outlived the empty
    // reads after the first.
    pty.Send("B");
    EXPECT_TRUE(WaitFor([&] { return seen.received == "AB"; })) << c.interval << "/" << c.constant;
    // Opening an open port raises, so each pass must close it before the next one opens it.
    comm.ClosePort();
  }
}

TEST_F(CommTest, LinePropertiesApplyToAnOpenPort) {
  // Parity chosen before opening is applied at the open.
  comm.SetParity(TParity::Odd);
  comm.OpenPort();
  EXPECT_NE(pty.Line().c_cflag & PARODD, 0u);

  const struct {
    const char* what;
    std::function<void()> change;
    std::function<bool(const termios&)> holds;
  } cases[] = {
      {"baud", [&] { comm.SetBaudRate(19200); }, [](const termios& t) { return cfgetospeed(&t) == B19200; }},
      // Parity on an open port is applied at once, like the other properties.
      {"parity", [&] { comm.SetParity(TParity::Mark); },
       [](const termios& t) { return (t.c_cflag & (PARODD | CMSPAR)) == (PARODD | CMSPAR); }},
      {"stop bits", [&] { comm.SetStopBits(TStopBits::_2); },
       [](const termios& t) { return (t.c_cflag & CSTOPB) != 0; }},
      {"xon/xoff out", [&] { comm.SetOutx_XonXoffFlow(false); },
       [](const termios& t) { return (t.c_iflag & IXON) == 0; }},
      {"xon/xoff in", [&] { comm.SetInx_XonXoffFlow(false); },
       [](const termios& t) { return (t.c_iflag & IXOFF) == 0; }},
      {"cts flow", [&] { comm.SetOutx_CtsFlow(true); }, [](const termios& t) { return (t.c_cflag & CRTSCTS) != 0; }},
      {"xon char", [&] { comm.SetXonChar(1); }, [](const termios& t) { return t.c_cc[VSTART] == 1; }},
      {"parity check", [&] { comm.SetParityCheck(true); }, [](const termios& t) { return (t.c_iflag & INPCK) != 0; }},
  };
  for (const auto& c : cases) {
    // Each setting must be absent beforehand, or a setter that does nothing would pass. Parity
    // shows this: Odd gives PARODD alone, while Mark needs PARODD and CMSPAR together.
    EXPECT_FALSE(c.holds(pty.Line())) << c.what << " before the change";
    c.change();
    EXPECT_TRUE(c.holds(pty.Line())) << c.what;
  }
  // Everything set so far stays together after a reopen.
  comm.ClosePort();
  comm.OpenPort();
  // No setter is called again here, so this also shows that no later change undid an earlier one.
  for (const auto& c : cases) EXPECT_TRUE(c.holds(pty.Line())) << c.what << " after reopening";
}

TEST_F(CommTest, ModemStatusComesFromTheLines) {
  modem->bits = endo::serial::kModemDsrOn;
  EXPECT_EQ(comm.GetModemStatus(), 0u);  // closed
  comm.OpenPort();
  const struct {
    uint32_t lines;
    bool readable;
    uint32_t expected;
  } cases[] = {
      {0x20, true, 32},                                        // the foot switch pressed
      {0x30, true, 48},                                        // DSR with CTS
      {0x00, true, 0},  {0xF0, true, 0xF0}, {0x20, false, 0},  // lines that cannot be read
  };
  for (const auto& c : cases) {
    modem->bits = c.lines;
    modem->readable = c.readable;
    // Compared right after the change with no wait, so the status has to be fetched at the call
    // and not taken from an earlier poll. In the last row DSR is on but unreadable, which must
    // give 0.
    EXPECT_EQ(comm.GetModemStatus(), c.expected) << c.lines;
  }
  // Made readable again, with DSR still on, so that the 0 below can come only from the closed
  // port.
  modem->readable = true;
  comm.ClosePort();
  EXPECT_EQ(comm.GetModemStatus(), 0u);
}

TEST_F(CommTest, CarrierRingAndLineErrorsRaiseEvents) {
  comm.OpenPort();
  // Gives the component time to see all lines off, so that what follows counts as a change.
  ASSERT_TRUE(WaitFor([&] { return modem->calls > 2; }));
  // DSR and CTS changes raise nothing: the first event seen is the carrier's.
  modem->bits = endo::serial::kModemDsrOn | endo::serial::kModemCtsOn;
  const int seen = modem->calls;
  // The first call after the snapshot reads the new lines; waiting for one more gives it time to
  // act on them before the carrier changes.
  ASSERT_TRUE(WaitFor([&] { return modem->calls > seen + 1; }));
  modem->bits = modem->bits | endo::serial::kModemRlsdOn;
  ASSERT_TRUE(WaitFor([&] { return !recorder.modemEvents.empty(); }));
  EXPECT_EQ(recorder.modemEvents.front(), endo::comm::kCommModemEventRlsd);

  modem->bits = modem->bits | endo::serial::kModemRingOn;
  ASSERT_TRUE(WaitFor([&] { return recorder.modemEvents.size() == 2; }));
  EXPECT_EQ(recorder.modemEvents[1], endo::comm::kCommModemEventRing);

  // The ring's falling edge raises nothing; the carrier's does. Events keep
  // their order, so a ring event for the falling edge would come first.
  modem->bits = modem->bits & ~endo::serial::kModemRingOn;
  const int rang = modem->calls;
  ASSERT_TRUE(WaitFor([&] { return modem->calls > rang + 2; }));
  modem->bits = modem->bits & ~endo::serial::kModemRlsdOn;
  ASSERT_TRUE(WaitFor([&] { return recorder.modemEvents.size() >= 3; }));
  EXPECT_EQ(recorder.modemEvents[2], endo::comm::kCommModemEventRlsd);

  modem->AddParityError();
  ASSERT_TRUE(WaitFor([&] { return !recorder.errors.empty(); }));
  EXPECT_EQ(recorder.errors.front(), endo::serial::kLineErrorParity);
  EXPECT_TRUE(recorder.allOnGuiThread);
}

TEST_F(CommTest, DsrSettingsAreCarriedOutInSoftware) {
  comm.SetDsrSensitivity(true);
  comm.SetOutx_DsrFlow(true);
  comm.SetIgnoreNullChar(true);
  comm.OpenPort();

  // Input received while DSR is off is dropped.
  pty.Send("drop");
  // FIONREAD tells how much input the terminal still holds unread; 0 means the component has taken
  // the bytes. `pending` starts at -1 so that a failed call does not pass for empty.
  ASSERT_TRUE(WaitFor([&] {
    int pending = -1;
    ioctl(pty.slave, FIONREAD, &pending);
    return pending == 0;
  }));
  const int seen = modem->calls;
  // DSR goes on only after further polls, so that "drop" is judged while it is still off.
  ASSERT_TRUE(WaitFor([&] { return modem->calls > seen + 1; }));
  modem->bits = endo::serial::kModemDsrOn;
  // The explicit length keeps the zero byte in the string: five bytes are sent, and four arrive
  // because null characters are ignored.
  pty.Send(std::string("k\0eep", 5));
  ASSERT_TRUE(WaitFor([&] { return recorder.received.size() >= 4; }));
  EXPECT_EQ(recorder.received, "keep");

  // Output waits for DSR.
  modem->bits = 0;
  // The data is accepted though DSR is off. The next line waits out its 150 ms with nothing
  // received, and once DSR is on the same bytes come through, held and not lost.
  ASSERT_TRUE(comm.SendData("held", 4));
  EXPECT_EQ(pty.Receive(4, 150), "");
  modem->bits = endo::serial::kModemDsrOn;
  EXPECT_EQ(pty.Receive(4), "held");
}

TEST_F(CommTest, OpeningFailuresRaiseTheirMessageAndLeaveNothingOpen) {
  char fileName[] = "/tmp/comm_testXXXXXX";
  const int file = mkstemp(fileName);
  ASSERT_GE(file, 0);
  close(file);
  // Opened before the counts below, so its threads and descriptor are in both the first and the
  // last count.
  TComm holder;  // keeps the terminal busy
  holder.SetCommName(pty.path);
  holder.OpenPort();
  endo::serial::SetPortDeviceMapping("COM9", "/dev/no-such-serial-device");
  const size_t descriptors = OpenDescriptors();
  const size_t threads = RunningThreads();

  const struct {
    std::string name;
    const char* message;
  } cases[] = {
      {"/dev/no-such-serial-device", endo::comm::kCommErrOpen},
      {"COM9", endo::comm::kCommErrOpen},
      {"LPT1", endo::comm::kCommErrOpen},
      {pty.path, endo::comm::kCommErrOpen},  // busy
      {"/dev/null", endo::comm::kCommErrNotComm},
      {fileName, endo::comm::kCommErrNotComm},
  };
  for (const auto& c : cases) {
    // The same component goes through all the names, so a failed open must leave it fit for
    // another try.
    comm.SetCommName(c.name);
    try {
      comm.OpenPort();
      ADD_FAILURE() << c.name << " opened";
    } catch (const ECommsError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
    EXPECT_FALSE(comm.PortOpen()) << c.name;
    EXPECT_EQ(comm.GetModemStatus(), 0u) << c.name;
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(RunningThreads(), threads);
  std::remove(fileName);
}

TEST_F(CommTest, OpeningTwiceRaisesAndKeepsThePortWorking) {
  comm.OpenPort();
  try {
    comm.OpenPort();
    ADD_FAILURE() << "opened twice";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "This serial port already opened");
  }
  EXPECT_TRUE(comm.PortOpen());
  pty.Send("still here");
  EXPECT_TRUE(WaitFor([&] { return recorder.received == "still here"; }));
}

TEST_F(CommTest, ClosingWhileBusyReturnsPromptly) {
  comm.OpenPort();
  // Counted with the port open, so closing must bring it down by the two threads.
  const size_t threads = RunningThreads();
  // Far more than the terminal buffers while nobody reads the far end: the
  // write thread is stuck waiting for room.
  const std::string big = Letters(1 << 20);
  // Returns although nobody reads the far end: the megabyte is queued for the write thread. The
  // input sent next shows that reading goes on while writing is stuck.
  ASSERT_TRUE(comm.SendData(big.data(), big.size()));
  pty.Send(Letters(3000));
  ASSERT_TRUE(WaitFor([&] { return !recorder.received.empty(); }));
  comm.ClosePort();  // bounded by the component itself; a hang would time the test out
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_EQ(RunningThreads(), threads - 2);
}

TEST_F(CommTest, AHangUpIsReportedAndThePortStaysOpen) {
  comm.OpenPort();
  close(pty.master);
  // Keeps the destructor from closing the number again, which might by then belong to another
  // descriptor.
  pty.master = -1;
  ASSERT_TRUE(WaitFor([&] { return recorder.hangups >= 1; }));
  EXPECT_TRUE(recorder.allOnGuiThread);
  EXPECT_TRUE(comm.PortOpen());
  comm.ClosePort();
  EXPECT_FALSE(comm.PortOpen());
}

TEST_F(CommTest, AThreadThatDoesNotStopIsReportedNotAwaited) {
  const size_t descriptors = OpenDescriptors();
  comm.SetThreadStopTimeout(std::chrono::milliseconds(100));
  comm.OpenPort();
  modem->HoldThreads();
  // Closing earlier could find the thread still free to stop in time, and no warning would come.
  ASSERT_TRUE(WaitFor([&] { return modem->blocked.load(); }));

  // Static because a message handler is a plain function pointer and its lambda can capture
  // nothing. Cleared because it keeps its contents if the test is repeated in one process.
  static std::vector<std::string> warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) warnings.push_back(text.toStdString());
      });
  comm.ClosePort();
  qInstallMessageHandler(previous);

  EXPECT_FALSE(comm.PortOpen());
  // Exactly one warning: the write thread was not held and must have stopped in time.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("read thread did not stop"), std::string::npos) << warnings[0];

  // The thread ends once it is let go; it posts nothing to the component and
  // the port's descriptor goes with it.
  const int hangupsBefore = recorder.hangups;
  modem->ReleaseThreads();
  // The count from before the open is reached only now, since the abandoned thread keeps the
  // descriptor until it ends.
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == descriptors; }));
  // Runs whatever the late thread might have posted, so that a stray hang-up would be counted
  // below.
  QCoreApplication::processEvents();
  EXPECT_EQ(recorder.hangups, hangupsBefore);
  // And the terminal can be opened again.
  comm.OpenPort();
  EXPECT_TRUE(comm.PortOpen());
}
