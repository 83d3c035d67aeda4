/*
 * Keeps the hub's selection, lays out its tiles and quick picks, and turns clicks, type changes
 * and variant codes into a selected target. The constructor joins a fixed table of rows with
 * generationTargets to give `items`; the quick picks are a second list derived from it, with the
 * affinities filled in. Clicks and variant codes end in selectTargetByName(), while
 * setTargetType() starts from the type; both store the new state before they tell the listeners.
 * Painting and hit testing share the bounds that resized() computes, so a rebuilt pick list needs
 * a layout before it can be seen or clicked.
 */
#include "ui/TargetSelector.h"

#include "pipelines/Targets.h"
#include "ui/TXLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace orvo::ui
{
namespace
{
// The name is the key that ties a row to its entry in generationTargets, to its icon and to the
// selection, besides being the text shown. A renamed or added row needs the same spelling in that
// table, and in buildTargetIcon() if it is a tile.
struct HubRow
{
    const char* name;
    const char* description;
    bool tile; // a loop target drawn as a tile; the others are quick picks
};

// The hub's order: the six loop tiles, then the quick picks as they appear in their box.
constexpr HubRow hubRows[] {
    { "Atmosphere", "Evolving pads and textures", true },
    { "Drum Loop", "Rhythmic and groove-based", true },
    { "Synth Loop", "Melodic synth patterns", true },
    { "Bass Loop", "Deep and driving basslines", true },
    { "Melodic Loop", "Harmonic and inspiring", true },
    { "Ambience Loop", "Organic and immersive", true },
    { "Riser", "Build tension and movement", false },
    { "Downer", "Release energy smoothly", false },
    { "Impact", "Drop hits and trailer hits", false },
    { "Whoosh", "Fast transition motion", false },
    { "Stutter", "Chopped rhythmic FX", false },
    { "Braam", "Cinematic low hit", false },
    { "FX Lab", "Experimental transformations", false },
    { "Reverse Swell", "Reverse crescendo into a cut", false },
};

// Exact, case-sensitive match; null when the table has no such name, which callers have to check.
const GenerationTarget* targetNamed(const juce::String& name)
{
    for (const auto& target : generationTargets)
        if (name == target.name)
            return &target;
    return nullptr;
}

// Meant for a target's own code: VariantNone is shared by the base targets, so it would just find
// the first of them. selectVariant() checks the range before it asks.
const GenerationTarget* targetOfVariant(int variant)
{
    for (const auto& target : generationTargets)
        if (target.variant == variant)
            return &target;
    return nullptr;
}

// Starts a sub-path of its own, so the line is not joined to the outline before it. A lineTo()
// after this call would continue from (x2, y2).
void addLine(juce::Path& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath(x1, y1);
    p.lineTo(x2, y2);
}

// Line icons on a 24 x 24 grid, y downwards; a target without an icon gets an empty path.
juce::Path buildTargetIcon(const juce::String& name)
{
    // The grid fixes proportions, not size: drawTargetTile() scales the path's own extent to the
    // icon box and strokes it there. Closed shapes therefore appear as outlines too.
    juce::Path p;
    if (name == "Atmosphere") // a cloud over two lines of mist
    {
        p.startNewSubPath(5, 16);
        p.cubicTo(0, 16, 1, 9, 6, 9);
        p.cubicTo(6, 2, 17, 2, 18, 9);
        p.cubicTo(24, 8, 25, 16, 19, 16);
        p.lineTo(5, 16);
        addLine(p, 7, 20, 17, 20);
        addLine(p, 10, 23, 14, 23);
    }
    else if (name == "Drum Loop") // a drum and two sticks
    {
        p.addEllipse(3, 8, 18, 5);
        p.startNewSubPath(3, 10);
        p.lineTo(3, 18);
        p.cubicTo(6, 22, 18, 22, 21, 18);
        p.lineTo(21, 10);
        addLine(p, 7, 13, 7, 20);
        addLine(p, 17, 13, 17, 20);
        addLine(p, 6, 2, 12, 8);
        addLine(p, 18, 2, 12, 8);
    }
    else if (name == "Synth Loop") // a keyboard with a display and two knobs
    {
        p.addRoundedRectangle(2, 4, 20, 17, 2);
        for (float x : { 7.0f, 12.0f, 17.0f })
            addLine(p, x, 12, x, 21);
        addLine(p, 2, 12, 22, 12);
        // The short keys are 2 wide and start 1 left of the dividers at 7, 12 and 17, which
        // centres them on those lines.
        for (float x : { 6.0f, 11.0f, 16.0f })
            p.addRectangle(x, 12, 2, 4);
        addLine(p, 5, 8, 9, 8);
        p.addEllipse(15, 7, 2, 2);
        p.addEllipse(19, 7, 1, 1);
    }
    else if (name == "Bass Loop") // a speaker
    {
        p.addRoundedRectangle(4, 2, 16, 21, 2);
        p.addEllipse(7, 9, 10, 10);
        p.addEllipse(10, 12, 4, 4);
        addLine(p, 8, 6, 16, 6);
    }
    else if (name == "Melodic Loop") // two beamed notes
    {
        p.addEllipse(3, 16, 6, 4);
        p.addEllipse(15, 13, 6, 4);
        p.startNewSubPath(9, 18);
        p.lineTo(9, 5);
        p.lineTo(21, 2);
        p.lineTo(21, 15);
        addLine(p, 9, 9, 21, 6);
    }
    else if (name == "Ambience Loop") // a leaf
    {
        p.startNewSubPath(4, 18);
        p.cubicTo(3, 7, 13, 3, 21, 3);
        p.cubicTo(21, 14, 16, 20, 6, 20);
        p.closeSubPath();
        p.startNewSubPath(3, 23);
        p.cubicTo(8, 15, 12, 11, 17, 7);
        addLine(p, 9, 15, 9, 10);
        addLine(p, 12, 12, 17, 12);
    }
    return p;
}

// Bold in every use. The kerning is a share of the font height: 0.06 at 13 px adds about 0.8 px
// between letters.
juce::Font kernedFont(float size, float kerning)
{
    auto font = txFont(size, true);
    font.setExtraKerningFactor(kerning);
    return font;
}
} // namespace

TargetSelector::TargetSelector()
{
    for (const auto& row : hubRows)
    {
        const auto* target = targetNamed(row.name);
        jassert(target != nullptr);
        // A row without a table entry stops a debug build at the assertion above; in a release
        // build it falls back to type 0.
        items.push_back({ row.name, row.description, row.tile ? "Loops" : "Quick",
                          target != nullptr ? static_cast<int>(target->type) : 0, {}, buildTargetIcon(row.name) });
    }
    rebuildQuickPicks();
}

TargetSelector::~TargetSelector() = default;

// The order matters: rebuilding replaces the picks with new ones whose bounds are empty, and
// resized() then places them. Without it the picks would vanish until the next change of size.
void TargetSelector::setAffinities(const std::array<float, numTargetTypes>& affinities, float confidence)
{
    affinity = affinities;
    affinityConfidence = confidence;
    rebuildQuickPicks();
    resized();
    repaint();
}

void TargetSelector::rebuildQuickPicks()
{
    quickPicks.clear();
    for (const auto& item : items)
        if (item.category == "Quick")
        {
            // The type indexes the affinity array, so one outside it reads as 0, which
            // quickPickCaption() shows as a bare name.
            const bool knownType = item.type >= 0 && item.type < numTargetTypes;
            quickPicks.push_back({ item.name, item.type, knownType ? affinity[static_cast<size_t>(item.type)] : 0.0f, {} });
        }
}

// --------------------------------------------------------------------------------------------
void TargetSelector::selectTargetByName(const juce::String& name)
{
    // An unknown name leaves the selection as it was and tells nobody.
    const auto row = std::find_if(items.begin(), items.end(), [&](const TargetItem& item) { return item.name == name; });
    if (row == items.end())
        return;
    // Compared before the name is overwritten. Two targets can share a type, so a listener may
    // hear the same type again and has to read getVariantCode() to tell them apart.
    const bool changed = currentName != row->name;
    currentName = row->name;
    currentType = row->type;
    resized();
    repaint();
    if (changed)
        listeners.call([this](Listener& l) { l.targetChanged(currentType); });
}

void TargetSelector::setTargetType(int type)
{
    // Setting the current type again does nothing: it keeps a selected variant of that type, and a
    // listener that writes the reported type back does not start another round of calls.
    if (type < 0 || type >= numTargetTypes || type == currentType)
        return;
    currentType = type;
    // The first row in hub order stands for the type. If no row has it, the type still changes and
    // the old name stays.
    const auto row = std::find_if(items.begin(), items.end(), [type](const TargetItem& item) { return item.type == type; });
    if (row != items.end())
        currentName = row->name;
    repaint();
    listeners.call([type](Listener& l) { l.targetChanged(type); });
}

void TargetSelector::selectVariant(int variant)
{
    // Relies on the variant codes from VariantDrumLoop to VariantReverseSwell being contiguous.
    if (variant >= VariantDrumLoop && variant <= VariantReverseSwell)
    {
        const auto* target = targetOfVariant(variant);
        // The code is judged against the current type, so a caller restoring both has to set the
        // type first and the variant second.
        if (target != nullptr && target->type == currentType)
            selectTargetByName(target->name);
        return;
    }
    // Every type has exactly one target without a variant of its own; only Impact, Atmosphere,
    // Whoosh and Stutter can be away from it.
    selectTargetByName(generationTargetFor(currentType, VariantNone).name);
}

int TargetSelector::getVariantCode() const noexcept
{
    // Derived from the name, as the type alone cannot tell a base target from its variants.
    const auto* target = targetNamed(currentName);
    return target != nullptr ? static_cast<int>(target->variant) : VariantNone;
}

std::vector<std::string> TargetSelector::getStyleNames() const
{
    const int variant = getVariantCode();
    if (variant == VariantNone)
        return {};
    return targetStyleNames(currentType, variant);
}

// The comparisons are written negated so that a NaN confidence or affinity also gives the bare
// name.
juce::String TargetSelector::quickPickCaption(const QuickPick& pick) const
{
    // Both thresholds in single precision, as the analysis computes them: a confidence of
    // exactly 0.2 is not enough.
    if (!(affinityConfidence > 0.2f) || !(pick.affinity > 0.0f))
        return pick.name;
    // Capped at 100 %: 0.734 shows 73%, 1.3 shows 100%, and a small positive 0.004 shows 0%.
    const float percent = std::min(pick.affinity, 1.0f) * 100.0f;
    return pick.name + "  " + juce::String(static_cast<int>(std::lround(percent))) + "%";
}

// --------------------------------------------------------------------------------------------
void TargetSelector::mouseDown(const juce::MouseEvent& e)
{
    for (const auto& pick : quickPicks)
        if (pick.bounds.contains(e.position))
        {
            selectTargetByName(pick.name);
            return;
        }
    // Quick targets are in this list too, but with empty bounds; the width test skips them, along
    // with tiles squeezed to nothing.
    for (const auto& item : items)
        if (item.bounds.getWidth() > 0.0f && item.bounds.contains(e.position))
        {
            selectTargetByName(item.name);
            return;
        }
}

// Traced below for a hub of 1000 x 200 px: the inner area is 976 x 188, the header takes 28, and
// the content starts at y = 36 with a height of 156. The max() calls keep sizes from going
// negative in a tiny window.
void TargetSelector::resized()
{
    for (auto& item : items)
        item.bounds = {};

    const int innerW = std::max(getWidth() - 24, 0), innerH = std::max(getHeight() - 12, 0);
    const int header = std::min(innerH, 28);
    const int contentTop = 6 + header + 2, contentH = std::max(innerH - header - 4, 0);

    // The picks get up to 300 px on the right before the tiles get anything. In the example their
    // area starts at x = 690 and is 296 wide.
    const int side = std::min(innerW, 300);
    pickArea = juce::Rectangle<int>(12 + innerW - side + 2, contentTop, std::max(side - 4, 0), contentH).toFloat();

    // A gap of up to 10 px separates tiles and picks. The example leaves 666 px, so slots of 111
    // and tiles of 103. At a hub width of 324 px or less no tile has any width.
    int tilesLeft = (innerW - side) - std::min(innerW - side, 10);
    // The divisor has to match the number of tile rows in hubRows. Up to 5 px of remainder stay
    // unused at the right.
    const int slot = tilesLeft / 6;
    int x = 12;
    for (auto& item : items)
    {
        if (item.category != "Loops")
            continue;
        const int width = std::min(tilesLeft, slot);
        item.bounds = juce::Rectangle<int>(x + 4, contentTop, std::max(width - 8, 0), contentH).toFloat();
        x += width;
        tilesLeft -= width;
    }
    layOutQuickPicks();
}

// Fills two columns row by row, left before right, under a band for the caption. With the 296 x
// 156 area above, columns are 138 wide and the four rows 28 high; the fourth pick (index 3) lands
// at x = 841, y = 99 with 132 x 22 px.
void TargetSelector::layOutQuickPicks()
{
    const auto area = pickArea.toNearestInt();
    const int column = std::max(area.getWidth() - 20, 0) / 2;
    const int labelBand = std::min(std::max(area.getHeight() - 20, 0), 22);
    const int rows = (static_cast<int>(quickPicks.size()) + 1) / 2;
    // At least one row is assumed, so an empty list does not divide by zero.
    const int rowHeight = (std::max(area.getHeight() - 20, 0) - labelBand) / std::max(rows, 1);
    for (size_t i = 0; i < quickPicks.size(); ++i)
    {
        const int col = static_cast<int>(i % 2), row = static_cast<int>(i / 2);
        quickPicks[i].bounds = juce::Rectangle<int>(area.getX() + 10 + col * column + 3,
                                                    area.getY() + 10 + labelBand + row * rowHeight + 3,
                                                    std::max(column - 6, 0), std::max(rowHeight - 6, 0))
                                   .toFloat();
    }
}

// --------------------------------------------------------------------------------------------
void TargetSelector::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    drawPanelFrame(g, juce::Rectangle<int>(2, 2, std::max(w - 4, 0), std::max(h - 4, 0)).toFloat());
    juce::Rectangle<int> headerArea(4, 4, std::max(w - 8, 0), std::max(h - 8, 0));
    // The header row ends at y = 34, just above the content, which starts at y = 36 once the hub
    // is tall enough for a full header. The returned rectangle is not needed, since resized() has
    // already placed everything.
    drawSectionHeader(g, headerArea, 2, "TARGET HUB", "Choose your transformation");

    // The selection is matched by name, because matching by type would light up several targets
    // that share one.
    for (const auto& item : items)
        if (item.category == "Loops" && item.bounds.getWidth() > 0.0f)
            drawTargetTile(g, item, item.name == currentName);

    if (pickArea.getWidth() > 0.0f && pickArea.getHeight() > 0.0f)
    {
        // The cast picks the 0..255 overload of withAlpha(); a plain int would be ambiguous with
        // the float one, where 1.0 is opaque.
        g.setColour(TXPalette::panelFill.withAlpha(static_cast<juce::uint8>(115)));
        g.fillRoundedRectangle(pickArea, 6.0f);
        g.setColour(TXPalette::outline);
        g.drawRoundedRectangle(pickArea, 6.0f, 1.0f);
        g.setColour(TXPalette::textMuted);
        g.setFont(kernedFont(10.0f, 0.08f));
        g.drawText("QUICK PICKS",
                   juce::Rectangle<float>(pickArea.getX() + 12, pickArea.getY() + 8, std::max(pickArea.getWidth() - 24, 0.0f),
                                          std::min(std::max(pickArea.getHeight() - 16, 0.0f), 14.0f)),
                   juce::Justification::centredLeft, true);
    }

    for (const auto& pick : quickPicks)
        drawQuickPick(g, pick, pick.name == currentName);
}

void TargetSelector::drawTargetTile(juce::Graphics& g, const TargetItem& item, bool selected) const
{
    const auto tile = item.bounds;
    if (tile.getWidth() <= 0.0f || tile.getHeight() <= 0.0f)
        return;

    if (selected)
    {
        g.setColour(TXPalette::panelFill);
        g.fillRoundedRectangle(tile, 8.0f);
        g.setColour(TXPalette::accent);
        g.drawRoundedRectangle(tile.reduced(0.75f), 8.0f, 1.5f);
        g.setColour(TXPalette::accent.withAlpha(static_cast<juce::uint8>(46)));
        // The glow reaches 3.25 px beyond the tile, within the 4 px that resized() leaves free on
        // either side.
        g.drawRoundedRectangle(tile.expanded(2.0f), 10.0f, 2.5f);
    }
    else
    {
        g.setColour(TXPalette::panelFill.withAlpha(static_cast<juce::uint8>(140)));
        g.fillRoundedRectangle(tile, 8.0f);
        g.setColour(TXPalette::outline);
        g.drawRoundedRectangle(tile, 8.0f, 1.0f);
    }

    // The icon band takes the top 42 % of the tile, the name up to 22 px below it and the
    // description the rest. A 156 px tile splits into about 65.5, 22 and 68.5 px; a 30 px tile has
    // no height left for the description.
    const float band = 0.42f * tile.getHeight();
    const float box = std::max(band - 12.0f, 0.0f);
    if (!item.icon.isEmpty())
    {
        const juce::Rectangle<float> iconArea(tile.getX() + (tile.getWidth() - 32.0f) / 2.0f,
                                              tile.getY() + 6.0f + (box - 32.0f) / 2.0f, 32.0f, 32.0f);
        const auto fit = item.icon.getTransformToScaleToFit(iconArea, true, juce::Justification::centred);
        g.setColour(selected ? TXPalette::accent : TXPalette::textSecondary);
        // The transform is applied before stroking, so the line stays 1.6 px thick however far an
        // icon is scaled.
        g.strokePath(item.icon,
                     juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), fit);
    }

    const float nameHeight = std::min(tile.getHeight() - band, 22.0f);
    g.setColour(selected ? TXPalette::textPrimary : TXPalette::textPrimary.withAlpha(static_cast<juce::uint8>(230)));
    g.setFont(kernedFont(13.0f, 0.06f));
    g.drawText(item.name, juce::Rectangle<float>(tile.getX(), tile.getY() + band, tile.getWidth(), nameHeight),
               juce::Justification::centred, true);

    g.setColour(TXPalette::textSecondary);
    g.setFont(txFont(11.0f));
    g.drawFittedText(item.description,
                     juce::Rectangle<float>(tile.getX() + 8.0f, tile.getY() + band + nameHeight,
                                            std::max(tile.getWidth() - 16.0f, 0.0f),
                                            std::max(tile.getHeight() - band - nameHeight, 0.0f))
                         .toNearestInt(),
                     juce::Justification::centredTop, 2);
}

void TargetSelector::drawQuickPick(juce::Graphics& g, const QuickPick& pick, bool selected) const
{
    const auto r = pick.bounds;
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;
    g.setColour(selected ? TXPalette::accent.withAlpha(static_cast<juce::uint8>(56))
                         : TXPalette::panelFill.withAlpha(static_cast<juce::uint8>(230)));
    g.fillRoundedRectangle(r, 4.0f);
    g.setColour(selected ? TXPalette::accent : TXPalette::outline);
    g.drawRoundedRectangle(r, 4.0f, selected ? 1.5f : 1.0f);
    g.setColour(selected ? TXPalette::accent : TXPalette::textPrimary);
    g.setFont(kernedFont(11.0f, 0.05f));
    // A caption too long for its pick, such as one with a percentage added, ends in an ellipsis.
    g.drawText(quickPickCaption(pick), r, juce::Justification::centred, true);
}
} // namespace orvo::ui
