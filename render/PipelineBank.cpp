#include "render/PipelineBank.h"

#include "pipelines/Targets.h"

namespace orvo
{
namespace
{
/** Stands in for a pipeline that is not built: answers like it, renders nothing. */
class UnavailablePipeline final : public BasePipeline
{
public:
    explicit UnavailablePipeline(TargetType typeRendered) : type(typeRendered) {}

    TargetType getTargetType() const override { return type; }

protected:
    PipelineResult render(const juce::AudioBuffer<float>&, const AnalysisResult&, const SourceDNA*,
                          const PipelineParams&, double, const std::atomic<bool>&, PipelineProgress) const override
    {
        PipelineResult failed;
        failed.message = pipelineUnavailableText(type);
        return failed;
    }

private:
    const TargetType type;
};
} // namespace

PipelineBank::PipelineBank() : PipelineBank(makePipeline) {}

PipelineBank::PipelineBank(const PipelineFactory& factory)
{
    for (int type = 0; type < numTargetTypes; ++type)
    {
        auto pipeline = factory ? factory(type) : nullptr;
        // An empty factory and a factory that returns null for this type both end here.
        if (pipeline == nullptr)
            pipeline = std::make_unique<UnavailablePipeline>(static_cast<TargetType>(type));
        pipelines[static_cast<size_t>(type)] = std::move(pipeline);
    }
}

const BasePipeline& PipelineBank::forTarget(int targetType) const
{
    return *pipelines[static_cast<size_t>(pipelineTargetType(targetType))];
}

const BasePipeline& pipelineForTarget(const PipelineBank& bank, int targetType)
{
    return bank.forTarget(targetType);
}

std::vector<std::string> styleNamesForTarget(const PipelineBank& bank, int targetType)
{
    return pipelineForTarget(bank, targetType).getStyleNames();
}

std::string pipelineUnavailableText(int targetType)
{
    // The type is folded before it is named, so a type out of range still yields a real target's
    // name.
    return std::string("The ") + targetTypeName(pipelineTargetType(targetType)) + " pipeline is not available yet";
}
} // namespace orvo
