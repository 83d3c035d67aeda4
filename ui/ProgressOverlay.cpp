#include "ui/ProgressOverlay.h"

#include "model/Units.h"
#include "ui/TXLookAndFeel.h"

namespace orvo::ui
{
namespace
{
constexpr float ringRadius = 36.0f;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// The smoothing moves a fixed share of the remaining distance and would never arrive: within
// half a pixel of arc the ring is where it should be, so 100 % can be shown as 100 %.
constexpr float snapDistance = 0.5f / (twoPi * ringRadius);

// The ring with its percentage, in the overlay's coordinates.
juce::Rectangle<float> ringArea(float w, float h)
{
    return { w / 2.0f - 40.0f, h / 2.0f - 60.0f, 80.0f, 80.0f };
}

juce::Rectangle<float> captionRow(float w, float h)
{
    return { 0.0f, h / 2.0f + 54.0f, w, 20.0f };
}

void strokeArc(juce::Graphics& g, juce::Point<float> centre, float from, float to, float thickness)
{
    juce::Path arc;
    arc.addCentredArc(centre.x, centre.y, ringRadius, ringRadius, 0.0f, from, to, true);
    g.strokePath(arc, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

ProgressOverlay::ProgressOverlay()
{
    setInterceptsMouseClicks(false, true);
    cancelButton.setColour(juce::TextButton::buttonColourId, TXPalette::danger.withAlpha(static_cast<juce::uint8>(204)));
    cancelButton.onClick = [this] { listeners.call([](Listener& l) { l.cancelClicked(); }); };
    addChildComponent(cancelButton);
}

void ProgressOverlay::showOverlay(const juce::String& newTitle)
{
    active = true;
    title = newTitle;
    caption.clear();
    drawnCaption.clear();
    setInterceptsMouseClicks(true, true);
    targetProgress = shownProgress = spinnerAngle = 0.0f;
    cancelButton.setVisible(true);
    setVisible(true);
    toFront(false); // above every panel and button, whenever they were added
    timer.start(33);
    repaint();
}

void ProgressOverlay::setProgress(float fraction, const juce::String& newCaption)
{
    targetProgress = clampUnit(fraction);
    if (newCaption.isNotEmpty())
        caption = newCaption;
}

void ProgressOverlay::relayFileDropsTo(juce::Component& panel, juce::FileDragAndDropTarget& receiver)
{
    dropRelay = std::make_unique<FileDropRelay>(panel, receiver);
    addAndMakeVisible(*dropRelay);
    dropRelay->toBehind(&cancelButton);
    dropRelay->followPanel();
}

void ProgressOverlay::hideOverlay()
{
    active = false;
    timer.stop();
    setInterceptsMouseClicks(false, true);
    cancelButton.setVisible(false);
    setVisible(false);
    repaint();
}

void ProgressOverlay::advanceAnimation()
{
    spinnerAngle += 0.1f;
    shownProgress += (targetProgress - shownProgress) * 0.15f;
    if (std::abs(targetProgress - shownProgress) < snapDistance)
        shownProgress = targetProgress;
    if (spinnerAngle > twoPi)
        spinnerAngle -= twoPi;
    // Only what moves is drawn again: the veil is translucent, so repainting all of it would
    // draw every panel below it too, each frame.
    repaint(getAnimatedArea());
    if (caption != drawnCaption)
    {
        drawnCaption = caption;
        const auto row = captionRow(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
        repaint(row.getSmallestIntegerContainer());
    }
}

juce::Rectangle<int> ProgressOverlay::getAnimatedArea() const
{
    // A pixel more all round for the smoothing of the ring's edge at any scale.
    const auto ring = ringArea(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    return ring.getSmallestIntegerContainer().expanded(1);
}

// The number reads the progress last reported, as the caption does; only the ring is animated, so
// on a busy machine, where frames come late, the two never tell different stories. A report of
// 0.69 reads 69 % although its float lies a hair below.
juce::String ProgressOverlay::getPercentText() const
{
    return juce::String(static_cast<int>(targetProgress * 100.0f + 0.001f)) + "%";
}

void ProgressOverlay::paint(juce::Graphics& g)
{
    if (!active)
        return;

    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    g.fillAll(TXPalette::scrim);

    const auto ring = ringArea(w, h);
    const auto centre = ring.getCentre();
    g.setColour(TXPalette::panelFill);
    g.drawEllipse(ring.reduced(4.0f), 4.0f);

    const float start = -juce::MathConstants<float>::halfPi;
    g.setColour(TXPalette::accent);
    strokeArc(g, centre, start, start + twoPi * shownProgress, 4.0f);
    if (shownProgress < 0.01f)
    {
        g.setColour(TXPalette::accent.withAlpha(static_cast<juce::uint8>(153)));
        strokeArc(g, centre, spinnerAngle, spinnerAngle + juce::MathConstants<float>::halfPi, 3.0f);
    }

    g.setColour(TXPalette::textPrimary);
    g.setFont(txFont(14.0f));
    g.drawText(title, juce::Rectangle<float>(0.0f, h / 2.0f + 30.0f, w, 24.0f), juce::Justification::centred, true);
    if (caption.isNotEmpty())
    {
        g.setColour(TXPalette::textSecondary);
        g.setFont(txFont(11.0f));
        g.drawText(caption, captionRow(w, h), juce::Justification::centred, true);
    }

    g.setColour(TXPalette::textPrimary);
    g.setFont(txFont(16.0f));
    g.drawText(getPercentText(), ring, juce::Justification::centred, false);
}

void ProgressOverlay::resized()
{
    cancelButton.setBounds(getWidth() / 2 - 40, getHeight() / 2 + 80, 80, 28);
}
} // namespace orvo::ui
