// Fixtures.cpp: shared test fixtures.
#include "support/Fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/SocketLink.h"
#include "rlx420.h"
#include "sim/CardFaces.h"

namespace rlx::test {

sim::FedCard centredCard(sim::Design design, sim::Way way, double skewShare, double leadingLine) {
    const double angle = skewShare * sim::maxSkewDeg(design);
    const auto extent = sim::extentInChannel(design);
    const double radians = std::abs(angle) * M_PI / 180;
    const double across = extent[0] * std::cos(radians) + extent[1] * std::sin(radians);
    return sim::placeCard(design, way, angle, (sim::kCardWidth - across) / 2, leadingLine);
}

// Builds the ground that tests stand on: scratch directories, environment variables, unusual input
// paths, shell runs, wire-byte helpers and a unit with the library connected to it. A fixture's
// SetUp starts a server on a socket inside its TempDir, then connectThroughLink sets the
// environment and connects; TearDown disconnects before the server goes. ScriptedUnit answers
// requests through out() and in() from two queues that the test fills beforehand, and logs each
// request; one mutex guards the queues and the log, so test and server may touch them from
// different threads.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rlx420-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in pattern itself, so path_ can be taken from it
    // only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken the owner's rights off the directory; without them remove_all could
    // not list or delete its entries. Errors go to a code because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char *old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

const char *specialFileName(SpecialFile kind) {
    switch (kind) {
        case SpecialFile::Fifo:
            return "fifo";
        case SpecialFile::Directory:
            return "directory";
        case SpecialFile::Device:
            return "device";
    }
    return "?";
}

SpecialInput::SpecialInput(std::filesystem::path path, SpecialFile kind) : path_(std::move(path)) {
    std::filesystem::remove_all(path_);
    switch (kind) {
        case SpecialFile::Fifo:
            if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
            // Opening a FIFO for reading blocks until a writer comes, which the other two kinds do
            // not do, so the watchdog runs for this kind alone. It starts after mkfifo, when the
            // path exists.
            watchdog_ = std::thread([this] { releaseStuckReaders(); });
            break;
        case SpecialFile::Directory:
            std::filesystem::create_directory(path_);
            break;
        case SpecialFile::Device:
            std::filesystem::create_symlink("/dev/zero", path_);
            break;
    }
}

SpecialInput::~SpecialInput() {
    {
        // Setting done_ under the mutex keeps the wake-up from falling between the watchdog's
        // check and its sleep. The join comes before the removal, so the thread never opens a path
        // that is going away.
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    std::error_code ignored;
    // remove_all does not follow a symbolic link, so for a device the link goes and /dev/zero
    // stays.
    std::filesystem::remove_all(path_, ignored);
}

void SpecialInput::releaseStuckReaders() {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value: false after five seconds without done_, which runs
    // the body and waits again, and true as soon as the destructor sets it.
    while (!wake_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) {
        // A writer that opens and closes at once lets a reader waiting in open() go on to EOF.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when nobody has the FIFO open for reading, so a
        // valid descriptor proves that a reader was there.
        if (fd >= 0) {
            stuck_ = true;
            ::close(fd);
        }
    }
}

RunResult runCommand(const std::string &commandLine) {
    RunResult result;
    std::FILE *pipe = ::popen(commandLine.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) result.output += chunk;
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code: exit 3 becomes 3, an end by signal becomes -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> bytes;
    // Lowest byte first: 0x12345678 becomes 78 56 34 12.
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return bytes;
}

std::vector<std::uint8_t> commandBytes(std::uint32_t code, std::uint32_t paramLength,
                                       std::uint32_t replyLength,
                                       const std::vector<std::uint8_t> &params) {
    // paramLength is written as given and not compared with params.size(), so a test can build a
    // header that disagrees with its data.
    auto bytes = le32({code, paramLength, replyLength, 0});
    bytes.insert(bytes.end(), params.begin(), params.end());
    return bytes;
}

std::uint32_t wordAt(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    std::uint32_t w = 0;
    // Starts at the highest byte, undoing le32: 78 56 34 12 grows from 0x12 through 0x1234 to
    // 0x12345678. at() throws when fewer than four bytes remain.
    for (int i = 3; i >= 0; --i) w = (w << 8) | bytes.at(offset + static_cast<std::size_t>(i));
    return w;
}

std::vector<std::uint8_t> readAll(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ScriptedUnit::queueOut(platform::LinkAnswer answer) {
    std::lock_guard lock(mutex_);
    outs_.push_back(answer);
}

void ScriptedUnit::queueIn(std::vector<std::uint8_t> bytes, platform::LinkAnswer answer) {
    std::lock_guard lock(mutex_);
    ins_.push_back({std::move(bytes), answer, false});
}

void ScriptedUnit::queueInFailure() {
    std::lock_guard lock(mutex_);
    ins_.push_back({{}, {}, true});
}

std::vector<LinkRecord> ScriptedUnit::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::vector<std::uint8_t>> ScriptedUnit::commands() const {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto &r : records_)
        if (r.kind == 1) out.push_back(r.data);
    return out;
}

void ScriptedUnit::clear() {
    std::lock_guard lock(mutex_);
    outs_.clear();
    ins_.clear();
    records_.clear();
}

platform::LinkAnswer ScriptedUnit::out(std::uint8_t pipe, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    records_.push_back(
        {1, pipe, static_cast<std::uint32_t>(data.size()), {data.begin(), data.end()}});
    if (outs_.empty()) return {static_cast<std::uint32_t>(data.size())};
    const auto answer = outs_.front();
    outs_.pop_front();
    return answer;
}

platform::LinkAnswer ScriptedUnit::in(std::uint8_t pipe, std::uint32_t asked,
                                      std::vector<std::uint8_t> &data) {
    std::lock_guard lock(mutex_);
    records_.push_back({2, pipe, asked, {}});
    if (ins_.empty()) {
        // A request for 64 bytes gets 8 zeros, one for 4 gets 4.
        data.assign(std::min<std::uint32_t>(asked, 8), 0);
        return {};
    }
    InAnswer next = std::move(ins_.front());
    ins_.pop_front();
    if (next.fail) {
        data.clear();
        return next.answer;
    }
    data = std::move(next.bytes);
    // With 16 bytes queued and 8 asked for, the first 8 are delivered and the rest are dropped,
    // not kept for the next IN.
    if (data.size() > asked) data.resize(asked);
    return next.answer;
}

void disconnectLibrary() {
    IO_HasScanner("");
}

::testing::AssertionResult ServedUnit::open(const std::filesystem::path &dir,
                                            const sim::FeedSettings *feed) {
    close();
    const std::string socket = (dir / "unit.sock").string();
    server_ = feed ? std::make_unique<sim::UnitServer>(socket, *feed)
                   : std::make_unique<sim::UnitServer>(socket);
    if (!server_->start()) return ::testing::AssertionFailure() << "the unit does not listen";
    if (const int r = IO_OpenUnit(("unix:" + server_->path()).c_str()); r != RLX420_OK)
        return ::testing::AssertionFailure() << "IO_OpenUnit: " << r;
    return ::testing::AssertionSuccess();
}

void ServedUnit::close() {
    if (!server_) return;
    disconnectLibrary();
    server_.reset();
}

namespace {
/// Points the library at a unit served on \p socket, fixed files at \p dir, and connects.
void connectThroughLink(const std::string &socket, const TempDir &dir,
                        std::unique_ptr<ScopedEnv> &unitEnv, std::unique_ptr<ScopedEnv> &driveEnv) {
    unitEnv = std::make_unique<ScopedEnv>("RLX420_UNIT", "unix:" + socket);
    driveEnv = std::make_unique<ScopedEnv>("RLX420_DRIVE_C", dir.path().string());
    // ASSERT_EQ returns from this helper only, not from the SetUp that called it, so the
    // connection has to stay the last step of both callers.
    ASSERT_EQ(IO_HasScanner("RLX-420TW"), 1);
}
}  // namespace

void VirtualUnitTest::SetUp() {
    server_ = std::make_unique<sim::UnitServer>((dir_ / "unit.sock").string());
    ASSERT_TRUE(server_->start());
    connectThroughLink(server_->path(), dir_, unitEnv_, driveEnv_);
}

void VirtualUnitTest::TearDown() {
    // The library lets go while the server still answers. The environment is restored later, when
    // the fixture's members are destroyed.
    disconnectLibrary();
    server_.reset();
}

int VirtualUnitTest::reconnect() {
    return IO_HasScanner("RLX-420TW");
}

unsigned VirtualUnitTest::cardStatus() {
    unsigned value = 0xFFFF;
    EXPECT_EQ(IO_GetCardStatus(&value), 0);
    return value;
}

bool VirtualUnitTest::pollUntil(sim::CardPosition wanted) {
    // The virtual unit moves a card on by exchanges, not by time: a bound on polls suffices.
    constexpr int kPollLimit = 40;
    for (int i = 0; i < kPollLimit; ++i)
        if (cardStatus() == static_cast<unsigned>(wanted)) return true;
    return false;
}

void ScriptedUnitTest::SetUp() {
    server_ = std::make_unique<platform::LinkServer>((dir_ / "unit.sock").string(), unit_);
    ASSERT_TRUE(server_->start());
    connectThroughLink(server_->path(), dir_, unitEnv_, driveEnv_);
}

void ScriptedUnitTest::TearDown() {
    disconnectLibrary();
    server_.reset();
}

void ScriptedDeviceTest::SetUp() {
    ScriptedUnitTest::SetUp();
    disconnectLibrary();
    port_ = std::make_unique<CEzUsbPort>(platform::connectSocketLink(server_->path()).link,
                                         writeTimeoutMs_);
    ASSERT_EQ(port_->IsOpen(), 1);
    device_ = std::make_unique<CDuplexScanner>(*port_);
}

void ScriptedDeviceTest::TearDown() {
    // The device was built on *port_, so it goes first, then the port, and the server last.
    device_.reset();
    port_.reset();
    ScriptedUnitTest::TearDown();
}

}  // namespace rlx::test
