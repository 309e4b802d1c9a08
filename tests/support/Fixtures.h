// Fixtures.h: shared test fixtures: temporary directories, environment, the virtual unit and a
// scripted unit served on the unit link, with the library connected to them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/CDuplexScanner.h"
#include "platform/LinkServer.h"
#include "platform/UnitLink.h"
#include "sim/CardFeed.h"
#include "sim/UnitServer.h"
#include "usb/CEzUsbPort.h"

namespace rlx::test {

/// \brief A card of \p design placed centred across the channel at \p skewShare of the largest
/// skew the channel allows it (signed), its bounding box from line \p leadingLine: a placement
/// that fits the channel whatever the skew asked for.
sim::FedCard centredCard(sim::Design design, sim::Way way, double skewShare, double leadingLine);

/// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Sets an environment variable (or unsets it with nullopt) and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

/// Sets the umask for one test and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

/// Inputs that are not regular files.
enum class SpecialFile { Fifo, Directory, Device };
inline constexpr SpecialFile kSpecialFiles[] = {SpecialFile::Fifo, SpecialFile::Directory,
                                                SpecialFile::Device};
const char *specialFileName(SpecialFile kind);

/// \brief A FIFO, a directory or a link to an endless device (/dev/zero) at a path, removed
/// afterwards. Should the code under test block on the FIFO, a writer turns up after a few
/// seconds so that the test fails instead of hanging: readerGotStuck() then says so.
class SpecialInput {
public:
    SpecialInput(std::filesystem::path path, SpecialFile kind);
    ~SpecialInput();
    SpecialInput(const SpecialInput &) = delete;
    SpecialInput &operator=(const SpecialInput &) = delete;
    bool readerGotStuck() const { return stuck_; }

private:
    void releaseStuckReaders();

    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> stuck_{false};
    std::thread watchdog_;
};

/// What a program run from a test printed and how it ended.
struct RunResult {
    int exitCode = -1;   ///< -1 when it did not exit normally
    std::string output;  ///< standard output (and standard error when the command line says so)
};
/// \brief Runs a shell command line and collects what it prints on standard output.
RunResult runCommand(const std::string &commandLine);

/// Little-endian words as wire bytes.
std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> words);
/// The bytes of a command write: header {code, parameter length, reply length, 0}, then \p params.
std::vector<std::uint8_t> commandBytes(std::uint32_t code, std::uint32_t paramLength,
                                       std::uint32_t replyLength,
                                       const std::vector<std::uint8_t> &params = {});
std::uint32_t wordAt(const std::vector<std::uint8_t> &bytes, std::size_t offset);
/// Reads a whole file; empty when it is missing.
std::vector<std::uint8_t> readAll(const std::filesystem::path &file);

/// One request the library sent on the link.
struct LinkRecord {
    std::uint8_t kind;  ///< 1 OUT, 2 IN
    std::uint8_t pipe;
    std::uint32_t length;            ///< OUT: bytes sent; IN: bytes asked for
    std::vector<std::uint8_t> data;  ///< OUT: the bytes
};

/// \brief A unit that records every request and answers from a script. Unscripted OUTs are
/// taken whole; an unscripted IN answers a status of 0 and a value of 0 (8 bytes at most).
class ScriptedUnit final : public platform::LinkHandler {
public:
    void queueOut(platform::LinkAnswer answer);
    /// The next IN answers these bytes (cut to what was asked), with the answer's delay/disconnect.
    void queueIn(std::vector<std::uint8_t> bytes, platform::LinkAnswer answer = {});
    /// The next IN fails (count 0).
    void queueInFailure();
    std::vector<LinkRecord> records() const;
    /// The OUT transfers only (the commands), in order.
    std::vector<std::vector<std::uint8_t>> commands() const;
    void clear();

    platform::LinkAnswer out(std::uint8_t pipe, std::span<const std::uint8_t> data) override;
    platform::LinkAnswer in(std::uint8_t pipe, std::uint32_t asked,
                            std::vector<std::uint8_t> &data) override;

private:
    struct InAnswer {
        std::vector<std::uint8_t> bytes;
        platform::LinkAnswer answer;
        bool fail = false;
    };
    mutable std::mutex mutex_;
    std::deque<platform::LinkAnswer> outs_;
    std::deque<InAnswer> ins_;
    std::vector<LinkRecord> records_;
};

/// \brief The library connected (IO_HasScanner) to a virtual unit served on a socket; fixed
/// files go to a temporary drive-C directory. The connection is released afterwards.
class VirtualUnitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    sim::VirtualUnit &unit() { return server_->unit(); }
    /// Reconnects (a new IO_HasScanner) to the same unit.
    int reconnect();
    /// The card status as the unit reports it (0xFFFF when it cannot be read).
    unsigned cardStatus();
    /// Polls the card status, a few dozen times at most, until it is \p wanted; false when it
    /// never becomes so.
    bool pollUntil(sim::CardPosition wanted);

    TempDir dir_;
    std::unique_ptr<ScopedEnv> unitEnv_, driveEnv_;
    std::unique_ptr<sim::UnitServer> server_;
};

/// \brief The library connected to a ScriptedUnit, for exact bytes and failure results.
class ScriptedUnitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir dir_;
    ScriptedUnit unit_;
    std::unique_ptr<ScopedEnv> unitEnv_, driveEnv_;
    std::unique_ptr<platform::LinkServer> server_;
};

/// \brief A device object on a transport of its own to the scripted unit (the library's
/// connection is released: the server takes one connection at a time), with the write limit
/// the test gives.
class ScriptedDeviceTest : public ScriptedUnitTest {
protected:
    explicit ScriptedDeviceTest(int writeTimeoutMs = platform::kWriteTimeoutMs)
        : writeTimeoutMs_(writeTimeoutMs) {}
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<CEzUsbPort> port_;
    std::unique_ptr<CDuplexScanner> device_;

private:
    int writeTimeoutMs_;
};

/// Ends any connection the library holds (a failing type check releases everything).
void disconnectLibrary();

/// \brief A virtual unit served on a socket in a test's directory, the library's session
/// opened on it by name (IO_OpenUnit); the session is ended before the unit stops.
class ServedUnit {
public:
    ServedUnit() = default;
    ServedUnit(const ServedUnit &) = delete;
    ServedUnit &operator=(const ServedUnit &) = delete;
    ~ServedUnit() { close(); }

    /// Serves a unit fed as the environment says, or as \p feed says, and opens the session.
    ::testing::AssertionResult open(const std::filesystem::path &dir,
                                    const sim::FeedSettings *feed = nullptr);
    void close();
    sim::UnitServer &server() { return *server_; }
    sim::VirtualUnit &unit() { return server_->unit(); }

private:
    std::unique_ptr<sim::UnitServer> server_;
};

}  // namespace rlx::test
