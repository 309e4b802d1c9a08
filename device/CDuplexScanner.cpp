// CDuplexScanner.cpp: the command exchange and the plain commands of the command table.
#include "device/CDuplexScanner.h"

#include <array>

#include "platform/Clock.h"
#include "platform/Log.h"

namespace rlx {

namespace {
// WaitUntilIdle has no bound in the unit's contract; a wedged unit must not hang a host forever.
constexpr int kIdlePollMs = 100;
// With a 100 ms sleep in each round, 600 rounds bound the wait at about 60 seconds plus the time
// of the exchanges.
constexpr int kIdleMaxRounds = 600;
}  // namespace

CDuplexScanner::CDuplexScanner(CUsbPort &port) : port_(port) {
    calib_.setUnity();
}

CDuplexScanner::~CDuplexScanner() = default;

bool CDuplexScanner::sendCommand(const CommandRow &row, std::span<const std::uint8_t> params,
                                 std::uint32_t headerReplyLength) {
    const CmdHeader header{row.code, static_cast<std::uint32_t>(params.size()), headerReplyLength,
                           0};
    if (port_.Write(header, static_cast<std::uint32_t>(params.size()), params.data()) == 1)
        return true;
    // Many commands answer a lost header with 0, the value of success: only this line tells.
    log::debug(log::Category::Device,
               "%s (0x%08x) failed at write: the unit did not take the header", row.name, row.code);
    return false;
}

bool CDuplexScanner::receive(const CommandRow &row, std::uint8_t *buffer, std::uint32_t count) {
    if (port_.Read(buffer, count) == 1) return true;
    log::debug(log::Category::Device, "%s (0x%08x) failed at read: %u reply bytes did not arrive",
               row.name, row.code, count);
    return false;
}

// Only logs. The status still reaches the caller as the exchange's result, shown both signed and
// in hexadecimal: -1 appears as -1 (0xffffffff).
void CDuplexScanner::noteStatus(const CommandRow &row, std::int32_t status) {
    if (status == 0) return;
    log::debug(log::Category::Device, "%s (0x%08x) failed at status: the unit answered %d (0x%x)",
               row.name, row.code, status, static_cast<std::uint32_t>(status));
}

bool CDuplexScanner::receiveAtLeast(const CommandRow &row, std::uint8_t *buffer,
                                    std::uint32_t count, std::uint32_t minimum) {
    if (port_.ReadAtLeast(buffer, count, minimum) == 1) return true;
    log::debug(log::Category::Device,
               "%s (0x%08x) failed at read: fewer than %u of %u reply bytes arrived", row.name,
               row.code, minimum, count);
    return false;
}

// Stops at the first stage that fails and returns that stage with the row's result for it. Because
// such a result can be 0, callers that need to know whether a reply came must look at the stage,
// not the result. The reply span must hold at least 4 bytes, since the status is taken from its
// first word.
CDuplexScanner::Outcome CDuplexScanner::exchange(const CommandRow &row,
                                                 std::span<const std::uint8_t> params,
                                                 std::span<std::uint8_t> reply,
                                                 std::uint32_t headerReplyLength) {
    if (!sendCommand(row, params, headerReplyLength)) return {row.writeFails, Stage::Unsent};
    if (!receive(row, reply.data(), static_cast<std::uint32_t>(reply.size())))
        return {row.readFails, Stage::Unanswered};
    // The status is the first reply word, read as signed. A status other than 0 still counts as
    // Replied: the unit answered, even if it refused.
    const auto status = static_cast<std::int32_t>(getWord(reply.data()));
    noteStatus(row, status);
    return {status, Stage::Replied};
}

// The line is formatted only when a sink is set and the row has a trace format, so without a sink
// tracing costs just this test.
void CDuplexScanner::trace(const CommandRow &row, std::int32_t result, std::uint32_t value) {
    if (trace_ == nullptr || row.trace == TraceFormat::None) return;
    trace_->Append(formatTrace(row.trace, result, value).c_str());
}

// Runs one command whose reply is a status word, optionally followed by a value word. The buffer
// holds these 8 bytes, so the row's replyBytes must not exceed 8. It starts zeroed, so a row with
// a 4-byte reply yields the value 0.
std::int32_t CDuplexScanner::plain(Command id, std::span<const std::uint8_t> params,
                                   std::uint32_t *value) {
    const CommandRow &row = commandRow(id);
    std::array<std::uint8_t, 8> reply{};
    const Outcome outcome =
        exchange(row, params, std::span(reply).first(row.replyBytes), row.replyBytes);
    // The row decides whether a command that never left is traced. One that was sent but not
    // answered goes on to the trace below.
    if (outcome.stage == Stage::Unsent && !row.traceOnWriteFailure) return outcome.result;
    // The caller's variable changes only once a reply has arrived, but then it does so even if the
    // status reports an error. After a failed read it keeps its earlier content, which is also
    // what the trace shows.
    if (outcome.replied() && value != nullptr) *value = getWord(reply.data() + 4);
    trace(row, outcome.result, value != nullptr ? *value : 0);
    return outcome.result;
}

// putWord fills the four bytes in the byte order of the protocol's words, so the array needs no
// initial value.
std::int32_t CDuplexScanner::plainWithWord(Command id, std::uint32_t word) {
    std::array<std::uint8_t, 4> param;
    putWord(param.data(), word);
    return plain(id, param);
}

std::int32_t CDuplexScanner::EndScan() {
    return plain(Command::CancelScan);
}
std::int32_t CDuplexScanner::CancelScan() {
    return plain(Command::CancelScan);
}
std::int32_t CDuplexScanner::StartClean() {
    return plain(Command::StartClean);
}
std::int32_t CDuplexScanner::CancelClean() {
    return plain(Command::CancelClean);
}
std::int32_t CDuplexScanner::ResetDevice() {
    return plain(Command::ResetDevice);
}
std::int32_t CDuplexScanner::StartCalib() {
    return plain(Command::StartCalib);
}
std::int32_t CDuplexScanner::AbortCalib() {
    return plain(Command::AbortCalib);
}
std::int32_t CDuplexScanner::BeginScan() {
    return plain(Command::BeginScan);
}
std::int32_t CDuplexScanner::StartScan() {
    return plain(Command::StartScan);
}
std::int32_t CDuplexScanner::StopMotor() {
    return plain(Command::StopMotor);
}
std::int32_t CDuplexScanner::StartMotor(std::uint32_t param) {
    return plainWithWord(Command::StartMotor, param);
}
std::int32_t CDuplexScanner::ConfiscateCard() {
    return plain(Command::ConfiscateCard);
}
std::int32_t CDuplexScanner::EjectCard() {
    return plain(Command::EjectCard);
}
std::int32_t CDuplexScanner::StartSuckCard() {
    return plain(Command::StartSuckCard);
}
std::int32_t CDuplexScanner::CancelSuckCard() {
    return plain(Command::CancelSuckCard);
}
std::int32_t CDuplexScanner::StartProg() {
    return plain(Command::StartProg);
}
std::int32_t CDuplexScanner::StopProg() {
    return plain(Command::StopProg);
}
std::int32_t CDuplexScanner::Beep(std::uint32_t param) {
    return plainWithWord(Command::Beep, param);
}

// This and the queries below return the status and deliver the value through the pointer, so a
// caller should check the result before using the value.
std::int32_t CDuplexScanner::GetDeviceStatus(std::uint32_t *status) {
    return plainQuery(Command::GetDeviceStatus, status);
}
std::int32_t CDuplexScanner::GetScanCount(std::uint32_t *count) {
    return plainQuery(Command::GetScanCount, count);
}
std::int32_t CDuplexScanner::GetSensorStatus(std::uint32_t *status) {
    return plainQuery(Command::GetSensorStatus, status);
}
std::int32_t CDuplexScanner::GetCardStatus(std::uint32_t *status) {
    return plainQuery(Command::GetCardStatus, status);
}
std::int32_t CDuplexScanner::GetChipID(std::uint32_t *chipId) {
    return plainQuery(Command::GetChipID, chipId);
}
std::int32_t CDuplexScanner::GetScanDataLength(std::uint32_t *length) {
    return plainQuery(Command::GetScanDataLength, length);
}

// Refusing null here matters because plain takes a null value to mean that no value is wanted, and
// would send the command.
std::int32_t CDuplexScanner::plainQuery(Command id, std::uint32_t *value) {
    // A host that hands no variable gets the row's unsent result; nothing goes to the unit.
    if (value == nullptr) return commandRow(id).writeFails;
    return plain(id, {}, value);
}

void CDuplexScanner::WaitUntilIdle() {
    // A failed exchange leaves the last value in place, so the wait goes on after a busy one.
    std::uint32_t status = 0;
    // Running out of rounds ends the wait just as an idle unit does. Nothing is returned, so a
    // caller cannot tell the two apart.
    for (int round = 0; round < kIdleMaxRounds; ++round) {
        // The result is ignored on purpose; only the status value decides whether to go on.
        GetDeviceStatus(&status);
        // The sleep comes before the test, so even a unit that is already idle costs one 100 ms
        // pause.
        platform::sleepMs(kIdlePollMs);
        if (status == 0) return;
    }
}

}  // namespace rlx
