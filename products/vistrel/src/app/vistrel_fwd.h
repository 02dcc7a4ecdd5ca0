#pragma once
// Forward declarations of the types the shared screens' (vistrel) headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

struct CertificateFields;
struct DeviceCertificateRecord;

namespace app {

class UIVideoView;
class UIVideoViewStatusCoverView;
class UIVideoViewVideoDelegate;
struct VideoPreset;
struct VideoProcessingMode;
struct VideoViewServices;

} // namespace app

namespace siteselection {

class NetworkScanCellBase;
class NetworkScanCellDefault;
class NetworkScanDataProvider;
struct NetworkScanItem;
class NetworkScanViewController;

} // namespace siteselection

namespace ui {

class IPlaybackDataProvider;
class UIRecordingPlaybackData;
class UITimeline;
struct UITimelineActivation;
class UITimelineDelegate;
class UITimelineEventVisualizer;
class UITimelineRenderer;
class UITimelineView;

} // namespace ui
