#pragma once
// Work a strategy store puts off during a solve is carried out at its end,
// where the client can still stop the job: between two pieces of that work the
// store asks a StopCheck, which may report progress and says whether to stop.

#include <cstdint>
#include <functional>

namespace zuba {

/// The answer of a StopCheck.
enum class StopRequest : uint8_t { goOn, stop };
/// How a settle ended: every piece carried out, or stopped with some left.
enum class SettleOutcome : uint8_t { done, stopped };

/// Asked before each piece of put-off work.
using StopCheck = std::function<StopRequest()>;

}  // namespace zuba
