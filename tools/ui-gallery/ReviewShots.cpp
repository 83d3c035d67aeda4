#include "Gallery.h"

#include "editor/EditorAlerts.h"

// The review of old temporary drag files: its question and the two messages that may follow.
namespace orvo::gallery
{
namespace
{
// An alert as the window shows it, in the middle of the window's background.
class AlertShot : public juce::Component
{
public:
    explicit AlertShot(std::unique_ptr<juce::AlertWindow> shown) : alert(std::move(shown))
    {
        addAndMakeVisible(*alert);
    }
    void resized() override { alert->setCentrePosition(getLocalBounds().getCentre()); }

private:
    std::unique_ptr<juce::AlertWindow> alert;
};

Shot alertShot(std::string state, int height, std::function<std::unique_ptr<juce::AlertWindow>()> make)
{
    return { "review-dialog", std::move(state), 720, height,
             [make] { return std::make_unique<AlertShot>(make()); }, [](juce::Component&) {} };
}

const ShotRegistration shots {
    { alertShot("question", 300, [] { return makeTempReviewAlert(12, nullptr); }),
      alertShot("deleted", 200,
                [] {
                    return makeInformationAlert("Temporary Orvo audio", "Deleted 11 of 12 reviewed files.", nullptr);
                }),
      alertShot("nothing-old", 200,
                [] {
                    return makeInformationAlert("Temporary Orvo audio",
                                                "No inactive drag files are at least 30 days old.", nullptr);
                }) }
};
} // namespace
} // namespace orvo::gallery
