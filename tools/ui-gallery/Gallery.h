#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The gallery's table: every component in its main states. A component joins it with one .cpp
// file in this folder holding a `ShotRegistration` with its shots.
namespace orvo::gallery
{
struct Shot
{
    std::string component; // file-name part, e.g. "action-bar"
    std::string state;     // e.g. "busy"
    int width = 0;         // logical size; pictures are taken at 1x and 2x
    int height = 0;
    std::function<std::unique_ptr<juce::Component>()> make;
    std::function<void(juce::Component&)> setUp; // puts it in its state, after it has its size
};

std::vector<Shot>& registry();

struct ShotRegistration
{
    explicit ShotRegistration(std::vector<Shot> shots)
    {
        for (auto& shot : shots)
            registry().push_back(std::move(shot));
    }
};

/** A shot of a default-constructed component of type C, put in its state by `setUp`. */
template <typename C>
Shot shotOf(std::string component, std::string state, int width, int height, std::function<void(C&)> setUp = {})
{
    return { std::move(component), std::move(state), width, height, [] { return std::make_unique<C>(); },
             [setUp](juce::Component& c)
             {
                 if (setUp)
                     setUp(static_cast<C&>(c));
             } };
}
} // namespace orvo::gallery
