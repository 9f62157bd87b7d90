/*
 * Hands out string literals, so callers may keep the pointers and must not free them.
 */
#include "base/EngineIds.h"

namespace EngineIds {

const char *RenderModuleName()
{
    return "libobs-opengl";
}

const char *InputAudioSourceId()
{
    return "pulse_input_capture";
}

const char *OutputAudioSourceId()
{
    return "pulse_output_capture";
}

} // namespace EngineIds
