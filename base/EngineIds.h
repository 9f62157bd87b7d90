#pragma once

// The engine's modules and source kinds this program uses on Linux.
namespace EngineIds {

// File name of the graphics module the engine loads; always the OpenGL one on Linux.
const char *RenderModuleName();
// Engine source ids of microphone and desktop-audio capture.
const char *InputAudioSourceId();
const char *OutputAudioSourceId();

} // namespace EngineIds
