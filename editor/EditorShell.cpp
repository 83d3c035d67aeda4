#include "editor/TessaryEditor.h"

#include "pipelines/Targets.h"

namespace orvo
{
namespace
{
const juce::Colour fallbackBackground { 0xff141416 };
const juce::Colour fallbackText { 0xfff8f7f8 };

bool withoutModifiers(const juce::ModifierKeys& mods)
{
    return !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
}
} // namespace

TessaryEditor::TessaryEditor(TessaryProcessor& p) : TessaryEditor(p, RenderEngine::Services {}) {}

TessaryEditor::TessaryEditor(TessaryProcessor& p, RenderEngine::Services renderServices)
    : juce::AudioProcessorEditor(p), orvoProcessor(p), renderEngine(std::move(renderServices))
{
    presetStore.createPresetFolders();
    setLookAndFeel(&lookAndFeel);

    setResizable(true, true);
    setResizeLimits(minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio(4.0 / 3.0);

    presetStore.installFactoryPresets();
    addAndMakeVisible(mainView);
    setSize(initialWidth, initialHeight);

    addPanelListeners();
    addKeyListener(this);
    setWantsKeyboardFocus(true);
    // Keys reach a plug-in window only while it holds the keyboard focus, which it takes on any
    // click inside it.
    addMouseListener(this, true);

    lastBusy = renderEngine.isBusy();
    refreshActionStates();

    auto& hub = mainView.targetSelector;
    mainView.parameterPanel.setTargetControls(hub.getTargetType(), hub.getVariantCode(),
                                              styleNamesFor(hub.getTargetType()));
    mainView.setLoopEngineVisible(isTempoSyncedTarget(hub.getTargetType(), hub.getVariantCode()));
    mainView.parameterPanel.setHostBpm(orvoProcessor.hostBpm.load());

    mainView.advancedDrawer.onToggle = [this] { advancedDrawerToggled(); };
    configureGestures(mainView);
    mainView.outputLevelSlider.onValueChange = [this] { outputGainChanged(); };

    parameterTables.track(orvoProcessor);
    lastStateRevision = orvoProcessor.stateRevision.load();

    connectMenusAndPresets();
    connectRecipeSlots();

    startTimer(timerIntervalMs);

    syncUiFromParameters();
    applyExportSettings();
    updateHeaderReadouts();
    syncFromProjectMedia();
    fullyConstructed = true;

    reminder.attachToEditor(*this);
}

TessaryEditor::~TessaryEditor()
{
    if (gestureParameter != nullptr)
    {
        gestureParameter->endChangeGesture();
        gestureParameter = nullptr;
    }
    clearSliderCallbacks(mainView);
    stopTimer();
    // Completions already posted to the message thread find their request stale.
    requests.advance();
    renderEngine.cancel();

    removeKeyListener(this);
    removeMouseListener(this);
    removePanelListeners();
    setLookAndFeel(nullptr);
}

// The ten panels the window listens to, in the order it registers with them.
template <typename Visit>
void TessaryEditor::forEachListenedPanel(Visit&& visit)
{
    auto& view = mainView;
    visit(view.dropZone);
    visit(view.targetSelector);
    visit(view.parameterPanel);
    visit(view.loopEnginePanel);
    visit(view.advancedDrawer);
    visit(view.actionBar);
    visit(view.waveformDisplay);
    visit(view.previewPlayer);
    visit(view.variationsPanel);
    visit(view.progressOverlay);
}

void TessaryEditor::addPanelListeners()
{
    orvoProcessor.addListener(static_cast<TessaryProcessor::Listener*>(this));
    forEachListenedPanel([this](auto& panel) { panel.addListener(this); });
}

void TessaryEditor::removePanelListeners()
{
    orvoProcessor.removeListener(static_cast<TessaryProcessor::Listener*>(this));
    forEachListenedPanel([this](auto& panel) { panel.removeListener(this); });
}

void TessaryEditor::clearSliderCallbacks(juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*>(child))
        {
            slider->onValueChange = nullptr;
            slider->onDragStart = nullptr;
            slider->onDragEnd = nullptr;
        }
        if (auto* slider = dynamic_cast<ui::TXSlider*>(child))
        {
            slider->getResetValue = nullptr;
            slider->shouldRestoreOnCancel = nullptr;
            slider->onDragCancelled = nullptr;
        }
        clearSliderCallbacks(*child);
    }
}

void TessaryEditor::paint(juce::Graphics&) {}

// The main view is always laid out 1110 logical pixels high, 1280 to 1960 wide, and drawn scaled
// to the window: uniformly for windows between 4:3 and the width limits, stretched beyond them.
void TessaryEditor::resized()
{
    const int width = getWidth(), height = getHeight();
    if (width <= 0 || height <= 0)
        return;
    const auto logicalHeight = static_cast<float>(ui::MainView::logicalHeight);
    const float scale = static_cast<float>(height) / logicalHeight;
    const int logicalWidth = juce::jlimit(ui::MainView::minLogicalWidth, ui::MainView::maxLogicalWidth,
                                          juce::roundToInt(static_cast<float>(width) / scale));
    mainView.setBounds(0, 0, logicalWidth, ui::MainView::logicalHeight);
    mainView.setTransform(juce::AffineTransform::scale(static_cast<float>(width) / static_cast<float>(logicalWidth),
                                                       static_cast<float>(height) / logicalHeight));
}

// Keys --------------------------------------------------------------------------------------------

bool TessaryEditor::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // X11 repeats a held key as new presses; only the first one counts.
    const bool repeated = !noteKeyDown(key);

    auto& help = mainView.helpOverlay;
    if (help.isVisible())
    {
        if (key.getKeyCode() == juce::KeyPress::escapeKey && withoutModifiers(key.getModifiers()))
            help.setVisible(false);
        return true;
    }
    // The component that holds the focus tells whether the user types into a text field; the
    // originating component is always this window.
    if (dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;
    if (repeated)
        return true;
    return handleShortcut(key);
}

bool TessaryEditor::handleShortcut(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (mods.isCommandDown())
    {
        if (code == 'Z' || code == 'z')
        {
            undoRedoRecipe(mods.isShiftDown());
            return true;
        }
        if (code == 'Y' || code == 'y')
        {
            undoRedoRecipe(true);
            return true;
        }
    }

    if (code == juce::KeyPress::spaceKey && withoutModifiers(mods))
    {
        if (orvoProcessor.isPreviewPlaying())
        {
            if (previewMode == PreviewMode::source)
                stopSourceRequested();
            else
                previewStopClicked();
        }
        else if (hasResult)
        {
            previewPlayClicked();
        }
        return true;
    }

    const bool canGenerate = sourceReady && !renderEngine.isBusy();
    switch (juce::CharacterFunctions::toLowerCase(key.getTextCharacter()))
    {
        case 'g':
            if (canGenerate)
                startGenerate(false);
            return true;
        case 'r':
            if (canGenerate)
                startGenerate(true);
            return true;
        case '1':
        case '2':
        case '3':
        case '4':
            // While a render runs the shown result stays as it is.
            if (!renderEngine.isBusy())
                mainView.variationsPanel.selectVariation(static_cast<int>(key.getTextCharacter() - '1'), true);
            return true;
        case 'e':
            if (hasResult)
                exportCurrentResult();
            return true;
        default: return false;
    }
}

bool TessaryEditor::noteKeyDown(const juce::KeyPress& key)
{
    forgetReleasedKeys();
    return keysDown.insert(key.getKeyCode()).second;
}

void TessaryEditor::forgetReleasedKeys()
{
    for (auto it = keysDown.begin(); it != keysDown.end();)
        it = juce::KeyPress::isKeyCurrentlyDown(*it) ? std::next(it) : keysDown.erase(it);
}

bool TessaryEditor::keyStateChanged(bool isKeyDown, juce::Component*)
{
    if (!isKeyDown)
        forgetReleasedKeys();
    return false;
}

// A release that happens while another window holds the focus never arrives here.
void TessaryEditor::focusOfChildComponentChanged(FocusChangeType)
{
    if (!hasKeyboardFocus(true))
        keysDown.clear();
}

void TessaryEditor::focusLost(FocusChangeType cause)
{
    focusOfChildComponentChanged(cause);
}

// Heard from every component of the window. A slider keeps the focus its press took (it cancels
// a drag on Escape) and a text field keeps it for typing; anything else hands the focus to the
// window, so that no button or list box takes the shortcuts for its own keys.
void TessaryEditor::mouseDown(const juce::MouseEvent&)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool keepsFocus = focused != nullptr && isParentOf(focused)
                            && (dynamic_cast<juce::Slider*>(focused) != nullptr
                                || dynamic_cast<juce::TextEditor*>(focused) != nullptr);
    if (!keepsFocus)
        grabKeyboardFocus();
}

// Fallback window --------------------------------------------------------------------------------

FallbackEditor::FallbackEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p)
{
    setSize(480, 160);
}

void FallbackEditor::paint(juce::Graphics& g)
{
    g.fillAll(fallbackBackground);
    g.setColour(fallbackText);
    g.setFont(15.0f);
    g.drawFittedText("The Orvo window could not be built. Close it and open it again.", getLocalBounds().reduced(16),
                     juce::Justification::centred, 3);
}

// The processor's window is built here, in the layer that knows the editor.
juce::AudioProcessorEditor* TessaryProcessor::createEditor()
{
    // Nothing thrown while building the window may reach the host.
    try
    {
        return new TessaryEditor(*this);
    }
    catch (...)
    {
    }
    try
    {
        return new FallbackEditor(*this);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace orvo
