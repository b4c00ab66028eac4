#pragma once
// Click/Pop Eliminator: finds clicks, pops and crackle in a selection and
// repairs them, offline. Its engine does the detection and repair; the
// component describes the engine's 27 values (23 settings, then whether it is
// processing, the preview switch and the counts of the last run), holds five
// factory presets, reports the counts when a run ends, and offers the editor
// the threshold curves and the fill-single-click switch.
#include <vector>

#include "components/restoration/ClickPopEliminatorDSP.h"
#include "framework/OfflineEngineComponent.h"
#include "framework/ParameterList.h"

namespace kwc::components {

class ClickPopEliminator : public OfflineEngineComponent {
public:
    using Parameter = ClickPopEliminatorDSP::Parameter;
    static constexpr int kParameterCount = ClickPopEliminatorDSP::kParameterCount;
    // A preset sets indices 0 to 24; the counts are never set by one.
    static constexpr int kPresetValueCount = 25;

    ClickPopEliminator();
    ~ClickPopEliminator() override;

    // The same rate again changes nothing.
    void SetSampleRate(float sampleRate) override;
    double GetProcessedDuration() override;
    int GetMaxOutputBlockSize(int frames) override;
    // All processing goes through OfflineRun.
    int OfflineProcess(float** inputs, float** outputs, int frames) override;
    // Goes through SetParameter, which drops the preview index.
    void SetPreviewMode(bool preview) override;
    void Suspend() override;

    int GetParameterCount() const override;
    // Index 24 is dropped; every other known index reaches the engine (which
    // ignores 23) and then the base. NaN and unknown indices change nothing.
    void SetParameter(int index, float normalized) override;
    float GetParameter(int index) const override;
    ParameterInfoPtr GetParameterInfo(int index) const override;
    UTF16String GetParameterString(int index) const override;
    int GetNumFactoryPresets() override;
    UTF16String GetFactoryPresetName(int index) override;
    void SetFactoryPreset(int index) override;
    int GetInitialDelay() const override;
    AudioFilterPtr Clone() override;
    // "Corrected: @0, Rejected: @1" with the counts of the last run.
    void GetCompletionText(UTF16String& text) const override;

    // --- for the host's editor -------------------------------------------
    // n points from level lo to hi of the detection curve into `detection` and
    // of the rejection curve into `rejection`; a vector shorter than n grows.
    void GetDetectRejectCurveData(int n, float lo, float hi, std::vector<float>& detection,
                                  std::vector<float>& rejection) const;
    // While on, a run repairs the selection as one click.
    void SetFillSingleClick(bool on);
    // Levels and thresholds proposed from the selection's audio, read through
    // the reader on the calling thread (not while a run is active).
    void ScanAllLevels();
    void ScanThresholdLevels();

    ClickPopEliminatorDSP& GetClickPopEngine() { return engine_; }

protected:
    OfflineEngineCore& GetEngine() override { return engine_; }

private:
    ClickPopEliminatorDSP engine_;
    ParameterList parameters_;
};

} // namespace kwc::components
