#pragma once
// The noise-print holder of Noise Reduction: one noise record of the DSP
// library (parameters and the per-channel noise print), twelve raw parameters,
// the reduction curve as control points with its per-bin curve table, the
// stored profile record, a stack of snapshots that undoes a failed load, a
// saved profile and curve for editing a favourite, and the capture plot.
//
// The holder's profile blob ("QN" / "QM") is written and read by
// GetProfileSettings and SetProfileSettings (CNoNoiseProfile.cpp).
//
// Sizes are guarded: an FFT size below 1, a channel count outside 1..32 and a
// negative snapshot count are ignored wherever they arrive, so the record's
// arrays always exist for the sizes it holds.
//
// Threads: the holder has no lock. Its owner guards it (Noise Reduction with
// its profile lock); the capture core is shared by the host, the capture
// analyzer and any component that adopted it, which must not change it at the
// same time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "dsp/restoration/NoNoise.h"
#include "zorcore/RefCounted.h"

namespace kwc::components::nonoise {

// A point of the reduction curve: position 0..1 along the frequency axis from
// 0 to half the FFT size, level 0..1.
struct ControlPoint {
    double position = 0.0;
    double level = 0.0;
    bool operator==(const ControlPoint&) const = default;
};

// One point of the capture plot: x 0..1 and three display heights.
struct CapturePlotPoint {
    float x = 0.0f;
    float yB = 0.0f;
    float yC = 0.0f;
    float yCurve = 0.0f;
};

class CNoNoise : public zorcore::RefCountedObject {
public:
    static constexpr int kParameterCount = 12;
    enum Parameter : long {
        kFFTSize = 0,
        kOutputMode = 1,
        kParameter2 = 2,
        kParameter3 = 3,
        kSnapshots = 4,
        kParameter5 = 5,
        kParameter6 = 6,
        kCurveOffset = 7,
        kParameter8 = 8,
        kLogPlot = 9,
        kSampleRate = 10,
        kChannelCount = 11,
    };
    static constexpr int kMaxChannels = dsp::kMaxChannels;

    // FFT size 4096, 2 channels, the default curve.
    CNoNoise();
    ~CNoNoise() override;
    CNoNoise(const CNoNoise&) = delete;
    CNoNoise& operator=(const CNoNoise&) = delete;

    // Sizes. A change reallocates the tables, which then hold zeros.
    void SetFFTSize(long fftSize);
    long GetFFTSize() const;
    void SetChannelCount(short channels);
    short GetChannelCount() const;
    void SetSnapshots(long snapshots);
    void SetSampleRate(long sampleRate);
    long GetSampleRate() const;

    void SetOutputNoiseOnly(bool noiseOnly);
    bool GetOutputNoiseOnly() const;
    void SetUseSplineCurves(bool useSplines);
    bool GetUseSplineCurves() const;
    void SetHasNoisePrint(bool hasPrint);
    bool HasNoisePrint() const;
    // At most 255 characters are kept.
    void SetFileName(const char* name);
    const char* GetFileName() const;

    // The twelve raw parameters (see Parameter); 0 for any other index. Every
    // SetParameter, whatever its index, refreshes the profile record. Index 10
    // is read-only here. Integer fields keep the low bits of the truncated
    // value; a NaN or infinite value leaves them alone.
    float GetParameter(long index) const;
    void SetParameter(long index, float value);

    dsp::nonoise::NONOISE& GetNoNoise() { return record_; }
    const dsp::nonoise::NONOISE& GetNoNoise() const { return record_; }
    // Replaces the record by a deep copy of source (nothing when source is the
    // holder's own record).
    void SetNoNoise(const dsp::nonoise::NONOISE& source);
    // Copies the print of the channels whose mask entry is above 0 when source
    // has the holder's FFT size and both have `count` channels; otherwise the
    // same as SetNoNoise(source).
    void SetNoNoise(const dsp::nonoise::NONOISE& source, const int* mask, int count);
    // The capture analyzer left the print in the record: marks it as held and
    // rebuilds the curve table.
    void CopyCaptureResult(const int* mask, int count);
    void GetNRProfile(dsp::nonoise::NRPROFILEDATA2& profile) const;
    void SetNRProfile(const dsp::nonoise::NRPROFILEDATA2& profile);

    // The profile blob. The bytes stay the holder's and valid until its next
    // GetProfileSettings or its destruction.
    const unsigned char* GetProfileSettings(std::uint64_t& size);
    // True when the blob was loaded or is not a noise-print blob at all (which
    // changes nothing); false when it was refused (nothing changes) or when its
    // sample rate is 0 (it is loaded, but the print is not marked as held).
    bool SetProfileSettings(const unsigned char* data, std::uint64_t size);

    // The reduction curve.
    void InitControlPoints();
    void GetControlPoints(std::vector<ControlPoint>& points) const;
    void SetControlPoints(const std::vector<ControlPoint>& points);
    // 2L - 1 for the curve's level L at position (-1 with spline curves on).
    double GetLevelAt(double position) const;

    // Snapshots. Save answers false, and pushes nothing, when memory runs out.
    bool Save();
    void Restore();
    void CleanUp();
    std::size_t GetSnapshotDepth() const { return snapshots_.size(); }

    // Favourite editing.
    void SaveProfileBeforeFavoriteEdit();
    void RestoreProfileAfterFavoriteEdit();
    void SaveControlPointsBeforeFavoriteEdit();
    void RestoreControlPointsAfterFavoriteEdit();
    bool GetIsInFavoriteEditMode() const { return inFavoriteEdit_; }

    // Display heights of the captured print for one channel between the levels
    // top and bottom (dB). Empty without a print, for a channel the holder does
    // not have, or unless top is above bottom.
    void GetCapturePlot(long channel, float top, float bottom, std::vector<CapturePlotPoint>& points) const;

private:
    struct Snapshot;

    void Initialize(long fftSize, short channels);
    void CopyToProfile();
    static void CopyProfile(const dsp::nonoise::NRPROFILEDATA2& from, dsp::nonoise::NRPROFILEDATA2& to);
    void UpdateControlPointCurve();
    std::uint64_t GetProfileBufferSize() const;
    // L at position, searching the curve from point `from` on (updated to the
    // point found, for the next, larger position).
    double CurveLevel(double position, std::size_t& from) const;
    void Reallocate(std::int16_t fftSize, std::int16_t channels, std::int32_t snapshots);
    void WritePoints(dsp::nonoise::NRPROFILEDATA2& profile) const;
    void ReadProfileBlock(const unsigned char* block, bool withLastParameters);

    dsp::nonoise::NONOISE record_;
    dsp::nonoise::NRPROFILEDATA2 profile_{};
    std::vector<ControlPoint> curve_;
    std::vector<std::unique_ptr<Snapshot>> snapshots_;
    std::vector<unsigned char> profileBuffer_;
    bool useSplineCurves_ = false;
    bool savedHasNoisePrint_ = false;
    bool inFavoriteEdit_ = false;
    std::vector<unsigned char> savedProfile_;
    std::vector<ControlPoint> savedControlPoints_;
};

using CNoNoisePtr = boost::intrusive_ptr<CNoNoise>;

} // namespace kwc::components::nonoise
