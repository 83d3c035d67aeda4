#pragma once

#include "ui/PeakEnvelope.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvo::ui
{
/** The transport strip under the result: Play (Restart while playing), Stop and Loop with a
    status line. It keeps the play state the editor shows and reports the buttons; the editor
    plays the audition and moves the playheads from its own timer. */
class PreviewPlayer : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Play was pressed with a result: the player already plays from the start. */
        virtual void previewPlayClicked() = 0;
        /** Stop was pressed while playing. */
        virtual void previewStopClicked() = 0;
        virtual void previewLoopChanged(bool loop) = 0;
    };

    PreviewPlayer();

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    /** The result to audition (only its length is kept); back to stopped at the start. The
        status line and the loop state stay. */
    void setResult(const SharedResultAudio& audio);
    /** Playing or stopped, from the start either way. */
    void setPlaying(bool playing);
    /** Without notification. */
    void setLooping(bool looping);
    /** A status line that replaces the default one, and the Play button's tooltip; nothing
        happens when both are already shown. */
    void setStatus(const juce::String& status, const juce::String& tooltip);
    /** Brings back the default status line; the tooltip stays. */
    void clearStatus();
    /** Places the position at a fraction of the result (at most 0.999 of it). */
    void seekToFraction(float fraction);
    /** Enables, captions and colours the buttons from the play state. */
    void refreshButtons();

    bool isPlaying() const noexcept { return playing; }
    bool isLooping() const noexcept { return looping; }
    /** Play position in samples of the result. */
    int getPosition() const noexcept { return position; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    /** What the status line shows: the status text, else "No result yet" without a result, else
        "Playing result" or "Ready to audition". */
    juce::String getStatusLine() const;

    void paint(juce::Graphics&) override;
    void resized() override;

    juce::TextButton playButton { "Play" };
    juce::TextButton stopButton { "Stop" };
    juce::TextButton loopButton { "Loop" };

private:
    void startPlayback();
    void stopPlayback();
    void toggleLoop();

    int numSamples = 0;
    int position = 0;
    bool playing = false;
    bool looping = false;
    juce::String statusText;
    juce::ListenerList<Listener> listeners;
};
} // namespace orvo::ui
