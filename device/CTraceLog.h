// CTraceLog.h: the optional trace sink and the exact trace lines of the commands.
#pragma once

#include <cstdint>
#include <string>

#include "device/CommandTable.h"

namespace rlx {

/// \brief Appends one line per traced command to the trace file.
class CTraceLog {
public:
    virtual ~CTraceLog() = default;
    /// \brief Appends \p text and a "\n"; a file that cannot be opened loses the line.
    virtual void Append(const char *text);
};

/// \brief The trace text of \p format for a result (and, for the two-value formats, a value).
std::string formatTrace(TraceFormat format, std::int32_t result, std::uint32_t value);

/// A line of 75 '-' that a new API object writes when a sink is present.
std::string traceSeparator();

}  // namespace rlx
