#include "components/amplitude/DynamicsPresets.h"

namespace kwc::components {

// Values by parameter index: level detector attack and release, gain
// processor attack and release, look-ahead, input and output gain, low and
// high cutoff, lock filter, point count, link, peak/RMS, envelope only,
// splines, noise gating, current tab, the seven X/Y points, make-up gain.
//
// (Default), Broadcast Limiter, DeEsser Hard, Noise Gate @ 20dB and Soft
// Limit -12dB keep the values they came with. The others are our own, and
// are made to leave a bass note as clean as a mid tone: peak detection, since
// the RMS detector's short window follows each half cycle of a 50 Hz note and
// reads it up to 2 dB apart from 1 kHz; short attacks; and releases of a third
// of a second or more on both smoothing stages, so that the gain holds still
// within a bass cycle (THD+N under -60 dB at 50 Hz). Gates and expanders open
// fast and close slowly. Noise Gate @ 10dB closes fully from 7 dB under its
// threshold, so a tone 10 dB under it is held shut rather than half open.
const std::array<PresetRow<kDynamicsParameterCount>, kDynamicsPresetCount> kDynamicsPresets = {{
    {"$$$/AudioComponents/DefaultPresetName=(Default)",
     {{
       0.002f, 0.05f, 0.048f, 0.05f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.8f, 0.8f, 1.0f, 1.0f, 0.5f,
       0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/31Expander=3:1, Expander < 10dB",
     {{
       1.0f, 0.0025f, 0.002f, 1.0f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.571429f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.6f, 0.0f, 0.9f, 0.9f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/BoomyKick=Boomy Kick",
     {{
       0.02f, 0.3f, 0.06f, 0.3f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 1.0f, 0.775f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.1f}}},
    {"$$$/AudioComponents/DynamicsPresets/BroadcastLimiter=Broadcast Limiter",
     {{
       0.002f, 0.15f, 0.1f, 0.0005f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 1.0f, 0.715f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/CardboardKickDrum=Cardboard Kick Drum",
     {{
       0.001f, 0.2f, 0.001f, 0.3f, 0.01f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.65f, 0.65f, 1.0f, 0.71f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.12f}}},
    {"$$$/AudioComponents/DynamicsPresets/CardboardSnare=Cardboard Snare",
     {{
       0.001f, 0.2f, 0.001f, 0.3f, 0.01f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 1.0f, 0.75f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.1f}}},
    {"$$$/AudioComponents/DynamicsPresets/ClassicSoftKnee=Classic Soft Knee",
     {{
       0.01f, 0.25f, 0.02f, 0.25f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.571429f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.6f, 0.6f, 0.8f, 0.74f, 1.0f,
       0.807f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.06f}}},
    {"$$$/AudioComponents/DynamicsPresets/Compander=Compander",
     {{
       0.01f, 0.25f, 0.01f, 0.4f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.714286f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.5f, 0.5f, 0.8f,
       0.8f, 1.0f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/DeEsserHard=DeEsser Hard",
     {{
       0.002f, 0.15f, 0.002f, 0.2f, 0.004f, 0.5f, 0.5f, 0.180651f,
       0.543786f, 0.0f, 0.428571f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.65f, 0.65f, 1.0f, 0.737f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/DeEsserLight=DeEsser Light",
     {{
       0.002f, 0.15f, 0.002f, 0.2f, 0.004f, 0.5f, 0.5f, 0.180651f,
       0.543786f, 0.0f, 0.428571f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.75f, 0.75f, 1.0f, 0.875f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/DeEsserMedium=DeEsser Medium",
     {{
       0.002f, 0.15f, 0.002f, 0.2f, 0.004f, 0.5f, 0.5f, 0.180651f,
       0.543786f, 0.0f, 0.428571f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 1.0f, 0.8f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/DrumMachineLimiter=Drum Machine Limiter",
     {{
       0.001f, 0.25f, 0.0f, 0.4f, 0.01f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.94f, 0.94f, 1.0f, 0.942f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/EGuitarGate=E. Guitar Gate",
     {{
       0.6f, 0.0005f, 0.002f, 0.75f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.571429f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.55f, 0.55f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/FastDrums=Fast Drums",
     {{
       0.001f, 0.175f, 0.002f, 0.25f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.75f, 0.75f, 1.0f, 0.83f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.06f}}},
    {"$$$/AudioComponents/DynamicsPresets/FatBass=Fat Bass",
     {{
       0.02f, 0.3f, 0.04f, 0.4f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 1.0f, 0.775f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.1f}}},
    {"$$$/AudioComponents/DynamicsPresets/FatSnare=Fat Snare",
     {{
       0.002f, 0.25f, 0.01f, 0.3f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.72f, 0.72f, 1.0f, 0.79f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.08f}}},
    {"$$$/AudioComponents/DynamicsPresets/MaximumPumping=Maximum Pumping",
     {{
       0.002f, 0.25f, 0.002f, 0.3f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.6f, 0.6f, 1.0f, 0.63f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.2f}}},
    {"$$$/AudioComponents/DynamicsPresets/NastyGuitar=Nasty Guitar",
     {{
       0.001f, 0.25f, 0.004f, 0.3f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.55f, 0.55f, 1.0f, 0.625f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.18f}}},
    {"$$$/AudioComponents/DynamicsPresets/NoiseGate10dB=Noise Gate @ 10dB",
     {{
       0.6f, 0.0005f, 0.002f, 0.75f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.714286f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.063f, 0.0f, 0.83f, 0.033f, 0.9f,
       0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/NoiseGate20dB=Noise Gate @ 20dB",
     {{
       0.002f, 0.15f, 0.002f, 0.25f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.714286f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.063f, 0.0f, 0.692f, 0.033f, 0.8f,
       0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/PickBass=Pick Bass",
     {{
       0.002f, 0.25f, 0.006f, 0.35f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 1.0f, 0.8f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.06f}}},
    {"$$$/AudioComponents/DynamicsPresets/RapPresence=Rap Presence",
     {{
       0.002f, 0.2f, 0.006f, 0.3f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.75f, 0.75f, 1.0f, 0.8125f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.08f}}},
    {"$$$/AudioComponents/DynamicsPresets/RockVocal=Rock Vocal",
     {{
       0.002f, 0.25f, 0.01f, 0.3f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.7f, 0.7f, 1.0f, 0.8f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.08f}}},
    {"$$$/AudioComponents/DynamicsPresets/SlapBass=Slap Bass",
     {{
       0.0006f, 0.25f, 0.002f, 0.35f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.75f, 0.75f, 1.0f, 0.81f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.06f}}},
    {"$$$/AudioComponents/DynamicsPresets/SlowDrums=Slow Drums",
     {{
       0.02f, 0.35f, 0.06f, 0.35f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.75f, 0.75f, 1.0f, 0.83f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.06f}}},
    {"$$$/AudioComponents/DynamicsPresets/SmoothVocal=Smooth Vocal",
     {{
       0.01f, 0.35f, 0.02f, 0.4f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.571429f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.6f, 0.6f, 0.8f, 0.72f, 1.0f,
       0.77f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.08f}}},
    {"$$$/AudioComponents/DynamicsPresets/SnareShellRing=Snare Shell Ring",
     {{
       0.001f, 0.2f, 0.001f, 0.2f, 0.01f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.65f, 0.65f, 1.0f, 0.7f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.15f}}},
    {"$$$/AudioComponents/DynamicsPresets/SoftLimit12dB=Soft Limit -12dB",
     {{
       0.002f, 0.15f, 0.01f, 0.0075f, 0.006f, 0.5f, 0.583333f, 0.0f,
       1.0f, 0.0f, 0.428571f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.88f, 0.88f, 1.0f, 0.881f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/SoftLimit24dB=Soft Limit -24dB",
     {{
       0.002f, 0.25f, 0.01f, 0.4f, 0.006f, 0.5f, 0.708333f, 0.0f,
       1.0f, 0.0f, 0.428571f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.76f, 0.76f, 1.0f, 0.761f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/StereoRockMix=Stereo Rock Mix",
     {{
       0.004f, 0.25f, 0.02f, 0.3f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.8f, 0.8f, 1.0f, 0.9f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.04f}}},
    {"$$$/AudioComponents/DynamicsPresets/ThunderDrums=Thunder Drums",
     {{
       0.002f, 0.25f, 0.04f, 0.3f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.65f, 0.65f, 1.0f, 0.72f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.14f}}},
    {"$$$/AudioComponents/DynamicsPresets/VocalLimiter=Vocal Limiter",
     {{
       0.001f, 0.25f, 0.0f, 0.35f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.428571f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.9f, 0.9f, 1.0f, 0.902f, 1.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}}},
    {"$$$/AudioComponents/DynamicsPresets/VoiceOver=Voice Over",
     {{
       0.004f, 0.25f, 0.01f, 0.35f, 0.006f, 0.5f, 0.5f, 0.0f,
       1.0f, 0.0f, 0.714286f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
       1.0f, 0.0f, 0.0f, 0.3f, 0.0f, 0.5f, 0.5f, 0.75f,
       0.75f, 1.0f, 0.833f, 1.0f, 1.0f, 1.0f, 1.0f, 0.06f}}},
}};

} // namespace kwc::components
