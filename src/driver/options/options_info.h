#pragma once
// The XML description of the options that the client builds its options dialog
// from: one line, each option with its kind, range, display key, default and
// current value.

#include "driver/options/verification_options.h"

#include <iosfwd>

/// Writes the description with `defaults` as the default and `current` as the
/// current values; numbers in the stream's own format. Returns `out`.
std::ostream& writeOptionsInfo(std::ostream& out, const VerificationOptions& current,
                               const VerificationOptions& defaults);
