/*
 * Turns a compile-time table of 27 rows into preset entries. factoryPresets walks the table from
 * top to bottom and passes each row to makeEntry, which copies the common values and adds the loop
 * settings just for rows with a target variant. The table and its helpers are local to this code,
 * so callers see nothing but finished entries. The row order is the order of the result, so moving
 * a row changes the installation order.
 */
#include "files/PresetStore.h"

#include <array>

// The presets the plug-in installs in the factory folder, in installation order.
namespace orvo
{
namespace
{
/** Loop settings of a preset with a target variant; the others keep the recipe defaults. */
struct LoopSettings
{
    // The initialisers in the table are positional, so reordering these fields silently changes
    // the presets: { 1, 0.08f, 0.82f, ... } means pattern 1, swing 0.08, density 0.82.
    int pattern;
    float swing, density, ghostNotes, hatPerc, smoothness;
};

struct FactoryRow
{
    const char* name;
    TargetType target;
    // Acts as the switch for loop: with VariantNone, makeEntry skips the loop settings and leaves
    // the variant itself at the entry's default.
    TargetVariant variant;
    // Rows with a variant carry that variant's text instead: Cinematic Braam targets Impact but is
    // filed under Braam.
    const char* category; // the target's display name for one-shots
    int bars;
    float intensity;
    int style;
    LoopSettings loop;
    const char* description;
};

// Filler for rows with VariantNone. Its zeros never reach a preset, since makeEntry reads loop
// just for rows with a variant.
constexpr LoopSettings oneShot {};

// The size must follow the rows: too many rows do not compile, but too few leave zeroed rows with
// null text at the end, which factoryPresets would still turn into entries.
constexpr std::array<FactoryRow, 27> rows { {
    { "Classic Riser 4bar", Riser, VariantNone, "Riser", 4, 0.7f, 0, oneShot, "Standard 4-bar riser, balanced intensity" },
    { "Long Cinematic Riser", Riser, VariantNone, "Riser", 16, 0.6f, 5, oneShot, "Slow 16-bar build for cinematic drops" },
    { "Quick Uplift", Riser, VariantNone, "Riser", 2, 0.9f, 3, oneShot, "Fast 2-bar uplift for quick transitions" },
    { "Standard Downer 4bar", Downer, VariantNone, "Downer", 4, 0.7f, 0, oneShot, "Musical energy release over 4 bars" },
    { "Deep Sub Drop", Downer, VariantNone, "Downer", 2, 0.8f, 2, oneShot, "2-bar downer with heavy sub emphasis" },
    { "Clean Hit", Impact, VariantNone, "Impact", 1, 0.7f, 0, oneShot, "Punchy impact with controlled tail" },
    { "Cinematic Boom", Impact, VariantNone, "Impact", 2, 0.8f, 3, oneShot, "Large cinematic impact with reverb tail" },
    { "Tight Punch", Impact, VariantNone, "Impact", 1, 0.9f, 1, oneShot, "Short, tight impact for EDM drops" },
    { "Soft Pad 8bar", Atmosphere, VariantNone, "Atmosphere", 8, 0.5f, 0, oneShot, "Gentle looping atmosphere, 8 bars" },
    { "Dark Drone", Atmosphere, VariantNone, "Atmosphere", 16, 0.6f, 1, oneShot, "Dark textural drone loop, 16 bars" },
    { "Airy Texture", Atmosphere, VariantNone, "Atmosphere", 8, 0.4f, 2, oneShot, "Light, airy ambient texture" },
    { "Punchy 4x4 Drums", DrumLoop, VariantDrumLoop, "Drum Loop", 4, 0.78f, 0, { 1, 0.08f, 0.82f, 0.18f, 0.55f, 0.4f },
      "Driving four-on-the-floor drum loop" },
    { "Trap Hats Loop", DrumLoop, VariantDrumLoop, "Drum Loop", 4, 0.72f, 1, { 3, 0.22f, 0.62f, 0.45f, 0.85f, 0.35f },
      "Trap drum loop with rolling hats and swing" },
    { "Breakbeat Chop", DrumLoop, VariantDrumLoop, "Drum Loop", 4, 0.74f, 2, { 2, 0.18f, 0.7f, 0.32f, 0.6f, 0.45f },
      "Classic breakbeat-flavored drum loop" },
    { "DnB Roller", DrumLoop, VariantDrumLoop, "Drum Loop", 4, 0.82f, 3, { 4, 0.16f, 0.78f, 0.38f, 0.72f, 0.38f },
      "Fast drum and bass roller loop" },
    { "Sub Bass Pulse", BassLoop, VariantBassLoop, "Bass Loop", 4, 0.7f, 0, { 1, 0.08f, 0.7f, 0.2f, 0.4f, 0.7f },
      "Deep sub bass pulse following root note" },
    { "Reese Bass Groove", BassLoop, VariantBassLoop, "Bass Loop", 4, 0.75f, 1, { 4, 0.14f, 0.8f, 0.35f, 0.5f, 0.45f },
      "Moving reese-style bass groove" },
    { "Acid Bass Line", BassLoop, VariantBassLoop, "Bass Loop", 4, 0.8f, 2, { 3, 0.18f, 0.72f, 0.4f, 0.55f, 0.5f },
      "Squelchy resonant acid bass line" },
    { "Pluck Sequence", SynthLoop, VariantSynthLoop, "Synth Loop", 4, 0.68f, 0, { 1, 0.12f, 0.74f, 0.22f, 0.5f, 0.6f },
      "Rhythmic plucked synth sequence" },
    { "Arp Stack", SynthLoop, VariantSynthLoop, "Synth Loop", 4, 0.72f, 1, { 3, 0.16f, 0.85f, 0.3f, 0.6f, 0.55f },
      "Layered arpeggiated synth stack" },
    { "Bright Lead Hook", MelodicLoop, VariantMelodicLoop, "Melodic Loop", 4, 0.66f, 0,
      { 1, 0.1f, 0.68f, 0.2f, 0.45f, 0.78f }, "Catchy bright melodic hook in key" },
    { "Emotive Chords", MelodicLoop, VariantMelodicLoop, "Melodic Loop", 8, 0.6f, 1,
      { 0, 0.06f, 0.55f, 0.18f, 0.4f, 0.85f }, "Slow emotive chordal melodic loop" },
    { "Seamless Ambience", Atmosphere, VariantAmbienceLoop, "Ambience Loop", 8, 0.45f, 0,
      { 1, 0.0f, 0.4f, 0.1f, 0.3f, 0.95f }, "Crossfaded seamless ambience loop" },
    { "Sweep Whoosh", Whoosh, VariantWhoosh, "Whoosh", 2, 0.75f, 0, { 1, 0.1f, 0.6f, 0.2f, 0.5f, 0.6f },
      "Filtered sweep whoosh transition" },
    { "Cinematic Braam", Impact, VariantBraam, "Braam", 2, 0.85f, 0, { 1, 0.1f, 0.6f, 0.2f, 0.5f, 0.5f },
      "Deep cinematic braam hit" },
    { "Glitch Stutter", Stutter, VariantStutter, "Stutter", 2, 0.7f, 0, { 3, 0.2f, 0.78f, 0.3f, 0.65f, 0.4f },
      "Rhythmic glitch stutter effect" },
    { "FX Lab Mangle", Stutter, VariantFxLab, "FX Lab", 2, 0.8f, 0, { 4, 0.24f, 0.82f, 0.4f, 0.7f, 0.35f },
      "Experimental reverse/crush mangler" },
} };

// Fields not assigned here, in the entry and its params, keep the values PresetEntry starts with.
PresetEntry makeEntry(const FactoryRow& row)
{
    PresetEntry entry;
    entry.name = row.name;
    entry.author = "Quellmarch";
    entry.category = row.category;
    entry.description = row.description;
    entry.target = row.target;
    auto& p = entry.params;
    p.bars = row.bars;
    p.intensity = row.intensity;
    p.styleIndex = row.style;
    // Without this test a one-shot would get density 0 and smoothness 0 from its zeroed loop
    // member rather than the defaults. Trap Hats Loop passes it and gets pattern 3 and swing 0.22.
    if (row.variant != VariantNone) // the loop presets
    {
        p.targetVariant = row.variant;
        p.loopPattern = row.loop.pattern;
        p.swing = row.loop.swing;
        p.density = row.loop.density;
        p.ghostNotes = row.loop.ghostNotes;
        p.hatPerc = row.loop.hatPerc;
        p.smoothness = row.loop.smoothness;
    }
    return entry;
}
} // namespace

// Builds a new vector on every call, so the caller may change or keep the result without affecting
// the table.
std::vector<PresetEntry> factoryPresets()
{
    std::vector<PresetEntry> presets;
    presets.reserve(rows.size());
    for (const auto& row : rows)
        presets.push_back(makeEntry(row));
    return presets;
}
} // namespace orvo
