#pragma once
// Forward declarations of the types the audio headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

namespace audio {

class IAudioManager;
class IAudioOutputChannel;
class IAudioRecorder;
struct OutputChannelDesc;

} // namespace audio
