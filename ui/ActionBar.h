#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvo::ui
{
/** The strip of five large buttons that start the main workflows. Clicks go to the listeners;
    the editor decides enablement, the export caption and the variations toggle. */
class ActionBar : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void generateClicked() = 0;
        virtual void smartRandomClicked() = 0;
        virtual void showVariationsClicked() = 0;
        virtual void exportClicked() = 0;
        virtual void revealClicked() = 0;
    };

    ActionBar();

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    /** The export button's second line, e.g. "24-bit / 44.1 kHz". */
    void setExportCaption(const juce::String& format);
    /** Generate and Smart Random together. */
    void setGenerateEnabled(bool enabled);
    void setExportEnabled(bool enabled);
    void setRevealEnabled(bool enabled);
    /** The Show Variations toggle, without notification. */
    void setVariationsToggle(bool on);
    void setVariationsEnabled(bool enabled);

    void paint(juce::Graphics&) override;
    void resized() override;

    juce::TextButton generateButton;
    juce::TextButton smartRandomButton;
    juce::TextButton showVariationsButton;
    juce::TextButton exportButton;
    juce::TextButton revealButton;

private:
    juce::ListenerList<Listener> listeners;
};
} // namespace orvo::ui
