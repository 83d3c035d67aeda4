/*
 * Puts two TXSliders and a text editor into a small window, plays synthetic mouse and keyboard
 * input on them, and checks the outcome through the value, the focus and four counters. The
 * panel's callbacks raise the gesture and value counters, while its own wheel handler counts the
 * wheel events that no child took. Both sliders start at 0.5 in a range of 0 to 1 with steps of
 * 0.01. Press, drag and release are separate calls wherever a test has to look at the slider while
 * the button is still down.
 */
#include "tests/support/ui/UiTestSupport.h"
#include "ui/TXSlider.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::ui;
using test::SyntheticInput;

namespace
{
// A panel holding a fader and a knob; it counts what reaches it from its children.
class Panel : public juce::Component
{
public:
    Panel()
    {
        fader.setSliderStyle(juce::Slider::LinearHorizontal);
        fader.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        // Both sliders feed the same counters, so a test that moved the two of them would read
        // their sum.
        for (auto* slider : { &fader, &knob })
        {
            slider->setRange(0.0, 1.0, 0.01);
            slider->setValue(0.5, juce::dontSendNotification);
            slider->onDragStart = [this] { ++gestureStarts; };
            slider->onDragEnd = [this] { ++gestureEnds; };
            slider->onValueChange = [this] { ++valueChanges; };
            addAndMakeVisible(slider);
        }
        addAndMakeVisible(other);
    }

    void resized() override
    {
        fader.setBounds(20, 20, 300, 40);
        knob.setBounds(20, 80, 100, 100);
        other.setBounds(200, 100, 120, 30);
    }

    // A JUCE component that doesn't handle the wheel passes it to its parent. The count therefore
    // shows whether a slider took the event or let it through, and the event ends here.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelsReceived; }

    // Where the fader puts a proportion of its range (its track is inset by the thumb).
    juce::Point<int> faderPoint(double proportion) const
    {
        // The cast is needed because getSliderLayout takes a non-const slider. The y of 20 is half
        // the fader's height of 40, in the fader's own coordinates.
        const auto layout = fader.getLookAndFeel().getSliderLayout(const_cast<TXSlider&>(fader));
        return { layout.sliderBounds.getX() + juce::roundToInt(proportion * layout.sliderBounds.getWidth()), 20 };
    }

    TXSlider fader, knob;
    juce::TextEditor other;
    int gestureStarts = 0, gestureEnds = 0, valueChanges = 0, wheelsReceived = 0;
};

struct SliderWindow : ::testing::Test
{
    // Declared before the window that refers to it: members are destroyed in reverse order, so the
    // panel outlives the window.
    Panel panel;
    test::TestWindow window { panel, 340, 200 };
    SyntheticInput input;
};
} // namespace

TEST_F(SliderWindow, AltClickSetsTheResetValueWithoutAGesture)
{
    // 0.25 differs from both the start value 0.5 and the clicked place 0.9, so a reset can't be
    // mistaken for an ignored click or an ordinary jump to the pointer.
    panel.fader.getResetValue = [] { return 0.25; };
    input.holdKey("Alt_L");
    input.click(panel.fader, panel.faderPoint(0.9));
    input.releaseKey("Alt_L");

    EXPECT_DOUBLE_EQ(panel.fader.getValue(), 0.25);
    EXPECT_EQ(panel.valueChanges, 1);
    EXPECT_EQ(panel.gestureStarts, 0);
    EXPECT_FALSE(panel.fader.isDragging());
    EXPECT_TRUE(panel.fader.hasKeyboardFocus(false));
}

// Window managers that move windows on Alt-click never pass that click on: a double-click
// resets as well.
TEST_F(SliderWindow, DoubleClickSetsTheResetValue)
{
    panel.knob.getResetValue = [] { return 0.25; };
    input.doubleClickCentre(panel.knob);

    EXPECT_DOUBLE_EQ(panel.knob.getValue(), 0.25);
    EXPECT_EQ(panel.valueChanges, 1);
    EXPECT_FALSE(panel.knob.isDragging());
    // The first of the two clicks may open and close a gesture of its own, so the test asks for
    // balanced counts rather than for none.
    EXPECT_EQ(panel.gestureStarts, panel.gestureEnds);
}

TEST_F(SliderWindow, AltClickWithoutResetValueDragsAsUsual)
{
    input.holdKey("Alt_L");
    input.moveTo(panel.fader, panel.faderPoint(0.8));
    input.press();
    EXPECT_TRUE(panel.fader.isDragging());
    // With no getResetValue set, the press moves the fader to the pointer. The tolerance covers
    // the rounding to whole pixels and to steps of 0.01.
    EXPECT_NEAR(panel.fader.getValue(), 0.8, 0.02);
    input.release();
    input.releaseKey("Alt_L");
    EXPECT_EQ(panel.gestureStarts, 1);
    EXPECT_EQ(panel.gestureEnds, 1);
}

TEST_F(SliderWindow, EscapeDuringDragRestoresTheStartValueAndEndsTheGesture)
{
    int cancelled = 0;
    panel.fader.onDragCancelled = [&] { ++cancelled; };
    // The press alone already takes the fader to about 0.2. The 0.5 expected after Escape is
    // therefore the value from before the press, not the first value of the drag.
    input.moveTo(panel.fader, panel.faderPoint(0.2));
    input.press();
    input.dragTo(panel.fader, panel.faderPoint(0.9));
    EXPECT_NEAR(panel.fader.getValue(), 0.9, 0.02);

    input.tapKey("Escape");
    EXPECT_DOUBLE_EQ(panel.fader.getValue(), 0.5);
    EXPECT_FALSE(panel.fader.isDragging());
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(panel.gestureEnds, 1);

    // The rest of the drag and its release change nothing.
    input.dragTo(panel.fader, panel.faderPoint(0.4));
    input.release();
    EXPECT_DOUBLE_EQ(panel.fader.getValue(), 0.5);
    EXPECT_EQ(panel.gestureStarts, 1);
    EXPECT_EQ(panel.gestureEnds, 1);
}

TEST_F(SliderWindow, FocusLossCancelsTheDragAndTheVetoKeepsTheValue)
{
    // The fixture lives through both rounds, so the gesture counters add up to 2, while the local
    // count of cancellations starts afresh in each round.
    for (bool restore : { true, false })
    {
        SCOPED_TRACE(restore);
        int cancelled = 0;
        panel.fader.setValue(0.5, juce::dontSendNotification);
        panel.fader.shouldRestoreOnCancel = [restore] { return restore; };
        panel.fader.onDragCancelled = [&] { ++cancelled; };

        input.moveTo(panel.fader, panel.faderPoint(0.3));
        input.press();
        input.dragTo(panel.fader, panel.faderPoint(0.7));
        // The button is still down here, so only the move of the keyboard focus to the text editor
        // can end the drag.
        panel.other.grabKeyboardFocus();
        input.settle();

        EXPECT_NEAR(panel.fader.getValue(), restore ? 0.5 : 0.7, 0.02);
        EXPECT_EQ(cancelled, 1);
        EXPECT_FALSE(panel.fader.isDragging());
        // Released after the checks, so that the release can't be what ended the drag. It also
        // leaves the button free for the next round, and must not add a second gesture end.
        input.release();
    }
    EXPECT_EQ(panel.gestureStarts, 2);
    EXPECT_EQ(panel.gestureEnds, 2);
}

// The help overlay promises fine adjustment with Shift: while it is held the knob follows a
// tenth of the pointer's movement, and pressing or letting go of it never makes the value jump.
TEST_F(SliderWindow, ShiftMakesADragMoveATenthAsFar)
{
    const auto centre = panel.knob.getLocalBounds().getCentre();
    const auto& knob = panel.knob;
    input.moveTo(knob, centre);
    input.press();
    input.dragTo(knob, centre.translated(0, -25)); // a full turn takes 250 px
    EXPECT_NEAR(knob.getValue(), 0.6, 0.011);

    input.holdKey("Shift_L");
    input.dragTo(knob, centre.translated(0, -65));
    // These 40 px would be 0.16 of the range, but count as 0.016 with Shift: 0.6 becomes 0.616,
    // which snaps to 0.62.
    EXPECT_NEAR(knob.getValue(), 0.62, 0.011);
    input.releaseKey("Shift_L");
    input.dragTo(knob, centre.translated(0, -90));
    // Another 25 px at full speed add 0.1 to 0.616, giving 0.716 and so 0.72. Had the whole
    // distance of 90 px been counted at full speed once Shift was up, the knob would have jumped
    // to 0.86.
    EXPECT_NEAR(knob.getValue(), 0.72, 0.011);
    input.release();
    EXPECT_EQ(panel.gestureStarts, 1);
    EXPECT_EQ(panel.gestureEnds, 1);
}

TEST_F(SliderWindow, WheelTurnsOnlyTheFocusedSlider)
{
    input.moveToCentre(panel.knob);
    input.wheel(1);
    EXPECT_DOUBLE_EQ(panel.knob.getValue(), 0.5);
    EXPECT_EQ(panel.wheelsReceived, 1); // scrolling went to the panel

    input.clickCentre(panel.knob); // takes focus, leaves the value
    ASSERT_TRUE(panel.knob.hasKeyboardFocus(false));
    EXPECT_DOUBLE_EQ(panel.knob.getValue(), 0.5);
    input.wheel(1);
    // The size of a wheel step is left open: it has to be at least one interval of 0.01, and two
    // notches back have to end below this value.
    const double up = panel.knob.getValue();
    EXPECT_GE(up, 0.51);
    input.wheel(-2);
    EXPECT_LT(panel.knob.getValue(), up);
    EXPECT_EQ(panel.wheelsReceived, 1);
}

TEST_F(SliderWindow, ArrowKeysStepAndEscapeOutsideADragIsNotTaken)
{
    // The click gives the knob the focus that the key presses need and leaves its value at 0.5.
    input.clickCentre(panel.knob);
    input.tapKey("Up");
    EXPECT_NEAR(panel.knob.getValue(), 0.51, 1e-9);
    input.tapKey("Left");
    input.tapKey("Left");
    EXPECT_NEAR(panel.knob.getValue(), 0.49, 1e-9);

    // Called directly because the return value matters: false means the key was not used, so JUCE
    // can offer it to the parent components.
    EXPECT_FALSE(panel.knob.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(panel.knob.keyPressed(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NEAR(panel.knob.getValue(), 0.49, 1e-9);
}

TEST_F(SliderWindow, OtherButtonsAndDisabledSlidersAreIgnored)
{
    input.click(panel.fader, panel.faderPoint(0.9), SyntheticInput::Button::right);
    input.click(panel.fader, panel.faderPoint(0.9), SyntheticInput::Button::middle);
    EXPECT_DOUBLE_EQ(panel.fader.getValue(), 0.5);

    // Disabling the panel is enough, as a JUCE component counts as disabled while its parent is.
    panel.setEnabled(false);
    input.click(panel.fader, panel.faderPoint(0.9));
    EXPECT_DOUBLE_EQ(panel.fader.getValue(), 0.5);
    EXPECT_EQ(panel.gestureStarts, 0);
    EXPECT_EQ(panel.valueChanges, 0);
}
