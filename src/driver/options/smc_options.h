#pragma once
// The statistical settings as statistical checking reads them: a view over
// an options record, which stays the only copy of the values. The model
// checker hands the view of its own record to every statistical element
// (the SMCOPTIONS property); the record must outlive the view.

#include "driver/options/verification_options.h"

#include <cstdint>
#include <string>

class SmcOptions {
public:
    explicit SmcOptions(const VerificationOptions& record) : record(&record) {}

    /// The whole record (the concrete simulator takes it).
    const VerificationOptions& options() const { return *record; }

    bool parametricComparison() const { return record->parametricComparison; }
    double lowerDelta() const { return record->lowerDelta; }
    double upperDelta() const { return record->upperDelta; }
    double discretization() const { return record->discretization; }
    double alpha() const { return record->alpha; }
    double beta() const { return record->beta; }
    double epsilon() const { return record->epsilon; }
    double u0() const { return record->u0; }
    double u1() const { return record->u1; }
    double truncationError() const { return record->truncationError; }
    double truncationTimeError() const { return record->truncationTimeError; }
    /// 0: automatic.
    double bucketWidth() const { return record->histogramBarWidth; }
    /// 0: automatic.
    uint32_t bucketCount() const
    {
        return record->histogramBarCount > 0 ? static_cast<uint32_t>(record->histogramBarCount) : 0u;
    }
    uint32_t resolution() const { return static_cast<uint32_t>(record->resolution); }
    /// Empty: no log.
    const std::string& probabilityLog() const { return record->probabilityLog; }
    double samplingTime() const { return record->samplingTime; }

private:
    const VerificationOptions* record;
};
