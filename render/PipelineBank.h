#pragma once

#include "model/Records.h"
#include "pipelines/BasePipeline.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The pipeline objects through which a job reaches the generation pipelines: one per target type.
namespace orvo
{
/** Makes the pipeline object of a target type 0..9; empty while that pipeline is not built. */
using PipelineFactory = std::function<std::unique_ptr<BasePipeline>(int targetType)>;

/** One pipeline object per target type, made by the factory (the project's pipeline list by
    default). A type the factory has no pipeline for gets a stand-in whose every render fails
    with "The <target> pipeline is not available yet", so a job never reaches a missing object.
    Pipelines hold no mutable state: a bank is cheap, and each thread that renders may build
    its own. */
class PipelineBank
{
public:
    PipelineBank();
    explicit PipelineBank(const PipelineFactory& factory);

    /** The pipeline of a target type; any type outside 0..9 is the Riser's. */
    const BasePipeline& forTarget(int targetType) const;

private:
    std::array<std::unique_ptr<const BasePipeline>, numTargetTypes> pipelines;
};

/** The pipeline that renders a target type (the variant plays no part; types outside 0..9 give
    the Riser's). */
const BasePipeline& pipelineForTarget(const PipelineBank& bank, int targetType);

/** The six style names of that pipeline. */
std::vector<std::string> styleNamesForTarget(const PipelineBank& bank, int targetType);

/** The failure text of a target type whose pipeline is not built yet. */
std::string pipelineUnavailableText(int targetType);
} // namespace orvo
