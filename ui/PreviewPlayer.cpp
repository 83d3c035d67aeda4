/*
 * Keeps the play, loop and position state of an audition strip and draws it with three buttons.
 * The setters change that state without calling the listeners; a button press changes it first,
 * refreshes the buttons and then reports, so a listener that asks the player already sees the new
 * state. No audio is played here. Changes of the play or loop state go through refreshButtons,
 * which derives captions, colours and enablement from the fields.
 */
#include "ui/PreviewPlayer.h"

#include "ui/TXLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace orvo::ui
{
PreviewPlayer::PreviewPlayer()
{
    playButton.setColour(juce::TextButton::buttonColourId, TXPalette::accent);
    stopButton.setColour(juce::TextButton::buttonColourId, TXPalette::controlFill);
    setButtonColour(loopButton, TXPalette::controlFill);
    loopButton.setClickingTogglesState(true);

    playButton.onClick = [this] { startPlayback(); };
    stopButton.onClick = [this] { stopPlayback(); };
    loopButton.onClick = [this] { toggleLoop(); };
    for (auto* button : { &playButton, &stopButton, &loopButton })
        addAndMakeVisible(button);
    refreshButtons();
}

void PreviewPlayer::setResult(const SharedResultAudio& audio)
{
    playButton.setTooltip("Audition this result through the instrument output.");
    // A null buffer or one without channels counts as length 0, which disables all three buttons
    // and makes startPlayback and seekToFraction return early.
    numSamples = audio != nullptr && audio->getNumChannels() > 0 ? audio->getNumSamples() : 0;
    playing = false;
    position = 0;
    refreshButtons();
}

void PreviewPlayer::setPlaying(bool shouldPlay)
{
    playing = shouldPlay;
    position = 0;
    refreshButtons();
}

void PreviewPlayer::setLooping(bool shouldLoop)
{
    looping = shouldLoop;
    refreshButtons();
}

void PreviewPlayer::setStatus(const juce::String& status, const juce::String& tooltip)
{
    // The tooltip is compared as well because setResult replaces it while the status text stays;
    // comparing the text alone would then keep the wrong tooltip.
    if (status == statusText && tooltip == playButton.getTooltip())
        return;
    statusText = status;
    playButton.setTooltip(tooltip);
    repaint();
}

void PreviewPlayer::clearStatus()
{
    statusText.clear();
    repaint();
}

void PreviewPlayer::seekToFraction(float fraction)
{
    if (numSamples <= 0)
        return;
    // NaN is replaced first, as std::clamp would pass it through and the rounding to an integer
    // would have no meaningful result. With 1000 samples, a fraction of 1 is held to 0.999 and
    // gives position 999.
    const double clamped = std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 0.999f);
    position = static_cast<int>(std::lround(static_cast<double>(numSamples) * clamped));
}

void PreviewPlayer::refreshButtons()
{
    const bool hasAudio = numSamples > 0;
    playButton.setEnabled(hasAudio);
    stopButton.setEnabled(hasAudio && playing);
    loopButton.setEnabled(hasAudio);
    playButton.setButtonText(playing ? "Restart" : "Play");
    loopButton.setButtonText(looping ? "Loop On" : "Loop");
    // A click has already flipped the button's own toggle state before toggleLoop runs. Writing it
    // again from the field keeps the two equal, also after setLooping, and sends no notification
    // that could come back as another change.
    loopButton.setToggleState(looping, juce::dontSendNotification);
    setButtonColour(loopButton, looping ? TXPalette::accent : TXPalette::controlFill); // toggled while looping
    stopButton.setColour(juce::TextButton::buttonColourId, playing ? TXPalette::accentDeep : TXPalette::controlFill);
    repaint();
}

juce::String PreviewPlayer::getStatusLine() const
{
    if (statusText.isNotEmpty())
        return statusText;
    if (numSamples <= 0)
        return "No result yet"; // every button is disabled: there is nothing to audition
    return playing ? "Playing result" : "Ready to audition";
}

void PreviewPlayer::startPlayback()
{
    if (numSamples <= 0)
        return;
    position = 0;
    playing = true;
    refreshButtons();
    listeners.call([](Listener& l) { l.previewPlayClicked(); });
}

void PreviewPlayer::stopPlayback()
{
    // Remembered before the state is cleared, so that pressing Stop while already stopped reports
    // nothing.
    const bool wasPlaying = playing;
    playing = false;
    position = 0;
    refreshButtons();
    if (wasPlaying)
        listeners.call([](Listener& l) { l.previewStopClicked(); });
}

void PreviewPlayer::toggleLoop()
{
    looping = !looping;
    refreshButtons();
    // The value is captured once, so each listener hears the same state even if one of them calls
    // setLooping during the round.
    listeners.call([loop = looping](Listener& l) { l.previewLoopChanged(loop); });
}

// --------------------------------------------------------------------------------------------
void PreviewPlayer::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> card(1.0f, 1.0f, std::max(static_cast<float>(getWidth()) - 2.0f, 0.0f),
                                      std::max(static_cast<float>(getHeight()) - 2.0f, 0.0f));
    g.setColour(TXPalette::controlFill.withAlpha(0.62f));
    g.fillRoundedRectangle(card, 8.0f);
    g.setColour(TXPalette::outline.withAlpha(0.75f));
    g.drawRoundedRectangle(card, 8.0f, 1.0f);

    // At most 132 wide from x = 12, the text ends at 144, clear of the Play button that resized
    // places at 10 + 142 = 152. Change the two together.
    juce::Rectangle<int> text(12, 4, std::min(std::max(getWidth() - 24, 0), 132), std::max(getHeight() - 8, 0));
    g.setColour(TXPalette::textSecondary);
    g.setFont(txFont(10.0f));
    g.drawText("LOOP PREVIEW", text.removeFromTop(std::min(text.getHeight(), 15)), juce::Justification::centredLeft,
               true);
    g.setColour(playing ? TXPalette::accent : TXPalette::textPrimary);
    g.setFont(txFont(11.0f));
    g.drawText(getStatusLine(), text, juce::Justification::centredLeft, true);
}

void PreviewPlayer::resized()
{
    auto inner = getLocalBounds().reduced(10, 6);
    // The row needs 484 pixels inside the margins, so 504 in all. In a narrower strip
    // removeFromLeft hands out only what is left, and Loop shrinks first.
    inner.removeFromLeft(142);
    playButton.setBounds(inner.removeFromLeft(124));
    inner.removeFromLeft(8);
    stopButton.setBounds(inner.removeFromLeft(94));
    inner.removeFromLeft(8);
    loopButton.setBounds(inner.removeFromLeft(108));
}
} // namespace orvo::ui
